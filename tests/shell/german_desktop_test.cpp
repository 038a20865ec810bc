// Numbers as a German desktop would give the C library's locale (Qt sets it from the desktop):
// every number the program reads or writes keeps its own form, "," for the user and "." inside
// files, whatever LC_NUMERIC says.
#include "output/output_options.h"
#include "output/table_export.h"
#include "shell/Funcs.h"
#include "test_database.h"

#include "db/table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace kavor;

namespace {

// Switches LC_NUMERIC to the German locale before each test and restores the earlier setting after
// it. Without that locale installed, the test is skipped rather than failed.
class GermanDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        // A null argument only queries the setting. The text is copied because the returned
        // pointer may be overwritten by the next setlocale call.
        m_before = std::setlocale(LC_NUMERIC, nullptr);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps)";
        // The premise: the C library now reads "," and stops at ".".
        ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, m_before.c_str()); }

private:
    std::string m_before;
};

} // namespace

TEST_F(GermanDesktop, PrinterOffsetsAndExcelCells)
{
    struct Case
    {
        const char* text;
        double mm;
    };
    for (const Case& c : {Case {"1.5", 1.5}, Case {"2,25", 2.25}, Case {" -0,125 ", -0.125},
                          Case {"1,5mm", 0}}) {
        // ParseOffsetMm accepts "." or "," and surrounding blanks regardless of the locale, but
        // any trailing text such as "mm" makes the result 0.
        EXPECT_DOUBLE_EQ(output::ParseOffsetMm(c.text), c.mm) << c.text;
    }
    EXPECT_EQ(output::FormatOffsetMm(2.5), "2,5000");
    EXPECT_EQ(output::FormatOffsetMm(-0.12345), "-0,1235");

    // FormatOffsetMm always writes four decimals with ",". ExcelNumber reads only the file form
    // with ".", so "1,5" stays text even under this locale.
    EXPECT_EQ(output::ExcelNumber("12.5"), 12.5);
    EXPECT_EQ(output::ExcelNumber("-3"), -3);
    EXPECT_EQ(output::ExcelNumber("1,5"), std::nullopt); // text, as on any desktop
    EXPECT_EQ(output::ExcelNumber("1.2.3"), std::nullopt);
    EXPECT_EQ(output::ExcelNumber("-"), std::nullopt);
}

TEST_F(GermanDesktop, DoubleFieldsReadAndWriteTheProgramsForm)
{
    auto db = test::TestDatabase::Create();
    db.WithPerson(7, "Kühn");
    db::Table t(db.Connection(), "prs_main.adt");
    t.Open();
    t.First();
    // SetAsString takes either separator, and AsString shows "," with no trailing zeros, switching
    // to exponent form for very large or small values. Trailing text throws, and Cancel after each
    // case keeps the row unchanged.
    db::Field& f = t.FieldByName("JahresUrlaub");
    struct Case
    {
        const char* typed;
        double value;
        const char* shown;
    };
    const Case cases[] = {{"1,5", 1.5, "1,5"},
                          {"1.5", 1.5, "1,5"},
                          {" 30 ", 30, "30"},
                          {"-0,25", -0.25, "-0,25"},
                          {"1,5E20", 1.5e20, "1,5E20"},
                          {"0,000001", 1e-6, "1E-6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t.Edit();
        f.SetAsString(c.typed);
        EXPECT_DOUBLE_EQ(f.AsFloat(), c.value);
        EXPECT_EQ(f.AsString(), c.shown);
        t.Cancel();
    }
    t.Edit();
    EXPECT_ANY_THROW(f.SetAsString("1,5x"));
    t.Cancel();
}

TEST_F(GermanDesktop, HelpersRoundOnTheDecimalExpansion)
{
    EXPECT_EQ(FloatToStrW(2.675, 0, 2), "2,67");
    EXPECT_EQ(FloatToStrW(1234.5, 10, 2), "   1234,50");
    EXPECT_EQ(FloatToStrW(0.0005, 0, 3), "0,001");
    EXPECT_EQ(FloatToStrW(-1e-9, 0, 2), "0,00");
    EXPECT_DOUBLE_EQ(StrToFloatDef0("12,5"), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatDef0("7.25"), 7.25);
}
