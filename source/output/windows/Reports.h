// Reports.h (windows): the report table window TFormReport "Reporttabelle" over the program's
// report table (output/Reports.h): the group choice, the grid of the group's entries and the
// buttons that keep them. Navigation item 703 shows it modally.
#pragma once

#include "ui_Reports.h"

#include <QDialog>

namespace kavor::ui {
class DataSource;
}

namespace kavor::output {

class ReportTable;

class TFormReport : public QDialog
{
    Q_OBJECT

public:
    explicit TFormReport(ReportTable& table, QWidget* parent = nullptr);
    ~TFormReport() override;

    // The group choice changed: the grid shows that group, rights and buttons follow.
    void ApplyReportGroup();
    void BtNeuClick();
    void BtLoeschenClick();
    void BtUpClick();
    void BtDownClick();
    void BtTestClick();
    void BtBearbeitenClick();
    void BtSaveClick();
    void MnZuordnenClick(); // "Report zuordnen"
    // The group choice shows the group of the last print run.
    void FollowGroupText();

    Ui::TFormReport ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ApplyRights();
    template<typename F>
    void Guarded(F&& action);

    ReportTable& m_table;
    ui::DataSource* m_source;
    bool m_following = false;
};

// Navigation item 703 "Reports": opens the program's report table, shows the group last
// printed and shows the window modally.
void ShowReportTable(QWidget* parent = nullptr);

} // namespace kavor::output
