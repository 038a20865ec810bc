// The personnel master without its window: the list filter, new person numbers, the stored
// password, the change-log entries and the presence list rebuilt from the active persons.
#include "connect_path.h"
#include "engine_test.h"
#include "test_database.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/PStamm.h"
#include "shell/ObjLog.h"
#include "shell/Tools.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/zugang.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// Builds six persons chosen for the filter cases: 20 holds the digits "12" in its name while 12 is
// an inactive person, 21 and 22 differ by a quote and a percent sign, and 23 has no name at all.
TestDatabase Staff()
{
    auto db = TestDatabase::Create();
    db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 12}, {"Name", "Kühn"}, {"Aktiv", false}})
        .WithRow("prs_main.adt", {{"PersNr", 20}, {"Name", "Schmei12er"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 21}, {"Name", "O'Brien 50%"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 22}, {"Name", "Obrien 5000"}, {"Aktiv", false}})
        .WithRow("prs_main.adt", {{"PersNr", 23}, {"Aktiv", true}}); // no name yet
    return db;
}

// Walks the table from First to Eof under its current index and filter and collects each PersNr.
// It leaves the cursor at Eof, so callers find their row again before reading fields.
std::vector<int> Listed(db::Table& t)
{
    std::vector<int> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(static_cast<int>(t.FieldByName("PersNr").AsInteger()));
    return out;
}

// Reads the log in ZEIT order, so entries come back in the order they were written. A row whose
// Bereich is not PSTAMM fails the calling test but is still returned.
std::vector<std::string> LogTexts(db::Connection& c)
{
    db::Table log(c, "log.adt");
    log.SetIndexFieldNames("ZEIT");
    log.Open();
    std::vector<std::string> out;
    for (log.First(); !log.Eof(); log.Next()) {
        EXPECT_EQ(log.FieldByName("Bereich").AsString(), "PSTAMM");
        out.push_back(log.FieldByName("Text").AsString());
    }
    return out;
}

// The PERSNR index is set before Open, so FindKey({n}) searches by person number and Listed
// returns ascending numbers.
void OpenByPersNr(db::Table& t)
{
    t.SetIndexFieldNames("PERSNR");
    t.Open();
}

} // namespace

TEST(PersonnelFilter, ListsNamesContainingTheTextAndTheNumberedPerson)
{
    // down is the state of the filter button, onlyActive hides inactive persons, and listed gives
    // the expected numbers in PERSNR order.
    struct Case
    {
        const char* name;
        const char* text;
        bool down;
        bool onlyActive;
        std::vector<int> listed;
    };
    // Worked case: "12" lists 20, whose name "Schmei12er" holds the digits, and 12 by its number.
    // It still lists 12 with onlyActive set, so a number match bypasses the active filter. "mei"
    // finds 3 and 20 regardless of case, but "kÜhn" finds nobody while "Kühn" finds 12.
    const Case cases[] = {
        {"digits: names holding them and the person of that number", "12", true, false, {12, 20}},
        {"digits, active only: the number still finds an inactive person",
         "12",
         true,
         true,
         {12, 20}},
        {"letters in any case, active only", "mei", true, true, {3, 20}},
        {"letters without digits: the number part matches nobody", "kÜhn", true, false, {}},
        {"umlaut typed as stored", "Kühn", true, false, {12}},
        {"a quote is text, not syntax", "o'b", true, false, {21}},
        {"a percent sign matches only itself", "50%", true, false, {21}},
        {"an underscore matches only itself", "o_b", true, false, {}},
        {"an empty text with the button down lists all, unnamed persons too",
         "",
         true,
         false,
         {3, 12, 20, 21, 22, 23}},
        {"button up, active only", "Meier", false, true, {3, 20, 21, 23}},
        {"button up, everybody", "Meier", false, false, {3, 12, 20, 21, 22, 23}},
    };
    auto db = Staff();
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs on the same open table, so each call must replace the previous filter; a
        // filter left over from one case would show up in the next case's list.
        ApplyPersonnelFilter(t, c.text, c.down, c.onlyActive);
        EXPECT_EQ(Listed(t), c.listed);
    }
}

