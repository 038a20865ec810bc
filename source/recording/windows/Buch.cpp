/*
 * Lists the bookings in buch.adt for one person and one month or a whole year, as a read-only grid
 * with navigation, a menu and printing. Edits to the person, year or month fields only set
 * m_filterCountdown; the 100 ms timer counts it down and then calls ApplyBookingFilter, which sets
 * the table's range and remembers the listed fields. A callback registered with
 * WhenBookingsWritten refreshes the list when booking entry writes elsewhere.
 */
#include "recording/windows/Buch.h"

#include "day_fraction.h"
#include "db/table.h"
#include "output/Reports.h"
#include "recording/buchen.h"
#include "recording/windows/Buchlog.h"
#include "recording/windows/buchen.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "shell/windows/main.h"
#include "ui/datasource.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"

#include <algorithm>
#include <cmath>

namespace kavor::recording {

namespace {

const QString GridSection = QStringLiteral("Buch.dbGridMain");

QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string Std(const QString& s)
{
    return s.toStdString();
}

std::optional<std::string> LookupPerson(db::Connection& db, const std::string& fieldText)
{
    std::string text = fieldText;
    // PickPerson may replace the text with the chosen person; when it returns false the field is
    // left unchanged.
    if (!PickPerson(db, text))
        return std::nullopt;
    return text;
}

} // namespace

TFormBuch::TFormBuch(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_clock(clock ? std::move(clock) : std::function<double()>(kavor::Now))
    , m_buch(std::make_unique<db::Table>(db, "buch.adt"))
    , m_source(new ui::DataSource(this))
{
    ui.setupUi(this); // forms/Buch.ui
    AddBookingListFields(*m_buch);
    // A member function object, so the person lookup can be replaced without a dialog.
    pickPerson = [this](const std::string& text) { return LookupPerson(m_db, text); };

    auto* grid = ui.dbGridMain;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    grid->SetColumns({{"PersNr", "PersNr", 50, right},
                      {"BuchzeitText", "Buchzeit", 110},
                      {"Buchart", "Buchart", 50, right},
                      {"BuchText", "Buchtext", 70},
                      {"Konto", "Konto", 120},
                      {"WertText", "Wert", 60, right},
                      {"AenderungText", "Änderung", 60, Qt::AlignCenter}});
    grid->SetReadOnly(true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_source);
    grid->SetStorage(ui::QuillmarekKey, GridSection);
    grid->RestoreLayout();

    const std::pair<ui::TDBSpeedButton*, ui::TDBSpeedButtonType> nav[] = {
        {ui.NavFirst, ui::nbFirst}, {ui.NavPrior, ui::nbPrior},     {ui.NavNext, ui::nbNext},
        {ui.NavLast, ui::nbLast},   {ui.NavRefresh, ui::nbRefresh},
    };
    for (const auto& [button, type] : nav) {
        button->SetDataButtonType(type);
        button->SetDataSource(m_source);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    MainMenu = new QMenu(this);
    ActBookingsOfTheDay = MainMenu->addAction(QStringLiteral("Buchungen für diesen Tag"));
    ActChangesOfTheBooking = MainMenu->addAction(QStringLiteral("Änderungen zu dieser Buchung"));
    ActAllChanges = MainMenu->addAction(QStringLiteral("Alle Änderungen"));
    ui.BtMenu->setMenu(MainMenu);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
        MainMenu->popup(grid->viewport()->mapToGlobal(pos));
    });
    connect(MainMenu, &QMenu::aboutToShow, this, &TFormBuch::UpdateMenu);
    connect(ActBookingsOfTheDay, &QAction::triggered, this, &TFormBuch::BookingsOfTheDayClick);
    connect(ActChangesOfTheBooking, &QAction::triggered, this,
            &TFormBuch::ChangesOfTheBookingClick);
    connect(ActAllChanges, &QAction::triggered, this, &TFormBuch::AllChangesClick);

    connect(ui.BtDrucken, &QPushButton::clicked, this, [this] {
        // m_period is set only by a successful ApplyBookingFilter, so nothing prints before a list
        // was read.
        if (!m_period)
            return;
        std::optional<int> persNr;
        if (m_source->DataSet() && m_buch->Active() && !m_buch->IsEmpty())
            persNr = static_cast<int>(m_buch->FieldByName("PersNr").AsInteger());
        output::PrintReportGroup("BLI", false, BookingListPrintParams(persNr, *m_period));
    });

    // Unqualified Now() is the member above, so an injected clock picks the preselected year and
    // month.
    FillYearMonthLists(ui.cbJahr, ui.cbMonat, Now());
    // The empty entry above "Januar" chooses no month: the whole year is listed.
    ui.cbMonat->insertItem(0, QString());

    connect(ui.BtClose, &QPushButton::clicked, this, &TFormBuch::CloseClick);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpBookingsList); });
    connect(ui.EditPerson, &ui::DBButtonEdit::ButtonClick, this, &TFormBuch::PersonLookupClick);
    // Countdown values count 100 ms ticks: typing waits 500 ms for more keys, a choice from the
    // list 100 ms, a step 200 ms.
    connect(ui.EditPerson, &QLineEdit::textEdited, this, [this] { m_filterCountdown = 5; });
    connect(ui.cbJahr->lineEdit(), &QLineEdit::textEdited, this, [this] { m_filterCountdown = 5; });
    connect(ui.cbJahr, &QComboBox::activated, this, [this] { m_filterCountdown = 1; });
    connect(ui.cbMonat, &QComboBox::activated, this, [this] { m_filterCountdown = 1; });
    connect(ui.BtPersonPrev, &QToolButton::clicked, this, [this] { StepPerson(-1); });
    connect(ui.BtPersonNext, &QToolButton::clicked, this, [this] { StepPerson(1); });
    connect(ui.BtMonthPrev, &QToolButton::clicked, this, [this] { StepMonth(-1); });
    connect(ui.BtMonthNext, &QToolButton::clicked, this, [this] { StepMonth(1); });

    // The first list is read two ticks after construction.
    m_filterCountdown = 2;
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &TFormBuch::Timer1Timer);
    m_timer.start();
    // Booking entry, opened from here or from anywhere else, wrote through a table of its own.
    m_bookingsWritten = WhenBookingsWritten([this] {
        if (!m_source->DataSet() || !m_buch->Active())
            return;
        m_buch->Refresh();
        m_source->StateTouched();
    });
    StyleForm(this);
}

