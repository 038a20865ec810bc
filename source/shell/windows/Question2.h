// Question2.h: the borderless "JA"/"NEIN" popup, opened with its top left corner at the lower
// right corner of the control that asked (at the mouse pointer without one). It is not moved to
// fit the screen.
#pragma once

#include "ui_Question2.h"

#include <QDialog>

namespace kavor {

// A message as the dialogs show it: a carriage return, alone or before a line feed, breaks the
// line as a line feed does.
QString ShownLineBreaks(QString message);

class TFormQuestion2 : public QDialog
{
    Q_OBJECT

public:
    TFormQuestion2(QWidget* control, const QString& message, QWidget* parent = nullptr);
    Ui::TFormQuestion2 ui;
};

} // namespace kavor
