#include "ui/application.h"

#include "shell/divdialogs.h"

#include <exception>

namespace kavor::ui {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unbekannter Fehler");
    }
    return false;
}

} // namespace kavor::ui
