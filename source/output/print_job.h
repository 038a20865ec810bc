// print_job.h: the order of the sheets of a print job. Copies are collated: copy 1 of every copy
// name, then copy 2 of every copy name, each a complete document (or the one current page).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavor::output {

class OutputDocument;

struct PrintSheet
{
    std::size_t page = 0;  // index into the document's pages
    std::string copyName;  // UTF-8; empty without copy names
    bool newSheet = false; // a new sheet starts before this page
};

// copies below 1 print once. Within one copy, a new sheet starts before every page whose number
// is above 1 (as recorded), so pages of one copy follow each other on separate sheets.
std::vector<PrintSheet> PlanPrintJob(const OutputDocument& doc, bool all, std::size_t current,
                                     int copies);

// The action files (kind 101) of the document in order, paths as UTF-8; blank paths skipped.
std::vector<std::string> ActionFiles(const OutputDocument& doc);

} // namespace kavor::output
