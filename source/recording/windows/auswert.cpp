#include "recording/windows/auswert.h"

#include "day_fraction.h"
#include "db/table.h"
#include "output/Reports.h"
#include "output/windows/export.h"
#include "recording/auswerterror.h"
#include "recording/windows/Rechnen.h"
#include "recording/windows/Urlaub.h"
#include "recording/windows/auswerterror.h"
#include "recording/windows/buchen.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "shell/windows/main.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace kavor::recording {

namespace {

const QString Section = QStringLiteral("Auswertung");

double WallClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()).value_or(0)
        + EncodeTime(t.hour(), t.minute(), t.second(), t.msec()).value_or(0);
}

struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A stored whole number of a row; 0 when empty.
std::int64_t StoredInt(const ui::CellPaint& cell, const char* field)
{
    const db::Value v = cell.Stored(QString::fromLatin1(field));
    if (v.IsInt())
        return v.Int();
    if (v.IsDouble())
        return static_cast<std::int64_t>(v.Double());
    return 0;
}

std::vector<ui::GridColumn> FixedColumns(bool titles)
{
    auto t = [titles](const char* text) { return titles ? QString::fromUtf8(text) : QString(); };
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    return {{"Persnr", t("Persnr"), 60, right}, {"DatumText", t("Datum"), 80},
            {"Wochentag", t("Wochentag"), 70},  {"BeginnText", t("Beginn"), 50},
            {"EndeText", t("Ende"), 50},        {"BeginnRText", t("BeginnR"), 55},
            {"EndeRText", t("EndeR"), 55},      {"Zeitmodell", t("Zeitmodell"), 54}};
}

TFormAuswertung* g_form = nullptr;

// Runs `run`, then `end`, also when `run` throws: what follows a run (the automatic run that fell
// during it, the end of the automatic state) must follow a failed one too. The error goes on to
// the event loop, which shows it.
template <typename Run, typename End> void AndThenAlways(Run run, End end)
{
    try {
        run();
    } catch (...) {
        end();
        throw;
    }
    end();
}

} // namespace

