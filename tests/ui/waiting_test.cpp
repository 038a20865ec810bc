// While another workstation holds the database: closing the main window with an edit that cannot
// be stored keeps the program and the edit; a write that waits for its turn shows the busy cursor
// and keeps the windows drawn without running anything else, refuses the clerk's input to the
// windows meanwhile (nothing of it runs afterwards), and after half a second shows the wait
// window, whose "Abbrechen" ends the wait as a failed save. The other workstation is a real second
// process (db_worker) on the data file, or another session on the test server.
#include "change_log_texts.h"
#include "child_process.h"
#include "main_window_start.h"
#include "server_session.h"
#include "errors_over.h"
#include "held_elsewhere.h"
#include "test_database.h"
#include "test_install.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/windows/PStamm.h"
#include "output/windows/Oreport.h"
#include "recording/buchen.h"
#include "recording/windows/Buch.h"
#include "recording/windows/auswert.h"
#include "recording/windows/buchen.h"
#include "recording/windows/status.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"
#include "shell/windows/main.h"
#include "ui/application.h"
#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/formstorage.h"
#include "ui/wait_feedback.h"
#include "ui/wait_window.h"
#include "ui/xdbgrid.h"

#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kavor;
using kavor::test::LogTexts;

namespace {

// Another program holds the engine's write lock on the database file (BEGIN IMMEDIATE) until
// LetGo().
using FileHeldElsewhere = test::HeldElsewhere;

std::string Stored(db::Connection& c, int persNr, const char* field)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName(field).AsString() : "(fehlt)";
}

std::string StoredTel(db::Connection& c, int persNr)
{
    return Stored(c, persNr, "Tel");
}

int Rows(db::Connection& c, const char* table)
{
    db::Table t(c, table);
    t.Open();
    return static_cast<int>(t.RecordCount());
}

// A widget that notes each paint while a write waits, and the cursor it was drawn under; it
// asks to be drawn again each time, and lets the other program go at its `letGoAt`-th paint.
class PaintProbe : public QWidget
{
public:
    PaintProbe(const bool& waiting, FileHeldElsewhere& holder, int letGoAt)
        : m_waiting(waiting)
        , m_holder(holder)
        , m_letGoAt(letGoAt)
    {
    }
    std::vector<int> cursors; // the override cursor's shape at each paint during the wait, or -1

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_waiting)
            return;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursors.push_back(cursor ? cursor->shape() : -1);
        if (static_cast<int>(cursors.size()) == m_letGoAt)
            m_holder.LetGo();
        update();
    }

private:
    const bool& m_waiting;
    FileHeldElsewhere& m_holder;
    int m_letGoAt;
};

// Another session of the test server holds a table locked against changes until LetGo.
class TableLockedElsewhere
{
public:
    TableLockedElsewhere(const test::TestDatabase& db, const std::string& table,
                         const std::string& mode = "EXCLUSIVE")
        : m_session(db.ConnectPath().string())
    {
        m_session.Exec("BEGIN; LOCK TABLE " + table + " IN " + mode + " MODE");
    }
    ~TableLockedElsewhere() { LetGo(); }
    void LetGo()
    {
        if (std::exchange(m_held, false))
            m_session.Exec("COMMIT");
    }

private:
    test::ServerSession m_session;
    bool m_held = true;
};

// The other workstation's hold on the database a test runs on: the data file held by another
// program, or on the server `table` locked by another session.
class HeldElsewhere
{
public:
    HeldElsewhere(const test::TestDatabase& db, const std::string& table)
    {
        if (db.GetEngine() == test::Engine::Sqlite)
            m_file = std::make_unique<FileHeldElsewhere>(db.ConnectPath(), db.Folder());
        else
            m_table = std::make_unique<TableLockedElsewhere>(db, table);
    }
    bool Held() const { return !m_file || m_file->held; }
    void LetGo()
    {
        if (m_file)
            m_file->LetGo();
        if (m_table)
            m_table->LetGo();
    }

private:
    std::unique_ptr<FileHeldElsewhere> m_file;
    std::unique_ptr<TableLockedElsewhere> m_table;
};

// Stands in front of the program's wait feedback: at each tell of a wait the feedback does its
// part first (refuses input, lets the windows draw, shows the wait window after half a second),
// then the clerk does what the test gives for that tell (counted from 1).
class ClerkDuringTheWait : public db::WaitObserver
{
public:
    ClerkDuringTheWait(ui::WaitFeedback& feedback, std::map<int, std::function<void()>> steps)
        : m_feedback(feedback)
        , m_steps(std::move(steps))
        , m_before(db::SetWaitObserver(this))
    {
    }
    ~ClerkDuringTheWait() override { db::SetWaitObserver(m_before); }

    bool Waiting(int waitedMs) override
    {
        const bool goOn = m_feedback.Waiting(waitedMs);
        const auto step = m_steps.find(++tells);
        if (step != m_steps.end())
            step->second();
        return goOn;
    }
    void TurnNotHad() override { m_feedback.TurnNotHad(); }
    void WaitEnded() override
    {
        m_feedback.WaitEnded();
        ++ended;
    }

    int tells = 0;
    int ended = 0;

private:
    ui::WaitFeedback& m_feedback;
    std::map<int, std::function<void()>> m_steps;
    db::WaitObserver* m_before;
};

