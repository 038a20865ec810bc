/*
 * Decides who logs in and records it. CheckLogin clears the shared login values, then sends the
 * supervisor name to the day-code check and a blank name to the supervisor login for an empty
 * database. Any other name is looked up in the person table by login name, and its password is
 * compared. A user or supervisor login goes through RegisterSession, which writes this
 * workstation's row in the login table and drops rows older than one day; UnregisterSession
 * removes the row again. AutoLoginTick supplies the dialog's timed login without touching any
 * table.
 */
#include "shell/zugang.h"

#include "codepage.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Tools.h"
#include "shell/adsutils.h"

#include <cmath>

namespace kavor {

static constexpr const char* PersonTable = "prs_main.adt";
static constexpr const char* LoginTable = "login.adt";

// The mask is fixed when the program is built. Without the macro there is no day code, so the
// supervisor name never logs in by password.
std::optional<std::uint32_t> BuildDayMask()
{
#ifdef KAVOR_SUPERVISOR_DAY_MASK
    return static_cast<std::uint32_t>(KAVOR_SUPERVISOR_DAY_MASK);
#else
    return std::nullopt;
#endif
}

std::string DayCode(double now, std::uint32_t mask)
{
    // A mixing step, so that the codes of neighbouring days share no visible pattern.
    auto x = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(now))) ^ mask;
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return std::to_string(x);
}

static std::string Comparable(std::string_view password)
{
    // Case and surrounding blanks are ignored on both sides of every comparison, so a typed "abc "
    // matches a stored "ABC".
    return TrimBlanks(UpperAscii(password));
}

std::string StoredPasswordText(std::string_view entry)
{
    return PasswordMarkerExact + Scramble(entry) + PasswordMarkerExact;
}

bool PasswordMatches(std::string_view stored, std::string_view typed, int fieldWidth)
{
    const std::string wanted = Comparable(typed);
    const std::string_view exact = PasswordMarkerExact;
    // The size check keeps a text made of a single marker from counting as both its start and its
    // end.
    if (stored.size() >= 2 * exact.size() && stored.starts_with(exact) && stored.ends_with(exact)) {
        const std::string_view scrambled =
            stored.substr(exact.size(), stored.size() - 2 * exact.size());
        // Scramble is used both to store a password and to read it back.
        return Comparable(Scramble(scrambled)) == wanted;
    }
    const std::string_view marker = PasswordMarker;
    // Without either marker, the stored text is the plain password.
    if (!stored.starts_with(marker))
        return Comparable(stored) == wanted;

    const std::string rest(stored.substr(marker.size()));
    // Blanks the layer may have dropped: no more than the field could hold, and no more than
    // could still match what was typed (each restored blank unscrambles to one character).
    const long room = fieldWidth - 1 - static_cast<long>(Utf8Length(rest));
    // Example: with a field width of 20 and a rest of 12 characters, room is 20 - 1 - 12 = 7,
    // because one place holds the marker. With 5 characters typed, most is 5, so 0 to 5 blanks are
    // appended and tried. A negative room becomes 0, so the rest is still tried as stored.
    const long most = std::min(std::max(room, 0L), static_cast<long>(Utf8Length(wanted)));
    for (long blanks = 0; blanks <= most; ++blanks) {
        if (Comparable(Scramble(rest + std::string(static_cast<size_t>(blanks), ' '))) == wanted)
            return true;
    }
    return false;
}

static std::string BlankRights()
{
    return std::string(RightsLength, ' ');
}

void BeginLogin(LoginState& login)
{
    // The rights are RightsLength blanks, the same value CheckLogin starts from.
    login.LoginRights = BlankRights();
    login.LoginName = NotLoggedInText;
    login.LoginPersNr = 0;
}

bool UsersExist(db::Connection& db)
{
    // Every non-blank login name counts, whatever character it begins with.
    db::Table persons(db, PersonTable);
    persons.SetDeclaredFields({"Anmeldename"});
    persons.SetIndexFieldNames("ANMELDENAME");
    persons.Open();
    bool found = false;
    // The scan stops at the first non-blank name, so a table with users is not read to its end.
    for (persons.First(); !persons.Eof() && !found; persons.Next())
        found = HasNonBlank(persons.FieldByName("Anmeldename").AsString());
    persons.Close();
    return found;
}

static LoginOutcome SupervisorLogin(db::Connection& db, const LoginRequest& request,
                                    const Workstation& workstation, LoginState& login)
{
    // Every one of the RightsLength places is set to '3'.
    login.LoginRights = std::string(RightsLength, '3');
    login.LoginUserName = "Supervisor";
    login.LoginName = SupervisorName;
    login.LoginPersNr = SupervisorPersNr;
    RegisterSession(db, login.LoginName, workstation, request.now);
    return LoginOutcome::Supervisor;
}