TFormAuswertung::TFormAuswertung(db::Connection& db, SystemSettings& settings,
                                 std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_settings(settings)
    , m_clock(clock ? std::move(clock) : WallClock)
    , m_days(std::make_unique<db::Table>(db, "k_tag.adt"))
    , m_months(std::make_unique<db::Table>(db, "k_mon.adt"))
    , m_texts(std::make_unique<db::Table>(db, "k_mon_text.adt"))
    , m_daySource(new ui::DataSource(this))
    , m_monthSource(new ui::DataSource(this))
    , m_textSource(new ui::DataSource(this))
    , m_columns(std::make_shared<AccountColumnTable>())
{
    ui.setupUi(this); // forms/auswert.ui
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    SetTag(ui.dbGridT, 61); // keeps its own cell colours

    m_days->SetIndexFieldNames("PERSNR;DATUM");
    m_months->SetIndexFieldNames("PERSNR;DATUM");
    m_texts->SetIndexFieldNames("PERSNR;DATUM;LFDNR");
    AddEvaluationGridFields(*m_days, m_columns);
    AddEvaluationGridFields(*m_months, m_columns);
    m_texts->AddCalculatedField({"WertText", db::FieldType::Char, 30}, [](db::Dataset& d) {
        const db::Field& f = d.FieldByName("Wert");
        return db::Value(f.IsNull() ? std::string() : TrimBlanks(FloatToStrW(f.AsFloat(), 0, 2)));
    });
    // Nothing is shown until a person is chosen.
    const std::vector<db::Value> none{db::Value(0), db::Value(0)};
    for (db::Table* t : {m_days.get(), m_months.get(), m_texts.get()}) {
        t->Open();
        t->SetRange(none, none);
    }
    m_daySource->SetDataSet(m_days.get());
    m_monthSource->SetDataSet(m_months.get());
    m_textSource->SetDataSet(m_texts.get());

    // Year list: five years back to one ahead of the year the window was created in.
    const CivilDate today = DecodeDate(Today());
    m_yearBase = today.year - 5;
    FillYearMonthLists(ui.EditJahr, ui.EditMonat, Today());
    SelectMonthInLists(today.year, today.month);

    SetUpGrids();

    m_popMain = new QMenu(this);
    m_popMain->addAction(ui.ActFehlertabelle);
    m_popMain->addAction(ui.ActSpaltenbreite2);
    m_popMain->addSeparator();
    m_popMain->addAction(ui.ActAbschluss);
    m_popMain->addAction(ui.ActUebertragSperren);
    m_popMain->addSeparator();
    m_popMain->addAction(ui.ActAbschlussZuruecksetzen);
    m_popMain->setToolTipsVisible(true);
    ui.BtMenue->setMenu(m_popMain);
    m_popGrid = new QMenu(this);
    m_popGrid->addAction(ui.ActBuchungen);
    m_popGrid->addAction(ui.ActSpaltenbreite);
    m_popGrid->addAction(ui.ActFehlzeitplaner);
    for (QWidget* grid : {static_cast<QWidget*>(ui.dbGridT), static_cast<QWidget*>(ui.GridText)}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid](const QPoint& at) { m_popGrid->popup(grid->mapToGlobal(at)); });
    }
    // Without a person the group is called with person 0: its reports may cover everyone.
    connect(ui.Btprint, &QToolButton::clicked, this, [this] {
        output::PrintReportGroup("ZAW", false,
                                 {std::to_string(m_selection.PersNr),
                                  DateToISO(m_selection.PeriodStart),
                                  DateToISO(m_selection.PeriodEnd)});
    });

    showBookingEntry = [this](int persNr, double day) {
        ShowBookingEntry(m_db, persNr, day, m_clock, this);
    };
    pickPerson = [this](const std::string& text) -> std::optional<std::string> {
        std::string field = text;
        if (!PickPerson(m_db, field))
            return std::nullopt;
        return field;
    };
    showErrorList = [this]() -> std::optional<std::pair<int, double>> {
        TFormAuswertError list(m_db, this);
        if (!list.ShowEvaluationErrors(Today()))
            return std::nullopt;
        return std::make_pair(list.ChosenErrorPersNr(), list.ChosenErrorDate());
    };
    showFormulaWindow = [] { ShowFormulaWindow(); };
    showAbsencePlanner = [](int persNr, int year) { ShowAbsencePlanner(persNr, year); };
    showExport = [this](int year, int month) {
        output::ShowExport(m_db, m_settings, year, month, m_clock, this);
    };
    closeTab = [this] { CloseHostedWindow(this); };

    connect(ui.BtClose, &QToolButton::clicked, this, [this] { closeTab(); });
    connect(ui.Btauswert, &QPushButton::clicked, this, &TFormAuswertung::BtauswertClick);
    connect(ui.BtalleAuswerten, &QPushButton::clicked, this,
            &TFormAuswertung::BtalleAuswertenClick);
    connect(ui.BtExport, &QPushButton::clicked, this, &TFormAuswertung::BtExportClick);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpEvaluation); });
    connect(ui.ActAbschluss, &QAction::triggered, this, &TFormAuswertung::AbschlussClick);
    connect(ui.ActAbschlussZuruecksetzen, &QAction::triggered, this,
            &TFormAuswertung::AbschlussZuruecksetzenClick);
    connect(ui.ActUebertragSperren, &QAction::triggered, this,
            &TFormAuswertung::UebertragSperrenClick);
    connect(ui.ActFehlzeitplaner, &QAction::triggered, this, &TFormAuswertung::FehlzeitplanerClick);
    connect(ui.ActBuchungen, &QAction::triggered, this, &TFormAuswertung::BuchungenClick);
    connect(ui.ActSpaltenbreite, &QAction::triggered, this, &TFormAuswertung::SpaltenbreiteClick);
    connect(ui.ActSpaltenbreite2, &QAction::triggered, this, &TFormAuswertung::SpaltenbreiteClick);
    connect(ui.ActFehlertabelle, &QAction::triggered, this, &TFormAuswertung::FehlertabelleClick);
    connect(ui.BtSpinMonatPrior, &QToolButton::clicked, this, [this] { SpinMonat(-1); });
    connect(ui.BtSpinMonatNext, &QToolButton::clicked, this, [this] { SpinMonat(1); });
    connect(ui.btspinPersnrPrior, &QToolButton::clicked, this, [this] { SpinPerson(-1); });
    connect(ui.btspinPersnrNext, &QToolButton::clicked, this, [this] { SpinPerson(1); });
    connect(ui.EditPersnr, &ui::DBButtonEdit::ButtonClick, this,
            &TFormAuswertung::PersonLookupClick);
    connect(ui.EditPersnr, &QLineEdit::returnPressed, this, [this] { m_showCountdown = 2; });
    connect(ui.EditMonat, &QComboBox::activated, this, [this] {
        m_monthChanged = true;
        m_showCountdown = 3;
    });
    connect(ui.EditJahr, &QComboBox::activated, this, [this] { m_showCountdown = 1; });

    ui.dbSBtnRefresh3->SetDataButtonType(ui::nbRefresh);
    ui.dbSBtnRefresh3->SetDataSource(m_daySource);
    ui.dbSBtnRefresh3->OnBeforeAction = [this](ui::TDBSpeedButton*, bool& done) {
        done = true;
        m_showCountdown = 1;
    };

    m_panelBlank = new QWidget(this);
    m_panelBlank->setAutoFillBackground(true);
    m_panelBlank->hide();

    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &TFormAuswertung::Timer1Timer);
    m_timer.start();

    StyleForm(this);
    m_monthChanged = true;
}

