// While another program holds the data file: closing the main window with an edit that cannot be
// stored keeps the program and the edit, and a write that waits for its turn shows the busy
// cursor and keeps the windows drawn without running anything else. The other program is a real
// second process (db_worker).
#include "change_log_texts.h"
#include "child_process.h"
#include "main_window_start.h"
#include "test_database.h"
#include "test_install.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/windows/PStamm.h"
#include "shell/divdialogs.h"
#include "shell/windows/main.h"
#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/wait_feedback.h"
#include "ui/xdbgrid.h"

#include "ui_test_support.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kavor;
using kavor::test::ChildProcess;
using kavor::test::LogTexts;

namespace {

// Another program holds the engine's write lock on the database file (BEGIN IMMEDIATE) until
// LetGo().
class FileHeldElsewhere
{
public:
    FileHeldElsewhere(const std::filesystem::path& dataFolder, const std::filesystem::path& scratch)
        : m_stop(scratch / "los")
        , m_worker({"engine-lock", dataFolder.string(), m_stop.string()})
    {
        held = m_worker.ReadLine() == "bereit";
    }
    ~FileHeldElsewhere() { LetGo(); }

    void LetGo()
    {
        if (!held)
            return;
        held = false;
        std::ofstream(m_stop.string()) << "los\n";
        gone = m_worker.ReadLine() == "fertig" && m_worker.Wait() == 0;
    }

    bool held = false;
    bool gone = false;

private:
    std::filesystem::path m_stop;
    ChildProcess m_worker;
};

// The dialogs' recorder that notes whether the window was still seen when each error showed.
class ErrorsOver : public dialogs::Recorder
{
public:
    explicit ErrorsOver(QWidget* window)
        : m_window(window)
    {
    }
    void ShowError(const std::string& text) override
    {
        windowSeen.push_back(m_window && m_window->isVisible());
        Recorder::ShowError(text);
    }
    std::vector<bool> windowSeen;

private:
    QPointer<QWidget> m_window;
};

std::string StoredTel(db::Connection& c, int persNr)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName("Tel").AsString() : "(fehlt)";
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
        std::unique_ptr<ErrorsOver> shown;
        {
            TFormmain main;
            shown = std::make_unique<ErrorsOver>(&main);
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
        for (const int shape : probe->cursors)
            QCOMPARE(shape, static_cast<int>(Qt::WaitCursor));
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
};

QTEST_MAIN(WaitingTest)
#include "waiting_test.moc"
