/*
 * Provides the time-account tables of the account window and the operations on zk_main.adt. Fixed
 * value and text pairs feed the Funktion and Ausgleich combo boxes, and grid titles are mapped to
 * sort indexes. CreateAccount reads the table twice inside one transaction: by INDEX for the
 * lowest free column, by NUMMER for the next tens number. It then appends, logs and commits.
 * DeleteAccount works on the caller's open table and reports which account is current afterwards,
 * so the tree can select it.
 */
#include "masterdata/Zeitkonto.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/ObjLog.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <algorithm>
#include <cctype>

namespace kavor {

const std::vector<AccountChoice>& FunktionChoices()
{
    // Built once on the first call and returned by reference, so callers may keep the reference
    // for the program's lifetime.
    static const std::vector<AccountChoice> choices = {
        {"", "-"},
        {"S", "Sollstunden"},
        {"K", "Fehlt gegen Kernzeit"},
        {"F", "Fehlt gegen Sollzeit"},
        {"T", "Tages Summe"},
        {"A", "Summieren"},
        {"G", "Gutstunden"},
        {"D", "Dienstgang"},
        {"N", "Nachtstunden"},
        {"V", "Gutstunden Vormonat"},
        {"M", "Gutstunden Saldo"},
        {"U", "Gutstunden Auszahlung"},
        {"E", "Freizeittage"},
        {"Z", "Freizeitstunden"},
        {"O", "Sonntagsstunden"},
        {"I", "Feiertagsstunden"},
        {"C", "Feiertage"},
        {"H", "Brutto Sollstunden"},
        {"B", "Krank"},
        {"L", "Krank ohne LFZ"},
        {"R", "Resturlaub"},
        {"Q", "Resturlaub heute"},
        {"P", "Geplanter Urlaub"},
        {"J", "Geplanter Urlaub Rest"},
    };
    return choices;
}

const std::vector<AccountChoice>& AusgleichChoices()
{
    static const std::vector<AccountChoice> choices = {
        {"", "-"},        {"1", "Rang 1 auszugleichende Normalstunden"},
        {"2", "Rang 2 "}, {"3", "Rang 3"},
        {"4", "Rang 4"},  {"5", "Rang 5"},
    };
    return choices;
}

std::string AccountSortIndex(std::string_view field)
{
    std::string upper(field);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Example: "nummer" gives "NUMMER"; "spalte" gives "SPALTE;NUMMER", so rows with equal Spalte
    // are ordered by Nummer.
    if (upper == "NUMMER" || upper == "INDEX" || upper == "NAME")
        return upper;
    if (upper == "FEHLZEITNR" || upper == "SPALTE" || upper == "ZEILE" || upper == "INFO")
        return upper + ";NUMMER";
    return {};
}

int StoredAccountColour(int chosen)
{
    // Only 0x00FFFF is changed; every other colour is stored as chosen.
    return chosen == 0x00FFFF ? 0xC0FFFF : chosen;
}

std::optional<NewAccount> CreateAccount(db::Connection& db, int loginPersNr, double now,
                                        QObject* at)
{
    if (!AskAt(at, "Neues Konto anlegen?"))
        return std::nullopt;
    db::Transaction tx(db);
    db::Table byIndex(db, "zk_main.adt");
    byIndex.SetIndexFieldNames("INDEX");
    byIndex.Open();
    // The defaults stand for an empty table: Nummer 10 and Index 1.
    NewAccount account{10, 1};
    int i = 0;
    bool found = false;
    // An Index below 1 (typed into the grid) names no column: such rows neither count as a
    // taken column nor may the new Index follow them below 1.
    byIndex.FindNearest({1});
    int last = 0;
    // `i` is the position a row would hold if the columns were numbered without gaps. The first
    // row whose Index lies above its position marks a gap. Example: indexes 1, 2, 4 stop at the
    // third row and give Index 3. Indexes 1, 2, 3 run to the end and give last + 1 = 4. Duplicates
    // such as 1, 1, 2 give 3.
    for (; !byIndex.Eof(); byIndex.Next()) {
        ++i;
        const int index = static_cast<int>(byIndex.FieldByName("Index").AsInteger());
        if (index > i) {
            account.index = i;
            found = true;
            break;
        }
        last = index;
    }
    if (!found)
        account.index = last + 1;
    // Example: 99 rows walked without a gap give i + 1 = 100, which is refused before anything is
    // written.
    if (i + 1 > MaxAccounts) {
        ShowInfo(MaxAccountsText);
        return std::nullopt;
    }
    db::Table accounts(db, "zk_main.adt");
    accounts.SetIndexFieldNames("NUMMER");
    accounts.Open();
    accounts.Last();
    if (!accounts.IsEmpty()) {
        // Rounds up to the next multiple of ten strictly above the highest Nummer: 37 gives 40,
        // and 40 gives 50.
        int n = static_cast<int>(accounts.FieldByName("Nummer").AsInteger()) + 1;
        while (n % 10 != 0)
            ++n;
        account.nummer = n;
    }
    accounts.Append();
    accounts.FieldByName("Nummer").SetAsInteger(account.nummer);
    accounts.FieldByName("Index").SetAsInteger(account.index);
    PostNormalized(accounts);
    // Written inside the transaction, so the log entry and the new row are committed together.
    AddLogEntry(db, AreaAccounts,
                "Neuanlage Konto " + std::to_string(account.nummer) + ", Index "
                    + std::to_string(account.index),
                loginPersNr, now);
    tx.Commit();
    return account;
}

AccountDeletion DeleteAccount(db::Table& accounts, int loginPersNr, double now, QObject* at)
{
    AccountDeletion result;
    if (!AskAt(at, "Zeitkonto löschen ?"))
        return result;
    result.confirmed = true;
    // Deletes only when there is a current row. A pending edit is cancelled first, so the log
    // names the stored Nummer.
    if (accounts.Active() && !accounts.IsEmpty()) {
        if (accounts.Editing())
            accounts.Cancel();
        db::Transaction tx(accounts.GetConnection());
        AddLogEntry(accounts.GetConnection(), AreaAccounts,
                    "Gelöscht Zeitkonto " + accounts.FieldByName("Nummer").AsString(), loginPersNr,
                    now);
        accounts.Delete();
        tx.Commit();
    }
    // Read after the delete: the row the table stands on now becomes `selectNummer`. An empty
    // table leaves `accountLeft` false, even when the user confirmed.
    if (accounts.Active() && !accounts.IsEmpty()) {
        result.accountLeft = true;
        result.selectNummer = static_cast<int>(accounts.FieldByName("Nummer").AsInteger());
    }
    return result;
}

} // namespace kavor
