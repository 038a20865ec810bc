// A server address shown in the start-up box, the connect message, the information window, its
// printout, the database tool or any error message never carries a piece of its password,
// whatever form the address takes and however the database client reads it.
#include "server_address.h"

#include "alias_file.h"
#include "child_process.h"
#include "engine_test.h"
#include "temp_dir.h"

#include "db/connection.h"
#include "shell/Global.h"
#include "shell/about.h"
#include "shell/divdialogs.h"
#include "shell/new_database.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kavor {
namespace {

// Each case pairs a name, used only as the failure trace, with an address and the exact text
// MaskedAddress must give for it. Addresses the database client can parse are expected back
// rebuilt in the client's own order. Addresses it cannot parse keep their written form, with
// everything that may be a password replaced. Connection texts keep their word order, and anything
// else comes back unchanged.
TEST(MaskedAddress, ShowsWhatTheClientReadsWithoutAnyPieceOfAPassword)
{
    struct Case
    {
        const char* name;
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        // What the client reads, rebuilt.
        {"user and password", "postgresql://kavor:geheim@db:5432/kavor",
         "postgresql://kavor:***@db:5432/kavor"},
        {"no password stays", "postgresql://kavor@db:5432/kavor",
         "postgresql://kavor@db:5432/kavor"},
        {"port only stays", "postgresql://db:5432/kavor", "postgresql://db:5432/kavor"},
        {"question mark inside the password", "postgresql://kavor:ge?heim@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"encoded @ inside the password", "postgresql://kavor:Ge%40heim@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"password parameter, the rest in the client's order",
         "postgresql://db/kavor?sslmode=require&user=kavor&password=geheim",
         "postgresql://kavor:***@db/kavor?sslmode=require"},
        {"both forms: the client takes the parameter", "postgresql://k:1@db/kavor?password=2",
         "postgresql://k:***@db/kavor"},
        {"the key's password", "postgresql://db/kavor?sslpassword=Schluessel99&sslmode=require",
         "postgresql://db/kavor?sslmode=require&sslpassword=***"},
        {"a key name the client decodes", "postgresql://db/kavor?pass%77ord=Geheim42",
         "postgresql://db/kavor?password=***"},
        {"another key name the client decodes", "postgresql://db/kavor?%70assword=Geheim42",
         "postgresql://db/kavor?password=***"},
        {"the client reads the password's tail as the host",
         "postgresql://kavor:Ge@heim789@192.0.2.1:5432/kavor",
         "postgresql://kavor:***@***%40192.0.2.1:5432/kavor"},
        {"an @ in a parameter is no password's end",
         "postgresql://srv.example:5432/kavor?user=kavor@srv&sslmode=require",
         "postgresql://srv.example:5432/kavor?user=kavor@srv&sslmode=require"},
        {"a socket folder", "postgresql:///kavor?host=%2Fsrv%2Fpg&port=5432&user=kavor",
         "postgresql://kavor@/kavor?host=/srv/pg&port=5432"},
        {"IPv6 host", "postgresql://[::1]:5432/kavor", "postgresql://[::1]:5432/kavor"},
        // What the client cannot read, as written without what may be a password.
        {"@ and ? inside the password", "postgresql://kavor:Ge@heim?x7@/kavor?host=/srv/pg",
         "postgresql://kavor:***@/kavor?host=/srv/pg"},
        {"@, ?, # and a blank inside the password", "postgresql://kavor:P@s?w#rd 1@db/kavor",
         "postgresql://kavor:***@db/kavor"},
        {"& inside a password parameter", "postgresql://db/kavor?user=kavor&password=Ge&heim7",
         "postgresql://db/kavor?user=kavor&password=***"},
        {"a password parameter that runs on to the next known one",
         "postgresql://db/kavor?password=Ge&heim7&sslmode=require",
         "postgresql://db/kavor?password=***&sslmode=require"},
        {"% inside a password parameter", "postgresql://db/kavor?password=50%Rabatt7",
         "postgresql://db/kavor?password=***"},
        {"a password parameter in capitals", "postgresql:///kavor?host=%2Ftmp&PASSWORD=x@y",
         "postgresql:///kavor?host=%2Ftmp&PASSWORD=***"},
        {"slash inside the password: no user information to the client",
         "postgresql://kavor:a/b@db/kavor", "postgresql://kavor:***@db/kavor"},
        {"no @: the password is a port to the client", "postgresql://kavor:geheim",
         "postgresql://kavor:***"},
        {"no @, a password that begins with a slash", "postgresql://kavor:/Geheim7",
         "postgresql://kavor/***"},
        {"no @, a password that begins with a question mark", "postgresql://kavor:?Geheim7",
         "postgresql://kavor:***"},
        {"an address the client cannot read keeps no port", "postgresql://db:5432/kavor?foo=x",
         "postgresql://db:***"},
        {"no @, slash and query after the password", "postgresql://kavor:Ge/heim?sslmode=x",
         "postgresql://kavor:***"},
        {"no @, the server named by parameters",
         "postgresql://kavor:geheim/zeit?host=/srv/pg&port=5433&user=kavor",
         "postgresql://kavor@/***?host=/srv/pg&port=5433"},
        {"no @, the server named by parameters the client cannot use",
         "postgresql://kavor:geheim/zeit?host=/srv/pg", "postgresql://kavor:***?host=/srv/pg"},
        {"no @, a parameter after the password that may be part of it",
         "postgresql://kavor:geheim/zeit?host=/srv/pg&sslmode=require", "postgresql://kavor:***"},
        {"scheme in capitals", "POSTGRESQL://kavor:geheim@db/kavor",
         "POSTGRESQL://kavor:***@db/kavor"},
        {"misspelt scheme", "postgresq://kavor:geheim@db/kavor", "postgresq://kavor:***@db/kavor"},
        {"unclosed IPv6 bracket", "postgresql://kavor:geheim@[::1/k",
         "postgresql://kavor:***@[::1/k"},
        // Connection texts, in the order written.
        {"connection text", "host=db user=kavor password=geheim dbname=kavor",
         "host=db user=kavor password=*** dbname=kavor"},
        {"connection text, quoted with blank and quote", "password = 'ge he\\'im' host=db",
         "password = *** host=db"},
        {"connection text, a blank in an unquoted password", "host=db password=Ge heim7 user=k",
         "host=db password=*** user=k"},
        {"connection text, key in capitals", "PASSWORD=x host=db", "PASSWORD=*** host=db"},
        {"connection text, the key's password", "host=db sslpassword=Schluessel99",
         "host=db sslpassword=***"},
        {"a word that only begins like the key stays", "host=db passwordless=1",
         "host=db passwordless=1"},
        // Anything else.
        {"a data folder stays", "/srv/zeit/Daten/", "/srv/zeit/Daten/"},
        {"a Windows folder stays", "D:\\Zeit=Daten\\", "D:\\Zeit=Daten\\"},
        {"an alias name stays", "ZEIT", "ZEIT"},
    };
    // SCOPED_TRACE adds the case name to any failure, so one broken row in the table is named
    // rather than reported only by its index.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskedAddress(c.address), c.shown);
    }
}

