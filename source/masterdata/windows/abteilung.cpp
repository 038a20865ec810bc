/*
 * The code-list windows: TFormCodeList binds one table to the record edits, the navigation buttons
 * and a read-only grid, and the Kind that TFormAbteilung or TFormGruppen passes picks the table,
 * caption, stored places, help page and whether multi-selection is a toggle. ShowCodeList builds
 * the window on the stack, opens its table before showing it, applies the Stammdaten rights to the
 * controls tagged EditableTag, runs it modally and closes the table after it. Closing goes through
 * done, which keeps the window open while a pending edit cannot be stored. Placement and grid
 * layout are restored on show and stored on hide.
 */
#include "masterdata/windows/abteilung.h"

#include "db/table.h"
#include "masterdata/abteilung.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"

#include <QStyle>

namespace kavor::masterdata {

TFormCodeList::TFormCodeList(db::Connection& db, Kind kind, QWidget* parent)
    : QDialog(parent)
    , m_kind(std::move(kind))
    , m_table(std::make_unique<db::Table>(db, m_kind.table))
    , m_source(new ui::DataSource(m_table.get(), this))
{
    ui.setupUi(this); // forms/abteilung.ui
    setWindowTitle(QString::fromUtf8(m_kind.caption));
    // The rows are ordered by NUMMER, then NAME.
    m_table->SetIndexFieldNames("NUMMER;NAME");

    ui::BindDataButtons(m_source, {{ui.BtPost, ui::nbPost}, {ui.BtCancel, ui::nbCancel},
                                   {ui.BtFirst, ui::nbFirst}, {ui.BtPrior, ui::nbPrior},
                                   {ui.BtNext, ui::nbNext}, {ui.BtLast, ui::nbLast},
                                   {ui.BtRefresh, ui::nbRefresh}});
    ui.EditNummer->SetDataSource(m_source);
    ui.EditNummer->SetDataField(QStringLiteral("Nummer"));
    ui.EditName->SetDataSource(m_source);
    ui.EditName->SetDataField(QStringLiteral("Name"));

    auto* grid = ui.dbGrid;
    grid->SetColumns({{"Nummer", "Nummer", 80}, {"Name", "Name", 260}});
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetMultiSelect(!m_kind.groups); // the departments list always allows several rows
    grid->SetDataSource(m_source);
    grid->SetStorage(m_kind.gridRoot, m_kind.gridSection);
    grid->RestoreLayout();

    // Only the groups window shows the toggle; its toggled signal, connected below, switches the
    // grid between single and multiple selection.
    ui.BtMulti->setVisible(m_kind.groups);
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // These are the controls that ApplyFormPermission in ShowCodeList finds by EditableTag, so
    // missing rights reach exactly them.
    for (QWidget* w : {static_cast<QWidget*>(ui.dbGrid), static_cast<QWidget*>(ui.EditNummer),
                       static_cast<QWidget*>(ui.EditName), static_cast<QWidget*>(ui.BtNeu),
                       static_cast<QWidget*>(ui.BtLoeschen)})
        SetTag(w, EditableTag);

    connect(ui.BtNeu, &QToolButton::clicked, this, &TFormCodeList::BtNeuClick);
    connect(ui.BtLoeschen, &QToolButton::clicked, this, &TFormCodeList::BtLoeschenClick);
    connect(ui.BtMulti, &QToolButton::toggled, this, [this](bool down) { ui.dbGrid->SetMultiSelect(down); });
    connect(ui.BtHilfe, &QToolButton::clicked, this, [this] { ShowHelpContext(m_kind.helpContext); });
    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::reject);
    StyleForm(this);
}

TFormCodeList::~TFormCodeList()
{
    // The body runs before m_table, the source and the child widgets are destroyed, so the grid no
    // longer points at the source while they go.
    ui.dbGrid->SetDataSource(nullptr);
}

void TFormCodeList::BtNeuClick()
{
    try {
        // Opening first lets a new entry be added even when the table was closed; the focus moves
        // to the name field whether or not this failed.
        EnsureOpen(*m_table);
        NewCodeEntry(*m_table);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    ui.EditName->setFocus();
}

void TFormCodeList::BtLoeschenClick()
{
    // Nothing to delete: no question is asked.
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    // Departments delete every selected row; groups only with the multi-selection button down.
    const bool several = !m_kind.groups || ui.BtMulti->isChecked();
    const char* question = !m_kind.groups ? "Eintrag(e) löschen ?"
        : several                         ? "Einträge löschen ?"
                                          : "Eintrag löschen ?";
    if (!AskYesNo(question))
        return;
    std::vector<db::Bookmark> rows;
    // With several rows allowed but none selected, and always in the groups window with the toggle
    // up, the current row alone is deleted.
    if (several)
        rows = ui.dbGrid->SelectedBookmarks();
    if (rows.empty())
        rows.push_back(m_table->GetBookmark());
    try {
        DeleteRows(*m_table, rows);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormCodeList::done(int result)
{
    // QDialog::reject also ends here, so the close button and Escape are held back too while
    // SaveOrShow reports false.
    if (!SaveOrShow(*m_table))
        return;
    QDialog::done(result);
}

void TFormCodeList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Nothing stored yet, so RestorePlacement gives false.
    if (!ui::FormStorage(this, m_kind.root, m_kind.section).RestorePlacement())
        move(0, 0); // the screen's top left
}

void TFormCodeList::hideEvent(QHideEvent* event)
{
    // Stored on every hide, including the one that ends the modal run.
    ui::FormStorage(this, m_kind.root, m_kind.section).SavePlacement();
    ui.dbGrid->SaveLayout();
    QDialog::hideEvent(event);
}

// Kind in field order: table, caption, placement root and section, grid root and section, help
// page, groups false.
TFormAbteilung::TFormAbteilung(db::Connection& db, QWidget* parent)
    : TFormCodeList(db,
                    {"abt_main.adt", "Abteilung", ui::QuillmarekKey, QStringLiteral("Abteilung"),
                     ui::QuillmarekKey, QStringLiteral("abteilung.dbgrid"), HelpDepartments, false},
                    parent)
{
}

// Groups: the multi-selection toggle is shown, and deleting several rows needs it down.
TFormGruppen::TFormGruppen(db::Connection& db, QWidget* parent)
    : TFormCodeList(db,
                    {"grp_main.adt", "Gruppen", QStringLiteral("Software\\Brolan"),
                     QStringLiteral("Abteilung"), QStringLiteral("Software\\Brolan\\Abteilung"),
                     QStringLiteral("dbgrid"), HelpGroups, true},
                    parent)
{
}

// Both windows share this run; Window only needs a constructor of (db, parent) and Table().
template<typename Window>
static void ShowCodeList(db::Connection& db, QWidget* parent)
{
    Window form(db, parent);
    try {
        // A table that cannot be opened ends the run with its message; the window is never shown.
        EnsureOpen(form.Table());
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    ApplyFormPermission(&form, EditableTag, false, AreaStammdaten);
    form.exec();
    try {
        // The table is closed after the window, whichever way it was left.
        CloseNormalized(form.Table());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void ShowDepartments(db::Connection& db, QWidget* parent)
{
    ShowCodeList<TFormAbteilung>(db, parent);
}

void ShowGroups(db::Connection& db, QWidget* parent)
{
    ShowCodeList<TFormGruppen>(db, parent);
}

} // namespace kavor::masterdata
