/*
 * Shows the program's report table as a modal dialog: a group combo box, a grid over the table
 * through a DataSource, and buttons that forward to ReportTable. Each action runs through Guarded,
 * which turns a std::exception into an error message and then reapplies rights, so button states
 * and grid editability follow every change. The table reports group changes through groupChanged,
 * and the form mirrors them into the combo box under m_following so that the mirror does not apply
 * the group again. A pending grid edit is posted on save, before script editing and on a hide that
 * the program itself causes.
 */
#include "output/windows/Reports.h"

#include "db/table.h"
#include "output/Reports.h"
#include "output/windows/Oreport.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Sellist.h"
#include "shell/adsutils.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"

#include <QComboBox>
#include <QHideEvent>
#include <QMenu>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kavor::output {

namespace {

// The column "Programm" offers its two choices in a drop-down list.
class ProgrammDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only these two names can be picked; a stored value outside them leaves the first item
    // selected in the box.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems({QStringLiteral("Intern"), QStringLiteral("VADEroz")});
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

} // namespace

TFormReport::TFormReport(ReportTable& table, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
    , m_source(new ui::DataSource(&table.Table(), this))
{
    ui.setupUi(this); // forms/Reports.ui
    for (const auto& line : ReportGroupLines())
        ui.CboxGruppe->addItem(QString::fromStdString(line));
    ui.CboxGruppe->setCurrentIndex(-1); // the group of the program's table follows on showing

    auto* grid = ui.dbGrid;
    std::vector<ui::GridColumn> columns = {{"Nummer", "Gruppe", 60},
                                           {"Unternummer", "SortNr.", 55},
                                           {"Bezeichnung", "Bezeichnung", 220},
                                           {"Datei", "Datei", 160},
                                           {"Vorschau", "Vorschau", 60},
                                           {"Kopien", "Kopien", 50},
                                           {"Programm", "Programm", 80}};
    // Gruppe, SortNr. and Datei are read-only in the grid; this form changes Datei only through
    // MnZuordnenClick.
    columns[0].readOnly = columns[1].readOnly = columns[3].readOnly = true;
    grid->SetColumns(std::move(columns));
    // Column 6 is the seventh entry of the vector above, Programm.
    grid->setItemDelegateForColumn(6, new ProgrammDelegate(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_source);
    grid->SetStorage(ui::QuillmarekKey, QStringLiteral("Reports.Grid"));
    grid->RestoreLayout();

    auto* menu = new QMenu(this);
    QAction* assign = menu->addAction(QStringLiteral("Report zuordnen"));
    connect(assign, &QAction::triggered, this, &TFormReport::MnZuordnenClick);
    // For a scroll area the signal gives the point in viewport coordinates, so it is mapped from
    // the viewport to place the popup at the click.
    connect(grid, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& at) {
        menu->popup(ui.dbGrid->viewport()->mapToGlobal(at));
    });

    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::close);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpReportTable); });
    connect(ui.BtSave, &QToolButton::clicked, this, &TFormReport::BtSaveClick);
    connect(ui.BtUp, &QToolButton::clicked, this, &TFormReport::BtUpClick);
    connect(ui.BtDown, &QToolButton::clicked, this, &TFormReport::BtDownClick);
    connect(ui.BtNeu, &QToolButton::clicked, this, &TFormReport::BtNeuClick);
    connect(ui.BtLoeschen, &QToolButton::clicked, this, &TFormReport::BtLoeschenClick);
    connect(ui.BtBearbeiten, &QToolButton::clicked, this, &TFormReport::BtBearbeitenClick);
    connect(ui.BtTest, &QToolButton::clicked, this, &TFormReport::BtTestClick);
    // While FollowGroupText sets the text, m_following keeps this handler from applying the group
    // a second time.
    connect(ui.CboxGruppe, &QComboBox::currentTextChanged, this, [this] {
        if (!m_following)
            ApplyReportGroup();
    });
    // Rights are recomputed when rows change, since GridEditable and GroupButtonsEnabled are asked
    // of the table each time.
    connect(m_source, &ui::DataSource::RowsChanged, this, &TFormReport::ApplyRights);
    // The table is held by reference and may outlive the form, so the destructor clears this
    // callback.
    m_table.groupChanged = [this] { FollowGroupText(); };
    StyleForm(this);
}

TFormReport::~TFormReport()
{
    m_table.groupChanged = nullptr;
    ui.dbGrid->SetDataSource(nullptr);
}

