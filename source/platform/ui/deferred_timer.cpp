#include "ui/deferred_timer.h"

#include "db/connection.h"

namespace kavor::ui {

DeferredTimer::DeferredTimer(QObject* parent)
    : QTimer(parent)
{
}

void DeferredTimer::timerEvent(QTimerEvent* event)
{
    // A repeating timer: the tick skipped now comes again with the next one.
    if (db::WritesHeld())
        return;
    QTimer::timerEvent(event);
}

} // namespace kavor::ui