// The server keeps a database name to 63 bytes: the last piece of a password it quotes is cut.
std::string LongPasswordTail()
{
    std::string tail;
    // "Geheimnis" is 9 bytes, so eight copies make 72 bytes. The server keeps 63 bytes, which is
    // exactly seven copies, so the cut falls on a copy's boundary and the quoted name still holds
    // whole copies to be masked.
    for (int i = 0; i < 8; ++i)
        tail += "Geheimnis";
    return tail; // 72 bytes
}

// MaskedClientText gets the client's or server's message together with the address that caused it.
// It must mask every quoted or unquoted piece the message copied from a part of the address that
// may be a password, and leave the message alone when the address has none.
TEST(MaskedClientText, HidesEveryPieceThatMayBeAPassword)
{
    struct Case
    {
        const char* name;
        std::string message;
        std::string address;
        std::string shown;
    };
    // The address is meant to hold the tail percent-encoded, while the message, after the client
    // decodes it, shows plain "Geheimnis" text. That text appears nowhere literally in the address
    // as written.
    std::string encodedTail = LongPasswordTail(); // the client decodes it; no quote around it
    // Each 'G' becomes "%47". The next search starts at the inserted '%', which is safe because
    // "%47" holds no 'G', so the loop ends after the last original 'G'.
    for (auto at = encodedTail.find('G'); at != std::string::npos; at = encodedTail.find('G', at))
        encodedTail.replace(at, 1, "%47");
    // In the 63-byte case the message holds seven decoded copies of "Geheimnis" without quotes. It
    // must still become "***", although the address spells every 'G' as "%47" and is itself longer
    // than what the server quoted.
    const Case cases[] = {
        {"the tail read as the host",
         "could not translate host name \"heim789@192.0.2.1\" to address: Name or service not "
         "known",
         "postgresql://kavor:Ge@heim789@192.0.2.1:5432/kavor",
         "could not translate host name \"***\" to address: Name or service not known"},
        {"the client's German quotes",
         "konnte Hostnamen »heim789@192.0.2.1« nicht in Adresse übersetzen",
         "postgresql://kavor:Ge@heim789@192.0.2.1:5432/kavor",
         "konnte Hostnamen »***« nicht in Adresse übersetzen"},
        {"the head read as the port", "invalid integer value \"pa\" for connection option \"port\"",
         "postgresql://kavor:pa/ss@db/kavor",
         "invalid integer value \"***\" for connection option \"port\""},
        {"the password read as the port",
         "invalid integer value \"geheim\" for connection option \"port\"",
         "postgresql://kavor:geheim",
         "invalid integer value \"***\" for connection option \"port\""},
        {"a token the client could not read", "invalid URI query parameter: \"x7@/kavor?host\"",
         "postgresql://kavor:Ge@heim?x7@/kavor?host=/srv/pg",
         "invalid URI query parameter: \"***\""},
        {"a token with a blank",
         "missing key/value separator \"=\" in URI query parameter: \"w#rd 1@db/kavor\"",
         "postgresql://kavor:P@s?w#rd 1@db/kavor",
         "missing key/value separator \"=\" in URI query parameter: \"***\""},
        {"the rest of a password parameter",
         "missing key/value separator \"=\" in URI query parameter: \"heim7\"",
         "postgresql://db/kavor?password=Ge&heim7",
         "missing key/value separator \"=\" in URI query parameter: \"***\""},
        {"a password the client could not decode", "invalid percent-encoded token: \"50%Rabatt7\"",
         "postgresql://db/kavor?password=50%Rabatt7", "invalid percent-encoded token: \"***\""},
        {"a piece decoded, without quotes", "could not translate host name heim@db to address",
         "postgresql://kavor:x@h%65im@db/kavor", "could not translate host name ***@db to address"},
        {"a name cut to 63 bytes, without quotes",
         "database " + LongPasswordTail().substr(0, 63) + " does not exist",
         "postgresql://kavor:ab@/" + encodedTail + "@/kavor", "database *** does not exist"},
        {"the client's secret itself", "could not decrypt the key with Schluessel99",
         "postgresql://db/kavor?sslpassword=Schluessel99", "could not decrypt the key with ***"},
        {"the address quoted whole",
         "missing \"=\" after \"POSTGRESQL://kavor:geheim@db/kavor\" in connection info string",
         "POSTGRESQL://kavor:geheim@db/kavor",
         "missing \"=\" after \"POSTGRESQL://kavor:***@db/kavor\" in connection info string"},
        {"a piece inside a longer word stays", "Geheimnis \"heim@db\"",
         "postgresql://kavor:ge@heim@db/kavor", "Geheimnis \"***\""},
        {"a connection text quoted whole", "Die Angabe host=db password=Ge heim7 fehlt",
         "host=db password=Ge heim7", "Die Angabe host=db password=*** fehlt"},
        {"no password, nothing hidden", "could not translate host name \"db\" to address",
         "postgresql://kavor@db/kavor", "could not translate host name \"db\" to address"},
        {"a data folder, nothing hidden", "Die Datenbank /srv/Daten/kavor.db wurde nicht gefunden",
         "/srv/Daten", "Die Datenbank /srv/Daten/kavor.db wurde nicht gefunden"},
    };
    // Each row runs separately under its own trace, so every mismatch in the table is reported,
    // not only the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskedClientText(c.message, c.address), c.shown);
    }
}

