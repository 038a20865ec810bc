// common.h: the login state and the rights tests. The rights text holds one digit per area;
// a blank or any other character counts as level 0, and an area outside 1 to 10 has level 0.
#pragma once

#include <array>
#include <string>

namespace kavor {

// Set by the login, read by every window.
struct LoginState
{
    std::string LoginName;
    int LoginPersNr = 0;
    std::string LoginUserName;
    std::string LoginRights; // one digit per PermissionArea
};
LoginState& Login();

enum PermissionArea : int {
    AreaKonfiguration = 1,
    AreaZugangsrechte = 2,
    AreaStammdaten = 3,
    AreaBewegungsdaten = 4,
    AreaUebersicht = 5,
    AreaAuswertung = 6,
    AreaFehlzeitplaner = 7,
    AreaReports = 8,
    AreaAdmin = 9,
    AreaUnnamed = 10,
};
inline constexpr int PermissionAreaCount = 10;

// The names of areas 1 to 10 (index 0 is area 1); area 10 has none.
extern const std::array<const char*, PermissionAreaCount> AreaNames;

enum RightsLevel : int { LevelNone = 0, LevelView = 1, LevelEdit = 2, LevelAdmin = 3 };

// The Tag that marks a control of an editing window as editable data.
inline constexpr int EditableTag = 1001;

int PermissionLevel(const std::string& rights, int area);
bool CanEdit(const std::string& rights, int area); // level 2 or more
bool IsAdmin(const std::string& rights, int area); // level 3 or more
// The same for the logged-in user.
int PermissionLevel(int area);
bool CanEdit(int area);
bool IsAdmin(int area);

// Whether a window of the area is locked for the user: level 1 or less, or forced.
bool FormReadOnly(const std::string& rights, int area, bool forceReadOnly);

} // namespace kavor
