// navigation.h: the openers behind the navigation tree's item numbers. Each module registers
// its opener under the item number it answers (101 "Mitarbeiter", 402 "Zeitauswertung"...)
// when the program starts; a click on an item whose module has registered nothing does
// nothing. The automatic evaluation that the main window's clock starts is registered the
// same way.
#pragma once

#include <functional>

namespace kavor {

using NavigationOpener = std::function<void()>;

// Registers (or replaces, or with an empty function removes) the opener of an item number.
void RegisterNavigationOpener(int number, NavigationOpener opener);
bool HasNavigationOpener(int number);
// Runs the item's opener; false when none is registered.
bool OpenNavigationItem(int number);

// What the clock starts once per run at the time of the automatic evaluation.
void RegisterAutoEvaluation(NavigationOpener start);
// Runs it; false when none is registered.
bool StartAutoEvaluation();

// Forgets every registration (tests).
void ClearNavigationOpeners();

} // namespace kavor
