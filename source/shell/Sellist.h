// Sellist.h: the lookup's logic without its window: the one program-wide lookup result, the
// live filter over the chosen columns, and the index choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {
class Dataset;
}

namespace kavor {

// The row chosen by the last lookup that ended with OK: field names and values as text.
class TLookuptableResult
{
public:
    int Count() const { return static_cast<int>(m_names.size()); }
    // n empty slots; every lookup starts so, also one that is later cancelled.
    void SetLookupSize(int n);
    void PutLookupValue(int i, std::string fieldName, std::string value); // i outside: ignored
    // Names compared after UpperAscii on both sides; "" when there is no such field.
    std::string GetLookupValue(std::string_view fieldName) const;
    // Every field of the dataset's current row (empty text for an empty field).
    void TakeRow(db::Dataset& dataset);

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
};

TLookuptableResult& LookupResult();
std::string GetLookupValue(std::string_view fieldName);

// The live filter. `choice` 0 is "Alle Felder", n >= 1 the n-th filter field. A row is
// accepted when the filter is empty or SearchKey(filter) occurs in SearchKey of the chosen
// field's text (of any filter field for "Alle Felder").
bool LookupFilterAccepts(std::string_view filter, int choice,
                         const std::vector<std::string>& fieldTexts);

// The filter fields of a lookup: the requested names the table has, in order, cut to 50
// characters, at most 51.
std::vector<std::string> LookupFilterFields(db::Dataset& table,
                                            const std::vector<std::string>& requested);

// The entry of `indexes` that the lookup preselects for `requested`: the last whose first
// characters equal UpperAscii(requested); -1 when none does.
int PreselectedIndex(const std::vector<std::string>& indexes, std::string_view requested);

// The person picker's text of a chosen row: "Persnr; Vorname Name".
std::string PersonPickText(const TLookuptableResult& result);

} // namespace kavor
