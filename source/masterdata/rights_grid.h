// rights_grid.h: the user rights grid of the personnel window. A person's Freigabe holds one
// level digit per rights area; the grid shows it as the ten rows of the temporary table
// "#rechte.adt", one ticked box per row among Kein, Ans, Edit and Adm (levels 0 to 3).
#pragma once

#include "shell/common.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

inline constexpr const char* RightsTableName = "#rechte.adt";

using RightsLevels = std::array<int, PermissionAreaCount>;

// The level of each area from a Freigabe text: the area's character read as a number (0 when
// the text is shorter or the character is no digit), limited to 0..3. "23" gives Edit, Adm and
// eight times Kein; a 7 counts as Adm.
RightsLevels ReadRightsLevels(std::string_view freigabe);
// The Freigabe text of the levels: always ten digits.
std::string RightsText(const RightsLevels& levels);

// The flag column of a level ("Kein", "Ans", "Edit", "Adm") and back; -1 for any other column.
const char* RightsColumn(int level);
int RightsLevelOfColumn(std::string_view field);

// The temporary table "#rechte.adt" on the connection, opened exclusively, with its ten rows
// Nr 1 to 10 named after the areas (area 10 without a name), all boxes clear. Dropped again when
// the object goes.
class RightsGrid
{
public:
    explicit RightsGrid(db::Connection& db);
    ~RightsGrid();
    RightsGrid(const RightsGrid&) = delete;
    RightsGrid& operator=(const RightsGrid&) = delete;

    db::Table& Table() { return *m_table; }

    // Ticks the box of each area's level read from `freigabe`, clearing the others; the table
    // stands on the first row afterwards.
    void Load(std::string_view freigabe);
    // The levels the rows show: Adm 3, else Edit 2, else Ans 1, else 0 (also for a row without
    // a ticked box). The table stands on the first row afterwards.
    RightsLevels Levels();
    std::string Store() { return RightsText(Levels()); }
    // A click on the box of `level` in the current row: the box changes and the row's other
    // boxes are cleared, so that a row holds at most one ticked box.
    void Click(int level);

private:
    bool FillAreas();

    db::Connection& m_db;
    std::unique_ptr<db::Table> m_table;
    // The ticked level column of each area as last loaded or clicked, -1 for none.
    std::array<int, PermissionAreaCount> m_shown = [] {
        std::array<int, PermissionAreaCount> none{};
        none.fill(-1);
        return none;
    }();
};

} // namespace kavor
