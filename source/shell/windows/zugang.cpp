/*
 * Runs the login dialog. The constructor starts a one-second timer for the automatic login,
 * showEvent resets the shared login values to "Nicht angemeldet", and OK or Abbruch ends the
 * dialog. OK runs the data module's start-up first if it has not run yet. It then passes the typed
 * name and password, with this workstation's identity, to the login check, and shows a wrong
 * password or a database error in the dialog. Every path writes its result into the shared Login()
 * values, which the caller of ShowLoginDialog reads after exec returns.
 */
#include "shell/windows/zugang.h"

#include "db/types.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Input.h"
#include "shell/windows/common.h"
#include "shell/zugang.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace kavor {

void RunStartUp(TFormGlobal& global)
{
    global.StartUp();
    // The help file is taken from the values that StartUp has just filled.
    SetApplicationHelpFile(global.values.helpFile);
}

TFormZugang::TFormZugang(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/zugang.ui
    ui.Panel1->setStyleSheet(BackgroundGradient(QStringLiteral("Panel1")));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The validator turns the typed user name into upper case, which is the case that names such
    // as SUPERVISOR are compared in.
    ui.EditNutzer->setValidator(new UpperCaseValidator(ui.EditNutzer));
    TimerZugang = new QTimer(this);
    TimerZugang->setInterval(1000);
    connect(TimerZugang, &QTimer::timeout, this, &TFormZugang::TimerZugangTimer);
    connect(ui.BtOk, &QPushButton::clicked, this, &TFormZugang::BtOkClick);
    connect(ui.BtAbbruch, &QPushButton::clicked, this, &TFormZugang::BtAbbruchClick);
    // The countdown starts when the dialog is built and ticks once every 1000 ms.
    TimerZugang->start();
}

void TFormZugang::showEvent(QShowEvent* event)
{
    ui.LabelTitle->setText(
        QString::fromStdString(ProgramTitle).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ui.LabelVersion->setText(QString::fromStdString(ProgramVersion));
    // Each showing starts from "Nicht angemeldet" with blank rights, so an earlier login does not
    // carry over while the dialog is open.
    BeginLogin(Login());
    ui.LabelFehler->clear();
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFormZugang::CheckLogin()
{
    // The timer is stopped first, so the automatic login cannot overwrite the values this check is
    // about to set.
    TimerZugang->stop();
    TFormGlobal* global = FormGlobal();
    if (!global)
        return;
    // Start-up runs only on the first check. If it leaves the database failed, the check returns
    // without asking the tables.
    if (!global->values.started)
        RunStartUp(*global);
    if (global->values.databaseFailed)
        return;
    StyleForm(this);

    LoginRequest request;
    request.userName = ui.EditNutzer->text().toStdString();
    request.password = ui.Editpasswort->text().toStdString();
    request.now = Now();
    // The MAC address in this identity becomes the key of the workstation's row in the login
    // table.
    const Workstation here{global->values.macAddress, global->values.hostName,
                           global->values.ipAddress, global->values.localName};
    try {
        // Only a wrong password gets a message. An unknown name, or a blank name on a database
        // with users, leaves the values cleared without one.
        if (kavor::CheckLogin(global->AdsMain, request, here, Login())
            == LoginOutcome::WrongPassword)
            ShowError(WrongPasswordText);
    } catch (const db::Error& e) {
        // A login that could not be checked or registered logs nobody in.
        Login() = LoginState{};
        // The rights are set back to RightsLength blanks, as BeginLogin and CheckLogin leave them.
        Login().LoginRights = std::string(RightsLength, ' ');
        ShowError(e.what());
    }
}

void TFormZugang::BtOkClick()
{
    CheckLogin();
    // The login check leaves LoginName empty when it fails, so only a successful login accepts.
    // Either way, one press closes the dialog.
    done(Login().LoginName.empty() ? QDialog::Rejected : QDialog::Accepted);
}

void TFormZugang::BtAbbruchClick()
{
    TimerZugang->stop(); // a closed dialog must not log in by itself
    // Only the name, the user name and the number are cleared. The rights keep whatever they held.
    Login().LoginName.clear();
    Login().LoginUserName.clear();
    Login().LoginPersNr = 0;
    QDialog::reject();
}

void TFormZugang::reject()
{
    BtAbbruchClick();
}

void TFormZugang::TimerZugangTimer()
{
    const TFormGlobal* global = FormGlobal();
    const bool autoZugang = global && global->settings.AutoZugang;
    // Nothing happens until AutoLoginTick fills the values on its eleventh tick.
    if (!AutoLoginTick(AutoCounter, autoZugang, Login()))
        return;
    TimerZugang->stop();
    // The dialog is accepted without CheckLogin, so no workstation row is written for AUTO.
    done(QDialog::Accepted);
}

void ShowLoginDialog()
{
    TFormZugang dialog;
    dialog.AutoCounter = 0;
    dialog.exec();
    dialog.TimerZugang->stop();
}

} // namespace kavor
