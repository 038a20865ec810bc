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

} // namespace kavor::ui
