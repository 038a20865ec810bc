/*
 * Turns a document into the collated order of sheets to print, lists its action files, and reads
 * and writes the printer set-up file through the INI parser and the whole-file helpers. The
 * functions share no state and need no order of calls.
 */
#include "output/print_job.h"

#include "output/command_stream.h"
#include "output/output.h"

#include "ini_file.h"
#include "input_file.h"
#include "save_file.h"

#include <charconv>
#include <system_error>
#include <variant>

namespace kavor::output {

std::vector<PrintSheet> PlanPrintJob(const OutputDocument& doc, bool all, std::size_t current,
                                     int copies)
{
    std::vector<PrintSheet> sheets;
    if (doc.Pages.empty())
        return sheets;
    if (copies < 1)
        copies = 1;
    const std::size_t names = doc.CopyNames.empty() ? 1 : doc.CopyNames.size();
    // A current index past the pages falls back to the first page instead of failing.
    if (current >= doc.Pages.size())
        current = 0;
    for (int c = 1; c <= copies; ++c) {
        for (std::size_t j = 0; j < names; ++j) {
            const std::string name = doc.CopyNames.empty() ? std::string() : doc.CopyNames[j];
            // Only the job's very first sheet starts without a new sheet; each later copy or copy
            // name begins on a fresh one.
            bool next = !(c == 1 && j == 0);
            if (!all) {
                sheets.push_back({current, name, next});
                continue;
            }
            for (std::size_t p = 0; p < doc.Pages.size(); ++p) {
                // Example: two copies, no copy names, pages numbered 1 and 2: page 0 without a new
                // sheet, page 1 new, then the second copy's page 0 new and page 1 new.
                next = next || doc.Pages[p].Number > 1;
                sheets.push_back({p, name, next});
                next = false;
            }
        }
    }
    return sheets;
}

std::vector<std::string> ActionFiles(const OutputDocument& doc)
{
    std::vector<std::string> files;
    RecordReader reader(doc.ActionStream, false);
    while (auto record = reader.Next()) {
        const auto* action = std::get_if<ActionRecord>(&*record);
        // Empty paths and paths of spaces only are skipped.
        if (action && action->file.find_first_not_of(' ') != std::string::npos)
            files.push_back(FromStreamText(action->file));
    }
    return files;
}

Result<std::optional<PrinterSetup>> ReadPrinterSetup(const std::filesystem::path& file)
{
    std::error_code ec;
    // An existence check that fails counts as no file, so the current printer stays.
    if (!std::filesystem::exists(file, ec))
        return std::optional<PrinterSetup>();
    const auto text = ReadWholeFile(file, MaxPrinterSetupBytes,
                                    "Die Druckereinstellung " + file.string() + " ist größer als "
                                        + std::to_string(MaxPrinterSetupBytes >> 10) + " KB.");
    if (!text)
        return Failure{text.Error()};
    const IniFile ini = IniFile::Parse(*text);
    PrinterSetup setup;
    setup.printerName = ini.ReadString("Printer", "Name");
    const std::string duplex = ini.ReadString("Printer", "Duplex");
    int value = 0;
    // A Duplex value that does not start with a decimal number leaves the mode at 0.
    if (std::from_chars(duplex.data(), duplex.data() + duplex.size(), value).ec == std::errc())
        setup.duplex = value;
    return std::optional<PrinterSetup>(std::move(setup));
}

Result<void> WritePrinterSetup(const std::filesystem::path& file, const PrinterSetup& setup)
{
    // Lines end in CR LF, in the layout ReadPrinterSetup parses back.
    return SaveWholeFile(file,
                         "[Printer]\r\nName=" + setup.printerName
                             + "\r\nDuplex=" + std::to_string(setup.duplex) + "\r\n");
}

} // namespace kavor::output
