// The settings pages saved while another workstation (a real process) changes the settings
// table: keys this page left alone keep the other's values, a key both changed is refused.
#include "child_process.h"
#include "engine_test.h"
#include "test_database.h"

#include "db/table.h"
#include "masterdata/Einstellungen.h"
#include "shell/sysvar.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kavor;
using kavor::test::ChildProcess;
using kavor::test::TestDatabase;

namespace {

// Runs the UPDATE in a separate child process, so the change reaches the table without passing
// through this process's connection or its in-memory settings. The key and value are pasted into
// the SQL text as they are, so they must not contain a single quote.
void ElsewhereSet(TestDatabase& db, const std::string& key, const std::string& value)
{
    ChildProcess worker({"exec", db.ConnectPath().string(),
                         "UPDATE sys_var SET Value = '" + value + "' WHERE ID = '" + key + "'"});
    // The child prints "fertig" once the update has run; the exit code is checked afterwards so a
    // failed statement is caught too.
    ASSERT_EQ(worker.ReadLine(), "fertig");
    ASSERT_EQ(worker.Wait(), 0);
}

// True when the log holds one entry of the page's kind and it lists `line` among the values.
bool LoggedOnce(db::Connection& c, const std::string& header, const std::string& line);

// Collects the Text of every log.adt row whose Bereich is "EINSTELL", in table order, and returns
// an empty vector when there is none.
std::vector<std::string> SettingsLog(db::Connection& c)
{
    db::Table log(c, "log.adt");
    log.Open();
    std::vector<std::string> out;
    for (log.First(); !log.Eof(); log.Next())
        if (log.FieldByName("Bereich").AsString() == "EINSTELL")
            out.push_back(log.FieldByName("Text").AsString());
    return out;
}

bool LoggedOnce(db::Connection& c, const std::string& header, const std::string& line)
{
    const auto log = SettingsLog(c);
    // Entry lines are separated by "\r" and the first line must be exactly the header. Appending
    // "\r" lets the last line match like a middle one: "H\rA 1\rB 2" becomes "H\rA 1\rB 2\r",
    // which contains "\rB 2\r". The header itself can't match `line` because it has no leading
    // "\r".
    return log.size() == 1 && log[0].starts_with(header + "\r")
        && (log[0] + "\r").find("\r" + line + "\r") != std::string::npos;
}

// A started workstation: every key stored, memory read from the table.
SystemSettings Started(db::Connection& c)
{
    // Every key gets a known starting value before memory is read, so the cases can compare
    // against it, for example RUNDENKOMMT 7, KURZPAUSE 5 and AUTOZEIT 22:00.
    const std::pair<const char*, const char*> keys[] = {
        {"RUNDEN6", "0"},       {"RUNDENKOMMT", "7"},
        {"RUNDENGEHT", "7"},    {"KURZPAUSE", "5"},
        {"PAUSENACHT", "1"},    {"STANDARDFEHLZEIT", "5"},
        {"AUTOZEIT", "22:00"},  {"AUTOZUGANG", "0"},
        {"FEHLNURSOLL", "0"},   {"AUSTRITTLETZTERTAG", "0"},
        {"EXPORTART", "LODAS"}, {"EXPORTDATEI", "/daten/a.txt"},
        {"EXPORTBERATER", "1"}, {"EXPORTMANDANT", "2"}};
    // EXPECT rather than ASSERT, so a failed store is reported and the remaining keys are still
    // written.
    for (const auto& [key, value] : keys)
        EXPECT_TRUE(SetSysVar(c, key, value));
    return ReadSystemSettings(c);
}

} // namespace

KAVOR_ON_BOTH_ENGINES(SettingsTwoWorkstations);

