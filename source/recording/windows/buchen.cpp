/*
 * Booking entry: lists one person's bookings of one day from "buch.adt", and writes new, changed
 * and deleted bookings through the recording functions, each with the change entry that Change
 * builds. Typing in a person or date field sets a countdown on the 100 ms timer; Timer1Timer
 * counts it down, and RefreshBookingDay then saves any pending edit, narrows the table to the
 * person and day of the active tab, and shows or hides the change tab. An edit of the listed
 * booking is posted only by SaveEdit, against the snapshot taken when the edit began; the table
 * listener refuses any other post of an edit. When the dialog has written anything,
 * ShowBookingEntry calls every registered listener after it closes.
 */
#include "recording/windows/buchen.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Sellist.h"
#include "shell/adsutils.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/formstorage.h"

#include <QDateTime>
#include <QStyle>

#include <cmath>
#include <map>

namespace kavor::recording {

namespace {

const QString Section = QStringLiteral("Buchen");

QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string Std(const QString& s)
{
    return s.toStdString();
}

// Now as a day number plus the fraction of the day. A date or time that EncodeDate or EncodeTime
// refuses adds 0.
double WallClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()).value_or(0)
        + EncodeTime(t.hour(), t.minute(), t.second(), t.msec()).value_or(0);
}

QString DateText(double day)
{
    return Qs(DateToDMY4(day));
}

QString TimeText(double time)
{
    return Qs(TimeToHHMM(time));
}

// Works on a copy of the field text, which is given to PickPerson, and returns that copy as
// PickPerson leaves it. Nothing is returned when the picker is cancelled.
std::optional<std::string> LookupPerson(db::Connection& db, const std::string& fieldText)
{
    std::string text = fieldText;
    if (!PickPerson(db, text))
        return std::nullopt;
    return text;
}

// Gives the chosen account's Name column, not its Nummer key, read from the last lookup once the
// selection dialog was confirmed.
std::optional<std::string> LookupAccount(db::Connection& db)
{
    if (!SelectFromTable(db, "zk_main.adt", "Nummer", "Auswahl Zeitkonto",
                         {"Nummer", "Name", "Bezeichnung"}, {100, 200, 300}, {}))
        return std::nullopt;
    return GetLookupValue("Name");
}

// The chosen model number as an integer; StrToIntDef0 makes text that is not a number 0.
std::optional<int> LookupModel(db::Connection& db)
{
    if (!SelectFromTable(db, "zm_main.adt", "Modell", "Auswahl Zeitmodell",
                         {"Modell", "Bezeichnung"}, {100, 300}, {}))
        return std::nullopt;
    return StrToIntDef0(GetLookupValue("Modell"));
}

} // namespace

