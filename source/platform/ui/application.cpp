#include "ui/application.h"

#include "shell/divdialogs.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

namespace kavor::ui {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    InstallGermanTexts(*this);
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

bool InstallGermanTexts(QCoreApplication& app)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // Date pickers, calendars and QLocale's day and month names follow the default locale,
    // which Qt takes from the desktop.
    QLocale::setDefault(german);
    auto* translator = new QTranslator(&app);
    if (!translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

} // namespace kavor::ui
