// The script store: load by name, save with date, user and version, the history rows; and the
// run's frame: not found, hand-over rules, the error box, one run at a time.
#include "script_fixture.h"

#include "capped_child.h"
#include "connect_path.h"
#include "engine_test.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavor::output::test {
namespace {

TEST(ScriptStore, SaveNewRowThenChangeKeepsVersionAndUpdatesDateAndUser)
{
    auto db = kavor::test::TestDatabase::Create();
    EXPECT_FALSE(LoadScript(db.Connection(), "Liste").has_value());
    EXPECT_FALSE(ScriptExists(db.Connection(), "Liste"));

    SaveScript(db.Connection(), "Liste", "PUT V, 'a';", 45355.75, 12, "Meier");
    ASSERT_EQ(LoadScript(db.Connection(), "Liste"), "PUT V, 'a';");

    // A later save by someone else: same row, new text, date and user, version unchanged.
    {
        db::Table t(db.Connection(), "qrdscript.adt");
        t.SetIndexFieldNames("NAME");
        t.Open();
        ASSERT_TRUE(t.FindKey({"Liste"}));
        t.Edit();
        t.FieldByName("Version").SetAsInteger(4);
        t.Post();
    }
    SaveScript(db.Connection(), "Liste", "NL;", 45360.2, 99999, "Supervisor");
    db::Table t(db.Connection(), "qrdscript.adt");
    t.SetIndexFieldNames("NAME");
    t.Open();
    t.SetRange({"Liste"}, {"Liste"});
    EXPECT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName("Script").AsString(), "NL;");
    EXPECT_EQ(t.FieldByName("Aenderdatum").AsFloat(), 45360);
    EXPECT_EQ(t.FieldByName("Ref_id").AsString(), "99999");
    EXPECT_EQ(t.FieldByName("Sachbearbeiter").AsString(), "Supervisor");
    EXPECT_EQ(t.FieldByName("Version").AsInteger(), 4);
}

TEST(ScriptStore, NewRowGetsVersionOneAndBlankNameWritesNothing)
{
    auto db = kavor::test::TestDatabase::Create();
    db::Table t(db.Connection(), "qrdscript.adt");
    t.Open();
    const auto before = t.RecordCount();
    SaveScript(db.Connection(), "  ", "x", 45355, 1, "A");
    SaveScript(db.Connection(), "Größe", "", 45355, 1, "A");
    t.Refresh();
    ASSERT_EQ(t.RecordCount(), before + 1);
    t.SetIndexFieldNames("NAME");
    ASSERT_TRUE(t.FindKey({"Größe"}));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Größe");
    EXPECT_EQ(t.FieldByName("Version").AsInteger(), 1);
    EXPECT_EQ(LoadScript(db.Connection(), "Größe"), "");
}

TEST(ScriptStore, HistoryHoldsOnlyThatScriptsRowsInIndexOrder)
{
    auto db = kavor::test::TestDatabase::Create();
    db.WithRow("qrdscript_hist.adt", {{"Name", "Liste"}, {"Version", 2}, {"Script", "b"},
                                      {"Datum", "2024-03-01"}, {"Kommentar", "zwei"}})
        .WithRow("qrdscript_hist.adt", {{"Name", "Andere"}, {"Version", 1}, {"Script", "x"}})
        .WithRow("qrdscript_hist.adt", {{"Name", "Liste"}, {"Version", 1}, {"Script", "a"},
                                        {"Sachbearbeiter", "Meier"}});
    const auto rows = ScriptHistory(db.Connection(), "Liste");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Version, 1);
    EXPECT_EQ(rows[0].Script, "a");
    EXPECT_EQ(rows[0].Sachbearbeiter, "Meier");
    EXPECT_EQ(rows[0].Datum, 0);
    EXPECT_EQ(rows[1].Version, 2);
    EXPECT_EQ(rows[1].Kommentar, "zwei");
    EXPECT_EQ(rows[1].Datum, kavor::test::At("2024-03-01"));
    EXPECT_TRUE(ScriptHistory(db.Connection(), "Keine").empty());
}

TEST(ScriptRunFrame, UnknownScriptIsReportedAndNothingHandedOver)
{
    ScriptBench b;
    std::vector<std::string> params;
    EXPECT_FALSE(RunScript(params, "Fehlt", true, 1));
    EXPECT_TRUE(b.handOvers.empty());
    ASSERT_EQ(b.dialogs.ShownTexts().size(), 1u);
    EXPECT_EQ(b.dialogs.ShownTexts()[0].text.substr(0, 29), "Script \"Fehlt\" nicht gefunden");
    EXPECT_FALSE(ScriptRunning());
}

TEST(ScriptRunFrame, CommentsOnlyGiveAnEmptyDocumentHandedOverAsPreview)
{
    ScriptBench b;
    EXPECT_TRUE(b.Run("% nichts %\r\n   \r\n%noch nichts%").empty());
    ASSERT_EQ(b.handOvers.size(), 1u);
    EXPECT_EQ(b.handOvers[0].Mode, 0);
    EXPECT_EQ(b.handOvers[0].Copies, 1);
    EXPECT_TRUE(b.dialogs.ShownTexts().empty());
}

TEST(ScriptRunFrame, WithoutHostTheRunIsRefused)
{
    std::vector<std::string> params;
    dialogs::Recorder rec;
    EXPECT_FALSE(RunScript(params, "T", true, 1));
    EXPECT_EQ(rec.ShownTexts().size(), 1u);
}

