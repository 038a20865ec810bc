#include "alias_file.h"
#include "engine_test.h"
#include "test_database.h"

#include "db/catalogue.h"
#include "db/table.h"
#include "shell/Global.h"
#include "shell/divdialogs.h"
#include "shell/new_database.h"

#include <gtest/gtest.h>

using kavor::test::TestDatabase;

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

using namespace kavor;
using kavor::test::TempDir;

namespace {

using kavor::test::AliasFile;

std::string MakeDatabase(const std::filesystem::path& folder)
{
    db::Connection c;
    CreateNewDatabase(c, folder);
    return folder.string();
}

} // namespace

TEST(ConnectAlias, ReadsFolderAndServerTypesFromTheAliasFile)
{
    struct Case
    {
        const char* name;
        std::string ini;
        std::string dataPath;
        db::ServerTypes types;
        std::string message; // shown when the connect fails
    };
    const Case cases[] = {
        {"semicolon adds a backslash, no flags allow local and remote",
         "[DATABASES]\nQuillmarek=D:\\Zeit;L\n", "D:\\Zeit\\", {true, true, false},
         "Datenbankfehler (1) Quillmarek / LR"},
        {"no semicolon: unchanged", "[DATABASES]\nQuillmarek=D:\\Zeit\n", "D:\\Zeit",
         {true, true, false}, "Datenbankfehler (1) Quillmarek / LR"},
        {"flags entry", "[DATABASES]\nQuillmarek=D:\\Zeit\n[DataBasesFlags]\nQuillmarek=I\n",
         "D:\\Zeit", {false, false, true}, "Datenbankfehler (1) Quillmarek / I"},
        {"lower-case flags count for nothing",
         "[DATABASES]\nQuillmarek=D:\\Zeit\n[DataBasesFlags]\nQuillmarek=rl\n", "D:\\Zeit",
         {false, false, false}, "Datenbankfehler (1) Quillmarek / rl"},
        {"ServerType local in any case",
         "[DATABASES]\nQuillmarek=D:\\Zeit\n[Quillmarek_Info]\nServerType=local\n", "D:\\Zeit",
         {true, false, false}, "Datenbankfehler (1) Quillmarek / L"},
        {"ServerType remote", "[DATABASES]\nQuillmarek=X\n[Quillmarek_Info]\nServerType=Remote\n",
         "X", {false, true, false}, "Datenbankfehler (1) Quillmarek / R"},
        {"other ServerType values are letters",
         "[DATABASES]\nQuillmarek=X\n[Quillmarek_Info]\nServerType=xI\n", "X",
         {false, false, true}, "Datenbankfehler (1) Quillmarek / xI"},
        {"a broken file reads as empty", std::string("\x01\xff[[DATABASES\n=Quillmarek\n\0x", 24), "",
         {true, false, false}, ""},
        {"alias missing: nothing happens", "[DATABASES]\nAnders=D:\\Zeit\n", "",
         {true, false, false}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AliasFile ini(c.ini);
        dialogs::Recorder shown;
        db::Connection connection;
        connection.SetServerTypes({true, false, false});
        std::string dataPath = "vorher";
        bool failed = true;
        ConnectAlias("Quillmarek", connection, dataPath, failed);
        EXPECT_EQ(dataPath, c.dataPath);
        const auto types = connection.GetServerTypes();
        EXPECT_EQ(types.local, c.types.local);
        EXPECT_EQ(types.remote, c.types.remote);
        EXPECT_EQ(types.internet, c.types.internet);
        EXPECT_EQ(failed, !c.message.empty());
        if (c.message.empty())
            EXPECT_TRUE(shown.Texts().empty());
        else
            EXPECT_EQ(shown.Texts(), std::vector<std::string> {c.message});
    }
}

// The alias names a data folder (server type "L") or a server URI (server type "R").
KAVOR_ON_BOTH_ENGINES(AliasConnect); // ConnectAlias is the function

TEST_P(AliasConnect, ConnectsToTheDatabaseOfTheAlias)
{
    auto db = Create();
    db.Connection().Disconnect();
    const std::string where = db.ConnectPath().string();
    AliasFile ini(OnSqlite() ? "[DATABASES]\nBuero=" + where + ";L\n"
                             : "[DATABASES]\nBuero=" + where + "\n[DataBasesFlags]\nBuero=R\n");
    dialogs::Recorder shown;
    db::Connection connection;
    std::string dataPath;
    bool failed = true;
    ConnectAlias("Buero", connection, dataPath, failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.AliasName(), "Buero");
    EXPECT_TRUE(connection.TableExists("_dbh.adt"));

    ConnectAlias("Buero", connection, dataPath, failed); // again: says so, reconnects
    EXPECT_EQ(shown.Texts(), std::vector<std::string> {"Connection für Buero besteht bereits"});
    EXPECT_TRUE(connection.Connected());
}

namespace {

struct StartUpRun
{
    TempDir program;
    std::unique_ptr<TFormGlobal> global;

    explicit StartUpRun(std::vector<std::string> args = {})
        : global(std::make_unique<TFormGlobal>(args, program.Path().string() + "/"))
    {
    }
    std::string Fallback() const { return program.Path().string() + "/Daten/"; }
};

} // namespace

TEST(StartUp, FallsBackToTheDataFolderBesideTheProgram)
{
    AliasFile ini("[DATABASES]\nAnders=/nirgends\n");
    StartUpRun run;
    MakeDatabase(run.program.Path() / "Daten");
    dialogs::Recorder shown;
    EXPECT_EQ(run.global->settings.RundenKommt, 7); // built in until read
    run.global->StartUp();
    const auto& v = run.global->values;
    EXPECT_TRUE(v.started);
    EXPECT_EQ(v.databaseAlias, "Quillmarek");
    EXPECT_EQ(v.dataPath, run.Fallback());
    EXPECT_FALSE(v.databaseFailed);
    EXPECT_FALSE(v.terminate);
    EXPECT_EQ(run.global->settings.RundenKommt, 0); // read: the new database's neutral value
    EXPECT_EQ(run.global->settings.ExportArt, "LODAS");
    EXPECT_FALSE(v.macAddress.empty());
    EXPECT_EQ(v.helpFile, run.program.Path().string() + "/KAVOR.chm");
    EXPECT_TRUE(shown.Texts().empty());
    EXPECT_TRUE(run.global->AdsMain.TableExists("prs_main.adt"));
}

// An alias file that is there but cannot be read is told with its reason, then the start falls
// back as for an alias without a path; a pipe in its place is not waited on. Only no file at all
// is the silent case.
TEST(StartUp, AnUnreadableAliasFileIsReportedThenFallsBack)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason; // empty: nothing is shown
    };
    const Case cases[] = {
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "Der Name ist ein Ordner."},
        {"pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "Der Name ist keine gewöhnliche Datei."},
        {"device", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); },
         "Der Name ist keine gewöhnliche Datei."},
        {"no file", [](const auto&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir windows;
        const std::filesystem::path ini = windows.Path() / "ADS.INI";
        c.make(ini);
        ::setenv("WINDIR", windows.Path().c_str(), 1);
        StartUpRun run;
        MakeDatabase(run.program.Path() / "Daten");
        dialogs::Recorder shown;
        run.global->StartUp();
        ::unsetenv("WINDIR");
        const std::vector<std::string> expected =
            c.reason.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{"Die Datei " + ini.string()
                                                        + " kann nicht gelesen werden (" + c.reason
                                                        + ")"};
        EXPECT_EQ(shown.Texts(), expected);
        EXPECT_EQ(run.global->values.dataPath, run.Fallback());
        EXPECT_FALSE(run.global->values.dbConnectError);
        EXPECT_FALSE(run.global->values.databaseFailed);
        EXPECT_TRUE(run.global->AdsMain.TableExists("prs_main.adt"));
    }
}

