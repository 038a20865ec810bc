#include "ui/xdbgrid.h"

#include "db/busy_wait.h"
#include "shell/Funcs.h"

#include "ui/deferred_call.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"

#include "shell/divdialogs.h"

#include <QBrush>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kavor::ui {

// ---- CellPaint ----

QString CellPaint::Text(const QString& field) const
{
    return grid ? grid->Model()->TextAt(row, field) : QString();
}

db::Value CellPaint::Stored(const QString& field) const
{
    return grid ? grid->Model()->StoredAt(row, field) : db::Value();
}

// ---- DatasetModel ----

DatasetModel::DatasetModel(TXDBGrid* grid)
    : QAbstractTableModel(grid)
    , m_grid(grid)
{
}

void DatasetModel::SetColumns(std::vector<GridColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void DatasetModel::SetDataSource(DataSource* source)
{
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (m_source) {
        m_connections << connect(m_source, &DataSource::RowsChanged, this, &DatasetModel::Reload);
        m_connections << connect(m_source, &DataSource::EditingChanged, this, [this] {
            if (m_pending && m_source && !m_source->Editing())
                Reload();
        });
        m_connections << connect(m_source, &DataSource::FieldChanged, this,
                                 [this](db::Field*) { RefreshCurrentRow(); });
        // The row showed the edit's values as they were typed.
        m_connections << connect(m_source, &DataSource::EditCancelled, this,
                                 &DatasetModel::RefreshCurrentRow);
    }
    Reload();
}

namespace {

constexpr int BlockRows = 64;  // rows read together when one of them is shown
constexpr size_t KeptBlocks = 64; // at most this many blocks kept (4,096 rows)

} // namespace

// Reads the view's bookmarks only: a list of a month of all persons opens without reading its
// rows, which are read as they are shown (and as a sum or a selection asks for them).
void DatasetModel::Reload()
{
    db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
    if (ds && ds->Editing()) { // the edited row is not stored yet
        m_pending = true;
        return;
    }
    m_pending = false;
    ResetRows();
    if (m_grid)
        m_grid->FollowDataset();
}

void DatasetModel::ResetRows()
{
    db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
    std::vector<QString> fieldNames;
    std::vector<db::FieldType> types;
    std::vector<db::Bookmark> bookmarks;
    if (ds && ds->Active()) {
        for (const auto& f : ds->Fields()) {
            fieldNames.push_back(QString::fromStdString(f->Name()));
            types.push_back(f->Type());
        }
        try {
            bookmarks = ds->ViewBookmarks();
        } catch (const std::exception& e) {
            // Another workstation kept the rows from being read: the rows shown stay, so that
            // the list never looks empty; it is read again with its next change or refresh.
            const bool keep = IsWaitFailure(e) && fieldNames == m_fieldNames;
            if (!keep)
                SetRows({}, {}, {});
            ShowListFailure(e);
            return;
        }
    }
    SetRows(std::move(fieldNames), std::move(types), std::move(bookmarks));
}

void DatasetModel::SetRows(std::vector<QString> fieldNames, std::vector<db::FieldType> types,
                           std::vector<db::Bookmark> bookmarks)
{
    // The view's reset lets go of an open cell editor, and the focus it hands back to the view
    // makes the first row current: the dataset must not follow that.
    const bool following = m_grid && m_grid->m_following;
    if (m_grid)
        m_grid->m_following = true;
    beginResetModel();
    m_bookmarks = std::move(bookmarks);
    m_rowOf.clear();
    m_blocks.clear();
    m_blockOrder.clear();
    m_fieldNames = std::move(fieldNames);
    m_types = std::move(types);
    m_rowOf.reserve(m_bookmarks.size());
    for (size_t i = 0; i < m_bookmarks.size(); ++i)
        m_rowOf.emplace(m_bookmarks[i], static_cast<int>(i));
    endResetModel();
    if (m_grid)
        m_grid->m_following = following;
}

const DatasetModel::Values* DatasetModel::RowValues(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_bookmarks.size())
        return nullptr;
    const int block = row / BlockRows;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
        if (!ds || !ds->Active())
            return nullptr;
        const size_t first = static_cast<size_t>(block) * BlockRows;
        const size_t last = std::min(m_bookmarks.size(), first + BlockRows);
        std::vector<Values> rows;
        try {
            rows = ds->RowsAt(std::vector<db::Bookmark>(m_bookmarks.begin() + static_cast<long>(first),
                                                        m_bookmarks.begin() + static_cast<long>(last)));
        } catch (const std::exception&) {
            if (db::InsideWaitObserver())
                return RowWhileWaiting();
            rows.assign(last - first, Values(m_fieldNames.size()));
        }
        if (m_blockOrder.size() >= KeptBlocks) {
            m_blocks.erase(m_blockOrder.front());
            m_blockOrder.pop_front();
        }
        m_blockOrder.push_back(block);
        it = m_blocks.emplace(block, std::move(rows)).first;
    }
    const size_t index = static_cast<size_t>(row % BlockRows);
    return index < it->second.size() ? &it->second[index] : nullptr;
}

