// application.h: the program's QApplication. An exception that escapes an event handler is shown
// in an error box and the program goes on, as the original framework did. A write that waits for
// another workstation shows that it waits, keeps the windows drawn and can be given up
// (WaitFeedback).
#pragma once

#include "ui/wait_feedback.h"

#include <QApplication>

namespace kavor::ui {

class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    WaitFeedback m_waitFeedback;
};

// German for Qt's own texts (file, colour and print dialogs, standard buttons) and for every
// date, day and month name, whatever the desktop's locale. False when Qt's German translation
// is not installed; the locale is set all the same.
bool InstallGermanTexts(QCoreApplication& app);

} // namespace kavor::ui
