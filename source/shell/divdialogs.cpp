/*
 * Routes every dialog call through the current `Provider` pointer. By default this is a provider
 * that prints to stderr and answers every question with No. A `Recorder` installs itself for its
 * lifetime, logs each shown text with its kind and caption, and answers from a queue. The `Inputx`
 * fields and the progress state are function-static, and each progress setter notifies the
 * provider after changing the state.
 */
#include "shell/divdialogs.h"

#include "shell/SInfo.h"
#include "shell/error.h"

#include "day_fraction.h"

#include <cstdio>

namespace kavor {

std::function<void(int, int, const std::string&)> DialogErrorHook;

void IgnoreDialogError(int, int, const std::string&) { }

namespace dialogs {

namespace {

class StandardErrorProvider : public Provider
{
public:
    void ShowError(const std::string& text) override
    {
        std::fprintf(stderr, "Fehler: %s\n", text.c_str());
    }
    void ShowInfo(const std::string& text) override
    {
        std::fprintf(stderr, "Info: %s\n", text.c_str());
    }
    bool AskYesNo(const std::string& text) override
    {
        // Without a window, every question is answered No.
        std::fprintf(stderr, "Frage: %s -> Nein\n", text.c_str());
        return false;
    }
};

StandardErrorProvider standardError;
Provider* current = &standardError;

} // namespace

bool Provider::InputString(const std::string&, const std::string&, std::string&)
{
    // The base provider answers input requests as cancelled.
    return false;
}

bool Provider::ExecuteInput(InputxFields&)
{
    return false;
}

void SetProvider(Provider* provider)
{
    // A null pointer falls back to the stderr provider, so `current` is never null.
    current = provider ? provider : &standardError;
}

Provider* CurrentProvider()
{
    return current;
}

// Recorders must be destroyed in the reverse order of their creation, because each one restores
// the provider it replaced.
Recorder::Recorder()
    : m_previous(current)
{
    current = this;
}

Recorder::~Recorder()
{
    current = m_previous;
}

void Recorder::QueueAnswers(std::initializer_list<bool> yes)
{
    for (bool y : yes) {
        Answer a;
        a.yes = y;
        m_answers.push_back(std::move(a));
    }
}

std::vector<std::string> Recorder::Texts() const
{
    std::vector<std::string> out;
    for (const auto& s : m_shown)
        out.push_back(s.text);
    return out;
}

Answer Recorder::Next()
{
    // With no answer queued, a default-constructed `Answer` is returned.
    if (m_answers.empty())
        return {};
    Answer a = std::move(m_answers.front());
    m_answers.pop_front();
    return a;
}

void Recorder::ShowError(const std::string& text)
{
    m_shown.push_back({Kind::Error, text, "Fehler"});
}

void Recorder::ShowInfo(const std::string& text)
{
    m_shown.push_back({Kind::Info, text, "Info"});
}

bool Recorder::AskYesNo(const std::string& text)
{
    m_shown.push_back({Kind::Question, text, "Frage"});
    return Next().yes;
}

bool Recorder::AskAt(QObject*, const std::string& text)
{
    m_shown.push_back({Kind::AskAt, text, {}});
    return Next().yes;
}

bool Recorder::InputString(const std::string& caption, const std::string& prompt,
                           std::string& value)
{
    m_shown.push_back({Kind::Input, prompt, caption});
    Answer a = Next();
    if (!a.yes)
        return false;
    value = a.text;
    return true;
}

bool Recorder::ConfirmDelete(const std::string& text)
{
    m_shown.push_back({Kind::Confirm, text, "Bestätigung"});
    return Next().yes;
}

bool Recorder::ExecuteInput(InputxFields& fields)
{
    m_shown.push_back({Kind::Inputx, fields.Header, fields.Caption});
    Answer a = Next();
    if (!a.yes)
        return false;
    // All four slots are written whatever the value of `Count`. A date slot gets both the queued
    // date and its text form.
    for (size_t i = 0; i < 4; ++i) {
        if (fields.IsDate[i]) {
            fields.Date[i] = a.dates[i];
            fields.Value[i] = InputxDateText(a.dates[i]);
        } else {
            fields.Value[i] = a.values[i];
        }
    }
    return true;
}

void Recorder::ProgressChanged(const ProgressState&)
{
    if (m_cancelAfter < 0)
        return;
    // `m_cancelAfter` is set to -1 before `CancelProgress` runs. That call notifies this recorder
    // again, and the -1 makes the nested call return at once.
    if (m_cancelAfter-- == 0) {
        m_cancelAfter = -1;
        kavor::CancelProgress();
    }
}

void Recorder::ShowMessageList(bool)
{
    std::string text;
    for (const auto& line : ErrorLines())
        text += line + "\n";
    m_shown.push_back({Kind::MessageList, text, "Informationen"});
}

int Recorder::ShowInfoMarkup(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    m_shown.push_back({Kind::Markup, text, {}});
    return Next().button;
}

} // namespace dialogs

void ShowError(const std::string& text)
{
    // The hook sees the text before the provider shows it. `ShowInfo` and the other calls skip the
    // hook.
    if (DialogErrorHook)
        DialogErrorHook(1, 0, text);
    dialogs::CurrentProvider()->ShowError(text);
}

void ShowInfo(const std::string& text)
{
    dialogs::CurrentProvider()->ShowInfo(text);
}

bool AskYesNo(const std::string& text)
{
    return dialogs::CurrentProvider()->AskYesNo(text);
}

bool AskAt(QObject* control, const std::string& text)
{
    return dialogs::CurrentProvider()->AskAt(control, text);
}

bool InputString(const std::string& caption, const std::string& prompt, std::string& value)
{
    return dialogs::CurrentProvider()->InputString(caption, prompt, value);
}

bool ConfirmDelete(const std::string& text)
{
    return dialogs::CurrentProvider()->ConfirmDelete(text);
}

std::string InputxDateText(double dateTime)
{
    const DateAndTime dt = DecodeDateTime(dateTime);
    char buf[40];
    // At exactly midnight only "dd.mm.yyyy" is written; any other time adds " hh:mm:ss".
    if (dt.time.hour == 0 && dt.time.minute == 0 && dt.time.second == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", dt.date.day, dt.date.month, dt.date.year);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", dt.date.day, dt.date.month,
                      dt.date.year, dt.time.hour, dt.time.minute, dt.time.second);
    return buf;
}

InputxFields& FormInputx()
{
    static InputxFields fields;
    return fields;
}

void ResetInput()
{
    InputxFields& f = FormInputx();
    f.Caption.clear();
    f.Header.clear();
    f.Count = 1;
    for (size_t i = 0; i < 4; ++i) {
        f.Date[i] = 0;
        f.Value[i].clear();
        f.Label[i].clear();
        f.IsDate[i] = false;
        f.Upper[i] = false;
    }
    // The provider is told only after every field has been cleared.
    dialogs::CurrentProvider()->ResetInput(f);
}

bool ExecuteInput()
{
    InputxFields& f = FormInputx();
    // `Count` is clamped to 1 to 4 before the provider sees it.
    if (f.Count < 1)
        f.Count = 1;
    if (f.Count > 4)
        f.Count = 4;
    return dialogs::CurrentProvider()->ExecuteInput(f);
}

// ---- progress ----

static ProgressState& MutableProgress()
{
    static ProgressState state;
    return state;
}

static void ProgressChanged()
{
    dialogs::CurrentProvider()->ProgressChanged(MutableProgress());
}

const ProgressState& Progress()
{
    return MutableProgress();
}

void StartProgress(const std::string& title, bool cancellable)
{
    ProgressState& p = MutableProgress();
    p.cancellable = cancellable;
    p.title = title;
    p.info.clear();
    p.info2.clear();
    p.scale = 100;
    p.ProgressMax = 0;
    // With `ProgressMax` at 0 the bar has no end. Each info text then advances `ProgressPos` by
    // one, starting from 1.
    p.ProgressPos = 1;
    p.visible = true;
    p.Cancelled = false;
    ProgressChanged();
}

static void ProgressInfo(std::string ProgressState::*line, const std::string& text)
{
    ProgressState& p = MutableProgress();
    p.visible = true;
    p.*line = text;
    if (p.ProgressMax == 0)
        ++p.ProgressPos;
    ProgressChanged();
}

void SetProgressInfo(const std::string& text)
{
    ProgressInfo(&ProgressState::info, text);
}

void SetProgressInfo2(const std::string& text)
{
    ProgressInfo(&ProgressState::info2, text);
}

void SetProgressPosition(int n)
{
    ProgressState& p = MutableProgress();
    p.visible = true;
    // A negative n steps the position forward by one.
    p.ProgressPos = n < 0 ? p.ProgressPos + 1 : n;
    ProgressChanged();
}

void SetProgressMax(int n)
{
    ProgressState& p = MutableProgress();
    // 0 is taken as 100.
    p.ProgressMax = n == 0 ? 100 : n;
    // A negative scale would make the bar meaningless; it shows nothing then.
    p.scale = p.ProgressMax;
    ProgressChanged();
}

void CloseProgress()
{
    ProgressState& p = MutableProgress();
    // An already hidden bar is not announced again.
    if (!p.visible)
        return;
    p.visible = false;
    ProgressChanged();
}

void CancelProgress()
{
    ProgressState& p = MutableProgress();
    // Unlike `CloseProgress`, this always notifies the provider and leaves `Cancelled` set until
    // the next `StartProgress`.
    p.Cancelled = true;
    p.visible = false;
    ProgressChanged();
}

bool ProgressCancelled()
{
    return MutableProgress().Cancelled;
}

void ShowMessageList(bool modal)
{
    dialogs::CurrentProvider()->ShowMessageList(modal);
}

int ShowInfoMarkup()
{
    const int result = dialogs::CurrentProvider()->ShowInfoMarkup(InfoTextLines());
    // The button number is stored, so `InfoResult` returns it later.
    SetInfoResult(result);
    return result;
}

} // namespace kavor