// A paint while the connection waits for another workstation: the block is read by a repaint
// queued now, which runs once the wait is over (only paints run during it).
const DatasetModel::Values* DatasetModel::RowWhileWaiting() const
{
    m_waitingRow.assign(m_fieldNames.size(), db::Value());
    if (m_grid && !m_repaintAfterWait) {
        m_repaintAfterWait = true;
        CallDeferred(m_grid->viewport(), [this] {
            m_repaintAfterWait = false;
            if (m_grid)
                m_grid->viewport()->update();
        });
    }
    return &m_waitingRow;
}

void DatasetModel::RefreshCurrentRow()
{
    db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    const int r = RowOf(ds->GetBookmark());
    if (r < 0 || ds->State() == db::DatasetState::Insert)
        return;
    const auto it = m_blocks.find(r / BlockRows);
    if (it != m_blocks.end() && static_cast<size_t>(r % BlockRows) < it->second.size()) {
        Values& row = it->second[static_cast<size_t>(r % BlockRows)];
        const auto& fields = ds->Fields();
        for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
            row[i] = fields[i]->Stored();
    }
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

int DatasetModel::RowOf(db::Bookmark bookmark) const
{
    const auto it = m_rowOf.find(bookmark);
    return it == m_rowOf.end() ? -1 : it->second;
}

db::Bookmark DatasetModel::BookmarkAt(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_bookmarks.size())
        return 0;
    return m_bookmarks[static_cast<size_t>(row)];
}

