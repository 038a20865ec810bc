/*
 * Shows the evaluation errors stored in "k_tag_err.adt" in a read-only grid, ordered by person and
 * date, as a modal dialog. ShowEvaluationErrors opens the table, puts the cursor on its first row
 * and runs the dialog. OK or a double click accepts and the close button rejects; only an accepted
 * dialog over a non-empty table yields the current row's person and date. The window placement and
 * the grid layout are restored when the dialog is shown and saved when it is hidden.
 */
#include "recording/windows/auswerterror.h"

#include "db/table.h"
#include "shell/adsutils.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"

#include <QStyle>

namespace kavor::recording {

TFormAuswertError::TFormAuswertError(db::Connection& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_table(std::make_unique<db::Table>(db, "k_tag_err.adt"))
    , m_source(new ui::DataSource(m_table.get(), this))
{
    ui.setupUi(this); // forms/auswerterror.ui
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_table->SetIndexFieldNames("PERSNR;DATUM");
    auto* grid = ui.dbGridReport;
    grid->SetColumns({{"Persnr", "Persnr"},
                      {"Datum", "Datum"},
                      {"Fehlernr", "Fehlernr"},
                      {"Text", "Text", 373}});
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_source);
    grid->SetStorage(ui::QuillmarekKey, QStringLiteral("AuswertError.Grid"));
    grid->RestoreLayout();
    connect(ui.BtClose, &QToolButton::clicked, this, &TFormAuswertError::BtCloseClick);
    connect(ui.BtOK, &QPushButton::clicked, this, &TFormAuswertError::BtOKClick);
    connect(grid, &ui::TXDBGrid::CellDblClick, this, [this] { BtOKClick(); });
}

TFormAuswertError::~TFormAuswertError()
{
    // Detached here because m_table is destroyed right after this body, while the grid and the
    // data source are child widgets that the QDialog base deletes only afterwards.
    ui.dbGridReport->SetDataSource(nullptr);
}

bool TFormAuswertError::ShowEvaluationErrors(double today)
{
    m_chosenPersNr = 0;
    // The fallback when nothing is chosen: the whole day of `today` minus 1000. For example, today
    // = 45000.6 gives 45000 - 1000 = 44000.
    m_chosenDate = static_cast<double>(static_cast<long long>(today)) - 1000;
    EnsureOpen(*m_table);
    m_table->First();
    // An accept on an empty table counts as no choice, so person 0 and the fallback date stay.
    const bool chosen = exec() == QDialog::Accepted && !m_table->IsEmpty();
    if (chosen) {
        m_chosenPersNr = static_cast<int>(m_table->FieldByName("Persnr").AsInteger());
        m_chosenDate = m_table->FieldByName("Datum").AsDateTime();
    }
    // Closed after every showing; the next call opens the table anew and starts again at its first
    // row.
    CloseNormalized(*m_table);
    return chosen;
}

void TFormAuswertError::BtOKClick()
{
    accept();
}

void TFormAuswertError::BtCloseClick()
{
    reject();
}

void TFormAuswertError::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With no stored placement, the dialog is centred on its parent.
    if (!ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("AuswertError")).RestorePlacement()
        && parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TFormAuswertError::hideEvent(QHideEvent* event)
{
    ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("AuswertError")).SavePlacement();
    ui.dbGridReport->SaveLayout();
    QDialog::hideEvent(event);
}

} // namespace kavor::recording
