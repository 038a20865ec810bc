// Buch.h (windows): the bookings list TFormBuch, "Buchungen", shown in a tab of the main window
// (one instance). It lists the bookings of one month (or year) of one person, or of every person
// in time order, and leads to booking entry for the current booking's day and to the booking
// change log. It writes nothing.
//
// The list is read again by a countdown on a 100 ms timer: typing waits 5 ticks, choosing from a
// list 1, a lookup or a step of the person or the month 2.
#pragma once

#include "recording/Buch.h"
#include "shell/windows/common.h"
#include "ui/deferred_timer.h"

#include "ui_Buch.h"

#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
}

namespace kavor::recording {

class TFormBuch : public QWidget
{
    Q_OBJECT

public:
    // `clock` gives now as a day fraction (the wall clock when empty); tests pin it.
    explicit TFormBuch(db::Connection& db, std::function<double()> clock = {},
                       QWidget* parent = nullptr);
    ~TFormBuch() override;

    // One tick of Timer1: counts the filter down and applies it at 0.
    void Timer1Timer();
    // Reads person, year and month and shows that period's bookings; a year below 2000 leaves
    // the list as it is. A list that cannot be read (another workstation keeps the database
    // busy) keeps what it showed, and the fields go back to what it shows, with one message.
    void ApplyBookingFilter();
    void StepPerson(int delta);
    void StepMonth(int delta);
    // The month list's choice: 1 to 12, 0 for its empty entry (the whole year).
    int ChosenMonth() const;
    void PersonLookupClick();
    // The menu's items; "Änderungen zu dieser Buchung" only for a booking entered or changed
    // in the program (decided when the menu opens).
    void UpdateMenu();
    void BookingsOfTheDayClick();
    void ChangesOfTheBookingClick();
    void AllChangesClick();
    void CloseClick();

    int FilterCountdown() const { return m_filterCountdown; }
    db::Table& Bookings() { return *m_buch; }
    // The period shown; nothing before the first filter.
    const std::optional<MonthPeriod>& Period() const { return m_period; }
    int FilterPersNr() const { return m_persNr; }

    // The person picker; gives the new field text or nothing on "Abbruch". Replaceable by tests.
    std::function<std::optional<std::string>(const std::string& fieldText)> pickPerson;

    Ui::TFormBuch ui;
    QMenu* MainMenu = nullptr;
    QAction* ActBookingsOfTheDay = nullptr;
    QAction* ActChangesOfTheBooking = nullptr;
    QAction* ActAllChanges = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    double Now() const;

    db::Connection& m_db;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_buch;
    ui::DataSource* m_source;
    ui::DeferredTimer m_timer;
    int m_filterCountdown = 0;
    int m_persNr = 0;
    std::optional<MonthPeriod> m_period;
    ShownChoice m_listed;      // the fields as they were for the rows listed
    int m_bookingsWritten = 0; // told when booking entry has written
};

// Opens the bookings list in its tab, or brings its tab to the front when it is open; gives
// the one instance.
TFormBuch* ShowBookings(db::Connection& db);
// The same on the program's main connection.
void ShowBookings();

} // namespace kavor::recording
