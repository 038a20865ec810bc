/*
 * Implements the personnel-master operations on prs_main.adt: the list filter, appending and
 * deleting persons, copying department and group picks into the current row, checking and storing
 * passwords, the change-log hookup and the rebuild of stat.adt. Every row write ends in
 * PostNormalized, after EnsureEdit or Append. Appends and deletes run inside LoggedChange together
 * with their AddLogEntry. PersonExists opens its own table on the connection, so a filter set on
 * the window's `persons` table never hides a taken number. RebuildStatusList works in one
 * transaction in three passes: mark every stat row, refresh or append each active person, then
 * delete the rows still marked.
 */
#include "masterdata/PStamm.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Tools.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/zugang.h"

namespace kavor {

// A text as an SQL literal for LIKE ... ESCAPE '\': quotes doubled, wildcards and the escape
// character itself escaped, so that a typed text only ever matches itself.
static std::string LikeContains(std::string_view text)
{
    // The leading and trailing % make this a "contains" match. Example: "50%_a" becomes
    // '%50\%\_a%' ESCAPE '\', and "O'Neil" becomes '%O''Neil%' ESCAPE '\'.
    std::string out = "'%";
    for (const char c : text) {
        if (c == '\'')
            out += "''";
        else if (c == '%' || c == '_' || c == '\\') {
            out += '\\';
            out += c;
        } else
            out += c;
    }
    return out + "%' ESCAPE '\\'";
}

// Only "a" to "z" are raised, as the engine's upper() does with the stored names: an umlaut
// matches as typed.
static std::string UpperLetters(std::string_view text)
{
    // Bytes of a multi-byte UTF-8 character never fall in 'a'..'z', so they pass through unchanged
    // and an umlaut keeps its typed case.
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string PersonnelFilter(std::string_view filterText, bool filterDown, bool onlyActive)
{
    const std::string active = "\"Aktiv\" = 1";
    // With the button up the text is ignored; an empty result means no filter at all.
    if (!filterDown)
        return onlyActive ? active : std::string();
    // Example: "meier" with onlyActive gives "Aktiv" = 1 AND coalesce(upper("Name"), '') LIKE
    // '%MEIER%' ESCAPE '\' OR "PersNr" = 0. "12" gives LIKE '%12%' OR "PersNr" = 12.
    const int number = StrToIntDef0(filterText);
    // AND binds tighter than OR: the number finds its person even when inactive.
    return (onlyActive ? active + " AND " : std::string())
        + "coalesce(upper(\"Name\"), '') LIKE " + LikeContains(UpperLetters(filterText))
        + " OR \"PersNr\" = " + std::to_string(number);
}

void ApplyPersonnelFilter(db::Table& persons, std::string_view filterText, bool filterDown,
                          bool onlyActive)
{
    const std::string filter = PersonnelFilter(filterText, filterDown, onlyActive);
    // Filtering is switched off before the condition is cleared, and switched on only after a new
    // condition is set, so Filtered is true only while a non-empty condition is in place.
    if (filter.empty()) {
        persons.SetFiltered(false);
        persons.SetFilter("");
        return;
    }
    persons.SetFilter(filter);
    persons.SetFiltered(true);
}

std::string PersonnelSortIndex(std::string_view field)
{
    // Matching ignores case. The department title sorts by number, then name, then PersNr, so
    // equal departments still have a fixed order.
    const std::string upper = UpperAscii(field);
    if (upper == "PERSNR")
        return "PERSNR";
    if (upper == "NAME")
        return "NAME";
    if (upper == "ABTEILUNGNAME")
        return "ABTEILUNGNR;NAME;PERSNR";
    return {};
}

bool PersonExists(db::Connection& db, int persNr)
{
    // Only PersNr is declared and looked up through the PERSNR index. Any filter on the caller's
    // table plays no part here.
    db::Table persons(db, "prs_main.adt");
    persons.SetDeclaredFields({"PersNr"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    return persons.FindKey({persNr});
}

Result<void> AppendPerson(db::Table& persons, int persNr, int loginPersNr, double now)
{
    EnsureOpen(persons);
    PostNormalized(persons); // a pending edit of the current person is kept
    db::Connection& db = persons.GetConnection();
    // Checked before LoggedChange, so a taken number returns its Failure with no row appended and
    // no log entry written.
    if (PersonExists(db, persNr))
        return Failure {"Personalnummer " + std::to_string(persNr) + " existiert bereits !"};
    LoggedChange(db, ChangeLogTable, [&] {
        persons.Append();
        // If setting a field or the post throws, Cancel drops the half-made row before rethrowing.
        // AddLogEntry is then never reached, so no entry names a person that was not posted.
        try {
            persons.FieldByName("PersNr").SetAsInteger(persNr);
            persons.FieldByName("Aktiv").SetAsBoolean(true);
            PostNormalized(persons);
        } catch (...) {
            persons.Cancel();
            throw;
        }
        AddLogEntry(db, AreaPersonnel, "Neuanlage, Persnr: " + std::to_string(persNr), loginPersNr,
                    now);
    });
    return {};
}

std::optional<int> NewPerson(db::Table& persons, int loginPersNr, double now,
                             const std::function<void()>& answered)
{
    std::string answer;
    // `answer` lives outside the loop, so after a refused number the next prompt starts from the
    // previous text.
    for (;;) {
        if (!InputString("Personalstamm", "Neue Pers.Nummer", answer))
            return std::nullopt;
        const int number = StrToIntDef0(answer);
        // Runs before the check for a number of 0 or less, so it also runs for "abc" (read as 0)
        // just before the cancel-like return.
        if (answered)
            answered();
        if (number <= 0)
            return std::nullopt;
        const auto appended = AppendPerson(persons, number, loginPersNr, now);
        if (appended)
            return number;
        // A failed append shows its message and the loop asks again; only a cancel, a number of 0
        // or less, or a success ends it.
        ShowError(appended.Error());
    }
}

void DeletePerson(db::Table& persons, int loginPersNr, double now)
{
    if (!persons.Active() || persons.IsEmpty())
        return;
    // Cancelling first makes PersNr below the stored number rather than an unposted edit of it, so
    // the log names the row that is actually deleted.
    if (persons.Editing())
        persons.Cancel();
    const auto persNr = persons.FieldByName("PersNr").AsInteger();
    db::Connection& db = persons.GetConnection();
    LoggedChange(db, ChangeLogTable, [&] {
        // The entry is written while the row is still current, before Delete moves the table off
        // it.
        AddLogEntry(db, AreaPersonnel, "Gelöscht Persnr.: " + std::to_string(persNr), loginPersNr,
                    now);
        persons.Delete();
    });
}

static void AssignCode(db::Table& persons, const char* numberField, const char* nameField,
                       const std::string& nummer, const std::string& name)
{
    // Both the number and the name go into one edit and one post, so the person never holds a
    // number of one department with the name of another.
    EnsureEdit(persons);
    persons.FieldByName(numberField).SetAsString(nummer);
    persons.FieldByName(nameField).SetAsString(name);
    PostNormalized(persons);
}

void AssignDepartment(db::Table& persons, const std::string& nummer, const std::string& name)
{
    AssignCode(persons, "AbteilungNr", "AbteilungName", nummer, name);
}

void AssignGroup(db::Table& persons, const std::string& nummer, const std::string& name)
{
    AssignCode(persons, "Gruppennummer", "Gruppenname", nummer, name);
}

static int CharacterCount(std::string_view utf8)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
    // character. Example: "Müll" is 5 bytes but counts 4.
    int count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

Result<std::string> PasswordToStore(std::string_view first, std::string_view second)
{
    // Checked first, so an empty entry paired with a non-empty one is refused as a mismatch, not
    // taken as "no password".
    if (first != second)
        return Failure {PasswordMismatchText};
    // Two empty entries store an empty value, which PasswordLabel shows as "Kein Passwort".
    if (first.empty())
        return std::string();
    // Counted in characters, not bytes: 18 characters pass, 19 are refused, and an umlaut counts
    // once.
    if (CharacterCount(first) > MaxPasswordLength)
        return Failure {"Passwort zu lang, höchstens " + std::to_string(MaxPasswordLength)
                        + " Zeichen, Eintrag abgelehnt"};
    return StoredPasswordText(first);
}

void StorePassword(db::Table& persons, const std::string& stored)
{
    EnsureEdit(persons);
    persons.FieldByName("Passwort").SetAsString(stored);
    PostNormalized(persons);
}

const char* PasswordLabel(std::string_view stored)
{
    // Example: "" and "   " both give NoPasswordText; any other non-space character gives
    // PasswordPresentText.
    return stored.find_first_not_of(' ') != std::string_view::npos ? PasswordPresentText
                                                                    : NoPasswordText;
}

// Registers area "PSTAMM" with a row text built from the PersNr field, e.g. "Personalnr. 17", and
// hands the login and clock callbacks on to MasterDataChangeLog.
PersonnelChangeLog::PersonnelChangeLog(db::Connection& db, db::Table& persons,
                                       std::function<int()> loginPersNr,
                                       std::function<double()> clock)
    : MasterDataChangeLog(
          db, persons, AreaPersonnel,
          [](db::Dataset& row) { return "Personalnr. " + row.FieldByName("PersNr").AsString(); },
          std::move(loginPersNr), std::move(clock))
{
}

void RebuildStatusList(db::Connection& db)
{
    // One unit: a rebuild that fails half way (another workstation keeps the database busy)
    // leaves the list as it was, to be rebuilt whole later.
    db::Transaction transaction(db);
    db::Table stat(db, "stat.adt");
    stat.SetDeclaredFields({"PersNr", "Vorname", "Name", "Abteilung", "AbteilungName", "PstammNr"});
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    // First pass: every stat row gets PstammNr -1. Only rows that the second pass writes again
    // lose this mark.
    for (stat.First(); !stat.Eof(); stat.Next()) {
        stat.Edit();
        stat.FieldByName("PstammNr").SetAsInteger(-1);
        stat.Post();
    }

    db::Table persons(db, "prs_main.adt");
    persons.SetDeclaredFields({"PersNr", "Vorname", "Name", "AbteilungNr", "AbteilungName", "Aktiv"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    for (persons.First(); !persons.Eof(); persons.Next()) {
        // Inactive persons are skipped, so their stat row keeps the mark and is deleted in the
        // last pass.
        if (!persons.FieldByName("Aktiv").AsBoolean())
            continue;
        const auto persNr = persons.FieldByName("PersNr").AsInteger();
        // An existing row is edited in place, so its other columns (Status, Buchstat) survive.
        // Only a new row is appended with its PersNr.
        if (stat.FindKey({persNr})) {
            stat.Edit();
        } else {
            stat.Append();
            stat.FieldByName("PersNr").SetAsInteger(persNr);
        }
        stat.FieldByName("Vorname").SetAsString(persons.FieldByName("Vorname").AsString());
        stat.FieldByName("Name").SetAsString(persons.FieldByName("Name").AsString());
        // AbteilungNr is text here and becomes an integer: "12" gives 12.
        stat.FieldByName("Abteilung").SetAsInteger(
            StrToIntDef0(persons.FieldByName("AbteilungNr").AsString()));
        stat.FieldByName("AbteilungName").SetAsString(persons.FieldByName("AbteilungName").AsString());
        // Writing the person's number clears the -1 mark, and this row is kept.
        stat.FieldByName("PstammNr").SetAsInteger(persNr);
        PostNormalized(stat);
    }
    persons.Close();

    stat.First();
    // Next is called only for a kept row; after Delete the loop reads the row the table now stands
    // on without advancing.
    while (!stat.Eof()) {
        if (stat.FieldByName("PstammNr").AsInteger() < 0)
            stat.Delete();
        else
            stat.Next();
    }
    CloseNormalized(stat);
    // Committed only after all three passes, so other readers never see the list half marked or
    // half deleted.
    transaction.Commit();
}

} // namespace kavor
