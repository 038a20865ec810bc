// wait_feedback.h: what the program shows while a statement waits for another workstation
// (db/busy_wait.h). From the first 100 ms on the busy cursor shows, and the windows go on
// drawing themselves: the window system's requests are let through (a window uncovered
// meanwhile repaints), and only what draws runs with them: layouts and paints. Timers (a
// window's deferred work among them) and the program's deferred calls (ui/deferred_call.h) wait
// for the end of the wait: what they run might write, which would wait behind the waiting
// write, or read through the waiting connection, which answers nothing until its turn. A paint
// that reads through that connection (a grid showing rows not read yet) gets an error at once
// and shows the rows after the wait.
//
// The user's input to the program's windows is refused for the whole wait, as a modal window
// refuses it: clicks, keys, wheel turns, shortcuts, close requests are dropped, never kept to
// run after the wait. After half a second the wait window (ui/wait_window.h) says that the
// program waits, and takes input itself: its "Abbrechen" gives the wait up, and the statement
// fails as one whose wait ran out. Input that reached the program after the last look, up to
// the end of the wait, is refused as well.
//
// A wait that ends without the turn ("Abbrechen", or its time run out) ends the whole action of
// the user that waited: until the handler that runs it has gone back to its event loop, every
// further wait is given up at its first look, showing nothing, and of the messages about waits
// not got through (ShowFailure) the first alone is shown. One "Abbrechen", one message.
#pragma once

#include "db/busy_wait.h"

#include <QPointer>

#include <exception>
#include <memory>
#include <string>

namespace kavor::ui {

class InputRefusal;
class WaitWindow;

// Installs itself as the observer of this thread's waits while it lives.
class WaitFeedback : public db::WaitObserver
{
public:
    WaitFeedback();
    ~WaitFeedback() override;
    WaitFeedback(const WaitFeedback&) = delete;
    WaitFeedback& operator=(const WaitFeedback&) = delete;

    bool Waiting(int waitedMs) override;
    void TurnNotHad() override;
    void WaitEnded() override;

    // How long a wait goes before its window shows.
    static constexpr int WindowAfterMs = 500;

private:
    db::WaitObserver* m_before;
    std::unique_ptr<InputRefusal> m_refusal; // from the first tell to the end of the wait
    QPointer<WaitWindow> m_window;
    bool m_cursor = false; // the busy cursor is set
};

// Whether a wait of the action running now ended without its turn (see above).
bool ActionGaveUpAWait();

// Whether `e` says that a wait for another workstation did not get through: BusyError (nothing
// saved) or ReadBusyError (nothing read).
bool IsWaitFailure(const std::exception& e);

// Whether the database is held now, by another workstation (IsWaitFailure) or by a run of
// this one that lets events through (HeldError): work that met it can be done as it is later.
bool IsHeldFailure(const std::exception& e);

// The error box for `e`, unless it is a wait failure and the action running now has shown one.
void ShowFailure(const std::exception& e);
void ShowFailure(const std::exception& e, const std::string& text); // with a text of its own
// ShowFailure for a list whose rows were not read: a read given up says that the list was not
// read again (it keeps what it showed).
void ShowListFailure(const std::exception& e);

} // namespace kavor::ui
