// names.h: table, field and index names as the layer compares and writes them: without regard
// to ASCII case, quoted as SQL identifiers, index field lists split at ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {

bool EqualNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view s);
std::string UpperAscii7(std::string_view s); // a to z only
// `text` between two `quote` characters, those inside doubled: an SQL name or string literal.
std::string Quoted(std::string_view text, char quote);
std::string QuoteIdentifier(std::string_view name); // "name" with inner quotes doubled
// "PERSNR;BUCHZEIT" -> {"PERSNR", "BUCHZEIT"}; "," separates too; blanks around names dropped.
std::vector<std::string> SplitFieldList(std::string_view list);
// The table name inside the engine for a table file name: "PRS_MAIN.adt" -> "prs_main",
// "#rechte.adt" -> "#rechte". Names are compared without regard to case.
std::string TableNameOf(std::string_view fileName);

} // namespace kavor::db