TFormbuchen::TFormbuchen(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_db(db)
    , m_clock(clock ? std::move(clock) : WallClock)
    , m_buch(std::make_unique<db::Table>(db, "buch.adt"))
    , m_source(new ui::DataSource(this))
{
    ui.setupUi(this); // forms/buchen.ui
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Keyed by person, booking time and id, the same order the separate table in Book is given.
    m_buch->SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    AddBookingListFields(*m_buch);
    // The snapshot is what the change log calls the old values.
    m_listener = m_buch->Subscribe([this](db::Dataset& ds, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::BeforeEdit)
            m_snapshot = TakeSnapshot(ds);
        // Every changed booking must leave its log row: a post of an edit not started by
        // SaveEdit (a move of the cursor, a new range) would not, so it is refused.
        if (event == db::DatasetEvent::BeforePost && ds.State() == db::DatasetState::Edit
            && !m_ownPost)
            throw db::Error("Bitte die Änderung der Buchung zuerst speichern oder verwerfen.");
    });

    // Defaults for the replaceable lookups: the selection dialogs on this dialog's connection.
    pickPerson = [this](const std::string& text) { return LookupPerson(m_db, text); };
    pickAccount = [this] { return LookupAccount(m_db); };
    pickModel = [this] { return LookupModel(m_db); };

    auto* grid = ui.dbGridBuch;
    grid->SetColumns({{"BuchzeitText", "Buchzeit", 110},
                      {"BuchText", "Buchart", 70},
                      {"Konto", "Konto", 120},
                      {"WertText", "Wert", 60, Qt::AlignRight | Qt::AlignVCenter},
                      {"Zeitmodell", "Zeitmodell", 70, Qt::AlignRight | Qt::AlignVCenter},
                      {"AenderungText", "Änderung", 60, Qt::AlignCenter}});
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_source);
    grid->SetStorage(ui::QuillmarekKey, QStringLiteral("Buchen.Grid"));
    grid->RestoreLayout();

    ui.dbSBtnRefresh->SetDataButtonType(ui::nbRefresh);
    ui.dbSBtnRefresh->SetDataSource(m_source);
    ui.dbSBtnRefresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Refresh and Speichern replace the buttons' own action (done = true). Refresh goes through
    // RefreshBookingDay, which saves a pending edit first; Speichern goes through SaveEdit, so the
    // post carries its log row. Abbrechen keeps its own action.
    ui.dbSBtnRefresh->OnBeforeAction = [this](ui::TDBSpeedButton*, bool& done) {
        done = true;
        RefreshBookingDay();
    };
    ui.dbSBtnPost->SetDataButtonType(ui::nbPost);
    ui.dbSBtnPost->SetDataSource(m_source);
    ui.dbSBtnPost->setText(QStringLiteral("Speichern"));
    ui.dbSBtnPost->OnBeforeAction = [this](ui::TDBSpeedButton*, bool& done) {
        done = true;
        SaveEdit();
    };
    ui.dbSBtnCancel->SetDataButtonType(ui::nbCancel);
    ui.dbSBtnCancel->SetDataSource(m_source);
    ui.dbSBtnCancel->setText(QStringLiteral("Abbrechen"));

    ui.EditAendZeit->SetDataSource(m_source);
    ui.EditAendZeit->SetDataField(QStringLiteral("Buchzeit"));
    ui.cbBuchart->SetItems({QStringLiteral("Kommen"), QStringLiteral("Gehen"),
                            QStringLiteral("Pause"), QStringLiteral("Dienstgang"),
                            QStringLiteral("Dienstgang / Kommt"),
                            QStringLiteral("Dienstgang / Geht"), QStringLiteral("Kurzpause")});
    // Values pair with the items by position: Kommen stores 1, Gehen 2, Pause 3, Dienstgang 16,
    // the two errand variants 31 and 32, and Kurzpause 33.
    ui.cbBuchart->SetValues({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                             QStringLiteral("16"), QStringLiteral("31"), QStringLiteral("32"),
                             QStringLiteral("33")});
    ui.cbBuchart->SetDataSource(m_source);
    ui.cbBuchart->SetDataField(QStringLiteral("Buchart"));
    ui.EditAendWert->SetDataSource(m_source);
    ui.EditAendWert->SetDataField(QStringLiteral("Wert"));
    ui.EditAendKonto->SetDataSource(m_source);
    ui.EditAendKonto->SetDataField(QStringLiteral("Konto"));
    ui.EditZeitmodell->SetDataSource(m_source);
    ui.EditZeitmodell->SetDataField(QStringLiteral("Zeitmodell"));
    ui.EditKonto->SetUpperCase(true);

    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpBookingEntry); });
    connect(ui.BtKommt, &QPushButton::clicked, this, &TFormbuchen::BtKommtClick);
    connect(ui.BtGeht, &QPushButton::clicked, this, &TFormbuchen::BtGehtClick);
    connect(ui.BtPause, &QPushButton::clicked, this, &TFormbuchen::BtPauseClick);
    connect(ui.BtKurzpause, &QPushButton::clicked, this, &TFormbuchen::BtKurzpauseClick);
    connect(ui.BtDienstgang, &QPushButton::clicked, this, &TFormbuchen::BtDienstgangClick);
    connect(ui.BtVortrag, &QPushButton::clicked, this, &TFormbuchen::BtVortragClick);
    connect(ui.BtJetzt, &QPushButton::clicked, this, &TFormbuchen::BtJetztClick);
    connect(ui.BtLoeschen, &QPushButton::clicked, this, &TFormbuchen::BtLoeschenClick);
    connect(ui.EditPerson, &ui::DBButtonEdit::ButtonClick, this,
            [this] { PersonLookupClick(ui.EditPerson); });
    connect(ui.EditPerson2, &ui::DBButtonEdit::ButtonClick, this,
            [this] { PersonLookupClick(ui.EditPerson2); });
    connect(ui.EditKonto, &ui::DBButtonEdit::ButtonClick, this, &TFormbuchen::KontoLookupClick);
    connect(ui.EditAendKonto, &ui::DBButtonEdit::ButtonClick, this,
            &TFormbuchen::AendKontoLookupClick);
    connect(ui.EditZeitmodell, &ui::DBButtonEdit::ButtonClick, this,
            &TFormbuchen::ZeitmodellLookupClick);
    // Typing a person waits 5 ticks (about half a second) before the list is read. textEdited
    // fires only on the clerk's typing, not on setText.
    for (QLineEdit* person :
         {static_cast<QLineEdit*>(ui.EditPerson), static_cast<QLineEdit*>(ui.EditPerson2)})
        connect(person, &QLineEdit::textEdited, this, [this] { m_refreshCountdown = 5; });
    // The two person fields copy each other as the dates do: the list, the change tab and every
    // booking then hold the person the clerk typed last, whichever tab it was typed on.
    connect(ui.EditPerson, &QLineEdit::textChanged, this,
            [this] { CopyText(ui.EditPerson, ui.EditPerson2); });
    connect(ui.EditPerson2, &QLineEdit::textChanged, this,
            [this] { CopyText(ui.EditPerson2, ui.EditPerson); });
    connect(ui.EditDatum, &QLineEdit::textChanged, this,
            [this] { DateChanged(ui.EditDatum, ui.EditDatum2); });
    connect(ui.EditDatum2, &QLineEdit::textChanged, this,
            [this] { DateChanged(ui.EditDatum2, ui.EditDatum); });
    // A tab change re-reads after 2 ticks, because the refresh takes person and date from the
    // fields of the active tab.
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, [this] { m_refreshCountdown = 2; });
    // Each move to another booking updates which change editors apply to its Buchart.
    connect(m_source, &ui::DataSource::DataSetChanged, this, &TFormbuchen::ShowChangeEditors);
    // The list stays put while a booking is being changed: moving would post the change.
    connect(m_source, &ui::DataSource::EditingChanged, this,
            [this] { ui.dbGridBuch->setEnabled(!m_source->Editing()); });

    // With 100 ms ticks, a countdown of 2 is about 200 ms and one of 5 about 500 ms.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &TFormbuchen::Timer1Timer);
    m_timer.start();

    ui.EditZeit->setText(TimeText(Now()));
    // The change tab stays hidden until a refresh finds bookings to change.
    ui.PageControl1->setTabVisible(ui.PageControl1->indexOf(ui.TabAendern), false);
    StyleForm(this);
    ApplyFormPermission(this, EditableTag, false, AreaAuswertung);
}

