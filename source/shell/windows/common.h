// common.h (windows): the rights applied to a window's controls and the program's uniform look.
// A control is marked as editable data by the dynamic property "Tag" (1001, EditableTag); in a
// .ui file: <property name="Tag" stdset="0"><number>1001</number></property>.
#pragma once

#include "shell/common.h"

#include <QColor>
#include <QString>

#include <optional>

class QObject;
class QComboBox;
class QLineEdit;
class QWidget;

namespace kavor {

int TagOf(const QObject* object);
void SetTag(QObject* object, int tag);

// Locks (read-only, grey, out of the Tab order) or unlocks (white) every control of the form
// whose Tag is `tag`: locked when the user's level of the area is 1 or less or when forced.
void ApplyFormPermission(QWidget* form, int tag, bool forceReadOnly, int area);
// The same with the rights text given (tests, and windows that show another user's rights).
void ApplyFormPermission(QWidget* form, int tag, bool forceReadOnly, int area,
                         const std::string& rights);
// The lock of one control by its class.
void SetControlReadOnly(QObject* control, bool readOnly, const QColor& colour);
// Whether a control is locked as SetControlReadOnly left it.
bool ControlReadOnly(const QObject* control);

QColor ClBtnFace();
QColor ClWindow();
QColor ClBtnShadow();
// A colour number as stored in the program's forms: red in the low byte, blue in the high one
// (14865867, hexadecimal E2D5CB, is #CBD5E2).
QColor WindowsColour(unsigned colour);
// The background of the main window's client area and of the login dialog: a diagonal
// gradient from 11174242 to 14865867, as a style sheet rule for the widget `name`.
QString BackgroundGradient(const QString& name);

// The uniform look: fonts, grid colours, the default cell painting, hand cursors and navigator
// button hints. A grid with Tag 61 keeps its own cell painting, one with Tag 62 its own filler
// (elsewhere the room right of the last column is button shadow, hints "Tabelle vergrößern"
// and ignores clicks; with Tag 62 it is button face).
void StyleForm(QWidget* form);

// Fills a year list (five years back to one ahead) and a month list ("Januar"...) and selects
// the year and month of `today`.
void FillYearMonthLists(QComboBox* years, QComboBox* months, double today);

// A list's person field and year and month lists as they stood when its rows were last read:
// put back when a later read is given up, so that they name what the list still shows.
class ShownChoice
{
public:
    void Remember(const QLineEdit* person, const QComboBox* years, const QComboBox* months);
    // False while nothing was read yet.
    bool PutBack(QLineEdit* person, QComboBox* years, QComboBox* months) const;

private:
    struct Values
    {
        QString person;
        QString year;
        int month = 0;
    };
    std::optional<Values> m_shown;
};

} // namespace kavor
