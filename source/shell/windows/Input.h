// Input.h: the one-line input TFormInput1; its editor turns typed letters into upper case.
#pragma once

#include "ui_Input.h"

#include <QDialog>
#include <QValidator>

namespace kavor {

// Turns every typed letter into upper case.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

class TFormInput1 : public QDialog
{
    Q_OBJECT

public:
    TFormInput1(const QString& caption, const QString& prompt, const QString& value,
                QWidget* parent = nullptr);
    Ui::TFormInput1 ui;
};

} // namespace kavor
