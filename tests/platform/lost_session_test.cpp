// A workstation whose server session ends behind its back (a restarted server, a terminated
// backend): what the user sees and what still works afterwards.
#include "server_session.h"
#include "test_database.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"
#include "masterdata/rights_grid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace kavor;
using namespace kavor::db;
using kavor::test::Engine;
using kavor::test::TestDatabase;

namespace {

class LostSession : public testing::Test
{
protected:
    void SetUp() override { KAVOR_REQUIRE_ENGINE(Engine::Postgres); }
};

std::int64_t Count(Connection& c, const std::string& sql)
{
    Query q(c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldAt(0).AsInteger();
}

// No text of the server's own reaches the user.
void ExpectGerman(const std::string& text)
{
    for (const char* english :
         {"server closed", "terminating", "connection to server", "does not exist", "relation"})
        EXPECT_EQ(text.find(english), std::string::npos) << text;
    EXPECT_NE(text.find("Verbindung"), std::string::npos) << text;
}

// Runs `action` until it goes through, at most twice; returns the messages shown on the way.
std::vector<std::string> UntilDone(const std::function<void()>& action)
{
    std::vector<std::string> shown;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            action();
            return shown;
        } catch (const Error& e) {
            shown.emplace_back(e.what());
        }
    }
    ADD_FAILURE() << "still failing after a message: " << shown.back();
    return shown;
}

constexpr const char* LostChange = "laufende Änderung wurde nicht gespeichert";

void AppendArea(Table& t, int nr, const std::string& name)
{
    t.Append();
    t.FieldByName("Nr").SetAsInteger(nr);
    t.FieldByName("Bereich").SetAsString(name);
    t.Post();
}

} // namespace

// The "#" tables the connection made are there again after the session is taken up anew, empty
// and with their columns; writing to them goes through after at most one German message that
// claims no lost change unless one was under way.
TEST_F(LostSession, TemporaryTablesAreMadeAgainAfterTheSessionIsTakenUpAgain)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    Connection& c = db.Connection();
    c.CreateTable(TemporaryTables().front()); // "#rechte.adt"
    Table rights(c, RightsTableName);
    rights.SetExclusive(true);
    rights.Open();
    AppendArea(rights, 1, "Stammdaten");

    EXPECT_TRUE(kavor::test::EndSessionOf(c));
    rights.Append();
    rights.FieldByName("Nr").SetAsInteger(2);
    rights.FieldByName("Bereich").SetAsString("Buchungen");
    const auto shown = UntilDone([&] { rights.Post(); });
    EXPECT_LE(shown.size(), 1u);
    for (const auto& text : shown) {
        ExpectGerman(text);
        // The write to a "#" table outside a transaction was the change under way.
        EXPECT_NE(text.find(LostChange), std::string::npos) << text;
    }
    // The row of the lost session is gone with it; the new one stands in the same columns.
    EXPECT_EQ(Count(c, "SELECT count(*) FROM \"#rechte\""), 1);
    EXPECT_EQ(Count(c, "SELECT max(Nr) FROM \"#rechte\" WHERE Bereich = 'Buchungen'"), 2);
    rights.Close();
    // Dropped tables are not made again by a later loss.
    c.DropTable(RightsTableName);
    EXPECT_TRUE(kavor::test::EndSessionOf(c));
    UntilDone([&] { Count(c, "SELECT 1"); });
    EXPECT_EQ(Count(c, "SELECT count(to_regclass('\"#rechte\"'))"), 0);
}

// What the user is told depends on whether a change was under way; a save begun after the loss
// goes through without any message (nothing was sent before the session was found gone).
TEST_F(LostSession, TheMessageClaimsALostChangeOnlyWhenOneWasUnderWay)
{
    struct Case
    {
        const char* what;
        bool inTransaction;
        bool write;
        int messages;    // what the user sees before the action goes through
        bool lostChange; // the message says a change was not saved
    };
    const Case cases[] = {
        {"read at rest", false, false, 1, false},
        {"save begun after the loss", false, true, 0, false},
        {"write inside a running transaction", true, true, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto db = TestDatabase::Create(Engine::Postgres);
        db.WithPerson(7, "Kühn");
        Connection& c = db.Connection();
        Table persons(c, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        std::optional<Transaction> tx;
        if (k.inTransaction) {
            tx.emplace(c);
            c.ExecSQL("UPDATE prs_main SET Name = 'Kuehn' WHERE PersNr = 7");
        }
        EXPECT_TRUE(kavor::test::EndSessionOf(c));
        std::vector<std::string> shown;
        if (k.inTransaction) {
            try {
                c.ExecSQL("UPDATE prs_main SET Name = 'Kühne' WHERE PersNr = 7");
                tx->Commit();
                ADD_FAILURE() << "committed on a lost session";
            } catch (const Error& e) {
                shown.emplace_back(e.what());
            }
            tx.reset();
            // The next action works.
            EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE Name = 'Kühn'"), 1);
        } else if (k.write) {
            persons.Append();
            persons.FieldByName("PersNr").SetAsInteger(8);
            shown = UntilDone([&] { persons.Post(); });
            EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr = 8"), 1);
        } else {
            shown = UntilDone([&] { Count(c, "SELECT count(*) FROM prs_main"); });
        }
        ASSERT_EQ(static_cast<int>(shown.size()), k.messages) << (shown.empty() ? "" : shown[0]);
        for (const auto& text : shown) {
            ExpectGerman(text);
            EXPECT_EQ(text.find(LostChange) != std::string::npos, k.lostChange) << text;
        }
    }
}

// The rights grid of the personnel window over its "#" table: after a loss its rows are written
// anew as they stood (loaded and clicked), so a store gives the same rights, never "no rights";
// a click that finds the rows gone is not taken for another area's.
TEST_F(LostSession, TheRightsGridIsRebuiltAsItStood)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    Connection& c = db.Connection();
    RightsGrid grid(c);
    grid.Load("3120");
    grid.Table().Next(); // area 2 from Ans to Adm
    grid.Click(3);
    const std::string before = grid.Store();
    ASSERT_EQ(before.substr(0, 4), "3320");

    EXPECT_TRUE(kavor::test::EndSessionOf(c));
    UntilDone([&] { Count(c, "SELECT 1"); }); // the session is taken up again
    grid.Table().Refresh();
    EXPECT_EQ(grid.Store(), before);
    EXPECT_EQ(Count(c, "SELECT count(*) FROM \"#rechte\""), PermissionAreaCount);

    EXPECT_TRUE(kavor::test::EndSessionOf(c));
    UntilDone([&] { Count(c, "SELECT 1"); });
    grid.Table().Refresh();
    grid.Click(0); // lands on the first area once the rows are back: not applied
    EXPECT_EQ(grid.Store(), before);
    grid.Click(0);
    EXPECT_EQ(grid.Store().substr(0, 4), "0320");
}
