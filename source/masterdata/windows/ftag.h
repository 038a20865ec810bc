// ftag.h (windows): TFormFeiertage "Feiertage", the list of public holidays with manual entry,
// deletion of the selected rows and the generator.
#pragma once

#include "ui_ftag.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
}

namespace kavor::masterdata {

class TFormFeiertage : public QDialog
{
    Q_OBJECT

public:
    // `clock` gives "now" (today for a new holiday, the generator's year).
    TFormFeiertage(db::Connection& db, std::function<double()> clock, QWidget* parent = nullptr);
    ~TFormFeiertage() override;

    db::Table& Table() { return *m_table; }
    void BtNeuClick();
    void BtLoeschenClick();
    void BtAutomatikClick();

    Ui::TFormFeiertage ui;

protected:
    // Closing stores a pending edit first, while the window is seen: one the database cannot
    // take keeps the window open with the edit and the message over it.
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    db::Connection& m_db;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_table;
    ui::DataSource* m_source;
};

// Navigation item 401: the modal window, released after use.
void ShowHolidays(db::Connection& db, std::function<double()> clock, QWidget* parent = nullptr);

} // namespace kavor::masterdata
