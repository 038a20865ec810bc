/*
 * Tests the about information. AboutLines turns the collected facts about the installation and the
 * login into lines with a label, a tab and a value. RightsLevelText maps one rights character to
 * its word. RecordSystemInformation and RecordUserList record those lines and the login table into
 * an output document. PrintedTexts collects every text of every page and converts it from the
 * Windows-1252 code page, so the expected strings can be written as UTF-8.
 */
#include "test_database.h"

#include "../output/output_fixture.h"
#include "codepage.h"
#include "shell/about.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

std::vector<std::string> PrintedTexts(const output::OutputDocument& doc)
{
    std::vector<std::string> out;
    // Pages in order, and texts in stream order within each page.
    for (const auto& page : doc.Pages)
        for (const auto& t : output::test::Texts(page.Stream))
            out.push_back(Cp1252ToUtf8(t.text));
    return out;
}

} // namespace

TEST(AboutLines, ListTheInstallationLoginAndRights)
{
    // Only these fields are filled in; the rest keep their defaults.
    AboutFacts f;
    f.macAddress = "02-FC-00-00-00-01";
    f.workstationName = "KASSE-2";
    f.loginName = "AUTO";
    f.loginPersNr = 9999;
    f.loginRights = "3";
    const auto lines = AboutLines(f);
    // Always 28 lines here; the last one is empty.
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[0], "Lunderby Tolvrane");
    EXPECT_EQ(lines[1], "Version\t1.1,055");
    EXPECT_EQ(lines[3], "MAC-ID\t02-FC-00-00-00-01");
    EXPECT_EQ(lines[6], "Arbeitsplatzname\tKASSE-2");
    EXPECT_EQ(lines[7], "Anmeldung\tAUTO");
    EXPECT_EQ(lines[8], "Pers.Nr.\t9999");
    // Rights string "3": its first character gives configuration the level Admin. There is no
    // second character, so access rights has no text after the tab.
    EXPECT_EQ(lines[16], "Berechtigungen :");
    EXPECT_EQ(lines[17], "Konfiguration\tAdmin");
    EXPECT_EQ(lines[18], "Zugangsrechte\t"); // a blank: nothing after the tab
    EXPECT_EQ(lines[27], "");

    // '0' gives "-", '1' view, '2' change, '3' and '4' Admin; a blank or any other digit gives no
    // text.
    const std::pair<char, const char*> levels[] = {
        {'0', "-"}, {'1', "Ansehen"}, {'2', "Ändern"}, {'3', "Admin"}, {'4', "Admin"}, {' ', ""}, {'9', ""}};
    for (const auto& [c, text] : levels)
        EXPECT_EQ(RightsLevelText(c), text) << c;
}

TEST(AboutPrints, SystemInformationAndAnEmptyUserList)
{
    output::FixedWidthMeasurer measurer;
    output::OutputDocument doc(measurer, [] { return At("2024-03-04 07:58"); });
    AboutFacts f;
    f.loginName = "SUPERVISOR";
    // The title, the print time as dd.mm.yyyy hh:mm:ss, then the first line split at its tab into
    // label and value.
    RecordSystemInformation(doc, AboutLines(f), At("2024-03-04 07:58"));
    const auto texts = PrintedTexts(doc);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Lunderby Tolvrane Systeminformationen");
    EXPECT_EQ(texts[1], "Gedruckt 04.03.2024 07:58:00");
    EXPECT_EQ(texts[2], "Version");
    EXPECT_EQ(texts[3], "1.1,055");

    auto db = TestDatabase::Create();
    output::OutputDocument list(measurer, [] { return At("2024-03-04 07:58"); });
    // An empty login table prints only the title with its time and the six column headers.
    RecordUserList(list, db.Connection(), At("2024-03-04 07:58"));
    EXPECT_EQ(PrintedTexts(list),
              (std::vector<std::string> {"Lunderby Tolvrane: Aktuelle Nutzerliste, 04.03.2024 07:58:00",
                                         "MAC", "AP.Name", "IP", "Rechner", "Login-Name",
                                         "Login-Zeit"}));

    // One login row: its time is the last text, and six texts back is its first column, the ID.
    db.WithRow("login.adt", {{"ID", "02-FC"}, {"User", "MEIER"}, {"Zeit", At("2024-03-04 07:00")}});
    output::OutputDocument one(measurer, [] { return At("2024-03-04 07:58"); });
    RecordUserList(one, db.Connection(), At("2024-03-04 07:58"));
    const auto rows = PrintedTexts(one);
    EXPECT_EQ(rows.back(), "04.03.2024 07:00:00");
    EXPECT_EQ(rows[rows.size() - 6], "02-FC");
}