TFormbuchen::~TFormbuchen()
{
    // Stopped first, so no countdown refresh starts while the dialog is taken down.
    m_timer.stop();
    ui.dbGridBuch->SetDataSource(nullptr);
    if (m_buch->Editing()) {
        // Closing posts a pending change; should that fail now, nothing is left half-written.
        try {
            SaveEdit();
        } catch (...) {
        }
        // When saving failed or threw, the edit is cancelled, so the table is not closed with a
        // record still in edit.
        if (m_buch->Editing())
            m_buch->Cancel();
    }
    // The listener captures `this`; it is removed before the table is closed and freed.
    m_buch->Unsubscribe(m_listener);
    CloseNormalized(*m_buch);
}

// Setting EditDatum also fills EditDatum2 through DateChanged, which sets the countdown to 5; the
// later assignment of 2 shortens it. A day of 1 or less, for example 0, means today.
void TFormbuchen::Prepare(int persNr, double day)
{
    const QString person = QString::number(persNr);
    ui.EditPerson->setText(person);
    ui.EditPerson2->setText(person);
    ui.EditDatum->setText(DateText(day <= 1 ? Today() : day));
    ui.PageControl1->setCurrentWidget(ui.TabBuchen);
    m_refreshCountdown = 2;
}

double TFormbuchen::Now() const
{
    return m_clock();
}

