/*
 * Implements the program-wide lookup dialog. SelectFromTable opens a table file by name.
 * SelectFromDataset opens a second table on another table's file, with its index, master link and
 * a range. Both bind the table through BindTable, build the columns, call Begin and run modally,
 * then end with Finish, which saves the grid layout and frees the table. Letters typed in the grid
 * move into the filter edit, and a 100 ms countdown then re-reads the table, whose filter callback
 * tests each row against that text. OK copies the current row into LookupResult, which the free
 * functions at the end read.
 */
#include "shell/windows/Sellist.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/Sellist.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "ui/formstorage.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

namespace kavor {

namespace {

// BuildColumns never makes the dialog narrower than this.
constexpr int DefaultWidth = 518;
// Grid layouts are stored under this root, with one subsection per lookup below GridSection.
const QString GridRoot = QStringLiteral("Software\\Tarnu");
const QString GridSection = QStringLiteral("Sellist.dbGrid");

// Countdowns in 100 ms ticks until the table is re-read through the filter.
constexpr int TypedFromGrid = 5;
// Enter and clearing re-read at the next tick. Typing from the grid waits five ticks, restarted by
// each key, so a word is read once, about half a second after its last letter.
constexpr int EnterInFilter = 1;
constexpr int FilterCleared = 1;
constexpr int FieldChosen = 2;
constexpr int IndexChosen = 2;

// Adds ".adt" unless the name already ends in it, in any case: "stat" becomes "stat.adt",
// "Stat.ADT" stays.
std::string TableFile(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && UpperAscii(name.substr(dot)) == ".ADT")
        return name;
    return name + ".adt";
}

// Only one ASCII letter or digit counts; umlauts, punctuation and multi-character texts do not.
bool IsLetterOrDigit(const QString& text)
{
    if (text.size() != 1)
        return false;
    const char16_t c = text.at(0).unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

std::vector<std::string> SplitFields(const std::string& list)
{
    std::vector<std::string> out;
    std::string part;
    // The appended ';' flushes the last part, and empty parts are dropped, so "A;;B" gives A and
    // B.
    for (char c : list + ";") {
        if (c != ';') {
            part += c;
            continue;
        }
        if (!part.empty())
            out.push_back(part);
        part.clear();
    }
    return out;
}

// Each lookup keeps its own column layout: the table and the requested columns name its place
// under the dialog's grid section, so that a column of the same name in another lookup (the
// "Name" of persons and of accounts) keeps its own width and place.
QString LayoutSection(const std::string& tableName, const std::vector<std::string>& fields)
{
    // Example: "Stat.ADT" with Persnr and Name gives "Sellist.dbGrid/stat.Persnr.Name"; only the
    // table name is lowered.
    QString key = QString::fromStdString(tableName).toLower();
    if (key.endsWith(QStringLiteral(".adt")))
        key.chop(4);
    for (const auto& field : fields)
        key += QLatin1Char('.') + QString::fromStdString(field);
    // A slash or backslash would open a further level of the stored keys.
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return GridSection + QLatin1Char('/') + key;
}

// The key of the source's current row in the program form the table layer converts.
std::vector<db::Value> CurrentKey(db::Table& source)
{
    std::vector<db::Value> key;
    // One value per field of the source's index, in the index's order, ready for FindKey.
    for (const auto& name : SplitFields(source.IndexFieldNames())) {
        db::Field& f = source.FieldByName(name);
        if (f.IsNull())
            key.emplace_back();
        else if (db::IsDateType(f.Type()))
            key.emplace_back(f.AsFloat());
        else
            key.push_back(f.Stored());
    }
    return key;
}

// The single dialog SelectList creates on first use and ReleaseSelectList deletes.
TFormSelectList* g_selectList = nullptr;

} // namespace

TFormSelectList::TFormSelectList(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/Sellist.ui
    resize(DefaultWidth, height());
    ui.DBGridSelect->SetDataSource(&m_source);
    ui.DBGridSelect->SetReadOnly(true);
    ui.DBGridSelect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.DBGridSelect->verticalHeader()->setVisible(true); // the row indicator
    ui.DBGridSelect->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const std::pair<ui::TDBSpeedButton*, ui::TDBSpeedButtonType> nav[] = {
        {ui.NavFirst, ui::nbFirst}, {ui.NavPrior, ui::nbPrior},     {ui.NavNext, ui::nbNext},
        {ui.NavLast, ui::nbLast},   {ui.NavRefresh, ui::nbRefresh},
    };
    for (const auto& [button, type] : nav) {
        button->SetDataButtonType(type);
        button->SetDataSource(&m_source);
        // The small dialog shows the glyphs; the German hints say what they do.
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // One tick of this timer is the unit of the countdowns above.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &TFormSelectList::Timer1Timer);
    connect(ui.BtOk, &QPushButton::clicked, this, &TFormSelectList::BtOkClick);
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click in the grid takes the row as OK does.
    connect(ui.DBGridSelect, &ui::TXDBGrid::CellDblClick, this,
            [this](int, const QString&) { BtOkClick(); });
    connect(ui.EditField, &QComboBox::currentIndexChanged, this, &TFormSelectList::EditFieldChange);
    connect(ui.EditIndex, &QComboBox::currentIndexChanged, this, &TFormSelectList::EditIndexChange);
    // The window sees every key first, whichever control has the focus.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // The viewport gets the mouse presses that ToggleStretch reacts to.
    ui.DBGridSelect->viewport()->installEventFilter(this);
    StyleForm(this);
}

TFormSelectList::~TFormSelectList()
{
    m_timer.stop();
    m_source.SetDataSet(nullptr);
    // The layout was saved after each lookup; a grid without columns must not overwrite it.
    ui.DBGridSelect->SetStorage({}, {});
}

void TFormSelectList::BindTable(std::unique_ptr<db::Table> table)
{
    // Detached before the old table is released, so the grid never reads a freed table.
    m_source.SetDataSet(nullptr);
    m_table = std::move(table);
    // The callback reads the filter edit on each call, so a Refresh is enough to apply new text.
    m_table->SetFilterRecord([this](db::Dataset& row) { return TableFilterRecord(row); });
    m_table->SetFiltered(true);
}

void TFormSelectList::BuildColumns(const std::vector<std::string>& fields,
                                   const std::vector<int>& widths,
                                   const std::vector<std::string>& titles)
{
    // Keeps the combo handlers from starting a countdown while the lists are rebuilt.
    m_filling = true;
    m_filterFields = LookupFilterFields(*m_table, fields);
    {
        const QSignalBlocker block(ui.EditField);
        ui.EditField->clear();
        ui.EditField->addItem(QStringLiteral("Alle Felder"));
        size_t taken = 0;
        // Entry 0 is "Alle Felder", then a title for each requested field the table has, with no
        // more entries than there are filter fields.
        for (size_t k = 0; k < fields.size() && taken < m_filterFields.size(); ++k) {
            if (!m_table->FindField(fields[k]))
                continue;
            ++taken;
            ui.EditField->addItem(
                QString::fromStdString(k < titles.size() ? titles[k] : fields[k]));
        }
        ui.EditField->setCurrentIndex(0);
    }
    const int defaultWidth = ui.DBGridSelect->horizontalHeader()->defaultSectionSize();
    std::vector<ui::GridColumn> columns;
    int running = 0;
    for (size_t k = 0; k < fields.size(); ++k) {
        ui::GridColumn c;
        c.field = QString::fromStdString(fields[k]);
        c.title = k < titles.size() ? QString::fromStdString(titles[k]) : c.field;
        // Zero or missing widths leave the grid's default, which the running total also counts.
        c.width = k < widths.size() && widths[k] > 0 ? widths[k] : 0;
        running += c.width > 0 ? c.width : defaultWidth;
        columns.push_back(std::move(c));
    }
    ui.DBGridSelect->SetColumns(std::move(columns));
    ui.DBGridSelect->SetStorage(GridRoot, LayoutSection(m_table->TableName(), fields));
    ui.DBGridSelect->RestoreLayout(); // the user's own widths and order of these columns
    // Example: widths 100, 300 and 300 sum to 700, so the dialog becomes 770 wide; small totals
    // keep 518.
    resize(std::max(DefaultWidth, running + 70), height());
    m_filling = false;
}

void TFormSelectList::Begin(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
    // The result holds one slot per field of the table, including fields not shown.
    LookupResult().SetLookupSize(m_table->FieldCount());
    m_timer.start();
}

bool TFormSelectList::RunModal()
{
    // Centred over the window the lookup was started from (the main window as a rule).
    QWidget* anchor = QApplication::activeWindow();
    // When the dialog itself is the active window it is not moved, so it stays where it was.
    if (anchor && anchor != this)
        ui::CentreAt(this, anchor->geometry().center());
    return exec() == QDialog::Accepted;
}

void TFormSelectList::Finish()
{
    // Order matters: no tick may refresh a freed table, the layout is saved while the columns
    // still exist, and the source lets go of the table before it is destroyed.
    m_timer.stop();
    m_refreshCountdown = 0;
    ui.DBGridSelect->SaveLayout();
    m_source.SetDataSet(nullptr);
    ui.DBGridSelect->SetColumns({});
    m_table.reset();
}

bool TFormSelectList::SelectFromTable(db::Connection& db, const std::string& tableName,
                                      const std::string& indexFieldNames,
                                      const std::string& caption,
                                      const std::vector<std::string>& fields,
                                      const std::vector<int>& widths,
                                      const std::vector<std::string>& titles)
{
    ui.EditIndex->show();
    ui.LabelIndex->show();
    m_refreshCountdown = 0;
    // Cleared before binding, so the first read shows every row.
    ui.EditFilter->clear();
    try {
        auto table = std::make_unique<db::Table>(db, TableFile(tableName));
        table->SetIndexFieldNames(indexFieldNames);
        BindTable(std::move(table));
        m_table->Open();
        m_source.SetDataSet(m_table.get());
        BuildColumns(fields, widths, titles);
        Begin(caption);
        std::vector<std::string> indexes;
        for (const auto& index : db.Indexes(m_table->TableName()))
            indexes.push_back(index.fields);
        // Blocked so that filling and preselecting the index list do not run EditIndexChange.
        const QSignalBlocker block(ui.EditIndex);
        ui.EditIndex->clear();
        for (const auto& index : indexes)
            ui.EditIndex->addItem(QString::fromStdString(index));
        ui.EditIndex->setCurrentIndex(PreselectedIndex(indexes, indexFieldNames));
    } catch (const std::exception& e) {
        // Any failure while opening undoes the setup and ends the lookup with false, without
        // showing the dialog.
        Finish();
        ShowError(e.what());
        return false;
    }
    const bool ok = RunModal();
    Finish();
    return ok;
}

bool TFormSelectList::SelectFromDataset(db::Table& source, const std::string& caption,
                                        const std::vector<std::string>& fields,
                                        const std::vector<int>& widths,
                                        const std::vector<std::string>& titles,
                                        const std::vector<db::Value>& rangeStart,
                                        const std::vector<db::Value>& rangeEnd, bool gotoAfter)
{
    // The index choice is hidden: this lookup keeps the source's index, master link and range.
    ui.EditIndex->hide();
    ui.LabelIndex->hide();
    {
        const QSignalBlocker block(ui.EditIndex);
        ui.EditIndex->clear();
    }
    m_refreshCountdown = 0;
    ui.EditFilter->clear();
    try {
        // A separate table on the same file, so moving in the dialog leaves the source's row alone
        // unless gotoAfter asks for it.
        auto table = std::make_unique<db::Table>(source.GetConnection(), source.TableName());
        table->SetIndexFieldNames(source.IndexFieldNames());
        if (source.Master())
            table->SetMasterLink(source.Master(), source.MasterFields(), source.DetailFields());
        BindTable(std::move(table));
        m_table->Open();
        m_table->CancelRange();
        m_table->SetRange(rangeStart, rangeEnd);
        // The source's row when it lies in the range; otherwise the first row, without a word.
        try {
            // When FindKey lands on a row other than the source's own that shares its key, the
            // source's bookmark is taken instead.
            if (source.Active() && !source.IsEmpty() && m_table->FindKey(CurrentKey(source))
                && m_table->GetBookmark() != source.GetBookmark())
                m_table->GotoBookmark(source.GetBookmark()); // same key, so also in the range
        } catch (const std::exception&) {
            m_table->First();
        }
        m_source.SetDataSet(m_table.get());
        BuildColumns(fields, widths, titles);
        Begin(caption);
    } catch (const std::exception& e) {
        Finish();
        ShowError(e.what());
        return false;
    }
    bool ok = RunModal();
    // Only an OK with gotoAfter on a non-empty result moves the source; a failed move is reported,
    // but the lookup still returns true.
    if (ok && gotoAfter && m_table && !m_table->IsEmpty()) {
        try {
            source.GotoBookmark(m_table->GetBookmark());
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    }
    Finish();
    return ok;
}

bool TFormSelectList::TableFilterRecord(db::Dataset& table)
{
    const std::string filter = ui.EditFilter->text().toStdString();
    // An empty filter keeps every row.
    if (filter.empty())
        return true;
    std::vector<std::string> texts;
    texts.reserve(m_filterFields.size());
    for (const auto& name : m_filterFields) {
        db::Field* f = table.FindField(name);
        texts.push_back(f ? f->AsString() : std::string());
    }
    // The combo's position, with -1 read as 0 ("Alle Felder"), goes with the field texts to
    // LookupFilterAccepts.
    return LookupFilterAccepts(filter, std::max(0, ui.EditField->currentIndex()), texts);
}

void TFormSelectList::Timer1Timer()
{
    // 0 means idle; the tick that brings it from 1 to 0 re-reads the table, which runs the filter
    // again.
    if (m_refreshCountdown <= 0)
        return;
    if (--m_refreshCountdown > 0)
        return;
    // The lookup may have ended between the key and the tick.
    if (!m_table || !m_table->Active())
        return;
    try {
        m_table->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormSelectList::BtOkClick()
{
    if (!m_table || !m_table->Active())
        return;
    auto& result = LookupResult();
    if (m_table->IsEmpty()) { // the names without values: nothing was there to choose
        for (int i = 0; i < m_table->FieldCount(); ++i)
            result.PutLookupValue(i, m_table->FieldAt(i).Name(), std::string());
    } else {
        result.TakeRow(*m_table);
    }
    accept();
}

void TFormSelectList::EditFieldChange()
{
    if (!m_filling)
        m_refreshCountdown = FieldChosen;
}

void TFormSelectList::EditIndexChange()
{
    // Ignored while the lists are being filled, while no table is open, and when the list was
    // cleared to -1.
    if (m_filling || !m_table || !m_table->Active() || ui.EditIndex->currentIndex() < 0)
        return;
    try {
        m_table->SetIndexFieldNames(ui.EditIndex->currentText().toStdString());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // Set even when the index change failed.
    m_refreshCountdown = IndexChosen;
}

void TFormSelectList::ToggleStretch()
{
    m_stretched = !m_stretched;
    // Stretch spreads the columns across the grid; Interactive returns to the user's widths.
    ui.DBGridSelect->horizontalHeader()->setSectionResizeMode(
        m_stretched ? QHeaderView::Stretch : QHeaderView::Interactive);
}

bool TFormSelectList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape cancels from any control, the filter edit included.
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (watched == ui.EditFilter) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_refreshCountdown = EnterInFilter;
                return true;
            }
            return false; // typing in the filter waits for Enter
        }
        // Letters with Ctrl or Alt stay shortcuts of the focused control.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && IsLetterOrDigit(key->text())) {
            ui.EditFilter->setFocus();
            // The character is added to the filter and the focus moves there, so the following
            // keys go straight into the edit.
            ui.EditFilter->insert(key->text());
            m_refreshCountdown = TypedFromGrid;
            return true;
        }
        return false;
    }
    // A double click in the filter edit clears it and re-reads at the next tick.
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui.EditFilter) {
        ui.EditFilter->clear();
        m_refreshCountdown = FilterCleared;
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == ui.DBGridSelect->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QHeaderView* header = ui.DBGridSelect->horizontalHeader();
        // The right edge of the last column as shown, after any reordering; a press beyond it
        // toggles stretch, and with no columns any press right of 0 does.
        const int last = header->logicalIndex(header->count() - 1);
        const int right = header->count() > 0
            ? header->sectionViewportPosition(last) + header->sectionSize(last)
            : 0;
        if (mouse->position().x() > right)
            ToggleStretch();
        // The press still reaches the grid.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormSelectList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The grid takes the focus, so typing starts on the grid path that fills the filter.
    ui.DBGridSelect->setFocus();
}

// ---- program-wide ----

bool SelectListCreated()
{
    // Lets callers test for the dialog without creating it.
    return g_selectList != nullptr;
}

TFormSelectList& SelectList()
{
    if (!g_selectList)
        g_selectList = new TFormSelectList; // owned by the application: no parent
    return *g_selectList;
}

void ReleaseSelectList()
{
    delete g_selectList;
    g_selectList = nullptr;
}

bool SelectFromTable(const std::string& databaseName, const std::string& tableName,
                     const std::string& indexFieldNames, const std::string& caption,
                     const std::vector<std::string>& fields, const std::vector<int>& widths,
                     const std::vector<std::string>& titles)
{
    // Only the name ADSMAIN, in any letter case, is known, and only once the global module exists.
    if (UpperAscii(databaseName) != "ADSMAIN" || !FormGlobal()) {
        ShowError("Datenbank " + databaseName + " nicht gefunden");
        return false;
    }
    return SelectFromTable(FormGlobal()->AdsMain, tableName, indexFieldNames, caption, fields,
                           widths, titles);
}

bool SelectFromTable(db::Connection& db, const std::string& tableName,
                     const std::string& indexFieldNames, const std::string& caption,
                     const std::vector<std::string>& fields, const std::vector<int>& widths,
                     const std::vector<std::string>& titles)
{
    return SelectList().SelectFromTable(db, tableName, indexFieldNames, caption, fields, widths,
                                        titles);
}

bool SelectFromDataset(db::Table& source, const std::string& caption,
                       const std::vector<std::string>& fields, const std::vector<int>& widths,
                       const std::vector<std::string>& titles,
                       const std::vector<db::Value>& rangeStart,
                       const std::vector<db::Value>& rangeEnd, bool gotoAfter)
{
    return SelectList().SelectFromDataset(source, caption, fields, widths, titles, rangeStart,
                                          rangeEnd, gotoAfter);
}

bool PickPerson(db::Connection& db, std::string& fieldText)
{
    if (!SelectFromTable(db, "stat", "Persnr", "Personenauswahl", {"Persnr", "Vorname", "Name"},
                         {100, 300, 300}, {"Persnr.", "Vorname", "Name"}))
        return false;
    // fieldText is left untouched when the lookup is cancelled or fails.
    fieldText = PersonPickText(LookupResult());
    return true;
}

} // namespace kavor
