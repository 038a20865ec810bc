/*
 * Helpers for Qt window tests. A polling timer that deletes itself answers whichever modal window
 * opens next. Settings storage is redirected to a test folder. Text is typed by sending key press
 * and release events straight to a widget.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace kavor::test {

void OnModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The timer keeps polling while no modal window is up; it stops and schedules its own deletion
    // before calling `answer`, so a modal window opened by `answer` does not fire it again.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

void IsolateUserSettings(const QString& folder)
{
    // Test mode sends QStandardPaths to test locations instead of the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // The key codes of letters are their upper-case code points ("ß" has its own).
        const int key = c.toUpper().unicode();
        // sendEvent delivers synchronously, so the widget has handled each key before the next is
        // sent.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace kavor::test
