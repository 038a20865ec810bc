/*
 * Tests the absence-planning functions against a small test database: counting working days,
 * prorating and rounding entitlement, building and reading type entries, single bookings and
 * deletions, balance recalculation, collective bookings, collision checks and swapping reversed
 * items. Each test builds its own Planner, which seeds two active persons, three absence types and
 * some holidays, then calls a function and reads the stored rows back through Items, BalanceOf and
 * Count. A dialogs::Recorder captures the texts of the dialogs the functions show and feeds them
 * queued answers. FailNthWrite makes a chosen write throw db::Error, so tests can check that a
 * failed run leaves the tables as they were.
 */
#include "test_database.h"

#include "db/table.h"
#include "recording/Urlaub.h"
#include "shell/divdialogs.h"
#include "shell/error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// Absence type numbers, stored as Fehlzeitnr in zk_main.adt and as Art in items; Urlaub is also
// the fixture's StandardFehlzeit, so only its bookings count as annual leave.
constexpr int Urlaub = 1;
constexpr int Krank = 2;
constexpr int KrankOhneLfz = 3;

// Test fixture: each instance owns a fresh database, seeded in the constructor; the builder
// methods return *this so rows can be chained in one statement.
struct Planner
{
    TestDatabase db = TestDatabase::Create();
    // StandardFehlzeit is Urlaub and Abschluss is 0, which closes no month (MonthClosed(0, ...) is
    // false in the last test).
    AbsenceSettings settings {Urlaub, 0};

    Planner()
    {
        // Both persons are active and have no entry or exit date, so their entitlement is the
        // whole JahresUrlaub: 30 for person 7 and 24 for person 8, as the rests of 25 (30 minus 5
        // booked) and 24 in the collective test show.
        Person(7, "Kühn", 30);
        Person(8, "Berger", 24);
        // Funktion "B" makes a type's days count as Krank and "L" as KrankLFZ, while "" counts
        // neither; Farbe is copied onto booked items (255 for Urlaub). Nummer is offset by 100 so
        // the row key differs from Fehlzeitnr.
        Type(Urlaub, "Urlaub", "", 255);
        Type(Krank, "Krankheit", "B", 65280);
        Type(KrankOhneLfz, "Krank ohne LFZ", "L", 123);
        // A half holiday on a Wednesday and one on a Saturday, a full holiday a week later.
        Holiday("2024-03-13", 5);
        // Typ 5 is a half holiday and typ 1 a full one: Wednesday 13 March takes half a day off a
        // week (4.5), Saturday 16 March changes nothing, and Wednesday 20 March takes a whole day
        // (4).
        Holiday("2024-03-16", 5);
        Holiday("2024-03-20", 1);
        // A holiday row without a Typ on Wednesday 27 March; it removes a whole day, so 25 to 29
        // March counts 4.
        db.WithRow("ftag.adt", {{"Datum", At("2024-03-27")}, {"Bezeichnung", "Betriebsfeier"}});
    }

    Planner& Person(int persNr, const char* name, double jahresUrlaub, bool aktiv = true)
    {
        db.WithRow("prs_main.adt", {{"PersNr", persNr}, {"Name", name}, {"Vorname", "Eva"},
                                    {"JahresUrlaub", jahresUrlaub}, {"Aktiv", aktiv}});
        return *this;
    }
    Planner& Type(int nr, const char* text, const char* funktion, int farbe)
    {
        db.WithRow("zk_main.adt", {{"Nummer", 100 + nr}, {"Fehlzeitnr", nr}, {"Bezeichnung", text},
                                   {"Funktion", funktion}, {"Farbe", farbe}});
        return *this;
    }
    Planner& Holiday(const char* date, int typ)
    {
        db.WithRow("ftag.adt", {{"Datum", At(date)}, {"Typ", typ}});
        return *this;
    }
    // Writes an item directly, without BookAbsence: no Master_ID, Farbe, Krank or KrankLFZ are
    // set, Jahresurlaub is true only for Urlaub, and a tage of 0 leaves Tage null, so later
    // recalculations have to fill these in.
    Planner& Item(int persNr, const char* from, const char* to, int art = Urlaub, double tage = 0)
    {
        db.WithRow("url_item.adt", {{"Persnr", persNr}, {"TagVon", At(from)}, {"TagBis", At(to)},
                                    {"Art", art}, {"Jahresurlaub", art == Urlaub},
                                    {"Tage", tage == 0 ? db::Value() : db::Value(tage)}});
        return *this;
    }
    // Writes a balance row with only Rest and Vortrag; it serves both as last year's carry-over
    // (Rest 3.5 in 2023 becomes Uebertrag 3.5 in 2024) and to give a person a row of the year,
    // which collective deletion and collision checks require.
    Planner& Balance(int year, int persNr, double rest, double vortrag = 0)
    {
        db.WithRow("url_main.adt",
                   {{"Jahr", year}, {"PersNr", persNr}, {"Rest", rest}, {"Vortrag", vortrag}});
        return *this;
    }

    // Builds the type string the same way for each type as the seeded zk_main.adt rows, so
    // bookings find their colour and role; any other number gets the text "Sonstiges" and no role.
    static std::string Entry(int art)
    {
        switch (art) {
        case Urlaub: return AbsenceTypeEntry(Urlaub, "Urlaub", "");
        case Krank: return AbsenceTypeEntry(Krank, "Krankheit", "B");
        case KrankOhneLfz: return AbsenceTypeEntry(KrankOhneLfz, "Krank ohne LFZ", "L");
        default: return AbsenceTypeEntry(art, "Sonstiges", "");
        }
    }