int DatasetModel::FieldSlot(const QString& field) const
{
    for (size_t i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

db::Value DatasetModel::StoredAt(int row, const QString& field) const
{
    const int slot = FieldSlot(field);
    const Values* values = slot < 0 ? nullptr : RowValues(row);
    if (!values || static_cast<size_t>(slot) >= values->size())
        return {};
    return (*values)[static_cast<size_t>(slot)];
}

QString DatasetModel::TextAt(int row, const QString& field) const
{
    const int slot = FieldSlot(field);
    const Values* values = slot < 0 ? nullptr : RowValues(row);
    if (!values || static_cast<size_t>(slot) >= values->size())
        return {};
    return QString::fromStdString(db::StoredAsString(m_types[static_cast<size_t>(slot)],
                                                     (*values)[static_cast<size_t>(slot)]));
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_bookmarks.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// A value in a display format: "0.00" (decimals by the zeros after the point, decimal comma,
// half away from zero), "hh:mm" or "dd.mm.yy"; an empty value shows nothing.
static QString DisplayText(const QString& format, const db::Value& stored, db::FieldType type)
{
    if (stored.IsNull())
        return {};
    const double value = db::StoredAsFloat(type, stored);
    if (format.compare(QStringLiteral("hh:mm"), Qt::CaseInsensitive) == 0)
        return QString::fromStdString(TimeToHHMM(value));
    if (format.compare(QStringLiteral("dd.mm.yy"), Qt::CaseInsensitive) == 0)
        return QString::fromStdString(DateToDMY2(value));
    const int point = static_cast<int>(format.indexOf(QLatin1Char('.')));
    const int decimals = point < 0 ? 0 : static_cast<int>(format.size()) - point - 1;
    return QString::fromStdString(TrimBlanks(FloatToStrW(value, 0, decimals)));
}

db::FieldType DatasetModel::TypeAt(int row, const QString& field) const
{
    const int slot = FieldSlot(field);
    if (slot < 0 || row < 0 || static_cast<size_t>(row) >= m_bookmarks.size())
        return db::FieldType::Memo;
    return m_types[static_cast<size_t>(slot)];
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<size_t>(index.column()) >= m_columns.size())
        return {};
    const GridColumn& column = m_columns[static_cast<size_t>(index.column())];
    // Logical fields show as check boxes, as the original grid drew them.
    const bool logical = TypeAt(index.row(), column.field) == db::FieldType::Logical;
    if (logical && (role == Qt::DisplayRole || role == Qt::CheckStateRole)) {
        if (role == Qt::DisplayRole)
            return {};
        const db::Value v = StoredAt(index.row(), column.field);
        return db::StoredAsFloat(db::FieldType::Logical, v) != 0 ? Qt::Checked : Qt::Unchecked;
    }
    switch (role) {
    case Qt::DisplayRole:
        if (!column.displayFormat.isEmpty())
            return DisplayText(column.displayFormat, StoredAt(index.row(), column.field),
                               TypeAt(index.row(), column.field));
        return TextAt(index.row(), column.field);
    case Qt::EditRole: return TextAt(index.row(), column.field);
    case Qt::TextAlignmentRole: return QVariant::fromValue(column.alignment);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole: {
        if (!m_grid || !m_grid->OnPaintColumnCell)
            return {};
        CellPaint cell;
        cell.row = index.row();
        cell.column = &column;
        cell.bookmark = BookmarkAt(index.row());
        cell.selected = m_grid->selectionModel() && m_grid->selectionModel()->isSelected(index);
        cell.font = m_grid->font();
        cell.grid = m_grid;
        m_grid->PaintCell(cell);
        if (role == Qt::BackgroundRole)
            return cell.background.isValid() ? QVariant(cell.background) : QVariant();
        if (role == Qt::ForegroundRole)
            return cell.foreground.isValid() ? QVariant(cell.foreground) : QVariant();
        return cell.font;
    }
    default: return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0
        || static_cast<size_t>(section) >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const GridColumn& column = m_columns[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole)
        return column.title;
    if (role == Qt::BackgroundRole && m_grid && !m_grid->m_markedTitle.isEmpty()
        && column.field.compare(m_grid->m_markedTitle, Qt::CaseInsensitive) == 0)
        return QBrush(m_grid->m_markColour);
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !m_grid || m_grid->ReadOnly() || !m_source || !m_source->DataSet())
        return f;
    const GridColumn& column = m_columns[static_cast<size_t>(index.column())];
    db::Field* field = m_source->FindField(column.field);
    if (!column.readOnly && field && !field->Calculated() && m_source->DataSet()->CanModify())
        f |= field->Type() == db::FieldType::Logical ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const bool check = role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable);
    if (!check && (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)))
        return false;
    // The text the cell shows already changes nothing and starts no edit.
    if (!check && value.toString() == data(index, Qt::EditRole).toString())
        return true;
    if (!EditRow(index.row()))
        return false;
    if (const auto written = WriteCell(index, value, check); !written) {
        // Marked before the message: its box must not close the cell that keeps the text.
        if (m_grid && !check)
            m_grid->CellRefused(index);
        ShowError(written.Error());
        return false;
    }
    return true;
}