// Only std::exception is caught; ApplyRights runs after the action whether it succeeded or threw.
template<typename F>
void TFormReport::Guarded(F&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    ApplyRights();
}

void TFormReport::FollowGroupText()
{
    const QString text = QString::fromStdString(m_table.GroupText());
    if (ui.CboxGruppe->currentText() == text)
        return;
    m_following = true;
    ui.CboxGruppe->setCurrentText(text);
    m_following = false;
}

void TFormReport::ApplyReportGroup()
{
    Guarded([this] { m_table.ApplyReportGroup(ui.CboxGruppe->currentText().toStdString()); });
}

void TFormReport::ApplyRights()
{
    // The form-wide permission is applied first, so the grid and the four buttons below end up
    // with the table's finer decision for the same level.
    ApplyFormPermission(this, EditableTag, false, AreaReports);
    const int level = PermissionLevel(AreaReports);
    ui.dbGrid->SetReadOnly(!m_table.GridEditable(level));
    const bool group = m_table.GroupButtonsEnabled(level);
    // The casts give the initializer list one element type.
    for (QWidget* button : {static_cast<QWidget*>(ui.BtTest), static_cast<QWidget*>(ui.BtUp),
                            static_cast<QWidget*>(ui.BtDown), static_cast<QWidget*>(ui.BtNeu)})
        button->setEnabled(group);
}

void TFormReport::BtNeuClick()
{
    Guarded([this] { m_table.NewEntry(); });
}

void TFormReport::BtLoeschenClick()
{
    Guarded([this] { m_table.DeleteEntry(); });
}

void TFormReport::BtUpClick()
{
    Guarded([this] { m_table.MoveUp(); });
}

void TFormReport::BtDownClick()
{
    Guarded([this] { m_table.MoveDown(); });
}

void TFormReport::BtTestClick()
{
    Guarded([this] { m_table.TestRun(); });
}

void TFormReport::BtSaveClick()
{
    Guarded([this] {
        // The record is posted only when UpdateRecord returns true.
        if (m_source->UpdateRecord())
            PostNormalized(m_table.Table());
    });
}

void TFormReport::BtBearbeitenClick()
{
    std::string script;
    // A pending edit is posted first so the editor opens on the stored Datei value; on an error,
    // or with an inactive or empty table, script stays empty and the editor shows nothing.
    Guarded([&] {
        db::Table& t = m_table.Table();
        PostNormalized(t);
        if (t.Active() && !t.IsEmpty())
            script = t.FieldByName("Datei").AsString();
    });
    OpenScriptEditor(m_table.Connection(), script, this);
}

void TFormReport::MnZuordnenClick()
{
    db::Table& t = m_table.Table();
    // Without a current row there is no entry to assign a script to.
    if (!t.Active() || t.IsEmpty())
        return;
    // The lookup lists the Name column of qrdscript; when it returns false the entry is left
    // unchanged.
    if (!SelectFromTable(m_table.Connection(), "qrdscript", "Name", "Reports", {"Name"}, {300},
                         {"Name"}))
        return;
    const std::string name = GetLookupValue("Name");
    Guarded([&] {
        // The row is put into edit state before the field is set, and is then posted in the same
        // guarded step.
        EnsureEdit(t);
        t.FieldByName("Datei").SetAsString(name);
        PostNormalized(t);
    });
}

void TFormReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The stored placement is restored on every show.
    ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("Reports")).RestorePlacement();
}

// Every way out (the close button, the cross, Escape) posts a pending edit. A hide the window
// system sends (the window minimized, perhaps during a wait for another workstation) is no way
// out: the edit stays open in the window.
void TFormReport::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        Guarded([this] {
            if (m_source->UpdateRecord())
                PostNormalized(m_table.Table());
        });
    // Placement and grid layout are saved on every hide, including spontaneous ones.
    ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("Reports")).SavePlacement();
    ui.dbGrid->SaveLayout();
    QDialog::hideEvent(event);
}

void ShowReportTable(QWidget* parent)
{
    ReportTable* table = FormReport();
    // Without a report table nothing is shown.
    if (!table)
        return;
    TFormReport form(*table, parent);
    // The combo box is first set to the table's current group, which m_following keeps from
    // applying; ApplyReportGroup then applies it explicitly, so the grid shows that group before
    // exec.
    form.FollowGroupText();
    form.ApplyReportGroup();
    form.exec();
}

} // namespace kavor::output