TEST(PersonnelFilter, TitlesOrderByTheirIndexOthersChangeNothing)
{
    // Only these three titles give an index; any other title maps to an empty string, which by the
    // test's name leaves the order as it is.
    EXPECT_EQ(PersonnelSortIndex("PersNr"), "PERSNR");
    EXPECT_EQ(PersonnelSortIndex("Name"), "NAME");
    EXPECT_EQ(PersonnelSortIndex("AbteilungName"), "ABTEILUNGNR;NAME;PERSNR");
    EXPECT_EQ(PersonnelSortIndex("Vorname"), "");
    EXPECT_EQ(PersonnelSortIndex("Gruppenname"), "");
}

TEST(NewPerson, AsksUntilAFreeNumberAndLogsTheNewPerson)
{
    auto db = Staff();
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    // Person 12 is hidden from here on, yet NewPerson must still refuse its number, so its check
    // has to see rows outside the filter.
    ApplyPersonnelFilter(t, "", false, true); // the inactive 12 is hidden
    dialogs::Recorder shown;
    // The answers are taken in queue order: "12" is refused, and from "Nr. 40" the number 40 is
    // read out of the surrounding text.
    shown.QueueInput("12");
    shown.QueueInput("Nr. 40");
    int answered = 0;
    // The callback runs once per answer given, so two answers count 2.
    const auto created = NewPerson(t, 7, At("2026-03-02 10:00"), [&] { ++answered; });
    ASSERT_EQ(created, 40);
    EXPECT_EQ(answered, 2);
    // The hidden person's number was refused; the prompt came back with the last answer.
    ASSERT_EQ(shown.ShownTexts().size(), 3u);
    EXPECT_EQ(shown.ShownTexts()[0].text, "Neue Pers.Nummer");
    EXPECT_EQ(shown.ShownTexts()[0].caption, "Personalstamm");
    EXPECT_EQ(shown.ShownTexts()[1].text, "Personalnummer 12 existiert bereits !");
    // The cursor is left on the new row, which is created active.
    EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 40);
    EXPECT_TRUE(t.FieldByName("Aktiv").AsBoolean());
    EXPECT_EQ(LogTexts(db.Connection()), std::vector<std::string>{"Neuanlage, Persnr: 40"});

    // With the filter lifted, 40 sorts after 23 in the PERSNR index, and the hidden 12 is still
    // present.
    t.SetFiltered(false);
    EXPECT_EQ(Listed(t), (std::vector<int>{3, 12, 20, 21, 22, 23, 40}));
}

TEST(NewPerson, ZeroANumberlessTextOrACancelCreatesNothing)
{
    // Zero, a negative number, a text without digits and an empty answer each return an empty
    // result. A fresh database per answer lets the row count of 6 and the empty log show that
    // nothing was written.
    for (const char* answer : {"0", "-5", "keine", ""}) {
        SCOPED_TRACE(answer);
        auto db = Staff();
        db::Table t(db.Connection(), "prs_main.adt");
        OpenByPersNr(t);
        dialogs::Recorder shown;
        shown.QueueInput(answer);
        EXPECT_FALSE(NewPerson(t, 7, At("2026-03-02 10:00")));
        EXPECT_EQ(t.RecordCount(), 6);
        EXPECT_TRUE(LogTexts(db.Connection()).empty());
    }
    auto db = Staff();
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    // With no input queued the prompt counts as cancelled; the callback is never called, even for
    // the first prompt.
    dialogs::Recorder shown; // an empty queue cancels
    int answered = 0;
    EXPECT_FALSE(NewPerson(t, 7, 0, [&] { ++answered; }));
    EXPECT_EQ(answered, 0);
}

TEST(DeletePerson, LogsAndDeletesOnlyThePerson)
{
    auto db = Staff();
    // A booking for person 12 is added so the test can show that deleting the person leaves the
    // booking in buch.adt.
    db.WithBooking(12, "2026-03-02 07:58");
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    ASSERT_TRUE(t.FindKey({12}));
    DeletePerson(t, 7, At("2026-03-02 10:00"));
    EXPECT_FALSE(PersonExists(db.Connection(), 12));
    EXPECT_EQ(LogTexts(db.Connection()), std::vector<std::string>{"Gelöscht Persnr.: 12"});
    db::Table bookings(db.Connection(), "buch.adt");
    bookings.Open();
    EXPECT_EQ(bookings.RecordCount(), 1);
}