    // Always books into year 2024 with the fixture's settings; the dates are passed in the order
    // given, and BookAbsence stores them sorted (08 to 04 March is stored as 04 to 08).
    BookResult Book(int persNr, const char* a, const char* b, int art = Urlaub, bool halfFrom = false,
                    bool halfTo = false)
    {
        return BookAbsence(db.Connection(), settings, persNr, 2024,
                           {Entry(art), At(a), At(b), halfFrom, halfTo});
    }

    // The rows of a person, in index order, as "field=value" of the fields asked for.
    struct ItemRow
    {
        // Dates are the raw date-time values, comparable with At(); tage, krank and krankLfz are
        // empty when their column is null, so tests can tell an empty field from a zero.
        double tagVon, tagBis;
        std::optional<double> tage, krank, krankLfz;
        bool jahresurlaub;
        int art, farbe, masterId;
        std::string grund;
    };
    // Reads the rows of one person through the PERSNR;TAGVON index with a range on the person, so
    // rows come sorted by first day and other persons' rows are left out.
    std::vector<ItemRow> Items(int persNr)
    {
        db::Table t(db.Connection(), "url_item.adt");
        t.SetIndexFieldNames("PERSNR;TAGVON");
        t.Open();
        t.SetRange({persNr}, {persNr});
        std::vector<ItemRow> rows;
        // Turns a null column into nullopt instead of the 0 AsFloat would give.
        auto opt = [&](const char* f) -> std::optional<double> {
            const db::Field& x = t.FieldByName(f);
            return x.IsNull() ? std::nullopt : std::optional<double>(x.AsFloat());
        };
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back({t.FieldByName("TagVon").AsDateTime(), t.FieldByName("TagBis").AsDateTime(),
                            opt("Tage"), opt("Krank"), opt("KrankLFZ"),
                            t.FieldByName("Jahresurlaub").AsBoolean(),
                            static_cast<int>(t.FieldByName("Art").AsInteger()),
                            static_cast<int>(t.FieldByName("Farbe").AsInteger()),
                            static_cast<int>(t.FieldByName("Master_ID").AsInteger()),
                            t.FieldByName("Grund").AsString()});
        return rows;
    }

    struct BalanceRow
    {
        int id;
        std::string name;
        double anspruch, anspruchExakt, uebertrag, vortrag, diesesJahr, krank, krankLfz, rest;
    };
    // Finds the balance row by the JAHR;PERSNR key; nullopt means no row exists, which tests use
    // to check that a refused or failed run created none.
    std::optional<BalanceRow> BalanceOf(int year, int persNr)
    {
        db::Table t(db.Connection(), "url_main.adt");
        t.SetIndexFieldNames("JAHR;PERSNR");
        t.Open();
        if (!t.FindKey({year, persNr}))
            return std::nullopt;
        auto f = [&](const char* n) { return t.FieldByName(n).AsFloat(); };
        return BalanceRow {static_cast<int>(t.FieldByName("ID").AsInteger()),
                           t.FieldByName("Name").AsString(), f("Anspruch"), f("AnspruchExakt"),
                           f("Uebertrag"), f("Vortrag"), f("DiesesJahr"), f("DiesesJahrKrank"),
                           f("DiesesJahrKrankLFZ"), f("Rest")};
    }
    // Counts all rows of a table, of every person and year.
    int Count(const char* table)
    {
        db::Table t(db.Connection(), table);
        t.Open();
        return static_cast<int>(t.RecordCount());
    }
};

} // namespace

