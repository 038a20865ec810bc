/*
 * Shows the change-log table buchedit.adt in a read-only dialog. The constructor adds the log's
 * fields and binds the table, through one data source, to a row grid and to five navigation
 * buttons. ShowRows picks the rows of one booking or of all bookings and then touches the source
 * so the bound views follow. ShowBookingLog builds the dialog on the stack, fills it and runs it
 * modally; if reading fails it shows the error and never opens the dialog. Window placement and
 * grid layout are restored on show and saved on hide under the "Buchlog" section.
 */
#include "recording/windows/Buchlog.h"

#include "db/table.h"
#include "output/Reports.h"
#include "recording/Buchlog.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "ui/formstorage.h"

#include <QStyle>

namespace kavor::recording {

namespace {

const QString Section = QStringLiteral("Buchlog");

} // namespace

TFormbuchlog::TFormbuchlog(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , m_log(std::make_unique<db::Table>(db, "buchedit.adt"))
{
    ui.setupUi(this); // forms/Buchlog.ui
    // The fields are added to the table before it is bound to the source and the grid columns
    // below name them.
    AddBookingLogFields(*m_log);
    m_source.SetDataSet(m_log.get());

    auto* grid = ui.dbGridMain;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // Each entry is field, title, width and, for the numeric columns, right alignment.
    std::vector<ui::GridColumn> columns = {{"Persnr", "Persnr", 50, right},
                                           {"Buchtext1", "Buchart alt", 70},
                                           {"Buchzeit1Text", "Buchzeit alt", 95},
                                           {"Buchtext2", "Buchart neu", 70},
                                           {"Buchzeit2Text", "Buchzeit neu", 95},
                                           {"Zeitmodell1", "Zeitmodell alt", 50, right},
                                           {"Konto1", "Konto alt", 80},
                                           {"Wert1", "Wert alt", 50, right},
                                           {"Zeitmodell2", "Zeitmodell neu", 50, right},
                                           {"Konto2", "Konto neu", 80},
                                           {"Wert2", "Wert neu", 50, right},
                                           {"AenderdatumText", "Geändert am", 65},
                                           {"AenderPerson", "Geändert von", 50, right},
                                           {"Aendergrund", "Grund", 200}};
    // The widest usual values: a booking time "dd.mm.yy hh:mm", a change date, hours.
    for (ui::GridColumn& column : columns) {
        // Both Buchzeit1Text and Buchzeit2Text match the prefix, and so do Wert1 and Wert2; the
        // Zeitmodell, Konto and text columns keep no sample.
        if (column.field.startsWith(QStringLiteral("Buchzeit")))
            column.sample = QStringLiteral("88.88.88 88:88");
        else if (column.field == QStringLiteral("AenderdatumText"))
            column.sample = QStringLiteral("88.88.88");
        else if (column.field.startsWith(QStringLiteral("Wert")))
            column.sample = QStringLiteral("-888,88");
    }
    grid->SetColumns(std::move(columns));
    grid->SetReadOnly(true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(&m_source);
    // The layout is restored only after the columns are set, so stored widths and order replace
    // the defaults given above.
    grid->SetStorage(ui::QuillmarekKey, Section + QStringLiteral(".dbGridMain"));
    grid->RestoreLayout();

    const std::pair<ui::TDBSpeedButton*, ui::TDBSpeedButtonType> nav[] = {
        {ui.NavFirst, ui::nbFirst}, {ui.NavPrior, ui::nbPrior},     {ui.NavNext, ui::nbNext},
        {ui.NavLast, ui::nbLast},   {ui.NavRefresh, ui::nbRefresh},
    };
    // All five buttons act on the same source as the grid, so they move the same current row.
    for (const auto& [button, type] : nav) {
        button->SetDataButtonType(type);
        button->SetDataSource(&m_source);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    connect(ui.BtDrucken, &QPushButton::clicked, this,
            [] { output::PrintReportGroup("BLG", false, {}); });

    connect(ui.BtClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpBookingChangeLog); });
    StyleForm(this);
}

TFormbuchlog::~TFormbuchlog()
{
    // The grid is a child widget and is deleted by the QDialog destructor only after m_source and
    // m_log are gone, so it is detached here first.
    ui.dbGridMain->SetDataSource(nullptr);
    m_source.SetDataSet(nullptr);
    try {
        // An exception here must not leave the destructor, so it is caught and dropped.
        CloseNormalized(*m_log);
    } catch (const std::exception&) {
        // the viewer writes nothing, so there is nothing to lose
    }
}

void TFormbuchlog::ShowRows(int aid)
{
    // The booking number is kept before the rows are read, so it is set even when
    // ShowBookingLogRows throws.
    m_aid = aid;
    ShowBookingLogRows(*m_log, aid);
    m_source.StateTouched();
}

void TFormbuchlog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without stored placement the dialog is centred on its parent; with no parent it stays where
    // Qt put it.
    if (!ui::FormStorage(this, ui::QuillmarekKey, Section).RestorePlacement() && parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    ui.dbGridMain->setFocus();
}

void TFormbuchlog::hideEvent(QHideEvent* event)
{
    // Placement and column layout are saved on each hide, so closing through reject() also stores
    // them.
    ui::FormStorage(this, ui::QuillmarekKey, Section).SavePlacement();
    ui.dbGridMain->SaveLayout();
    QDialog::hideEvent(event);
}

void ShowBookingLog(db::Connection& db, int aid, QWidget* parent)
{
    // The dialog lives on the stack and is destroyed, closing its table, when this function
    // returns.
    TFormbuchlog form(db, parent);
    try {
        form.ShowRows(aid);
    } catch (const std::exception& e) {
        // A failed read ends here, before exec, so no empty dialog is shown.
        ShowError(e.what());
        return;
    }
    form.exec();
}

void ShowBookingLog(int aid)
{
    // Without the global form there is no main connection, and nothing happens.
    if (TFormGlobal* global = FormGlobal())
        ShowBookingLog(global->AdsMain, aid);
}

} // namespace kavor::recording