TFormBuch::~TFormBuch()
{
    // Unregistered first, so a write elsewhere cannot refresh m_buch while it is being closed; the
    // grid and the data source are detached before the table closes.
    ForgetBookingsWritten(m_bookingsWritten);
    m_timer.stop();
    ui.dbGridMain->SetDataSource(nullptr);
    m_source->SetDataSet(nullptr);
    try {
        CloseNormalized(*m_buch);
    } catch (const std::exception&) {
        // the list writes nothing, so there is nothing to lose
    }
}

double TFormBuch::Now() const
{
    return m_clock();
}

void TFormBuch::Timer1Timer()
{
    if (m_filterCountdown <= 0)
        return;
    // The filter runs only on the tick where the countdown goes from 1 to 0; a count of 0 means
    // idle.
    if (--m_filterCountdown == 0)
        ApplyBookingFilter();
}

void TFormBuch::ApplyBookingFilter()
{
    // Zeroed at once, so a direct call cancels a countdown that is still pending.
    m_filterCountdown = 0;
    const int persNr = PersonFieldNumber(Std(ui.EditPerson->text()));
    const int year = StrToIntDef0(Std(ui.cbJahr->currentText().trimmed()));
    const int month = ChosenMonth(); // 0: no month chosen
    // PeriodOf takes month 0 as the whole year; it gives no period when the year cannot be used.
    const auto period = PeriodOf(year, month);
    if (!period)
        return; // a year still being typed: the list keeps what it shows
    try {
        EnsureOpen(*m_buch);
        SetBookingListRange(*m_buch, persNr, *period);
    } catch (const std::exception& e) {
        // Not read (another workstation keeps the database busy, and the wait was given up):
        // the list keeps the bookings it showed, and the fields name them again, so that the
        // clerk never takes one month's list for another's; a step or a choice reads anew.
        m_listed.PutBack(ui.EditPerson, ui.cbJahr, ui.cbMonat);
        ui::ShowListFailure(e);
        return;
    }
    // Person and period are taken only after the range was set, so printing and booking entry use
    // the listed bookings.
    m_persNr = persNr;
    m_period = period;
    m_listed.Remember(ui.EditPerson, ui.cbJahr, ui.cbMonat);
    // The data set is attached on the first successful filter only; until then the grid shows
    // nothing.
    if (m_source->DataSet() != m_buch.get())
        m_source->SetDataSet(m_buch.get());
    m_source->StateTouched();
}

