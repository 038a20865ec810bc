// The openers of the navigation tree: each module adds its line here when it exists. Items
// without an opener do nothing when clicked.
#include "app/program.h"

#include "shell/navigation.h"

namespace kavor {

void RegisterModuleOpeners()
{
}

} // namespace kavor