TEST(Password, StoresTheMarkerAndTheScrambledEntry)
{
    // On success the result holds the text to store; on a mismatch it holds an Error() text. An
    // empty pair succeeds with an empty string.
    const auto stored = PasswordToStore("GEHEIM", "GEHEIM");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, StoredPasswordText("GEHEIM"));
    // Past the first two characters the stored text differs from the typed one, so the entry is
    // never kept in plain text.
    EXPECT_NE(stored->substr(2), "GEHEIM");
    EXPECT_EQ(PasswordLabel(*stored), std::string("Passwort vorhanden"));

    const auto none = PasswordToStore("", "");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
    EXPECT_EQ(PasswordLabel(*none), std::string("Kein Passwort"));
    // A password field holding only blanks counts as no password.
    EXPECT_EQ(PasswordLabel("   "), std::string("Kein Passwort"));

    EXPECT_EQ(PasswordToStore("GEHEIM", "GEHEIN").Error(),
              "Passwortwiederholung falsch, Eintrag abgelehnt");
    // 18 characters fit between the markers; a 19th would be cut and never match at the login.
    EXPECT_TRUE(PasswordToStore(std::string(18, 'A'), std::string(18, 'A')));
    EXPECT_FALSE(PasswordToStore(std::string(19, 'A'), std::string(19, 'A')));
}

TEST(Password, TheLoginAcceptsWhatIsStored)
{
    auto db = Staff();
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    ASSERT_TRUE(t.FindKey({3}));
    const std::string longest(MaxPasswordLength, 'Z');
    // The entries cover a non-ASCII letter, an equals sign, an inner blank and the longest allowed
    // length; each one must survive storing and matching.
    for (const std::string entry : {"GEHEIM", "ÄRGER=", "A B", longest.c_str()}) {
        SCOPED_TRACE(entry);
        const auto stored = PasswordToStore(entry, entry);
        ASSERT_TRUE(stored);
        StorePassword(t, *stored);
        // A second table on the same connection reads what was actually posted rather than t's
        // record buffer.
        db::Table check(db.Connection(), "prs_main.adt");
        check.SetIndexFieldNames("PERSNR");
        check.Open();
        ASSERT_TRUE(check.FindKey({3}));
        const std::string field = check.FieldByName("Passwort").AsString();
        // rfind(..., 0) == 0 checks only that the field begins with the exact marker.
        EXPECT_EQ(field.rfind(PasswordMarkerExact, 0), 0u);
        EXPECT_TRUE(PasswordMatches(field, entry));
        EXPECT_FALSE(PasswordMatches(field, "FALSCH"));
        // One character more, the one a blank unscrambles to there ("ABC:" for "ABC").
        const std::string blanks(entry.size() + 1, ' ');
        EXPECT_FALSE(PasswordMatches(field, entry + Scramble(blanks).back()));
    }
}