int TFormBuch::ChosenMonth() const
{
    // currentIndex is -1 when nothing is selected, read as 0; because of the empty first entry,
    // index 1..12 is the month number.
    return std::max(0, ui.cbMonat->currentIndex()); // the list's first entry is "no month"
}

void TFormBuch::StepPerson(int delta)
{
    // When NeighbourPerson finds no person in that direction, the field and the list stay
    // unchanged.
    const auto person = NeighbourPerson(m_db, PersonFieldNumber(Std(ui.EditPerson->text())), delta);
    if (!person)
        return;
    ui.EditPerson->setText(Qs(*person));
    m_filterCountdown = 2;
}

void TFormBuch::StepMonth(int delta)
{
    const int year = StrToIntDef0(Std(ui.cbJahr->currentText().trimmed()));
    const YearMonth next = kavor::StepMonth(year, ChosenMonth(), delta);
    ui.cbJahr->setCurrentText(QString::number(next.year));
    // Month 0 selects the empty entry, so the whole year is listed.
    ui.cbMonat->setCurrentIndex(next.month);
    m_filterCountdown = 2;
}

void TFormBuch::PersonLookupClick()
{
    const auto chosen = pickPerson(Std(ui.EditPerson->text()));
    if (!chosen)
        return;
    ui.EditPerson->setText(Qs(*chosen));
    m_filterCountdown = 2;
}

void TFormBuch::UpdateMenu()
{
    const bool any = m_source->DataSet() && m_buch->Active() && !m_buch->IsEmpty();
    ActChangesOfTheBooking->setEnabled(any && m_buch->FieldByName("Aenderung").AsBoolean());
}

void TFormBuch::BookingsOfTheDayClick()
{
    if (!m_source->DataSet() || !m_buch->Active() || m_buch->IsEmpty())
        return;
    // Cutting the day number to its whole part gives the midnight that begins the booking's day.
    const double day = std::floor(m_buch->FieldByName("Buchzeit").AsDateTime());
    // Opened with the filter's person number m_persNr.
    ShowBookingEntry(m_db, m_persNr, day, m_clock, this); // what it wrote is read again
}

void TFormBuch::ChangesOfTheBookingClick()
{
    // Recomputed here, since the action can fire after the current row changed.
    UpdateMenu();
    if (!ActChangesOfTheBooking->isEnabled())
        return;
    ShowBookingLog(m_db, static_cast<int>(m_buch->FieldByName("AID").AsInteger()), this);
}

void TFormBuch::AllChangesClick()
{
    ShowBookingLog(m_db, -1, this);
}

void TFormBuch::CloseClick()
{
    CloseHostedWindow(this);
}

void TFormBuch::hideEvent(QHideEvent* event)
{
    // Saved on every hide, under GridSection, so the next RestoreLayout gets the widths the user
    // left.
    ui.dbGridMain->SaveLayout();
    QWidget::hideEvent(event);
}

namespace {

db::Connection* g_bookingsDb = nullptr;

} // namespace

TFormBuch* ShowBookings(db::Connection& db)
{
    // Set on every call; the TabModule is built once, and its factory reads the connection given
    // by the latest call whenever it has to create a window.
    g_bookingsDb = &db;
    static TabModule module([] { return new TFormBuch(*g_bookingsDb); });
    return static_cast<TFormBuch*>(module.Open());
}

void ShowBookings()
{
    // Does nothing when FormGlobal gives no global form.
    if (TFormGlobal* global = FormGlobal())
        ShowBookings(global->AdsMain);
}

} // namespace kavor::recording