bool DatasetModel::EditRow(int row)
{
    db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds)
        return false;
    try {
        const db::Bookmark bm = BookmarkAt(row);
        if (ds->GetBookmark() != bm) {
            if (!m_source->SavePending())
                return false;
            ds->GotoBookmark(bm);
        }
        return m_source->Modify();
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

Result<void> DatasetModel::WriteCell(const QModelIndex& index, const QVariant& value, bool check)
{
    const GridColumn& column = m_columns[static_cast<size_t>(index.column())];
    db::Field* field = m_source ? m_source->FindField(column.field) : nullptr;
    if (!field)
        return {};
    try {
        if (check)
            field->SetAsBoolean(value.toInt() == Qt::Checked);
        else
            field->SetAsString(value.toString().toStdString());
    } catch (const std::exception& e) {
        return Failure {e.what()};
    }
    return {};
}

// ---- TXDBGrid ----

TXDBGrid::TXDBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new DatasetModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->installEventFilter(this);
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (logical >= 0 && static_cast<size_t>(logical) < m_model->Columns().size())
            emit TitleClick(logical, m_model->Columns()[static_cast<size_t>(logical)].field);
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int, int) { SetFixedCols(m_fixedCols); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        emit CellClick(index.column(), m_model->Columns()[static_cast<size_t>(index.column())].field);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit CellDblClick(index.column(),
                          m_model->Columns()[static_cast<size_t>(index.column())].field);
    });
}

// ---- column widths ----

