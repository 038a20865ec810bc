// The login: user passwords, the supervisor's two ways in, the automatic login and the
// workstation rows of "login.adt".
#include "test_database.h"

#include "db/table.h"
#include "shell/Tools.h"
#include "shell/zugang.h"

#include <gtest/gtest.h>

#include <map>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// The workstation every test logs in from; its macAddress is the ID of its row in login.adt.
const Workstation Here{"00-11-22-33-44-55", "buero1", "10.0.0.7", ""};

// The stored form of a password is PasswordMarker followed by the scrambled text; the marker is
// what lets PasswordMatches treat the rest as scrambled.
std::string Stored(const std::string& password)
{
    return PasswordMarker + Scramble(password);
}

// A password whose scrambled form ends in a blank: its last character is the one that
// scrambles to a blank at that position.
std::string EndsInScrambledBlank(const std::string& head)
{
    // Scrambling head.size()+1 blanks shows what a blank turns into at each position. Since
    // Scramble is its own inverse, that last character scrambles to a blank at the new last
    // position. For head "ab" it is blanks[2].
    const std::string blanks = Scramble(std::string(head.size() + 1, ' '));
    return head + blanks.back();
}

TestDatabase WithUser(TestDatabase db, int persNr, const std::string& login,
                      const std::string& password, const std::string& rights = "33")
{
    // Adds one person to prs_main.adt with a fixed name; the rights are "33" unless given.
    db.WithRow("prs_main.adt",
               {{"PersNr", persNr},
                {"Name", "Kühn"},
                {"Anmeldename", login},
                {"Passwort", password},
                {"Freigabe", rights}});
    return db;
}

// ID -> (User, Zeit) of every row of login.adt.
std::map<std::string, std::pair<std::string, double>> Sessions(db::Connection& c)
{
    // A std::map keeps the rows sorted by ID, which the purge test relies on when it compares the
    // list of IDs.
    std::map<std::string, std::pair<std::string, double>> rows;
    db::Table t(c, "login.adt");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        rows[t.FieldByName("ID").AsString()] = {t.FieldByName("User").AsString(),
                                                t.FieldByName("Zeit").AsDateTime()};
    return rows;
}

// Runs CheckLogin from Here at now, by default 2024-03-04 07:58, with no dayMask unless a test
// passes one; login receives the logged-in user.
LoginOutcome Try(TestDatabase& db, const std::string& user, const std::string& password,
                 LoginState& login, std::optional<std::uint32_t> mask = std::nullopt,
                 double now = At("2024-03-04 07:58"))
{
    LoginRequest request;
    request.userName = user;
    request.password = password;
    request.now = now;
    request.dayMask = mask;
    return CheckLogin(db.Connection(), request, Here, login);
}

} // namespace