// Working days Monday to Friday count 1 each, minus holiday days; the first-day half mark takes
// 0.5 even when the first day is a Saturday (2 to 8 March gives 4.5), while on a single day the
// last-day mark alone changes nothing. Results never go below 0, and a reversed range counts 0.
TEST(AbsenceDays, CountsWorkingDaysHalfMarksAndHolidays)
{
    Planner p;
    struct Case
    {
        const char* name;
        const char* from;
        const char* to;
        bool halfFrom, halfTo;
        double days;
    };
    // Example: 11 to 15 March has five working days, and the half holiday on Wednesday 13 March
    // takes 0.5, giving 4.5; the leap-day case counts 28 February, 29 February and 1 March as 3.
    const Case cases[] = {
        {"Monday to Friday", "2024-03-04", "2024-03-08", false, false, 5},
        {"first-day half mark", "2024-03-04", "2024-03-08", true, false, 4.5},
        {"both half marks", "2024-03-04", "2024-03-08", true, true, 4},
        {"one day, both marks", "2024-03-05", "2024-03-05", true, true, 0.5},
        {"one day, last-day mark only", "2024-03-05", "2024-03-05", false, true, 1},
        {"one day, first-day mark only", "2024-03-05", "2024-03-05", true, false, 0.5},
        {"weekend", "2024-03-09", "2024-03-10", false, false, 0},
        {"Saturday start with first-day mark", "2024-03-02", "2024-03-08", true, false, 4.5},
        {"half holiday on a Wednesday", "2024-03-11", "2024-03-15", false, false, 4.5},
        {"half holiday on a Saturday counts too", "2024-03-11", "2024-03-17", false, false, 5},
        {"full holiday counts nothing", "2024-03-18", "2024-03-22", false, false, 4},
        {"holiday without a type counts nothing", "2024-03-25", "2024-03-29", false, false, 4},
        {"reversed range", "2024-03-08", "2024-03-04", false, false, 0},
        {"over the new year", "2024-12-30", "2025-01-03", false, false, 5},
        {"leap day", "2024-02-28", "2024-03-01", false, false, 3},
        {"weekend with a first-day half mark is never negative", "2024-03-09", "2024-03-10", true,
         false, 0},
        {"weekend with both half marks", "2024-03-09", "2024-03-10", true, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CountAbsenceDays(p.db.Connection(), At(c.from), At(c.to), c.halfFrom, c.halfTo),
                         c.days)
            << c.name;
}

// The prorated value is JahresUrlaub times the months of 2024 employed, divided by 12. A month
// counts only when the person is in from its first day to its last: entry on 2 April leaves May to
// December, 8 months, so 24 * 8 / 12 = 16, and exit on 29 June drops June, so 24 * 5 / 12 = 10.
TEST(Entitlement, ProratesByMonthsAndRounds)
{
    struct Case
    {
        const char* name;
        double jahresUrlaub;
        const char* eintritt;
        const char* austritt;
        double proRata, anspruch, exakt;
    };
    // Rounding, as traced by these cases: 12.5 goes up to 13, 14.58 up to 15, 10.42 to 10.5, and
    // 1.08 down to 1. The exact value rounds up 12.5, 14.58 and 2.5 but keeps 10.42 and 1.08
    // unrounded.
    const Case cases[] = {
        {"whole year", 30, nullptr, nullptr, 30, 30, 30},
        {"entry 1 July", 30, "2024-07-01", nullptr, 15, 15, 15},
        {"half day exactly goes up", 25, "2024-07-01", nullptr, 12.5, 13, 13},
        {"entry 1 June", 25, "2024-06-01", nullptr, 25.0 * 7 / 12, 15, 15},
        {"entry 1 August", 25, "2024-08-01", nullptr, 25.0 * 5 / 12, 10.5, 25.0 * 5 / 12},
        {"entry 2 April leaves 8 months", 24, "2024-04-02", nullptr, 16, 16, 16},
        {"entry 15 December", 30, "2024-12-15", nullptr, 0, 0, 0},
        {"entry 1 December", 30, "2024-12-01", nullptr, 2.5, 3, 3},
        {"one month of 24", 24, "2024-12-01", nullptr, 2, 2, 2},
        {"exit 15 January", 30, nullptr, "2024-01-15", 0, 0, 0},
        {"exit 30 June", 24, nullptr, "2024-06-30", 12, 12, 12},
        {"exit 29 June", 24, nullptr, "2024-06-29", 10, 10, 10},
        {"exit on leap day is a month end", 24, nullptr, "2024-02-29", 4, 4, 4},
        {"entry and exit in other years", 24, "2020-05-10", "2023-03-03", 24, 24, 24},
        {"exit before entry gives nothing", 24, "2024-11-01", "2024-02-15", 0, 0, 0},
        {"fraction below 0.1 goes down", 13, "2024-12-01", nullptr, 13.0 / 12, 1, 13.0 / 12},
    };
    // EntitlementBasis starts with no entry or exit date, so a null pointer in a case leaves that
    // side open.
    for (const Case& c : cases) {
        EntitlementBasis b;
        b.JahresUrlaub = c.jahresUrlaub;
        if (c.eintritt)
            b.Eintritt = At(c.eintritt);
        if (c.austritt)
            b.Austritt = At(c.austritt);
        EXPECT_NEAR(ProRataEntitlement(b, 2024), c.proRata, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(RoundEntitlement(b, 2024), c.anspruch) << c.name;
        EXPECT_NEAR(RoundEntitlementExact(b, 2024), c.exakt, 1e-9) << c.name;
    }
}

TEST(Entitlement, VortragFallsToTheHalfDayBelowUnlessClose)
{
    // Positive and negative values round alike: 2.3 falls to 2.0 and -2.3 rises to -2.0, but 2.45
    // and 2.95, within 0.05 of the next half day, go to 2.5 and 3.0.
    const std::pair<double, double> cases[] = {{2.3, 2.0},   {2.45, 2.5},   {2.95, 3.0}, {1.3, 1.0},
                                               {-2.3, -2.0}, {-2.45, -2.5}, {0, 0},      {0.5, 0.5}};
    for (auto [in, out] : cases)
        EXPECT_DOUBLE_EQ(RoundVortrag(in), out) << in;
}

TEST(AbsenceTypes, EntriesAreReadBackByPosition)
{
    const std::string e = AbsenceTypeEntry(2, "Krankheit", "B");
    // The entry holds the number after a leading space, then the description padded with spaces,
    // then the role letter, and ReadAbsenceTypeEntry splits it again by those positions.
    EXPECT_EQ(e, " 2 " + std::string("Krankheit") + std::string(41, ' ') + "B");
    AbsenceTypeParts p = ReadAbsenceTypeEntry(e);
    EXPECT_EQ(p.art, 2);
    EXPECT_EQ(p.grund, "Krankheit");
    EXPECT_EQ(p.role, "B");

    p = ReadAbsenceTypeEntry(AbsenceTypeEntry(12, "Ärztliche Kur", ""));
    EXPECT_EQ(p.art, 12);
    EXPECT_EQ(p.grund, "Ärztliche Kur");
    EXPECT_EQ(p.role, "");

    // A long description is stored cut to the field's 40 characters.
    const std::string longText = "Fortbildung über mehrere Wochen außerhalb des Hauses mit Prüfung";
    p = ReadAbsenceTypeEntry(AbsenceTypeEntry(5, longText, "L"));
    // The cut keeps 40 characters, counting ü and ß as one each.
    EXPECT_EQ(p.grund, "Fortbildung über mehrere Wochen außerhal");
    EXPECT_EQ(p.role, "L");

    // Input too short for the fields reads as number 0 and an empty description instead of
    // failing.
    EXPECT_EQ(ReadAbsenceTypeEntry("").art, 0);
    EXPECT_EQ(ReadAbsenceTypeEntry("x").grund, "");
}

// Only type numbers 1 to 99 are listed, sorted by number: the added type 150 and the row with
// Fehlzeitnr 0 are dropped, leaving the three seeded types.
TEST(AbsenceTypes, ListsTypesOneToNinetyNineInOrder)
{
    Planner p;
    p.Type(150, "Zu lang", "", 0);
    p.db.WithRow("zk_main.adt", {{"Nummer", 1}, {"Fehlzeitnr", 0}, {"Bezeichnung", "Kein Typ"}});
    const auto list = AbsenceTypeEntries(p.db.Connection());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(ReadAbsenceTypeEntry(list[0]).art, 1);
    EXPECT_EQ(ReadAbsenceTypeEntry(list[1]).grund, "Krankheit");
    EXPECT_EQ(ReadAbsenceTypeEntry(list[2]).role, "L");
}

TEST(SingleBooking, StoresItemAndCreatesBalanceRow)
{
    Planner p;
    dialogs::Recorder shown;
    // Reversed dates with the first-day mark: the stored item runs 4 to 8 March with 4.5 days.
    EXPECT_EQ(p.Book(7, "2024-03-08", "2024-03-04", Urlaub, true), BookResult::Stored);
    EXPECT_EQ(p.Book(7, "2024-03-11", "2024-03-15", Krank), BookResult::Stored);
    EXPECT_EQ(p.Book(7, "2024-03-18", "2024-03-19", KrankOhneLfz), BookResult::Stored);
    // Type 42 has no row in zk_main.adt, yet the booking is still stored.
    EXPECT_EQ(p.Book(7, "2024-03-25", "2024-03-25", 42), BookResult::Stored);
    // A successful booking shows no dialog.
    EXPECT_TRUE(shown.ShownTexts().empty());

    const auto balance = p.BalanceOf(2024, 7);
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->name, "Kühn");
    EXPECT_DOUBLE_EQ(balance->anspruch, 30);

    const auto items = p.Items(7);
    ASSERT_EQ(items.size(), 4u);
    // Dates ordered, day count as Tage for annual leave only.
    EXPECT_EQ(items[0].tagVon, At("2024-03-04"));
    EXPECT_EQ(items[0].tagBis, At("2024-03-08"));
    EXPECT_EQ(items[0].tage, 4.5);
    EXPECT_TRUE(items[0].jahresurlaub);
    EXPECT_FALSE(items[0].krank);
    EXPECT_EQ(items[0].farbe, 255);
    // Master_ID of an item is the ID of the person's balance row of the year.
    EXPECT_EQ(items[0].masterId, balance->id);
    EXPECT_EQ(items[0].grund, "Urlaub");
    // Sick leave: the days as Krank, by the role letter.
    EXPECT_FALSE(items[1].tage);
    EXPECT_FALSE(items[1].jahresurlaub);
    EXPECT_EQ(items[1].krank, 4.5); // the half holiday of 13 March
    EXPECT_FALSE(items[1].krankLfz);
    EXPECT_EQ(items[2].krankLfz, 2);
    EXPECT_FALSE(items[2].krank);
    // A type missing from the accounts gets the default colour.
    EXPECT_EQ(items[3].art, 42);
    EXPECT_EQ(items[3].farbe, DefaultAbsenceColour);
    // All four bookings share one balance row.
    EXPECT_EQ(p.Count("url_main.adt"), 1);
}

// A booking is refused when it shares any day with an existing item of the same person, including
// an item begun in December 2023 that reaches into January and an item of 2025 that the new
// booking reaches; person 8's item blocks nothing.
TEST(SingleBooking, RefusesOverlapsIncludingItemsBegunLastYear)
{
    struct Case
    {
        const char* name;
        const char* from;
        const char* to;
        BookResult result;
    };
    const Case cases[] = {
        {"same days", "2024-03-04", "2024-03-08", BookResult::Overlap},
        {"touches the last day", "2024-03-08", "2024-03-12", BookResult::Overlap},
        {"encloses it", "2024-03-01", "2024-03-31", BookResult::Overlap},
        {"next day is free", "2024-03-09", "2024-03-12", BookResult::Stored},
        {"item begun in December reaches into January", "2024-01-02", "2024-01-02",
         BookResult::Overlap},
        {"after that item", "2024-01-04", "2024-01-05", BookResult::Stored},
        {"reaching into an item of next year", "2024-12-30", "2025-01-02", BookResult::Overlap},
    };
    for (const Case& c : cases) {
        Planner p;
        p.Item(7, "2024-03-04", "2024-03-08").Item(7, "2023-12-28", "2024-01-03");
        p.Item(7, "2025-01-02", "2025-01-02").Item(8, "2024-06-03", "2024-06-03");
        dialogs::Recorder shown;
        EXPECT_EQ(p.Book(7, c.from, c.to), c.result) << c.name;
        // A refused booking shows the message, stores no item and creates no balance row, so the
        // overlap test runs before any write.
        if (c.result == BookResult::Overlap) {
            EXPECT_EQ(shown.Texts(), std::vector<std::string> {"Neue Buchung überlappt bestehende!"})
                << c.name;
            EXPECT_EQ(p.Items(7).size(), 3u) << c.name;
            EXPECT_FALSE(p.BalanceOf(2024, 7)) << c.name;
        } else {
            EXPECT_EQ(p.Items(7).size(), 4u) << c.name;
        }
    }
}

// A person number missing from prs_main.adt shows the message and writes neither an item nor a
// balance row.
TEST(SingleBooking, UnknownPersonStoresNothing)
{
    Planner p;
    dialogs::Recorder shown;
    EXPECT_EQ(p.Book(99, "2024-03-04", "2024-03-08"), BookResult::NoPerson);
    EXPECT_EQ(shown.Texts(),
              std::vector<std::string>({"Person 99 nicht im Personalstamm: nichts gebucht!"}));
    EXPECT_EQ(p.Count("url_item.adt"), 0);
    EXPECT_EQ(p.Count("url_main.adt"), 0);
}

// The balance row is written before the item; when the item write throws, the balance row is gone
// as well, so both writes are undone together.
TEST(SingleBooking, FailedWriteLeavesNoBalanceRow)
{
    Planner p;
    p.db.Connection().FailNthWrite(2); // the balance row is written, the item fails
    EXPECT_THROW(p.Book(7, "2024-03-04", "2024-03-08"), db::Error);
    EXPECT_EQ(p.Count("url_main.adt"), 0);
    EXPECT_EQ(p.Count("url_item.adt"), 0);
}

// Traced: Anspruch 30; Uebertrag is 2023's Rest 3.5; Vortrag 1.3 is rounded to 1.0; DiesesJahr is
// 4.5 plus 5 for the item of 30 December to 3 January, counted wholly in 2024, its first year,
// while the item begun in 2023 counts nothing here; Krank is 2 for 11 and 12 March; Rest is 30 +
// 3.5 + 1.0 - 9.5 = 25.
TEST(Balance, RecalculationFollowsItemsCarryOverAndVortrag)
{
    Planner p;
    p.Balance(2023, 7, 3.5);
    p.Book(7, "2024-03-04", "2024-03-08", Urlaub, true); // 4.5
    p.Book(7, "2024-03-11", "2024-03-12", Krank);        // 2
    p.Book(7, "2024-12-30", "2025-01-03", Urlaub);       // 5, all in 2024
    p.Item(7, "2023-12-28", "2024-01-02", Urlaub, 3);    // belongs to 2023
    {
        db::Table t(p.db.Connection(), "url_main.adt");
        t.SetIndexFieldNames("JAHR;PERSNR");
        t.Open();
        ASSERT_TRUE(t.FindKey({2024, 7}));
        t.Edit();
        t.FieldByName("Vortrag").SetAsFloat(1.3);
        t.Post();
    }
    ASSERT_TRUE(RecalcVacationBalance(p.db.Connection(), 7, 2024));
    auto b = p.BalanceOf(2024, 7);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->anspruch, 30);
    EXPECT_DOUBLE_EQ(b->uebertrag, 3.5);
    EXPECT_DOUBLE_EQ(b->vortrag, 1.0);
    EXPECT_DOUBLE_EQ(b->diesesJahr, 9.5);
    EXPECT_DOUBLE_EQ(b->krank, 2);
    EXPECT_DOUBLE_EQ(b->krankLfz, 0);
    EXPECT_DOUBLE_EQ(b->rest, 30 + 3.5 + 1.0 - 9.5);

    // The next year sees none of the December item and takes this year's Rest.
    EnsureBalanceRow(p.db.Connection(), 2025, 7);
    ASSERT_TRUE(RecalcVacationBalance(p.db.Connection(), 7, 2025));
    b = p.BalanceOf(2025, 7);
    EXPECT_DOUBLE_EQ(b->diesesJahr, 0);
    EXPECT_DOUBLE_EQ(b->uebertrag, 25);
    EXPECT_DOUBLE_EQ(b->rest, 55);

    // Without a row nothing is created.
    EXPECT_FALSE(RecalcVacationBalance(p.db.Connection(), 8, 2024));
    EXPECT_FALSE(p.BalanceOf(2024, 8));
}

