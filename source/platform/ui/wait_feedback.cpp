#include "ui/wait_feedback.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

namespace kavor::ui {

WaitFeedback::WaitFeedback()
    : m_before(db::SetWaitObserver(this))
{
}

WaitFeedback::~WaitFeedback()
{
    WaitEnded();
    db::SetWaitObserver(m_before);
}

void WaitFeedback::Waiting(int)
{
    if (!m_cursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    // Layouts first, they change what is to be painted; then the updates asked for while a
    // widget painted, which Qt posts apart; then the paints.
    for (const QEvent::Type type :
         {QEvent::LayoutRequest, QEvent::UpdateLater, QEvent::UpdateRequest})
        QCoreApplication::sendPostedEvents(nullptr, type);
}

void WaitFeedback::WaitEnded()
{
    if (!m_cursor)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_cursor = false;
}

} // namespace kavor::ui