TEST(PersonnelChangeLog, OneEntryPerPostedEditListingTheChangedFields)
{
    auto db = Staff();
    db::Table t(db.Connection(), "prs_main.adt");
    OpenByPersNr(t);
    // The clock is captured by reference, so each later step moves the time the log writes. Each
    // step of 1/1440 gives the next entry a later ZEIT, which keeps LogTexts in write order.
    double now = At("2026-03-02 10:00");
    ASSERT_TRUE(t.FindKey({3}));
    t.Edit(); // the window's rows have every Logical set; the fixture's row gets them here
    // The log is created after this normalizing post, so filling in the fixture row's flags leaves
    // no entry.
    PostNormalized(t);
    PersonnelChangeLog log(
        db.Connection(), t, [] { return 7; }, [&] { return now; });

    t.Edit();
    t.FieldByName("Name").SetAsString("Maier");
    PostNormalized(t);
    // Saved without a change: no entry.
    now += 1.0 / 1440;
    t.Edit();
    PostNormalized(t);
    // A cancelled edit leaves no snapshot behind for the next insert.
    t.Edit();
    t.FieldByName("Name").SetAsString("Müller");
    t.Cancel();
    // The append is logged only as "Neuanlage"; the cancelled "Müller" must not appear in it as a
    // diff against the earlier snapshot.
    ASSERT_TRUE(AppendPerson(t, 50, 7, now));
    // Password and picture changes are named, their values never written.
    ASSERT_TRUE(t.FindKey({3}));
    now += 1.0 / 1440;
    StorePassword(t, *PasswordToStore("GEHEIM", "GEHEIM"));
    now += 1.0 / 1440;
    // The department was empty before, so both fields are logged with nothing in front of "->".
    AssignDepartment(t, "4", "Lager");

    const auto texts = LogTexts(db.Connection());
    ASSERT_EQ(texts.size(), 4u);
    // Each entry is a header ending in "\r" followed by one "Field: old->new" line per changed
    // field, each ending in "\r\n".
    EXPECT_EQ(texts[0], "Personalnr. 3:\rName: Meier->Maier\r\n");
    EXPECT_EQ(texts[1], "Neuanlage, Persnr: 50");
    EXPECT_EQ(texts[2], "Personalnr. 3:\rPasswort: geändert\r\n");
    EXPECT_EQ(texts[3], "Personalnr. 3:\rAbteilungNr: ->4\r\nAbteilungName: ->Lager\r\n");

    db::Table logTable(db.Connection(), "log.adt");
    logTable.Open();
    logTable.First();
    // The first entry is the name change; its PersNr is the login 7 from the callback, not the
    // edited person's 3.
    EXPECT_EQ(logTable.FieldByName("PersNr").AsInteger(), 7);
}

