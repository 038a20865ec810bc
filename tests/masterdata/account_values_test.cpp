#include "test_database.h"

#include "day_fraction.h"
#include "masterdata/Konten.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

TEST(AccountValues, ColumnTitlesComeFromTheAccountsIndex)
{
    auto db = TestDatabase::Create();
    db.WithRow("zk_main.adt", {{"Name", "GLEITZEIT"}, {"Index", 7}})
        .WithRow("zk_main.adt", {{"Name", "KAPUTT"}, {"Index", 120}});
    const auto titles = AccountColumnTitles(db.Connection());
    EXPECT_EQ(titles[6], "GLEITZEIT");
    EXPECT_EQ(titles[0], "");
    EXPECT_EQ(titles[98], "");
}

TEST(AccountValues, RangeOfAPersonsMonth)
{
    const auto r = RangeOf("17; Ada Kühn", "2025", 12);
    EXPECT_TRUE(r.apply);
    EXPECT_FALSE(r.detach);
    EXPECT_EQ(r.persNr, 17);
    EXPECT_EQ(r.from, At("2025-12-01"));
    EXPECT_NEAR(r.to, At("2026-01-01") - 1e-7, 1e-12);
    EXPECT_LT(r.to, At("2026-01-01"));
    EXPECT_GT(r.to, At("2025-12-31 23:59:59"));

    EXPECT_TRUE(RangeOf("", "2025", 3).detach);
    EXPECT_FALSE(RangeOf("17", "1999", 3).apply);
    const auto none = RangeOf("17;", "2025", 0);
    EXPECT_TRUE(none.apply);
    EXPECT_EQ(none.from, 0);
    EXPECT_EQ(none.to, 0);
}

TEST(AccountValues, StepsMonthsAndPersons)
{
    EXPECT_EQ(StepMonth({2025, 12}, 1).year, 2026);
    EXPECT_EQ(StepMonth({2025, 12}, 1).month, 1);
    EXPECT_EQ(StepMonth({2026, 1}, -1).year, 2025);
    EXPECT_EQ(StepMonth({2026, 1}, -1).month, 12);
    EXPECT_EQ(StepMonth({2026, 5}, -1).month, 4);

    auto db = TestDatabase::Create();
    db.WithRow("stat.adt", {{"PersNr", 3}, {"Name", "Arndt"}, {"Vorname", "Bo"}})
        .WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
    EXPECT_EQ(NeighbourPerson(db.Connection(), 3, 1), "7; Ada Kühn");
    EXPECT_EQ(NeighbourPerson(db.Connection(), 7, 1), "7; Ada Kühn"); // the last stays
    EXPECT_EQ(NeighbourPerson(db.Connection(), 7, -1), "3; Bo Arndt");
    EXPECT_FALSE(NeighbourPerson(db.Connection(), 5, 1));
}
