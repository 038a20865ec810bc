// formula_editor.h (windows): the text editor of the calculation procedures page. A new line
// starts with the indentation of the line it breaks; Alt with the mouse or Alt+Shift with the
// arrow keys selects a block, a rectangle of columns over several lines, which is copied, cut,
// deleted and typed over line by line (typing into a block of width 0 writes on every line).
// Columns count characters: the editor's font is fixed-width ("Courier New"), set here and
// marked fixed-pitch, which the uniform styling of windows leaves alone.
#pragma once

#include <QPlainTextEdit>

#include <algorithm>
#include <utility>

namespace kavor::masterdata {

class FormulaEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit FormulaEditor(QWidget* parent = nullptr);

    // The rectangle between two corners, lines and columns from 0; a column may lie past the
    // end of its line.
    void SetBlockSelection(int anchorLine, int anchorColumn, int line, int column);
    void ClearBlockSelection();
    bool HasBlockSelection() const { return m_block.active; }
    // The block's text, one line per line of the rectangle (shorter lines give less).
    QString BlockSelectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Block
    {
        bool active = false;
        int anchorLine = 0, anchorColumn = 0, line = 0, column = 0;
        int Top() const { return std::min(anchorLine, line); }
        int Bottom() const { return std::max(anchorLine, line); }
        int Left() const { return std::min(anchorColumn, column); }
        int Right() const { return std::max(anchorColumn, column); }
    };

    void NewLineWithIndent();
    bool BlockKey(QKeyEvent* event); // true when the key was a block action
    // Removes the block's text and writes `text` in its place on every line of it.
    void ReplaceBlock(const QString& text);
    void ShowBlock();
    // Line and column under a point of the viewport.
    std::pair<int, int> CellAt(const QPoint& point) const;

    Block m_block;
    bool m_dragging = false;
};

} // namespace kavor::masterdata
