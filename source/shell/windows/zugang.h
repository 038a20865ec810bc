// zugang.h (windows): the login dialog TFormZugang. One press of OK or Abbruch closes it; with
// the setting "AUTOZUGANG" on it logs in by itself after eleven seconds.
#pragma once

#include "ui_zugang.h"

#include <QDialog>

class QTimer;

namespace kavor {

class TFormGlobal;

class TFormZugang : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZugang(QWidget* parent = nullptr);

    // OK: the login check, then the dialog closes (accepted only when somebody logged in).
    void BtOkClick();
    // Abbruch (and Escape): nobody is logged in.
    void BtAbbruchClick();
    // One second of the automatic login's countdown.
    void TimerZugangTimer();
    // The check behind OK; runs the start-up first when it has not run.
    void CheckLogin();

    void reject() override; // Escape and the window's close go through Abbruch

    Ui::TFormZugang ui;
    QTimer* TimerZugang = nullptr;
    int AutoCounter = 0;

protected:
    void showEvent(QShowEvent* event) override;
};

// Creates the dialog, shows it modally and releases it; the caller reads Login().
void ShowLoginDialog();

// The start-up of the data module and the help file it found.
void RunStartUp(TFormGlobal& global);

} // namespace kavor
