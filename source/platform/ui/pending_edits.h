// pending_edits.h: a window hosted in the main window's tabs that holds edits not stored yet.
// Before the program ends, the main window asks each such window to store them, while every
// window is still seen; one that cannot keeps the program running with the edit.
#pragma once

namespace kavor::ui {

class PendingEdits
{
public:
    virtual ~PendingEdits() = default;
    // Stores what the window holds unsaved; false when something could not be stored: the
    // window has said why and keeps the edit in its controls for correction.
    virtual bool PostPendingEdits() = 0;
};

} // namespace kavor::ui
