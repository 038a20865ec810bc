#include "ui/application.h"

#include <QMessageBox>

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
        QMessageBox::critical(nullptr, QStringLiteral("Fehler"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Fehler"),
                              QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

} // namespace kavor::ui
