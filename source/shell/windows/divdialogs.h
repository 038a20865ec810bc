// divdialogs.h (windows): the message box window TFormDialogs and the provider that shows every
// standard dialog as a real window. The program installs it once at start; tests keep the
// recorder instead, or answer the real windows through their buttons.
#pragma once

#include "shell/divdialogs.h"

#include "ui_divdialogs.h"

#include <QDialog>

#include <memory>

namespace kavor {

class TFormInputx;
class TFormMInfo;
class TFormError;
class TFormsInfo;

class TFormDialogs : public QDialog
{
    Q_OBJECT

public:
    enum class Box { Error, Info, Question };
    enum Answer { None = 0, Yes = 1, No = 2, OK = 3 };

    TFormDialogs(Box box, const QString& message, QWidget* parent = nullptr);
    Answer Result() const { return m_answer; }

    Ui::TFormDialogs ui;

private:
    void Answered(Answer answer);
    Answer m_answer = None;
};

class WindowDialogs : public dialogs::Provider
{
public:
    WindowDialogs();
    ~WindowDialogs() override;

    void ShowError(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool AskAt(QObject* control, const std::string& text) override;
    bool InputString(const std::string& caption, const std::string& prompt,
                     std::string& value) override;
    bool ConfirmDelete(const std::string& text) override;
    void ResetInput(InputxFields& fields) override;
    bool ExecuteInput(InputxFields& fields) override;
    void ProgressChanged(const ProgressState& state) override;
    void ShowMessageList(bool modal) override;
    int ShowInfoMarkup(const std::vector<std::string>& lines) override;

    // The program-wide windows, created on first use.
    TFormInputx& FormInputx();
    TFormMInfo& FormMInfo();
    TFormError& FormError();
    TFormsInfo& FormsInfo();
    void ReleaseWindows(); // at the end of the program

private:
    std::unique_ptr<TFormInputx> m_inputx;
    std::unique_ptr<TFormMInfo> m_minfo;
    std::unique_ptr<TFormError> m_error;
    std::unique_ptr<TFormsInfo> m_sinfo;
};

// Shows every standard dialog as a window from now on; the provider lives until the program
// ends. Returns it, for the program-wide windows.
WindowDialogs& InstallWindowDialogs();

} // namespace kavor