// A person number not in the personnel still gets a row, with no name and Anspruch 0; one day of
// annual leave makes its Rest -1.
TEST(Balance, RowOfUnknownPersonHasNoEntitlement)
{
    Planner p;
    EnsureBalanceRow(p.db.Connection(), 2024, 0);
    p.db.WithRow("url_item.adt", {{"Persnr", 0}, {"TagVon", At("2024-05-06")}, {"TagBis", At("2024-05-06")},
                                  {"Jahresurlaub", true}, {"Tage", 1.0}});
    ASSERT_TRUE(RecalcVacationBalance(p.db.Connection(), 0, 2024));
    const auto b = p.BalanceOf(2024, 0);
    EXPECT_DOUBLE_EQ(b->anspruch, 0);
    EXPECT_DOUBLE_EQ(b->rest, -1);
    EXPECT_EQ(b->name, "");
    // EnsureBalanceRow finds the same row again.
    EXPECT_EQ(EnsureBalanceRow(p.db.Connection(), 2024, 0), b->id);
}

// Entry on 1 August leaves five months: 25 * 5 / 12 = 10.42, stored as Anspruch 10.5, with the
// unrounded value in AnspruchExakt.
TEST(Balance, NewRowTakesNameAndProratedEntitlement)
{
    Planner p;
    p.db.WithRow("prs_main.adt", {{"PersNr", 12}, {"Name", "Neu"}, {"Vorname", "Ida"},
                                  {"JahresUrlaub", 25.0}, {"Eintritt", At("2024-08-01")},
                                  {"Aktiv", true}});
    const int id = EnsureBalanceRow(p.db.Connection(), 2024, 12);
    const auto b = p.BalanceOf(2024, 12);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, id);
    EXPECT_EQ(b->name, "Neu");
    EXPECT_DOUBLE_EQ(b->anspruch, 10.5);
    EXPECT_NEAR(b->anspruchExakt, 25.0 * 5 / 12, 1e-9);
    // The next year has all twelve months.
    EnsureBalanceRow(p.db.Connection(), 2025, 12);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2025, 12)->anspruch, 25);
    // Each year has its own row, with a new ID.
    EXPECT_NE(p.BalanceOf(2025, 12)->id, id);
}

