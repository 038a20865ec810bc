#include "output/windows/script_text_edit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

namespace kavor::output {

ScriptTextEdit::ScriptTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChanged, this, &ScriptTextEdit::NoteChange);
}

void ScriptTextEdit::setPlainText(const QString& text)
{
    QPlainTextEdit::setPlainText(text);
    m_changes.Clear();
    m_text = toPlainText();
}

// Every change of the document, however it came (typing, paste, a template, replace), reaches
// the store as the one span in which the text differs from before.
void ScriptTextEdit::NoteChange()
{
    if (m_taking)
        return;
    QString now = toPlainText();
    TextChange change = ChangeBetween(m_text, now);
    m_text = std::move(now);
    m_changes.Record(std::move(change));
}

void ScriptTextEdit::Take(const TextChange& change, bool back)
{
    const QString& out = back ? change.inserted : change.removed;
    const QString& in = back ? change.removed : change.inserted;
    m_taking = true;
    QTextCursor cursor(document());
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

int ScriptTextEdit::MarginX() const
{
    const qreal column = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('x'));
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
    const qreal x = block.left() + line.cursorToX(last.length() - 1) + column / 2;
    const qreal y = block.top() + line.y() + line.height() / 4;
    return QRectF(x, y, column, line.height() / 2).toAlignedRect();
}

void ScriptTextEdit::paintEvent(QPaintEvent* event)
{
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