TEST(RebuildStatusList, OneRowPerActivePersonKeepingThePresence)
{
    auto db = TestDatabase::Create();
    // Person 5 has no Aktiv value and is left out like the inactive 2. Stat row 9 has no person
    // and is removed; row 1 keeps its presence but gets its name from the person.
    db.WithRow("prs_main.adt",
               {{"PersNr", 1},
                {"Name", "Ein sehr langer Familienname, länger als 30"},
                {"Vorname", "Maximiliane-Friederike"},
                {"AbteilungNr", "007 Lager"},
                {"AbteilungName", "Lager"},
                {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 2}, {"Name", "Weg"}, {"Aktiv", false}})
        .WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Da"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 5}, {"Name", "Ohne"}}) // Aktiv empty
        .WithRow("stat.adt",
                 {{"PersNr", 1}, {"Name", "Alt"}, {"Status", "anwesend"}, {"Buchstat", 1}})
        .WithRow("stat.adt", {{"PersNr", 2}, {"Name", "Weg"}, {"PstammNr", 2}})
        .WithRow("stat.adt", {{"PersNr", 9}, {"Name", "Fremd"}, {"PstammNr", 9}});
    RebuildStatusList(db.Connection());

    db::Table stat(db.Connection(), "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    // Only the active persons remain: 2 and 9 are gone and 3 is added.
    EXPECT_EQ(Listed(stat), (std::vector<int>{1, 3}));
    ASSERT_TRUE(stat.FindKey({1}));
    EXPECT_EQ(stat.FieldByName("Name").AsString(),
              "Ein sehr langer Familienname,"); // cut to 30, the blank dropped
    // The first name is cut to 20 characters: "Maximiliane-" is 12, plus "Friederi" makes 20.
    EXPECT_EQ(stat.FieldByName("Vorname").AsString(), "Maximiliane-Friederi");
    // "007 Lager" gives the number 7, read from its leading digits.
    EXPECT_EQ(stat.FieldByName("Abteilung").AsInteger(), 7);
    EXPECT_EQ(stat.FieldByName("AbteilungName").AsString(), "Lager");
    EXPECT_EQ(stat.FieldByName("PstammNr").AsInteger(), 1);
    EXPECT_EQ(stat.FieldByName("Status").AsString(), "anwesend");
    EXPECT_EQ(stat.FieldByName("Buchstat").AsInteger(), 1);
    ASSERT_TRUE(stat.FindKey({3}));
    // A person new to the list starts with no status and no booking state.
    EXPECT_TRUE(stat.FieldByName("Status").IsNull());
    EXPECT_TRUE(stat.FieldByName("Buchstat").IsNull());
}

// A rebuild that fails half way (a write refused, as another workstation's hold refuses it)
// leaves the presence list as it was: no row marked for deletion, none half written; the next
// rebuild makes it whole.
TEST(RebuildStatusList, AFailureHalfWayLeavesTheListAsItWas)
{
    auto db = TestDatabase::Create();
    db.WithRow("prs_main.adt", {{"PersNr", 1}, {"Name", "Neu"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Da"}, {"Aktiv", true}})
        .WithRow("stat.adt", {{"PersNr", 3}, {"Name", "Alt"}, {"PstammNr", 3}})
        .WithRow("stat.adt", {{"PersNr", 9}, {"Name", "Fremd"}, {"PstammNr", 9}});
    // Renders each row as "PersNr Name PstammNr" in PERSNR order, so the whole list can be
    // compared before and after a failed rebuild.
    const auto listed = [&] {
        db::Table stat(db.Connection(), "stat.adt");
        stat.SetIndexFieldNames("PERSNR");
        stat.Open();
        std::vector<std::string> rows;
        for (stat.First(); !stat.Eof(); stat.Next())
            rows.push_back(stat.FieldByName("PersNr").AsString() + " "
                           + stat.FieldByName("Name").AsString() + " "
                           + stat.FieldByName("PstammNr").AsString());
        return rows;
    };
    const auto before = listed();
    // Failing writes 1 to 5 in turn refuses each write a rebuild of this data makes, one at a
    // time.
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        db.Connection().FailNthWrite(n);
        EXPECT_THROW(RebuildStatusList(db.Connection()), db::Error);
        // Failures are switched off again before the next run and before the final, successful
        // rebuild.
        db.Connection().FailNthWrite(0);
        EXPECT_EQ(listed(), before);
    }
    RebuildStatusList(db.Connection());
    // The whole rebuild adds 1, renames 3 from "Alt" to "Da" and removes 9.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1 Neu 1", "3 Da 3"}));
}

// ---- A change and its log entry are one ----------------------------------------------------

namespace {

// The log table held by another program: a second connection opens it exclusively.
struct LogHeldElsewhere
{
    db::Connection other;
    std::unique_ptr<db::Table> log;

    // The second connection points at the same database and keeps log.adt open exclusively for as
    // long as this object lives. While it does, the first connection's log writes fail.
    explicit LogHeldElsewhere(TestDatabase& db)
    {
        test::PointAt(other, db.ConnectPath());
        log = std::make_unique<db::Table>(other, "log.adt");
        log->SetExclusive(true);
        log->Open();
    }
};

// The personnel table as the window holds it: its edits logged at 2026-03-02 10:00 by login 7.
struct LoggedPersons
{
    // The table is declared before the change log, and members are constructed in declaration
    // order, so changeLog receives a table that is already constructed.
    db::Table table;
    PersonnelChangeLog changeLog;

    explicit LoggedPersons(db::Connection& c)
        : table(c, "prs_main.adt")
        , changeLog(
              c, table, [] { return 7; }, [] { return At("2026-03-02 10:00"); })
    {
        table.SetIndexFieldNames("PERSNR");
        table.Open();
    }
};

// Reads through a new table so the result is the stored value, not an edit in progress; a missing
// row reads "(fehlt)".
std::string StoredText(db::Connection& c, int persNr, const char* field)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName(field).AsString() : "(fehlt)";
}

enum class Fault { LogHeld, LogWriteFails, CommitFails };

} // namespace

KAVOR_ON_BOTH_ENGINES(ChangeWithItsLogEntry);

// Tel 111 -> 222 saved while the log cannot be written: nothing is stored, the edit stays with
// what was typed and says so; once the log can be written the same save stores both.
TEST_P(ChangeWithItsLogEntry, BothOrNeitherAndTheEditStaysForAnotherTry)
{
    // A window's save (PostNormalized), a post of the table itself, or the post a move of the
    // cursor makes on its own.
    enum class Save { Logged, Plain, Move };
    struct Case
    {
        const char* what;
        Fault fault;
        Save save;
    };
    for (const Case& c : {Case{"log held", Fault::LogHeld, Save::Logged},
                          Case{"log held, plain post", Fault::LogHeld, Save::Plain},
                          Case{"log held, move", Fault::LogHeld, Save::Move},
                          Case{"log write fails", Fault::LogWriteFails, Save::Logged},
                          Case{"log write fails, plain post", Fault::LogWriteFails, Save::Plain},
                          Case{"log write fails, move", Fault::LogWriteFails, Save::Move},
                          Case{"commit fails", Fault::CommitFails, Save::Logged},
                          Case{"commit fails, move", Fault::CommitFails, Save::Move}}) {
        SCOPED_TRACE(c.what);
        // A fresh database per case keeps the faults and entries of one case out of the next.
        auto db = Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 3}, {"Name", "Meier"}, {"Tel", "111"}, {"Aktiv", true}});
        db::Connection& conn = db.Connection();
        LoggedPersons logged(conn);
        db::Table& persons = logged.table;
        ASSERT_TRUE(persons.FindKey({3}));
        persons.Edit();
        persons.FieldByName("Tel").SetAsString("222");

        {
            // The holder lives only inside this block, so the exclusive hold ends before the retry
            // below.
            std::unique_ptr<LogHeldElsewhere> held;
            if (c.fault == Fault::LogHeld)
                held = std::make_unique<LogHeldElsewhere>(db);
            else if (c.fault == Fault::LogWriteFails)
                conn.FailNthWrite(2); // the person's row is the first write, its entry the second
            else
                conn.FailNthWrite(1, db::Connection::FailAt::Commit);
            try {
                if (c.save == Save::Logged)
                    PostNormalized(persons);
                else if (c.save == Save::Plain)
                    persons.Post();
                else
                    persons.Next();
                // Reaching this line means the save went through despite the fault.
                ADD_FAILURE() << "saved";
            } catch (const db::Error& e) {
                // "nicht gespeichert", or the busy database's "nichts gespeichert"
                EXPECT_NE(std::string(e.what()).find("gespeichert"), std::string::npos) << e.what();
            }
            // Both kinds of failure are switched off so the retry at the end of the case can
            // succeed.
            conn.FailNthWrite(0);
            conn.FailNthWrite(0, db::Connection::FailAt::Commit);
        }
        // A failed save must not leave a transaction open on the connection.
        EXPECT_FALSE(conn.InTransaction());
        EXPECT_EQ(StoredText(conn, 3, "Tel"), "111");
        EXPECT_TRUE(LogTexts(conn).empty());
        // The table stays in Edit with the typed 222, so the retry only needs to post again.
        ASSERT_EQ(persons.State(), db::DatasetState::Edit);
        EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 3);
        EXPECT_EQ(persons.FieldByName("Tel").AsString(), "222");

        PostNormalized(persons);
        EXPECT_EQ(StoredText(conn, 3, "Tel"), "222");
        const auto log = LogTexts(conn);
        ASSERT_EQ(log.size(), 1u);
        // Only the start of the entry is checked, so anything after the Tel line is allowed.
        EXPECT_EQ(log[0].rfind("Personalnr. 3:\rTel: 111->222\r\n", 0), 0u) << log[0];
    }
}

