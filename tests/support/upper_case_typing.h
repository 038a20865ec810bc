// upper_case_typing.h: the check every upper-case editor must pass (window tests only).
#pragma once

#include "ui_test_support.h"

#include <QLineEdit>
#include <QtTest>

namespace kavor::test {

// Every letter typed is upper-cased in place as the program's helpers do it ("ß" stays), and the
// caret stays right after what was typed, also in the middle of the text.
inline void CheckUpperCaseTyping(QLineEdit* edit)
{
    edit->clear();
    TypeText(edit, QStringLiteral("große"));
    QCOMPARE(edit->text(), QStringLiteral("GROßE"));
    QCOMPARE(edit->cursorPosition(), 5);
    edit->setCursorPosition(1);
    TypeText(edit, QStringLiteral("ä"));
    QCOMPARE(edit->text(), QStringLiteral("GÄROßE"));
    QCOMPARE(edit->cursorPosition(), 2);
}

} // namespace kavor::test
