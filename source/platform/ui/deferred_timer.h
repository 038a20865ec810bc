// deferred_timer.h: the 100 ms timer of a window's deferred work (countdowns that refresh a
// list, post a pending edit, rebuild a table). While a run holds a transaction and lets the
// program's events through (the evaluation's progress window, its questions), the timer's ticks
// wait: what they would write must not join the run's transaction, where "Abbruch" would undo it
// after the window had shown it saved. The ticks come again as soon as the run has ended.
#pragma once

#include <QTimer>

namespace kavor::ui {

class DeferredTimer : public QTimer
{
public:
    explicit DeferredTimer(QObject* parent = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;
};

} // namespace kavor::ui
