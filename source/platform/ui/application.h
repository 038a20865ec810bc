// application.h: the program's QApplication. An exception that escapes an event handler is shown
// in an error box and the program goes on, as the original framework did.
#pragma once

#include <QApplication>

namespace kavor::ui {

class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kavor::ui
