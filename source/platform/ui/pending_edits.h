// pending_edits.h: a window hosted in the main window's tabs that holds edits not stored yet.
// Before the program ends, the main window asks each such window to store them, while every
// window is still seen; one that cannot keeps the program running with the edit.
#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QMetaProperty>

namespace kavor::ui {

class PendingEdits
{
public:
    virtual ~PendingEdits() = default;
    // Stores what the window holds unsaved; false when something could not be stored: the
    // window has said why and keeps the edit in its controls for correction.
    virtual bool PostPendingEdits() = 0;
};

// A grid's cell still being typed in: its text goes to the row as leaving the cell would put it
// there, and the cell closes. True when no cell is open or its text was taken; false when the
// grid refused the text (it has said why), which then stays in the open cell.
inline bool CommitOpenCell(QAbstractItemView& grid)
{
    const QModelIndex cell = grid.currentIndex();
    QWidget* editor = cell.isValid() ? grid.indexWidget(cell) : nullptr;
    if (!editor || !grid.model())
        return true;
    const QVariant text = editor->metaObject()->userProperty().read(editor);
    if (!grid.model()->setData(cell, text, Qt::EditRole))
        return false;
    // Closed without a second commit, which its leaving would make.
    emit grid.itemDelegateForIndex(cell)->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

} // namespace kavor::ui
