/*
 * Builds the program-information lines as "label, tab, value" text from `AboutFacts` and the
 * product constants. It also records two printed documents into an `OutputDocument`: one from
 * those lines, and the workstation list read from `login.adt`. Both documents stamp the `now`
 * value that the caller passes in, so this code never reads the clock.
 */
#include "shell/about.h"

#include "db/table.h"
#include "output/output.h"
#include "server_address.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/common.h"

namespace kavor {

std::string RightsLevelText(char level)
{
    switch (level) {
    case '0': return "-";
    case '1': return "Ansehen";
    case '2': return "Ändern";
    case '3':
    // '4' shares the admin text with '3'.
    case '4': return "Admin";
    default: return {};
    }
}

std::vector<std::string> AboutLines(const AboutFacts& f)
{
    // There are 17 fixed lines, one per area and a closing empty line, which makes 28 in all. The
    // first line, the product name, has no tab.
    std::vector<std::string> lines = {
        ProductName,
        std::string("Version\t") + ProgramVersion,
        "",
        "MAC-ID\t" + f.macAddress,
        "ADS-Treiber\t" + f.clientVersion,
        "",
        "Arbeitsplatzname\t" + f.workstationName,
        "Anmeldung\t" + f.loginName,
        "Pers.Nr.\t" + std::to_string(f.loginPersNr),
        "Sachbearbeiter\t" + f.loginUserName,
        "",
        "Alias\t" + MaskedAddress(f.databaseAlias), // an address given as the alias by mistake
        "Programmpfad\t" + f.programPath,
        "Datenpfad\t" + MaskedAddress(f.dataPath), // shown and printed: never the password
        "Server\t" + f.serverType,
        "",
        "Berechtigungen :",
    };
    for (size_t area = 0; area < AreaNames.size(); ++area) {
        // A rights text shorter than the area list gives ' ' for the missing areas, which shows no
        // level text.
        const char level = area < f.loginRights.size() ? f.loginRights[area] : ' ';
        lines.push_back(std::string(AreaNames[area] ? AreaNames[area] : "") + "\t"
                        + RightsLevelText(level));
    }
    lines.push_back("");
    return lines;
}

static std::string Stamp(double now)
{
    // The day in `DateToDMY4` form and the time from `output::LongTimeText`, joined by a blank.
    return DateToDMY4(now) + " " + output::LongTimeText(now);
}

void RecordSystemInformation(output::OutputDocument& doc, const std::vector<std::string>& lines,
                             double now)
{
    doc.NewDocument(std::string(ProductName) + " Systeminformation");
    doc.SetFont("Arial", 12, "B", 0);
    doc.PutText(std::string(ProductName) + " Systeminformationen", 1, 0);
    doc.NewLine();
    doc.PutText("Gedruckt " + Stamp(now), 1, 0);
    doc.NewLine();
    doc.PutLine(6, 170);
    doc.NewLine();
    doc.SetFont("Arial", 10, "", 0);
    // Starts at 1: the product-name line is skipped, because the heading above already names the
    // product.
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto tab = lines[i].find('\t');
        // Empty lines and "Berechtigungen :" have no tab and are printed whole at the margin.
        if (tab == std::string::npos) {
            doc.PutText(lines[i], 1, 0);
        } else {
            doc.PutText(lines[i].substr(0, tab), 1, 0);
            doc.SetPos(50, -100);
            doc.PutText(TrimBlanks(PadRightCut(lines[i].substr(tab + 1), 200)), 1, 0); // at most 200
        }
        doc.NewLine();
    }
}

void RecordUserList(output::OutputDocument& doc, db::Connection& connection, double now)
{
    doc.NewDocument(std::string(ProductName) + " Nutzerliste ");
    doc.SetFont("Arial", 12, "B", 0);
    doc.PutText(std::string(ProductName) + ": Aktuelle Nutzerliste, " + Stamp(now), 1, 0);
    doc.NewLine(2);
    doc.SetFont("Arial", 8, "I", 0);
    // There are six headings. Each data row below fills five field columns, then the login time.
    for (const char* head : {"MAC", "AP.Name", "IP", "Rechner", "Login-Name", "Login-Zeit"})
        doc.PutText(head, 2, 30);
    doc.SetFont("Arial", 8, "", 0);
    doc.NewLine();
    doc.PutLine(6, 170);
    doc.NewLine();
    db::Table login(connection, "login.adt");
    login.SetIndexFieldNames("ID");
    login.Open();
    for (login.First(); !login.Eof(); login.Next()) {
        for (const char* field : {"ID", "LocalName", "IP", "Cname", "User"})
            doc.PutText(login.FieldByName(field).AsString(), 2, 30);
        const auto& zeit = login.FieldByName("Zeit");
        // A null time still prints an empty cell, so the row keeps its six columns.
        doc.PutText(zeit.IsNull() ? std::string() : Stamp(zeit.AsDateTime()), 2, 30);
        doc.NewLine();
    }
    login.Close();
    doc.NewLine();
    doc.PutLine(6, 170);
}

} // namespace kavor