double TFormbuchen::Today() const
{
    // Drops the time of day. For example, 45000.75 gives 45000.
    return std::floor(Now());
}

BookingChange TFormbuchen::Change() const
{
    // Every log entry carries the logged-in person, today's day and the comment field's text.
    return {Login().LoginPersNr, Today(), Std(ui.EditKommentar->text())};
}

void TFormbuchen::Book(int buchart)
{
    // A value booking books for the person shown on its own tab.
    const bool value = buchart == BuchartVortrag;
    QLineEdit* person = value ? static_cast<QLineEdit*>(ui.EditPerson2) : ui.EditPerson;
    QLineEdit* date = value ? static_cast<QLineEdit*>(ui.EditDatum2) : ui.EditDatum;
    // A date the parser refuses stops the booking with its refusal text, and nothing is written.
    const auto day = ParseTypedDate(Std(date->text()));
    if (!day) {
        ShowError(TypedDateRefusal(Std(date->text())));
        return;
    }
    // Every booking takes its time from "Zeit" on "Buchen", also a value booking made on its
    // own tab, where the field is out of sight: the message then says where it stands.
    const auto time = ParseTypedTime(Std(ui.EditZeit->text()));
    // A time that parses to 0 is refused like an empty one; the first branch handles a parsed
    // zero, the second a parse error.
    if (!time || !*time) {
        const bool hidden = ui.PageControl1->currentWidget() != ui.TabBuchen;
        if (time)
            ShowError(hidden ? "Bitte auf der Seite \"Buchen\" eine Uhrzeit eingeben."
                             : "Bitte eine Uhrzeit eingeben.");
        else
            ShowError(hidden ? "Zeit auf der Seite \"Buchen\": " + time.Error() : time.Error());
        return;
    }
    // Konto stays empty and the value 0 unless this is a value booking.
    NewBooking booking{
        PersonFieldNumber(Std(person->text())), BookingTime(*day, **time), buchart, {}, 0};
    if (value) {
        const auto wert = ParseBookingValue(Std(ui.EditWert->text()));
        if (!wert) {
            ShowError(wert.Error());
            return;
        }
        booking.konto = Std(ui.EditKonto->text());
        booking.wert = *wert;
    }
    // A pending change of the listed booking is saved first. When that fails, the new booking is
    // not added and all input stays.
    if (!SaveEdit())
        return;
    // A separate table object on the same connection stores the booking, so the listener on m_buch
    // never sees this post and the listed cursor does not move.
    db::Table buch(m_db, "buch.adt");
    buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    Result<void> booked;
    try {
        booked = AddBooking(buch, booking, Change());
    } catch (const db::Error& e) {
        // Nothing was stored (another workstation kept the database busy): the input stays.
        ShowError(e.what());
        return;
    }
    if (!booked) {
        // AddBooking signals a declined duplicate with an empty error, so no message is shown.
        if (!booked.Error().empty()) // empty: the duplicate question was answered "Nein"
            ShowError(booked.Error());
        return;
    }
    // Clears the comment and re-reads the list after 2 ticks, so the new booking shows.
    AfterWrite();
}

void TFormbuchen::AfterWrite(bool rereadList)
{
    ui.EditKommentar->clear(); // the log row took it
    m_wrote = true;
    if (rereadList)
        m_refreshCountdown = 2;
}

void TFormbuchen::BtJetztClick()
{
    // Date and time come from one clock reading, so they agree. The date field's change starts the
    // 5-tick refresh only when its text differs.
    const double now = Now();
    ui.EditDatum->setText(DateText(now));
    ui.EditZeit->setText(TimeText(now));
}

void TFormbuchen::BtLoeschenClick()
{
    // Acts only on a listed, non-empty day. A false result from DeleteBooking leaves the form as
    // it is.
    if (!m_listed || !m_buch->Active() || m_buch->IsEmpty())
        return;
    try {
        if (DeleteBooking(*m_buch, Change()))
            AfterWrite();
    } catch (const db::Error& e) {
        ShowError(e.what());
    }
}