ui::WaitWindow* ShownWaitWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<ui::WaitWindow*>(w); wait && wait->isVisible())
            return wait;
    return nullptr;
}

int WaitWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<ui::WaitWindow*>(w) ? 1 : 0;
    return n;
}

// Input as the window system hands it to the program now: to the window under the pointer (or
// the window with the keyboard focus), through the modality checks a modal window sets up.
int g_inputTime = 1000;

void ClickNow(QWidget* widget, QPoint at = {})
{
    if (at.isNull())
        at = widget->rect().center();
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, {}, g_inputTime += 10);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, {}, g_inputTime += 1000);
}

void KeyNow(int key, const QString& text)
{
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY(window);
    qt_handleKeyEvent(window, QEvent::KeyPress, key, {}, text);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, {}, text);
}

void TypeNow(const QString& letters)
{
    for (const QChar c : letters)
        KeyNow(c.toUpper().unicode(), c);
}

// Input the window system had kept while the program was busy: posted to the window, taken by
// the program when it next looks at its events.
void QueueClick(QWidget* widget, QPoint at = {})
{
    if (at.isNull())
        at = widget->rect().center();
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                Qt::LeftButton, Qt::NoButton, {}));
}

void QueueTyping(QWidget* window, const QString& letters)
{
    for (const QChar c : letters)
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(window->windowHandle(),
                                        new QKeyEvent(type, c.toUpper().unicode(), {}, c));
}

void QueueClose(QWidget* window)
{
    QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
}

// How the clerk ends a wait: the other lets go, or the clerk gives it up.
enum class End { OtherLetsGo, Abbrechen, Escape };

const char* EndName(End end)
{
    switch (end) {
    case End::OtherLetsGo:
        return "the other lets go";
    case End::Abbrechen:
        return "Abbrechen";
    case End::Escape:
        return "Escape";
    }
    return "";
}

// What the wait window looked like while it was up.
struct WaitWindowSeen
{
    bool shown = false;
    bool saysWhy = false;
    bool buttonTakesNoKeys = false;
    bool hasKeyboardFocus = false;
    bool overModal = false;

    void Look()
    {
        ui::WaitWindow* w = ShownWaitWindow();
        shown = w != nullptr;
        if (!w)
            return;
        saysWhy = w->ui.LabelText->text().contains(QStringLiteral("anderen Arbeitsplatz"))
            && w->ui.BtAbbrechen->text() == QStringLiteral("Abbrechen");
        buttonTakesNoKeys = w->ui.BtAbbrechen->focusPolicy() == Qt::NoFocus
            && !w->ui.BtAbbrechen->isDefault() && !w->ui.BtAbbrechen->autoDefault();
        hasKeyboardFocus = QGuiApplication::focusWindow() == w->windowHandle();
        overModal = w->windowModality() == Qt::ApplicationModal;
    }
};

// The clerk's end of the wait at its tell; `letGo` lets the other workstation go.
void EndTheWait(End end, const std::function<void()>& letGo)
{
    switch (end) {
    case End::OtherLetsGo:
        letGo();
        break;
    case End::Abbrechen: {
        ui::WaitWindow* w = ShownWaitWindow();
        QVERIFY(w);
        ClickNow(w->ui.BtAbbrechen);
        break;
    }
    case End::Escape:
        KeyNow(Qt::Key_Escape, QString());
        break;
    }
}

void SettleBookingList(recording::TFormBuch& form)
{
    for (int i = 0; i < 6 && form.FilterCountdown() > 0; ++i)
        form.Timer1Timer();
}

// "Buchzeit" of each row the bookings list shows.
QStringList ListedBookings(recording::TFormBuch& form)
{
    QStringList rows;
    auto* model = form.ui.dbGridMain->Model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->TextAt(r, "BuchzeitText");
    return rows;
}

std::vector<int> StatusList(db::Connection& c)
{
    return test::PersNrs(c, "stat.adt");
}

// The titles of the evaluation window's day grid.
QStringList ColumnTitles(recording::TFormAuswertung& form)
{
    QStringList titles;
    auto* model = form.ui.dbGridT->Model();
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

} // namespace

class WaitingTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    // A person's Tel typed and not saved, the data file held by another program, the main
    // window's close: the save fails after the busy wait with its message over the main
    // window, which stays with the personnel tab in front and the edit in its editor; nothing
    // is stored. Once the other program lets go, the next close stores the edit with its one
    // change-log entry and the window closes; its end stores nothing more.
    void ClosingTheMainWindowKeepsAnEditTheDatabaseCannotTake()
    {
        test::TestInstall inst([](db::Connection& c) {
            db::Table persons(c, "prs_main.adt");
            persons.Open();
            persons.Append();
            persons.FieldByName("PersNr").SetAsInteger(2);
            persons.FieldByName("Name").SetAsString("Kühn");
            persons.FieldByName("Tel").SetAsString("111");
            persons.FieldByName("Aktiv").SetAsBoolean(true);
            persons.Post();
        });
        ui::WaitFeedback feedback;
        db::Connection& conn = inst.global->AdsMain;
        std::unique_ptr<test::ErrorsOver> shown;
        {
            TFormmain main;
            shown = std::make_unique<test::ErrorsOver>(&main);
            test::StartMain(main, {1366, 768});
            conn.SetBusyWait(300);
            masterdata::ShowPersonnel();
            QPointer<masterdata::TFormPStamm> form = main.findChild<masterdata::TFormPStamm*>();
            QVERIFY(form);
            form->ApplyPersonnelFilter();
            QVERIFY(form->Table().FindKey({2}));
            QTest::mouseClick(form->ui.EditTel, Qt::LeftButton);
            form->ui.EditTel->selectAll();
            QTest::keyClicks(form->ui.EditTel, "999");
            QVERIFY(form->Table().Editing());
            // Another tab in front: the one whose edit stays comes forward.
            QWidget other;
            other.setWindowTitle("Andere");
            main.AddFormTab(&other);

            FileHeldElsewhere holder(inst.program.Path() / "Daten", inst.program.Path());
            QVERIFY(holder.held);
            QVERIFY(!main.close());
            QVERIFY(main.isVisible());
            QVERIFY(!form.isNull());
            QVERIFY(main.Hosts(form));
            QCOMPARE(main.ui.FormPageControl->currentWidget()->objectName(),
                     QStringLiteral("Tab") + form->objectName());
            QCOMPARE(shown->ShownTexts().size(), size_t(1));
            QCOMPARE(shown->ShownTexts()[0].kind, dialogs::Kind::Error);
            QVERIFY2(shown->ShownTexts()[0].text.find("nichts gespeichert") != std::string::npos,
                     shown->ShownTexts()[0].text.c_str());
            QCOMPARE(shown->windowSeen, std::vector<bool>{true});
            QVERIFY(form->Table().Editing());
            QCOMPARE(form->ui.EditTel->text(), QString("999"));
            QVERIFY(!QGuiApplication::overrideCursor());

            holder.LetGo();
            QVERIFY(holder.gone);
            QCOMPARE(StoredTel(conn, 2), std::string("111"));
            QVERIFY(LogTexts(conn).empty());

            main.CloseFormTab(&other);
            QVERIFY(main.close());
            QVERIFY(!main.isVisible());
            QCOMPARE(shown->ShownTexts().size(), size_t(1));
            QCOMPARE(StoredTel(conn, 2), std::string("999"));
            QCOMPARE(LogTexts(conn).size(), size_t(1));
        }
        QCOMPARE(shown->ShownTexts().size(), size_t(1));
        const auto log = LogTexts(conn);
        QCOMPARE(log.size(), size_t(1));
        QVERIFY2(log[0].starts_with("Personalnr. 2:\rTel: 111->999\r\n"), log[0].c_str());
    }

    void InputDuringAWaitIsRefusedAndNothingOfItRunsAfterwards_data()
    {
        QTest::addColumn<int>("end");
        for (const End end : {End::OtherLetsGo, End::Abbrechen, End::Escape})
            QTest::newRow(EndName(end)) << static_cast<int>(end);
    }

    // The personnel window saves person 2's Tel while another program holds the data file. The
    // clerk meanwhile clicks person 1's name, types "ABC", clicks "Neuer Eintrag" and closes the
    // main window: as input the window system kept while the program saved, and as input given
    // through it before the wait window and while that is up, keys then going to it (Return and
    // Space press nothing there). None of it runs, during the wait or after it. The other
    // letting go stores the Tel; "Abbrechen" or Escape end the wait as one that runs out ends:
    // its message, nothing stored, the edit kept; once the other has let go, saving stores it.
    void InputDuringAWaitIsRefusedAndNothingOfItRunsAfterwards()
    {
        QFETCH(int, end);
        test::TestInstall inst([](db::Connection& c) {
            db::Table persons(c, "prs_main.adt");
            persons.Open();
            for (const auto& [persNr, name] : {std::pair{1, "Arndt"}, std::pair{2, "Kühn"}}) {
                persons.Append();
                persons.FieldByName("PersNr").SetAsInteger(persNr);
                persons.FieldByName("Name").SetAsString(name);
                persons.FieldByName("Tel").SetAsString("111");
                persons.FieldByName("Aktiv").SetAsBoolean(true);
                persons.Post();
            }
        });
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        db::Connection& conn = inst.global->AdsMain;
        TFormmain main;
        test::StartMain(main, {1366, 768});
        conn.SetBusyWait(10000);
        masterdata::ShowPersonnel();
        QPointer<masterdata::TFormPStamm> form = main.findChild<masterdata::TFormPStamm*>();
        QVERIFY(form);
        form->ApplyPersonnelFilter();
        QApplication::setActiveWindow(&main);
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QTest::qWait(400); // the window's countdowns from its opening have run
        auto* grid = form->ui.dbGridMain;
        int rowOfPerson1 = -1;
        for (int r = 0; r < grid->Model()->rowCount(); ++r)
            if (grid->Model()->TextAt(r, "Name") == QStringLiteral("Arndt"))
                rowOfPerson1 = r;
        QVERIFY(rowOfPerson1 >= 0);
        int nameColumn = -1;
        for (int col = 0; col < static_cast<int>(grid->Model()->Columns().size()); ++col)
            if (grid->Model()->Columns()[static_cast<size_t>(col)].field.compare(
                    QStringLiteral("Name"), Qt::CaseInsensitive)
                == 0)
                nameColumn = col;
        QVERIFY(nameColumn >= 0);
        const QPoint nameOfPerson1 =
            grid->visualRect(grid->Model()->index(rowOfPerson1, nameColumn)).center();
        QVERIFY(form->Table().FindKey({2}));
        QTest::mouseClick(form->ui.EditTel, Qt::LeftButton);
        form->ui.EditTel->selectAll();
        QTest::keyClicks(form->ui.EditTel, "999");
        QVERIFY(form->Table().Editing());

        FileHeldElsewhere holder(inst.program.Path() / "Daten", inst.program.Path());
        QVERIFY(holder.held);
        const auto clerk = [&] {
            ClickNow(grid->viewport(), nameOfPerson1);
            TypeNow("ABC");
            ClickNow(form->ui.BtNeu);
            main.windowHandle()->close();
        };
        const auto queueTheClerk = [&] {
            QueueClick(grid->viewport(), nameOfPerson1);
            QueueTyping(&main, "ABC");
            QueueClick(form->ui.BtNeu);
            QueueClose(&main);
        };
        queueTheClerk();
        WaitWindowSeen seen;
        ClerkDuringTheWait during(feedback,
                                  {{2, clerk},
                                   {7,
                                    [&] {
                                        seen.Look();
                                        clerk();
                                        KeyNow(Qt::Key_Return, "\r");
                                        KeyNow(Qt::Key_Space, " ");
                                        queueTheClerk();
                                    }},
                                   {9, [&] {
                                        EndTheWait(End(end), [&] { holder.LetGo(); });
                                        queueTheClerk(); // taken only after the last look
                                    }}});
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(form->ui.BtPost, Qt::LeftButton);
        const auto took = std::chrono::steady_clock::now() - start;
        QTest::qWait(300); // what the program had kept would run now

        QCOMPARE(during.ended, 1);
        QVERIFY(seen.shown);
        QVERIFY(seen.saysWhy);
        QVERIFY(seen.buttonTakesNoKeys);
        QVERIFY(seen.hasKeyboardFocus);
        QVERIFY(seen.overModal);
        QCOMPARE(WaitWindows(), 0);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(main.isVisible());
        QVERIFY(main.Hosts(form));
        QCOMPARE(form->Table().FieldByName("PersNr").AsInteger(), 2);
        QCOMPARE(form->ui.EditTel->text(), QString("999"));
        QCOMPARE(Stored(conn, 1, "Name"), std::string("Arndt"));
        QCOMPARE(Rows(conn, "prs_main.adt"), 2);
        if (End(end) == End::OtherLetsGo) {
            QVERIFY(holder.gone);
            QVERIFY(shown.ShownTexts().empty());
            QVERIFY(!form->Table().Editing());
            QCOMPARE(StoredTel(conn, 2), std::string("999"));
            return;
        }
        QVERIFY(took < std::chrono::seconds(5)); // the 10 s the write could wait were not waited
        QCOMPARE(shown.Texts(), std::vector<std::string>{db::BusyError().what()});
        QVERIFY(form->Table().Editing());
        QCOMPARE(StoredTel(conn, 2), std::string("111"));
        holder.LetGo();
        QVERIFY(holder.gone);
        QTest::mouseClick(form->ui.BtPost, Qt::LeftButton);
        QCOMPARE(StoredTel(conn, 2), std::string("999"));
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
    }

    void KommtClickedAgainDuringAWaitBooksOnce_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("end");
        for (const auto engine : {test::Engine::Sqlite, test::Engine::Postgres})
            for (const End end : {End::OtherLetsGo, End::Abbrechen})
                QTest::addRow("%s, %s", test::EngineName(engine).c_str(), EndName(end))
                    << static_cast<int>(engine) << static_cast<int>(end);
    }

    // "Kommt" while the other workstation holds the database (on the server: the booking table
    // locked by another session), then "Kommt" twice more and the window's close during the
    // wait: one booking at most, no question whether to book the same time again, the window
    // still open. "Abbrechen" books nothing and says so once.
    void KommtClickedAgainDuringAWaitBooksOnce()
    {
        QFETCH(int, engine);
        QFETCH(int, end);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
        Login().LoginPersNr = 12;
        Login().LoginRights = "2222222222";
        db.Connection().SetBusyWait(10000);
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        recording::TFormbuchen form(db.Connection(),
                                    [] { return test::At("2024-03-04 08:15:59"); });
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Prepare(7, test::At("2024-03-04"));
        for (int i = 0; i < 6 && form.RefreshCountdown() > 0; ++i)
            form.Timer1Timer();

        HeldElsewhere holder(db, "buch");
        QVERIFY(holder.Held());
        QueueClick(form.ui.BtKommt);
        QueueClick(form.ui.BtKommt);
        QueueClose(&form);
        WaitWindowSeen seen;
        ClerkDuringTheWait during(feedback,
                                  {{2, [&] { ClickNow(form.ui.BtKommt); }},
                                   {7,
                                    [&] {
                                        seen.Look();
                                        ClickNow(form.ui.BtKommt);
                                        form.windowHandle()->close();
                                        KeyNow(Qt::Key_Return, "\r");
                                        QueueClick(form.ui.BtKommt);
                                    }},
                                   {9, [&] { EndTheWait(End(end), [&] { holder.LetGo(); }); }}});
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        QTest::qWait(300);

        QCOMPARE(during.ended, 1);
        QVERIFY(seen.shown);
        QVERIFY(seen.hasKeyboardFocus);
        QCOMPARE(WaitWindows(), 0);
        QVERIFY(form.isVisible());
        if (End(end) == End::OtherLetsGo) {
            QVERIFY(shown.ShownTexts().empty());
            QCOMPARE(Rows(db.Connection(), "buch.adt"), 1);
            return;
        }
        QCOMPARE(shown.Texts(), std::vector<std::string>{db::BusyError().what()});
        QCOMPARE(Rows(db.Connection(), "buch.adt"), 0);
        holder.LetGo();
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        QCOMPARE(Rows(db.Connection(), "buch.adt"), 1);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
    }

    // A write that waits for another program's lock on the file: from the first 100 ms on the
    // busy cursor shows and the windows go on drawing, a grid whose rows are not read yet
    // included (it shows them after the wait); a window's deferred save and any other timer
    // wait for the end of the wait, and then run.
    void AWaitingWriteShowsTheBusyCursorAndDrawsButRunsNoTimer()
    {
        ui::WaitFeedback feedback;
        auto db = test::TestDatabase::Create(test::Engine::Sqlite);
        db.WithPerson(7, "Kühn").WithPerson(8, "Arndt");
        db::Connection& conn = db.Connection();
        conn.SetBusyWait(10000);
        db::Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        ui::DataSource source(&persons);

        bool waiting = false;
        FileHeldElsewhere holder(db.ConnectPath(), db.Folder());
        QVERIFY(holder.held);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* grid = new ui::TXDBGrid(&window);
        grid->SetDataSource(&source);
        grid->SetColumns({{"Name", "Name", 120}});
        auto* probe = new PaintProbe(waiting, holder, 5);
        probe->setMinimumHeight(20);
        layout->addWidget(grid);
        layout->addWidget(probe);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int gridPaintsWhileWaiting = 0;
        struct CountPaints : QObject
        {
            const bool& waiting;
            int& count;
            CountPaints(const bool& w, int& c)
                : waiting(w)
                , count(c)
            {
            }
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && waiting)
                    ++count;
                return false;
            }
        } countPaints(waiting, gridPaintsWhileWaiting);
        grid->viewport()->installEventFilter(&countPaints);

        int ticksWhileWaiting = 0;
        int deferredSaves = 0;
        ui::DeferredTimer deferred;
        deferred.setInterval(100);
        connect(&deferred, &QTimer::timeout, [&] {
            ticksWhileWaiting += waiting ? 1 : 0;
            if (deferredSaves++ == 0)
                conn.ExecSQL("UPDATE prs_main SET Tel = 'später' WHERE PersNr = 8");
        });
        QTimer plain;
        plain.setInterval(10);
        connect(&plain, &QTimer::timeout, [&] { ticksWhileWaiting += waiting ? 1 : 0; });
        deferred.start();
        plain.start();

        // The grid's rows read anew (not yet shown), and the probe asks to be drawn.
        grid->SetDataSource(&source);
        probe->update();
        waiting = true;
        try {
            conn.ExecSQL("UPDATE prs_main SET Tel = '999' WHERE PersNr = 7");
        } catch (const db::Error& e) {
            QFAIL(e.what()); // the probe was not drawn during the wait: nobody let go
        }
        waiting = false;

        QVERIFY(holder.gone);
        QVERIFY2(probe->cursors.size() >= 5, qPrintable(QString::number(probe->cursors.size())));
        // The busy cursor; with the wait window, the one that keeps its arrow for "Abbrechen".
        QCOMPARE(probe->cursors.front(), static_cast<int>(Qt::WaitCursor));
        for (const int shape : probe->cursors)
            QVERIFY(shape == Qt::WaitCursor || shape == Qt::BusyCursor);
        QVERIFY(gridPaintsWhileWaiting > 0);
        QCOMPARE(ticksWhileWaiting, 0);
        QCOMPARE(deferredSaves, 0);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(StoredTel(conn, 7), std::string("999"));

        QTRY_VERIFY(deferredSaves > 0);
        QCOMPARE(StoredTel(conn, 8), std::string("später"));
        QCOMPARE(grid->Model()->TextAt(0, "Name"), QString("Kühn"));
        QCOMPARE(grid->Model()->TextAt(1, "Name"), QString("Arndt"));
    }

    void OneAbbrechenEndsTheWholeAction_data()
    {
        QTest::addColumn<int>("engine");
        for (const auto engine : {test::Engine::Sqlite, test::Engine::Postgres})
            QTest::newRow(test::EngineName(engine).c_str()) << static_cast<int>(engine);
    }

    // A handler of the clerk's that saves twice while another workstation holds the database:
    // "Abbrechen" in the first wait ends the whole action. One wait window, one message; the
    // second save gives its wait up at once, unseen. The clerk's next action waits as usual.
    void OneAbbrechenEndsTheWholeAction()
    {
        QFETCH(int, engine);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db.WithPerson(7, "Kühn");
        db::Connection& conn = db.Connection();
        conn.SetBusyWait(20000);
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        HeldElsewhere holder(db, "prs_main");
        QVERIFY(holder.Held());
        int windows = 0; // wait windows the clerk met, each given up
        std::map<int, std::function<void()>> steps;
        for (int tell = 1; tell < 400; ++tell)
            steps[tell] = [&] {
                ui::WaitWindow* w = ShownWaitWindow();
                if (!w || !w->ui.BtAbbrechen->isEnabled())
                    return;
                ++windows;
                ClickNow(w->ui.BtAbbrechen);
            };
        ClerkDuringTheWait during(feedback, steps);
        int actions = 0;
        const auto saveTwice = [&] {
            for (const char* tel : {"1", "2"}) {
                try {
                    conn.ExecSQL(std::string("UPDATE prs_main SET Tel = '") + tel
                                 + "' WHERE PersNr = 7");
                } catch (const std::exception& e) {
                    ui::ShowFailure(e);
                }
            }
            ++actions;
        };
        QTimer::singleShot(0, &window, saveTwice);
        QTRY_COMPARE_WITH_TIMEOUT(actions, 1, 30000);
        QCOMPARE(windows, 1);
        QCOMPARE(during.ended, 2);
        QCOMPARE(shown.Texts(), std::vector<std::string>{db::BusyError().what()});

        QTest::qWait(200); // the action has ended
        QTimer::singleShot(0, &window, saveTwice);
        QTRY_COMPARE_WITH_TIMEOUT(actions, 2, 30000);
        QCOMPARE(windows, 2);
        QCOMPARE(shown.Texts().size(), size_t(2));
        holder.LetGo();
        QCOMPARE(StoredTel(conn, 7), std::string());
    }

    void AListWhoseReadIsGivenUpKeepsItsRowsAndSaysSo_data()
    {
        QTest::addColumn<bool>("abbrechen");
        QTest::newRow("Abbrechen") << true;
        QTest::newRow("the wait runs out") << false;
    }

    // The bookings list steps from March to April while another session of the server holds
    // the booking table locked against every reader (LOCK TABLE ... IN ACCESS EXCLUSIVE MODE).
    // The step waits once, with one wait window; given up with "Abbrechen" or at the end of
    // its time, it says once that the list was not read (nothing of saving), and the list
    // keeps March's bookings with "März" in its month field: never an empty April. Once the
    // other lets go, "Aktualisieren" reads March again and the step reads April. (The embedded
    // engine's readers never wait for a writer: there a list's read does not wait.)
    void AListWhoseReadIsGivenUpKeepsItsRowsAndSaysSo()
    {
        QFETCH(bool, abbrechen);
        if (const std::string why = test::Unavailable(test::Engine::Postgres); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine::Postgres);
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithBooking(7, "2024-03-01 08:00")
            .WithBooking(7, "2024-03-01 16:00", 2)
            .WithBooking(7, "2024-04-02 08:00");
        Login().LoginPersNr = 12;
        Login().LoginRights = "2222222222";
        db.Connection().SetBusyWait(abbrechen ? 20000 : 1500);
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        recording::TFormBuch form(db.Connection(), [] { return test::At("2024-03-04 08:15:59"); });
        form.resize(900, 600);
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        SettleBookingList(form);
        const QStringList march = ListedBookings(form);
        QCOMPARE(march, (QStringList{"01.03.2024 08:00", "01.03.2024 16:00"}));

        TableLockedElsewhere holder(db, "buch", "ACCESS EXCLUSIVE");
        WaitWindowSeen seen;
        std::map<int, std::function<void()>> steps;
        for (int tell = 1; tell < 200; ++tell)
            steps[tell] = [&] {
                if (seen.shown)
                    return;
                seen.Look();
                if (seen.shown && abbrechen)
                    EndTheWait(End::Abbrechen, {});
            };
        ClerkDuringTheWait during(feedback, steps);
        QTest::mouseClick(form.ui.BtMonthNext, Qt::LeftButton);
        SettleBookingList(form);
        QTest::qWait(300); // a second wait or message would come now

        QCOMPARE(during.ended, 1);
        QVERIFY(seen.shown);
        QCOMPARE(WaitWindows(), 0);
        QCOMPARE(shown.Texts(),
                 std::vector<std::string>{db::ReadBusyError(db::ListNotReadText).what()});
        QVERIFY(shown.Texts()[0].find("gespeichert") == std::string::npos);
        QCOMPARE(ListedBookings(form), march);
        QCOMPARE(form.ui.cbMonat->currentText(), QString("März"));
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2024"));

        holder.LetGo();
        db.WithBooking(7, "2024-03-05 08:00");
        QTest::mouseClick(form.ui.NavRefresh, Qt::LeftButton);
        QCOMPARE(ListedBookings(form).size(), 3);
        QTest::mouseClick(form.ui.BtMonthNext, Qt::LeftButton);
        SettleBookingList(form);
        QCOMPARE(ListedBookings(form), QStringList{"02.04.2024 08:00"});
        QCOMPARE(form.ui.cbMonat->currentText(), QString("April"));
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
    }

    void ARebuildLeftByAPostMeetsAWaitQuietlyAndIsDoneLater_data()
    {
        QTest::addColumn<int>("engine");
        for (const auto engine : {test::Engine::Sqlite, test::Engine::Postgres})
            QTest::newRow(test::EngineName(engine).c_str()) << static_cast<int>(engine);
    }

    // A person's Tel is stored, and then another workstation holds the database (on the server:
    // the presence list locked by another session). The rebuild of the presence list that the
    // post left for ten seconds later meets the hold: it shows no wait window and no message,
    // a click of the clerk meanwhile counts, and it is tried again ten seconds later, done once
    // the other has let go. "Status aktualisieren" meanwhile waits as a save does and, given up,
    // says that the presence list was not brought up to date, never that nothing was saved. A
    // person deleted and the window closed while the other holds: the person leaves the
    // presence list once the other lets go, the window long gone.
    void ARebuildLeftByAPostMeetsAWaitQuietlyAndIsDoneLater()
    {
        QFETCH(int, engine);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 5}, {"Name", "Voss"}, {"Aktiv", true}});
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
        db::Connection& conn = db.Connection();
        conn.SetBusyWait(20000);
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        auto form = std::make_unique<masterdata::TFormPStamm>(
            conn, [] { return test::At("2026-03-02 10:00"); });
        form->resize(1000, 700);
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->ApplyPersonnelFilter();
        QVERIFY(form->Table().FindKey({3}));
        form->Table().Edit();
        form->Table().FieldByName("Tel").SetAsString("4711");
        QVERIFY(form->PostPerson());
        QCOMPARE(StoredTel(conn, 3), std::string("4711"));
        QVERIFY(form->StatusDirty());
        QCOMPARE(form->StatusCountdown(), 100);

        auto holder = std::make_unique<HeldElsewhere>(db, "stat");
        QVERIFY(holder->Held());
        ClerkDuringTheWait unseen(feedback, {});
        QueueClick(form->ui.CbNurAktive);
        for (int tick = 0; tick < 100; ++tick)
            form->Timer1Timer();
        QCOMPARE(unseen.tells, 0);
        QCOMPARE(WaitWindows(), 0);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(shown.ShownTexts().empty());
        QVERIFY(form->StatusDirty());
        QCOMPARE(form->StatusCountdown(), 100); // tried again ten seconds later
        QCOMPARE(StatusList(conn), std::vector<int>{});
        QCoreApplication::processEvents();
        QVERIFY(form->ui.CbNurAktive->isChecked()); // the clerk's click was not taken

        {
            ClerkDuringTheWait during(feedback, {{7, [] { EndTheWait(End::Abbrechen, {}); }}});
            QAction* status = form->ui.BtMenu->menu()->actions().at(0);
            QCOMPARE(status->text(), QString("Status aktualisieren"));
            status->trigger();
            QCOMPARE(during.ended, 1);
        }
        QCOMPARE(shown.Texts().size(), size_t(1));
        QVERIFY2(shown.Texts()[0].find("Status (die Anwesenheitsliste) wurde nicht aktualisiert")
                     != std::string::npos,
                 shown.Texts()[0].c_str());
        QVERIFY(shown.Texts()[0].find("gespeichert") == std::string::npos);
        QVERIFY(form->StatusDirty());
        QCOMPARE(StatusList(conn), std::vector<int>{});

        holder->LetGo();
        for (int tick = 0; tick < 100; ++tick)
            form->Timer1Timer();
        QCOMPARE(StatusList(conn), (std::vector<int>{3, 5}));
        QVERIFY(!form->StatusDirty());

        // Person 5 deleted; the window closed while the other holds the database.
        QVERIFY(form->Table().FindKey({5}));
        shown.QueueAnswers({true});
        form->ui.BtLoeschen->click();
        QCOMPARE(Rows(conn, "prs_main.adt"), 1);
        holder = std::make_unique<HeldElsewhere>(db, "stat");
        QVERIFY(holder->Held());
        {
            ClerkDuringTheWait closing(feedback, {});
            form->close();
            form.reset();
            QCOMPARE(closing.tells, 0);
        }
        QCOMPARE(shown.ShownTexts().size(), size_t(2)); // the question, and the message above
        QCOMPARE(StatusList(conn), (std::vector<int>{3, 5}));
        holder->LetGo();
        QTRY_COMPARE_WITH_TIMEOUT(StatusList(conn), std::vector<int>{3}, 30000);
        QCOMPARE(shown.ShownTexts().size(), size_t(2));
    }

    void TheBoardsMinuteMeetsAWaitQuietly_data()
    {
        QTest::addColumn<int>("engine");
        for (const auto engine : {test::Engine::Sqlite, test::Engine::Postgres})
            QTest::newRow(test::EngineName(engine).c_str()) << static_cast<int>(engine);
    }

    // The presence board's recomputation, which its timer starts, meets another workstation's
    // hold on the presence list: no wait window, no message; it is tried again ten seconds
    // later and writes the states once the other has let go.
    void TheBoardsMinuteMeetsAWaitQuietly()
    {
        QFETCH(int, engine);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db.WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}})
            .WithBooking(7, "2024-03-04 08:00", 1);
        db::Connection& conn = db.Connection();
        conn.SetBusyWait(20000);
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        recording::TformStatus board(conn, [] { return test::At("2024-03-04 12:00"); });
        const auto status = [&] {
            db::Table stat(conn, "stat.adt");
            stat.Open();
            stat.First();
            return stat.FieldByName("Status").AsString();
        };

        auto holder = std::make_unique<HeldElsewhere>(db, "stat");
        QVERIFY(holder->Held());
        ClerkDuringTheWait unseen(feedback, {});
        for (int tick = 0; tick < 5; ++tick)
            board.Timer1Timer();
        QCOMPARE(unseen.tells, 0);
        QCOMPARE(WaitWindows(), 0);
        QVERIFY(shown.ShownTexts().empty());
        QCOMPARE(board.RefreshCountdown(), 100);
        QCOMPARE(status(), std::string());

        holder->LetGo();
        for (int tick = 0; tick < 100; ++tick)
            board.Timer1Timer();
        QCOMPARE(status(), std::string("Anwesend"));
        QCOMPARE(board.RefreshCountdown(), 600);
        QVERIFY(shown.ShownTexts().empty());
    }

    void AWindowShownDuringAWaitReadsAfterIt_data()
    {
        QTest::addColumn<int>("engine");
        for (const auto engine : {test::Engine::Sqlite, test::Engine::Postgres})
            QTest::newRow(test::EngineName(engine).c_str()) << static_cast<int>(engine);
    }

    // The evaluation window is hidden and shown again while a save waits for another
    // workstation, as a window restored from the task bar is shown in the middle of the wait.
    // The rest of its show step runs at once (the lower panel gets its stored height), and the
    // account columns, which the waiting connection cannot read, are read once the wait is
    // over: an account given a column meanwhile shows then, and no error box follows.
    void AWindowShownDuringAWaitReadsAfterIt()
    {
        QFETCH(int, engine);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db.WithRow("zk_main.adt", {{"Nummer", 1}, {"Index", 1}, {"Name", "IST"}, {"Spalte", 1}});
        db::Connection& conn = db.Connection();
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        SystemSettings settings;
        recording::TFormAuswertung form(conn, settings,
                                        [] { return test::At("2024-04-15 12:00"); });
        form.resize(1200, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(ColumnTitles(form).contains("IST"));

        // Shown again with a stored height of the lower panel: what the splitter makes of it.
        const auto showAgain = [&](int bottom) {
            form.hide();
            ui::FormStorage(&form, ui::QuillmarekKey, QStringLiteral("Auswertung"))
                .SetValue(QStringLiteral("PanelBottomheight"), bottom);
            form.show();
            return form.ui.Splitter->sizes().value(1);
        };
        const int bottom120 = showAgain(120);
        QVERIFY(showAgain(200) != bottom120);
        db.WithRow("zk_main.adt", {{"Nummer", 2}, {"Index", 2}, {"Name", "SOLL"}, {"Spalte", 2}});

        conn.SetBusyWait(20000);
        HeldElsewhere holder(db, "prs_main");
        QVERIFY(holder.Held());
        int bottomDuring = -1;
        QStringList titlesDuring;
        ClerkDuringTheWait during(feedback,
                                  {{2,
                                    [&] {
                                        bottomDuring = showAgain(120);
                                        titlesDuring = ColumnTitles(form);
                                    }},
                                   {4, [&] { holder.LetGo(); }}});
        conn.ExecSQL("UPDATE prs_main SET Tel = 'x' WHERE PersNr = -1");
        QTest::qWait(300); // the read, or a box, after the wait

        QCOMPARE(during.ended, 1);
        QCOMPARE(bottomDuring, bottom120);
        QVERIFY(!titlesDuring.contains("SOLL"));
        QVERIFY(ColumnTitles(form).contains("SOLL"));
        QCOMPARE(shown.Texts(), std::vector<std::string>{});
    }

    void TheScriptEditorShownDuringAWaitListsItsTablesAfterIt_data()
    {
        AWindowShownDuringAWaitReadsAfterIt_data();
    }

    // The script editor restored from the task bar while a save waits: its table list, which
    // the waiting connection cannot read, is filled once the wait is over, without an error box.
    void TheScriptEditorShownDuringAWaitListsItsTablesAfterIt()
    {
        QFETCH(int, engine);
        if (const std::string why = test::Unavailable(test::Engine(engine)); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine(engine));
        db::Connection& conn = db.Connection();
        ui::WaitFeedback feedback;
        dialogs::Recorder shown;
        output::TFormODAReport form(conn, "");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int tables = form.ui.cboxTabelle->count();
        QVERIFY(tables > 0);

        conn.SetBusyWait(20000);
        HeldElsewhere holder(db, "prs_main");
        QVERIFY(holder.Held());
        int tablesDuring = -1;
        ClerkDuringTheWait during(feedback, {{2,
                                              [&] {
                                                  form.hide();
                                                  form.show();
                                                  tablesDuring = form.ui.cboxTabelle->count();
                                              }},
                                             {4, [&] { holder.LetGo(); }}});
        conn.ExecSQL("UPDATE prs_main SET Tel = 'x' WHERE PersNr = -1");
        QTest::qWait(300); // the read, or a box, after the wait

        QCOMPARE(during.ended, 1);
        QCOMPARE(tablesDuring, tables); // as it was: not read in the middle of the wait
        QCOMPARE(form.ui.cboxTabelle->count(), tables);
        QCOMPARE(shown.Texts(), std::vector<std::string>{});
        form.hide();
    }
};

// The program's application: an exception that escapes a handler is shown as the program shows
// it, and the program goes on.
int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WaitingTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "waiting_test.moc"
