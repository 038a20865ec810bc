// xdbgrid.h: the data grid TXDBGrid over a data source. The grid keeps the bookmarks of its
// dataset's view and reads the rows it shows in blocks, without moving the dataset (so editors and
// detail tables do not follow); it reads the view again when rows are posted, deleted or
// refreshed or the range, filter or index changes.
// Its current row is the dataset's current row both ways. Column layout, sort order and line
// count are stored per grid in the per-user settings. An empty or closed dataset shows no rows.
// A cell's editor is one of the record's bound editors: the first change typed into it puts the
// row into edit, a post writes what it holds, and a cancel closes it unwritten and shows the
// row's stored values; an editor left without a change writes nothing. A text its field refuses
// is told once for each try to leave the cell (Enter, Tab, a click elsewhere, a key that moves,
// a save) and stays in the open cell, with the cursor, until it is corrected, given up with
// Escape or the edit is cancelled; the list does not move off its row meanwhile.
#pragma once

#include "ui/datasource.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <optional>
#include <deque>
#include <unordered_map>
#include <vector>

namespace kavor::ui {

struct GridColumn
{
    QString field; // the dataset's field
    QString title;
    int width = 0; // pixels; 0 for the default
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool readOnly = false;
    // How a value shows (editing shows the plain text): "0.00" a number with that many
    // decimals and a decimal comma, "hh:mm" a time of day, "dd.mm.yy" a date with a two-digit
    // year; empty the field's own text.
    QString displayFormat = {};
    // The widest value the column usually shows ("-888,88"); empty: taken from displayFormat.
    QString sample = {};
};

class TXDBGrid;

// One cell being drawn: the grid's paint hook may change its colours and font.
struct CellPaint
{
    int row = 0;
    const GridColumn* column = nullptr;
    db::Bookmark bookmark = 0;
    bool selected = false;
    QColor background;
    QColor foreground;
    QFont font;
    const TXDBGrid* grid = nullptr;
    // The row's value of any field of the dataset, as text and as the stored value.
    QString Text(const QString& field) const;
    db::Value Stored(const QString& field) const;
};

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DatasetModel(TXDBGrid* grid);

    void SetColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& Columns() const { return m_columns; }
    void SetDataSource(DataSource* source);

    // Reads the rows again now (postponed while the dataset is being edited).
    void Reload();
    // Puts the row into edit, the dataset moved there first (a pending edit of another row is
    // saved through the source); false when it cannot be edited now (the message was shown).
    bool EditRow(int row);
    // Writes a cell's text, or a check box's state, into the field of the dataset's current
    // row, which must be the cell's row in edit; the failure is the table layer's message.
    Result<void> WriteCell(const QModelIndex& index, const QVariant& value, bool check);
    int RowOf(db::Bookmark bookmark) const;
    db::Bookmark BookmarkAt(int row) const;
    QString TextAt(int row, const QString& field) const;
    db::Value StoredAt(int row, const QString& field) const;
    db::FieldType TypeAt(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    using Values = std::vector<db::Value>; // one per dataset field
    void ResetRows(); // reads the view's bookmarks; the dataset stays where it is
    void SetRows(std::vector<QString> fieldNames, std::vector<db::FieldType> types,
                 std::vector<db::Bookmark> bookmarks);
    int FieldSlot(const QString& field) const;
    void RefreshCurrentRow();
    // The row's values, read with its block of rows when not at hand; nullptr outside the view.
    const Values* RowValues(int row) const;
    const Values* RowWhileWaiting() const;

    TXDBGrid* m_grid;
    QPointer<DataSource> m_source;
    std::vector<GridColumn> m_columns;
    std::vector<QString> m_fieldNames; // the dataset's fields, in order
    std::vector<db::FieldType> m_types;
    // The view as bookmarks; rows are read in blocks as they are shown, a bounded number kept.
    std::vector<db::Bookmark> m_bookmarks;
    std::unordered_map<db::Bookmark, int> m_rowOf;
    mutable std::unordered_map<int, std::vector<Values>> m_blocks;
    mutable std::deque<int> m_blockOrder;
    // What a row shows while its block cannot be read because the connection waits for another
    // workstation (db/busy_wait.h): nothing, until the repaint asked for after the wait.
    mutable Values m_waitingRow;
    mutable bool m_repaintAfterWait = false;
    bool m_pending = false;
    QList<QMetaObject::Connection> m_connections;
};

class TXDBGrid : public QTableView, public DataEditor
{
    Q_OBJECT

public:
    explicit TXDBGrid(QWidget* parent = nullptr);
    ~TXDBGrid() override;

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return m_source; }
    void SetColumns(std::vector<GridColumn> columns);
    DatasetModel* Model() const { return m_model; }

