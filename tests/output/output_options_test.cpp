// The output options: defaults on a first start, a round trip through the stored values, names
// found whatever their case, and the dialog's conversions.
#include "output/output_options.h"
#include "output/table_export.h"

#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace kavor::output;

namespace {

// Each test gets its own temporary folder, so values stored by one test are never seen by another.
QString IniFile(const kavor::test::TempDir& dir)
{
    return QString::fromStdString((dir.Path() / "VADEROZ_Output.ini").string());
}

} // namespace

TEST(OutputOptions, FirstStartGivesTheDefaults)
{
    kavor::test::TempDir dir;
    // The ini file does not exist yet, so the load finds no keys at all, as on a first start.
    QSettings settings(IniFile(dir), QSettings::IniFormat);
    const toutputoption o = LoadOutputSettings(settings);
    EXPECT_TRUE(o.Dialog);
    EXPECT_EQ(o.Resolution, 200);
    EXPECT_EQ(o.ExportType, 0);
    EXPECT_EQ(o.ExportZiel, 0);
    EXPECT_EQ(o.AcrobatExe, "C:\\Programme\\Adobe\\Acrobat 7.0\\Reader\\AcroRd32.exe");
    EXPECT_EQ(o.AcrobatParameter, "/p /h");
}

TEST(OutputOptions, SavedValuesReadBack)
{
    kavor::test::TempDir dir;
    toutputoption o;
    o.Username = "Jürgen";
    o.TempPfad = "/tmp/x";
    o.Absender = "a@b.de";
    o.Gruss = "Hallo\nGrüße";
    o.Resolution = 150;
    o.Dialog = false;
    o.OffsetLeft = 2.5;
    o.OffsetTop = -1.25;
    o.ExportType = 3;
    o.ExportZiel = 1;
    o.AcrobatExe = "acro";
    // An empty string must read back empty rather than as the default "/p /h", or the comparison
    // fails.
    o.AcrobatParameter = "";
    {
        QSettings settings(IniFile(dir), QSettings::IniFormat);
        SaveOutputSettings(settings, o);
    }
    QSettings settings(IniFile(dir), QSettings::IniFormat);
    EXPECT_EQ(LoadOutputSettings(settings), o);
}

TEST(OutputOptions, ValueNamesIgnoreCaseAndBadValuesGiveDefaults)
{
    kavor::test::TempDir dir;
    QSettings settings(IniFile(dir), QSettings::IniFormat);
    // The key is written in lower case, yet it is still read into Resolution.
    settings.setValue("PDF/resolution", 300);
    // "kaputt" is not a boolean, so Dialog keeps its default of true; "abc" is not a number, so
    // OffsetLeft becomes 0; the string "2" is read as the number 2.
    settings.setValue("PRINTER/dialog", "kaputt");
    settings.setValue("PRINTER/OffsetLeft", "abc");
    settings.setValue("EXPORT/ExportType", "2");
    const toutputoption o = LoadOutputSettings(settings);
    EXPECT_EQ(o.Resolution, 300);
    EXPECT_TRUE(o.Dialog);
    EXPECT_EQ(o.OffsetLeft, 0);
    EXPECT_EQ(o.ExportType, 2);
}

TEST(OutputOptions, DialogConversions)
{
    // 200 sits at index 2 of the resolution list, while 120 is not listed.
    EXPECT_EQ(ResolutionEntryIndex(200), 2);
    EXPECT_EQ(ResolutionEntryIndex(120), -1); // shown with no entry selected

    struct Case
    {
        const char* text;
        double mm;
    };
    // Both comma and point are accepted, and surrounding spaces are dropped. The value is rounded
    // to four places, so -1,23456 gives -1.2346. A unit suffix, empty text or a value beyond
    // double range gives 0.
    const Case cases[] = {{"2,5", 2.5}, {"2.5", 2.5}, {" -1,23456 ", -1.2346}, {"", 0}, {"abc", 0},
                          {"1,5mm", 0}, {"1e400", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseOffsetMm(c.text), c.mm) << c.text;
    EXPECT_EQ(FormatOffsetMm(2.5), "2,5000");
    EXPECT_EQ(FormatOffsetMm(-0.12345), "-0,1235");
}

TEST(OutputOptions, AStoredValueOutsideTheListsIsKept)
{
    // Read as stored (the dialog shows and keeps it); an export type beyond the list exports CSV.
    struct Case
    {
        const char* key;
        int value;
        // A pointer to member lets one loop set whichever int field the case names.
        int toutputoption::*field;
    };
    const Case cases[] = {{"PDF/Resolution", 120, &toutputoption::Resolution},
                          {"PDF/Resolution", 0, &toutputoption::Resolution},
                          {"EXPORT/EXPORTTYPE", -1, &toutputoption::ExportType},
                          {"EXPORT/EXPORTTYPE", 5, &toutputoption::ExportType},
                          {"EXPORT/EXPORTZIEL", 2, &toutputoption::ExportZiel},
                          {"EXPORT/EXPORTZIEL", -1, &toutputoption::ExportZiel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        kavor::test::TempDir dir;
        QSettings settings(IniFile(dir), QSettings::IniFormat);
        settings.setValue(c.key, c.value);
        // expected holds defaults, so the comparison also checks that every other field kept its
        // default.
        toutputoption expected;
        expected.*c.field = c.value;
        EXPECT_EQ(LoadOutputSettings(settings), expected);
    }
    // Loading keeps out-of-range export types, and only the export itself falls back to CSV.
    EXPECT_EQ(EffectiveExportType(5), ExportCsv);
    EXPECT_EQ(EffectiveExportType(-1), ExportCsv);
}