bool TFormbuchen::SaveEdit()
{
    // Nothing pending counts as saved, so callers may go on.
    if (!m_buch->Active() || !m_buch->Editing())
        return true;
    // Moves the editors' texts into the record first; a refused text keeps the edit open.
    const auto typed = m_source->UpdateRecord();
    if (!typed) {
        ShowError(typed.Error());
        return false;
    }
    // Lets the BeforePost listener pass this post. It is reset on each exit path, including the
    // thrown one.
    m_ownPost = true;
    bool stored = false;
    try {
        const auto posted = PostBookingEdit(*m_buch, m_snapshot, Change());
        m_ownPost = false;
        if (!posted) {
            ShowError(posted.Error());
            return false;
        }
        stored = *posted;
    } catch (const db::Error& e) {
        m_ownPost = false;
        ShowError(e.what());
        return false;
    }
    // The changed booking stays the current one (the post stands on it): the list is not read
    // again, so that "Löschen" deletes the booking the clerk sees. An edit that changed nothing
    // was given up: the comment waits for a real change.
    if (stored)
        AfterWrite(false);
    return true;
}

void TFormbuchen::PersonLookupClick(QLineEdit* field)
{
    const auto chosen = pickPerson(Std(field->text()));
    if (!chosen)
        return;
    // Both fields are set even though textChanged would copy one to the other. Because setText
    // does not emit textEdited, the refresh is set here to 2 ticks.
    ui.EditPerson->setText(Qs(*chosen));
    ui.EditPerson2->setText(Qs(*chosen));
    m_refreshCountdown = 2;
}

void TFormbuchen::KontoLookupClick()
{
    if (const auto name = pickAccount())
        ui.EditKonto->setText(Qs(*name));
}

void TFormbuchen::AendKontoLookupClick()
{
    if (!m_listed || m_buch->IsEmpty())
        return;
    const auto name = pickAccount();
    if (!name)
        return;
    // Starts an edit of the current booking if none is open; SaveEdit later posts the chosen Name
    // with its log row.
    EnsureEdit(*m_buch);
    m_buch->FieldByName("Konto").SetAsString(*name);
}

void TFormbuchen::ZeitmodellLookupClick()
{
    if (!m_listed || m_buch->IsEmpty())
        return;
    const auto model = pickModel();
    if (!model)
        return;
    // As for the account: the model number goes into an open edit and waits for SaveEdit.
    EnsureEdit(*m_buch);
    m_buch->FieldByName("Zeitmodell").SetAsInteger(*model);
}

void TFormbuchen::DateChanged(QLineEdit* from, QLineEdit* to)
{
    CopyText(from, to);
    // Set on every text change, including one made by setText or by the copy from the other date
    // field.
    m_refreshCountdown = 5;
}

void TFormbuchen::CopyText(QLineEdit* from, QLineEdit* to)
{
    // The comparison ends the chain of the two fields' textChanged connections, which would
    // otherwise keep setting each other.
    if (to->text() != from->text())
        to->setText(from->text());
}

void TFormbuchen::Timer1Timer()
{
    // A countdown of 0 stays idle. From n, the refresh runs on the n-th tick; for example, 2 runs
    // it on the second tick, about 200 ms later.
    if (m_refreshCountdown <= 0)
        return;
    if (--m_refreshCountdown == 0)
        RefreshBookingDay();
}

