// deferred_call.h: work a handler leaves for after the events being handled now (a layout to
// settle, a selection to finish, a repaint). It runs from a timer, never as a posted call: a
// wait for another workstation lets the windows draw but holds every timer (ui/wait_feedback.h),
// so deferred work waits for the end of the wait instead of running in its middle.
#pragma once

#include <functional>

class QObject;

namespace kavor::ui {

// Runs `call` once, `ms` milliseconds from now at the earliest, once the events being handled
// are done; not at all when `context` is gone by then.
void CallDeferred(QObject* context, std::function<void()> call, int ms = 0);

// The part of a window's show, paint or resize step that reads the database. A wait for
// another workstation lets the window system's requests through, so a window restored from
// the task bar meanwhile is shown, laid out and painted in the middle of the wait, while the
// waiting connection answers nothing: then the read runs once the wait is over, and the rest of
// the step runs at once. Otherwise it runs at once. Asked again before it ran, it runs once.
class ReadAfterWait
{
public:
    // `context` owns this (a member of the window) and bounds the deferred read's life.
    ReadAfterWait(QObject* context, std::function<void()> read);
    ReadAfterWait(const ReadAfterWait&) = delete;
    ReadAfterWait& operator=(const ReadAfterWait&) = delete;

    void Run();
    bool Pending() const { return m_pending; } // waits for the end of a wait

private:
    QObject* m_context;
    std::function<void()> m_read;
    bool m_pending = false;
};

} // namespace kavor::ui
