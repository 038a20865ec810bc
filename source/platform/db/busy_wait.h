// busy_wait.h: a statement that waits for another workstation (its turn among the writers, the
// embedded engine's lock, a lock another server session holds) tells the program about it while
// it waits, so that the program can show that it waits, keep its windows drawn and let the user
// give the wait up; nothing else is written meanwhile. On the server a statement counts as
// waiting once the server says it waits for a lock: one that merely works long tells nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace kavor::db {

// Told while a statement of this thread waits for another workstation. Waiting comes about
// every 100 ms with the milliseconds waited so far, the first time after 100 ms (a short wait
// shows nothing; on the server, from when the wait is known); WaitEnded comes once after the
// last Waiting, however the wait ended. Waiting answers whether to go on waiting: false gives
// the wait up at once, and the statement fails as one whose wait ran out (BusyError), nothing
// of it stored.
//
// What Waiting and WaitEnded run is not part of the waiting work and must not write: a write
// tried from them fails with HeldError on every connection (WritesHeld() says so meanwhile),
// and the waiting connection answers no statement (each fails at once with an Error): the
// engine is in the middle of the one that waits. Other connections read as usual.
//
// A wait that ends without the turn (given up, or run out) tells TurnNotHad just before
// WaitEnded: the statement that waited fails, and with it the user's action.
class WaitObserver
{
public:
    virtual ~WaitObserver() = default;
    virtual bool Waiting(int waitedMs) = 0;
    virtual void TurnNotHad() { }
    virtual void WaitEnded() = 0;
};

// Sets the observer of this thread's waits (null: none); gives back the one set before.
WaitObserver* SetWaitObserver(WaitObserver* observer);

// Whether a WaitObserver is being told now on this thread.
bool InsideWaitObserver();

// Work the program does on its own (a list rebuilt some seconds after a save, a board
// recomputed every minute) must neither make the user wait nor take their input, and must not
// tell them of a save that failed: while this lives, every wait of this thread for another
// workstation is given up at its first look (within about 100 ms), telling the program's
// observer nothing, and its statement fails as one whose wait ran out (BusyError,
// ReadBusyError). The work tries again later.
class NoWaiting : public WaitObserver
{
public:
    NoWaiting()
        : m_before(SetWaitObserver(this))
    {
    }
    ~NoWaiting() override { SetWaitObserver(m_before); }
    NoWaiting(const NoWaiting&) = delete;
    NoWaiting& operator=(const NoWaiting&) = delete;

    bool Waiting(int) override { return false; }
    void WaitEnded() override { }

    // Around what the work lets run meanwhile (the events a progress display lets through, the
    // clerk's own saves among them): their waits are told as before.
    class AsBefore
    {
    public:
        explicit AsBefore(const NoWaiting& quiet)
            : m_quiet(SetWaitObserver(quiet.m_before))
        {
        }
        ~AsBefore() { SetWaitObserver(m_quiet); }
        AsBefore(const AsBefore&) = delete;
        AsBefore& operator=(const AsBefore&) = delete;

    private:
        WaitObserver* m_quiet;
    };

private:
    WaitObserver* m_before;
};

// For the engines: one wait of a connection for another workstation, from its first refused
// try to its end. Tick() in the wait's loop tells the observer when another 100 ms have gone,
// and says false once the observer has given the wait up: the engine then ends the wait as one
// that ran out. `telling` is the connection's mark that it answers nothing meanwhile.
class BusyWait
{
public:
    explicit BusyWait(bool& telling);
    ~BusyWait(); // WaitEnded, when Waiting was told
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    bool Tick(); // false: given up
    // The engine ends the wait as one that ran out: its statement fails.
    void RanOut() { m_ranOut = true; }

private:
    // Runs `tell` as the observer is told: the connection answers nothing, nothing writes.
    void Telling(const std::function<void()>& tell);

    bool& m_telling;
    bool m_givenUp = false;
    bool m_ranOut = false;
    std::chrono::steady_clock::time_point m_start;
    int m_told = 0; // the 100 ms steps told so far
    WaitObserver* m_toldTo = nullptr;
};

// A connection's side of its waits: the wait running, and the check its statements make.
class WaitState
{
public:
    // The wait running, begun with the first call.
    BusyWait& Wait()
    {
        if (!m_wait)
            m_wait.emplace(m_telling);
        return *m_wait;
    }
    void End() { m_wait.reset(); }
    // Whether the program is being told of this connection's wait now.
    bool Telling() const { return m_telling; }
    // Throws Error while it is.
    void CheckAnswers() const;

    // Around a call into the engine that may wait: a wait begun in it ends with it, one that
    // was running before goes on (the wait of a begin, through several calls).
    class Call
    {
    public:
        explicit Call(WaitState& state)
            : m_state(state)
            , m_before(state.m_wait.has_value())
        {
        }
        ~Call()
        {
            if (!m_before)
                m_state.End();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        WaitState& m_state;
        bool m_before;
    };

private:
    bool m_telling = false;
    std::optional<BusyWait> m_wait;
};

} // namespace kavor::db