TEST_P(SettingsTwoWorkstations, SettingsPageWritesOnlyItsChangesAndRefusesAKeyChangedMeanwhile)
{
    struct Case
    {
        const char* what;
        const char* otherKey; // what the other workstation stores after this one filled its page
        const char* otherValue;
        void (*edit)(SettingsPage&); // what this user changes
        // True when the save must fail, leaving the table as the other workstation left it.
        bool refused;
        std::vector<std::pair<const char*, const char*>> stored; // afterwards
        const char* log;     // a line of the log; nullptr: nothing logged
        const char* message; // a part of the refusal
    };
    // The cases cover a merge of different keys, a clash on one key, a boolean that the test
    // expects stored "2" not to count as a clash, a time typed in another form than the stored
    // one, and a save with no edits that still picks up RUNDENGEHT 3 and logs it.
    const Case cases[] = {
        {"other key changed elsewhere",
         "KURZPAUSE",
         "10",
         [](SettingsPage& p) { p.rundenKommt = 3; },
         false,
         {{"KURZPAUSE", "10"}, {"RUNDENKOMMT", "3"}, {"AUTOZEIT", "22:00"}},
         "Rundenkommt 3",
         nullptr},
        {"same key changed on both",
         "KURZPAUSE",
         "10",
         [](SettingsPage& p) {
             p.kurzPause = 12;
             // This second edit is refused along with the clashing one, which shows that a refusal
             // writes none of the page.
             p.rundenKommt = 3;
         },
         true,
         {{"KURZPAUSE", "10"}, {"RUNDENKOMMT", "7"}},
         nullptr,
         "Kurzpause ist jetzt \"10\""},
        {"same value read differently",
         "PAUSENACHT",
         "2",
         [](SettingsPage& p) { p.pauseNacht = false; },
         false,
         {{"PAUSENACHT", "0"}},
         "Pause Nachtzuschl. 0",
         nullptr},
        {"time typed as stored elsewhere",
         "AUTOZEIT",
         "06:00",
         [](SettingsPage& p) { p.autoZeit = "730"; },
         true,
         {{"AUTOZEIT", "06:00"}},
         nullptr,
         "Autozeit ist jetzt \"06:00\""},
        {"nothing changed on the page",
         "RUNDENGEHT",
         "3",
         [](SettingsPage&) {},
         false,
         {{"RUNDENGEHT", "3"}},
         "Rundengeht 3",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        auto& conn = db.Connection();
        // Memory is read before the other workstation's change, so it holds the old value that the
        // save compares against.
        SystemSettings memory = Started(conn);
        SettingsPage page = SettingsPageFrom(memory);
        ElsewhereSet(db, c.otherKey, c.otherValue);
        c.edit(page);
        // A copy is kept because the save takes the page by reference, and the check below needs
        // the values as typed.
        const SettingsPage typed = page;

        // The same 7 and 46000.5 are passed to every save in this file.
        const auto saved = SaveSettingsPage(conn, memory, page, 7, 46000.5);
        EXPECT_EQ(bool(saved), !c.refused) << saved.Error();
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(GetSysVar(conn, key), value) << key;
        if (c.log)
            EXPECT_TRUE(LoggedOnce(conn, "Einstellungen geändert neu :", c.log));
        else
            EXPECT_TRUE(SettingsLog(conn).empty());
        // On a refusal the message names the stored value and the other workstation, and the typed
        // fields are left untouched.
        if (c.message) {
            EXPECT_NE(saved.Error().find(c.message), std::string::npos) << saved.Error();
            EXPECT_NE(saved.Error().find("anderen Arbeitsplatz"), std::string::npos);
            // The page keeps what the user typed and shows the stored values elsewhere.
            EXPECT_EQ(page.rundenKommt, typed.rundenKommt);
            EXPECT_EQ(page.kurzPause, typed.kurzPause);
            EXPECT_EQ(page.autoZeit, typed.autoZeit);
        }
        // Memory matches the table, and the page shows what memory holds where it was not typed.
        const SystemSettings reread = ReadSystemSettings(conn);
        EXPECT_EQ(memory.KurzPause, reread.KurzPause);
        EXPECT_EQ(memory.RundenKommt, reread.RundenKommt);
        EXPECT_EQ(memory.RundenGeht, reread.RundenGeht);
        EXPECT_EQ(memory.PauseNacht, reread.PauseNacht);
        EXPECT_EQ(memory.AutoZeit, reread.AutoZeit);
        // After the save, a field the user did not type shows the table's value, for example
        // RUNDENGEHT 3 in the last case.
        EXPECT_EQ(page.rundenGeht, reread.RundenGeht);
    }
}

// After a refusal the user saw the stored value; saving again writes the user's value over it.
TEST_P(SettingsTwoWorkstations, SavingAgainAfterARefusalWritesTheTypedValue)
{
    auto db = Create();
    auto& conn = db.Connection();
    SystemSettings memory = Started(conn);
    SettingsPage page = SettingsPageFrom(memory);
    ElsewhereSet(db, "KURZPAUSE", "10");
    page.kurzPause = 12;
    // The refusal loads the stored 10 into memory; the second save then finds memory equal to the
    // table, sees no clash, and writes the typed 12.
    ASSERT_FALSE(SaveSettingsPage(conn, memory, page, 7, 46000.5));
    EXPECT_EQ(memory.KurzPause, 10);
    ASSERT_TRUE(SaveSettingsPage(conn, memory, page, 7, 46000.5));
    EXPECT_EQ(GetSysVar(conn, "KURZPAUSE"), "12");
    EXPECT_EQ(memory.KurzPause, 12);
    // Exactly one entry is logged, so the refused save logged nothing.
    EXPECT_TRUE(LoggedOnce(conn, "Einstellungen geändert neu :", "Kurzpause 12"));
}

TEST_P(SettingsTwoWorkstations, ExportPageWritesOnlyItsChangesAndRefusesAKeyChangedMeanwhile)
{
    // Both passes change EXPORTMANDANT; only the second also edits EXPORTDATEI, the key that was
    // changed elsewhere.
    for (const bool sameKey : {false, true}) {
        SCOPED_TRACE(sameKey ? "same key" : "other key");
        auto db = Create();
        auto& conn = db.Connection();
        SystemSettings memory = Started(conn);
        ExportPage page = ExportPageFrom(memory);
        ElsewhereSet(db, "EXPORTDATEI", "/daten/b.txt");
        page.mandant = "45";
        if (sameKey)
            page.datei = "/daten/c.txt";
        const auto saved = SaveExportPage(conn, memory, page, 7, 46000.5);
        EXPECT_EQ(bool(saved), !sameKey) << saved.Error();
        EXPECT_EQ(GetSysVar(conn, "EXPORTDATEI"), "/daten/b.txt");
        EXPECT_EQ(GetSysVar(conn, "EXPORTMANDANT"), sameKey ? "2" : "45");
        // Memory takes the other's file in both passes. The page shows it only where the user did
        // not type, and keeps /daten/c.txt in the refused pass.
        EXPECT_EQ(memory.ExportDatei, "/daten/b.txt");
        EXPECT_EQ(page.datei, sameKey ? "/daten/c.txt" : "/daten/b.txt");
        EXPECT_EQ(page.mandant, "45");
        if (sameKey)
            EXPECT_TRUE(SettingsLog(conn).empty());
        else
            EXPECT_TRUE(LoggedOnce(conn, "Exporteinstellungen geändert neu :", "ExportMandant 45"));
    }
}

// A value the table cannot hold ends the save with nothing written, the keys before it included.
TEST_P(SettingsTwoWorkstations, AValueTheTableCannotHoldWritesNothing)
{
    auto db = Create();
    auto& conn = db.Connection();
    SystemSettings memory = Started(conn);
    ExportPage page = ExportPageFrom(memory);
    page.art = "ANDERE";
    // The path is long enough that, as this test asserts, the table cannot hold it.
    page.datei = "/daten/" + std::string(2000, 'x') + ".txt";
    const auto saved = SaveExportPage(conn, memory, page, 7, 46000.5);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.Error().find("EXPORTDATEI"), std::string::npos) << saved.Error();
    // EXPORTART was changed on the page before EXPORTDATEI, and it stays LODAS, so nothing from
    // the failed save remains in the table.
    EXPECT_EQ(GetSysVar(conn, "EXPORTART"), "LODAS");
    EXPECT_EQ(GetSysVar(conn, "EXPORTDATEI"), "/daten/a.txt");
    EXPECT_EQ(memory.ExportArt, "LODAS");
    EXPECT_TRUE(SettingsLog(conn).empty());
}