// A save with the text the editor loaded overwrites only that text: what another workstation
// stored meanwhile stays, and the save fails saying so.
TEST(ScriptStore, ASaveDoesNotOverwriteATextStoredMeanwhileElsewhere)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> stored; // the row before the save (none: no row)
        std::optional<std::string> asLoaded;
        bool refused;
    };
    const Case cases[] = {
        {"unchanged since loading", "PUT V, 'a';", "PUT V, 'a';", false},
        {"saved elsewhere meanwhile", "PUT V, 'b';", "PUT V, 'a';", true},
        {"loaded empty, saved elsewhere", "NL;", "", true},
        {"no text loaded", "PUT V, 'b';", std::nullopt, false},
        {"deleted elsewhere", std::nullopt, "PUT V, 'a';", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = kavor::test::TestDatabase::Create();
        if (c.stored)
            SaveScript(db.Connection(), "Liste", *c.stored, 45355, 12, "Meier");
        if (c.refused) {
            EXPECT_THROW(
                SaveScript(db.Connection(), "Liste", "mine;", 45360, 7, "Kühn", c.asLoaded),
                ScriptChangedElsewhere);
            EXPECT_EQ(LoadScript(db.Connection(), "Liste"), c.stored);
        } else {
            SaveScript(db.Connection(), "Liste", "mine;", 45360, 7, "Kühn", c.asLoaded);
            EXPECT_EQ(LoadScript(db.Connection(), "Liste"), "mine;");
        }
    }
}

KAVOR_ON_BOTH_ENGINES(StoredScript);

// The bound is on the bytes of the stored text: two thousand umlauts are four thousand bytes.
// Counted in characters, a text of twice the bound would still be read.
TEST_P(StoredScript, TheBoundCountsBytes)
{
    auto db = Create();
    const std::string atBound = [] {
        std::string t;
        for (std::size_t i = 0; i < MaxScriptBytes / 2; ++i)
            t += "ä";
        return t;
    }();
    SaveScript(db.Connection(), "GRENZE", atBound, 45355, 7, "Tester");
    EXPECT_EQ(LoadScript(db.Connection(), "GRENZE"), atBound);
    db.Connection().ExecSQL("UPDATE qrdscript SET Script = Script || 'a' WHERE Name = 'GRENZE'");
    EXPECT_THROW(LoadScript(db.Connection(), "GRENZE"), StoredScriptTooLarge);
    EXPECT_TRUE(ScriptExists(db.Connection(), "GRENZE"));
    EXPECT_FALSE(LoadScript(db.Connection(), "FEHLT").has_value());
    EXPECT_FALSE(ScriptExists(db.Connection(), "FEHLT"));
}

// The child's side: on the database the parent filled, runs the huge script by name and through
// a CALL, loads it as the editor does and asks whether it exists, and says what each gave and
// how much the peak memory grew meanwhile.
void RefuseStoredInChild(const std::string& connectPath)
{
    db::Connection connection;
    kavor::test::PointAt(connection, connectPath);
    RecordingTarget target;
    FixedWidthMeasurer measurer{96};
    ScriptHost host;
    dialogs::Recorder dialogs;
    host.Connection = &connection;
    host.Target = &target;
    host.Measurer = &measurer;
    host.Now = [] { return ScriptNow(); };
    host.HandOver = [](const ScriptHandOver&) {};
    SetScriptHost(&host);
    kavor::test::ResetPeakMemory();
    const long before = kavor::test::PeakMemoryKb();
    for (const char* name : {"RIESIG", "RUFT"}) {
        std::vector<std::string> params;
        kavor::test::Say(std::string(name) + " "
                         + (RunScript(params, name, true, 1) ? "OK" : LastScriptRun().ErrorText));
    }
    try {
        LoadScript(connection, "RIESIG");
        kavor::test::Say("geladen");
    } catch (const StoredScriptTooLarge& e) {
        kavor::test::Say(e.what());
    }
    kavor::test::Say(ScriptExists(connection, "RIESIG") ? "vorhanden" : "fehlt");
    kavor::test::Say("GROWTH " + std::to_string(kavor::test::PeakMemoryKb() - before));
    SetScriptHost(nullptr);
    kavor::test::SayPeakMemory();
}

// A stored script far beyond the bound (written past the program, whose save refuses it) is
// refused by its stored size before its text is read: run by name or CALLed, and loaded for the
// editor. Its 64 MB used to be read whole, several times over, before the size was looked at.
TEST_P(StoredScript, FarBeyondTheBoundIsRefusedUnread)
{
    if (kavor::test::InCappedChild()) {
        RefuseStoredInChild(kavor::test::CappedChildArgument());
        return;
    }
    auto db = Create();
    const std::string huge = std::to_string(64 * MaxScriptBytes);
    db.Connection().ExecSQL(
        "INSERT INTO qrdscript (Name, Version, Script) VALUES ('RIESIG', 1, "
        + (OnSqlite() ? "printf('%.*c', " + huge + ", 'x')" : "repeat('x', " + huge + ")") + ")");
    SaveScript(db.Connection(), "RUFT", "PUT V, 'vor'; CALL 'RIESIG';", 45355, 7, "Tester");
    const kavor::test::CappedRun run =
        kavor::test::RunThisTestCapped(1024, db.ConnectPath().string());
    EXPECT_EQ(run.exitCode, 0);
    const std::string refused = "Script \"RIESIG\" ist zu groß (mehr als 1 MB)";
    ASSERT_EQ(run.said.size(), 5u);
    EXPECT_EQ(run.said[0], "RIESIG 1:0 " + refused);
    EXPECT_EQ(run.said[1], "RUFT 2:1 " + refused);
    EXPECT_EQ(run.said[2], refused);
    EXPECT_EQ(run.said[3], "vorhanden");
    if (kavor::test::CapApplies()) {
        const long growthKb = std::stol(run.said[4].substr(7));
        EXPECT_LT(growthKb, 16 * 1024) << "the text was read";
    }
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
}

} // namespace
} // namespace kavor::output::test
