/*
 * Applies the program's rights and uniform look to Qt windows. Controls are marked by a dynamic
 * "Tag" property; ApplyFormPermission takes the read-only decision from FormReadOnly and hands
 * each child with the wanted tag to SetControlReadOnly, which locks it by its class and records
 * the lock in a second dynamic property that ControlReadOnly reads back. StyleForm walks every
 * child widget once, setting fonts, cursors, grid palettes and navigator hints by class.
 * FillYearMonthLists fills the period lists, and ShownChoice keeps a list's person, year and month
 * for putting back.
 */
#include "shell/windows/common.h"

#include "day_fraction.h"

#include "shell/person_month.h"

#include "ui/DBSBtn.h"
#include "ui/dbcontrols.h"
#include "ui/xdbgrid.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace kavor {

namespace {

// Both are dynamic QObject properties, so any control can carry them without a subclass; an absent
// one reads as 0 or false.
const char* TagProperty = "Tag";
const char* LockedProperty = "kavorLocked";

// Only the Base role changes, the colour behind the text of edits, lists and spin boxes.
void Colour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

// Unlocked controls take focus by Tab and click; locked ones keep click focus only, so Tab skips
// them.
void TabStop(QWidget* w, bool stop)
{
    w->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Only the family changes; size and weight stay as the form set them.
void Arial(QWidget* w)
{
    QFont f = w->font();
    f.setFamily(QStringLiteral("Arial"));
    w->setFont(f);
}

// The program's default cell painting: every cell's text black.
void BlackText(ui::CellPaint& cell)
{
    cell.foreground = Qt::black;
}

} // namespace

int TagOf(const QObject* object)
{
    // A null object, or one without the property, gives 0.
    return object ? object->property(TagProperty).toInt() : 0;
}

void SetTag(QObject* object, int tag)
{
    object->setProperty(TagProperty, tag);
}

QColor ClBtnFace()
{
    return QApplication::palette().color(QPalette::Button);
}

QColor ClWindow()
{
    return QApplication::palette().color(QPalette::Base);
}

QColor ClBtnShadow()
{
    return QApplication::palette().color(QPalette::Dark);
}

void SetControlReadOnly(QObject* control, bool ro, const QColor& colour)
{
    // The flag is stored before any class test, so ControlReadOnly reports the lock even for
    // objects no branch below matches. The tests run from the data-aware classes down to plain Qt
    // ones and the first match returns, so a control matching several branches gets only the first
    // one's handling.
    control->setProperty(LockedProperty, ro);
    if (auto* grid = qobject_cast<ui::TXDBGrid*>(control)) {
        grid->SetReadOnly(ro);
        TabStop(grid, !ro);
        return;
    }
    if (auto* edit = qobject_cast<ui::DBButtonEdit*>(control)) {
        edit->SetReadOnly(ro);
        Colour(edit, colour);
        TabStop(edit, !ro);
        return;
    }
    if (auto* date = qobject_cast<ui::DBDateEdit*>(control)) {
        date->SetReadOnly(ro);
        Colour(date, colour);
        TabStop(date, !ro);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) { // data-aware, plain, mask, time
        edit->setReadOnly(ro);
        Colour(edit, colour);
        TabStop(edit, !ro);
        return;
    }
    if (auto* picker = qobject_cast<QDateTimeEdit*>(control)) {
        picker->setReadOnly(ro);
        Colour(picker, colour);
        // Only pickers showing a day.month.year date lose their calendar popup while locked.
        if (picker->displayFormat() == QLatin1String("dd.MM.yyyy"))
            picker->setCalendarPopup(!ro);
        TabStop(picker, !ro);
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        spin->setReadOnly(ro);
        Colour(spin, colour);
        TabStop(spin, !ro);
        return;
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        memo->setReadOnly(ro);
        Colour(memo, colour);
        TabStop(memo, !ro);
        return;
    }
    if (auto* memo = qobject_cast<QTextEdit*>(control)) {
        memo->setReadOnly(ro);
        Colour(memo, colour);
        TabStop(memo, !ro);
        return;
    }
    if (auto* combo = qobject_cast<ui::DBComboBox*>(control)) {
        combo->SetReadOnly(ro);
        Colour(combo, colour);
        // The drop-down button disappears while locked.
        combo->setStyleSheet(ro ? QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }")
                                : QString());
        TabStop(combo, !ro);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A plain combo box is disabled instead, since QComboBox has no read-only mode.
        combo->setEnabled(!ro);
        Colour(combo, colour);
        TabStop(combo, !ro);
        return;
    }
    if (auto* check = qobject_cast<ui::DBCheckBox*>(control)) {
        check->SetReadOnly(ro);
        TabStop(check, !ro);
        return;
    }
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // The check box ignores the mouse but stays enabled, so its tick is not greyed out.
        check->setAttribute(Qt::WA_TransparentForMouseEvents, ro);
        TabStop(check, !ro);
        return;
    }
    if (auto* picture = qobject_cast<ui::DBPicture*>(control)) {
        picture->SetReadOnly(ro);
        return;
    }
    if (qobject_cast<QRadioButton*>(control) || qobject_cast<QAbstractButton*>(control)
        || qobject_cast<QGroupBox*>(control)) {
        auto* w = static_cast<QWidget*>(control);
        // Disabling a group box also disables every widget inside it.
        w->setEnabled(!ro);
        TabStop(w, !ro);
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        // Each action is disabled; the menu itself stays usable.
        for (QAction* item : menu->actions())
            item->setEnabled(!ro);
        return;
    }
    if (auto* item = qobject_cast<QAction*>(control)) {
        item->setEnabled(!ro);
        return;
    }
    // Any other widget is simply disabled; an object that is no widget only keeps the flag.
    if (auto* w = qobject_cast<QWidget*>(control)) // labels and panels
        w->setEnabled(!ro);
}

