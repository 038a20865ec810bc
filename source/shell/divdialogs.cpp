#include "shell/divdialogs.h"

#include <cstdio>

namespace kavor {

std::function<void()> DialogErrorHook;

namespace dialogs {

namespace {

class StandardErrorProvider : public Provider
{
public:
    void ShowError(const std::string& text) override { std::fprintf(stderr, "Fehler: %s\n", text.c_str()); }
    void ShowInfo(const std::string& text) override { std::fprintf(stderr, "Info: %s\n", text.c_str()); }
    bool AskYesNo(const std::string& text) override
    {
        std::fprintf(stderr, "Frage: %s -> Nein\n", text.c_str());
        return false;
    }
};

StandardErrorProvider standardError;
Provider* current = &standardError;

} // namespace

void SetProvider(Provider* provider)
{
    current = provider ? provider : &standardError;
}

Provider* CurrentProvider()
{
    return current;
}

Recorder::Recorder()
    : m_previous(current)
{
    current = this;
}

Recorder::~Recorder()
{
    current = m_previous;
}

std::vector<std::string> Recorder::Texts() const
{
    std::vector<std::string> out;
    for (const auto& s : m_shown)
        out.push_back(s.text);
    return out;
}

void Recorder::ShowError(const std::string& text)
{
    m_shown.push_back({Kind::Error, text});
}

void Recorder::ShowInfo(const std::string& text)
{
    m_shown.push_back({Kind::Info, text});
}

bool Recorder::AskYesNo(const std::string& text)
{
    m_shown.push_back({Kind::Question, text});
    if (m_answers.empty())
        return false;
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace dialogs

void ShowError(const std::string& text)
{
    if (DialogErrorHook)
        DialogErrorHook();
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

} // namespace kavor
