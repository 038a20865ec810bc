// print_job.h: the order of the sheets of a print job. Copies are collated: copy 1 of every copy
// name, then copy 2 of every copy name, each a complete document (or the one current page).
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// A printer's set-up as a printer set-up file ("[Printer]", "Name=", "Duplex=") stores it.
struct PrinterSetup
{
    std::string printerName;
    int duplex = 0; // the printer's duplex mode, as the printing layer numbers it
};

// The most bytes a printer set-up file may have: it holds two lines.
inline constexpr std::uint64_t MaxPrinterSetupBytes = 64 << 10;

// The set-up a printer set-up file stores; nothing when there is no file of the name (the
// current printer stays). Only a plain file is read: a pipe would hold "Drucken" until some
// other program writes into it, and a device would never end. Such a name, a file that cannot be
// read or one larger than MaxPrinterSetupBytes fails with the reason ("Die Datei X kann nicht
// gelesen werden (Der Name ist keine gewöhnliche Datei.)").
Result<std::optional<PrinterSetup>> ReadPrinterSetup(const std::filesystem::path& file);
// The set-up into the file, replaced whole as a file the user named (SaveFile): a pipe or a
// write-protected file is refused with the reason.
Result<void> WritePrinterSetup(const std::filesystem::path& file, const PrinterSetup& setup);

} // namespace kavor::output
