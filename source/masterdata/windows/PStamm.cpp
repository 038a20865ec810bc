/*
 * Runs the personnel window over prs_main.adt. It holds a list and editors bound to the current
 * person, a rights grid that mirrors the person's Freigabe, a password group, and a menu to
 * rebuild the presence list or import persons. Table events drive the window: an edit locks the
 * list, a post writes the clicked rights into Freigabe just before storing and schedules a
 * presence rebuild, and a scroll reloads the rights. Deferred work counts down in ticks of the 100
 * ms timer, which pauses while a modal box is open. Every save goes through PostPerson.
 */
#include "masterdata/windows/PStamm.h"

#include "db/busy_wait.h"
#include "db/connection.h"
#include "db/table.h"
#include "db/types.h"
#include "masterdata/PStamm.h"
#include "masterdata/personnel_import.h"
#include "masterdata/rights_grid.h"
#include "output/Reports.h"
#include "picture.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Sellist.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/ObjLog.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

namespace kavor::masterdata {

static std::string Std(const QString& s)
{
    return s.toStdString();
}

// Every countdown is in ticks of the window's 100 ms timer.
static constexpr int StatusDelayTicks = 100;

namespace {

// What the clerk hears of a rebuild of the presence list that was not done. The persons' own
// changes were stored before: the text speaks of the list alone.
std::string StatusNotRebuiltText(const std::exception& e)
{
    // This test comes first, so a HeldError always gets this text, even if IsHeldFailure would
    // also match it.
    if (dynamic_cast<const db::HeldError*>(&e))
        return "Gerade läuft ein Vorgang, der die Datenbank hält; der Status (die "
               "Anwesenheitsliste) wurde nicht aktualisiert. Er wird später aktualisiert.";
    if (ui::IsHeldFailure(e))
        return "Die Datenbank ist gerade von einem anderen Arbeitsplatz belegt; der Status (die "
               "Anwesenheitsliste) wurde nicht aktualisiert. Er wird später aktualisiert, sobald "
               "die Datenbank frei ist.";
    // Any other failure adds the exception's own text.
    return std::string("Der Status (die Anwesenheitsliste) wurde nicht aktualisiert: ") + e.what();
}

// Done means the list was rebuilt, Later means it was held elsewhere and is to be retried, and
// Failed means the error was already shown.
enum class Rebuilt { Done, Later, Failed };

// RebuildStatusList as work the program does on its own: it never makes the clerk wait nor
// takes their input. Met by another workstation's hold, it is given up at once, quietly, to be
// tried again later; any other failure is shown.
Rebuilt RebuildStatusOnItsOwn(db::Connection& db)
{
    // The guard lives for the whole call, so RebuildStatusList runs under it and every return path
    // releases it.
    const db::NoWaiting noWaiting;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        RebuildStatusList(db);
    } catch (const std::exception& e) {
        // Each setOverrideCursor needs exactly one restore, so both exit paths restore the cursor
        // before returning.
        QApplication::restoreOverrideCursor();
        // A hold is not shown; the caller decides when to try again.
        if (ui::IsHeldFailure(e))
            return Rebuilt::Later;
        ShowError(StatusNotRebuiltText(e));
        return Rebuilt::Failed;
    }
    QApplication::restoreOverrideCursor();
    return Rebuilt::Done;
}

// A presence list that the personnel window left to rebuild when it closed, while another
// workstation held the database: tried again every ten seconds, quietly, until it is done, as
// long as its connection lives. One per connection.
class StatusRebuildLeft : public QObject
{
public:
    static void Keep(db::Connection& db)
    {
        // Looks among the application object's children for a retrier of this connection. A
        // retrier whose connection has expired does not count, so a new connection at the same
        // address gets its own.
        for (QObject* child : qApp->children())
            if (auto* left = dynamic_cast<StatusRebuildLeft*>(child);
                left && left->m_db == &db && !left->m_alive.expired())
                return;
        // The constructor parents it to qApp, which owns it, and the loop above can then find it.
        // It deletes itself when done.
        new StatusRebuildLeft(db);
    }

private:
    explicit StatusRebuildLeft(db::Connection& db)
        : QObject(qApp)
        , m_db(&db)
        , m_alive(db.Lifetime())
    {
        auto* timer = new ui::DeferredTimer(this);
        connect(timer, &QTimer::timeout, this, &StatusRebuildLeft::Try);
        // StatusDelayTicks is used as the interval here: 100 × 100 ms gives 10 000 ms, which is
        // ten seconds.
        timer->start(StatusDelayTicks * 100);
    }

