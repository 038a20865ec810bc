// GenFtagDialog.h (windows): TFormGenerateFeiertag "Feiertag Automatik", the choices of the
// holiday generator: year, federal state, the eves, and deleting the year first.
#pragma once

#include "ui_GenFtagDialog.h"

#include <QDialog>

namespace kavor::masterdata {

class TFormGenerateFeiertag : public QDialog
{
    Q_OBJECT

public:
    // `year` presets "Jahr" (the current year when shown from the holiday window).
    explicit TFormGenerateFeiertag(int year, QWidget* parent = nullptr);

    int Year() const { return ui.SpinJahr->value(); }
    int State() const { return ui.ComboLand->currentIndex(); } // -1: none chosen
    bool Eves() const { return ui.CheckHeiligabend->isChecked(); }
    bool DeleteYear() const { return ui.CheckLoeschen->isChecked(); }

    Ui::TFormGenerateFeiertag ui;
};

} // namespace kavor::masterdata
