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
    WaitObserver* observer = m_toldTo;
    const bool turnNotHad = m_givenUp || m_ranOut;
    Telling([observer, turnNotHad] {
        if (turnNotHad)
            observer->TurnNotHad();
        observer->WaitEnded();
    });
}

void BusyWait::Telling(const std::function<void()>& tell)
{
    m_telling = true;
    ++t_telling;
    {
        // Whatever the observer lets run must not join a transaction of this thread.
        const EventsThrough events;
        try {
            tell();
        } catch (...) {
            // The engine waits inside its own call: nothing may unwind through it.
        }
    }
    --t_telling;
    m_telling = false;
}

bool BusyWait::Tick()
{
    if (m_givenUp)
        return false;
    WaitObserver* observer = t_observer;
    // A wait that begins while the observer is told (a read of another connection) tells
    // nobody: the observer is not made to run inside itself.
    if (!observer || t_telling > 0)
        return true;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - m_start)
                            .count();
    if (waited < (m_told + 1) * static_cast<long long>(TellEveryMs))
        return true;
    m_told = static_cast<int>(waited / TellEveryMs);
    m_toldTo = observer;
    bool goOn = true;
    Telling([&] { goOn = observer->Waiting(static_cast<int>(waited)); });
    m_givenUp = !goOn;
    return goOn;
}

void WaitState::CheckAnswers() const
{
    if (m_telling)
        throw Error("Datenbankfehler: Die Verbindung wartet gerade auf einen anderen "
                    "Arbeitsplatz; sie beantwortet nichts anderes, bis sie an der Reihe ist.");
}

} // namespace kavor::db