static QString SampleOf(const GridColumn& column)
{
    if (!column.sample.isEmpty())
        return column.sample;
    const QString& format = column.displayFormat;
    if (format.compare(QStringLiteral("hh:mm"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("88:88");
    if (format.compare(QStringLiteral("dd.mm.yy"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("88.88.88");
    if (format.startsWith(QLatin1Char('0'))) {
        const qsizetype point = format.indexOf(QLatin1Char('.'));
        const qsizetype decimals = point < 0 ? 0 : format.size() - point - 1;
        return decimals > 0 ? QStringLiteral("-888,") + QString(decimals, QLatin1Char('8'))
                            : QStringLiteral("-8888");
    }
    return {};
}

int TXDBGrid::DesignedWidth(int logical) const
{
    const GridColumn& column = m_model->Columns()[static_cast<size_t>(logical)];
    return std::max(column.width, TextWidth(logical));
}

int TXDBGrid::TextWidth(int logical) const
{
    const GridColumn& column = m_model->Columns()[static_cast<size_t>(logical)];
    const QFontMetricsF cells(font());
    int width = 0;
    if (!column.title.isEmpty())
        width = std::max(width, horizontalHeader()->sectionSizeHint(logical));
    if (const QString sample = SampleOf(column); !sample.isEmpty()) {
        // The cell's text margins on both sides and the grid line.
        const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1)
            + (showGrid() ? 1 : 0) + 2;
        width = std::max(width, static_cast<int>(std::ceil(cells.horizontalAdvance(sample))) + margin);
    }
    return width;
}

void TXDBGrid::FitColumnWidths()
{
    for (int logical = 0; logical < m_model->columnCount(); ++logical) {
        const int fitted = TextWidth(logical);
        if (columnWidth(logical) < fitted)
            setColumnWidth(logical, fitted);
    }
}

// A press, double click or release of a mouse button, or a move with one held.
static bool IsMouseInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseMove:
        return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

bool TXDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A box or a popup taking the focus from the cell's editor, or its window or page being
    // hidden, is no leaving of the cell: the delegate would write the text and close the
    // editor, and a refused text be told twice. The editor alone hears of it.
    if (watched == m_cellEditor && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || !m_cellEditor->isVisible()) {
            watched->event(event);
            return true;
        }
    }
    // A click on a title or a row's header takes the focus from the cell as a click on a cell
    // does (and a title would sort, saving first, which would tell the refusal again).
    if ((watched == horizontalHeader()->viewport() || watched == verticalHeader()->viewport())
        && HoldsRefusedCell() && IsMouseInput(event)) {
        FocusRefusedCell();
        return true;
    }
    // A window that makes the titles bold after setting the columns.
    if (watched == horizontalHeader() && event->type() == QEvent::FontChange)
        FitColumnWidths();
    return QTableView::eventFilter(watched, event);
}

bool TXDBGrid::viewportEvent(QEvent* event)
{
    // A click on another cell took the focus from a cell whose text its field refused, which
    // said why: the list stays where it is. (Without the focus, the cell has not been left.)
    if (HoldsRefusedCell() && IsMouseInput(event)) {
        FocusRefusedCell();
        return true;
    }
    const QEvent::Type type = event->type();
    const bool click = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick;
    if (click || type == QEvent::ToolTip) {
        const QPoint at = click ? static_cast<QMouseEvent*>(event)->position().toPoint()
                                : static_cast<QHelpEvent*>(event)->pos();
        const bool filler =
            model() && model()->columnCount() > 0 && columnAt(at.x()) < 0 && at.x() >= 0;
        if (filler && type == QEvent::ToolTip && !FillerHint.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), FillerHint, this);
            return true;
        }
        if (filler && click && OnFillerClick) {
            if (type == QEvent::MouseButtonPress)
                OnFillerClick();
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void TXDBGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QHeaderView* header = horizontalHeader();
    if (!FillerColour.isValid() || header->count() == 0)
        return;
    // The room right of the last column, from top to bottom.
    const int right = header->length() - header->offset();
    const QRect filler(right, 0, viewport()->width() - right, viewport()->height());
    if (filler.width() <= 0)
        return;
    QPainter painter(viewport());
    painter.fillRect(filler, FillerColour);
}

TXDBGrid::~TXDBGrid()
{
    if (m_source)
        m_source->RemoveEditor(this);
    if (!m_storageSection.isEmpty())
        SaveLayout();
}

void TXDBGrid::SetDataSource(DataSource* source)
{
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        m_source->RemoveEditor(this);
    }
    m_source = source;
    if (m_source) {
        connect(m_source, &DataSource::DataSetChanged, this, &TXDBGrid::FollowDataset);
        connect(m_source, &DataSource::EditCancelled, this, &TXDBGrid::DiscardCellEditor);
        m_source->AddEditor(this);
    }
    m_model->SetDataSource(source);
}

void TXDBGrid::SetColumns(std::vector<GridColumn> columns)
{
    m_model->SetColumns(std::move(columns));
    for (size_t i = 0; i < m_model->Columns().size(); ++i)
        if (m_model->Columns()[i].width > 0)
            setColumnWidth(static_cast<int>(i), DesignedWidth(static_cast<int>(i)));
    FitColumnWidths();
    SetFixedCols(m_fixedCols);
    FollowDataset();
}

void TXDBGrid::SetFixedCols(int count)
{
    m_fixedCols = std::max(0, count);
    QHeaderView* header = horizontalHeader();
    // The fixed columns keep their places at the left; the others may be moved behind them.
    for (int logical = 0; logical < m_model->columnCount(); ++logical) {
        if (logical < m_fixedCols && header->visualIndex(logical) != logical) {
            const QSignalBlocker block(header);
            header->moveSection(header->visualIndex(logical), logical);
        }
    }
    for (int visual = m_fixedCols; visual < m_model->columnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < m_fixedCols) {
            const QSignalBlocker block(header);
            header->moveSection(visual, logical);
        }
    }
}

void TXDBGrid::SetMultiSelect(bool multi)
{
    m_multiSelect = multi;
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
}

void TXDBGrid::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly && state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentIndex());
}

void TXDBGrid::SetLocked(bool locked)
{
    m_locked = locked;
    setEnabled(!locked || CellEditor());
}

QWidget* TXDBGrid::CellEditor() const
{
    // A reset of the rows releases the editors without closing them.
    if (!m_cellEditor || !m_cellIndex.isValid() || indexWidget(m_cellIndex) != m_cellEditor)
        return nullptr;
    return m_cellEditor;
}

