#include "ui/application.h"

#include "db/busy_wait.h"
#include "shell/divdialogs.h"
#include "ui/deferred_call.h"
#include "ui/wait_feedback.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>
#include <stdexcept>
#include <string>

namespace kavor::ui {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    InstallGermanTexts(*this);
}

namespace {

// An error box shown while a statement waits for another workstation would run the program's
// events in a loop of its own in the middle of the wait: it shows once the wait is over.
void ShowEscaped(const std::exception& e)
{
    if (db::InsideWaitObserver()) {
        CallDeferred(qApp, [text = std::string(e.what())] { ShowError(text); });
        return;
    }
    ShowFailure(e); // one message for an action that gave a wait up
}

} // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowEscaped(e);
    } catch (...) {
        ShowEscaped(std::runtime_error("Unbekannter Fehler"));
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
