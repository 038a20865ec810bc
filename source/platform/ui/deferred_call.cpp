#include "ui/deferred_call.h"

#include <QTimer>

#include "db/busy_wait.h"

namespace kavor::ui {

void CallDeferred(QObject* context, std::function<void()> call, int ms)
{
    // A timer of its own that goes once it has fired or with the context, never in the middle
    // of the call (which may take the context along). A timer event the wait holds back does
    // not stop a single-shot timer: it fires with the next one.
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, call = std::move(call)] {
        timer->deleteLater();
        call();
    });
    QObject::connect(context, &QObject::destroyed, timer, &QObject::deleteLater);
    timer->start(ms);
}

ReadAfterWait::ReadAfterWait(QObject* context, std::function<void()> read)
    : m_context(context)
    , m_read(std::move(read))
{
}

void ReadAfterWait::Run()
{
    if (!db::InsideWaitObserver()) {
        m_read();
        return;
    }
    if (m_pending)
        return;
    m_pending = true;
    // Timers wait for the end of the wait (ui/wait_feedback.h): this one fires after it.
    CallDeferred(m_context, [this] {
        m_pending = false;
        m_read();
    });
}

} // namespace kavor::ui
