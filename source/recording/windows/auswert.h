// auswert.h (windows): the evaluation window TFormAuswertung, "Auswertung", a module tab. It shows
// one person's day rows, month row and month text lines for a chosen year and month, evaluates
// that person or every active person, runs the automatic evaluation, closes months and locks the
// carry-over into one, and leads to booking entry and the error list. The deciding and writing
// is in recording/auswertung.h; this class reads the controls and shows the outcome.
//
// Deferred work runs on a 100 ms timer: ShowCountdown re-reads the grids, AutoRunCountdown starts
// the automatic run, which evaluates its own month for every active person whatever the clerk
// evaluates during the countdown.
#pragma once

#include "recording/auswertung.h"
#include "shell/windows/common.h"
#include "ui/deferred_call.h"
#include "ui/deferred_timer.h"

#include "ui_auswert.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QMenu;

namespace kavor {
struct SystemSettings;
}
namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db
namespace kavor::ui {
class DataSource;
}

namespace kavor::recording {

class TFormAuswertung : public QWidget
{
    Q_OBJECT

public:
    // `settings` are the program-wide values ("ABSCHLUSS", "USPERRE" and the evaluation's
    // settings); the closing menu writes them together with the table. `clock` gives now as a
    // day fraction (the wall clock when empty).
    TFormAuswertung(db::Connection& db, SystemSettings& settings,
                    std::function<double()> clock = {}, QWidget* parent = nullptr);
    ~TFormAuswertung() override;

    // The automatic run: evaluate the run's month for every active person after 5 ticks; the
    // blank panel covers the window unless it was opened before (`keepTabOpen`), and the tab is
    // closed after the run unless it was.
    void StartAutoRun(bool keepTabOpen);
    // An ordinary opening: show the person and month after 3 ticks, no blank panel. An automatic
    // run counting down still runs, and the tab stays open after it.
    void StartShow();

    void ApplyMonthSelection();
    void ShowPersonMonth();
    void Timer1Timer();
    void BtauswertClick();
    void BtalleAuswertenClick();
    void AbschlussClick();
    void AbschlussZuruecksetzenClick();
    void UebertragSperrenClick();
    void BuchungenClick();
    void SpaltenbreiteClick();
    void FehlzeitplanerClick(); // the absence planner for the person and year shown
    void FehlertabelleClick();
    void SpinMonat(int delta);
    void SpinPerson(int delta);
    void PersonLookupClick();
    void BtExportClick();

    // The person field's text for a person: "12; Vorname Name", or the number alone.
    void SetPersonField(int persNr);
    const MonthSelection& Selection() const { return m_selection; }
    int ShowCountdown() const { return m_showCountdown; }
    int AutoRunCountdown() const { return m_autoRunCountdown; }
    bool AutoRun() const { return m_autoRun; }
    bool PanelBlankShown() const;
    db::Table& DayRows() { return *m_days; }
    QTimer& Timer1() { return m_timer; }

    // Replaceable by tests: booking entry for a person and day, the person picker (the chosen
    // field text, nothing on "Abbruch"), the error list (the chosen person and day), the
    // formula window after a failed run, and closing the tab.
    std::function<void(int persNr, double day)> showBookingEntry;
    std::function<std::optional<std::string>(const std::string& fieldText)> pickPerson;
    std::function<std::optional<std::pair<int, double>>()> showErrorList;
    std::function<void()> showFormulaWindow;
    std::function<void()> closeTab;
    std::function<void(int year, int month)> showExport; // the payroll export
    std::function<void(int persNr, int year)> showAbsencePlanner;

    Ui::TFormAuswertung ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class RunLock;
    class ClerkAction;
    void StartWaitingAutoRun();
    void EvaluateShownPerson();
    // Every active person in the month of m_selection, under the run lock.
    AllPersonsOutcome EvaluateAllOfSelection();
    // The automatic run when its countdown ends: its own month for every active person, whatever
    // the clerk pressed meanwhile.
    void RunAutomatic();
    void EvaluateAutomaticMonth();
    // The end of the automatic run, however it ended: it closes the tab it opened; otherwise the
    // window is uncovered and an automatic run that fell during it follows.
    void EndAutomaticRun();
    void SetUpGrids();
    void SetGridColumns();
    void AfterEvaluation(bool formulaFailed, bool withErrorList);
    void OpenErrorList();
    EvaluationRequest Request();
    FormulaRuntime* Runtime();
    void SelectMonthInLists(int year, int month);
    double Today() const;
    ShownChoice m_shownChoice; // the person, year and month fields as the grids show them

    db::Connection& m_db;
    SystemSettings& m_settings;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_days, m_months, m_texts;
    ui::DataSource *m_daySource, *m_monthSource, *m_textSource;
    std::shared_ptr<AccountColumnTable> m_columns;
    AccountRoleMap m_roles;
    MonthSelection m_selection;
    int m_yearBase = 0;
    int m_showCountdown = 0;
    int m_autoRunCountdown = 0;
    bool m_autoRun = false;
    bool m_keepTabOpen = false;
    // The automatic time fell during a run: it follows that run once, however the run ends.
    bool m_autoRunWaits = false;
    bool m_monthChanged = true;
    bool m_running = false;     // an evaluation run goes on (RunLock)
    bool m_clerkAction = false; // the clerk's evaluation or what it shows goes on (ClerkAction)
    QWidget* m_panelBlank = nullptr;
    QMenu* m_popMain = nullptr;
    QMenu* m_popGrid = nullptr;
    ui::DeferredTimer m_timer;
    // The account columns and roles, read at each showing.
    ui::ReadAfterWait m_accountsRead{this, [this] {
                                         SetGridColumns();
                                         m_roles = BuildAccountRoleMap(m_db);
                                     }};
};

// The opener of navigation item 402 (false) and of the automatic evaluation (true), on the
// program's connection and settings. One window at a time, in a tab of the main window.
void ShowEvaluation(bool automatic);
// The open evaluation window; null when none is open.
TFormAuswertung* FormAuswertung();

} // namespace kavor::recording
