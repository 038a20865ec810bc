// Konten.h (windows): TFormKonten "Zeitkonten", the day rows of one person and month with every
// account column, correctable in place; a tab of the main window.
#pragma once

#include "ui/pending_edits.h"

#include "ui_Konten.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
}

namespace kavor::masterdata {

class TFormKonten : public QWidget, public ui::PendingEdits
{
    Q_OBJECT

public:
    // `clock` gives "now": the year and month preselected.
    TFormKonten(db::Connection& db, std::function<double()> clock, QWidget* parent = nullptr);
    ~TFormKonten() override;

    void Timer1Timer(); // one 100 ms tick
    void ApplyPersonMonthRange();
    void StepPerson(int delta);
    void StepChosenMonth(int delta);
    int RangeCountdown() const { return m_rangeCountdown; }
    bool Listed() const;
    db::Table& Table() { return *m_table; }
    // Before the program ends: the correction being typed, also one still in its cell, is
    // stored; false (the message shown) when it could not be, and it stays for another try.
    bool PostPendingEdits() override;

    Ui::TFormKonten ui;

private:
    void SetAccountColumnTitles();

    db::Connection& m_db;
    std::unique_ptr<db::Table> m_table;
    ui::DataSource* m_source;
    QTimer* m_timer;
    int m_rangeCountdown = 2;
};

// Navigation item 405: the tab, one instance; the range is applied at once.
void ShowAccountValues();

} // namespace kavor::masterdata
