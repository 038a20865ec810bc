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
        {"question mark inside the password", "postgresql://kavor:ge?heim@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"@ and slash inside the password", "postgresql://kavor:ge@he/im@db/kavor?sslmode=x",
         "postgresql://kavor:***@db/kavor?sslmode=x"},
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

// The database client ends the user information at its first "@": the rest of a password with
// an unencoded "@" or "/" reaches the client's own messages as a host, port or database name.
TEST(MaskedClientText, HidesThePiecesOfThePasswordTheClientReadAsSomethingElse)
{
    struct Case
    {
        const char* name;
        const char* message;
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"the tail read as the host",
         "konnte Hostnamen »heim789@192.0.2.1« nicht in Adresse übersetzen",
         "postgresql://kavor:Ge@heim789@192.0.2.1:5432/kavor",
         "konnte Hostnamen »***@192.0.2.1« nicht in Adresse übersetzen"},
        {"the head read as the port", "invalid integer value \"pa\" for connection option \"port\"",
         "postgresql://kavor:pa/ss@db/kavor",
         "invalid integer value \"***\" for connection option \"port\""},
        {"a tail the client decoded", "could not translate host name \"heim@db\" to address",
         "postgresql://kavor:x@h%65im@db/kavor",
         "could not translate host name \"***@db\" to address"},
        {"the address quoted whole", "missing \"]\" in URI: \"postgresql://kavor:geheim@[::1/k\"",
         "postgresql://kavor:geheim@[::1/k",
         "missing \"]\" in URI: \"postgresql://kavor:***@[::1/k\""},
        {"a piece inside a longer word stays", "Geheimnis \"heim@db\"",
         "postgresql://kavor:ge@heim@db/kavor", "Geheimnis \"***@db\""},
        {"no password, nothing hidden", "could not translate host name \"db\" to address",
         "postgresql://kavor@db/kavor", "could not translate host name \"db\" to address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskedClientText(c.message, c.address), c.shown);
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
    std::string encoded; // the folder as a URI's host: a Unix socket's folder
    for (const char c : host + "/heim")
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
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
        {"the client reads the password's tail as the host",
         "postgresql://kavor:ge@" + encoded + "@/kavor?connect_timeout=2",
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
