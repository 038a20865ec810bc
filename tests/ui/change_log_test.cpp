// The change-log viewer on a real database: one area or all, newest selected; F9 writes a free
// entry at once and F12 posts its text; a text left pending is posted when the viewer closes;
// log.adt closes 60 seconds after the viewer was hidden; "Info anzeigen" opens context 3.
#include "db/table.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/ObjLog.h"
#include "shell/divdialogs.h"
#include "shell/windows/ObjLog.h"
#include "test_database.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// Runs act on the change-log viewer once it is up. A 5 ms timer polls for a TFormLog as the active
// modal widget, so it is armed before ShowLog and fires inside the viewer's modal loop. Ticks
// before the viewer appears return without doing anything.
void OnViewer(std::function<void(TFormLog&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* form = qobject_cast<TFormLog*>(QApplication::activeModalWidget());
        if (!form)
            return;
        // The timer is stopped before act runs, because act sends keys and so processes events; a
        // tick inside act would otherwise call act a second time. It uses deleteLater because the
        // timer is still emitting this very signal.
        timer->stop();
        timer->deleteLater();
        act(*form);
        // A viewer that act leaves open is rejected, so ShowLog returns and the test goes on.
        if (form->isVisible())
            form->reject();
    });
    timer->start();
}

// Reads one field's text for each row of the viewer's grid, top to bottom, which is the order the
// cases compare against.
QStringList Column(TFormLog& form, const char* field)
{
    QStringList out;
    auto* model = form.ui.DBGrid1->Model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->TextAt(r, QString::fromLatin1(field));
    return out;
}

// Entries written out of time order, so that the viewer's order is its index's.
TestDatabase WithEntries()
{
    auto db = TestDatabase::Create();
    auto& c = db.Connection();
    AddLogEntry(c, AreaAccounts, "Konto neu", 1, At("2024-03-04 10:00"));
    AddLogEntry(c, AreaPersonnel, "Name", 1, At("2024-03-01 08:00"));
    AddLogEntry(c, AreaAccounts, "Konto alt", 2, At("2024-03-02 09:00"));
    AddLogEntry(c, AreaSettings, "AUTOZEIT", 1, At("2024-03-03 07:00"));
    return db;
}

// One stored log row, each field in the table's string form, e.g. Zeit as "10.03.2024 09:30:00".
struct LogRow
{
    std::string text, zeit, bereich, persNr;
};

// Reads log.adt through its own table on the ZEIT index, so the result follows the stored times
// and back() is the entry with the latest Zeit, whatever the viewer shows.
std::vector<LogRow> Stored(TestDatabase& db)
{
    db::Table t(db.Connection(), "log.adt");
    t.SetIndexFieldNames("ZEIT");
    t.Open();
    std::vector<LogRow> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back({t.FieldByName("Text").AsString(), t.FieldByName("Zeit").AsString(),
                       t.FieldByName("Bereich").AsString(), t.FieldByName("PersNr").AsString()});
    return out;
}

} // namespace

