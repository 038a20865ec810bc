// script_text_edit.h: the text field of the report-script editor: a plain text editor that draws
// a dotted grey margin line at column 200 and a silver mark where the text ends, and keeps its
// changes in an undo store limited to 64 KB (output/script_editor.h) instead of the unlimited one
// of the text document.
#pragma once

#include "output/script_editor.h"

#include <QPlainTextEdit>

namespace kavor::output {

class ScriptTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int MarginColumn = 200;

    explicit ScriptTextEdit(QWidget* parent = nullptr);

    // A text put in from outside (a script read, a file loaded, a version restored) starts with
    // an empty undo store, as a new text in the document does.
    void setPlainText(const QString& text);

    void Undo();
    void Redo();
    const UndoStore& Changes() const { return m_changes; }

    // Where the margin line and the end-of-text mark are drawn, in viewport coordinates.
    int MarginX() const;
    QRect EndOfTextMark() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void NoteChange(int position, int charsRemoved, int charsAdded);
    void Take(const TextChange& change, bool back);

    UndoStore m_changes;
    QString m_text; // the text as the undo store last saw it
    bool m_taking = false;
};

} // namespace kavor::output