TEST(StartUp, AFolderWithoutTheMarkerFallsBackEvenWhenConnected)
{
    TempDir data;
    {
        db::Connection c;
        c.CreateDatabase(data.Path());
        c.CreateTable(*db::FindTableDef("sys_var.adt"));
    }
    AliasFile ini("[DATABASES]\nQuillmarek=" + data.Path().string() + ";L\n");
    StartUpRun run;
    MakeDatabase(run.program.Path() / "Daten");
    dialogs::Recorder shown;
    run.global->StartUp();
    EXPECT_EQ(run.global->values.dataPath, run.Fallback());
    EXPECT_FALSE(run.global->values.databaseFailed);
    EXPECT_TRUE(shown.Texts().empty());
}

TEST(StartUp, AFailedConnectIsReportedThenFallsBack)
{
    AliasFile ini("[DATABASES]\nZentrale=/gibt/es/nicht;R\n");
    StartUpRun run({"Zentrale"});
    MakeDatabase(run.program.Path() / "Daten");
    dialogs::Recorder shown;
    run.global->StartUp();
    EXPECT_EQ(shown.Texts(), std::vector<std::string> {"Datenbankfehler (1) Zentrale / LR"});
    EXPECT_TRUE(run.global->values.dbConnectError);
    EXPECT_EQ(run.global->values.dataPath, run.Fallback());
    EXPECT_FALSE(run.global->values.databaseFailed);
}