// With StandardFehlzeit 0 no type is annual leave: the item gets no Tage and no Jahresurlaub flag,
// and Rest stays at the full 30.
TEST(Balance, WithoutStandardTypeNothingIsAnnualLeave)
{
    Planner p;
    p.settings.StandardFehlzeit = 0;
    p.Book(7, "2024-03-04", "2024-03-08");
    EXPECT_FALSE(p.Items(7)[0].tage);
    EXPECT_FALSE(p.Items(7)[0].jahresurlaub);
    RecalcVacationBalance(p.db.Connection(), 7, 2024);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 7)->diesesJahr, 0);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 7)->rest, 30);
}

// Recalculation covers only active persons and returns their count, 2; person 9 is inactive, so
// its Rest of 99 stays. The Krank and KrankLFZ fields of the items are recounted from the dates
// and types: 11 to 15 March gives 4.5 because of the half holiday, 18 to 22 March gives 4 because
// of the full holiday.
TEST(Balance, RecalcAllRecountsSickDaysOfActivePersons)
{
    Planner p;
    p.Person(9, "Inaktiv", 20, false);
    p.Item(7, "2024-03-11", "2024-03-15", Krank);        // 4.5 sick days
    p.Item(7, "2024-03-18", "2024-03-22", KrankOhneLfz); // 4
    p.Item(7, "2024-04-01", "2024-04-05", Urlaub, 5);
    p.Item(8, "2024-04-01", "2024-04-01", 42, 0.001);    // Tage below 0.01 becomes empty
    p.Balance(2024, 9, 99);
    dialogs::Recorder shown;
    EXPECT_EQ(RecalcAllBalances(p.db.Connection(), 2024), 2);

    const auto items = p.Items(7);
    EXPECT_EQ(items[0].krank, 4.5);
    EXPECT_EQ(items[1].krankLfz, 4);
    EXPECT_FALSE(items[2].krank);
    EXPECT_FALSE(p.Items(8)[0].tage);
    const auto b7 = p.BalanceOf(2024, 7);
    EXPECT_DOUBLE_EQ(b7->krank, 4.5);
    EXPECT_DOUBLE_EQ(b7->krankLfz, 4);
    EXPECT_DOUBLE_EQ(b7->diesesJahr, 5);
    EXPECT_DOUBLE_EQ(b7->rest, 25);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 8)->rest, 24);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 9)->rest, 99); // inactive: untouched
    // The progress display is hidden when the run ends.
    EXPECT_FALSE(Progress().visible);
}

