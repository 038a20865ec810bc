// The booking entry's opener on the program's main connection (apart from buchen.cpp, whose
// help header and the global data module's header do not go together in one unit).
#include "recording/windows/buchen.h"

#include "shell/Global.h"

namespace kavor::recording {

void ShowBookingEntry(int persNr, double day)
{
    if (TFormGlobal* global = FormGlobal())
        ShowBookingEntry(global->AdsMain, persNr, day);
}

} // namespace kavor::recording