bool TXDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool opened = QTableView::edit(index, trigger, event);
    QWidget* editor = opened ? indexWidget(index) : nullptr;
    if (!editor || editor == m_cellEditor)
        return opened;
    m_cellEditor = editor;
    m_cellIndex = index;
    m_cellChanged = false;
    m_cellRefused = false;
    editor->installEventFilter(this); // after the delegate's: it sees the editor's events first
    const QPointer<QWidget> watched = editor;
    const auto changed = [this, watched] {
        if (watched && watched == m_cellEditor)
            CellChanged();
    };
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        connect(line, &QLineEdit::textEdited, this, changed);
        // A key that opened the editor has been typed into it already.
        if (line->isModified())
            CellChanged();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        connect(combo, &QComboBox::activated, this, changed);
    }
    return opened;
}

void TXDBGrid::CellChanged()
{
    m_cellChanged = true;
    m_cellRefused = false; // the next try to leave says whether the field takes it
    if (!m_source || !m_source->DataSet() || !m_cellIndex.isValid())
        return;
    db::Dataset* ds = m_source->DataSet();
    if (ds->Editing() && ds->GetBookmark() == m_model->BookmarkAt(m_cellIndex.row()))
        return;
    // The row goes into edit now, as with any bound editor, so that saving and cancelling
    // reach what is being typed here.
    if (!m_model->EditRow(m_cellIndex.row()))
        DiscardCellEditor();
}

void TXDBGrid::commitData(QWidget* editor)
{
    const bool cell = editor == m_cellEditor;
    if (cell && (!m_cellChanged || m_writingCell))
        return; // left as it was opened, or its text is being written now
    if (cell)
        m_cellRefused = false;
    m_writingCell = true;
    QTableView::commitData(editor);
    m_writingCell = false;
    if (!cell)
        return;
    // The view takes the delegate's filter off the editor while it writes and puts it back in
    // front of the grid's, which must see the focus leave first.
    if (m_cellEditor)
        m_cellEditor->installEventFilter(this);
    if (m_cellRefused) {
        // Told why; the text stays in the cell, and the cursor with it, for correction.
        FocusRefusedCell();
        return;
    }
    m_cellChanged = false;
}

void TXDBGrid::CellRefused(const QModelIndex& index)
{
    if (CellEditor() && index == QModelIndex(m_cellIndex))
        m_cellRefused = true;
}

void TXDBGrid::FocusRefusedCell()
{
    QWidget* editor = CellEditor();
    if (editor && editor->isVisible() && !editor->hasFocus())
        editor->setFocus(Qt::OtherFocusReason);
}

void TXDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Leaving a cell whose text was just refused keeps it open (the try has told why); Escape
    // gives the text up.
    if (editor == m_cellEditor && HoldsRefusedCell()) {
        if (hint != QAbstractItemDelegate::RevertModelCache) {
            FocusRefusedCell();
            return;
        }
        m_cellRefused = false;
    }
    const bool locking = m_locked && m_source && m_source->Editing();
    // Under the lock the editing ends in this cell: Tab opens no other.
    if (locking
        && (hint == QAbstractItemDelegate::EditNextItem
            || hint == QAbstractItemDelegate::EditPreviousItem))
        hint = QAbstractItemDelegate::NoHint;
    QTableView::closeEditor(editor, hint);
    if (editor == m_cellEditor && !CellEditor()) {
        m_cellEditor = nullptr;
        m_cellChanged = false;
    }
    if (locking && !CellEditor())
        setEnabled(false);
}

void TXDBGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles)
{
    // The view gives every open editor in the range the model's text again: one the user has
    // typed into keeps its text (a post's other fields are set before it is written).
    const QModelIndex cell =
        m_cellChanged && CellEditor() ? QModelIndex(m_cellIndex) : QModelIndex();
    if (!cell.isValid() || cell.row() < topLeft.row() || cell.row() > bottomRight.row()
        || cell.column() < topLeft.column() || cell.column() > bottomRight.column()) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const auto part = [&](int top, int left, int bottom, int right) {
        if (top <= bottom && left <= right)
            QTableView::dataChanged(model()->index(top, left), model()->index(bottom, right),
                                    roles);
    };
    part(topLeft.row(), topLeft.column(), cell.row() - 1, bottomRight.column());
    part(cell.row() + 1, topLeft.column(), bottomRight.row(), bottomRight.column());
    part(cell.row(), topLeft.column(), cell.row(), cell.column() - 1);
    part(cell.row(), cell.column() + 1, cell.row(), bottomRight.column());
}

void TXDBGrid::DiscardCellEditor()
{
    m_cellChanged = false;
    m_cellRefused = false;
    // The view takes the delegate off the editor before the focus leaves it: nothing is
    // written.
    if (QWidget* editor = CellEditor())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

Result<void> TXDBGrid::UpdateRecord()
{
    QWidget* editor = CellEditor();
    if (!editor || !m_cellChanged || m_writingCell || !m_source || !m_source->Editing())
        return {};
    // An editor of another row than the edited one writes when it is left.
    if (m_source->DataSet()->GetBookmark() != m_model->BookmarkAt(m_cellIndex.row()))
        return {};
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        commitData(editor);
        return {};
    }
    m_writingCell = true;
    auto written = m_model->WriteCell(m_cellIndex, line->text(), false);
    m_writingCell = false;
    // Refused, the post fails with the message, and the text stays in its cell.
    m_cellRefused = !written;
    if (written)
        m_cellChanged = false;
    return written;
}

void TXDBGrid::keyPressEvent(QKeyEvent* event)
{
    // A key the cell's editor leaves to the list moves off the cell: its text goes to its field
    // first, and a text the field refuses keeps the cell (the view would take the focus, which
    // tries once, then move, which tries again).
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (QWidget* editor = CellEditor(); editor && m_cellChanged) {
            commitData(editor);
            if (HoldsRefusedCell()) {
                event->accept();
                return;
            }
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

std::vector<db::Bookmark> TXDBGrid::SelectedBookmarks(bool currentWhenNone) const
{
    std::vector<int> rows;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(index.row());
    if (rows.empty() && currentWhenNone && currentIndex().isValid())
        rows.push_back(currentIndex().row());
    std::sort(rows.begin(), rows.end());
    std::vector<db::Bookmark> out;
    for (int r : rows)
        out.push_back(m_model->BookmarkAt(r));
    return out;
}

void TXDBGrid::SelectBookmarks(const std::vector<db::Bookmark>& bookmarks)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    for (db::Bookmark bm : bookmarks) {
        const int r = m_model->RowOf(bm);
        if (r >= 0)
            selection.select(m_model->index(r, 0), m_model->index(r, m_model->columnCount() - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TXDBGrid::PaintCell(CellPaint& cell) const
{
    if (OnPaintColumnCell)
        OnPaintColumnCell(cell);
}

void TXDBGrid::SetSortOrder(const QString& field, bool descending)
{
    m_sortField = field;
    m_sortDescending = descending;
    int column = -1;
    for (size_t i = 0; i < m_model->Columns().size(); ++i)
        if (m_model->Columns()[i].field.compare(field, Qt::CaseInsensitive) == 0)
            column = static_cast<int>(i);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder
                                                                : Qt::AscendingOrder);
}

void TXDBGrid::MarkTitle(const QString& field, const QColor& colour)
{
    m_markedTitle = field;
    m_markColour = colour;
    if (!m_model->Columns().empty())
        emit m_model->headerDataChanged(Qt::Horizontal, 0,
                                        static_cast<int>(m_model->Columns().size()) - 1);
}

void TXDBGrid::SetLineCount(int lines)
{
    m_lineCount = std::clamp(lines, 1, 20);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() * m_lineCount + 6);
    setWordWrap(m_lineCount > 1);
}

void TXDBGrid::SetStorage(const QString& root, const QString& section)
{
    m_storageRoot = root;
    m_storageSection = section;
}

void TXDBGrid::SaveLayout() const
{
    if (m_storageSection.isEmpty())
        return;
    auto settings = UserSettings(m_storageRoot);
    settings->beginGroup(m_storageSection);
    QStringList order;
    for (int visual = 0; visual < m_model->columnCount(); ++visual) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        const QString& field = m_model->Columns()[static_cast<size_t>(logical)].field;
        order << field;
        settings->setValue(QStringLiteral("Width.") + field, columnWidth(logical));
    }
    settings->setValue(QStringLiteral("Order"), order);
    settings->setValue(QStringLiteral("SortField"), m_sortField);
    settings->setValue(QStringLiteral("SortDescending"), m_sortDescending);
    settings->setValue(QStringLiteral("LineCount"), m_lineCount);
    settings->endGroup();
}

bool TXDBGrid::RestoreLayout()
{
    if (m_storageSection.isEmpty())
        return false;
    auto settings = UserSettings(m_storageRoot);
    settings->beginGroup(m_storageSection);
    const QStringList order = settings->value(QStringLiteral("Order")).toStringList();
    if (order.isEmpty()) {
        settings->endGroup();
        return false;
    }
    const auto& columns = m_model->Columns();
    auto logicalOf = [&](const QString& field) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    };
    int visual = 0;
    for (const QString& field : order) {
        const int logical = logicalOf(field);
        if (logical < 0)
            continue; // a column the window no longer has
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), visual++);
        const int width = settings->value(QStringLiteral("Width.") + field, 0).toInt();
        if (width > 0 && width < 5000)
            setColumnWidth(logical, width);
    }
    FitColumnWidths(); // a width stored while titles were cut
    SetFixedCols(m_fixedCols);
    SetSortOrder(settings->value(QStringLiteral("SortField")).toString(),
                 settings->value(QStringLiteral("SortDescending")).toBool());
    SetLineCount(settings->value(QStringLiteral("LineCount"), 1).toInt());
    settings->endGroup();
    return true;
}

