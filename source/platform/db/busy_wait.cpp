#include "db/busy_wait.h"

#include "db/connection.h"
#include "db/types.h"

#include <utility>

namespace kavor::db {

namespace {

constexpr int TellEveryMs = 100;

thread_local WaitObserver* t_observer = nullptr;
thread_local int t_telling = 0; // observers being told now (nested waits tell nobody)

} // namespace

WaitObserver* SetWaitObserver(WaitObserver* observer)
{
    return std::exchange(t_observer, observer);
}

bool InsideWaitObserver()
{
    return t_telling > 0;
}

BusyWait::BusyWait(bool& telling)
    : m_telling(telling)
    , m_start(std::chrono::steady_clock::now())
{
}

BusyWait::~BusyWait()
{
    // Only the observer told: one set since is not told of a wait it never heard of.
    if (!m_toldTo || m_toldTo != t_observer)
        return;
    try {
        m_toldTo->WaitEnded();
    } catch (...) {
    }
}

void BusyWait::Tick()
{
    WaitObserver* observer = t_observer;
    // A wait that begins while the observer is told (a read of another connection) tells
    // nobody: the observer is not made to run inside itself.
    if (!observer || t_telling > 0)
        return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - m_start)
                            .count();
    if (waited < (m_told + 1) * static_cast<long long>(TellEveryMs))
        return;
    m_told = static_cast<int>(waited / TellEveryMs);
    m_toldTo = observer;
    m_telling = true;
    ++t_telling;
    {
        // Whatever the observer lets run must not join a transaction of this thread.
        const EventsThrough events;
        try {
            observer->Waiting(static_cast<int>(waited));
        } catch (...) {
            // The engine waits inside its own call: nothing may unwind through it.
        }
    }
    --t_telling;
    m_telling = false;
}

void WaitState::CheckAnswers() const
{
    if (m_telling)
        throw Error("Datenbankfehler: Die Verbindung wartet gerade auf einen anderen "
                    "Arbeitsplatz; sie beantwortet nichts anderes, bis sie an der Reihe ist.");
}

} // namespace kavor::db
