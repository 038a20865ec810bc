// input4.h: the four-field input TFormInputx, one window for the whole program. Its rows are
// text editors or date pickers as the caller's fields say; on "OK" every row is copied back.
#pragma once

#include "shell/divdialogs.h"

#include "ui_input4.h"

#include <QDialog>

#include <array>

class QDateTimeEdit;
class QLabel;
class QLineEdit;

namespace kavor {

class TFormInputx : public QDialog
{
    Q_OBJECT

public:
    explicit TFormInputx(QWidget* parent = nullptr);

    void Reset(); // editors emptied, pickers on today, normal case
    bool Execute(InputxFields& fields);

    Ui::TFormInputx ui;

private:
    std::array<QLabel*, 4> m_labels;
    std::array<QLineEdit*, 4> m_edits;
    std::array<QDateTimeEdit*, 4> m_dates;
};

// Day fractions to and from the pickers' date-times.
double ToDayFraction(const QDateTime& dateTime);
QDateTime FromDayFraction(double value);

} // namespace kavor
