#include "shell/sysvar.h"

#include "day_fraction.h"
#include "db/table.h"
#include "test_database.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

TestDatabase EmptySettings()
{
    TestDatabase t = TestDatabase::Create();
    db::Table table(t.Connection(), "sys_var.adt");
    table.Open();
    table.EmptyTable();
    return t;
}

std::int64_t Rows(db::Connection& db)
{
    db::Table table(db, "sys_var.adt");
    table.Open();
    return table.RecordCount();
}

} // namespace

TEST(SystemSettings, BuiltInValuesBeforeTheStartUp)
{
    const SystemSettings s;
    EXPECT_EQ(s.RundenKommt, 7);
    EXPECT_EQ(s.RundenGeht, 7);
    EXPECT_EQ(s.KurzPause, 5);
    EXPECT_TRUE(s.PauseNacht);
    EXPECT_EQ(s.StandardFehlzeit, 0);
    EXPECT_EQ(s.AutoZeit, 0);
    EXPECT_FALSE(s.AustrittLetzterTag);
    EXPECT_TRUE(s.ExportArt.empty());
}

TEST(SystemSettings, AnEmptyTableGivesZeroFalseAndEmptyNotTheBuiltInValues)
{
    TestDatabase t = EmptySettings();
    const SystemSettings s = ReadSystemSettings(t.Connection());
    EXPECT_EQ(s.RundenKommt, 0);
    EXPECT_EQ(s.RundenGeht, 0);
    EXPECT_EQ(s.KurzPause, 0);
    EXPECT_FALSE(s.PauseNacht);
    EXPECT_EQ(s.AutoZeit, 0);
    EXPECT_EQ(s.Abschluss, 0);
    EXPECT_TRUE(s.ExportArt.empty());
    EXPECT_TRUE(s.ExportDatei.empty());
    EXPECT_FALSE(s.AustrittLetzterTag);
    EXPECT_EQ(GetSysVar(t.Connection(), "RUNDENKOMMT"), "");
}

TEST(SystemSettings, ValuesAreReadWithTheLenientParsers)
{
    TestDatabase t = EmptySettings();
    auto& db = t.Connection();
    ASSERT_TRUE(SetSysVar(db, "RUNDENKOMMT", "3"));
    ASSERT_TRUE(SetSysVar(db, "RUNDENGEHT", " 12 Min"));
    ASSERT_TRUE(SetSysVar(db, "KURZPAUSE", "$A"));
    ASSERT_TRUE(SetSysVar(db, "STANDARDFEHLZEIT", "ja"));
    ASSERT_TRUE(SetSysVar(db, "ABSCHLUSS", "24291"));
    ASSERT_TRUE(SetSysVar(db, "USPERRE", "-24290"));
    ASSERT_TRUE(SetSysVar(db, "EXPORTART", "LODAS"));
    ASSERT_TRUE(SetSysVar(db, "EXPORTDATEI", "C:\\Lohn\\März.txt"));
    ASSERT_TRUE(SetSysVar(db, "EXPORTBERATER", "4711"));
    ASSERT_TRUE(SetSysVar(db, "EXPORTMANDANT", "0815"));
    ASSERT_TRUE(SetSysVar(db, "AUSTRITTLETZTERTAG", "1"));
    const SystemSettings s = ReadSystemSettings(db);
    EXPECT_EQ(s.RundenKommt, 3);
    EXPECT_EQ(s.RundenGeht, 12);
    EXPECT_EQ(s.KurzPause, 10);
    EXPECT_EQ(s.StandardFehlzeit, 0);
    EXPECT_EQ(s.Abschluss, 24291);
    EXPECT_EQ(s.USperre, -24290);
    EXPECT_EQ(s.ExportArt, "LODAS");
    EXPECT_EQ(s.ExportDatei, "C:\\Lohn\\März.txt");
    EXPECT_EQ(s.ExportBerater, "4711");
    EXPECT_EQ(s.ExportMandant, "0815"); // texts unchanged
    EXPECT_TRUE(s.AustrittLetzterTag);
}

TEST(SystemSettings, SwitchesAreOnOnlyAboveZero)
{
    TestDatabase t = EmptySettings();
    auto& db = t.Connection();
    struct Case
    {
        const char* stored;
        bool on;
    };
    const Case cases[] = {{"2", true},  {"1", true}, {"-1", false}, {"ja", false},
                          {"0", false}, {"", false}, {"$1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(SetSysVar(db, "PAUSENACHT", c.stored));
        EXPECT_EQ(ReadSystemSettings(db).PauseNacht, c.on);
    }
}

TEST(SystemSettings, AutoZeitIsReadAsAClockTime)
{
    TestDatabase t = EmptySettings();
    auto& db = t.Connection();
    struct Case
    {
        const char* stored;
        int hour, minute;
    };
    const Case cases[] = {{"7:5", 7, 5}, {"25:99", 23, 59}, {"  :  ", 0, 0}, {"18:30", 18, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(SetSysVar(db, "AUTOZEIT", c.stored));
        EXPECT_DOUBLE_EQ(ReadSystemSettings(db).AutoZeit, *EncodeTime(c.hour, c.minute));
    }
}

TEST(SetSysVar, KeysAreStoredAndFoundUpperCase)
{
    TestDatabase t = TestDatabase::Create();
    auto& db = t.Connection();
    const auto before = Rows(db);
    ASSERT_TRUE(SetSysVar(db, "Autozeit", "06:45"));
    EXPECT_EQ(Rows(db), before); // the row "AUTOZEIT" was updated, not a new one added
    EXPECT_EQ(GetSysVar(db, "AUTOZEIT"), "06:45");
    EXPECT_EQ(GetSysVar(db, "autoZeit"), "06:45");

    ASSERT_TRUE(SetSysVar(db, "NeuerSchlüssel", "x"));
    EXPECT_EQ(Rows(db), before + 1);
    db::Table table(db, "sys_var.adt");
    table.SetIndexFieldNames("ID");
    table.Open();
    ASSERT_TRUE(table.FindKey({std::string("NEUERSCHLÜSSEL")}));
    EXPECT_EQ(table.FieldByName("Value").AsString(), "x");
}

TEST(SetSysVar, RefusesAValueTheFieldCannotHoldWhole)
{
    TestDatabase t = TestDatabase::Create();
    auto& db = t.Connection();
    ASSERT_TRUE(SetSysVar(db, "EXPORTDATEI", "/alt.txt"));
    const std::string longPath = "/" + std::string(130, 'p') + ".txt";
    const auto refused = SetSysVar(db, "EXPORTDATEI", longPath);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Error().find("128"), std::string::npos);
    EXPECT_EQ(GetSysVar(db, "EXPORTDATEI"), "/alt.txt"); // nothing written

    // The width counts characters: 128 umlauts fit.
    std::string umlauts;
    for (int i = 0; i < 128; ++i)
        umlauts += "ä";
    ASSERT_TRUE(SetSysVar(db, "EXPORTDATEI", umlauts));
    EXPECT_EQ(GetSysVar(db, "EXPORTDATEI"), umlauts);
}
