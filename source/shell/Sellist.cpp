/*
 * Holds the one lookup result in a function-static object and fills it slot by slot from a
 * dataset's current row. `SetLookupSize` must run first, because `TakeRow` and `PutLookupValue`
 * only write slots that already exist. The filter helpers compare `SearchKey` forms of the filter
 * and field texts, `PreselectedIndex` picks an index by prefix, and `PersonPickText` builds its
 * text from three named values of a result.
 */
#include "shell/Sellist.h"

#include "db/dataset.h"
#include "shell/Funcs.h"

namespace kavor {

void TLookuptableResult::SetLookupSize(int n)
{
    // A negative size counts as 0. `assign` also drops every value of the previous lookup.
    const auto size = static_cast<size_t>(n > 0 ? n : 0);
    m_names.assign(size, std::string());
    m_values.assign(size, std::string());
}

void TLookuptableResult::PutLookupValue(int i, std::string fieldName, std::string value)
{
    if (i < 0 || i >= Count())
        return;
    m_names[static_cast<size_t>(i)] = std::move(fieldName);
    m_values[static_cast<size_t>(i)] = std::move(value);
}

std::string TLookuptableResult::GetLookupValue(std::string_view fieldName) const
{
    const std::string wanted = UpperAscii(fieldName);
    // The first slot with a matching name wins. Slots never filled keep an empty name and are
    // skipped.
    for (size_t i = 0; i < m_names.size(); ++i)
        if (!m_names[i].empty() && UpperAscii(m_names[i]) == wanted)
            return m_values[i];
    return {};
}

void TLookuptableResult::TakeRow(db::Dataset& dataset)
{
    const int n = dataset.FieldCount();
    // Stops at the smaller of the field count and the slot count, so with no `SetLookupSize`
    // before it nothing is stored.
    for (int i = 0; i < n && i < Count(); ++i) {
        db::Field& f = dataset.FieldAt(i);
        PutLookupValue(i, f.Name(), f.IsNull() ? std::string() : f.AsString());
    }
}

TLookuptableResult& LookupResult()
{
    static TLookuptableResult result;
    return result;
}

std::string GetLookupValue(std::string_view fieldName)
{
    return LookupResult().GetLookupValue(fieldName);
}

bool LookupFilterAccepts(std::string_view filter, int choice,
                         const std::vector<std::string>& fieldTexts)
{
    if (filter.empty())
        return true;
    const std::string key = SearchKey(filter);
    // A choice past the end of `fieldTexts` rejects every row. A choice below 1 falls through to
    // the all-fields search.
    if (choice >= 1) {
        const auto i = static_cast<size_t>(choice - 1);
        return i < fieldTexts.size() && SearchKey(fieldTexts[i]).find(key) != std::string::npos;
    }
    for (const auto& text : fieldTexts)
        if (SearchKey(text).find(key) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> LookupFilterFields(db::Dataset& table,
                                            const std::vector<std::string>& requested)
{
    std::vector<std::string> out;
    for (const auto& name : requested) {
        // The check runs before the push, so at most 51 names come out. Names the table lacks are
        // skipped and take no place.
        if (out.size() >= 51)
            break;
        if (table.FindField(name))
            out.push_back(TrimBlanks(PadRightCut(name, 50))); // names hold no blanks
    }
    return out;
}

int PreselectedIndex(const std::vector<std::string>& indexes, std::string_view requested)
{
    const std::string wanted = UpperAscii(requested);
    int chosen = -1;
    // Every match overwrites `chosen`, so the last one wins. For example, {"NAME", "NAMEVORNAME"}
    // with "name" gives 1. An empty request matches every entry.
    for (size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i].compare(0, wanted.size(), wanted) == 0)
            chosen = static_cast<int>(i);
    return chosen;
}

std::string PersonPickText(const TLookuptableResult& result)
{
    // Missing fields read as empty text, so the separators are always present, for example "; "
    // followed by a blank.
    return result.GetLookupValue("Persnr") + "; " + result.GetLookupValue("Vorname") + " "
        + result.GetLookupValue("Name");
}

} // namespace kavor