// IsConnectionText must accept only the client's key=value form, meaning a known option name
// followed by "=", spaces allowed around it. A Windows folder holding "=", a key that is no client
// option ("Zeit"), a URI and a bare alias are all rejected.
TEST(IsConnectionText, TellsTheClientsKeyValueFormFromFoldersAndAddresses)
{
    struct Case
    {
        const char* text;
        bool connectionText;
    };
    const Case cases[] = {
        {"host=db dbname=kavor", true},
        {"  dbname = kavor", true},
        {"PASSWORD=x", true},
        {"/srv/zeit/Daten", false},
        {"D:\\Zeit=Daten", false},
        {"Zeit=Daten", false}, // no option of the client's
        {"postgresql://db/kavor?host=x", false},
        {"ZEIT", false},
    };
    // The text itself serves as the trace, since it is short and names the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsConnectionText(c.text), c.connectionText);
    }
}

// The data path carries the password both in the user information and as a parameter, and the
// alias holds a full address. Every line AboutLines makes must lack "geheim", and the two expected
// lines must both appear.
TEST(MaskedAddress, InformationWindowShowsTheDataPathWithoutPassword)
{
    AboutFacts facts;
    facts.dataPath = "postgresql://kavor:geheim@db/kavor?password=geheim";
    facts.databaseAlias = "postgresql://kavor:geheim@db/kavor"; // given as the alias by mistake
    // Each comparison adds 1 when true. A total of exactly 2 means both lines are present once
    // each, with the password parameter dropped from the data path.
    int seen = 0;
    for (const auto& line : AboutLines(facts)) {
        EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
        seen += line == "Datenpfad\tpostgresql://kavor:***@db/kavor";
        seen += line == "Alias\tpostgresql://kavor:***@db/kavor";
    }
    EXPECT_EQ(seen, 2);
}

