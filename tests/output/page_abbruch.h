// page_abbruch.h: what the tests of "Abbruch" within a page share: a page that takes seconds to
// draw, and an "Abbruch" that notes when it was pressed.
#pragma once

#include "output/command_stream.h"
#include "output/output.h"
#include "shell/divdialogs.h"

#include <chrono>
#include <string>
#include <vector>

namespace kavor::test {

// One page of `texts` short texts in ten columns, the first half in the upper half of the page
// and the second half in the lower: seconds of drawing for a million.
inline void LongPage(output::OutputDocument& d, int texts)
{
    output::TextRecord r;
    r.width = 18;
    r.height = 4;
    r.text = "Müller";
    for (int i = 0; i < texts; ++i) {
        r.x = r.anchorX = 15 + (i % 10) * 18;
        r.y = (i < texts / 2 ? 20 : 160) + ((i / 10) % 30) * 4;
        output::WriteRecord(d.Pages[0].Stream, r);
    }
}

// Presses "Abbruch" at the step CancelProgressAfter names, and notes when and at how many pages
// done; notes the title of each progress window opened.
class TimedAbbruch : public dialogs::Recorder
{
public:
    std::chrono::steady_clock::time_point pressedAt{};
    int pagesDone = -1;
    std::vector<std::string> titles;

    void ProgressChanged(const ProgressState& state) override
    {
        if (state.visible && state.ProgressMax == 0) // just opened
            titles.push_back(state.title);
        dialogs::Recorder::ProgressChanged(state);
        if (state.Cancelled && pagesDone < 0) {
            pressedAt = std::chrono::steady_clock::now();
            pagesDone = state.ProgressPos;
        }
    }
    double SecondsSincePressed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - pressedAt).count();
    }
};

} // namespace kavor::test
