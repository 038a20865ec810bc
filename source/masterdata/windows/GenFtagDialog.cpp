/*
 * Builds the holiday generator's dialog from its form. The year comes from the caller, the
 * federal-state list is filled from BundeslandNames with no entry chosen, and Ok and Cancel close
 * the dialog as accepted or rejected.
 */
#include "masterdata/windows/GenFtagDialog.h"

#include "masterdata/ftag.h"
#include "shell/windows/common.h"

namespace kavor::masterdata {

TFormGenerateFeiertag::TFormGenerateFeiertag(int year, QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/GenFtagDialog.ui
    ui.SpinJahr->setValue(year);
    for (const char* name : BundeslandNames)
        ui.ComboLand->addItem(QString::fromUtf8(name));
    ui.ComboLand->setCurrentIndex(-1); // shown with no choice
    connect(ui.BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    StyleForm(this);
}

} // namespace kavor::masterdata
