// clerk_typing.h: typing into the real widgets as a hurried clerk does: into the field with a
// click anywhere in its text (any part, or right of it) or with Tab, then the keys; into a list's
// cell by a double click on it or by typing on it (window tests only); and the error boxes the
// clerk sees on the way.
#pragma once

#include "shell/divdialogs.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace kavor::test {

// Where the clerk goes into a field: a character index of its text (a click that puts the caret
// before that character), or one of these.
inline constexpr int RightOfText = -1; // a click into the empty room right of the text
inline constexpr int ByTab = -2;       // Tab from the field before it

// A point inside the text at character `index`, where a click puts the caret.
inline QPoint CharPoint(QLineEdit* edit, int index)
{
    const int keep = edit->cursorPosition();
    edit->setCursorPosition(index);
    const QPoint at =
        edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
    edit->setCursorPosition(keep);
    return at;
}

// The field a text belongs to: a date picker for its inner text, else the text itself.
inline QWidget* FieldOf(QLineEdit* text)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(text->parentWidget()))
        return spin;
    return text;
}

// Goes into the field of `text` at `at` (a character index, RightOfText or ByTab) and types
// `keys` there, one key at a time. The field's window must be active.
inline void GoAndType(QLineEdit* text, int at, const QString& keys)
{
    QWidget* field = FieldOf(text);
    if (at == ByTab) {
        QWidget* before = field->previousInFocusChain();
        while (before != field
               && (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible()
                   || !before->isEnabled() || before->focusProxy()))
            before = before->previousInFocusChain();
        QVERIFY(before != field);
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
    } else {
        const QPoint point = at == RightOfText
            ? CharPoint(text, static_cast<int>(text->text().size())) + QPoint(10, 0)
            : CharPoint(text, at);
        QTest::mouseClick(text, Qt::LeftButton, {}, point);
    }
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, keys);
}

// The point of a list's cell where the clerk clicks.
inline QPoint CellPoint(QAbstractItemView* list, int row, int column)
{
    return list->visualRect(list->model()->index(row, column)).center();
}

// Opens the editor of a list's cell with a double click on it; the editor, or null when none
// opened. The list's window must be active.
inline QLineEdit* OpenCell(QAbstractItemView* list, int row, int column)
{
    // A double click as the desktop sends it: press and release, then the double click in
    // place of the second press, and its release.
    const QPoint at = CellPoint(list, row, column);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// Clicks a list's cell and types `keys` on it: the first key opens the cell's editor, the others
// go where the focus is, as the keyboard sends them; the editor, or null when none opened.
inline QLineEdit* TypeOnCell(QAbstractItemView* list, int row, int column, const QString& keys)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, row, column));
    for (const QChar c : keys)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// A recorder whose error boxes are real modal windows: they take the focus from the editor as the
// program's boxes do, and close after a moment. The window under them is not active again
// until the test activates it, as the window manager would.
struct BoxRecorder : dialogs::Recorder
{
    void ShowError(const std::string& text) override
    {
        Recorder::ShowError(text);
        QDialog box;
        QTimer::singleShot(30, &box, &QDialog::accept);
        box.exec();
    }
};

} // namespace kavor::test