// A save whose row holds a date before 30.12.1899 (a birth date typed as 01.05.1899, or 0 from
// old data) stores that date empty. It is still one save: one post, one entry; and when it fails,
// the name typed with it stays for another try, which neither loses it nor meets a conflict no
// other workstation made.
TEST_P(ChangeWithItsLogEntry, ASaveThatEmptiesAnOldDateIsOneSave)
{
    // The same save runs with no fault, with a failing log write and with a failing commit.
    for (const auto fault : {std::optional<Fault>{}, std::optional(Fault::LogWriteFails),
                             std::optional(Fault::CommitFails)}) {
        SCOPED_TRACE(!fault                             ? "no fault"
                         : *fault == Fault::CommitFails ? "commit fails"
                                                        : "log write fails");
        auto db = Create();
        db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Aktiv", true}});
        db::Connection& conn = db.Connection();
        LoggedPersons logged(conn);
        db::Table& persons = logged.table;
        ASSERT_TRUE(persons.FindKey({3}));
        persons.Edit();
        persons.FieldByName("Name").SetAsString("Maier");
        persons.FieldByName("Geburtsdatum").SetAsString("01.05.1899");
        if (fault == Fault::LogWriteFails)
            conn.FailNthWrite(2);
        else if (fault == Fault::CommitFails)
            conn.FailNthWrite(1, db::Connection::FailAt::Commit);
        if (fault) {
            EXPECT_THROW(PostNormalized(persons), db::Error);
            EXPECT_EQ(StoredText(conn, 3, "Name"), "Meier");
            EXPECT_TRUE(LogTexts(conn).empty());
            ASSERT_EQ(persons.State(), db::DatasetState::Edit);
            EXPECT_EQ(persons.FieldByName("Name").AsString(), "Maier");
        }
        PostNormalized(persons); // the retry: no conflict
        EXPECT_EQ(StoredText(conn, 3, "Name"), "Maier");
        // The pre-1899 birth date reads back empty after the save.
        EXPECT_EQ(StoredText(conn, 3, "Geburtsdatum"), "");
        const auto log = LogTexts(conn);
        ASSERT_EQ(log.size(), 1u) << "one save, one entry";
        EXPECT_EQ(log[0].rfind("Personalnr. 3:\rName: Meier->Maier\r\n", 0), 0u) << log[0];
    }
}