// The folder and port of the test server's socket; on SQLite a folder without a server.
struct ServerPlace
{
    // Without a server this stays the empty temporary folder, so any connection attempt finds no
    // socket there.
    std::string host;
    // This is kept unless the server's base URI names a port of its own.
    std::string port = "5432";
};

// On engines other than Postgres this returns the empty folder and port 5432 unchanged. On
// Postgres it parses the test server's base URI with libpq, takes the host and port entries that
// have a value, and frees the option array through the unique_ptr.
ServerPlace TestServerPlace(test::Engine engine, const test::TempDir& empty)
{
    ServerPlace place{empty.Path().string()};
    if (engine != test::Engine::Postgres)
        return place;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(test::ServerBaseUri().c_str(), nullptr), PQconninfoFree);
    // PQconninfoParse returns null for an unparsable URI, and then the loop does not run.
    // Otherwise the array ends at the entry whose keyword is null, and options that were not given
    // have a null val.
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
        if (o->val && std::string(o->keyword) == "host")
            place.host = o->val;
        if (o->val && std::string(o->keyword) == "port")
            place.port = o->val;
    }
    return place;
}

std::string Filled(std::string text, const ServerPlace& place)
{
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{host}", place.host}, {"{port}", place.port}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), value);
    return text;
}

// What an alias may hold. Every server address names a database that does not exist (the test
// server lets any password in): none connects, each reaches the client or the server as far as
// it goes.
struct Shape
{
    // The name is used only as the failure trace.
    const char* name;
    // The value is written into the alias file, after Filled replaces the marks.
    std::string value; // {host} and {port}: the server's socket folder and port
    // These letters are written as the alias's [DataBasesFlags] entry, and the start-up box is
    // expected to repeat them after "ZEIT / ".
    const char* letters;
    // These are substrings that no shown text may contain. An empty list means only the start-up
    // box prefix and the kept part are checked.
    std::vector<std::string> pieces; // of the password: on the screen nowhere
    // When this is not empty, the start-up box must still contain it after the marks are filled,
    // so masking may not wipe the whole message. It is empty where any part of the address may
    // belong to the password.
    std::string kept;                // a part of the address the message still names
};

