/*
 * A plain-text editor with a column selection, the block in m_block, kept apart from Qt's own
 * selection. Alt with the left mouse button, or Alt+Shift with an arrow key, sets its corners
 * through SetBlockSelection, which clamps lines to the document and columns to 0 or more and calls
 * ShowBlock to paint the block and put the caret on the moving corner. keyPressEvent routes keys:
 * Alt+Shift arrows move the corner, lone modifier keys pass, other keys go to BlockKey while a
 * block is active, and anything else clears the block, Return getting the indentation.
 * ReplaceBlock makes each edit line by line in one undo step and leaves a block of width 0 after
 * the new text, so typing goes on in every line.
 */
#include "masterdata/windows/formula_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace kavor::masterdata {

FormulaEditor::FormulaEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // "Courier New", marked fixed-pitch so that the window's general styling keeps it; where
    // nothing of one width stands in for it, the system's fixed font.
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setFixedPitch(true);
    // QFontInfo describes the font actually matched; when that is not of one width, the system's
    // fixed font replaces it.
    if (!QFontInfo(courier).fixedPitch()) {
        courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        courier.setFixedPitch(true);
    }
    setFont(courier);
}

void FormulaEditor::SetBlockSelection(int anchorLine, int anchorColumn, int line, int column)
{
    // blockCount is at least 1 for a document, so last is the index of the last line; lines are
    // clamped to it, columns only from below, as they may lie past a line's end.
    const int last = std::max(0, document()->blockCount() - 1);
    m_block.active = true;
    m_block.anchorLine = std::clamp(anchorLine, 0, last);
    m_block.anchorColumn = std::max(0, anchorColumn);
    m_block.line = std::clamp(line, 0, last);
    m_block.column = std::max(0, column);
    ShowBlock();
}

void FormulaEditor::ClearBlockSelection()
{
    // Already inactive: the painted marks are left as they are.
    if (!m_block.active)
        return;
    m_block.active = false;
    m_dragging = false;
    setExtraSelections({});
}

QString FormulaEditor::BlockSelectedText() const
{
    if (!m_block.active)
        return {};
    QStringList lines;
    // Each line gives the characters from Left up to Right. Example with columns 2 to 5: "abcdefg"
    // gives "cde", "abcd" gives "cd", and "ab" gives an empty line.
    for (int n = m_block.Top(); n <= m_block.Bottom(); ++n) {
        const QString text = document()->findBlockByNumber(n).text();
        lines << text.mid(m_block.Left(), m_block.Right() - m_block.Left());
    }
    return lines.join(QLatin1Char('\n'));
}

void FormulaEditor::NewLineWithIndent()
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    // Counts leading spaces and tabs: for "  \tx = 1" the indent is 3, and the new line starts
    // with the same two spaces and tab.
    qsizetype indent = 0;
    while (indent < line.size()
           && (line[indent] == QLatin1Char(' ') || line[indent] == QLatin1Char('\t')))
        ++indent;
    cursor.insertText(QStringLiteral("\n") + line.left(indent));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void FormulaEditor::keyPressEvent(QKeyEvent* event)
{
    // Without the keypad flag, the arrows of the number pad count as arrows too.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right
        || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (arrow && modifiers == (Qt::AltModifier | Qt::ShiftModifier)) {
        // A new block starts at the caret with width 0, both corners on the caret's line and
        // column.
        if (!m_block.active) {
            const QTextCursor cursor = textCursor();
            m_block = {true, cursor.blockNumber(), cursor.positionInBlock(), cursor.blockNumber(),
                       cursor.positionInBlock()};
        }
        int line = m_block.line;
        int column = m_block.column;
        switch (event->key()) {
        case Qt::Key_Left:
            // Left stops at column 0; Right, Up and Down are not bounded here, as
            // SetBlockSelection clamps the line.
            column = std::max(0, column - 1);
            break;
        case Qt::Key_Right:
            ++column;
            break;
        case Qt::Key_Up:
            --line;
            break;
        default:
            ++line;
            break;
        }
        SetBlockSelection(m_block.anchorLine, m_block.anchorColumn, line, column);
        return;
    }
    // Returning before ClearBlockSelection lets Alt or Shift be pressed again between arrow steps
    // without losing the block.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        QPlainTextEdit::keyPressEvent(event); // a modifier on its own keeps the block
        return;
    default:
        break;
    }
    // Keys BlockKey does not take clear the block and then act as usual.
    if (m_block.active && BlockKey(event))
        return;
    ClearBlockSelection();
    // Only a plain Return or Enter, and only when editable, keeps the indentation; with modifiers
    // it goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && modifiers == Qt::NoModifier && !isReadOnly()) {
        NewLineWithIndent();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool FormulaEditor::BlockKey(QKeyEvent* event)
{
    // Copy works even when read-only and leaves the text untouched.
    if (event == QKeySequence::Copy) {
        QApplication::clipboard()->setText(BlockSelectedText());
        return true;
    }
    // Read-only: every other key returns false, so keyPressEvent clears the block and passes the
    // key on.
    if (isReadOnly())
        return false;
    if (event == QKeySequence::Cut) {
        QApplication::clipboard()->setText(BlockSelectedText());
        ReplaceBlock({});
        return true;
    }
    if (event == QKeySequence::Paste) {
        const QString pasted = QApplication::clipboard()->text();
        // Returning false lets keyPressEvent clear the block and paste normally at the caret.
        if (pasted.contains(QLatin1Char('\n')))
            return false; // several lines go in as they are
        ReplaceBlock(pasted);
        return true;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        // A block of width 0 takes the character before (after) it on every line.
        if (m_block.Left() == m_block.Right()) {
            // Example at column 4: Backspace makes the block columns 3 to 4 and removes the fourth
            // character of each line, leaving the caret at column 3; Delete takes columns 4 to 5.
            // Backspace at column 0 is taken and does nothing.
            const int column = m_block.column;
            if (event->key() == Qt::Key_Backspace && column == 0)
                return true;
            const int other = event->key() == Qt::Key_Backspace ? column - 1 : column + 1;
            m_block.anchorColumn = column;
            m_block.column = other;
        }
        ReplaceBlock({});
        return true;
    }
    const QString text = event->text();
    // Shift is allowed so capitals and shifted signs type into the block; with Ctrl or Alt the key
    // is not typing.
    const auto modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (!text.isEmpty() && modifiers == Qt::NoModifier
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
        ReplaceBlock(text);
        return true;
    }
    return false;
}

