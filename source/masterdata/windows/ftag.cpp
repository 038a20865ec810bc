/*
 * TFormFeiertage is the holiday window over ftag.adt, ordered by date, with the same setup as the
 * code lists: bound date, name and type fields, a read-only grid of several rows and navigation
 * buttons. New asks for date and name through the shared input form, defaulting to today from the
 * clock; Automatik stores the pending edit, generates a year's holidays over the connection and
 * refreshes. ShowHolidays opens the table first, applies the Auswertung rights to the controls
 * tagged EditableTag, runs the window modally and closes the table after it. done keeps the window
 * open while an edit cannot be stored.
 */
#include "masterdata/windows/ftag.h"

#include "day_fraction.h"
#include "db/table.h"
#include "masterdata/ftag.h"
#include "masterdata/windows/GenFtagDialog.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"

#include <QStyle>

namespace kavor::masterdata {

static const QString BrolanKey = QStringLiteral("Software\\Brolan");

TFormFeiertage::TFormFeiertage(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
    , m_clock(std::move(clock))
    , m_table(std::make_unique<db::Table>(db, "ftag.adt"))
    , m_source(new ui::DataSource(m_table.get(), this))
{
    ui.setupUi(this); // forms/ftag.ui
    m_table->SetIndexFieldNames("DATUM");
    ui::BindDataButtons(m_source, {{ui.BtPost, ui::nbPost}, {ui.BtCancel, ui::nbCancel},
                                   {ui.BtFirst, ui::nbFirst}, {ui.BtPrior, ui::nbPrior},
                                   {ui.BtNext, ui::nbNext}, {ui.BtLast, ui::nbLast},
                                   {ui.BtRefresh, ui::nbRefresh}});
    ui.EditDatum->SetDataSource(m_source);
    ui.EditDatum->SetDataField(QStringLiteral("Datum"));
    ui.EditTag->SetDataSource(m_source);
    ui.EditTag->SetDataField(QStringLiteral("Bezeichnung"));
    QStringList items;
    for (const char* item : HolidayTypeItems)
        items << QString::fromUtf8(item);
    // The type list shows HolidayTypeItems; Typ stores one of the values 1 to 5.
    ui.EditTyp->SetItems(items);
    ui.EditTyp->SetValues({"1", "2", "3", "4", "5"});
    ui.EditTyp->SetDataSource(m_source);
    ui.EditTyp->SetDataField(QStringLiteral("Typ"));

    auto* grid = ui.dbGrid;
    grid->SetColumns({{"Datum", "Datum", 90}, {"Bezeichnung", "Bezeichnung", 260}, {"Typ", "Typ", 50}});
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetMultiSelect(true);
    grid->SetDataSource(m_source);
    grid->SetStorage(BrolanKey + QStringLiteral("\\ftag"), QStringLiteral("ftag.dbgrid"));
    grid->RestoreLayout();

    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Unlike the code lists, Post and Automatik are tagged as well, so missing rights reach them
    // too.
    for (QWidget* w : std::initializer_list<QWidget*> {ui.EditDatum, ui.EditTag, ui.EditTyp, ui.BtNeu,
                                                       ui.BtLoeschen, ui.BtPost, ui.BtAutomatik})
        SetTag(w, EditableTag);

    connect(ui.BtNeu, &QToolButton::clicked, this, &TFormFeiertage::BtNeuClick);
    connect(ui.BtLoeschen, &QToolButton::clicked, this, &TFormFeiertage::BtLoeschenClick);
    connect(ui.BtAutomatik, &QToolButton::clicked, this, &TFormFeiertage::BtAutomatikClick);
    connect(ui.BtHilfe, &QToolButton::clicked, this, [] { ShowHelpContext(HelpHolidays); });
    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::reject);
    StyleForm(this);
}

TFormFeiertage::~TFormFeiertage()
{
    ui.dbGrid->SetDataSource(nullptr);
}

void TFormFeiertage::BtNeuClick()
{
    // The input form is shared, so it is reset before being filled: field 0 is the date, field 1
    // the name.
    ResetInput();
    InputxFields& in = FormInputx();
    in.Caption = "Neuer Feiertag";
    in.Header = "Bitte geben sie Datum und Bezeichnung ein";
    in.Count = 2;
    in.IsDate[0] = true;
    // trunc keeps the whole day of the clock's value.
    in.Date[0] = std::trunc(m_clock());
    in.Value[0] = InputxDateText(in.Date[0]);
    // A cancel adds nothing.
    if (!ExecuteInput())
        return;
    try {
        EnsureOpen(*m_table);
        // NewHoliday reports its failure through its result, not an exception; its message is
        // shown.
        const auto added = NewHoliday(*m_table, in.Date[0], in.Value[1]);
        if (!added)
            ShowError(added.Error());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormFeiertage::BtLoeschenClick()
{
    // The question comes even with no row selected.
    if (!AskYesNo("Eintrag(e) löschen ?"))
        return;
    try {
        DeleteRows(*m_table, ui.dbGrid->SelectedBookmarks(false)); // none selected: nothing
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormFeiertage::BtAutomatikClick()
{
    // The dialog starts at the current year from the clock.
    TFormGenerateFeiertag dialog(DecodeDate(m_clock()).year, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        // The window's own pending edit is stored first, as the holidays are written over the
        // connection rather than through this table.
        PostNormalized(*m_table);
        const auto done = GenerateHolidays(m_db, dialog.Year(), dialog.State(), dialog.Eves(),
                                           dialog.DeleteYear());
        if (!done) {
            ShowError(done.Error());
            return;
        }
        // Only a successful run refreshes, so the grid shows the new rows.
        m_table->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormFeiertage::done(int result)
{
    // Pending edits are stored before closing; when that fails the window stays open.
    if (!SaveOrShow(*m_table))
        return;
    QDialog::done(result);
}

void TFormFeiertage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Nothing stored yet: the screen's top left.
    if (!ui::FormStorage(this, BrolanKey, QStringLiteral("Ftag")).RestorePlacement())
        move(0, 0); // the screen's top left
}

void TFormFeiertage::hideEvent(QHideEvent* event)
{
    // Stored on every hide, including the end of the modal run.
    ui::FormStorage(this, BrolanKey, QStringLiteral("Ftag")).SavePlacement();
    ui.dbGrid->SaveLayout();
    QDialog::hideEvent(event);
}

void ShowHolidays(db::Connection& db, std::function<double()> clock, QWidget* parent)
{
    TFormFeiertage form(db, std::move(clock), parent);
    try {
        // A table that cannot be opened ends here with its message; the window is not shown.
        EnsureOpen(form.Table());
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    ApplyFormPermission(&form, EditableTag, false, AreaAuswertung);
    form.exec();
    try {
        // Closed after the window however it was left; errors are shown, not passed on.
        CloseNormalized(form.Table());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

} // namespace kavor::masterdata