QColor WindowsColour(unsigned colour)
{
    // Example: 11174242 is hexadecimal AA8162, so red 0x62, green 0x81, blue 0xAA, giving #6281aa.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QString BackgroundGradient(const QString& name)
{
    // The gradient runs from the top left corner to the bottom right, and the "#name" selector
    // limits the rule to the object with that name.
    return QStringLiteral("#%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                          "stop:0 %2, stop:1 %3); }")
        .arg(name, WindowsColour(11174242).name(), WindowsColour(14865867).name());
}

bool ControlReadOnly(const QObject* control)
{
    return control && control->property(LockedProperty).toBool();
}

void ApplyFormPermission(QWidget* form, int tag, bool forceReadOnly, int area,
                         const std::string& rights)
{
    if (!form)
        return;
    const bool ro = FormReadOnly(rights, area, forceReadOnly);
    // Locked controls get the button face colour, unlocked ones the window colour.
    const QColor colour = ro ? ClBtnFace() : ClWindow();
    // findChildren searches recursively, so controls in nested panels and tab pages are reached;
    // children with another tag are left as they are.
    for (QObject* child : form->findChildren<QObject*>())
        if (TagOf(child) == tag)
            SetControlReadOnly(child, ro, colour);
}

void ApplyFormPermission(QWidget* form, int tag, bool forceReadOnly, int area)
{
    // Uses the rights of the user who is logged in.
    ApplyFormPermission(form, tag, forceReadOnly, area, Login().LoginRights);
}

