// wait_feedback.h: what the program shows while a statement waits for another workstation
// (db/busy_wait.h): the busy cursor from the first 100 ms on, and its windows go on drawing
// themselves. Only what draws them runs meanwhile: layouts and paints the windows asked for.
// Timers (a window's deferred save among them), queued calls and the user's input wait for the
// end of the wait: what they run might write, which would wait behind the waiting write, or
// read through the waiting connection, which answers nothing until its turn. A paint that reads
// through that connection (a grid showing rows not read yet) gets an error at once and shows
// the rows after the wait.
#pragma once

#include "db/busy_wait.h"

namespace kavor::ui {

// Installs itself as the observer of this thread's waits while it lives.
class WaitFeedback : public db::WaitObserver
{
public:
    WaitFeedback();
    ~WaitFeedback() override;
    WaitFeedback(const WaitFeedback&) = delete;
    WaitFeedback& operator=(const WaitFeedback&) = delete;

    void Waiting(int waitedMs) override;
    void WaitEnded() override;

private:
    db::WaitObserver* m_before;
    bool m_cursor = false; // the busy cursor is set
};

} // namespace kavor::ui
