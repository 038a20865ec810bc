// A server address shown in the information window, its printout or an error message never
// carries its password, whatever form the address takes.
#include "server_address.h"

#include "db/connection.h"
#include "shell/about.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

TEST(MaskedAddress, HidesEveryFormOfPassword)
{
    struct Case
    {
        const char* name;
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"user and password", "postgresql://kavor:geheim@db:5432/kavor",
         "postgresql://kavor:***@db:5432/kavor"},
        {"@ inside the password leaks no tail", "postgresql://kavor:ge@he:im@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"slash inside the password", "postgresql://kavor:a/b@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"password parameter", "postgresql://db/kavor?user=kavor&password=geheim&sslmode=require",
         "postgresql://db/kavor?user=kavor&password=***&sslmode=require"},
        {"password parameter last, any case", "postgresql:///kavor?host=%2Ftmp&PASSWORD=x@y",
         "postgresql:///kavor?host=%2Ftmp&PASSWORD=***"},
        {"both forms at once", "postgresql://k:1@db/kavor?password=2",
         "postgresql://k:***@db/kavor?password=***"},
        {"connection text", "host=db user=kavor password=geheim dbname=kavor",
         "host=db user=kavor password=*** dbname=kavor"},
        {"connection text, quoted with blank and quote", "password = 'ge he\\'im' host=db",
         "password = *** host=db"},
        {"user without password stays", "postgresql://kavor@db:5432/kavor",
         "postgresql://kavor@db:5432/kavor"},
        {"port only stays", "postgresql://db:5432/kavor", "postgresql://db:5432/kavor"},
        {"a data folder stays", "/srv/zeit/Daten/", "/srv/zeit/Daten/"},
        {"a word that only begins like the key stays", "host=db passwordless=1",
         "host=db passwordless=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskedAddress(c.address), c.shown);
    }
}

TEST(MaskedAddress, InformationWindowShowsTheDataPathWithoutPassword)
{
    AboutFacts facts;
    facts.dataPath = "postgresql://kavor:geheim@db/kavor?password=geheim";
    facts.databaseAlias = "postgresql://kavor:geheim@db/kavor"; // given as the alias by mistake
    int seen = 0;
    for (const auto& line : AboutLines(facts)) {
        EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
        seen += line == "Datenpfad\tpostgresql://kavor:***@db/kavor?password=***";
        seen += line == "Alias\tpostgresql://kavor:***@db/kavor";
    }
    EXPECT_EQ(seen, 2);
}

// The messages of a failed connect name the address, never its password.
TEST(MaskedAddress, ConnectErrorsHideThePassword)
{
    kavor::test::TempDir nowhere;
    const std::string host = nowhere.Path().string();
    struct Case
    {
        const char* name;
        std::string address;
        db::ServerTypes types;
    };
    const Case cases[] = {
        {"no server there",
         "postgresql://kavor:ge@heim@/kavor?host=" + host + "&connect_timeout=2",
         {.local = false, .remote = true, .internet = false}},
        {"password parameter",
         "postgresql:///kavor?host=" + host + "&password=geheim",
         {.local = false, .remote = true, .internet = false}},
        {"server type not allowed",
         "postgresql://kavor:geheim@db/kavor",
         {.local = true, .remote = false, .internet = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Connection connection;
        connection.SetConnectPath(c.address);
        connection.SetServerTypes(c.types);
        try {
            connection.Connect();
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.find("heim"), std::string::npos) << text;
            EXPECT_NE(text.find("***"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace kavor
