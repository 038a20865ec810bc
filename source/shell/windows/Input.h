// Input.h: the one-line input TFormInput1; its editor turns typed letters into upper case.
#pragma once

#include "ui_Input.h"

#include "ui/dbcontrols.h"

#include <QDialog>

namespace kavor {

using ui::UpperCaseValidator;

class TFormInput1 : public QDialog
{
    Q_OBJECT

public:
    TFormInput1(const QString& caption, const QString& prompt, const QString& value,
                QWidget* parent = nullptr);
    Ui::TFormInput1 ui;
};

} // namespace kavor
