// The report-script editor window on a real database with a recording script host: the test run
// puts the caret on the error, a loaded file counts as modified and closing asks to save, saving
// to a file, search and replace, templates, the limited undo, the margin line and end-of-text
// mark, the layout on laptop screens, and archiving into and restoring from the history.
#include "output/windows/Oreport.h"

#include "script_fixture.h"

#include "db/table.h"
#include "shell/windows/MInfo.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/divdialogs.h"
#include "shell/windows/error.h"
#include "shell/windows/input4.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace kavor;
using namespace kavor::output;

namespace {

std::string Stored(db::Connection& c, const std::string& name)
{
    return LoadScript(c, name).value_or("(missing)");
}

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The progress window, boxes and inputs as real windows, and test runs as the program makes them:
// develop runs while the editor shows, on the real clock. The editor is modal, as exec() shows it.
struct RealWindows
{
    output::test::ScriptBench bench;
    WindowDialogs& windows = InstallWindowDialogs();
    std::unique_ptr<TFormODAReport> form;

    RealWindows(const std::string& name, const std::string& script)
    {
        bench.Store(name, script);
        form = std::make_unique<TFormODAReport>(bench.db.Connection(), name);
        form->now = [] { return output::test::ScriptNow(); };
        bench.host.DevelopMode = [this] { return form->isVisible(); };
        bench.host.Seconds = SteadySeconds;
    }
    ~RealWindows()
    {
        form.reset();
        dialogs::SetProvider(nullptr);
    }
    bool Show()
    {
        if (!form->LoadScript())
            return false;
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        form->activateWindow();
        form->ui.Editor->setFocus(); // where the clerk was typing
        return QTest::qWaitForWindowActive(form.get());
    }
    TFormMInfo& Progress() { return windows.FormMInfo(); }
};

// A key as the keyboard gives it: through the window system, which holds it back from a window
// that a modal one blocks.
void TypeKey(QWidget* window, Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
}

// A click as the mouse gives it, through the window system to the button's window.
void ClickThroughWindow(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(window, button->rect().center()));
}

// Closes the message box that is up, if one is, its text added to box: whether there was one.
bool CloseMessageBox(QString& box)
{
    auto* dialog = qobject_cast<TFormDialogs*>(QApplication::activeModalWidget());
    if (!dialog)
        return false;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        box += label->text();
    dialog->close();
    return true;
}

} // namespace

class ReportEditorWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { kavor::test::IsolateUserSettings(m_settings.path()); }

    void TestRunSavesAndPutsTheCaretOnTheError()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        form.now = [] { return output::test::ScriptNow(); };
        QVERIFY(form.LoadScript());
        QCOMPARE(form.windowTitle(), QString("Report Script LISTE"));
        form.show();
        form.ui.Editor->selectAll();
        form.ui.Editor->insertPlainText("NL;\nNL;\n  PUT X, 'a';\nNL;"); // as typed
        QVERIFY(form.Modified());
        QCOMPARE(form.ui.Labelstat->text(), QString("Geändert"));

        QTest::mouseClick(form.ui.Btstart, Qt::LeftButton);

        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("NL;\nNL;\n  PUT X, 'a';\nNL;"));
        QVERIFY(!form.Modified());
        QVERIFY(bench.handOvers.empty());
        QCOMPARE(bench.dialogs.ShownTexts().size(), size_t(1)); // the run's error box
        const QTextCursor caret = form.ui.Editor->textCursor();
        QCOMPARE(caret.blockNumber(), 2);
        QCOMPARE(QString::number(LastScriptRun().ErrorLine), QString("3"));
        QCOMPARE(caret.positionInBlock() + 1, LastScriptRun().ErrorColumn);
        QCOMPARE(LastScriptRun().ErrorOffset, 0); // used up
    }

    // A test run whose query never ends: "Abbruch" takes the click although the editor is modal,
    // the run ends at once with the message a print run gives, and keys typed meanwhile do not
    // reach the script.
    void AbbruchStopsAnEndlessQueryOfATestRun()
    {
        const std::string script =
            "ALIAS = 'K';\nSQL.T1 = 'WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
            "FROM r) SELECT COUNT(*) AS c FROM r';\nFOR T1 { PUT V, T1.C; };\nPUT V, 'Ende';";
        RealWindows w("ENDLOS", script);
        QVERIFY(w.Show());
        bool typedEarly = false, clicked = false, forced = false;
        double clickedAt = 0;
        QString box;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (CloseMessageBox(box))
                return;
            if (auto* list = qobject_cast<TFormError*>(QApplication::activeModalWidget())) {
                // the trace of the run: the stopped query
                list->close();
                return;
            }
            TFormMInfo& progress = w.Progress();
            if (!progress.isVisible())
                return;
            if (!typedEarly) { // "Execute" shows, "Abbruch" is not offered yet
                TypeKey(w.form.get(), Qt::Key_X);
                typedEarly = true;
            }
            if (!clicked && progress.ui.BtAbbruch->isEnabled()) {
                TypeKey(w.form.get(), Qt::Key_Y);
                ClickThroughWindow(progress.ui.BtAbbruch);
                clickedAt = SteadySeconds();
                clicked = true;
            } else if (clicked && !forced && SteadySeconds() - clickedAt > 15) {
                forced = true; // the click went nowhere: end the run without the window
                CancelProgress();
            }
        });
        watch.start(0);
        QTest::mouseClick(w.form->ui.Btstart, Qt::LeftButton);
        watch.stop();

        QVERIFY(typedEarly);
        QVERIFY(clicked);
        QVERIFY2(!forced, "Abbruch took no click"); // the click ended the run before the guard
        QVERIFY2(box.contains("Abbruch durch den Benutzer"), qPrintable(box));
        QVERIFY(w.bench.handOvers.empty());
        QCOMPARE(w.form->ui.Editor->toPlainText(), QString::fromStdString(script));
        QVERIFY(!w.form->Modified());
        QCOMPARE(Stored(w.bench.db.Connection(), "ENDLOS"), script);
        QVERIFY(!w.Progress().isVisible());
        QVERIFY(w.form->isEnabled()); // the editor takes input again
        TypeKey(w.form.get(), Qt::Key_Z);
        QVERIFY(w.form->ui.Editor->toPlainText().contains(QLatin1Char('z')));
    }

    // QUERY in a test run: its input lies open, with no progress window over it; the progress
    // window comes back for the rest of the run and the run uses the typed value.
    void QueryOfATestRunIsNotCoveredByTheProgressWindow()
    {
        RealWindows w("FRAGE",
                      "QUERY 'Auswahl', 'Bitte die Person angeben', 'Person', P1;\n"
                      "PUT V, 'Person ' ++ P1;\nNL;\nNL;\nNL;");
        QVERIFY(w.Show());
        bool shownBefore = false, coveredDuring = false, asked = false, backAfter = false;
        QString box;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (CloseMessageBox(box))
                return;
            if (auto* input = qobject_cast<TFormInputx*>(QApplication::activeModalWidget())) {
                coveredDuring = coveredDuring || w.Progress().isVisible();
                input->ui.Edit1->setText("7");
                input->ui.BtOk->click();
                asked = true;
                return;
            }
            if (w.Progress().isVisible())
                (asked ? backAfter : shownBefore) = true;
        });
        watch.start(0);
        QTest::mouseClick(w.form->ui.Btstart, Qt::LeftButton);
        watch.stop();

        QVERIFY2(box.isEmpty(), qPrintable(box));
        QVERIFY(asked);
        QVERIFY(shownBefore); // "Execute" showed before the question
        QVERIFY2(!coveredDuring, "the progress window lay over the QUERY input");
        QVERIFY(backAfter);
        QCOMPARE(w.bench.handOvers.size(), size_t(1));
        QVERIFY(std::any_of(w.bench.target.calls.begin(), w.bench.target.calls.end(),
                            [](const std::string& call) { return call.ends_with("[Person 7]"); }));
        QVERIFY(!w.Progress().isVisible());
    }

    // Another workstation saved the script while it was edited here: "Speichern" says so and
    // keeps the text typed here; the next save overwrites knowingly.
    void ASaveOverAnotherWorkstationsSaveIsRefusedOnce()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        form.now = [] { return output::test::ScriptNow(); };
        QVERIFY(form.LoadScript());
        form.ui.Editor->selectAll();
        form.ui.Editor->insertPlainText("PUT X, 'hier';");
        {
            db::Connection other;
            kavor::test::PointAt(other, bench.db.ConnectPath());
            SaveScript(other, "LISTE", "PUT X, 'dort';", output::test::ScriptNow(), 3, "Arndt");
        }

        QTest::mouseClick(form.ui.BtSave, Qt::LeftButton);
        QCOMPARE(bench.dialogs.ShownTexts().size(), size_t(1));
        QVERIFY(bench.dialogs.ShownTexts()[0].text.find("anderen Arbeitsplatz")
                != std::string::npos);
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT X, 'dort';"));
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT X, 'hier';"));
        QVERIFY(form.Modified());

        QTest::mouseClick(form.ui.BtSave, Qt::LeftButton);
        QCOMPARE(bench.dialogs.ShownTexts().size(), size_t(1));
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT X, 'hier';"));
        QVERIFY(!form.Modified());
    }

    // A text beyond what a script may hold is not stored, neither by "Speichern" nor before a
    // test run (which then does not start); the box says why, and the text stays in the editor.
    void AScriptBeyondTheBoundIsNotSavedAndStaysInTheEditor()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        form.now = [] { return output::test::ScriptNow(); };
        QVERIFY(form.LoadScript());
        const QString line = QString("PUT V, '%1';\n").arg(QString(80, QLatin1Char('x')));
        const QString text = line.repeated(static_cast<int>(MaxScriptBytes / line.size()) + 1);
        form.ui.Editor->selectAll();
        form.ui.Editor->insertPlainText(text); // as pasted

        QTest::mouseClick(form.ui.BtSave, Qt::LeftButton);
        QTest::mouseClick(form.ui.Btstart, Qt::LeftButton);
        QCOMPARE(bench.dialogs.ShownTexts().size(), size_t(2));
        for (const auto& shown : bench.dialogs.ShownTexts())
            QVERIFY2(shown.text.starts_with("Script \"LISTE\" ist zu groß (mehr als 1 MB)"),
                     shown.text.c_str());
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("NL;"));
        QVERIFY(bench.handOvers.empty());
        QVERIFY(form.Modified());
        QCOMPARE(form.ui.Editor->toPlainText(), text);
    }

    // A stored text beyond the bound (written past the program) is not loaded: the box says
    // why, and the editor stays empty without offering to make the script anew.
    void AStoredScriptBeyondTheBoundIsNotLoaded()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", std::string(MaxScriptBytes, ' '));
        bench.db.Connection().ExecSQL(
            "UPDATE qrdscript SET Script = Script || 'NL;' WHERE Name = 'LISTE'");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(!form.LoadScript());
        QCOMPARE(bench.dialogs.Texts(),
                 std::vector<std::string>{"Script \"LISTE\" ist zu groß (mehr als 1 MB)"});
        QVERIFY(form.ui.Editor->toPlainText().isEmpty());
        QVERIFY(!form.Modified());
    }

    void LoadedFileCountsAsModifiedAndClosingAsks()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        const std::string file = (bench.db.Folder() / "liste.qrd").string();
        std::ofstream(file, std::ios::binary) << "NL;\r\n";
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.chooseFile = [&](bool) { return QString::fromStdString(file); };
        form.show();
        form.MnOeffnenClick(); // the same text as stored, still modified
        QVERIFY(form.Modified());
        QVERIFY(form.ui.BtSave->isEnabled());
        bench.dialogs.QueueAnswers({false});
        form.ui.BtExit->click();
        QCOMPARE(bench.dialogs.Texts(), std::vector<std::string> {"Script speichern ?"});

        // A file that is not text changes nothing.
        std::ofstream(file, std::ios::binary) << std::string("\x89PNG\0\0", 6);
        form.ui.Editor->setPlainText("PUT V, 'bleibt';");
        form.MnOeffnenClick();
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT V, 'bleibt';"));
        QVERIFY(bench.dialogs.Texts().back().find("keine Textdatei") != std::string::npos);
    }

    void MissingScriptIsCreatedOnlyWhenTheUserAgrees()
    {
        output::test::ScriptBench bench;
        TFormODAReport refused(bench.db.Connection(), "NEU");
        bench.dialogs.QueueAnswers({false});
        QVERIFY(!refused.LoadScript());
        QVERIFY(!ScriptExists(bench.db.Connection(), "NEU"));
        TFormODAReport created(bench.db.Connection(), "NEU");
        bench.dialogs.QueueAnswers({true});
        QVERIFY(created.LoadScript());
        QVERIFY(ScriptExists(bench.db.Connection(), "NEU"));
        QCOMPARE(bench.dialogs.Texts().back(), std::string("NEU nicht gefunden, Neu anlegen ?"));
    }

    void SearchReplaceAndTemplates()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        form.ui.Editor->setPlainText("put a; PUT A; nl;");

        dialogs::Answer replace;
        replace.yes = true;
        replace.values = {"a", "AA"};
        bench.dialogs.QueueAnswer(replace);
        form.MnAlleErsetzenClick();
        QCOMPARE(form.ui.Editor->toPlainText(), QString("put AA; PUT AA; nl;"));

        // "Weitersuchen" after "Ersetzen" asks at each occurrence; nothing left says so.
        QTextCursor start = form.ui.Editor->textCursor();
        start.setPosition(0);
        form.ui.Editor->setTextCursor(start);
        dialogs::Answer second = replace;
        second.values = {"put", "PUT"};
        bench.dialogs.QueueAnswer(second);
        bench.dialogs.QueueAnswers({true, false});
        form.MnErsetzenClick();
        form.MnWeiterClick();
        form.MnWeiterClick();
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT AA; PUT AA; nl;"));
        QCOMPARE(bench.dialogs.Texts().back(), std::string("Kein weiters Vorkommen gefunden"));

        // Templates: every group once at every showing; a double click inserts at the caret.
        form.hide();
        form.show();
        QCOMPARE(form.ui.EditBereich->count(), 12);
        form.ui.EditBereich->setCurrentText("Datenmengen");
        form.ui.Editor->selectAll();
        form.ui.ListBoxvorlage->setCurrentRow(0);
        form.ListBoxVorlageDblClick();
        QCOMPARE(form.ui.Editor->toPlainText(),
                 QString("For t1 {\n  put l:50, t1.feldname; nl;\n};\n"));
    }

    void RestoreAfterATestRunWritesTheChosenVersion()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        for (int version : {1, 2})
            bench.db.WithRow("qrdscript_hist.adt",
                             {{"Name", "LISTE"},
                              {"Version", version},
                              {"Script", "PUT V, 'Version " + std::to_string(version) + "';"}});
        bench.db.WithRow("qrdscript_hist.adt",
                         {{"Name", "ANDERE"}, {"Version", 9}, {"Script", "fremd"}});
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        QTest::mouseClick(form.ui.Btstart, Qt::LeftButton); // a good run first
        QCOMPARE(bench.handOvers.size(), size_t(1));

        int rows = -1;
        kavor::test::OnModal([&](QWidget* w) {
            auto* lookup = qobject_cast<TFormSelectList*>(w);
            QVERIFY(lookup);
            lookup->Timer1().stop();
            rows = lookup->ui.DBGridSelect->Model()->rowCount();
            auto* grid = lookup->ui.DBGridSelect;
            grid->setCurrentIndex(grid->Model()->index(1, 0));
            lookup->ui.BtOk->click();
        });
        form.MnRestoreClick();
        QCOMPARE(rows, 2); // only this script's versions
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT V, 'Version 2';"));
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT V, 'Version 2';"));
        QVERIFY(!form.Modified());

        // A version beyond the bound (written past the program) is refused, unread; the store
        // keeps its text.
        bench.db.WithRow(
            "qrdscript_hist.adt",
            {{"Name", "LISTE"}, {"Version", 3}, {"Script", std::string(MaxScriptBytes + 1, ' ')}});
        kavor::test::OnModal([&](QWidget* w) {
            auto* lookup = qobject_cast<TFormSelectList*>(w);
            QVERIFY(lookup);
            lookup->Timer1().stop();
            auto* grid = lookup->ui.DBGridSelect;
            grid->setCurrentIndex(grid->Model()->index(2, 0));
            lookup->ui.BtOk->click();
        });
        form.MnRestoreClick();
        QCOMPARE(bench.dialogs.Texts().back(),
                 std::string("Script \"LISTE\" ist zu groß (mehr als 1 MB)"));
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT V, 'Version 2';"));
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT V, 'Version 2';"));

        // A script without archived versions says so.
        bench.Store("LEER", "NL;");
        TFormODAReport empty(bench.db.Connection(), "LEER");
        QVERIFY(empty.LoadScript());
        empty.MnRestoreClick();
        QCOMPARE(bench.dialogs.Texts().back(), std::string("Keine archivierten Reports vorhanden"));
    }
    // The error of a test run behind characters outside the Basic Multilingual Plane: the caret
    // lands on the same character as in the same script without them.
    void TestRunCaretBehindCharactersOutsideTheBmp()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        QString expected; // what follows the caret in the script without them
        for (const char* word : {"ab", "😀😀", "a😀b😀𝄞"}) {
            const QString text = QStringLiteral("NL;\nPUT V, '%1'; PUT V, '%1'; PUT X, 'a';\nNL;")
                                     .arg(QString::fromUtf8(word));
            form.ui.Editor->setPlainText(text);
            form.ui.Editor->document()->setModified(true);
            QTest::mouseClick(form.ui.Btstart, Qt::LeftButton);
            QVERIFY(bench.handOvers.empty());
            const QTextCursor caret = form.ui.Editor->textCursor();
            QCOMPARE(caret.blockNumber(), 1);
            const QString after = text.mid(caret.position());
            if (expected.isEmpty())
                expected = after;
            QCOMPARE(after, expected);
        }
        QVERIFY(expected.startsWith(", 'a';")); // just behind the X
    }

    void EditorFillsTheWindowOnLaptopScreens()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        for (QSize size : {QSize(1366, 768), QSize(1024, 700), QSize(804, 537)}) {
            form.resize(size);
            QApplication::processEvents();
            const QRect editor(form.ui.Editor->mapTo(&form, QPoint(0, 0)), form.ui.Editor->size());
            // Only the top bar above it and the status line below it.
            QVERIFY2(editor.top() <= 40 && editor.bottom() >= size.height() - 30,
                     qPrintable(QStringLiteral("%1x%2: editor %3..%4")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(editor.top())
                                    .arg(editor.bottom())));
            QVERIFY(editor.width() >= size.width() * 6 / 10);
            QVERIFY(form.ui.PageControl->height() >= editor.height() - 2);
            QVERIFY(form.ui.LabelPos->isVisible());
            QVERIFY(form.ui.LabelPos->mapTo(&form, QPoint(0, 0)).y() > editor.bottom());
        }
    }

    void SaveToFileAddsTheExtensionTheOpenDialogLooksFor()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.ui.Editor->setPlainText("NL;");
        const std::filesystem::path folder = bench.db.Folder();
        struct Case
        {
            const char *typed, *written;
        };
        for (const Case& c : {Case{"monat", "monat.qrd"}, Case{"jahr.txt", "jahr.txt"},
                              Case{"woche.qrd", "woche.qrd"}}) {
            form.chooseFile = [&](bool) {
                return QString::fromStdString((folder / c.typed).string());
            };
            form.MnSpeichernalsClick();
            QVERIFY2(std::filesystem::exists(folder / c.written), c.written);
        }
        QVERIFY(!std::filesystem::exists(folder / "monat"));
        QVERIFY(bench.dialogs.Texts().empty());
        // "Aus Datei laden" with its filter finds it again.
        form.chooseFile = [&](bool) {
            return QString::fromStdString((folder / "monat.qrd").string());
        };
        form.ui.Editor->setPlainText("");
        form.MnOeffnenClick();
        QCOMPARE(form.ui.Editor->toPlainText(), QString("NL;"));
    }

    void ReplaceAllIsOneStepWithTheCaretAfterTheLastReplacement()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        const QString text = QStringLiteral("put l:30, t1.name;\nif 'x' $ T1.ort { nl; };\nnl;");
        form.ui.Editor->setPlainText(text);
        QTextCursor cursor = form.ui.Editor->textCursor();
        cursor.setPosition(text.size()); // the search starts at the top whatever the caret
        form.ui.Editor->setTextCursor(cursor);
        bench.dialogs.Clear();
        dialogs::Answer texts;
        texts.yes = true;
        texts.values = {"t1.", "Tab1."};
        bench.dialogs.QueueAnswer(texts);
        form.MnAlleErsetzenClick();
        const QString replaced =
            QStringLiteral("put l:30, Tab1.name;\nif 'x' $ Tab1.ort { nl; };\nnl;");
        QCOMPARE(form.ui.Editor->toPlainText(), replaced);
        QCOMPARE(form.ui.Editor->textCursor().position(), replaced.indexOf("ort"));
        QCOMPARE(bench.dialogs.Texts().size(), size_t(1)); // the input only: no question, no count
        QVERIFY(form.Modified());
        form.ui.Editor->Undo();
        QCOMPARE(form.ui.Editor->toPlainText(), text);
        form.ui.Editor->Redo();
        QCOMPARE(form.ui.Editor->toPlainText(), replaced);

        // Nothing found: the text stays, the caret goes to the start.
        texts.values = {"gibtsnicht", "x"};
        bench.dialogs.QueueAnswer(texts);
        form.MnAlleErsetzenClick();
        QCOMPARE(form.ui.Editor->toPlainText(), replaced);
        QCOMPARE(form.ui.Editor->textCursor().position(), 0);
    }

    void UndoKeepsAtMost64KB()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "NL;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        form.activateWindow();
        form.ui.Editor->setFocus();
        ScriptTextEdit* editor = form.ui.Editor;
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, " put v;");
        QCOMPARE(editor->toPlainText(), QString("NL; put v;"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); // the typing is one step
        QCOMPARE(editor->toPlainText(), QString("NL;"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); // the text as read stays
        QCOMPARE(editor->toPlainText(), QString("NL;"));

        // Three pastes of 30,000 characters: the first can no longer be undone.
        const QString block = QStringLiteral("%x\n").repeated(10000);
        for (int i = 0; i < 3; ++i) {
            QTextCursor end = editor->textCursor();
            end.movePosition(QTextCursor::End);
            editor->setTextCursor(end);
            editor->insertPlainText(block);
        }
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QStringLiteral("NL;") + block);
        QVERIFY(editor->Changes().Bytes() <= UndoStoreBytes);

        // Loading a script's text starts afresh.
        editor->insertPlainText("x");
        form.LoadScript();
        editor->Undo();
        QCOMPARE(editor->toPlainText(), QString("NL;"));
    }

    // Every way the text changes is taken back step by step and made again.
    void UndoAndRedoTakeEveryKindOfEdit()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "put a;\n  nl;");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.show();
        form.activateWindow();
        ScriptTextEdit* editor = form.ui.Editor;
        editor->setFocus();
        auto caretAt = [editor](int position, int anchor = -1) {
            QTextCursor c = editor->textCursor();
            c.setPosition(anchor < 0 ? position : anchor);
            c.setPosition(position, QTextCursor::KeepAnchor);
            editor->setTextCursor(c);
        };
        QStringList texts{editor->toPlainText()};
        const std::vector<std::function<void()>> edits = {
            [&] {
                caretAt(12);
                for (const QString typed : {" ", "😀", "ä"}) { // as a keyboard sends them
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
                    QApplication::sendEvent(editor, &press);
                }
            },
            [&] { QTest::keyClick(editor, Qt::Key_Backspace); },
            [&] {
                caretAt(12);
                QTest::keyClick(editor, Qt::Key_Return);
            }, // indented
            [&] {
                caretAt(0, 3);
                QTest::keyClicks(editor, "PUT");
            }, // over a selection
            [&] {
                caretAt(0);
                QTest::keyClick(editor, Qt::Key_Delete);
            },
            [&] {
                caretAt(2);
                editor->insertPlainText("\n\tzwei\nZeilen");
            },
            [&] {
                form.ui.EditBereich->setCurrentText("Datenmengen");
                form.ui.ListBoxvorlage->setCurrentRow(0);
                form.ListBoxVorlageDblClick();
            },
            [&] {
                dialogs::Answer texts;
                texts.yes = true;
                texts.values = {"T", "tt"};
                bench.dialogs.QueueAnswer(texts);
                form.MnAlleErsetzenClick();
            },
            [&] {
                caretAt(5, 1);
                editor->textCursor().removeSelectedText();
            },
            [&] {
                editor->selectAll();
                QTest::keyClick(editor, Qt::Key_X);
            },
        };
        for (const auto& edit : edits) {
            edit();
            QVERIFY(editor->toPlainText() != texts.back());
            texts << editor->toPlainText();
        }
        QStringList undone{editor->toPlainText()};
        while (editor->Changes().CanUndo()) {
            editor->Undo();
            undone.prepend(editor->toPlainText());
        }
        QCOMPARE(undone.front(), texts.front());
        // Typing runs are single steps, so each text seen is one the undo passes through.
        for (const QString& text : undone)
            QVERIFY2(texts.contains(text), qPrintable(text));
        while (editor->Changes().CanRedo())
            editor->Redo();
        QCOMPARE(editor->toPlainText(), texts.back());
    }

    void MarginLineAtColumn200AndEndOfTextMark()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        QVERIFY(form.LoadScript());
        form.resize(1024, 700);
        form.show();
        ScriptTextEdit* editor = form.ui.Editor;
        editor->setPlainText(QString(260, QLatin1Char('a')) + QStringLiteral("\nNL;"));
        QApplication::processEvents();
        const QColor silver(192, 192, 192), grey(128, 128, 128);

        // The end-of-text mark stands behind "NL;" on the last line.
        QTextCursor end = editor->textCursor();
        end.movePosition(QTextCursor::End);
        const QRect caret = editor->cursorRect(end);
        const QRect mark = editor->EndOfTextMark();
        QVERIFY(!mark.isEmpty());
        QVERIFY(mark.left() >= caret.left() && mark.left() <= caret.left() + 20);
        QVERIFY(mark.top() >= caret.top() && mark.bottom() <= caret.bottom());
        QImage shown = editor->viewport()->grab().toImage();
        QCOMPARE(shown.pixelColor(mark.center()), silver);

        // The margin line: 200 columns from the text's left edge, in a font of fixed pitch,
        // dotted grey, moving with the horizontal scroll.
        QVERIFY(QFontInfo(editor->font()).fixedPitch());
        const QFontMetricsF metrics(editor->font());
        const QRect firstColumn = editor->cursorRect(QTextCursor(editor->document()));
        QVERIFY(
            qAbs(editor->MarginX() - (firstColumn.left() + 200 * metrics.horizontalAdvance('a')))
            <= 2);
        editor->horizontalScrollBar()->setValue(editor->MarginX() - 100);
        QApplication::processEvents();
        const int x = editor->MarginX();
        QVERIFY(x >= 90 && x <= 110);
        shown = editor->viewport()->grab().toImage();
        int greyDots = 0, gaps = 0;
        for (int y = 0; y < shown.height(); ++y)
            (shown.pixelColor(x, y) == grey ? greyDots : gaps)++;
        QVERIFY2(greyDots > shown.height() / 4 && gaps > shown.height() / 4,
                 qPrintable(QStringLiteral("%1 grey, %2 other").arg(greyDots).arg(gaps)));
    }

    void ArchiveThenRestoreThePreviousVersion()
    {
        output::test::ScriptBench bench;
        bench.Store("LISTE", "PUT V, 'alt';");
        TFormODAReport form(bench.db.Connection(), "LISTE");
        form.now = [] { return output::test::ScriptNow(); };
        QVERIFY(form.LoadScript());
        form.show();
        form.MnArchivClick();
        QCOMPARE(bench.dialogs.Texts().back(), std::string("Version 1 von LISTE archiviert"));

        // A changed text is saved first, then archived: what is archived is what is shown.
        form.ui.Editor->setPlainText("PUT V, 'neu';");
        form.ui.Editor->document()->setModified(true);
        form.MnArchivClick();
        QVERIFY(!form.Modified());
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT V, 'neu';"));
        QCOMPARE(bench.dialogs.Texts().back(), std::string("Version 2 von LISTE archiviert"));

        // A test run saves the edited text; the archived version brings the old one back.
        form.ui.Editor->setPlainText("PUT V, 'kaputt");
        form.ui.Editor->document()->setModified(true);
        QTest::mouseClick(form.ui.Btstart, Qt::LeftButton);
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT V, 'kaputt"));
        std::vector<std::string> versions;
        kavor::test::OnModal([&](QWidget* w) {
            auto* lookup = qobject_cast<TFormSelectList*>(w);
            QVERIFY(lookup);
            lookup->Timer1().stop();
            auto* grid = lookup->ui.DBGridSelect;
            for (int r = 0; r < grid->Model()->rowCount(); ++r)
                versions.push_back(grid->Model()->index(r, 0).data().toString().toStdString());
            grid->setCurrentIndex(grid->Model()->index(0, 0));
            lookup->ui.BtOk->click();
        });
        form.MnRestoreClick();
        QCOMPARE(versions, (std::vector<std::string>{"1", "2"}));
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT V, 'alt';"));
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT V, 'alt';"));

        // The menu carries the command.
        QStringList entries;
        for (QAction* group : form.ui.BtMenu->menu()->actions())
            if (group->menu() && group->text() == "Historie")
                for (QAction* a : group->menu()->actions())
                    entries << a->text();
        QCOMPARE(
            entries,
            QStringList({"Änderungen freigeben und archivieren", "Aus Historie wiederherstellen"}));
    }
};

QTEST_MAIN(ReportEditorWindowTest)
#include "report_editor_window_test.moc"
