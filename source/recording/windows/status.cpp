/*
 * Shows a read-only grid over the status table, indexed by PERSNR and coloured per row by its
 * Buchstat code, and keeps that table recomputed. One repeating 100 ms timer drives two
 * countdowns. m_openCountdown opens the table on the second tick. m_refreshCountdown starts the
 * first recomputation on the fifth tick, and Recompute then reloads it with 600 ticks (a minute),
 * or with 100 ticks (ten seconds) after an automatic run met a hold. Recompute runs
 * kavor::RefreshStatus on the shared connection with the injected clock, shows its progress, then
 * refreshes or opens the table.
 */
#include "recording/windows/status.h"

#include "db/busy_wait.h"
#include "db/table.h"
#include "db/types.h"
#include "recording/status.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "shell/windows/main.h"
#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

#include <optional>

namespace kavor::recording {

// Row colours by presence code: background, and background of a highlighted cell.
static void PaintByPresence(ui::CellPaint& cell, int code)
{
    // Every code other than the ones tested below keeps the white default and its highlight.
    QColor normal(Qt::white), highlighted(0x80, 0x80, 0x80);
    if (code == PresenceAbsent) {
        normal = QColor(0xFF, 0xC0, 0xC0);
        highlighted = QColor(0x80, 0x00, 0x00);
    } else if (code == PresencePresent || code == PresencePause || code == PresenceErrand) {
        normal = QColor(0xC0, 0xFF, 0xC0);
        highlighted = QColor(0x00, 0x80, 0x00);
    }
    cell.background = cell.selected ? highlighted : normal;
    cell.foreground = cell.selected ? QColor(Qt::white) : QColor(Qt::black);
}

TformStatus::TformStatus(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_clock(std::move(clock))
    , m_table(std::make_unique<db::Table>(db, "stat.adt"))
    , m_source(new ui::DataSource(m_table.get(), this))
    , m_timer(new ui::DeferredTimer(this))
{
    ui.setupUi(this); // forms/status.ui
    setObjectName(QStringLiteral("formStatus"));
    m_table->SetIndexFieldNames("PERSNR");
    ui::BindDataButtons(m_source, {{ui.BtFirst, ui::nbFirst}, {ui.BtLast, ui::nbLast}});
    auto* grid = ui.dbGridMain;
    grid->SetColumns({{"PersNr", "PersNr", 70},
                      {"Name", "Name", 160},
                      {"Vorname", "Vorname", 120},
                      {"Status", "Status", 160},
                      {"Abteilung", "Abteilung", 70},
                      {"AbteilungName", "AbteilungName", 160}});
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_source);
    grid->SetStorage(ui::QuillmarekKey, QStringLiteral("Status.dbGridMain"));
    grid->RestoreLayout();
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui.BtClose, &QToolButton::clicked, this, [this] { CloseHostedWindow(this); });
    connect(ui.BtRefresh, &QToolButton::clicked, this, &TformStatus::RefreshStatus);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpBookingsList); });
    connect(m_timer, &QTimer::timeout, this, &TformStatus::Timer1Timer);
    StyleForm(this);
    // After the uniform styling, which gives every grid its plain colours.
    grid->OnPaintColumnCell = [grid](ui::CellPaint& cell) {
        // QString::toInt gives 0 for a cell whose text is no number, so such a row is coloured as
        // code 0.
        PaintByPresence(cell, grid->Model()->TextAt(cell.row, QStringLiteral("Buchstat")).toInt());
    };
    // The timer repeats every 100 ms, and each tick is one step of both countdowns in Timer1Timer.
    m_timer->start(100);
}

TformStatus::~TformStatus()
{
    // The layout is saved while the grid still has its data source, which is detached only
    // afterwards.
    ui.dbGridMain->SaveLayout();
    ui.dbGridMain->SetDataSource(nullptr);
}

void TformStatus::OpenStatusTable()
{
    try {
        // A failure to open is shown and swallowed, and the table stays closed; Recompute opens it
        // after its next successful run.
        EnsureOpen(*m_table);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TformStatus::Timer1Timer()
{
    // A countdown at 0 is idle: only a positive one is decremented, and reaching 0 fires its
    // action once. With the header's starting values the table opens on tick 2 and the first
    // recomputation runs on tick 5.
    if (m_openCountdown > 0 && --m_openCountdown == 0)
        OpenStatusTable();
    if (m_refreshCountdown > 0 && --m_refreshCountdown == 0)
        Recompute(false);
}

void TformStatus::RefreshStatus()
{
    Recompute(true);
}

// The minute's recomputation is the program's own work: met by another workstation's hold on
// the database, it neither makes the clerk wait nor says anything, and is tried again ten
// seconds later. "Aktualisieren" waits as a save does and says what was not done.
void TformStatus::Recompute(bool clerk)
{
    // The recomputation keeps the window alive; a second request meanwhile is not started.
    if (m_refreshing)
        return;
    // Zeroing the countdown keeps ticks that arrive during processEvents from starting another
    // run; the guard above turns away a click on the refresh button meanwhile.
    m_refreshing = true;
    m_refreshCountdown = 0;
    // Ticks until the next automatic run: 600 ticks of 100 ms make one minute.
    int next = 600;
    {
        // Only the automatic run holds a NoWaiting scope, for the whole recomputation; it ends
        // with this block, before the countdown is reloaded.
        std::optional<db::NoWaiting> quiet;
        if (!clerk)
            quiet.emplace();
        try {
            kavor::RefreshStatus(m_db, m_clock(), [this, &quiet](int done, int total) {
                ui.ProgressBar->setMaximum(total);
                ui.ProgressBar->setValue(done);
                // While other events are processed, an AsBefore guard built on the quiet scope is
                // alive; it ends when the callback returns, before the recomputation goes on.
                std::optional<db::NoWaiting::AsBefore> usual;
                if (quiet)
                    usual.emplace(*quiet);
                QApplication::processEvents();
            });
            ui.ProgressBar->setValue(0);
            // An open table is reread; a closed one, for example after the opening failed, is
            // opened now.
            if (m_table->Active())
                m_table->Refresh();
            else
                OpenStatusTable();
        } catch (const std::exception& e) {
            ui.ProgressBar->setValue(0);
            const bool held = ui::IsHeldFailure(e);
            // A held automatic run is retried after 100 ticks (ten seconds) without a message. The
            // clerk gets the busy text, and any other failure is shown in both cases.
            if (!clerk && held) {
                next = 100;
            } else if (held) {
                ui::ShowFailure(
                    e, db::BusyNotDoneText("der Status wurde nicht vollständig neu berechnet"));
            } else {
                ShowError(e.what());
            }
        }
    }
    // Reloaded after success and failure alike, so the next automatic run is always scheduled.
    m_refreshCountdown = next;
    m_refreshing = false;
}

void OpenStatus()
{
    // Built once on first use; its factory gives nullptr when FormGlobal gives none.
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        return new TformStatus(global->AdsMain, [] { return Now(); });
    });
    module.Open();
}

} // namespace kavor::recording