// A new person, a deleted person and a picked department: each with its entry or not at all.
TEST_P(ChangeWithItsLogEntry, NewDeletedAndPickedPersonsAreLoggedOrNotStored)
{
    auto db = Create();
    db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Aktiv", true}});
    db::Connection& conn = db.Connection();
    LoggedPersons logged(conn);
    db::Table& persons = logged.table;
    {
        LogHeldElsewhere held(db);
        // With the log held, the new person is not stored and the table is not left in an insert.
        EXPECT_THROW(AppendPerson(persons, 40, 7, At("2026-03-02 10:00")), LogWriteError);
        EXPECT_FALSE(PersonExists(conn, 40));
        EXPECT_FALSE(persons.Editing());

        ASSERT_TRUE(persons.FindKey({3}));
        EXPECT_THROW(DeletePerson(persons, 7, At("2026-03-02 10:00")), LogWriteError);
        EXPECT_TRUE(PersonExists(conn, 3));

        EXPECT_THROW(AssignDepartment(persons, "5", "Lager"), LogWriteError);
        EXPECT_EQ(StoredText(conn, 3, "AbteilungNr"), "");
        // The department pick is not stored but stays in the open edit.
        EXPECT_TRUE(persons.Editing()); // the pick stays for F12
    }
    EXPECT_TRUE(LogTexts(conn).empty());
    // Cancel drops that pick so the following appends start from browse state.
    persons.Cancel();

    conn.FailNthWrite(2); // the new row goes in, its entry fails
    EXPECT_THROW(AppendPerson(persons, 40, 7, At("2026-03-02 10:00")), LogWriteError);
    EXPECT_FALSE(PersonExists(conn, 40));
    conn.FailNthWrite(2); // the entry goes in, the delete fails
    ASSERT_TRUE(persons.FindKey({3}));
    EXPECT_THROW(DeletePerson(persons, 7, At("2026-03-02 10:00")), db::Error);
    EXPECT_TRUE(PersonExists(conn, 3));
    conn.FailNthWrite(0);
    // The delete's entry had been written, yet the log is empty, so it was undone together with
    // the failed delete.
    EXPECT_TRUE(LogTexts(conn).empty());

    ASSERT_TRUE(AppendPerson(persons, 40, 7, At("2026-03-02 10:00")));
    ASSERT_TRUE(persons.FindKey({3}));
    DeletePerson(persons, 7, At("2026-03-02 10:01"));
    EXPECT_TRUE(PersonExists(conn, 40));
    EXPECT_FALSE(PersonExists(conn, 3));
    // Once nothing fails, both the append and the delete are stored, each with exactly one entry.
    EXPECT_EQ(LogTexts(conn).size(), 2u);
}
