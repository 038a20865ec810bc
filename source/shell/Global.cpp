#include "shell/Global.h"

namespace kavor {

Installation& Global()
{
    static Installation installation;
    return installation;
}

} // namespace kavor