// PasswordMatches trims outer blanks, ignores case and treats ü and UE alike, but keeps inner
// blanks. A stored text counts as scrambled only after PasswordMarker, so scrambled text without
// the marker is compared as plain. An empty stored text matches only empty input, and the marker
// alone stands for an empty password.
TEST(PasswordMatches, IgnoresCaseUmlautSpellingAndOuterBlanks)
{
    struct Case
    {
        const char* name;
        std::string stored;
        std::string typed;
        bool match;
    };
    // The password for the two cases whose stored text has lost its final scrambled blank; its
    // last character, and only that one, must complete it.
    const std::string lostBlank = EndsInScrambledBlank("ab");
    const Case cases[] = {
        {"both empty", "", "", true},
        {"stored empty, typed", "", "x", false},
        {"plain, other case", "Geheim", "GEHEIM", true},
        {"typed ü matches stored UE", "MUELLER", "müller", true},
        {"outer blanks do not count", "  abc ", "ABC", true},
        {"inner blanks do", "a bc", "abc", false},
        {"scrambled", Stored("Geheim"), "geheim", true},
        {"scrambled, wrong", Stored("Geheim"), "geheimx", false},
        {"scrambled, umlaut", Stored("Bär"), "BAER", true},
        {"scrambled empty", PasswordMarker, "", true},
        {"marker is no password character", Stored("abc"), "°abc", false},
        {"scrambled text read as plain", Scramble("abc"), "abc", false},
        // The table layer dropped the scrambled text's trailing blank.
        {"lost trailing blank", Stored(lostBlank).substr(0, Stored(lostBlank).size() - 1),
         lostBlank, true},
        {"lost trailing blank, other last character",
         Stored(lostBlank).substr(0, Stored(lostBlank).size() - 1), "abZ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasswordMatches(c.stored, c.typed), c.match);
    }
}

// Stores a password whose scrambled form ends in a blank, and shows that the Passwort field reads
// back without that blank. CheckLogin must still admit the full password and refuse one with a
// different last character.
TEST(PasswordMatches, SurvivesTheTableLayerDroppingAScrambledTrailingBlank)
{
    const std::string password = EndsInScrambledBlank("Sommer2");
    ASSERT_EQ(Scramble(password).back(), ' ');
    auto db = WithUser(TestDatabase::Create(), 7, "KUEHN", Stored(password));
    db::Table t(db.Connection(), "prs_main.adt");
    t.Open();
    t.First();
    // This is the shortened text PasswordMatches has to cope with.
    ASSERT_EQ(t.FieldByName("Passwort").AsString(),
              Stored(password).substr(0, Stored(password).size() - 1));
    t.Close();

    LoginState login;
    EXPECT_EQ(Try(db, "KUEHN", password, login), LoginOutcome::User);
    EXPECT_EQ(Try(db, "KUEHN", "Sommer2x", login), LoginOutcome::WrongPassword);
}

// Each case stores a password through StoredPasswordText and the table, then tries a typed text.
// Typed texts that differ only by characters that scramble to blanks at the end, such as "ABC:" or
// endsInBlank with one more such character, are refused. So blanks lost on reading never let a
// longer or shorter password through, while a one-character password or one ending in "±" is
// admitted only in full.
TEST(CheckLogin, AdmitsExactlyThePasswordThatWasSet)
{
    struct Case
    {
        std::string password;
        std::string typed;
        LoginOutcome outcome;
    };
    const std::string endsInBlank = EndsInScrambledBlank("Sommer2"); // scrambled: "...  "
    const Case cases[] = {
        {"ABC", "ABC", LoginOutcome::User},
        {"ABC", "abc", LoginOutcome::User},
        {"ABC", " ABC ", LoginOutcome::User},
        {"ABC", "ABC:", LoginOutcome::WrongPassword}, // ":" scrambles to a blank there
        {"ABC", "AB", LoginOutcome::WrongPassword},
        {endsInBlank, endsInBlank, LoginOutcome::User},
        {endsInBlank, endsInBlank.substr(0, endsInBlank.size() - 1), LoginOutcome::WrongPassword},
        {endsInBlank, EndsInScrambledBlank(endsInBlank), LoginOutcome::WrongPassword},
        {"=", "=", LoginOutcome::User},
        {"=", "", LoginOutcome::WrongPassword},
        {"Bär±", "BAER±", LoginOutcome::User},
        {"Bär±", "BAER", LoginOutcome::WrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " / " + c.typed);
        // Through the table, which drops the trailing blanks of a Char field.
        auto db = WithUser(TestDatabase::Create(), 7, "KUEHN", StoredPasswordText(c.password));
        // A new database and LoginState for each case keep earlier sessions and users out of the
        // check.
        LoginState login;
        EXPECT_EQ(Try(db, "KUEHN", c.typed, login), c.outcome);
    }
}

// The typed name with outer blanks still finds the login name, and the upper-case password
// matches. login receives the person's number, name and rights, the rights padded to ten
// characters ("33" becomes "33" plus eight blanks). One login.adt row under Here's MAC address
// holds the user and the request time.
TEST(CheckLogin, LogsInAUserWithTheirRightsAndRegistersTheWorkstation)
{
    auto db = WithUser(TestDatabase::Create(), 7, "KUEHN", Stored("Geheim"), "33");
    LoginState login;
    EXPECT_EQ(Try(db, " KUEHN ", "GEHEIM", login), LoginOutcome::User);
    EXPECT_EQ(login.LoginName, "KUEHN");
    EXPECT_EQ(login.LoginPersNr, 7);
    EXPECT_EQ(login.LoginUserName, "Kühn");
    EXPECT_EQ(login.LoginRights, "33        ");
    const auto rows = Sessions(db.Connection());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(Here.macAddress).first, "KUEHN");
    EXPECT_NEAR(rows.at(Here.macAddress).second, At("2024-03-04 07:58"), 1e-6);
}