TFormAuswertung::~TFormAuswertung()
{
    m_timer.stop();
    if (g_form == this)
        g_form = nullptr;
    for (ui::TXDBGrid* grid : {ui.dbGridT, ui.dbGridM, ui.GridText})
        grid->SetDataSource(nullptr);
}

double TFormAuswertung::Today() const
{
    return std::floor(m_clock());
}

void TFormAuswertung::SetUpGrids()
{
    ui::TXDBGrid* days = ui.dbGridT;
    days->SetReadOnly(true);
    days->setSelectionBehavior(QAbstractItemView::SelectRows);
    days->SetDataSource(m_daySource);
    days->SetStorage(ui::QuillmarekKey, QStringLiteral("auswertung.dbGrid"));
    days->OnPaintColumnCell = [](ui::CellPaint& cell) {
        cell.foreground = Qt::black;
        if (StoredInt(cell, "Fehler") > 0) {
            if (cell.selected) {
                cell.background = QColor(0x80, 0x00, 0x00);
                cell.foreground = Qt::white;
            } else {
                cell.background = QColor(0xFF, 0xC0, 0xC0);
            }
            return;
        }
        if (cell.selected)
            return;
        cell.background = StoredInt(cell, "WTagnr") < 6 ? ClWindow() : QColor(0xF0, 0xF0, 0xF0);
    };

    ui::TXDBGrid* month = ui.dbGridM;
    month->SetReadOnly(true);
    month->SetDataSource(m_monthSource);
    month->horizontalHeader()->hide();
    month->SetStorage(ui::QuillmarekKey, QStringLiteral("Auswertung.dbGridb"));
    // The month row's columns stay under the day grid's: the same widths, and one sideways
    // scroll, pixel by pixel, for both. The day grid's scroll bar serves both; the month row
    // keeps a place for the day grid's vertical bar, so that both views are equally wide.
    connect(days->horizontalHeader(), &QHeaderView::sectionResized, this,
            [month](int index, int, int width) { month->setColumnWidth(index, width); });
    days->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    month->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    month->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    month->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* daysBar = days->horizontalScrollBar();
    QScrollBar* monthBar = month->horizontalScrollBar();
    connect(daysBar, &QScrollBar::valueChanged, monthBar, &QScrollBar::setValue);
    connect(monthBar, &QScrollBar::valueChanged, daysBar, &QScrollBar::setValue);
    connect(days->verticalScrollBar(), &QScrollBar::rangeChanged, month, [month](int, int max) {
        month->setVerticalScrollBarPolicy(max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    });
    // The row titles on the left are as wide as the day grid's, whose width grows with its
    // number of rows.
    connect(days->verticalHeader(), &QHeaderView::geometriesChanged, month, [days, month] {
        const QHeaderView* rows = days->verticalHeader();
        month->verticalHeader()->setFixedWidth(rows->isVisible() ? rows->width() : 0);
    });
    // The month row's range may follow the day grid's only later (its layout is done after).
    connect(monthBar, &QScrollBar::rangeChanged, monthBar,
            [daysBar, monthBar] { monthBar->setValue(daysBar->value()); });

    ui::TXDBGrid* texts = ui.GridText;
    texts->SetReadOnly(true);
    texts->setSelectionBehavior(QAbstractItemView::SelectRows);
    texts->SetColumns({{"Lfdnr", "#", 24, Qt::AlignRight | Qt::AlignVCenter},
                       {"Text", "Text", 300},
                       {"WertText", "Wert", 80, Qt::AlignRight | Qt::AlignVCenter},
                       {"Einheit", "Einheit", 82}});
    texts->SetDataSource(m_textSource);
    texts->SetStorage(ui::QuillmarekKey, QStringLiteral("auswertung.dbGridText"));
    texts->RestoreLayout();
    SetGridColumns();
}

void TFormAuswertung::SetGridColumns()
{
    *m_columns = AccountColumns(m_db);
    auto dayColumns = FixedColumns(true);
    auto monthColumns = FixedColumns(false);
    for (int n = 1; n <= 20; ++n) {
        const AccountColumn& c = (*m_columns)[static_cast<size_t>(n)];
        if (c.Index < 1)
            continue; // no account: the column is not shown
        const QString field = QStringLiteral("S%1").arg(n, 2, 10, QLatin1Char('0'));
        const auto right = Qt::AlignRight | Qt::AlignVCenter;
        dayColumns.push_back({field, QString::fromStdString(c.Name), 40, right});
        monthColumns.push_back({field, QString(), 40, right});
    }
    // Hours of a month, as the month row shows them.
    for (auto* columns : {&dayColumns, &monthColumns})
        for (size_t i = FixedColumns(false).size(); i < columns->size(); ++i)
            (*columns)[i].sample = QStringLiteral("-888,88");
    ui.dbGridT->SetColumns(dayColumns);
    ui.dbGridT->RestoreLayout();
    ui.dbGridM->SetColumns(monthColumns);
    for (int i = 0; i < ui.dbGridT->Model()->columnCount(); ++i)
        ui.dbGridM->setColumnWidth(i, ui.dbGridT->columnWidth(i));
    QFont bold = ui.dbGridT->horizontalHeader()->font();
    bold.setBold(true);
    ui.dbGridT->horizontalHeader()->setFont(bold);
}

void TFormAuswertung::SelectMonthInLists(int year, int month)
{
    const int row = ui.EditJahr->findText(QString::number(year));
    if (row >= 0)
        ui.EditJahr->setCurrentIndex(row);
    else
        ui.EditJahr->setCurrentText(QString::number(year));
    ui.EditMonat->setCurrentIndex(month - 1);
}

void TFormAuswertung::ApplyMonthSelection()
{
    m_selection =
        SelectMonth(ui.EditPersnr->text().toStdString(), ui.EditJahr->currentText().toStdString(),
                    ui.EditMonat->currentIndex(), m_settings.USperre);
    ui.Labelinfo->setText(
        QString::fromStdString(ClosingCaption(m_settings.Abschluss, m_selection.CarryOverBlocked)));
    ui.ActAbschlussZuruecksetzen->setVisible(IsAdmin(AreaAuswertung));
    const bool allowed =
        EvaluationAllowed(CanEdit(AreaAuswertung), m_settings.Abschluss, m_selection.Index());
    ui.Btauswert->setEnabled(allowed);
    ui.BtalleAuswerten->setEnabled(allowed);
    ui.ActAbschluss->setEnabled(allowed);
    // Locking the carry-over writes a setting for every workstation: not for view-only users.
    ui.ActUebertragSperren->setEnabled(CanEdit(AreaAuswertung));
}

void TFormAuswertung::ShowPersonMonth()
{
    ApplyMonthSelection();
    const bool shown = m_selection.PersNr > 0;
    const std::vector<db::Value> from{db::Value(m_selection.PersNr),
                                      db::Value(m_selection.PeriodStart)};
    const std::vector<db::Value> to{db::Value(m_selection.PersNr),
                                    db::Value(m_selection.PeriodEnd)};
    // The grids read the chosen month one after the other. One that cannot read it (another
    // workstation keeps the database busy, and the wait was given up) keeps what it showed:
    // when that is the day grid nothing has changed, and the choice goes back to the month
    // shown; a grid behind a day grid already read shows nothing rather than another month.
    db::Table* const tables[] = {m_days.get(), m_months.get(), m_texts.get()};
    ui::TXDBGrid* const grids[] = {ui.dbGridT, ui.dbGridM, ui.GridText};
    ui::DataSource* const sources[] = {m_daySource, m_monthSource, m_textSource};
    size_t read = 0;
    try {
        for (; read < 3; ++read)
            tables[read]->SetRange(shown ? from : std::vector<db::Value>{0, 0},
                                   shown ? to : std::vector<db::Value>{0, 0});
    } catch (const std::exception& e) {
        if (read == 0) {
            if (m_shownChoice.PutBack(ui.EditPersnr, ui.EditJahr, ui.EditMonat))
                ApplyMonthSelection();
        } else {
            for (size_t i = read; i < 3; ++i)
                grids[i]->SetDataSource(nullptr);
        }
        ui::ShowListFailure(e);
        return;
    }
    for (size_t i = 0; i < 3; ++i)
        grids[i]->SetDataSource(shown ? sources[i] : nullptr);
    m_shownChoice.Remember(ui.EditPersnr, ui.EditJahr, ui.EditMonat);
    if (m_monthChanged) {
        ClearEvaluationErrors(m_db);
        m_monthChanged = false;
    }
    ApplyFormPermission(this, EditableTag, false, AreaAuswertung);
    ui.ActSpaltenbreite->setEnabled(CanEdit(AreaAuswertung));
    ui.BtExport->setEnabled(CanEdit(AreaAuswertung));
}

void TFormAuswertung::Timer1Timer()
{
    // The progress window, or a box the clerk's evaluation shows, let the tick through: the
    // run's month stays shown, and the automatic run waits for the clerk's to end.
    if (m_running || m_clerkAction)
        return;
    if (m_showCountdown > 0 && --m_showCountdown == 0)
        ShowPersonMonth();
    if (m_autoRunCountdown > 0 && --m_autoRunCountdown == 0)
        RunAutomatic();
}

FormulaRuntime* TFormAuswertung::Runtime()
{
    TFormRechnen* formula = FormRechnen();
    if (!formula)
        formula = &CreateFormRechnen(m_db, Formmain());
    return &formula->Runtime();
}

EvaluationRequest TFormAuswertung::Request()
{
    EvaluationRequest r;
    r.Roles = m_roles;
    r.Settings = EvaluationSettingsOf(m_settings);
    r.USperre = m_settings.USperre;
    r.Today = Today();
    r.Runtime = Runtime();
    return r;
}

// The progress window lets events through while a run goes on: the month and person choice and
// whatever starts another run or closes the window stay locked until it ends, so that the
// shown month (and with it the error rows) cannot change under the run. Input to other windows
// is kept from the run by the progress window itself, which is application-modal while it offers
// "Abbruch".
class TFormAuswertung::RunLock
{
public:
    explicit RunLock(TFormAuswertung& form)
        : m_form(form)
    {
        m_form.m_running = true;
        auto& ui = form.ui;
        for (QWidget* w :
             {static_cast<QWidget*>(ui.EditJahr), static_cast<QWidget*>(ui.EditMonat),
              static_cast<QWidget*>(ui.EditPersnr), static_cast<QWidget*>(ui.BtSpinMonatPrior),
              static_cast<QWidget*>(ui.BtSpinMonatNext),
              static_cast<QWidget*>(ui.btspinPersnrPrior),
              static_cast<QWidget*>(ui.btspinPersnrNext), static_cast<QWidget*>(ui.Btauswert),
              static_cast<QWidget*>(ui.BtalleAuswerten), static_cast<QWidget*>(ui.BtMenue),
              static_cast<QWidget*>(ui.BtExport), static_cast<QWidget*>(ui.BtClose),
              static_cast<QWidget*>(ui.dbSBtnRefresh3)}) {
            if (w->isEnabled()) {
                w->setEnabled(false);
                m_locked.emplace_back(w);
            }
        }
    }
    ~RunLock()
    {
        for (const QPointer<QWidget>& w : m_locked)
            if (w)
                w->setEnabled(true);
        m_form.m_running = false;
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    TFormAuswertung& m_form;
    std::vector<QPointer<QWidget>> m_locked;
};

// The clerk's evaluation from the press to the end of what it shows (the error list and its
// jump); an automatic run that falls meanwhile follows it.
class TFormAuswertung::ClerkAction
{
public:
    explicit ClerkAction(TFormAuswertung& form)
        : m_form(form)
    {
        m_form.m_clerkAction = true;
    }
    ~ClerkAction() { m_form.m_clerkAction = false; }
    ClerkAction(const ClerkAction&) = delete;
    ClerkAction& operator=(const ClerkAction&) = delete;

private:
    TFormAuswertung& m_form;
};

void TFormAuswertung::BtauswertClick()
{
    if (m_running || m_clerkAction)
        return;
    AndThenAlways(
        [this] {
            ClerkAction action(*this);
            EvaluateShownPerson();
        },
        [this] { StartWaitingAutoRun(); });
}

void TFormAuswertung::EvaluateShownPerson()
{
    bool formulaFailed = false;
    {
        RunLock lock(*this);
        BusyCursor busy;
        ApplyMonthSelection();
        if (m_selection.PersNr > 0) {
            const auto outcome = EvaluateOnePerson(m_db, Request(), m_selection);
            if (!outcome) {
                ShowInfo(outcome.Error());
            } else {
                formulaFailed = outcome->FormulaFailed;
                m_showCountdown = 1;
                for (db::Table* t : {m_days.get(), m_months.get(), m_texts.get()})
                    t->Refresh();
                m_days->First();
            }
        }
    }
    AfterEvaluation(formulaFailed, true);
}

void TFormAuswertung::StartWaitingAutoRun()
{
    if (std::exchange(m_autoRunWaits, false))
        StartAutoRun(true);
}

void TFormAuswertung::BtalleAuswertenClick()
{
    if (m_running || m_clerkAction)
        return;
    // The clerk's month, also while the automatic run counts down: that run keeps its own.
    AndThenAlways(
        [this] {
            ClerkAction action(*this);
            const AllPersonsOutcome outcome = EvaluateAllOfSelection();
            AfterEvaluation(outcome.FormulaFailed, true);
        },
        [this] { StartWaitingAutoRun(); });
}

void TFormAuswertung::RunAutomatic()
{
    if (m_running || m_clerkAction) {
        m_autoRunWaits = true;
        return;
    }
    AndThenAlways([this] { EvaluateAutomaticMonth(); }, [this] { EndAutomaticRun(); });
}

void TFormAuswertung::EvaluateAutomaticMonth()
{
    const auto [year, month] = AutoRunMonth(Today());
    SelectMonthInLists(year, month);
    ApplyMonthSelection();
    if (!AutoRunAllowed(m_db, m_settings.Abschluss, m_selection.Index()))
        return;
    const AllPersonsOutcome outcome = EvaluateAllOfSelection();
    AfterEvaluation(outcome.FormulaFailed, false);
}

AllPersonsOutcome TFormAuswertung::EvaluateAllOfSelection()
{
    RunLock lock(*this);
    BusyCursor busy;
    const AllPersonsOutcome outcome =
        EvaluateAllPersons(m_db, Request(), m_selection.Year, m_selection.Month);
    m_showCountdown = 1;
    for (db::Table* t : {m_days.get(), m_months.get(), m_texts.get()})
        t->Refresh();
    m_days->First();
    return outcome;
}

void TFormAuswertung::EndAutomaticRun()
{
    m_autoRun = false;
    if (!m_keepTabOpen) {
        closeTab();
        return;
    }
    m_panelBlank->hide();
    StartWaitingAutoRun();
}

void TFormAuswertung::AfterEvaluation(bool formulaFailed, bool withErrorList)
{
    if (formulaFailed && showFormulaWindow)
        showFormulaWindow();
    if (withErrorList && HasEvaluationErrors(m_db))
        OpenErrorList();
}

void TFormAuswertung::OpenErrorList()
{
    const auto chosen = showErrorList ? showErrorList() : std::nullopt;
    if (!chosen)
        return;
    ui.EditPersnr->setText(QString::number(chosen->first));
    // The grids are set here; a pending re-read would move off the chosen day.
    m_showCountdown = 0;
    ShowPersonMonth();
    ApplyMonthSelection();
    m_days->FindNearest({db::Value(m_selection.PersNr), db::Value(chosen->second)});
}

void TFormAuswertung::FehlertabelleClick()
{
    if (!HasEvaluationErrors(m_db)) {
        ShowInfo("Fehlertabelle leer");
        return;
    }
    OpenErrorList();
}

void TFormAuswertung::AbschlussClick()
{
    ApplyMonthSelection();
    const int year = m_selection.Year, month = m_selection.Month;
    if (!AskYesNo(CloseMonthQuestion(year, month)))
        return;
    if (const auto closed = CloseMonth(m_db, m_settings, year, month); !closed)
        ShowError(closed.Error());
    ApplyMonthSelection();
}

void TFormAuswertung::AbschlussZuruecksetzenClick()
{
    if (!IsAdmin(AreaAuswertung) || !AskYesNo(ResetClosingQuestion))
        return;
    if (const auto reset = ResetClosing(m_db, m_settings); !reset)
        ShowError(reset.Error());
    ApplyMonthSelection();
}

void TFormAuswertung::UebertragSperrenClick()
{
    if (!CanEdit(AreaAuswertung))
        return;
    ApplyMonthSelection();
    const int year = m_selection.Year, month = m_selection.Month;
    if (!AskYesNo(BlockCarryOverQuestion(year, month)))
        return;
    if (const auto blocked = BlockCarryOver(m_db, m_settings, year, month); !blocked)
        ShowError(blocked.Error());
    ApplyMonthSelection();
}

void TFormAuswertung::BuchungenClick()
{
    if (!ui.dbGridT->GetDataSource() || m_days->IsEmpty() || !showBookingEntry)
        return;
    showBookingEntry(m_selection.PersNr, m_days->FieldByName("Datum").AsFloat());
}

void TFormAuswertung::FehlzeitplanerClick()
{
    // The person and year of the fields, as shown, whether evaluated yet or not.
    ApplyMonthSelection();
    if (showAbsencePlanner)
        showAbsencePlanner(m_selection.PersNr, m_selection.Year);
}

void TFormAuswertung::SpaltenbreiteClick()
{
    ui::TXDBGrid* grid = ui.dbGridT;
    for (int i = 0; i < grid->Model()->columnCount(); ++i) {
        grid->resizeColumnToContents(i);
        if (grid->columnWidth(i) < 40)
            grid->setColumnWidth(i, 40);
    }
}

void TFormAuswertung::SpinMonat(int delta)
{
    const auto [year, month] = StepMonth(StrToIntDef0(ui.EditJahr->currentText().toStdString()),
                                         ui.EditMonat->currentIndex() + 1, delta);
    SelectMonthInLists(year, month);
    m_monthChanged = true;
    m_showCountdown = 2;
}

void TFormAuswertung::SetPersonField(int persNr)
{
    db::Table stat(m_db, "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    if (!stat.FindKey({db::Value(persNr)})) {
        ui.EditPersnr->setText(QString::number(persNr));
        return;
    }
    ui.EditPersnr->setText(QString::fromStdString(std::to_string(persNr) + "; "
                                                  + stat.FieldByName("Vorname").AsString() + " "
                                                  + stat.FieldByName("Name").AsString()));
}

void TFormAuswertung::SpinPerson(int delta)
{
    const int current = StrToIntDef0(FirstToken(ui.EditPersnr->text().toStdString()));
    db::Table stat(m_db, "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    if (!stat.FindKey({db::Value(current)}))
        return;
    if (delta < 0)
        stat.Prior();
    else
        stat.Next();
    if ((delta < 0 && stat.Bof()) || (delta > 0 && stat.Eof()))
        return;
    SetPersonField(static_cast<int>(stat.FieldByName("PersNr").AsInteger()));
    m_showCountdown = 2;
}

void TFormAuswertung::PersonLookupClick()
{
    const auto chosen = pickPerson ? pickPerson(ui.EditPersnr->text().toStdString()) : std::nullopt;
    if (!chosen)
        return;
    ui.EditPersnr->setText(QString::fromStdString(*chosen));
    m_showCountdown = 2;
}

void TFormAuswertung::BtExportClick()
{
    // The year and month the lists show, whatever was last evaluated.
    if (showExport)
        showExport(StrToIntDef0(ui.EditJahr->currentText().toStdString()),
                   ui.EditMonat->currentIndex() + 1);
}

void TFormAuswertung::StartShow()
{
    m_showCountdown = 3;
    m_panelBlank->hide();
    // Opened by the clerk while the automatic run counts down: that run still evaluates its
    // month, and the tab, now the clerk's, stays open after it.
    m_keepTabOpen = m_autoRun;
}

void TFormAuswertung::StartAutoRun(bool keepTabOpen)
{
    // A run goes on (its progress window let the clock's tick through): the automatic run
    // evaluates its own month once that run has ended, done, cancelled or failed, and that run
    // ends as the clerk started it.
    if (m_running || m_clerkAction) {
        m_autoRunWaits = true;
        return;
    }
    m_showCountdown = 3;
    m_autoRunCountdown = 5;
    m_autoRun = true;
    m_keepTabOpen = keepTabOpen;
    // An earlier ordinary opening has uncovered the window; a window made for this run stays
    // covered while it runs.
    if (!keepTabOpen) {
        m_panelBlank->setGeometry(rect());
        m_panelBlank->raise();
        m_panelBlank->show();
    }
}

bool TFormAuswertung::PanelBlankShown() const
{
    return m_panelBlank && !m_panelBlank->isHidden();
}

void TFormAuswertung::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Account changes in the master data take effect at the next showing (of a window restored
    // while a save waits for another workstation, once that wait is over).
    m_accountsRead.Run();
    const ui::FormStorage storage(this, ui::QuillmarekKey, Section);
    const int bottom = storage.Value(QStringLiteral("PanelBottomheight"), 150).toInt();
    const int total = ui.Splitter->height();
    if (bottom > 0 && total > bottom)
        ui.Splitter->setSizes({total - bottom, bottom});
}

void TFormAuswertung::hideEvent(QHideEvent* event)
{
    const ui::FormStorage storage(this, ui::QuillmarekKey, Section);
    storage.SavePlacement();
    storage.SetValue(QStringLiteral("PanelBottomheight"), ui.PanelBottom->height());
    for (ui::TXDBGrid* grid : {ui.dbGridT, ui.dbGridM, ui.GridText})
        grid->SaveLayout();
    QWidget::hideEvent(event);
}

void TFormAuswertung::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_panelBlank)
        m_panelBlank->setGeometry(rect());
    // The buttons go below the month and person choice where one row would not fit (the
    // default window, a laptop screen with a wide navigation column).
    const QMargins margins = layout()->contentsMargins();
    const int oneRow = ui.PanelTop->minimumSize().width() + ui.PanelHead->spacing()
        + ui.PanelActions->minimumSize().width();
    // A hosted window is never narrower than its layout: the room is its host's (the viewport
    // of the tab's scroll area).
    const int room = !isWindow() && parentWidget() ? parentWidget()->width() : width();
    const bool fits = room - margins.left() - margins.right() >= oneRow;
    ui.PanelHead->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

TFormAuswertung* FormAuswertung()
{
    return g_form;
}

void ShowEvaluation(bool automatic)
{
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        auto* form = new TFormAuswertung(global->AdsMain, global->settings, {}, Formmain());
        g_form = form;
        return form;
    });
    const bool wasOpen = module.IsOpen();
    module.Open();
    TFormAuswertung* form = g_form;
    if (!form)
        return;
    if (automatic)
        form->StartAutoRun(wasOpen);
    else
        form->StartShow();
}

} // namespace kavor::recording