// Cancelling keeps the persons finished before it, so one row exists; a failing write instead
// throws and undoes the whole run, so person 7's earlier Rest of 1 stays and person 8 gets no row,
// and the progress display is hidden even after the throw.
TEST(Balance, RecalcAllCancelKeepsPersonsDoneAndFailureKeepsAll)
{
    {
        Planner p;
        dialogs::Recorder shown;
        shown.CancelProgressAfter(3); // opening, scale, first person; "Abbruch" at the second
        EXPECT_EQ(RecalcAllBalances(p.db.Connection(), 2024), 1);
        EXPECT_TRUE(p.BalanceOf(2024, 7));
        EXPECT_FALSE(p.BalanceOf(2024, 8));
    }
    {
        Planner p;
        p.Balance(2024, 7, 1);
        p.db.Connection().FailNthWrite(3);
        dialogs::Recorder shown;
        EXPECT_THROW(RecalcAllBalances(p.db.Connection(), 2024), db::Error);
        EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 7)->rest, 1);
        EXPECT_FALSE(p.BalanceOf(2024, 8));
        EXPECT_FALSE(Progress().visible);
    }
}

// Two personnel rows carry number 8: the recalculation reports 3, yet the collective booking adds
// only one item for person 8, and only two balance rows exist.
TEST(Balance, PersonNumberHeldTwiceEndsTheWalks)
{
    Planner p;
    p.Person(8, "Doppelt", 24);
    dialogs::Recorder shown;
    shown.QueueAnswers({true});
    EXPECT_EQ(RecalcAllBalances(p.db.Connection(), 2024), 3);
    const CollectiveAbsence input {At("2024-08-05"), At("2024-08-09"), Planner::Entry(Urlaub), "5",
                                   true, false};
    EXPECT_EQ(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input),
              CollectiveResult::Done);
    EXPECT_EQ(p.Items(8).size(), 1u);
    EXPECT_EQ(p.Count("url_main.adt"), 2);
}

// The item covering the day is searched within the person's items of the year; a found item is
// asked about first, and only after a yes is the closed period checked. A month is closed when its
// index, year * 12 + month, is at most Abschluss: 2024 * 12 + 3 locks March, 2024 * 12 + 2 only
// February.
TEST(SingleDelete, AsksAndRespectsTheClosedPeriod)
{
    struct Case
    {
        const char* name;
        const char* day;
        bool answer;
        int abschluss;
        DeleteResult result;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"no item on the day", "2024-03-11", true, 0, DeleteResult::NoItem, {}},
        {"declined", "2024-03-06", false, 0, DeleteResult::Declined, {"Löschen?"}},
        {"deleted", "2024-03-06", true, 0, DeleteResult::Deleted, {"Löschen?"}},
        {"March closed", "2024-03-06", true, 2024 * 12 + 3, DeleteResult::Locked,
         {"Löschen?", "Löschen gesperrt!"}},
        {"February closed only", "2024-03-06", true, 2024 * 12 + 2, DeleteResult::Deleted,
         {"Löschen?"}},
        {"item of last year is not this year's", "2024-01-02", true, 0, DeleteResult::NoItem, {}},
    };
    for (const Case& c : cases) {
        Planner p;
        p.settings.Abschluss = c.abschluss;
        p.Item(7, "2024-03-04", "2024-03-08").Item(7, "2023-12-28", "2024-01-03");
        dialogs::Recorder shown;
        shown.QueueAnswers({c.answer});
        EXPECT_EQ(DeleteAbsenceAt(p.db.Connection(), p.settings, 7, 2024, At(c.day)), c.result)
            << c.name;
        EXPECT_EQ(shown.Texts(), c.texts) << c.name;
        EXPECT_EQ(p.Items(7).size(), c.result == DeleteResult::Deleted ? 1u : 2u) << c.name;
    }
}