void FormulaEditor::ReplaceBlock(const QString& text)
{
    const int top = m_block.Top();
    const int bottom = m_block.Bottom();
    const int left = m_block.Left();
    const int right = m_block.Right();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (int n = top; n <= bottom; ++n) {
        const QTextBlock block = document()->findBlockByNumber(n);
        if (!block.isValid())
            break;
        const int length = static_cast<int>(block.text().size());
        // The range is cut to the line's length, so a line shorter than Left loses nothing.
        cursor.setPosition(block.position() + std::min(left, length));
        cursor.setPosition(block.position() + std::min(right, length), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (text.isEmpty())
            continue;
        // Example: left 6 on a line of 4 characters puts two spaces before the text.
        if (length < left) // a short line is filled up to the block's column
            cursor.insertText(QString(left - length, QLatin1Char(' ')));
        cursor.insertText(text);
    }
    // The whole block edit is one undo step.
    cursor.endEditBlock();
    // What follows is typed on every line again, after the inserted text.
    const int column = left + static_cast<int>(text.size());
    // The caret goes to the moving corner's line, no further than its end.
    QTextCursor caret(document()->findBlockByNumber(m_block.line));
    caret.setPosition(caret.block().position()
                      + std::min(column, static_cast<int>(caret.block().text().size())));
    setTextCursor(caret);
    // Both columns set alike leave a block of width 0 after the inserted text.
    SetBlockSelection(m_block.anchorLine, column, m_block.line, column);
}

void FormulaEditor::ShowBlock()
{
    QList<QTextEdit::ExtraSelection> marks;
    for (int n = m_block.Top(); n <= m_block.Bottom(); ++n) {
        const QTextBlock block = document()->findBlockByNumber(n);
        const int length = static_cast<int>(block.text().size());
        const int from = std::min(m_block.Left(), length);
        const int to = std::min(m_block.Right(), length);
        // A line that ends before Left shows no mark.
        if (from == to)
            continue;
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(block.position() + from);
        mark.cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
        mark.format.setBackground(palette().brush(QPalette::Highlight));
        mark.format.setForeground(palette().brush(QPalette::HighlightedText));
        marks << mark;
    }
    setExtraSelections(marks);
    // The caret stands at the moving corner, as near as the line allows, so the view follows.
    const QTextBlock block = document()->findBlockByNumber(m_block.line);
    QTextCursor caret(block);
    caret.setPosition(block.position()
                      + std::min(m_block.column, static_cast<int>(block.text().size())));
    setTextCursor(caret);
    ensureCursorVisible();
}

std::pair<int, int> FormulaEditor::CellAt(const QPoint& point) const
{
    const QTextCursor cursor = cursorForPosition(point);
    int column = cursor.positionInBlock();
    // Past the end of the line the block goes on in blank columns.
    QTextCursor end(cursor.block());
    end.movePosition(QTextCursor::EndOfBlock);
    const int endX = cursorRect(end).left();
    const double width = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // Example: a line of 5 characters ending at x 50, a space 8 wide, and a point at x 75 give
    // column 5 + lround(3.125) = 8. The width test avoids dividing by zero.
    if (point.x() > endX && width > 0)
        column = static_cast<int>(cursor.block().text().size())
            + static_cast<int>(std::lround((point.x() - endX) / width));
    return {cursor.blockNumber(), column};
}

void FormulaEditor::mousePressEvent(QMouseEvent* event)
{
    // Alt with the left button starts a block of size 0 under the pointer; the base class does not
    // see the press, so Qt's selection stays.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)) {
        const auto [line, column] = CellAt(event->position().toPoint());
        m_dragging = true;
        SetBlockSelection(line, column, line, column);
        return;
    }
    // Any other press ends the block before the usual handling.
    ClearBlockSelection();
    QPlainTextEdit::mousePressEvent(event);
}

void FormulaEditor::mouseMoveEvent(QMouseEvent* event)
{
    // While dragging, only the moving corner follows the pointer; the anchor stays at the press.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const auto [line, column] = CellAt(event->position().toPoint());
        SetBlockSelection(m_block.anchorLine, m_block.anchorColumn, line, column);
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void FormulaEditor::mouseReleaseEvent(QMouseEvent* event)
{
    // The release ending a drag is not passed on; the block stays shown.
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

} // namespace kavor::masterdata
