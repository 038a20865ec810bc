// errors_over.h: the dialogs' recorder that notes, for each error shown, whether a window was
// still seen then: a message about a window's edit belongs over that window, not an empty screen.
#pragma once

#include "shell/divdialogs.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

namespace kavor::test {

class ErrorsOver : public dialogs::Recorder
{
public:
    explicit ErrorsOver(QWidget* window)
        : m_window(window)
    {
    }
    void ShowError(const std::string& text) override
    {
        windowSeen.push_back(m_window && m_window->isVisible());
        Recorder::ShowError(text);
    }
    std::vector<bool> windowSeen;

private:
    QPointer<QWidget> m_window;
};

} // namespace kavor::test