    void Try()
    {
        if (m_alive.expired()) {
            // deleteLater is used because this runs inside the object's own timer slot.
            deleteLater();
            return;
        }
        // Not behind a box that asks or tells the clerk something (see Timer1Timer).
        if (QApplication::activeModalWidget())
            return;
        // Done and Failed both end the retries (a failure was shown once). Only Later keeps the
        // object for the next ten seconds.
        if (RebuildStatusOnItsOwn(*m_db) != Rebuilt::Later)
            deleteLater();
    }

    // The raw pointer is used only after m_alive shows the connection still lives.
    db::Connection* m_db;
    std::weak_ptr<const void> m_alive;
};

} // namespace

TFormPStamm::TFormPStamm(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_clock(std::move(clock))
    , m_table(std::make_unique<db::Table>(db, "prs_main.adt"))
    , m_source(new ui::DataSource(m_table.get(), this))
    , m_rightsSource(new ui::DataSource(this))
    , m_timer(new ui::DeferredTimer(this))
{
    ui.setupUi(this); // forms/PStamm.ui
    setObjectName(QStringLiteral("FormPStamm"));
    // The list starts in PERSNR order; SortByTitle changes the index later.
    m_table->SetIndexFieldNames("PERSNR");
    // Both callbacks are called when an entry is written, so each entry carries the login and the
    // time of that moment.
    m_changeLog = std::make_unique<PersonnelChangeLog>(
        db, *m_table, [] { return Login().LoginPersNr; }, [this] { return m_clock(); });
    // Every table event goes to TableEvent.
    m_listener = m_table->Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        TableEvent(static_cast<int>(event));
    });

    ui::BindDataButtons(m_source,
                        {{ui.BtPost, ui::nbPost},
                         {ui.BtCancel, ui::nbCancel},
                         {ui.BtFirst, ui::nbFirst},
                         {ui.BtPrior, ui::nbPrior},
                         {ui.BtNext, ui::nbNext},
                         {ui.BtLast, ui::nbLast},
                         {ui.BtRefresh, ui::nbRefresh}});
    // These buttons and the data source's own save all use PostPerson, so each pending edit is
    // saved, and any refusal reported, on one path.
    ui::SaveThrough({ui.BtPost, ui.BtFirst, ui.BtPrior, ui.BtNext, ui.BtLast, ui.BtRefresh},
                    [this] { PostPerson(); });
    m_source->SetSave([this] { return PostPerson(); });

    const std::pair<ui::DBEdit*, const char*> edits[] = {
        {ui.EditPersNr, "PersNr"},
        {ui.EditName, "Name"},
        {ui.EditAnrede, "Anrede"},
        {ui.EditVorname, "Vorname"},
        {ui.EditZeichen, "Zeichen"},
        {ui.EditTel, "Tel"},
        {ui.EditFax, "Fax"},
        {ui.EditMobil, "Mobil"},
        {ui.EditEmail, "Email"},
        {ui.EditAbteilungNr, "AbteilungNr"},
        {ui.EditAbteilungName, "AbteilungName"},
        {ui.EditGruppennummer, "Gruppennummer"},
        {ui.EditGruppenname, "Gruppenname"},
        {ui.EditModell, "Modell"},
        {ui.EditModell1, "Modell1"},
        {ui.EditModell2, "Modell2"},
        {ui.EditModell3, "Modell3"},
        {ui.EditModell4, "Modell4"},
        {ui.EditModell5, "Modell5"},
        {ui.EditModell6, "Modell6"},
        {ui.EditModell7, "Modell7"},
        {ui.EditModell8, "Modell8"},
        {ui.EditJahresUrlaub, "JahresUrlaub"},
        {ui.EditKartennr, "Kartennr"},
        {ui.EditKostensatz, "Kostensatz"},
        {ui.EditRessource, "Ressource"},
        {ui.EditStrasse, "Strasse"},
        {ui.EditPLZ, "PLZ"},
        {ui.EditOrt, "Ort"},
        {ui.EditPrivattel, "Privattel"},
        {ui.EditPrivatemail, "Privatemail"},
        {ui.EditPrivatmobil, "Privatmobil"},
        {ui.EditAnmeldename, "Anmeldename"},
    };
    // Every editor follows the current person of m_source. All editors except PersNr carry
    // EditableTag, the tag that ApplyFormPermission is given in ApplyPersonnelFilter.
    for (const auto& [edit, field] : edits) {
        edit->SetDataSource(m_source);
        edit->SetDataField(QString::fromUtf8(field));
        if (edit != ui.EditPersNr)
            SetTag(edit, EditableTag);
    }
    ui.EditPersNr->setReadOnly(true);
    // The whole number of days is shown with the word "Tage" after it.
    ui.EditJahresUrlaub->SetDisplayFormat(QStringLiteral("0 Tage"));
    // The login looks the name up in upper case.
    ui.EditAnmeldename->SetUpperCase(true);
    const std::pair<ui::DBDateEdit*, const char*> dates[] = {{ui.EditEintritt, "Eintritt"},
                                                             {ui.EditAustritt, "Austritt"},
                                                             {ui.EditGeburtsdatum, "Geburtsdatum"}};
    for (const auto& [edit, field] : dates) {
        edit->SetDataSource(m_source);
        edit->SetDataField(QString::fromUtf8(field));
        SetTag(edit, EditableTag);
    }
    ui.EditVarioPause->SetDataSource(m_source);
    ui.EditVarioPause->SetDataField(QStringLiteral("VarioPause"));
    ui.CbAktiv->SetDataSource(m_source);
    ui.CbAktiv->SetDataField(QStringLiteral("Aktiv"));
    ui.ImageBild->SetDataSource(m_source);
    ui.ImageBild->SetDataField(QStringLiteral("Bild"));

    std::vector<ui::GridColumn> columns = {{"Aktiv", "Aktiv", 40},
                                           {"PersNr", "PersNr", 60},
                                           {"Name", "Name", 140},
                                           {"Vorname", "Vorname", 120},
                                           {"Kartennr", "Kartennr", 80},
                                           {"Tel", "Tel", 100},
                                           {"AbteilungName", "Abteilung", 120},
                                           {"Gruppenname", "Gruppe", 120}};
    // The key column of the list cannot be typed into.
    columns[1].readOnly = true;
    ui.dbGridMain->SetColumns(std::move(columns));
    ui.dbGridMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.dbGridMain->SetDataSource(m_source);
    ui.dbGridMain->SetStorage(ui::QuillmarekKey, QStringLiteral("PStamm.dbGridMain"));
    ui.dbGridMain->RestoreLayout();

    // The rights grid: the boxes change by the click rule only, never by the grid's own editing.
    try {
        // When the rights grid cannot be made, m_rights stays null. Every rights method checks for
        // that, so the window still works without the grid.
        m_rights = std::make_unique<RightsGrid>(db);
        m_rightsSource->SetDataSet(&m_rights->Table());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    std::vector<ui::GridColumn> rightsColumns = {{"Bereich", "Bereich", 100},
                                                 {"Kein", "Kein", 25},
                                                 {"Ans", "Ans", 25},
                                                 {"Edit", "Edit", 25},
                                                 {"Adm", "Adm", 25}};
    // All rights columns are read-only, so a box changes only through CellClick and
    // RightsCellClick.
    for (auto& column : rightsColumns)
        column.readOnly = true;
    ui.dbGridRechte->SetColumns(std::move(rightsColumns));
    ui.dbGridRechte->SetDataSource(m_rightsSource);
    // The column index is ignored; the field name alone gives the level.
    connect(ui.dbGridRechte, &ui::TXDBGrid::CellClick, this,
            [this](int, const QString& field) { RightsCellClick(field); });

    auto* menu = new QMenu(this);
    QAction* status = menu->addAction(QStringLiteral("Status aktualisieren"));
    QAction* import = menu->addAction(QStringLiteral("Übernahme aus Velsmar"));
    ui.BtMenu->setMenu(menu);
    connect(ui.BtPrint, &QToolButton::clicked, this, [this] {
        // Printing needs a current person, whose PersNr is passed to the "PST" report group.
        if (m_table->Active() && !m_table->IsEmpty())
            output::PrintReportGroup("PST", false, {m_table->FieldByName("PersNr").AsString()});
    });
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The password group stays hidden until BtPasswort opens it.
    ui.GroupPasswort->hide();

    // The buttons, both menu actions and the rights grid share the editors' tag, so one permission
    // call locks them all. RightsCellClick also checks the rights grid's read-only state.
    for (QObject* control :
         {static_cast<QObject*>(ui.dbGridMain), static_cast<QObject*>(ui.BtNeu),
          static_cast<QObject*>(ui.BtLoeschen), static_cast<QObject*>(ui.BtAbteilung),
          static_cast<QObject*>(ui.BtGruppe), static_cast<QObject*>(ui.BtBildLaden),
          static_cast<QObject*>(ui.BtPasswort), static_cast<QObject*>(ui.GroupPasswort),
          static_cast<QObject*>(ui.EditVarioPause), static_cast<QObject*>(ui.CbAktiv),
          static_cast<QObject*>(ui.ImageBild), static_cast<QObject*>(ui.BtMenu),
          static_cast<QObject*>(status), static_cast<QObject*>(import),
          static_cast<QObject*>(ui.dbGridRechte)})
        SetTag(control, EditableTag);

    connect(ui.BtNeu, &QToolButton::clicked, this, &TFormPStamm::BtNeuClick);
    connect(ui.BtLoeschen, &QToolButton::clicked, this, &TFormPStamm::BtLoeschenClick);
    connect(ui.BtAbteilung, &QToolButton::clicked, this, &TFormPStamm::BtAbteilungClick);
    connect(ui.BtGruppe, &QToolButton::clicked, this, &TFormPStamm::BtGruppeClick);
    connect(ui.BtBildLaden, &QPushButton::clicked, this, &TFormPStamm::BtBildLadenClick);
    connect(ui.BtPasswort, &QPushButton::clicked, this, &TFormPStamm::BtPasswortClick);
    connect(ui.BtPasswortOk, &QPushButton::clicked, this, &TFormPStamm::BtPasswortOkClick);
    connect(ui.BtPasswortAbbruch, &QPushButton::clicked, this,
            &TFormPStamm::BtPasswortAbbruchClick);
    connect(status, &QAction::triggered, this, &TFormPStamm::RebuildStatus);
    connect(import, &QAction::triggered, this, &TFormPStamm::MnUebernahmeClick);
    connect(ui.BtHilfe, &QToolButton::clicked, this, [] { ShowHelpContext(HelpPersonnel); });
    connect(ui.BtLog, &QToolButton::clicked, this,
            [] { ShowLog(PersonnelLogTitle, AreaPersonnel); });
    // A change of either filter switch refilters two ticks later.
    connect(ui.BtFilter, &QToolButton::toggled, this, [this] { m_filterCountdown = 2; });
    connect(ui.CbNurAktive, &QCheckBox::clicked, this, [this] { m_filterCountdown = 2; });
    connect(ui.dbGridMain, &ui::TXDBGrid::TitleClick, this,
            [this](int, const QString& field) { SortByTitle(field); });
    for (QLineEdit* entry : {ui.EditPasswort1, ui.EditPasswort2})
        entry->setValidator(new ui::UpperCaseValidator(entry));
    // The filter entry's double-clicks reach eventFilter below.
    ui.EditFilter->installEventFilter(this);
    // A pending edit that cannot be saved keeps the tab open for correction.
    connect(ui.BtClose, &QToolButton::clicked, this, [this] { CloseHostedWindow(this); });
    // BtBildLadenClick does nothing while this member is empty.
    ChoosePictureFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Bilder (*.jpg *.jpeg *.png)"));
    };
    connect(m_timer, &QTimer::timeout, this, &TFormPStamm::Timer1Timer);
    StyleForm(this);
    // All countdowns start at 0, so nothing deferred runs until an event, or ShowPersonnel, sets
    // one.
    m_timer->start(100);
}

