// Buchlog.h (windows): the booking change-log viewer TFormbuchlog, "Buchungsänderungen". It
// lists the rows of buchedit.adt grouped by booking in the order they were written: every row
// (standing on the last) or those of one booking. It writes nothing.
#pragma once

#include "ui/datasource.h"

#include "ui_Buchlog.h"

#include <QDialog>

#include <memory>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::recording {

class TFormbuchlog : public QDialog
{
    Q_OBJECT

public:
    explicit TFormbuchlog(db::Connection& db, QWidget* parent = nullptr);
    ~TFormbuchlog() override;

    // The rows of the booking `aid`, or every row, the last one current, for a negative `aid`.
    void ShowRows(int aid);
    db::Table& LogTable() { return *m_log; }

    Ui::TFormbuchlog ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<db::Table> m_log;
    ui::DataSource m_source;
    int m_aid = -1;
};

// Opens the viewer modally for the booking `aid` (every row when negative) and releases it when
// it closes.
void ShowBookingLog(db::Connection& db, int aid, QWidget* parent = nullptr);
// The same on the program's main connection.
void ShowBookingLog(int aid);

} // namespace kavor::recording