void TXDBGrid::FollowDataset()
{
    if (m_following || !m_source || !m_source->DataSet() || !m_source->Active())
        return;
    db::Dataset* ds = m_source->DataSet();
    if (ds->IsEmpty() || ds->State() == db::DatasetState::Insert)
        return;
    const int row = m_model->RowOf(ds->GetBookmark());
    if (row < 0) {
        if (!ds->Editing() && !ds->ControlsDisabled() && !m_reloading) {
            m_reloading = true; // a row the copy does not know yet; once
            m_model->Reload();
            m_reloading = false;
        }
        return;
    }
    if (currentIndex().row() == row)
        return;
    m_following = true;
    const int column = std::max(0, currentIndex().column());
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect
                                          | QItemSelectionModel::Rows);
    scrollTo(m_model->index(row, column));
    m_following = false;
}

void TXDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous); // leaves the open cell: its text is written
    // Moved off a cell whose text its field refused (told why): back to it.
    if (!m_following && HoldsRefusedCell() && current != QModelIndex(m_cellIndex)) {
        m_following = true;
        selectionModel()->setCurrentIndex(
            m_cellIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_following = false;
        FocusRefusedCell();
        return;
    }
    if (m_following || !current.isValid() || !m_source || !m_source->Active())
        return;
    if (previous.isValid() && current.row() == previous.row())
        return;
    db::Dataset* ds = m_source->DataSet();
    const db::Bookmark bm = m_model->BookmarkAt(current.row());
    if (bm == 0 || ds->GetBookmark() == bm)
        return;
    if (!m_source->SavePending()) {
        FollowDataset();
        return;
    }
    m_following = true;
    try {
        ds->GotoBookmark(bm); // posts a pending edit first, which reads the rows again
    } catch (const std::exception& e) {
        m_following = false;
        ShowError(e.what());
        FollowDataset();
        return;
    }
    m_following = false;
    FollowDataset();
}

} // namespace kavor::ui
