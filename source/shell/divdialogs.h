// divdialogs.h: the standard dialogs as the logic sees them. Logic and windows call these free
// functions; what shows them is a provider: the windows' one in the program, standard error
// before any window exists, and a queue of answers in tests (which also records every text).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kavor {

// Called by ShowError before every error box; the start-up sets it to do nothing.
extern std::function<void()> DialogErrorHook;

void ShowError(const std::string& text); // caption "Fehler"
void ShowInfo(const std::string& text);  // caption "Info"
bool AskYesNo(const std::string& text);  // caption "Frage", "&Ja" / "&Nein"

namespace dialogs {

enum class Kind { Error, Info, Question };

struct Shown
{
    Kind kind;
    std::string text;
};

// What actually shows the dialogs.
class Provider
{
public:
    virtual ~Provider() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
};

// Installs a provider (not owned); null restores the standard-error provider, which answers
// every question with "Nein".
void SetProvider(Provider* provider);
Provider* CurrentProvider();

// The test seam: while a recorder is installed, every text is recorded and questions take their
// answers from the queue (an empty queue answers "Nein").
class Recorder : public Provider
{
public:
    Recorder();
    ~Recorder() override; // restores the previous provider
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void QueueAnswers(std::initializer_list<bool> yes) { m_answers.insert(m_answers.end(), yes); }
    const std::vector<Shown>& ShownTexts() const { return m_shown; }
    std::vector<std::string> Texts() const;
    void Clear() { m_shown.clear(); }

    void ShowError(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;

private:
    Provider* m_previous;
    std::deque<bool> m_answers;
    std::vector<Shown> m_shown;
};

} // namespace dialogs
} // namespace kavor