// The dates are taken in order whatever order they are entered, and the question shows them as
// 05.08.24 to 09.08.24. The days text "5,0" is read as 5. Person 8, who already has an item on the
// first day, and inactive person 9 get no booking; person 9 also gets no balance row.
TEST(Collective, BooksEveryActivePersonWithoutItemOnTheFirstDay)
{
    Planner p;
    p.Person(9, "Inaktiv", 20, false);
    p.Item(8, "2024-08-05", "2024-08-06", Krank);
    dialogs::Recorder shown;
    shown.QueueAnswers({true});
    const CollectiveAbsence input {At("2024-08-09"), At("2024-08-05"), Planner::Entry(Urlaub), "5,0",
                                   true, false};
    EXPECT_EQ(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input),
              CollectiveResult::Done);
    EXPECT_EQ(shown.Texts(),
              std::vector<std::string> {"Sammelbuchung für alle Personen von 05.08.24 bis 09.08.24 ?"});
    const auto items7 = p.Items(7);
    ASSERT_EQ(items7.size(), 1u);
    EXPECT_EQ(items7[0].tage, 5);
    EXPECT_EQ(items7[0].tagVon, At("2024-08-05"));
    EXPECT_EQ(items7[0].tagBis, At("2024-08-09"));
    EXPECT_EQ(items7[0].masterId, p.BalanceOf(2024, 7)->id);
    ASSERT_EQ(p.Items(8).size(), 1u);
    EXPECT_EQ(p.Items(8)[0].art, Krank);
    EXPECT_TRUE(p.Items(9).empty());
    EXPECT_FALSE(p.BalanceOf(2024, 9));
    // Every balance of the year was recomputed afterwards.
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 7)->rest, 25);
    EXPECT_DOUBLE_EQ(p.BalanceOf(2024, 8)->rest, 24);
}

// Checks run in this order: the closed month of the earlier date, then both dates inside the year,
// then, for more than 29 calendar days, a question about the length before the usual confirmation.
// A no to either question ends the run as Declined with nothing stored.
TEST(Collective, RefusalsAndQuestions)
{
    struct Case
    {
        const char* name;
        const char* first;
        const char* second;
        int abschluss;
        std::vector<bool> answers;
        CollectiveResult result;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"first date in a closed month", "2024-03-31", "2024-04-02", 2024 * 12 + 3, {},
         CollectiveResult::Locked, {"Zeitbereich gesperrt!"}},
        {"dates entered reversed: the earlier one is tested", "2024-04-02", "2024-03-31",
         2024 * 12 + 3, {}, CollectiveResult::Locked, {"Zeitbereich gesperrt!"}},
        {"reversed after the closed month", "2024-04-05", "2024-04-02", 2024 * 12 + 3, {true},
         CollectiveResult::Done, {"Sammelbuchung für alle Personen von 02.04.24 bis 05.04.24 ?"}},
        {"into next year", "2024-12-30", "2025-01-02", 0, {}, CollectiveResult::OtherYear,
         {"Nur für das aktuelle Jahr möglich!"}},
        {"from last year", "2023-12-30", "2024-01-02", 0, {}, CollectiveResult::OtherYear,
         {"Nur für das aktuelle Jahr möglich!"}},
        {"29 calendar days are not asked", "2024-06-01", "2024-06-29", 0, {true},
         CollectiveResult::Done, {"Sammelbuchung für alle Personen von 01.06.24 bis 29.06.24 ?"}},
        {"longer asks first", "2024-06-01", "2024-06-30", 0, {false}, CollectiveResult::Declined,
         {"Sammelbuchung > 4 Wochen. Trotzdem buchen?"}},
        {"declined", "2024-06-03", "2024-06-07", 0, {false}, CollectiveResult::Declined,
         {"Sammelbuchung für alle Personen von 03.06.24 bis 07.06.24 ?"}},
    };
    for (const Case& c : cases) {
        Planner p;
        p.settings.Abschluss = c.abschluss;
        dialogs::Recorder shown;
        for (bool a : c.answers)
            shown.QueueAnswers({a});
        const CollectiveAbsence input {At(c.first), At(c.second), Planner::Entry(Urlaub), "", true,
                                       false};
        EXPECT_EQ(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input), c.result)
            << c.name;
        EXPECT_EQ(shown.Texts(), c.texts) << c.name;
        const bool booked = c.result == CollectiveResult::Done;
        // A booked run adds one item for each of the two active persons.
        EXPECT_EQ(p.Count("url_item.adt"), booked ? 2 : 0) << c.name;
        if (booked) {
            EXPECT_FALSE(p.Items(7)[0].tage) << c.name; // "" reads as 0, emptied by the recount
        }
    }
}

// Deletion removes only items whose first and last days equal the range exactly, and only for
// persons with a balance row of the year: person 8's item ending a day earlier and person 10, who
// has no row, keep theirs.
TEST(Collective, DeletesOnlyExactItemsOfPersonsWithBalance)
{
    Planner p;
    p.Item(7, "2024-08-05", "2024-08-09").Item(7, "2024-08-12", "2024-08-12");
    p.Item(8, "2024-08-05", "2024-08-08"); // other last day: stays
    p.Balance(2024, 7, 0).Balance(2024, 8, 0);
    p.Person(10, "Ohne Saldo", 20);
    p.Item(10, "2024-08-05", "2024-08-09"); // no balance row: stays
    dialogs::Recorder shown;
    shown.QueueAnswers({true});
    const CollectiveAbsence input {At("2024-08-05"), At("2024-08-09"), Planner::Entry(Urlaub), "",
                                   false, true};
    EXPECT_EQ(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input),
              CollectiveResult::Done);
    EXPECT_EQ(shown.Texts().at(0),
              "Buchungen für alle Personen von 05.08.24 bis 09.08.24 löschen ?");
    ASSERT_EQ(p.Items(7).size(), 1u);
    EXPECT_EQ(p.Items(7)[0].tagVon, At("2024-08-12"));
    EXPECT_EQ(p.Items(8).size(), 1u);
    EXPECT_EQ(p.Items(10).size(), 1u);
}

