// status.h (windows): the presence board TformStatus "Buchungsstatus", a tab of the main
// window. It recomputes every person's presence once a minute and on request and lists the
// presence list coloured by state.
#pragma once

#include "ui_status.h"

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

namespace kavor::recording {

class TformStatus : public QWidget
{
    Q_OBJECT

public:
    // `clock` gives "now" for the recomputation.
    TformStatus(db::Connection& db, std::function<double()> clock, QWidget* parent = nullptr);
    ~TformStatus() override;

    void Timer1Timer();   // one 100 ms tick
    void RefreshStatus(); // "Aktualisieren"
    db::Table& Table() { return *m_table; }
    int OpenCountdown() const { return m_openCountdown; }
    int RefreshCountdown() const { return m_refreshCountdown; }

    Ui::TformStatus ui;

private:
    void OpenStatusTable();
    void Recompute(bool clerk); // clerk: "Aktualisieren", else the minute's recomputation

    db::Connection& m_db;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_table;
    ui::DataSource* m_source;
    QTimer* m_timer;
    int m_openCountdown = 2;
    int m_refreshCountdown = 5;
    bool m_refreshing = false;
};

// Navigation item 204: opens the board as a tab, or brings its tab to the front.
void OpenStatus();

} // namespace kavor::recording