void StyleForm(QWidget* form)
{
    if (!form)
        return;
    // Each widget goes through the first matching branch only, since each branch ends with
    // continue; so the fixed-pitch editors must be tested before the generic font branch.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (auto* grid = qobject_cast<ui::TXDBGrid*>(w)) {
            QPalette p = grid->palette();
            p.setColor(QPalette::Base, ClWindow());
            p.setColor(QPalette::Text, Qt::black);
            p.setColor(QPalette::Highlight, QColor(0x9D, 0xBB, 0xF9)); // the program's light blue
            p.setColor(QPalette::HighlightedText, Qt::black);
            grid->setPalette(p);
            grid->setAlternatingRowColors(false);
            grid->setFrameShape(QFrame::Box);
            Arial(grid);
            // Every other grid gets BlackText in place of any cell painting set before StyleForm
            // ran.
            if (TagOf(grid) != 61)
                grid->OnPaintColumnCell = BlackText;
            // Button face is the filler colour only for Tag 62; the branch below overwrites it
            // with button shadow for all other grids.
            grid->FillerColour = ClBtnFace();
            if (TagOf(grid) != 62) { // the filler: a hint and a click that does nothing
                grid->FillerHint = QStringLiteral("Tabelle vergrößern");
                grid->OnFillerClick = [] {};
                grid->FillerColour = ClBtnShadow();
            }
            continue;
        }
        if (auto* button = qobject_cast<ui::TDBSpeedButton*>(w)) {
            button->setCursor(Qt::PointingHandCursor);
            Arial(button);
            // Insert, delete and edit keep the hints their forms gave them.
            const ui::TDBSpeedButtonType type = button->DataButtonType();
            if (type != ui::nbCustom && type != ui::nbInsert && type != ui::nbDelete
                && type != ui::nbEdit)
                button->setToolTip(QString::fromUtf8(ui::DefaultHint(type)));
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            Arial(label);
            const QString name = label->objectName();
            // A label named with an underscore as third character, such as "Lb_x", gets the hand
            // cursor; shorter names are skipped.
            if (name.size() > 2 && name.at(2) == QLatin1Char('_'))
                label->setCursor(Qt::PointingHandCursor);
            continue;
        }
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            w->setCursor(Qt::PointingHandCursor);
            Arial(w);
            continue;
        }
        if (auto* picker = qobject_cast<QDateTimeEdit*>(w)) {
            QFont f = picker->font();
            // Date pickers get "MS Sans Serif" rather than Arial, and their calendars start weeks
            // on Monday with ISO week numbers.
            f.setFamily(QStringLiteral("MS Sans Serif"));
            picker->setFont(f);
            if (QCalendarWidget* calendar = picker->calendarWidget()) {
                calendar->setFirstDayOfWeek(Qt::Monday);
                calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
            }
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            Arial(combo);
            if (combo->isEditable())
                combo->setInsertPolicy(QComboBox::NoInsert);
            continue;
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            // The sheet bolds only the selected tab and replaces any style sheet the tab widget
            // had.
            tabs->setStyleSheet(QStringLiteral("QTabBar::tab:selected { font: bold 12pt \"Arial\"; }"));
            continue;
        }
        // A text editor whose window chose a fixed-pitch font (procedures, scripts) keeps it:
        // its columns line up only in that font.
        if ((qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
            && w->font().fixedPitch())
            continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || qobject_cast<QCheckBox*>(w) || qobject_cast<QGroupBox*>(w)
            || qobject_cast<QTreeWidget*>(w)) {
            Arial(w);
            continue;
        }
    }
}

void FillYearMonthLists(QComboBox* years, QComboBox* months, double today)
{
    const CivilDate date = DecodeDate(today);
    years->clear();
    for (const std::string& year : YearList(date.year))
        years->addItem(QString::fromStdString(year));
    // The year is chosen by its text, so it must be one of the entries YearList produced.
    years->setCurrentText(QString::number(date.year));
    months->clear();
    for (const char* month : MonthNames)
        months->addItem(QString::fromUtf8(month));
    // The month is 1-based and the index 0-based: March (3) selects index 2, "März".
    months->setCurrentIndex(date.month - 1);
}

void ShownChoice::Remember(const QLineEdit* person, const QComboBox* years, const QComboBox* months)
{
    // Each call replaces the earlier values; the month is kept as an index, the year as text.
    m_shown = Values{person->text(), years->currentText(), months->currentIndex()};
}

bool ShownChoice::PutBack(QLineEdit* person, QComboBox* years, QComboBox* months) const
{
    // Before the first Remember nothing is changed and the fields keep what the user typed.
    if (!m_shown)
        return false;
    person->setText(m_shown->person);
    years->setCurrentText(m_shown->year);
    months->setCurrentIndex(m_shown->month);
    return true;
}

} // namespace kavor