void TFormbuchen::RefreshBookingDay()
{
    // Reset first, so a direct call such as the refresh button also ends a pending countdown.
    m_refreshCountdown = 0;
    // A pending edit that cannot be saved keeps the list where it is, with the error shown.
    if (!SaveEdit())
        return;
    EnsureOpen(*m_buch);
    const bool buchen = ui.PageControl1->currentWidget() == ui.TabBuchen;
    QLineEdit* person = buchen ? static_cast<QLineEdit*>(ui.EditPerson) : ui.EditPerson2;
    QLineEdit* date = buchen ? static_cast<QLineEdit*>(ui.EditDatum) : ui.EditDatum2;
    const std::string personText = Std(person->text());
    // The number is taken from the text as typed; the rewritten text also reaches the other person
    // field through textChanged.
    if (const auto rewritten = PersonFieldRewrite(m_db, personText))
        person->setText(Qs(*rewritten));
    const int persNr = PersonFieldNumber(personText);
    const auto day = ParseTypedDate(Std(date->text()));

    // A date that does not parse, or a day that BookingDayListed refuses for this clock, shows no
    // list at all.
    m_listed = day && BookingDayListed(persNr, *day, Now());
    if (m_listed) {
        SetBookingDayRange(*m_buch, persNr, *day);
        // The data set is only replaced when it differs, so the data source is not reset on every
        // refresh of a listed day.
        if (m_source->DataSet() != m_buch.get())
            m_source->SetDataSet(m_buch.get());
    } else {
        m_source->SetDataSet(nullptr);
    }

    const bool any = m_listed && !m_buch->IsEmpty();
    const int changeTab = ui.PageControl1->indexOf(ui.TabAendern);
    // The change tab is hidden when there is nothing to change; if it is current at that moment,
    // the view moves to Buchen first.
    if (!any && ui.PageControl1->currentIndex() == changeTab)
        ui.PageControl1->setCurrentWidget(ui.TabBuchen);
    ui.PageControl1->setTabVisible(changeTab, any);
    ShowChangeEditors();
    ApplyFormPermission(this, EditableTag, false, AreaAuswertung);
}

void TFormbuchen::ShowChangeEditors()
{
    if (!m_listed || !m_buch->Active() || m_buch->IsEmpty())
        return;
    // Which editors are usable depends on the Buchart of the current booking.
    const ChangeEditors e =
        ChangeEditorsFor(static_cast<int>(m_buch->FieldByName("Buchart").AsInteger()));
    ui.cbBuchart->setEnabled(e.kindEnabled);
    for (QWidget* w :
         {static_cast<QWidget*>(ui.LabelAendWert), static_cast<QWidget*>(ui.EditAendWert),
          static_cast<QWidget*>(ui.LabelAendKonto), static_cast<QWidget*>(ui.EditAendKonto)})
        w->setVisible(e.accountShown);
    ui.LabelZeitmodell->setVisible(e.modelShown);
    ui.EditZeitmodell->setVisible(e.modelShown);
}

void TFormbuchen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With no stored placement, the dialog is centred on its parent.
    if (!ui::FormStorage(this, ui::QuillmarekKey, Section).RestorePlacement() && parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TFormbuchen::hideEvent(QHideEvent* event)
{
    ui::FormStorage(this, ui::QuillmarekKey, Section).SavePlacement();
    ui.dbGridBuch->SaveLayout();
    QDialog::hideEvent(event);
}

void TFormbuchen::done(int result)
{
    // A change that cannot be saved keeps the window open, so that the input is not lost.
    if (!SaveEdit())
        return;
    QDialog::done(result);
}

namespace {

std::map<int, std::function<void()>>& BookingListeners()
{
    // A function-local static, built on first use and kept for the whole program run.
    static std::map<int, std::function<void()>> listeners;
    return listeners;
}

} // namespace

int WhenBookingsWritten(std::function<void()> reread)
{
    static int next = 0;
    // Each call gets the next id, starting at 1; ForgetBookingsWritten erases by that id.
    BookingListeners().emplace(++next, std::move(reread));
    return next;
}

void ForgetBookingsWritten(int id)
{
    BookingListeners().erase(id);
}

void ShowBookingEntry(db::Connection& db, int persNr, double day, std::function<double()> clock,
                      QWidget* parent)
{
    bool wrote = false;
    {
        TFormbuchen form(db, std::move(clock), parent);
        form.Prepare(persNr, day);
        form.exec();
        wrote = form.Wrote();
    } // closed: a pending change is saved first
    // Listeners are only called when the dialog added, changed or deleted a booking.
    if (!wrote)
        return;
    const auto listeners = BookingListeners(); // a listener may forget itself
    for (const auto& [id, reread] : listeners)
        reread();
}

void ShowBookingEntry(int persNr, double day)
{
    // Nothing opens when FormGlobal gives null.
    if (TFormGlobal* global = FormGlobal())
        ShowBookingEntry(global->AdsMain, persNr, day);
}

} // namespace kavor::recording
