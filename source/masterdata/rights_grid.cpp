#include "masterdata/rights_grid.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

#include <algorithm>

namespace kavor {

static constexpr std::array<const char*, 4> LevelColumns = {"Kein", "Ans", "Edit", "Adm"};

RightsLevels ReadRightsLevels(std::string_view freigabe)
{
    RightsLevels levels {};
    size_t area = 0;
    for (size_t i = 0; i < freigabe.size() && area < levels.size(); ++i) {
        const auto c = static_cast<unsigned char>(freigabe[i]);
        if ((c & 0xC0) == 0x80)
            continue; // the rest of a character already counted
        if (c >= '0' && c <= '9')
            levels[area] = Clamp(c - '0', LevelNone, LevelAdmin);
        ++area;
    }
    return levels;
}

std::string RightsText(const RightsLevels& levels)
{
    std::string text;
    for (const int level : levels)
        text += static_cast<char>('0' + Clamp(level, LevelNone, LevelAdmin));
    return text;
}

const char* RightsColumn(int level)
{
    return level >= 0 && level < static_cast<int>(LevelColumns.size()) ? LevelColumns[level] : "";
}

int RightsLevelOfColumn(std::string_view field)
{
    const std::string upper = UpperAscii(field);
    for (size_t i = 0; i < LevelColumns.size(); ++i)
        if (upper == UpperAscii(LevelColumns[i]))
            return static_cast<int>(i);
    return -1;
}

static const db::TableDef& RightsTableDef()
{
    const auto& temporary = db::TemporaryTables();
    const auto it = std::find_if(temporary.begin(), temporary.end(),
                                 [](const db::TableDef& t) { return t.file == RightsTableName; });
    return *it;
}

RightsGrid::RightsGrid(db::Connection& db)
    : m_db(db)
    , m_table(std::make_unique<db::Table>(db, RightsTableName))
{
    // A table left by a window that could not drop it would hold twenty rows.
    m_db.DropTable(RightsTableName);
    m_db.CreateTable(RightsTableDef());
    m_table->SetExclusive(true);
    m_table->SetIndexFieldNames("");
    m_table->Open();
    FillAreas();
}

// The rows go with a lost server session (the table is made again empty): they are written anew
// as they stood, so that a later store does not take the lost rows for "no rights".
bool RightsGrid::FillAreas()
{
    if (!m_table->IsEmpty())
        return false;
    for (int area = 1; area <= PermissionAreaCount; ++area) {
        m_table->Append();
        m_table->FieldByName("Nr").SetAsInteger(area);
        m_table->FieldByName("Bereich").SetAsString(AreaNames[static_cast<size_t>(area - 1)]);
        const int shown = m_shown[static_cast<size_t>(area - 1)];
        for (size_t level = 0; level < LevelColumns.size(); ++level)
            m_table->FieldByName(LevelColumns[level])
                .SetAsBoolean(static_cast<int>(level) == shown);
        m_table->Post();
    }
    m_table->First();
    return true;
}

RightsGrid::~RightsGrid()
{
    try {
        m_table->Close();
        m_db.DropTable(RightsTableName);
    } catch (...) {
        // The table lives in this connection only and goes with it.
    }
}

void RightsGrid::Load(std::string_view freigabe)
{
    const RightsLevels levels = ReadRightsLevels(freigabe);
    EnsureOpen(*m_table);
    PostNormalized(*m_table);
    m_table->Refresh(); // the rows it holds may have gone with a lost server session
    FillAreas();
    m_table->First();
    for (size_t i = 0; i < levels.size() && !m_table->Eof(); ++i) {
        m_table->Edit();
        for (size_t level = 0; level < LevelColumns.size(); ++level)
            m_table->FieldByName(LevelColumns[level])
                .SetAsBoolean(static_cast<int>(level) == levels[i]);
        m_table->Post();
        m_table->Next();
    }
    m_table->First();
    for (size_t i = 0; i < levels.size(); ++i)
        m_shown[i] = levels[i];
}

RightsLevels RightsGrid::Levels()
{
    RightsLevels levels {};
    EnsureOpen(*m_table);
    PostNormalized(*m_table);
    m_table->Refresh(); // the rows it holds may have gone with a lost server session
    FillAreas();
    m_table->First();
    for (size_t i = 0; i < levels.size() && !m_table->Eof(); ++i) {
        for (int level = LevelAdmin; level > LevelNone; --level) {
            if (m_table->FieldByName(LevelColumns[static_cast<size_t>(level)]).AsBoolean()) {
                levels[i] = level;
                break;
            }
        }
        m_table->Next();
    }
    m_table->First();
    return levels;
}

void RightsGrid::Click(int level)
{
    if (level < 0 || level >= static_cast<int>(LevelColumns.size()))
        return;
    EnsureOpen(*m_table);
    // Rows written anew stand on the first area, not on the one clicked: the click waits for
    // the next.
    if (FillAreas())
        return;
    try {
        EnsureEdit(*m_table);
        auto& clicked = m_table->FieldByName(LevelColumns[static_cast<size_t>(level)]);
        const bool ticked = !clicked.AsBoolean();
        for (const char* column : LevelColumns)
            m_table->FieldByName(column).SetAsBoolean(false);
        clicked.SetAsBoolean(ticked);
        const auto row = m_table->FieldByName("Nr").AsInteger() - 1;
        PostNormalized(*m_table);
        if (row >= 0 && row < PermissionAreaCount)
            m_shown[static_cast<size_t>(row)] = ticked ? level : -1;
    } catch (const db::Error&) {
        // The row went with a lost server session: the rows are written anew as they stood.
        if (m_table->Editing())
            m_table->Cancel();
        m_table->Refresh();
        if (!FillAreas())
            throw;
    }
}

} // namespace kavor
