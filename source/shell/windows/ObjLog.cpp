/*
 * Implements the change-log viewer on log.adt through the one instance FormLog creates. The table
 * feeds the grid, navigation buttons and read-only entry fields through one data source.
 * RefreshLog picks the index and area range, and ShowLog runs the dialog modally and posts any
 * pending edit afterwards. A one-second timer counts down while the window is hidden and closes
 * the table at zero.
 */
#include "shell/windows/ObjLog.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "ui/formstorage.h"

#include <QDateTime>
#include <QKeyEvent>

namespace kavor {

namespace {

// Ticks of the one-second timer the table stays open after the viewer is hidden.
constexpr int KeepOpenSeconds = 60;
const QString Section = QStringLiteral("ObjLog");

// Current local date plus time of day, in the form Clock returns; a part that fails to encode
// counts as 0.
double SystemNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()).value_or(0)
        + EncodeTime(t.hour(), t.minute(), t.second(), t.msec()).value_or(0);
}

// Only spaces count as blank: "   " is blank, a tab is not.
bool HasNonBlank(const std::string& text)
{
    return text.find_first_not_of(' ') != std::string::npos;
}

TFormLog* g_formLog = nullptr;

} // namespace

TFormLog::TFormLog(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , Clock(SystemNow)
    , m_db(db)
    , m_log(std::make_unique<db::Table>(db, "log.adt"))
{
    ui.setupUi(this); // forms/ObjLog.ui
    // Sorted by time, so Last in RefreshLog selects the newest entry.
    m_log->SetIndexFieldNames("ZEIT");
    m_source.SetDataSet(m_log.get());

    ui.DBGrid1->SetDataSource(&m_source);
    ui.DBGrid1->SetReadOnly(true);
    ui.DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.DBGrid1->SetColumns({{QStringLiteral("PersNr"), QStringLiteral("PersNr"), 60},
                            {QStringLiteral("Zeit"), QStringLiteral("Zeit"), 130},
                            {QStringLiteral("Bereich"), QStringLiteral("Bereich"), 100},
                            {QStringLiteral("Text"), QStringLiteral("Text"), 380}});
    ui.DBGrid1->SetLineCount(2);
    ui.DBGrid1->SetStorage(ui::QuillmarekKey, Section + QStringLiteral(".dbGrid"));
    ui.DBGrid1->RestoreLayout();

    const std::pair<ui::TDBSpeedButton*, ui::TDBSpeedButtonType> nav[] = {
        {ui.NavRefresh, ui::nbRefresh}, {ui.NavLast, ui::nbLast},   {ui.NavNext, ui::nbNext},
        {ui.NavPrior, ui::nbPrior},     {ui.NavFirst, ui::nbFirst},
    };
    for (const auto& [button, type] : nav) {
        button->SetDataButtonType(type);
        button->SetDataSource(&m_source);
    }
    const std::pair<ui::DBEdit*, const char*> edits[] = {
        {ui.EditPersNr, "PersNr"}, {ui.EditZeit, "Zeit"}, {ui.EditBereich, "Bereich"}};
    for (const auto& [edit, field] : edits) {
        edit->SetDataSource(&m_source);
        edit->SetDataField(QString::fromLatin1(field));
        edit->setReadOnly(true);
    }
    ui.MemoText->SetDataSource(&m_source);
    ui.MemoText->SetDataField(QStringLiteral("Text"));
    ui.MemoText->setReadOnly(true);
    ui.PanelEdit->setEnabled(false);

    connect(ui.BtClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.BtInfo, &QPushButton::clicked, this, [] { ShowHelpContext(HelpChangeLog); });
    // Any move of the current row may leave the free entry, which then becomes read-only again.
    connect(&m_source, &ui::DataSource::DataSetChanged, this, &TFormLog::RowMoved);
    // Every child forwards its keys here, so F9, F12 and Escape work whichever control has the
    // focus.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TFormLog::Timer1Timer);
    m_timer.start();
    StyleForm(this);
}

TFormLog::~TFormLog()
{
    // Stopped first so no tick closes the table while it is being torn down; a destructor must not
    // throw, hence the empty handler.
    m_timer.stop();
    try {
        CloseNormalized(*m_log);
    } catch (const std::exception&) {
        // the program is ending; a pending text that cannot be posted has no one to tell
    }
    m_source.SetDataSet(nullptr);
}

void TFormLog::ShowLog(const std::string& title, const std::string& area)
{
    m_closeCountdown = KeepOpenSeconds;
    setWindowTitle(QString::fromStdString("Logbuch " + title));
    m_title = title;
    m_area = area;
    try {
        // A table that cannot be opened or read shows its message, and the dialog is not opened.
        RefreshLog();
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    exec();
    try {
        // A text still pending after the dialog closes is posted; when it is refused it is dropped
        // with Cancel.
        PostNormalized(*m_log);
    } catch (const std::exception& e) {
        ShowError(e.what());
        m_log->Cancel();
    }
}

void TFormLog::RefreshLog()
{
    EnsureOpen(*m_log);
    // The index and the area's range change as one: the list reads the area's entries, never
    // the whole log under the new index in between.
    if (HasNonBlank(m_area)) {
        // Example: area "LOHN" keeps only rows whose BEREICH is LOHN, ordered by time within it.
        m_log->SetIndexAndRange("BEREICH;ZEIT", {db::Value(m_area)}, {db::Value(m_area)});
    } else {
        m_log->SetIndexFieldNames("ZEIT"); // an area's range goes with its index
        m_log->CancelRange();
    }
    m_log->Refresh(); // other workstations' entries too
    m_log->Last();
    m_source.StateTouched();
}

void TFormLog::SetEntryEditable(bool editable)
{
    ui.EditZeit->setReadOnly(!editable);
    ui.MemoText->setReadOnly(!editable);
    if (editable)
        ui.PanelEdit->setEnabled(true);
}

void TFormLog::NewEntry()
{
    try {
        EnsureOpen(*m_log);
        SetEntryEditable(true);
        // The row is posted at once with only its time, so it has a bookmark RowMoved can compare;
        // the user's text arrives later through F12 or closing.
        m_log->Append();
        m_log->FieldByName("Zeit").SetAsDateTime(Clock());
        PostNormalized(*m_log);
        m_freeEntry = m_log->GetBookmark();
        m_closeCountdown = KeepOpenSeconds;
        ui.MemoText->setFocus();
    } catch (const std::exception& e) {
        if (m_log->Editing())
            m_log->Cancel();
        SetEntryEditable(false);
        ShowError(e.what());
    }
}

void TFormLog::PostEntry()
{
    try {
        PostNormalized(*m_log);
    } catch (const std::exception& e) {
        ShowError(e.what()); // the edit stays for correction
    }
}

void TFormLog::reject()
{
    try {
        PostNormalized(*m_log);
    } catch (const std::exception& e) {
        ShowError(e.what());
        // The flag outlives the call: it is set on the first refusal and cleared only when a close
        // goes through.
        if (!m_postRefused) {
            m_postRefused = true;
            return;
        }
        m_log->Cancel();
    }
    m_postRefused = false;
    QDialog::reject();
}

void TFormLog::RowMoved()
{
    if (m_freeEntry == 0 || !m_log->Active())
        return;
    // An empty table counts as having left the entry.
    if (!m_log->IsEmpty() && m_log->GetBookmark() == m_freeEntry)
        return;
    m_freeEntry = 0;
    SetEntryEditable(false);
}

void TFormLog::Timer1Timer()
{
    if (isVisible()) {
        m_closeCountdown = KeepOpenSeconds;
        return;
    }
    // 0 means idle: already closed, or never shown, since the counter starts at 0.
    if (m_closeCountdown <= 0)
        return;
    // Example: hidden at 60, the sixtieth tick brings it to 0 and closes the table, about a minute
    // after hiding.
    if (--m_closeCountdown > 0)
        return;
    try {
        CloseNormalized(*m_log);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

bool TFormLog::HandleKey(int key)
{
    switch (key) {
    case Qt::Key_F9:
        NewEntry();
        return true;
    case Qt::Key_F12:
        PostEntry();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    default:
        return false;
    }
}

bool TFormLog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormLog::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event->key()))
        QDialog::keyPressEvent(event);
}

void TFormLog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Saved placement first; without one, centred on the parent when there is a parent.
    if (!ui::FormStorage(this, ui::QuillmarekKey, Section).RestorePlacement() && parentWidget())
        ui::CentreAt(this, parentWidget()->geometry().center());
    ui.DBGrid1->setFocus();
}

void TFormLog::hideEvent(QHideEvent* event)
{
    ui::FormStorage(this, ui::QuillmarekKey, Section).SavePlacement();
    QDialog::hideEvent(event);
}

TFormLog& FormLog(db::Connection& db)
{
    // The connection counts only on the first call; later calls return the existing viewer
    // whatever db they pass.
    if (!g_formLog)
        g_formLog = new TFormLog(db);
    return *g_formLog;
}

void ReleaseFormLog()
{
    delete g_formLog;
    g_formLog = nullptr;
}

} // namespace kavor