    // Columns that stay at the left and cannot be moved.
    void SetFixedCols(int count);
    int FixedCols() const { return m_fixedCols; }
    void SetMultiSelect(bool multi);
    bool MultiSelect() const { return m_multiSelect; }
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }
    // A window's lock on the list while its row is edited, so that the current row cannot
    // change: the grid is disabled, except that a cell editor in which the edit is being typed
    // stays until it is closed (Enter, Escape or a click elsewhere ends it, Tab too; a text its
    // field refuses keeps it open).
    void SetLocked(bool locked);

    // The open cell editor's changed text goes into its field (a post asks this first).
    Result<void> UpdateRecord() override;
    using QTableView::edit; // edit(index) opens a cell's editor

    // Bookmarks of the selected rows, in row order; when none is selected, the current row
    // (or nothing, with currentWhenNone false).
    std::vector<db::Bookmark> SelectedBookmarks(bool currentWhenNone = true) const;
    void SelectBookmarks(const std::vector<db::Bookmark>& bookmarks);

    // The filler, the empty room right of the last column: its hint, and what a click there
    // does instead of the view's own handling (clearing the selection). Unset: the view's own.
    QString FillerHint;
    std::function<void()> OnFillerClick;
    // The filler's colour; invalid: the view's own background.
    QColor FillerColour;

    // Called for every cell drawn (the original's OnPaintColumnCell).
    std::function<void(CellPaint&)> OnPaintColumnCell;
    void PaintCell(CellPaint& cell) const;

    // The shown sort order: the window sets the index, the grid shows and stores the choice.
    void SetSortOrder(const QString& field, bool descending = false);
    const QString& SortField() const { return m_sortField; }
    bool SortDescending() const { return m_sortDescending; }
    // Colours the title of the column showing `field` (a window's mark of its sort order); any
    // other title shows the default colour. An empty field clears the mark.
    void MarkTitle(const QString& field, const QColor& colour = QColor(Qt::yellow));
    // Text lines per row.
    void SetLineCount(int lines);
    int LineCount() const { return m_lineCount; }

    // Where the layout is stored: root key and section ("Zeitmodell.GridKonten").
    void SetStorage(const QString& root, const QString& section);
    void SaveLayout() const;
    bool RestoreLayout();

    // Widens every column that shows less than its title or its sample value, measured with the
    // fonts in use (the designed widths were chosen for another font); never narrows one.
    void FitColumnWidths();

signals:
    void TitleClick(int column, const QString& field);
    void CellClick(int column, const QString& field);
    void CellDblClick(int column, const QString& field);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FollowDataset();
    QWidget* CellEditor() const; // the open cell editor, or nullptr
    void CellChanged();          // the user changed the open cell editor
    void DiscardCellEditor();    // the edit was cancelled: the editor goes, nothing written
    // The field of the open cell refused what it holds (the model says so before the message).
    void CellRefused(const QModelIndex& index);
    void FocusRefusedCell(); // the cursor back into the cell that keeps a refused text
    bool HoldsRefusedCell() const { return m_cellRefused && CellEditor(); }
    int DesignedWidth(int logical) const; // the designed width, at least TextWidth
    int TextWidth(int logical) const;     // the title's and the sample's width

    QPointer<DataSource> m_source;
    DatasetModel* m_model;
    int m_fixedCols = 0;
    bool m_multiSelect = false;
    bool m_readOnly = false;
    QString m_sortField;
    bool m_sortDescending = false;
    QString m_markedTitle;
    QColor m_markColour;
    int m_lineCount = 1;
    QString m_storageRoot, m_storageSection;
    bool m_following = false;
    bool m_reloading = false;
    bool m_locked = false;
    // The cell editor the view opened last, its cell and whether the user changed it.
    QPointer<QWidget> m_cellEditor;
    QPersistentModelIndex m_cellIndex;
    bool m_cellChanged = false;
    bool m_cellRefused = false; // its field refused the text it holds, unchanged since
    bool m_writingCell = false; // a cell's text is being written
    friend class DatasetModel;
};

} // namespace kavor::ui