// Whether the run fails at a write or is declined, every item and balance row stays as before and
// the progress display is hidden, so changes made before the failure are undone too.
TEST(Collective, FailedWriteOrNoLeavesDatabaseUnchanged)
{
    struct Case
    {
        const char* name;
        bool deleteMode;
        bool answer;
        int failAt; // 0: no failure
    };
    const Case cases[] = {
        {"booking: the recalculation after it fails", false, true, 3},
        {"deletion: second person's item fails", true, true, 2},
        {"deletion declined", true, false, 0},
    };
    for (const Case& c : cases) {
        Planner p;
        p.Item(7, "2024-08-05", "2024-08-09").Item(8, "2024-08-05", "2024-08-09");
        p.Balance(2024, 7, 0).Balance(2024, 8, 0);
        dialogs::Recorder shown;
        shown.QueueAnswers({c.answer});
        // Booking uses the free week 12 to 16 August; deletion uses the exact range of the
        // existing items.
        const CollectiveAbsence input {At(c.deleteMode ? "2024-08-05" : "2024-08-12"),
                                       At(c.deleteMode ? "2024-08-09" : "2024-08-16"),
                                       Planner::Entry(Urlaub), "5", true, c.deleteMode};
        if (c.failAt > 0) {
            p.db.Connection().FailNthWrite(c.failAt);
            EXPECT_THROW(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input), db::Error)
                << c.name;
        } else {
            EXPECT_EQ(CollectiveAbsenceRun(p.db.Connection(), p.settings, 2024, input),
                      CollectiveResult::Declined)
                << c.name;
        }
        EXPECT_EQ(p.Items(7).size(), 1u) << c.name;
        EXPECT_EQ(p.Items(8).size(), 1u) << c.name;
        EXPECT_EQ(p.Count("url_main.adt"), 2) << c.name;
        EXPECT_FALSE(Progress().visible) << c.name;
    }
}

// Only persons with a balance row of the year are checked, so person 9's two identical items go
// unreported. Each overlapping pair gives one line at its first shared day: 4 to 8 and 7 to 12
// March share 7 March first. The reversed item covers no day and collides with nothing. All lines
// are shown in one message list.
TEST(Collisions, OneLinePerItemAtItsFirstSharedDay)
{
    Planner p;
    p.Person(9, "Ohne Saldo", 20);
    p.Item(7, "2024-03-04", "2024-03-08").Item(7, "2024-03-07", "2024-03-12");
    p.Item(7, "2024-03-20", "2024-03-18"); // reversed: no days
    p.Item(7, "2024-12-30", "2025-01-05").Item(7, "2024-12-31", "2024-12-31");
    p.Item(8, "2024-05-01", "2024-05-02");
    p.Item(9, "2024-05-01", "2024-05-01").Item(9, "2024-05-01", "2024-05-01");
    p.Balance(2024, 7, 0).Balance(2024, 8, 0);
    dialogs::Recorder shown;
    // The call returns 3 here while the list holds the header and two person lines.
    EXPECT_EQ(CheckAbsenceCollisions(p.db.Connection(), 2024), 3);
    EXPECT_EQ(ErrorLines(), (std::vector<std::string> {
                                "Buchungskollisionen : ",
                                "Person 7      : Mehrfachbuchung ab 07.03.2024",
                                "Person 7      : Mehrfachbuchung ab 31.12.2024",
                            }));
    ASSERT_EQ(shown.ShownTexts().size(), 1u);
    EXPECT_EQ(shown.ShownTexts()[0].kind, dialogs::Kind::MessageList);
    EXPECT_FALSE(Progress().visible);
}

// With no overlap only the message is shown and the call returns 0.
TEST(Collisions, NoneFoundIsSaid)
{
    Planner p;
    p.Item(7, "2024-03-04", "2024-03-08").Item(7, "2024-03-11", "2024-03-12");
    p.Balance(2024, 7, 0);
    dialogs::Recorder shown;
    EXPECT_EQ(CheckAbsenceCollisions(p.db.Connection(), 2024), 0);
    EXPECT_EQ(shown.Texts(), std::vector<std::string> {"Keine Buchungskollisionen gefunden!"});
}

// Items whose first day is after their last have their dates exchanged; the count of swapped items
// is returned, so a second run finds none and returns 0.
TEST(ReversedItems, AreSwapped)
{
    Planner p;
    p.Item(7, "2024-03-08", "2024-03-04").Item(7, "2024-04-01", "2024-04-02");
    p.Item(8, "2024-05-10", "2024-05-01");
    EXPECT_EQ(SwapReversedAbsences(p.db.Connection()), 2);
    EXPECT_EQ(p.Items(7)[0].tagVon, At("2024-03-04"));
    EXPECT_EQ(p.Items(7)[0].tagBis, At("2024-03-08"));
    EXPECT_EQ(p.Items(8)[0].tagBis, At("2024-05-10"));
    EXPECT_EQ(SwapReversedAbsences(p.db.Connection()), 0);
}

// Abschluss 0 closes no month; the time of day is ignored, so 31 March at 23:00 still falls in the
// closed March, while 1 April is open.
TEST(ClosedPeriod, MonthIndexComparison)
{
    EXPECT_FALSE(MonthClosed(0, At("1900-01-01")));
    EXPECT_TRUE(MonthClosed(2024 * 12 + 3, At("2024-03-31 23:00")));
    EXPECT_FALSE(MonthClosed(2024 * 12 + 3, At("2024-04-01")));
}
