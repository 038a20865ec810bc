// MInfo.h: the progress window TFormMInfo: frameless, on top of the program's windows, with a
// vertical bar and "Abbruch". It draws the shared progress state; "Abbruch" cancels it.
#pragma once

#include "shell/divdialogs.h"

#include "ui_MInfo.h"

#include <QDialog>

namespace kavor {

class TFormMInfo : public QDialog
{
    Q_OBJECT

public:
    explicit TFormMInfo(QWidget* parent = nullptr);
    ~TFormMInfo() override;

    void Show(const ProgressState& state); // shows, updates or hides the window
    void BtAbbruchClick();

    Ui::TFormMInfo ui;

private:
    bool m_busyCursor = false;
};

} // namespace kavor