// An address written by mistake where the server-type letters belong (or given as the alias)
// reaches the error box without its password; the start falls back as for any failed connect.
TEST(StartUp, TheErrorBoxNeverShowsAServerPassword)
{
    struct Case
    {
        const char* name;
        std::string alias;
        std::string ini;
        std::string shown; // the start of the box
    };
    const std::string address = "postgresql://kavor:geheim@db.invalid/kavor";
    const Case cases[] = {
        {"the address as the flags", "PG",
         "[DATABASES]\nPG=" + address + "\n[DataBasesFlags]\nPG=" + address + "\n",
         "Datenbankfehler (1) PG / postgresql://kavor:***@db.invalid/kavor"},
        {"the address as the server type", "PG",
         "[DATABASES]\nPG=" + address + "\n[PG_Info]\nServerType=" + address + "\n",
         "Datenbankfehler (1) PG / postgresql://kavor:***@db.invalid/kavor"},
        {"a connection text as the flags", "PG",
         "[DATABASES]\nPG=/gibt/es/nicht\n[DataBasesFlags]\nPG=host=db password=geheim\n",
         "Datenbankfehler (1) PG / host=db password=***"},
        {"the address as the alias", address, "[DATABASES]\n" + address + "=/gibt/es/nicht;R\n",
         "Datenbankfehler (1) postgresql://kavor:***@db.invalid/kavor / LR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AliasFile ini(c.ini);
        StartUpRun run({c.alias});
        MakeDatabase(run.program.Path() / "Daten");
        dialogs::Recorder shown;
        run.global->StartUp();
        ASSERT_FALSE(shown.Texts().empty());
        EXPECT_TRUE(shown.Texts().front().starts_with(c.shown)) << shown.Texts().front();
        for (const auto& text : shown.Texts())
            EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
        EXPECT_TRUE(run.global->values.dbConnectError);
        EXPECT_EQ(run.global->values.dataPath, run.Fallback());
    }
}

TEST(StartUp, AFailedSchemaUpgradeEndsTheProgramBeforeTheSettings)
{
    AliasFile ini("");
    StartUpRun run;
    {
        // A database the upgrade cannot open, copied as a data folder.
        auto older = TestDatabase::CreateOlder(test::Engine::Sqlite);
        older.Connection().DropTable("url_item.adt");
        older.Connection().Disconnect();
        std::filesystem::copy(older.Folder() / "Daten", run.program.Path() / "Daten");
    }
    dialogs::Recorder shown;
    std::vector<std::string> box;
    run.global->showMarkupBox = [&](const std::vector<std::string>& lines) { box = lines; };
    run.global->StartUp();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.front(), "|s 14|tFEHLER Datenbankverknüpfung|n|l500|n");
    EXPECT_TRUE(run.global->values.terminate);
    EXPECT_TRUE(run.global->values.databaseFailed);
    EXPECT_EQ(run.global->settings.RundenKommt, 7); // not read
    EXPECT_TRUE(run.global->values.macAddress.empty());
}

TEST(StartUp, NoUsableSettingsTableEndsTheProgram)
{
    AliasFile ini("");
    StartUpRun run;
    {
        db::Connection c;
        CreateNewDatabase(c, run.program.Path() / "Daten");
        c.DropTable("sys_var.adt");
    }
    dialogs::Recorder shown;
    run.global->StartUp();
    EXPECT_EQ(shown.Texts(), std::vector<std::string> {"Datenbankfehler (2) QUILLMAREK"});
    EXPECT_TRUE(run.global->values.databaseFailed);
    EXPECT_TRUE(run.global->values.terminate);
    EXPECT_EQ(run.global->settings.KurzPause, 5); // not read
}
