// Rechnen.h (windows): the formula window TFormRechnen, "Rechnen". It holds the program's one
// formula runtime and shows its trace: the runs are traced only while the window is visible,
// the first error line always. After an error the runtime asks the window to show itself
// modally; a window already open stays in front instead. It stays on top of other windows.
#pragma once

#include "recording/Rechnen.h"
#include "ui/deferred_timer.h"

#include "ui_Rechnen.h"

#include <QDialog>
#include <QTimer>

#include <string>
#include <vector>

class QPrinter;

namespace kavor::db {
class Connection;
}

namespace kavor::recording {

class TFormRechnen : public QDialog
{
    Q_OBJECT

public:
    explicit TFormRechnen(db::Connection& db, QWidget* parent = nullptr);
    ~TFormRechnen() override;

    FormulaRuntime& Runtime() { return m_runtime; }

    void BtCloseClick();
    void BtDruckenClick(); // print dialog, then PrintTo
    // The trace on paper in the memo's font: three empty lines, then every line after five
    // blanks; a full page goes on on the next sheet.
    void PrintTo(QPrinter& printer) const;
    std::vector<std::string> PrintLines() const;
    std::vector<std::string> MemoLines() const;
    void Timer1Timer(); // one second: the runtime's close countdown
    QTimer& Timer1() { return m_timer; }

    Ui::TFormRechnen ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowAfterError();

    FormulaRuntime m_runtime;
    ui::DeferredTimer m_timer;
};

// The program's formula window: the program entry creates it at start with the main window as
// its parent; it lives until ReleaseFormRechnen.
TFormRechnen& CreateFormRechnen(db::Connection& db, QWidget* mainWindow = nullptr);
TFormRechnen* FormRechnen(); // null before it was created
void ReleaseFormRechnen();
// The opener ("Formelprozessor öffnen"): shows the window, not modal, creating it on the main
// connection when the start has not.
void ShowFormulaWindow();

} // namespace kavor::recording