TFormPStamm::~TFormPStamm()
{
    // Saving first can post and so set m_statusDirty, which the next line then settles before the
    // table goes.
    SaveBeforeClosing();
    RebuildStatusBeforeClosing();
    ui.dbGridMain->SaveLayout();
    ui.dbGridMain->SetDataSource(nullptr);
    // TableEvent clears m_listener when the table is being destroyed, so the window never
    // unsubscribes from a table that is already gone.
    if (m_listener)
        m_table->Unsubscribe(m_listener);
    m_table->Close();
    // The change log goes after the table is closed, while the table object still exists.
    m_changeLog.reset();
    ui.dbGridRechte->SetDataSource(nullptr);
    // The data source lets go of "#rechte.adt" before m_rights drops that table.
    m_rightsSource->SetDataSet(nullptr);
    m_rights.reset(); // drops "#rechte.adt"
}

void TFormPStamm::TableEvent(int raw)
{
    switch (static_cast<db::DatasetEvent>(raw)) {
    // The list stays on the person being edited or inserted.
    case db::DatasetEvent::AfterEdit:
    case db::DatasetEvent::AfterInsert:
        // The current person must not change under a pending edit.
        ui.dbGridMain->SetLocked(true);
        break;
    // The stored Freigabe is reloaded only when rights were clicked during the edit just
    // cancelled.
    case db::DatasetEvent::AfterCancel:
        ui.dbGridMain->SetLocked(false);
        // The grid must not keep clicks of a cancelled edit for the next post.
        if (m_rightsChanged)
            LoadRightsGrid();
        break;
    // The clicked levels are written into Freigabe while the row is still in edit, so this same
    // post stores them.
    case db::DatasetEvent::BeforePost:
        if (m_rightsChanged)
            StoreRightsGrid();
        break;
    case db::DatasetEvent::AfterPost:
        ui.dbGridMain->SetLocked(false);
        // The rebuild follows 100 ticks (ten seconds) later; another post in that time restarts
        // the wait.
        m_statusDirty = true;
        m_statusCountdown = StatusDelayTicks;
        break;
    case db::DatasetEvent::AfterDelete:
        // A delete only marks the list dirty. It is rebuilt by a later post's countdown, the menu,
        // or the closing of the window.
        m_statusDirty = true;
        break;
    case db::DatasetEvent::AfterScroll:
        // Each scroll resets the wait to two ticks, so while the clerk scrolls quickly the rights
        // grid is loaded only once the scrolling pauses.
        m_rightsCountdown = 2;
        break;
    case db::DatasetEvent::Destroying:
        m_listener = 0;
        break;
    default:
        break;
    }
}

