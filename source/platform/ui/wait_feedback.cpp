#include "ui/wait_feedback.h"

#include <utility>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "db/types.h"
#include "shell/divdialogs.h"
#include "ui/deferred_call.h"
#include "ui/wait_window.h"

namespace kavor::ui {

// Drops the user's input to every window but the one let through, and every timer event: a
// timer whose tick is dropped fires with its next one, a single-shot one as well (it stops only
// when it has fired).
class InputRefusal : public QObject
{
public:
    InputRefusal() { qApp->installEventFilter(this); }
    ~InputRefusal() override { qApp->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

    void LetThrough(QWidget* window) { m_open = window; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            return true;
        if (!IsInput(event->type()) || IsOpen(receiver))
            return false;
        // A close request dropped must say so: one left accepted would close the window.
        event->ignore();
        return true;
    }

private:
    static bool IsInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Close:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::Gesture:
        case QEvent::NativeGesture:
        case QEvent::ToolTip:
        case QEvent::WhatsThis:
            return true;
        default:
            return false;
        }
    }

    // The wait window, a widget in it or its window-system window.
    bool IsOpen(QObject* receiver) const
    {
        if (!m_open)
            return false;
        if (receiver->isWidgetType())
            return static_cast<QWidget*>(receiver)->window() == m_open;
        if (receiver->isWindowType())
            return receiver == m_open->windowHandle();
        return false;
    }

    QPointer<QWidget> m_open;
};

namespace {

// The window system's requests (exposes, moves, input) and the posted layouts and paints; no
// timer and no socket notifier.
void LetWindowSystemThrough()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers
                                    | QEventLoop::ExcludeSocketNotifiers);
}

} // namespace

namespace {

// The action that gave a wait up: the event loop level its handler runs at (-1: none), and
// whether a message about a wait not got through was shown in it.
int g_givenUpAtLevel = -1;
bool g_failureShown = false;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

// The action ends when its handler has gone back to the event loop it ran in: a message box
// it shows meanwhile runs a loop of its own, deeper, in which the action still goes on.
void EndActionOnceBack()
{
    CallDeferred(
        qApp,
        [] {
            if (g_givenUpAtLevel < 0)
                return;
            if (LoopLevel() > g_givenUpAtLevel) {
                EndActionOnceBack();
                return;
            }
            g_givenUpAtLevel = -1;
            g_failureShown = false;
        },
        50);
}

void NoteActionGaveUp()
{
    if (g_givenUpAtLevel >= 0)
        return;
    g_givenUpAtLevel = LoopLevel();
    g_failureShown = false;
    EndActionOnceBack();
}

} // namespace

bool ActionGaveUpAWait()
{
    return g_givenUpAtLevel >= 0;
}

bool IsWaitFailure(const std::exception& e)
{
    return dynamic_cast<const db::BusyError*>(&e) || dynamic_cast<const db::ReadBusyError*>(&e);
}

bool IsHeldFailure(const std::exception& e)
{
    return IsWaitFailure(e) || dynamic_cast<const db::HeldError*>(&e);
}

void ShowFailure(const std::exception& e)
{
    ShowFailure(e, e.what());
}

void ShowListFailure(const std::exception& e)
{
    if (dynamic_cast<const db::ReadBusyError*>(&e))
        ShowFailure(e, db::ReadBusyError(db::ListNotReadText).what());
    else
        ShowFailure(e);
}

void ShowFailure(const std::exception& e, const std::string& text)
{
    if (IsWaitFailure(e)) {
        if (ActionGaveUpAWait() && std::exchange(g_failureShown, true))
            return;
    }
    ShowError(text);
}

WaitFeedback::WaitFeedback()
    : m_before(db::SetWaitObserver(this))
{
}

WaitFeedback::~WaitFeedback()
{
    WaitEnded();
    db::SetWaitObserver(m_before);
}

bool WaitFeedback::Waiting(int waitedMs)
{
    // The action gave a wait up already: this one ends at once, unseen.
    if (ActionGaveUpAWait() && !m_refusal)
        return false;
    if (!m_refusal)
        m_refusal = std::make_unique<InputRefusal>();
    if (!m_cursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    if (!m_window && waitedMs >= WindowAfterMs) {
        // Over the window the user worked in; the busy cursor keeps its arrow, for "Abbrechen".
        m_window = new WaitWindow(QApplication::activeWindow());
        m_refusal->LetThrough(m_window);
        m_window->ShowWaited(waitedMs);
        m_window->show();
        QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
    }
    if (m_window)
        m_window->ShowWaited(waitedMs);
    LetWindowSystemThrough();
    return !m_window || !m_window->GivenUp();
}

void WaitFeedback::TurnNotHad()
{
    NoteActionGaveUp();
}

void WaitFeedback::WaitEnded()
{
    if (!m_refusal)
        return;
    if (m_window)
        m_window->hide();
    // What came in since the last look is refused too, not run after the wait.
    LetWindowSystemThrough();
    delete m_window;
    m_refusal.reset();
    if (m_cursor) {
        QGuiApplication::restoreOverrideCursor();
        m_cursor = false;
    }
}

} // namespace kavor::ui
