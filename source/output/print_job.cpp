#include "output/print_job.h"

#include "output/command_stream.h"
#include "output/output.h"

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
    if (current >= doc.Pages.size())
        current = 0;
    for (int c = 1; c <= copies; ++c) {
        for (std::size_t j = 0; j < names; ++j) {
            const std::string name = doc.CopyNames.empty() ? std::string() : doc.CopyNames[j];
            bool next = !(c == 1 && j == 0);
            if (!all) {
                sheets.push_back({current, name, next});
                continue;
            }
            for (std::size_t p = 0; p < doc.Pages.size(); ++p) {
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
        if (action && action->file.find_first_not_of(' ') != std::string::npos)
            files.push_back(FromStreamText(action->file));
    }
    return files;
}

} // namespace kavor::output