LoginOutcome CheckLogin(db::Connection& db, const LoginRequest& request,
                        const Workstation& workstation, LoginState& login)
{
    // The values are cleared first, so every early return, and any exception from the table layer,
    // leaves nobody logged in.
    login.LoginName.clear();
    login.LoginPersNr = 0;
    login.LoginUserName.clear();
    login.LoginRights = BlankRights();

    // This check comes before any table is read, so a wrong or missing day code is a wrong
    // password even on a database without users.
    if (request.userName == SupervisorName) {
        if (request.dayMask && request.password == DayCode(request.now, *request.dayMask))
            return SupervisorLogin(db, request, workstation, login);
        return LoginOutcome::WrongPassword;
    }

    // A blank name opens the supervisor login only while no person has a login name.
    if (!HasNonBlank(request.userName)) {
        if (UsersExist(db))
            return LoginOutcome::Nobody;
        return SupervisorLogin(db, request, workstation, login);
    }

    db::Table persons(db, PersonTable);
    persons.SetDeclaredFields({"PersNr", "Name", "Anmeldename", "Passwort", "Freigabe"});
    persons.SetIndexFieldNames("ANMELDENAME");
    persons.Open();
    // The name is looked up without its surrounding blanks, on the ANMELDENAME index.
    if (!persons.FindKey({TrimBlanks(request.userName)}))
        return LoginOutcome::Nobody;
    db::Field& password = persons.FieldByName("Passwort");
    // The field's size limits how many dropped blanks PasswordMatches restores.
    if (!PasswordMatches(password.AsString(), request.password, password.Size()))
        return LoginOutcome::WrongPassword;

    // The stored rights are padded or cut to exactly RightsLength characters.
    login.LoginRights = PadRightCut(persons.FieldByName("Freigabe").AsString(), RightsLength);
    login.LoginUserName = persons.FieldByName("Name").AsString();
    login.LoginName = persons.FieldByName("Anmeldename").AsString();
    login.LoginPersNr = static_cast<int>(persons.FieldByName("PersNr").AsInteger());
    persons.Close();
    RegisterSession(db, login.LoginName, workstation, request.now);
    return LoginOutcome::User;
}

bool AutoLoginTick(int& counter, bool autoZugang, LoginState& login)
{
    if (!autoZugang)
        return false;
    // Ticks one to ten return false; the eleventh is the first tick above ten.
    if (++counter <= 10)
        return false;
    login.LoginName = "AUTO";
    login.LoginPersNr = AutoLoginPersNr;
    // The first five places are blank and the sixth is '2', padded to RightsLength.
    login.LoginRights = PadRightCut("     2", RightsLength);
    login.LoginUserName = "AUTO";
    return true;
}

static void OpenLoginTable(db::Table& table)
{
    // FindKey searches by MAC address on the ID index.
    table.SetIndexFieldNames("ID");
    EnsureOpen(table);
}

void RegisterSession(db::Connection& db, const std::string& loginName,
                     const Workstation& workstation, double now)
{
    db::Table table(db, LoginTable);
    OpenLoginTable(table);
    // Each workstation has one row: an existing row is overwritten, otherwise a new row is added
    // under its MAC address.
    if (table.FindKey({workstation.macAddress})) {
        table.Edit();
    } else {
        table.Append();
        table.FieldByName("ID").SetAsString(workstation.macAddress);
    }
    table.FieldByName("User").SetAsString(loginName);
    table.FieldByName("Zeit").SetAsDateTime(now);
    table.FieldByName("Cname").SetAsString(workstation.hostName);
    table.FieldByName("IP").SetAsString(workstation.ipAddress);
    table.FieldByName("LocalName").SetAsString(workstation.localName);
    PostNormalized(table);

    // Rows of workstations that never ended regularly.
    table.First();
    while (!table.Eof()) {
        // Zeit and now are compared in days, so a difference above 1.0 means more than a day. The
        // row just written has a difference of 0 and stays.
        if (now - table.FieldByName("Zeit").AsDateTime() > 1.0)
            table.Delete(); // moves on to the next row
        else
            table.Next();
    }
    CloseNormalized(table);
}

void UnregisterSession(db::Connection& db, const std::string& macAddress)
{
    db::Table table(db, LoginTable);
    OpenLoginTable(table);
    // A missing row is not an error; nothing is deleted.
    if (table.FindKey({macAddress}))
        table.Delete();
    CloseNormalized(table);
}

} // namespace kavor
