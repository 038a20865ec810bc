// Urlaub.h (windows): the absence planner TFormUrlaub "Fehlzeitplaner", a tab of the main
// window: one person's year as twelve month rows of days, the absences booked and deleted by
// clicks into it, the items of the year and the leave balance below.
#pragma once

#include "recording/Urlaub.h"
#include "recording/Urlaubsplan.h"
#include "ui/deferred_call.h"
#include "ui/pending_edits.h"

#include "ui_Urlaub.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QHeaderView;
class QMenu;
class QStandardItemModel;
class QTimer;

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
class FormStorage;
} // namespace kavor::ui

namespace kavor::recording {

// The calendar picture: shows the last drawing and reports mouse presses.
class PlanImage : public QWidget
{
    Q_OBJECT

public:
    explicit PlanImage(QWidget* parent = nullptr);
    QImage& Picture() { return m_picture; }

signals:
    void MouseDown(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};

class TFormUrlaub : public QWidget, public ui::PendingEdits
{
    Q_OBJECT

public:
    // `settings` gives the annual-leave type and the closed period at each use; `clock` "now".
    TFormUrlaub(db::Connection& db, std::function<AbsenceSettings()> settings,
                std::function<double()> clock, QWidget* parent = nullptr);
    ~TFormUrlaub() override;

    void Timer1Timer(); // one 100 ms tick
    void DrawYearCalendar();
    void ImageMouseDown(QPoint pos);
    void UpdateAbsenceInput();
    void UpdateCollectiveInput();
    void BtOkClick();
    void BtCancelClick();
    void OpenCollective(bool deleteMode); // the menu's "Sammelbuchung" and "Sammel Löschung"
    void EditbuOkClick();
    void EditBuCancelClick();
    void mnAlleberechnenClick();
    void MnMehrfachClick();
    void StepPerson(int delta);
    void RecalcBalance();
    // Before the program ends: the balance row being edited ("Vortrag") is stored, false (the
    // message shown) when it could not be; then the recalculation of the balance that a post or
    // a booking left to the timer runs. An absence typed into a panel without "OK" is dropped,
    // as on closing the tab.
    bool PostPendingEdits() override;

    // The print menu: charts of all persons, a department or a group, and the plans of the shown
    // person or of all; each ends in the output window's preview.
    void MnPrintAlleClick();
    void MnPrintAbteilungClick();
    void MnGruppeClick();
    void MnJahresplanClick();
    void MnJahresplanalleClick();
    QAction* MnSeitenumbruch() const { return m_pageBreaks; }

    int ShownPersNr() const { return m_shownPersNr; }
    int ShownYear() const { return m_shownYear; }
    const PlanSelection& Selection() const { return m_selection; }
    bool DayMarked(int month, int day) const { return m_dayMarks[month][day]; }
    int RedrawCountdown() const { return m_redrawCountdown; }
    const PlanGeometry& Geometry() const { return m_geometry; }
    // The pixel at the middle of the day's cell.
    QPoint CellCentre(int month, int day) const;
    PlanImage* Image() const { return m_image; }
    // The item grid's footer: the sum under the column of the field ("Tage", "Krank",
    // "KrankLFZ"), empty while no person's items are shown.
    QString ItemSum(const QString& field) const;
    QHeaderView* ItemFooter() const { return m_footer; }
    db::Table& Items() { return *m_items; }
    db::Table& Balance() { return *m_balance; }

    Ui::TFormUrlaub ui;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FillTypeLists();
    void DrawCalendarMonthNames(QPainter& p);
    void DrawCalendarDay(QPainter& p, double day, const QColor* colour, const QString& letter);
    void OpenAbsenceInput(QPoint pos);
    void PlacePanel(QWidget* panel, QPoint pos);
    void ClosePanel(QWidget* panel);
    void ResetSelection();
    void PostBalance();
    void PlaceSplitter();
    void ShowItemSums(const std::optional<PlanTotals>& totals);
    void FollowItemColumns();
    void PrintChart(int department, int group, const std::string& caption);
    double Today() const;

    db::Connection& m_db;
    std::function<AbsenceSettings()> m_settings;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_items;
    std::unique_ptr<db::Table> m_balance;
    std::unique_ptr<db::Table> m_ftag;
    ui::DataSource* m_itemSource;
    ui::DataSource* m_balanceSource;
    std::unique_ptr<ui::FormStorage> m_storage;
    PlanImage* m_image;
    QMenu* m_menu;
    QMenu* m_printMenu;
    QAction* m_pageBreaks;
    QTimer* m_timer;
    QHeaderView* m_footer = nullptr;
    QStandardItemModel* m_footerModel = nullptr;

    PlanGeometry m_geometry;
    int m_shownPersNr = 0;
    int m_shownYear = 0;
    PlanSelection m_selection;
    std::array<std::array<bool, 32>, 13> m_dayMarks {};
    double m_inputFrom = 0;
    double m_inputTo = 0;
    int m_redrawCountdown = 0;
    int m_recountCountdown = 0;
    int m_balanceCountdown = 0;
    bool m_collectiveDeleteMode = false;
    bool m_splitterPlaced = false; // the first showing has divided calendar and bottom panel
    ui::ReadAfterWait m_showRead{this, [this] { FormShow(); }}; // each showing's reads
};

// Opens the planner as a tab, or brings its tab to the front; a person number above 0 is put
// into the person field, a year above 0 into the year field.
void ShowAbsencePlanner(int persNr, int year = 0);

} // namespace kavor::recording
