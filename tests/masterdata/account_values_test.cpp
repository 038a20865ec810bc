/*
 * Checks the account column titles read from zk_main.adt and the range RangeOf makes of a person
 * text, a year and a month.
 */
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
    // The row with Index 7 fills slot 6, one lower; slots without a row, and slot 98 despite Index
    // 120, stay empty.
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
    // The month ends 1e-7 of a day before 1 January, less than one second (about 1.16e-5 day), so
    // still after 23:59:59.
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

