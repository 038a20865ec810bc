// Zeitkonto.h: time accounts (zk_main.adt). An account names the column "K" + Index of the day
// and month rows and gives it a role for the evaluation. Nothing here checks what other tables
// make of an account: the readers ignore values outside their ranges.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

inline constexpr int MaxAccounts = 99;
inline constexpr const char* MaxAccountsText = "Maximal 99 Konten möglich!";

// A choice of a combo box: the stored value and the text shown for it.
struct AccountChoice
{
    const char* value;
    const char* text;
};
// The role letters of Funktion, "" ("-") first.
const std::vector<AccountChoice>& FunktionChoices();
// The balancing ranks of Ausgleich, "" ("-") first.
const std::vector<AccountChoice>& AusgleichChoices();

// The index a sortable title of the account grid orders by; empty for other columns.
std::string AccountSortIndex(std::string_view field);

// Farbe as stored for a chosen colour ($00BBGGRR): pure yellow is kept as $C0FFFF.
int StoredAccountColour(int chosen);

struct NewAccount
{
    int nummer = 0;
    int index = 0;
};

// Asks "Neues Konto anlegen?"; on yes appends an account with the lowest free column Index and
// the next multiple of 10 above the highest Nummer, and logs it. A hundredth account is refused
// with "Maximal 99 Konten möglich!".
std::optional<NewAccount> CreateAccount(db::Connection& db, int loginPersNr, double now,
                                        QObject* at = nullptr);

struct AccountDeletion
{
    bool confirmed = false; // the user answered yes
    bool accountLeft = false;
    int selectNummer = 0; // the account current afterwards, when one is left
};

// Asks "Zeitkonto löschen ?"; on yes logs and deletes the current account of `accounts` (the
// window's table, in any order). The tree then selects the account current afterwards, or the
// root "Zeitkonten" when none is left.
AccountDeletion DeleteAccount(db::Table& accounts, int loginPersNr, double now,
                              QObject* at = nullptr);

} // namespace kavor