// ShowPersonnel uses this to time the first filter and rights load of an opened tab.
void TFormPStamm::SetCountdowns(int filter, int rights, int status)
{
    m_filterCountdown = filter;
    m_rightsCountdown = rights;
    m_statusCountdown = status;
}

void TFormPStamm::Timer1Timer()
{
    // The deferred work waits while a box asks or tells the clerk something: a presence list
    // rebuilt behind the box of a save that another workstation kept from the database would
    // wait for it, and say so, a second time.
    if (QApplication::activeModalWidget())
        return;
    // Each countdown fires once on the tick that takes it from 1 to 0. Within one tick the order
    // is filter, then rights, then status.
    if (m_filterCountdown > 0 && --m_filterCountdown == 0)
        ApplyPersonnelFilter();
    if (m_rightsCountdown > 0 && --m_rightsCountdown == 0)
        LoadRightsGrid();
    if (m_statusCountdown > 0 && --m_statusCountdown == 0)
        RebuildStatusLater();
}

void TFormPStamm::ApplyPersonnelFilter()
{
    // A pending edit is saved with its log entry before the list changes under it.
    if (PostPerson()) {
        try {
            EnsureOpen(*m_table);
            kavor::ApplyPersonnelFilter(*m_table, Std(ui.EditFilter->text()),
                                        ui.BtFilter->isChecked(), ui.CbNurAktive->isChecked());
        } catch (const std::exception& e) {
            // Not read: the list keeps the persons it showed.
            ui::ShowListFailure(e);
        }
    }
    // Applied after every filter, for the master-data area.
    ApplyFormPermission(this, EditableTag, false, AreaStammdaten);
    UpdatePasswordLabel();
}

