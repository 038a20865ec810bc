/*
 * Replaces the text document's own undo with an UndoStore. NoteChange turns every contentsChange
 * into a TextChange and records it, while m_text mirrors the plain text as the store last saw it.
 * Undo and Redo pull a change from the store, and Take writes it back into the document with
 * recording switched off. Key shortcuts and the context menu are routed to those two methods, and
 * paintEvent draws the margin line and end-of-text mark over the normal painting.
 */
#include "output/windows/script_text_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace kavor::output {

ScriptTextEdit::ScriptTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &ScriptTextEdit::NoteChange);
}

void ScriptTextEdit::setPlainText(const QString& text)
{
    // The base call fires NoteChange like any edit; clearing afterwards drops that change, and
    // m_text is read anew so the mirror matches.
    QPlainTextEdit::setPlainText(text);
    m_changes.Clear();
    m_text = toPlainText();
}

// The document's characters from `from` on, as toPlainText shows them.
static QString PlainRange(QTextDocument* document, qsizetype from, qsizetype length)
{
    // selectedText writes paragraph breaks as U+2029 and line breaks as U+2028; mapping these and
    // no-break spaces keeps m_text equal to toPlainText.
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(from + length), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    return text;
}

// Every change of the document, however it came (typing, paste, a template, replace), reaches
// the store as the span in which the text differs from before. The document names the span;
// where its figures do not fit the text as last seen (they count the document's closing
// paragraph when the whole text is replaced) the two texts are compared whole.
void ScriptTextEdit::NoteChange(int position, int charsRemoved, int charsAdded)
{
    if (m_taking)
        return;
    // characterCount includes the document's closing paragraph separator, so one less is the plain
    // text's length.
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype from = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype removed = std::clamp<qsizetype>(charsRemoved, 0, m_text.size() - from);
    // Old length minus removed plus added is the new length, so added is derived from the lengths.
    // Example: "abc" replaced whole by "xy" is reported as position 0, 4 removed, 3 added; that
    // gives from 0, removed 3, length 2, added 2 and beyond 1, and 3 - 2 == 1 passes the check.
    const qsizetype added = removed + length - m_text.size();
    const qsizetype beyond = charsRemoved - removed; // 1 when the closing paragraph counted
    TextChange change;
    // The narrow comparison of the reported span is used only when its figures agree with the old
    // and new lengths; otherwise the whole texts are compared.
    if (position >= 0 && (beyond == 0 || beyond == 1) && charsAdded - added == beyond && added >= 0
        && from + added <= length) {
        const QString old = m_text.mid(from, removed);
        const QString now = PlainRange(document(), from, added);
        change = ChangeBetween(old, now);
        // ChangeBetween works on the two slices, so its position is shifted by where the slices
        // start.
        change.position += from;
        m_text.replace(from, removed, now);
    } else {
        QString now = toPlainText();
        change = ChangeBetween(m_text, now);
        m_text = std::move(now);
    }
    m_changes.Record(std::move(change));
}

void ScriptTextEdit::Take(const TextChange& change, bool back)
{
    const QString& out = back ? change.inserted : change.removed;
    const QString& in = back ? change.removed : change.inserted;
    // While m_taking is set, the contentsChange caused by insertText is ignored, so an undo or
    // redo is not recorded as a new change; Revert or Apply brings m_text along instead.
    m_taking = true;
    QTextCursor cursor(document());
    // Selects the text the change left in place (its inserted text when undoing, its removed text
    // when redoing) and overwrites it with the other side.
    cursor.setPosition(static_cast<int>(change.position));
    cursor.setPosition(static_cast<int>(change.position + out.size()), QTextCursor::KeepAnchor);
    cursor.insertText(in);
    m_taking = false;
    if (back)
        Revert(m_text, change);
    else
        Apply(m_text, change);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ScriptTextEdit::Undo()
{
    if (const auto change = m_changes.Undo())
        Take(*change, true);
}

void ScriptTextEdit::Redo()
{
    if (const auto change = m_changes.Redo())
        Take(*change, false);
}

void ScriptTextEdit::keyPressEvent(QKeyEvent* event)
{
    // The document's own undo is off, so the standard shortcuts are caught here before the base
    // class sees them.
    if (event->matches(QKeySequence::Undo)) {
        Undo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        Redo();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The context menu's undo and redo go through the store as well.
void ScriptTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(event->pos());
    for (QAction* action : menu->actions()) {
        const bool undo = action->objectName() == QLatin1String("edit-undo");
        if (!undo && action->objectName() != QLatin1String("edit-redo"))
            continue;
        // Removes the connections the standard menu gave the action, so only the store's Undo or
        // Redo runs.
        action->disconnect();
        action->setEnabled(undo ? m_changes.CanUndo() : m_changes.CanRedo());
        connect(action, &QAction::triggered, this,
                undo ? &ScriptTextEdit::Undo : &ScriptTextEdit::Redo);
    }
    // popup does not block, so the menu deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

int ScriptTextEdit::MarginX() const
{
    const qreal column = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('x'));
    // Example: an 'x' 7 pixels wide, a document margin of 4 and no scrolling give 4 + 200 × 7 =
    // 1404.
    return qRound(contentOffset().x() + document()->documentMargin() + MarginColumn * column);
}

QRect ScriptTextEdit::EndOfTextMark() const
{
    const QTextBlock last = document()->lastBlock();
    const QTextLayout* layout = last.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    const QRectF block = blockBoundingGeometry(last).translated(contentOffset());
    const qreal column = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('x'));
    // last.length() - 1 leaves out the block's separator, so the mark starts half a column past
    // the last character; it is one column wide and half a line tall, starting a quarter line
    // down.
    const qreal x = block.left() + line.cursorToX(last.length() - 1) + column / 2;
    const qreal y = block.top() + line.y() + line.height() / 4;
    return QRectF(x, y, column, line.height() / 2).toAlignedRect();
}

void ScriptTextEdit::paintEvent(QPaintEvent* event)
{
    // The line and mark are drawn after the base painting so they lie over the text; an empty mark
    // rectangle fills nothing.
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    QPen dotted(QColor(128, 128, 128));
    dotted.setStyle(Qt::DotLine);
    painter.setPen(dotted);
    const int x = MarginX();
    painter.drawLine(x, 0, x, viewport()->height());
    painter.fillRect(EndOfTextMark(), QColor(192, 192, 192));
}

} // namespace kavor::output
