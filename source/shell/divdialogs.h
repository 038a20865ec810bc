// divdialogs.h: the standard dialogs as the logic sees them. Logic and windows call these free
// functions; what shows them is a provider: the windows' one in the program, standard error
// before any window exists, and a queue of answers in tests (which also records every text).
// Nothing here includes a widget: a control to anchor a popup at is passed as a QObject.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QObject;

namespace kavor {

// Called by ShowError before every error box with (1, 0, the message); empty at start, the
// start-up sets it to IgnoreDialogError. It is the place where errors could also be logged.
extern std::function<void(int, int, const std::string&)> DialogErrorHook;
void IgnoreDialogError(int, int, const std::string&);

void ShowError(const std::string& text); // caption "Fehler", button "&OK"
void ShowInfo(const std::string& text);  // caption "Info", button "&OK"
bool AskYesNo(const std::string& text);  // caption "Frage"; true only for "&Ja"
// The borderless "JA"/"NEIN" popup at the lower right corner of `control` (at the mouse pointer
// without one); true only for "JA".
bool AskAt(QObject* control, const std::string& text);
// One-line input: true and `value` := the edited text on "OK" (also when empty); false and
// `value` unchanged on "Abbruch".
bool InputString(const std::string& caption, const std::string& prompt, std::string& value);
// The data-aware navigator button's delete question ("Datensatz löschen?", OK / Cancel).
bool ConfirmDelete(const std::string& text);

// The four-field input. Callers ResetInput, set the fields, ExecuteInput and read them back.
struct InputxFields
{
    std::string Caption = "Input";
    std::string Header;
    int Count = 1; // rows shown, 1 to 4
    std::array<std::string, 4> Label;
    std::array<std::string, 4> Value; // a date row's text: "dd.mm.yyyy" (and " hh:mm:ss")
    std::array<double, 4> Date {};    // day fractions of the date rows
    std::array<bool, 4> IsDate {};
    std::array<bool, 4> Upper {};
};
// A date row's text: "dd.mm.yyyy", followed by " hh:mm:ss" when the time is not midnight.
std::string InputxDateText(double dateTime);
InputxFields& FormInputx(); // the one program-wide instance; its values stay between uses
// Empties every field, Count 1; the provider empties its editors and sets its pickers to today.
void ResetInput();
// Shows the rows; on "OK" every row (hidden ones too) is copied back and the result is true;
// on "Abbruch" nothing changes.
bool ExecuteInput();

// The progress window. Its numbers are kept here, so that callers and tests read the same
// state whichever provider draws it.
struct ProgressState
{
    bool visible = false;
    bool cancellable = false;
    bool Cancelled = false;
    int ProgressMax = 0; // 0: busy mode, every info text advances the bar
    int ProgressPos = 0;
    int scale = 100;
    std::string title, info, info2;
    int Bar() const { return scale > 0 ? ProgressPos % scale : 0; } // what the bar shows
};
const ProgressState& Progress();
void StartProgress(const std::string& title, bool cancellable);
void SetProgressInfo(const std::string& text);
void SetProgressInfo2(const std::string& text);
void SetProgressPosition(int n); // a negative n advances by one
void SetProgressMax(int n);      // 0 gives 100
void CloseProgress();            // the caller's Close; also ends the busy cursor
void CancelProgress();           // "Abbruch": Cancelled and closed
bool ProgressCancelled();

// The shared message list "Informationen" (its lines live in error.h); shows its window.
void ShowMessageList(bool modal);
// The markup message box: lays out the lines added with AddInfoText, shows the box modally and
// returns the number of the button that closed it (0 for the window's close button).
int ShowInfoMarkup();

namespace dialogs {

enum class Kind {
    Error,
    Info,
    Question,
    AskAt,
    Input,
    Inputx,
    Confirm,
    MessageList,
    Markup,
};

struct Shown
{
    Kind kind;
    std::string text; // the message; the prompt of an input; the header of the four-field input
    std::string caption;
};

// What the recorder answers: `yes` for the questions and inputs ("OK"), `text` for
// InputString, `values`/`dates` for the four-field input's rows, `button` for the markup box.
struct Answer
{
    bool yes = false;
    std::string text;
    std::array<std::string, 4> values;
    std::array<double, 4> dates {};
    int button = 0;
};

// What actually shows the dialogs. Progress calls come after the shared state has changed.
class Provider
{
public:
    virtual ~Provider() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual bool AskAt(QObject*, const std::string& text) { return AskYesNo(text); }
    virtual bool InputString(const std::string& caption, const std::string& prompt,
                             std::string& value);
    virtual bool ConfirmDelete(const std::string& text) { return AskYesNo(text); }
    virtual void ResetInput(InputxFields&) { }
    virtual bool ExecuteInput(InputxFields& fields);
    virtual void ProgressChanged(const ProgressState&) { }
    virtual void ShowMessageList(bool) { }
    virtual int ShowInfoMarkup(const std::vector<std::string>&) { return 0; }
};

// Installs a provider (not owned); null restores the standard-error provider, which answers
// every question with "Nein" and cancels every input.
void SetProvider(Provider* provider);
Provider* CurrentProvider();

// The test seam: while a recorder is installed, every text is recorded and questions and inputs
// take their answers from the queue (an empty queue answers "Nein"/"Abbruch").
class Recorder : public Provider
{
public:
    Recorder();
    ~Recorder() override; // restores the previous provider
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void QueueAnswers(std::initializer_list<bool> yes);
    void QueueAnswer(Answer answer) { m_answers.push_back(std::move(answer)); }
    void QueueInput(std::string text)
    {
        Answer a;
        a.yes = true;
        a.text = std::move(text);
        m_answers.push_back(std::move(a));
    }
    // "Abbruch" after the n-th progress step (SetProgressPosition or an info text) from now.
    void CancelProgressAfter(int steps) { m_cancelAfter = steps; }

    const std::vector<Shown>& ShownTexts() const { return m_shown; }
    std::vector<std::string> Texts() const;
    void Clear() { m_shown.clear(); }
    size_t PendingAnswers() const { return m_answers.size(); }

    void ShowError(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool AskAt(QObject* control, const std::string& text) override;
    bool InputString(const std::string& caption, const std::string& prompt,
                     std::string& value) override;
    bool ConfirmDelete(const std::string& text) override;
    bool ExecuteInput(InputxFields& fields) override;
    void ProgressChanged(const ProgressState& state) override;
    void ShowMessageList(bool modal) override;
    int ShowInfoMarkup(const std::vector<std::string>& lines) override;

private:
    Answer Next();

    Provider* m_previous;
    std::deque<Answer> m_answers;
    std::vector<Shown> m_shown;
    int m_cancelAfter = -1;
};

} // namespace dialogs
} // namespace kavor
