/*
 * Holds the area names and the login state, and reads rights levels out of a text with one digit
 * per area.
 */
#include "shell/common.h"

namespace kavor {

const std::array<const char*, PermissionAreaCount> AreaNames = {
    "Konfiguration", "Zugangsrechte", "Stammdaten", "Bewegungsdaten", "Übersicht",
    "Auswertung",    "Fehlzeitplaner", "Reports",   "Admin",          "",
};

// Function-static, so every caller shares one login state.
LoginState& Login()
{
    static LoginState state;
    return state;
}

int PermissionLevel(const std::string& rights, int area)
{
    // Example: rights "1230". Area 3 reads '3' and gives level 3, while area 5 lies past the text
    // and gives 0.
    if (area < 1 || area > PermissionAreaCount || static_cast<size_t>(area) > rights.size())
        return 0;
    const char c = rights[static_cast<size_t>(area - 1)];
    // A digit above 3 also passes `CanEdit` and `IsAdmin`, since those compare with >=.
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

bool CanEdit(const std::string& rights, int area)
{
    return PermissionLevel(rights, area) >= LevelEdit;
}

bool IsAdmin(const std::string& rights, int area)
{
    return PermissionLevel(rights, area) >= LevelAdmin;
}

int PermissionLevel(int area)
{
    return PermissionLevel(Login().LoginRights, area);
}

bool CanEdit(int area)
{
    return CanEdit(Login().LoginRights, area);
}

bool IsAdmin(int area)
{
    return IsAdmin(Login().LoginRights, area);
}

bool FormReadOnly(const std::string& rights, int area, bool forceReadOnly)
{
    return forceReadOnly || PermissionLevel(rights, area) <= LevelView;
}

} // namespace kavor
