/*
 * Tests the holiday calculations. Easter Sunday is checked for known years, the generated list for
 * given state codes, and the storing into ftag.adt by GenerateHolidays, with same-date
 * replacement, optional deletion of the year first and refusal without a state. NewHoliday is
 * checked for its empty type and its duplicate-date check. Stored reads the table back in date
 * order, so expected lists compare line by line.
 */
#include "test_database.h"

#include "day_fraction.h"
#include "db/table.h"
#include "masterdata/ftag.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// "dd.mm.yyyy Name Typ" of every stored holiday in date order.
std::vector<std::string> Stored(db::Connection& c)
{
    std::vector<std::string> out;
    db::Table t(c, "ftag.adt");
    // Date order makes the expected vectors deterministic and puts the 2009 row last.
    t.SetIndexFieldNames("DATUM");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName("Datum").AsString() + " " + t.FieldByName("Bezeichnung").AsString()
                      + " " + t.FieldByName("Typ").AsString());
    return out;
}

} // namespace

TEST(EasterSunday, KnownYears)
{
    const std::pair<int, const char*> cases[] = {
        {2008, "2008-03-23"}, {2024, "2024-03-31"}, {2025, "2025-04-20"}, {2038, "2038-04-25"}};
    for (const auto& [year, date] : cases)
        EXPECT_EQ(FormatIsoDate(EasterSunday(year)), date) << year;
}

TEST(HolidayGenerator, BerlinGetsTheNationwideHolidaysOnly)
{
    auto db = TestDatabase::Create();
    // GenerateHolidays takes the year, the state code, whether the eves are added and whether the
    // year is deleted first, as the later calls show by their effects. Here there are no eves and
    // no deletion.
    ASSERT_TRUE(GenerateHolidays(db.Connection(), 2024, 2, false, false));
    EXPECT_EQ(Stored(db.Connection()),
              (std::vector<std::string> {
                  "01.01.2024 Neujahr 1", "29.03.2024 Karfreitag 1", "31.03.2024 Ostersonntag 1",
                  "01.04.2024 Ostermontag 1", "01.05.2024 Tag der Arbeit 1",
                  "09.05.2024 Christi Himmelfahrt 1", "19.05.2024 Pfingstsonntag 1",
                  "20.05.2024 Pfingstmontag 1", "03.10.2024 Tag der deutschen Einheit 1",
                  "25.12.2024 1. Weihnachtsfeiertag 1", "26.12.2024 2. Weihnachtsfeiertag 1"}));
}

TEST(HolidayGenerator, StateRulesAndSameDateReplacement)
{
    // Finds the first holiday with that name and compares only its date. A name not generated
    // yields false.
    auto has = [](const std::vector<Holiday>& list, const char* name, const char* date) {
        for (const auto& h : list)
            if (h.name == name)
                return FormatIsoDate(h.date) == date;
        return false;
    };
    // Buß- und Bettag moves with the year: 22 November 2017, 21 November 2018.
    EXPECT_TRUE(has(GeneratedHolidays(2017, 12, false), "Buß- und Bettag", "2017-11-22"));
    EXPECT_TRUE(has(GeneratedHolidays(2018, 12, false), "Buß- und Bettag", "2018-11-21"));
    // State 1 does not get it, so the same name and date are absent there.
    EXPECT_FALSE(has(GeneratedHolidays(2018, 1, false), "Buß- und Bettag", "2018-11-21"));
    EXPECT_TRUE(has(GeneratedHolidays(2024, 1, false), "Hl.drei Könige", "2024-01-06"));
    EXPECT_TRUE(has(GeneratedHolidays(2024, 15, false), "Reformationstag", "2024-10-31"));
    EXPECT_TRUE(has(GeneratedHolidays(2024, 15, false), "Fronleichnam", "2024-05-30"));

    // 2008: Ascension falls on 1 May and replaces "Tag der Arbeit"; the eves get type 2.
    auto db = TestDatabase::Create();
    // A type-3 company day inside 2008 and a 2009 row outside the generated year. They show what
    // generation and deletion leave alone.
    db.WithRow("ftag.adt", {{"Datum", At("2008-08-08")}, {"Bezeichnung", "Betriebsfest"}, {"Typ", 3}})
        .WithRow("ftag.adt", {{"Datum", At("2009-01-01")}, {"Bezeichnung", "Neujahr"}, {"Typ", 1}});
    ASSERT_TRUE(GenerateHolidays(db.Connection(), 2008, 2, true, false));
    const auto rows = Stored(db.Connection());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "01.05.2008 Christi Himmelfahrt 1"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "24.12.2008 Heiligabend 2"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "31.12.2008 Silvester 2"), rows.end());
    // A company day on a date the generator does not use survives generation without deletion.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "08.08.2008 Betriebsfest 3"), rows.end());

    // Deleting the year first removes only that year's rows.
    ASSERT_TRUE(GenerateHolidays(db.Connection(), 2008, 2, false, true));
    const auto again = Stored(db.Connection());
    EXPECT_EQ(std::find(again.begin(), again.end(), "08.08.2008 Betriebsfest 3"), again.end());
    // The 2009 row survives the deletion of 2008 and sorts last.
    EXPECT_EQ(again.back(), "01.01.2009 Neujahr 1");
}

TEST(HolidayGenerator, RefusesWithoutAStateAndWritesNothing)
{
    auto db = TestDatabase::Create();
    // -1 means no state chosen. The result carries the error text, and nothing is written even
    // though deletion was requested.
    const auto r = GenerateHolidays(db.Connection(), 2024, -1, true, true);
    EXPECT_EQ(r.Error(), "Bitte Bundesland auswählen");
    EXPECT_TRUE(Stored(db.Connection()).empty());
}

TEST(NewHoliday, GetsAnEmptyTypeAndRefusesATakenDate)
{
    auto db = TestDatabase::Create();
    db::Table t(db.Connection(), "ftag.adt");
    t.SetIndexFieldNames("DATUM");
    t.Open();
    // The time of day is not part of the key: the same date without a time counts as taken below.
    ASSERT_TRUE(NewHoliday(t, At("2024-06-14 10:30"), "Betriebsausflug"));
    EXPECT_TRUE(t.FieldByName("Typ").IsNull());
    EXPECT_EQ(NewHoliday(t, At("2024-06-14"), "doppelt").Error(), "Eintrag schon vorhanden");
    // The trailing blank is the empty Typ.
    EXPECT_EQ(Stored(db.Connection()), std::vector<std::string> {"14.06.2024 Betriebsausflug "});
}