// Every refusal clears LoginState, even one holding a user before: empty names, number 0, and ten
// blanks of rights. No session row is written. An unknown name gives Nobody rather than
// WrongPassword, and so does a blank name while users exist. The supervisor name is refused both
// with the listed code and with an empty password.
TEST(CheckLogin, RefusedLoginsLeaveNobodyAndNoSession)
{
    struct Case
    {
        const char* name;
        std::string user;
        std::string password;
        LoginOutcome outcome;
    };
    const Case cases[] = {
        {"wrong password", "KUEHN", "falsch", LoginOutcome::WrongPassword},
        {"unknown user: no message", "MEIER", "Geheim", LoginOutcome::Nobody},
        {"blank name with users", "   ", "", LoginOutcome::Nobody},
        {"the old fixed supervisor code", "SUPERVISOR", "803967", LoginOutcome::WrongPassword},
        {"supervisor with an empty password", "SUPERVISOR", "", LoginOutcome::WrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = WithUser(TestDatabase::Create(), 7, "KUEHN", Stored("Geheim"));
        // Filled beforehand so the checks show CheckLogin clearing it rather than leaving it
        // untouched.
        LoginState login{"vorher", 5, "vorher", "3333333333"};
        EXPECT_EQ(Try(db, c.user, c.password, login), c.outcome);
        EXPECT_EQ(login.LoginName, "");
        EXPECT_EQ(login.LoginPersNr, 0);
        EXPECT_EQ(login.LoginUserName, "");
        EXPECT_EQ(login.LoginRights, "          ");
        EXPECT_TRUE(Sessions(db.Connection()).empty());
    }
}

// A blank name and password log in as the supervisor only when UsersExist is false. Any login name
// that is neither empty nor all blanks counts as a user, including lower case, an umlaut, a digit
// or a leading blank first. The supervisor gets number 99999, ten 3s as rights and a session row.
TEST(CheckLogin, BlankNameIsTheSupervisorOnlyOnADatabaseWithoutUsers)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> loginNames;
        bool supervisor;
    };
    // Names outside "1".."ZZZ..." once looked like no users at all.
    const Case cases[] = {
        {"no persons", {}, true},
        {"persons without login names", {"", "   "}, true},
        {"a lower-case name", {"meier"}, false},
        {"a name beginning with an umlaut", {"ÖZTÜRK"}, false},
        {"a name beginning with 0", {"0815"}, false},
        {"a name beginning with a blank", {" X"}, false},
        {"an ordinary name", {"KUEHN"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        // Counted up so each row has its own PersNr.
        int persNr = 1;
        for (const auto& name : c.loginNames)
            db.WithRow("prs_main.adt", {{"PersNr", persNr++}, {"Anmeldename", name}});
        LoginState login;
        const auto outcome = Try(db, "", "", login);
        EXPECT_EQ(outcome, c.supervisor ? LoginOutcome::Supervisor : LoginOutcome::Nobody);
        EXPECT_EQ(UsersExist(db.Connection()), !c.supervisor);
        if (!c.supervisor)
            continue;
        EXPECT_EQ(login.LoginName, "SUPERVISOR");
        EXPECT_EQ(login.LoginUserName, "Supervisor");
        EXPECT_EQ(login.LoginPersNr, 99999);
        EXPECT_EQ(login.LoginRights, "3333333333");
        EXPECT_EQ(Sessions(db.Connection()).at(Here.macAddress).first, "SUPERVISOR");
    }
}

// DayCode depends on the calendar day and the mask: the code is the same at 07:58 and 23:59, but
// differs at midnight and with one mask bit flipped. The supervisor name with today's code is
// admitted only while the request carries the mask, and only on that day.
TEST(CheckLogin, SupervisorByDayCodeOnlyWithAMask)
{
    const std::uint32_t mask = 0x5A17C3E9;
    const double today = At("2024-03-04 07:58");
    const std::string code = DayCode(today, mask);
    EXPECT_EQ(DayCode(At("2024-03-04 23:59"), mask), code);
    EXPECT_NE(DayCode(At("2024-03-05 00:00"), mask), code);
    EXPECT_NE(DayCode(today, mask ^ 1), code);

    auto db = WithUser(TestDatabase::Create(), 7, "KUEHN", Stored("Geheim"));
    LoginState login;
    EXPECT_EQ(Try(db, "SUPERVISOR", code, login, mask, today), LoginOutcome::Supervisor);
    EXPECT_EQ(login.LoginPersNr, 99999);
    EXPECT_EQ(Try(db, "SUPERVISOR", code, login, mask, At("2024-03-05 08:00")),
              LoginOutcome::WrongPassword);
    // A build without a mask has no day code at all.
    EXPECT_EQ(Try(db, "SUPERVISOR", code, login, std::nullopt, today), LoginOutcome::WrongPassword);
    // The refusal also clears the supervisor left by the first try.
    EXPECT_EQ(login.LoginPersNr, 0);
}

// BeginLogin sets the placeholder name. While switched off, AutoLoginTick returns false and leaves
// the counter at 0. While on, it returns false for ten ticks, and on the eleventh it logs in the
// fixed AUTO user with number 9999 and rights holding a 2 in the sixth of ten places.
TEST(AutoLogin, LogsInOnTheEleventhSecondWhenSwitchedOn)
{
    LoginState login;
    BeginLogin(login);
    EXPECT_EQ(login.LoginName, "Nicht angemeldet");
    int counter = 0;
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(AutoLoginTick(counter, false, login));
    EXPECT_EQ(counter, 0);
    for (int i = 1; i <= 10; ++i)
        EXPECT_FALSE(AutoLoginTick(counter, true, login)) << i;
    EXPECT_TRUE(AutoLoginTick(counter, true, login));
    EXPECT_EQ(login.LoginName, "AUTO");
    EXPECT_EQ(login.LoginUserName, "AUTO");
    EXPECT_EQ(login.LoginPersNr, 9999);
    EXPECT_EQ(login.LoginRights, "     2    ");
}

// RegisterSession drops every row whose Zeit lies more than a day before now, among them Here's
// old row and a row with no time, and keeps BB at exactly one day. Afterwards Here's row holds the
// new user, computer name and IP.
TEST(RegisterSession, RefreshesItsRowAndPurgesRowsOlderThanADay)
{
    auto db = TestDatabase::Create();
    const double now = At("2024-03-04 08:00");
    db.WithRow("login.adt",
               {{"ID", Here.macAddress}, {"User", "ALT"}, {"Zeit", At("2024-02-01 08:00")}})
        .WithRow("login.adt", {{"ID", "AA-crashed"}, {"Zeit", At("2024-03-02 08:00")}})
        .WithRow("login.adt", {{"ID", "BB-one-day"}, {"Zeit", At("2024-03-03 08:00")}})
        .WithRow("login.adt", {{"ID", "CC-yesterday"}, {"Zeit", At("2024-03-03 20:00")}})
        .WithRow("login.adt", {{"ID", "DD-no-time"}})
        .WithRow("login.adt", {{"ID", "ZZ-crashed"}, {"Zeit", At("2024-03-01 08:00")}});
    RegisterSession(db.Connection(), "KUEHN", Here, now);
    const auto rows = Sessions(db.Connection());
    std::vector<std::string> ids;
    for (const auto& [id, row] : rows)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{Here.macAddress, "BB-one-day", "CC-yesterday"}));
    EXPECT_EQ(rows.at(Here.macAddress).first, "KUEHN");

    db::Table t(db.Connection(), "login.adt");
    t.SetIndexFieldNames("ID");
    t.Open();
    ASSERT_TRUE(t.FindKey({Here.macAddress}));
    EXPECT_EQ(t.FieldByName("Cname").AsString(), "buero1");
    EXPECT_EQ(t.FieldByName("IP").AsString(), "10.0.0.7");
    t.Close();

    // Removing Here's row leaves the other two; the second call finds nothing and changes nothing.
    UnregisterSession(db.Connection(), Here.macAddress);
    UnregisterSession(db.Connection(), Here.macAddress); // gone already: nothing happens
    EXPECT_EQ(Sessions(db.Connection()).size(), 2u);
}
