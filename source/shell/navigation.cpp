/*
 * Keeps the item openers in a map keyed by number and the automatic evaluation in one function,
 * both created on first use. Modules register, and the tree opens by number.
 */
#include "shell/navigation.h"

#include <map>

namespace kavor {

static std::map<int, NavigationOpener>& Openers()
{
    static std::map<int, NavigationOpener> openers;
    return openers;
}

static NavigationOpener& AutoEvaluation()
{
    static NavigationOpener start;
    return start;
}

void RegisterNavigationOpener(int number, NavigationOpener opener)
{
    // An empty function removes the number, so HasNavigationOpener is false for it afterwards.
    if (opener)
        Openers()[number] = std::move(opener);
    else
        Openers().erase(number);
}

bool HasNavigationOpener(int number)
{
    return Openers().contains(number);
}

bool OpenNavigationItem(int number)
{
    const auto it = Openers().find(number);
    if (it == Openers().end())
        return false;
    // A copy: the opener may register openers itself.
    const NavigationOpener opener = it->second;
    opener();
    return true;
}

void RegisterAutoEvaluation(NavigationOpener start)
{
    AutoEvaluation() = std::move(start);
}

bool StartAutoEvaluation()
{
    if (!AutoEvaluation())
        return false;
    // Called through a copy for the same reason as the item openers: the start may replace its own
    // registration.
    const NavigationOpener start = AutoEvaluation();
    start();
    return true;
}

void ClearNavigationOpeners()
{
    Openers().clear();
    AutoEvaluation() = nullptr;
}

} // namespace kavor