// Each server address sends the client to the test server's socket through the host and port
// parameters, but names a database that is missing, so every shape fails after reaching the client
// or the server. In the "no @" shape with a database, "kein_db" counts as a password piece,
// because the client may read it as part of the password.
std::vector<Shape> Shapes()
{
    const std::string server = "?host={host}&port={port}";
    return {
        {"no password", "postgresql:///kein_db" + server + "&user=kavor", "R", {}, "kein_db"},
        {"user and password",
         "postgresql://kavor:Geheim42@/kein_db" + server,
         "R",
         {"Geheim42"},
         "kein_db"},
        {"@ and ? in the password",
         "postgresql://kavor:Ge@heim?x7@/kein_db" + server,
         "R",
         {"heim", "x7"},
         ""},
        {"@, ?, # and a blank in the password",
         "postgresql://kavor:P@s?w#rd 1@/kein_db" + server,
         "R",
         {"s?w", "w#rd", "rd 1"},
         ""},
        {"& in a password parameter",
         "postgresql:///kein_db" + server + "&password=Ge&heim7",
         "R",
         {"heim7"},
         ""},
        {"% in a password parameter",
         "postgresql:///kein_db" + server + "&password=50%Rabatt7",
         "R",
         {"Rabatt7", "50%"},
         ""},
        {"the key's password",
         "postgresql:///kein_db" + server + "&sslpassword=Schluessel99",
         "R",
         {"Schluessel99"},
         "kein_db"},
        {"a key name the client decodes",
         "postgresql:///kein_db" + server + "&pass%77ord=Geheim42",
         "R",
         {"Geheim42"},
         "kein_db"},
        {"another key name the client decodes",
         "postgresql:///kein_db" + server + "&%70assword=Geheim42",
         "R",
         {"Geheim42"},
         "kein_db"},
        {"the password's tail as a database name longer than the server keeps",
         "postgresql://kavor:ab@/" + LongPasswordTail() + "@/kavor" + server,
         "R",
         {"Geheimnis"},
         ""},
        {"a slash in the password",
         "postgresql://kavor:pa/Geheim7@/kein_db" + server,
         "R",
         {"Geheim7"},
         ""},
        {"no @: the password as the port", "postgresql://kavor:Geheim7", "R", {"Geheim7"}, ""},
        {"no @: the password as a query", "postgresql://kavor:?Geheim7", "R", {"Geheim7"}, ""},
        {"no @: a password before the database and the server's parameters",
         "postgresql://kavor:Geheim7/kein_db" + server + "&user=kavor",
         "R",
         {"Geheim7", "kein_db"},
         server},
        // Taken as written, not cut at ";" or turned into a folder's "/".
        {"; in the password",
         "postgresql://kavor:ab;Geheim7@/kein_db" + server,
         "R",
         {"Geheim7"},
         "(postgresql://kavor:***@/kein_db?"},
        {"\\ in the password",
         "postgresql://kavor:ab\\Geheim7@/kein_db" + server,
         "R",
         {"Geheim7"},
         "(postgresql://kavor:***@/kein_db?"},
        {"an address the client cannot read",
         "postgresql://kavor:Geheim42@[::1/kein_db",
         "R",
         {"Geheim42"},
         ""},
        {"scheme in capitals",
         "POSTGRESQL://kavor:Geheim42@/kein_db" + server,
         "R",
         {"Geheim42"},
         ""},
        {"a connection text",
         "host={host} port={port} dbname=kein_db password=Geheim42",
         "R",
         {"Geheim42"},
         "postgresql://host:port/dbname"},
        {"a connection text, a blank in the password",
         "host={host} password=Ge heim7",
         "LR",
         {"heim7"},
         "postgresql://host:port/dbname"},
        {"a data folder that is not there", "/gibt/es/nicht", "L", {}, ""},
    };
}

// Everything the program shows of the address, the whole text, with the server's folder left
// out (its random name might hold a short piece by chance).
void ExpectNoPiece(std::string text, const Shape& shape, const ServerPlace& place,
                   const char* where)
{
    // Every copy of the server's folder is swapped for "{host}" before the search, so a short
    // piece cannot match inside its random name. The empty check comes first because searching for
    // an empty string matches at every position and would never end.
    for (auto at = text.find(place.host); !place.host.empty() && at != std::string::npos;
         at = text.find(place.host, at))
        text.replace(at, place.host.size(), "{host}");
    // "where" names the screen being checked, and the whole text is printed on failure.
    for (const auto& piece : shape.pieces)
        EXPECT_EQ(text.find(piece), std::string::npos) << where << ": " << text;
}

// This runs the AliasShapes tests once for each engine, and GetEngine tells which engine the
// current run uses.
KAVOR_ON_BOTH_ENGINES(AliasShapes);