void TFormPStamm::BtNeuClick()
{
    try {
        EnsureOpen(*m_table);
        // NewPerson is handed a way to clear the filter text and refilter.
        NewPerson(*m_table, Login().LoginPersNr, m_clock(), [this] {
            ui.EditFilter->clear();
            ApplyPersonnelFilter();
        });
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // The focus goes to the name even when creating the person failed.
    ui.EditName->setFocus();
}

void TFormPStamm::BtLoeschenClick()
{
    // Without a current person there is nothing to delete.
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    if (!AskYesNo("Personaleintrag wirklich löschen ?"))
        return;
    try {
        DeletePerson(*m_table, Login().LoginPersNr, m_clock());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // The list is unlocked after the delete, whether or not it succeeded.
    ui.dbGridMain->SetLocked(false);
}

void TFormPStamm::PickCode(bool department)
{
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    // `department` chooses between the department table abt_main and the group table grp_main. The
    // chosen row's Nummer and Name are then read with GetLookupValue.
    const bool chosen = SelectFromTable(m_db, department ? "abt_main" : "grp_main", "Nummer",
                                        department ? "Abteilungen" : "Gruppen", {"Nummer", "Name"},
                                        {100, 300}, {"Nummer", "Name"});
    if (!chosen)
        return;
    try {
        if (department)
            AssignDepartment(*m_table, GetLookupValue("Nummer"), GetLookupValue("Name"));
        else
            AssignGroup(*m_table, GetLookupValue("Nummer"), GetLookupValue("Name"));
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormPStamm::BtAbteilungClick()
{
    PickCode(true);
}

void TFormPStamm::BtGruppeClick()
{
    PickCode(false);
}

void TFormPStamm::BtBildLadenClick()
{
    if (!m_table->Active() || m_table->IsEmpty() || !ChoosePictureFile)
        return;
    const QString file = ChoosePictureFile();
    if (file.isEmpty())
        return;
    // Read within the bounds of any picture file: a plain file, not beyond its size bound.
    const auto bytes = ReadPictureBytes(Std(file));
    if (!bytes) {
        ShowError("Die Datei " + Std(file) + " kann nicht geladen werden (" + bytes.Error() + ").");
        return;
    }
    try {
        // The edit begins before the picture field is written.
        EnsureEdit(*m_table);
        const auto loaded = ui.ImageBild->LoadPicture(QByteArray(
            reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        if (!loaded) {
            // The person keeps the picture it had.
            m_table->Cancel();
            // An empty error text gives no message.
            if (!loaded.Error().empty())
                ShowError("Die Datei " + Std(file) + " kann nicht geladen werden (" + loaded.Error()
                          + ").");
            return;
        }
        // The picture is stored at once; it is not left pending.
        PostNormalized(*m_table);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormPStamm::BtPasswortClick()
{
    // Entries from an earlier try never show when the group opens.
    ui.EditPasswort1->clear();
    ui.EditPasswort2->clear();
    ui.GroupPasswort->show();
    ui.EditPasswort1->setFocus();
}

void TFormPStamm::HidePasswordGroup()
{
    ui.GroupPasswort->hide();
    ui.EditPasswort1->clear();
    ui.EditPasswort2->clear();
}

void TFormPStamm::BtPasswortAbbruchClick()
{
    HidePasswordGroup();
}

void TFormPStamm::BtPasswortOkClick()
{
    const auto stored =
        PasswordToStore(Std(ui.EditPasswort1->text()), Std(ui.EditPasswort2->text()));
    // The group is hidden and cleared before the result is checked, so neither entry stays on
    // screen after Ok.
    HidePasswordGroup();
    if (!stored) {
        ShowError(stored.Error());
        return;
    }
    // A valid password is dropped when there is no current person to store it for.
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    try {
        StorePassword(*m_table, *stored);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    UpdatePasswordLabel();
}

void TFormPStamm::UpdatePasswordLabel()
{
    std::string stored;
    // Without a current person, PasswordLabel is given an empty text.
    if (m_table->Active() && !m_table->IsEmpty())
        stored = m_table->FieldByName("Passwort").AsString();
    ui.LabelPasswort->setText(QString::fromUtf8(PasswordLabel(stored)));
}

bool TFormPStamm::PostPerson()
{
    // The one save path of the window: the edit is posted, or the refusal is shown and the edit is
    // kept.
    return SaveOrShow(*m_table);
}

bool TFormPStamm::PostPendingEdits()
{
    // When the save is refused, the presence list is left as it is and the caller is told so.
    if (!PostPerson())
        return false;
    RebuildStatusBeforeClosing();
    return true;
}

void TFormPStamm::RebuildStatus()
{
    // The countdown is cleared first, so a scheduled quiet rebuild does not run again after this
    // one.
    m_statusCountdown = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        RebuildStatusList(m_db);
        m_statusDirty = false;
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // Held by another workstation: the list is rebuilt later on the program's own account.
        m_statusDirty = ui::IsHeldFailure(e);
        if (m_statusDirty)
            m_statusCountdown = StatusDelayTicks;
        ui::ShowFailure(e, StatusNotRebuiltText(e));
        return;
    }
    QApplication::restoreOverrideCursor();
}

void TFormPStamm::RebuildStatusLater()
{
    m_statusCountdown = 0;
    // A hold retries in ten seconds. Done or Failed end the retries, and a failure was already
    // shown once.
    if (RebuildStatusOnItsOwn(m_db) == Rebuilt::Later) {
        m_statusCountdown = StatusDelayTicks; // StatusDirty stays
        return;
    }
    m_statusDirty = false;
}

void TFormPStamm::RebuildStatusBeforeClosing()
{
    if (!m_statusDirty)
        return;
    m_statusCountdown = 0;
    // The flag is cleared before the attempt, because after a hold the retrier that Keep starts
    // takes the work over.
    m_statusDirty = false;
    // The pickers and the presence board must not keep showing a person deleted or made
    // inactive here: a rebuild the other workstation holds up goes on after the window.
    if (RebuildStatusOnItsOwn(m_db) == Rebuilt::Later)
        StatusRebuildLeft::Keep(m_db);
}

void TFormPStamm::LoadRightsGrid()
{
    if (m_rights) {
        std::string freigabe;
        // Without a current person the text stays empty, and every area shows Kein.
        if (m_table->Active() && !m_table->IsEmpty())
            freigabe = m_table->FieldByName("Freigabe").AsString();
        // The grid is detached while Load rewrites the rows, and it is bound again afterwards,
        // even after a failure.
        m_rightsSource->SetDataSet(nullptr);
        try {
            m_rights->Load(freigabe);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        m_rightsSource->SetDataSet(&m_rights->Table());
    }
    // Clicks not yet stored are forgotten in every case, also without a rights grid.
    m_rightsChanged = false;
    UpdatePasswordLabel();
}

void TFormPStamm::StoreRightsGrid()
{
    if (!m_rights)
        return;
    // Store moves through all rows of the rights table, so the grid is detached meanwhile.
    m_rightsSource->SetDataSet(nullptr);
    m_table->FieldByName("Freigabe").SetAsString(m_rights->Store());
    m_rightsSource->SetDataSet(&m_rights->Table());
    m_rightsChanged = false;
}

void TFormPStamm::RightsCellClick(const QString& field)
{
    // The Bereich column gives -1 and is ignored. So is a click on a grid that the permissions
    // have made read-only.
    const int level = RightsLevelOfColumn(Std(field));
    if (!m_rights || level < 0 || ui.dbGridRechte->ReadOnly())
        return;
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    try {
        // The edit begins before any box changes. The flag is set before Click, so a Click that
        // fails still leads to a reload on Cancel.
        EnsureEdit(*m_table); // the change log takes its snapshot, the list locks
        m_rightsChanged = true;
        m_rights->Click(level);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormPStamm::MnUebernahmeClick()
{
    if (!PostPerson()) // a pending edit is kept, not lost under the import
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The optional stays empty when the import throws, and then nothing is refreshed.
    std::optional<int> imported;
    try {
        imported = ImportPersonnel(m_db);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (!imported)
        return;
    m_statusDirty = false; // the import rebuilt the presence list with the persons
    try {
        // The list is read again and put on its first person, whose rights are then loaded.
        m_table->Refresh();
        m_table->First();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    LoadRightsGrid();
}

void TFormPStamm::SortByTitle(const QString& field)
{
    // An empty index means the column cannot be sorted by. A pending edit is saved before the
    // order changes.
    const std::string index = PersonnelSortIndex(Std(field));
    if (index.empty() || !PostPerson())
        return;
    try {
        m_table->SetIndexFieldNames(index);
        ui.dbGridMain->SetSortOrder(field);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormPStamm::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_F9) {
        // Setting the key to 0 takes it from further handling.
        key = 0;
        // The key must not create persons for a user whose rights lock the button.
        if (!ControlReadOnly(ui.BtNeu))
            BtNeuClick();
    } else if (key == Qt::Key_F12) {
        key = 0;
        // F12 saves the pending edit, with any refusal shown by PostPerson.
        PostPerson();
    }
}

bool TFormPStamm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.EditFilter && event->type() == QEvent::MouseButtonDblClick) {
        // Unchecking the button emits toggled only when it was checked, and that sets the
        // countdown to 2; the next line raises it to 3 in either case.
        ui.EditFilter->clear();
        ui.BtFilter->setChecked(false);
        m_filterCountdown = 3;
        // Returning true keeps the double-click from the entry itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPStamm::SaveBeforeClosing()
{
    // Said once: an edit that cannot be saved is dropped whole, never stored in part.
    if (!PostPerson())
        m_table->Cancel();
}

// The window leaves its tab (the main window hides it, or takes its page out of the tab
// control) before it closes; a mere change of the tab hides only its page.
bool TFormPStamm::LeavingItsTab() const
{
    if (isHidden())
        return true;
    // Walks up to the first ancestor whose parent is a stacked widget. The window leaves its tab
    // only when that stack no longer holds the ancestor; a page merely switched away from is still
    // held.
    for (const QWidget* w = this; w->parentWidget(); w = w->parentWidget())
        if (const auto* pages = qobject_cast<const QStackedWidget*>(w->parentWidget()))
            return pages->indexOf(const_cast<QWidget*>(w)) < 0;
    // Without any stacked ancestor, a visible window does not count as leaving.
    return false;
}

void TFormPStamm::hideEvent(QHideEvent* event)
{
    // Before the focus leaves an editor holding text that cannot be saved: its refusal is said
    // here, once, and the edit is dropped whole.
    if (LeavingItsTab())
        SaveBeforeClosing();
    QWidget::hideEvent(event);
}

void TFormPStamm::closeEvent(QCloseEvent* event)
{
    // Saving comes before the rebuild, because a post marks the presence list dirty.
    SaveBeforeClosing();
    RebuildStatusBeforeClosing();
    QWidget::closeEvent(event);
}

void ShowPersonnel()
{
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        return new TFormPStamm(global->AdsMain, [] { return Now(); });
    });
    // On every open the filter is applied after 3 ticks and the rights after 2, so the rights of
    // the current person load first. A status rebuild still waiting is cancelled.
    if (auto* form = static_cast<TFormPStamm*>(module.Open()))
        form->SetCountdowns(3, 2, 0);
}

} // namespace kavor::masterdata
