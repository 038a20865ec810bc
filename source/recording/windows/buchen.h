// buchen.h (windows): booking entry TFormbuchen, "Personal Buchungen". It lists one person's
// bookings of one day, adds come, go, pause, short pause and errand bookings and value bookings
// to an account, and changes or deletes single bookings; every write leaves its row in the
// booking change log (recording/buchen.h does the writing).
//
// The two person fields copy each other, as the two dates do, so the list (refreshed by a
// countdown on a 100 ms timer) always shows the person and day last typed on either tab. A pending
// change of a booking is saved (with its log row) before anything else moves the list; a post that
// would bypass the log is refused.
#pragma once

#include "recording/buchen.h"
#include "ui/deferred_timer.h"

#include "ui_buchen.h"

#include <QDialog>
#include <QTimer>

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

class TFormbuchen : public QDialog
{
    Q_OBJECT

public:
    // `clock` gives now as a day fraction (the wall clock when empty); tests pin it.
    explicit TFormbuchen(db::Connection& db, std::function<double()> clock = {},
                         QWidget* parent = nullptr);
    ~TFormbuchen() override;

    // Both person fields := the number as text, both dates := `day` (today when 1 or less),
    // tab "Buchen", list refresh after 2 ticks. ShowBookingEntry then shows the window.
    void Prepare(int persNr, double day);

    // The handlers.
    void BtKommtClick() { Book(BuchartKommt); }
    void BtGehtClick() { Book(BuchartGeht); }
    void BtPauseClick() { Book(BuchartPause); }
    void BtKurzpauseClick() { Book(BuchartKurzpause); }
    void BtDienstgangClick() { Book(BuchartDienstgang); }
    void BtVortragClick() { Book(BuchartVortrag); }
    void BtJetztClick();
    void BtLoeschenClick();
    void PersonLookupClick(QLineEdit* field);
    void KontoLookupClick();
    void AendKontoLookupClick();
    void ZeitmodellLookupClick();
    // One tick of Timer1: counts the list refresh down and refreshes at 0.
    void Timer1Timer();
    // Reads person and day of the active tab and shows that day's bookings.
    void RefreshBookingDay();
    // Saves a pending change of the current booking with its log row; true when nothing is
    // pending any more. A refused editor text or table error is shown and the edit stays.
    bool SaveEdit();

    int RefreshCountdown() const { return m_refreshCountdown; }
    // Whether a booking was added, changed or deleted since the window opened.
    bool Wrote() const { return m_wrote; }
    db::Table& Bookings() { return *m_buch; }
    bool Listed() const { return m_listed; }
    const BookingSnapshot& Snapshot() const { return m_snapshot; }

    // The lookup dialogs: person picker, "Auswahl Zeitkonto", "Auswahl Zeitmodell"; each gives
    // the chosen key or nothing on "Abbruch". Replaceable by tests.
    std::function<std::optional<std::string>(const std::string& fieldText)> pickPerson;
    std::function<std::optional<std::string>()> pickAccount; // the account's Name
    std::function<std::optional<int>()> pickModel;           // the model's number

    Ui::TFormbuchen ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;

private:
    void Book(int buchart);
    BookingChange Change() const;
    double Now() const;
    double Today() const;
    void DateChanged(QLineEdit* from, QLineEdit* to);
    static void CopyText(QLineEdit* from, QLineEdit* to);
    void ShowChangeEditors();
    // After a booking was added, changed or deleted; an added or deleted one changes the list,
    // which is read again after 2 ticks.
    void AfterWrite(bool rereadList = true);

    db::Connection& m_db;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_buch;
    ui::DataSource* m_source;
    ui::DeferredTimer m_timer;
    int m_refreshCountdown = 0;
    bool m_listed = false;
    bool m_ownPost = false;
    bool m_wrote = false;
    BookingSnapshot m_snapshot;
    int m_listener = 0;
};

// Opens booking entry modally for a person (0 for none) and a day (today when 1 or less) and
// releases it when it closes. When it wrote bookings, the lists told through
// WhenBookingsWritten read theirs again.
void ShowBookingEntry(db::Connection& db, int persNr, double day,
                      std::function<double()> clock = {}, QWidget* parent = nullptr);
// The same on the program's main connection.
void ShowBookingEntry(int persNr, double day);

// A list of bookings open behind booking entry (the bookings list's tab) asks to be told when
// booking entry has written, so that it shows what is stored once the dialog closes. The id
// returned forgets the listener again.
int WhenBookingsWritten(std::function<void()> reread);
void ForgetBookingsWritten(int id);

} // namespace kavor::recording