// The start-up box with the connect message, "Info" -> "Datenpfad" (shown and printed), a
// report's connection and the database tool, for every shape an alias may have.
TEST_P(AliasShapes, NoPieceOfAPasswordReachesTheScreen)
{
    // On SQLite this empty folder stands in as the host, so no connection can succeed.
    const test::TempDir empty;
    const ServerPlace place = TestServerPlace(GetEngine(), empty);
    for (const auto& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const std::string value = Filled(shape.value, place);
        // The masked address is checked on its own before any connection, since every other screen
        // builds on it.
        ExpectNoPiece(MaskedAddress(value), shape, place, "address");

        // The alias ZEIT is defined with the shape's value and letters, and ConnectAlias looks it
        // up by that name.
        test::AliasFile ini("[DATABASES]\nZEIT=" + value
                            + "\n[DataBasesFlags]\nZEIT=" + shape.letters + "\n");
        // The recorder collects the texts of the boxes shown while it lives. Exactly one box, the
        // connect failure, is expected.
        dialogs::Recorder shown;
        db::Connection connection;
        std::string dataPath;
        bool failed = false;
        // ConnectAlias reports failure through "failed" and gives back the data path it used,
        // which the information window then shows.
        ConnectAlias("ZEIT", connection, dataPath, failed);
        EXPECT_TRUE(failed);
        ASSERT_EQ(shown.Texts().size(), 1u);
        const std::string box = shown.Texts().front();
        // The box must start with the error number, the alias and the letters, before any text
        // from the client.
        EXPECT_TRUE(box.starts_with("Datenbankfehler (1) ZEIT / " + std::string(shape.letters)))
            << box;
        ExpectNoPiece(box, shape, place, "start-up box");
        if (!shape.kept.empty()) {
            EXPECT_NE(box.find(Filled(shape.kept, place)), std::string::npos) << box;
        }

        // The information window gets both the data path from the connection and the raw alias
        // value, so both masking paths are covered.
        AboutFacts facts;
        facts.dataPath = dataPath;
        facts.databaseAlias = value;
        for (const auto& line : AboutLines(facts))
            ExpectNoPiece(line, shape, place, "information window");

        // Only values that IsServerPath accepts go on to a report connection. For the others, such
        // as the missing data folder, the shape ends here.
        if (!db::IsServerPath(value))
            continue;
        // The report connection is limited to remote servers. It must fail with an exception,
        // whose text is the last thing checked.
        db::Connection reports;
        reports.SetConnectPath(value);
        reports.SetServerTypes({.local = false, .remote = true, .internet = false});
        reports.SetForReports(true);
        // A connection that succeeds is a failure, because every shape names a database that does
        // not exist.
        try {
            reports.Connect();
            ADD_FAILURE() << "connected";
        } catch (const std::exception& e) {
            ExpectNoPiece(e.what(), shape, place, "report connection");
        }
    }
}

// The database tool prints the address and the client's message; it makes nothing of an
// address it cannot use, least of all a folder named after it.
TEST_P(AliasShapes, TheDatabaseToolPrintsNoPieceOfAPassword)
{
    const test::TempDir empty;
    const ServerPlace place = TestServerPlace(GetEngine(), empty);
    for (const auto& shape : Shapes()) {
        const std::string value = Filled(shape.value, place);
        // The folder shape is skipped, since the tool is only given addresses and connection
        // texts.
        if (!db::IsServerPath(value) && !IsConnectionText(value))
            continue;
        SCOPED_TRACE(shape.name);
        // A fresh empty folder per shape lets the final check see anything the tool creates.
        const test::TempDir work;
        // With "sh -c script a b c", the script sees $0 as the tool's path, $1 as the work folder
        // and $2 as the value. The shell changes into the work folder and runs the tool with the
        // value, and 2>&1 joins its error output to what is read.
        test::ChildProcess tool("/bin/sh",
                                {"-c", "cd \"$1\" && exec \"$0\" \"$2\" 2>&1", KAVOR_NEWDB,
                                 work.Path().string(), value});
        std::string output;
        // Lines are gathered until ReadLine returns an empty string, so the check covers
        // everything printed before that point.
        for (std::string line; !(line = tool.ReadLine()).empty();)
            output += line + "\n";
        // The tool must exit with a failure status and print something, so the empty-output case
        // cannot pass unnoticed.
        EXPECT_NE(tool.Wait(), 0) << output;
        EXPECT_FALSE(output.empty());
        ExpectNoPiece(output, shape, place, "database tool");
        // The work folder must stay empty, which means the tool made no folder or file out of an
        // address it could not use.
        EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << output;
    }
}

} // namespace
} // namespace kavor