class ChangeLogViewerTest : public QObject
{
    Q_OBJECT

private:
    // Folder for the isolated user settings; it lives as long as the test object.
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
    }

    // With the entries of WithEntries, all areas read in time order: Name (01.03.), Konto alt
    // (02.03.), AUTOZEIT (03.03.), Konto neu (04.03.). Each case shows the same form again; the
    // current row is the last one, and the memo shows its text.
    void ShowsOneAreaOrAllNewestSelected()
    {
        auto db = WithEntries();
        // Records any dialog; the test ends by requiring that none was shown.
        dialogs::Recorder rec;
        TFormLog form(db.Connection());
        struct Case
        {
            const char* title;
            const char* area;
            QStringList texts;
        };
        // An empty area reads all entries. An area without entries gives an empty list, no current
        // row and an empty memo.
        const Case cases[] = {
            {"Zeitkonten", AreaAccounts, {"Konto alt", "Konto neu"}},
            {"Personalstamm", AreaPersonnel, {"Name"}},
            {"Alle Änderungen", "", {"Name", "Konto alt", "AUTOZEIT", "Konto neu"}},
            {"Zeitmodelle", AreaTimeModels, {}},
        };
        for (const auto& c : cases) {
            QString caption, current, memo;
            QStringList texts;
            OnViewer([&](TFormLog& f) {
                caption = f.windowTitle();
                texts = Column(f, "Text");
                // row() is -1 when the list is empty, so current stays empty then.
                const int row = f.ui.DBGrid1->currentIndex().row();
                current = row >= 0 ? f.ui.DBGrid1->Model()->TextAt(row, "Text") : QString();
                memo = f.ui.MemoText->toPlainText();
                // Escape closes the viewer itself; OnViewer's reject is only the fallback.
                QTest::keyClick(f.ui.DBGrid1, Qt::Key_Escape);
                QVERIFY(!f.isVisible());
            });
            form.ShowLog(c.title, c.area);
            // The caption is "Logbuch " followed by the area's title.
            QCOMPARE(caption, QString("Logbuch ") + QString::fromUtf8(c.title));
            QCOMPARE(texts, c.texts);
            QCOMPARE(current, c.texts.isEmpty() ? QString() : c.texts.back());
            QCOMPARE(memo, current);
        }
        QVERIFY(rec.ShownTexts().empty());
    }

    // Going from all entries to one area, the list reads the area's entries only: the index was
    // once switched before the range was set, and the list read the whole log in between.
    void AnAreaAfterAllEntriesIsReadWithoutTheWholeLog()
    {
        auto db = WithEntries();
        dialogs::Recorder rec;
        TFormLog form(db.Connection());
        // The first showing only loads all entries and closes at once.
        OnViewer([](TFormLog&) {});
        form.ShowLog("Alle Änderungen", "");
        auto* model = form.ui.DBGrid1->Model();
        std::vector<int> read; // the rows of each reading of the list
        // Counts the rows at every model reset during the second showing; each reading must hold
        // Konto alt and Konto neu only, that is 2 rows, never the 4 of the whole log.
        const auto reset = QObject::connect(model, &QAbstractItemModel::modelReset, model,
                                            [&] { read.push_back(model->rowCount()); });
        QStringList texts;
        OnViewer([&](TFormLog& f) { texts = Column(f, "Text"); });
        form.ShowLog("Zeitkonten", AreaAccounts);
        // Disconnected once the second showing returns, so only its resets are counted.
        QObject::disconnect(reset);
        QCOMPARE(texts, (QStringList{"Konto alt", "Konto neu"}));
        QVERIFY(!read.empty());
        for (const int rows : read)
            QCOMPARE(rows, 2);
        QVERIFY(rec.ShownTexts().empty());
    }

    void F9WritesAFreeEntryAndF12PostsItsText()
    {
        auto db = WithEntries();
        dialogs::Recorder rec;
        TFormLog form(db.Connection());
        // A fixed clock makes the free entry's time known: 10.03.2024 09:30, stored as "10.03.2024
        // 09:30:00".
        form.Clock = [] { return At("2024-03-10 09:30"); };
        OnViewer([&](TFormLog& f) {
            // Before F9 the memo is read-only and the edit panel disabled.
            QVERIFY(f.ui.MemoText->isReadOnly());
            QVERIFY(!f.ui.PanelEdit->isEnabled());
            QTest::keyClick(f.ui.DBGrid1, Qt::Key_F9);
            // written at once, with the time only
            const auto rows = Stored(db);
            // The four seeded entries plus the free one.
            QCOMPARE(rows.size(), size_t(5));
            QCOMPARE(rows.back().zeit, std::string("10.03.2024 09:30:00"));
            QCOMPARE(rows.back().persNr, std::string());
            QCOMPARE(rows.back().bereich, std::string());
            QVERIFY(f.ui.PanelEdit->isEnabled());
            QVERIFY(!f.ui.MemoText->isReadOnly());
            QVERIFY(!f.ui.EditZeit->isReadOnly());

            QTest::keyClicks(f.ui.MemoText, "Notiz");
            // F12 posts the typed text into the free entry, which stays one row, so the grid still
            // has 5.
            QTest::keyClick(f.ui.MemoText, Qt::Key_F12);
            QCOMPARE(Stored(db).back().text, std::string("Notiz"));
            QCOMPARE(Column(f, "Text").size(), 5);

            f.LogTable().Prior(); // another entry: read-only again
            QVERIFY(f.ui.MemoText->isReadOnly());
            QVERIFY(f.ui.EditZeit->isReadOnly());

            // a second free entry whose text is still being typed when the viewer closes
            QTest::keyClick(f.ui.DBGrid1, Qt::Key_F9);
            QTest::keyClicks(f.ui.MemoText, "offen");
            // Escape closes the viewer with "offen" typed but not posted; after ShowLog the log
            // holds 6 rows, the last with that text.
            QTest::keyClick(f.ui.MemoText, Qt::Key_Escape);
            QVERIFY(!f.isVisible());
        });
        form.ShowLog("Alle Änderungen", "");
        const auto rows = Stored(db);
        QCOMPARE(rows.size(), size_t(6));
        QCOMPARE(rows.back().text, std::string("offen"));
        QVERIFY(rec.ShownTexts().empty());
    }

    void RefusedTimeKeepsTheViewerOpenForCorrection()
    {
        auto db = WithEntries();
        dialogs::Recorder rec;
        TFormLog form(db.Connection());
        form.Clock = [] { return At("2024-03-10 09:30"); };
        OnViewer([&](TFormLog& f) {
            // F9 makes the free entry's time field editable, and "31.02.2024" is not a date.
            QTest::keyClick(f.ui.DBGrid1, Qt::Key_F9);
            f.ui.EditZeit->selectAll();
            QTest::keyClicks(f.ui.EditZeit, "31.02.2024");
            // Escape tries to close; the refused time shows one message and keeps both the viewer
            // and the typed text.
            QTest::keyClick(f.ui.EditZeit, Qt::Key_Escape);
            QVERIFY(f.isVisible()); // refused: open, the text kept for correction
            QCOMPARE(rec.ShownTexts().size(), size_t(1));
            QCOMPARE(f.ui.EditZeit->text(), QString("31.02.2024"));
            f.ui.EditZeit->selectAll();
            QTest::keyClicks(f.ui.EditZeit, "11.03.2024 07:15");
            QTest::keyClick(f.ui.EditZeit, Qt::Key_Escape);
            QVERIFY(!f.isVisible());
        });
        form.ShowLog("Alle Änderungen", "");
        QCOMPARE(Stored(db).back().zeit, std::string("11.03.2024 07:15:00"));
        // The one message names the bad date.
        QVERIFY(rec.ShownTexts()[0].text.find("kein gültiges Datum") != std::string::npos);
    }

    void LogClosesSixtySecondsAfterTheViewerWasHidden()
    {
        auto db = WithEntries();
        dialogs::Recorder rec;
        TFormLog form(db.Connection());
        // The form's own timer is stopped so that only the explicit Timer1Timer calls count down.
        form.Timer1().stop();
        OnViewer([&](TFormLog& f) {
            // While the viewer is shown, 100 ticks leave the countdown at 60.
            for (int i = 0; i < 100; ++i)
                f.Timer1Timer(); // shown: the countdown stands at 60
            QCOMPARE(f.CloseCountdown(), 60);
            f.reject();
        });
        form.ShowLog("Zeitkonten", AreaAccounts);
        QVERIFY(form.LogTable().Active());
        // After the viewer is hidden, 59 ticks keep log.adt open and the 60th closes it.
        for (int i = 0; i < 59; ++i)
            form.Timer1Timer();
        QVERIFY(form.LogTable().Active());
        form.Timer1Timer();
        QVERIFY(!form.LogTable().Active());

        // shown again: opened again
        OnViewer([&](TFormLog& f) {
            QCOMPARE(Column(f, "Text").size(), 2);
            f.reject();
        });
        // Showing again reopens the table with the area's two entries.
        form.ShowLog("Zeitkonten", AreaAccounts);
        QVERIFY(form.LogTable().Active());
    }

    void InfoOpensTheChangeLogHelp()
    {
        auto db = WithEntries();
        std::vector<std::uintptr_t> contexts;
        // The hook records the data argument of each HH_HELP_CONTEXT call and answers 0.
        SetHtmlHelpEntry([&](std::uintptr_t, const std::string&, unsigned command,
                             std::uintptr_t data) -> std::intptr_t {
            if (command == HH_HELP_CONTEXT)
                contexts.push_back(data);
            return 0;
        });
        TFormLog form(db.Connection());
        OnViewer([&](TFormLog& f) {
            f.ui.BtInfo->click();
            QVERIFY(f.isVisible());
            f.ui.BtClose->click(); // "Fenster schliessen"
            QVERIFY(!f.isVisible());
        });
        form.ShowLog("Alle Änderungen", "");
        // Removed before contexts goes out of scope, since the hook holds it by reference.
        SetHtmlHelpEntry(nullptr);
        // Exactly one context request came from the info button, for context 3.
        QCOMPARE(contexts, std::vector<std::uintptr_t>({3}));
    }
};

QTEST_MAIN(ChangeLogViewerTest)
#include "change_log_test.moc"
