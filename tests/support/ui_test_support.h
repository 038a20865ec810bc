// ui_test_support.h: what window tests share: answering the next modal window, and keeping
// stored per-user values away from the real user's.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kavor::test {

// Runs `answer` on the next modal window once it is shown (polled every 5 ms).
void OnModal(std::function<void(QWidget*)> answer);

// Points every per-user stored value (QSettings in both formats, QStandardPaths) at `folder`
// for the rest of the test program.
void IsolateUserSettings(const QString& folder);

// Types `text` into the widget one key at a time as a keyboard would, umlauts and "ß" included.
void TypeText(QWidget* widget, const QString& text);

} // namespace kavor::test
