// RepSel.h (windows): the report chooser TFormReportSelect "Auswahl Reports", created per use. It
// lists the titles of a report group; "Beleg buchen" shows only when the caller asks for it.
#pragma once

#include "ui_RepSel.h"

#include <QDialog>

#include <string>
#include <vector>

namespace kavor::output {

class TFormReportSelect : public QDialog
{
    Q_OBJECT

public:
    TFormReportSelect(const std::vector<std::string>& titles, bool showCheck,
                      QWidget* parent = nullptr);

    // After exec: the 1-based position of the selected title (1 when none is selected).
    int ChosenPosition() const;

    Ui::TFormReportSelect ui;
};

// Puts the dialog in place of the chooser that the print path asks (output/Reports.h).
void InstallReportChooser();

} // namespace kavor::output
