// about.h: what the program information window shows and prints: the information lines (label,
// tab, value), the printed system information and the printed list of workstations.
#pragma once

#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}
namespace kavor::output {
class OutputDocument;
}

namespace kavor {

struct AboutFacts
{
    std::string macAddress;
    std::string clientVersion; // the table layer's version text
    std::string workstationName; // the name the workstation registers under (its host name)
    std::string loginName;
    int loginPersNr = 0;
    std::string loginUserName;
    std::string loginRights;
    std::string databaseAlias;
    std::string programPath;
    std::string dataPath;
    std::string serverType; // "Local", "Remote", "Internet"; empty when not connected
};

// The 28 information lines in their order.
std::vector<std::string> AboutLines(const AboutFacts& facts);

// The level text of one rights character: "0" "-", "1" "Ansehen", "2" "Ändern", "3"/"4"
// "Admin", anything else nothing.
std::string RightsLevelText(char level);

// "Systeminformation": every line from the second on, labels at the margin and values 50 mm
// from it (at most 200 characters). `now` is the moment printed as "Gedruckt ...".
void RecordSystemInformation(output::OutputDocument& doc, const std::vector<std::string>& lines,
                             double now);

// "Nutzerliste": the rows of login.adt in ID order, six 30 mm columns.
void RecordUserList(output::OutputDocument& doc, db::Connection& connection, double now);

} // namespace kavor
