// The report-script editor window on a real database with a recording script host: the test run
// puts the caret on the error, a loaded file counts as modified and closing asks to save, search
// and replace, templates, and the restore from the history after a test run.
#include "output/windows/Oreport.h"

#include "script_fixture.h"

#include "db/table.h"
#include "shell/windows/Sellist.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace kavor;
using namespace kavor::output;

namespace {

std::string Stored(db::Connection& c, const std::string& name)
{
    return LoadScript(c, name).value_or("(missing)");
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
        QVERIFY(bench.dialogs.ShownTexts()[0].text.find("anderen Arbeitsplatz") != std::string::npos);
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT X, 'dort';"));
        QCOMPARE(form.ui.Editor->toPlainText(), QString("PUT X, 'hier';"));
        QVERIFY(form.Modified());

        QTest::mouseClick(form.ui.BtSave, Qt::LeftButton);
        QCOMPARE(bench.dialogs.ShownTexts().size(), size_t(1));
        QCOMPARE(Stored(bench.db.Connection(), "LISTE"), std::string("PUT X, 'hier';"));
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

        // A script without archived versions says so.
        bench.Store("LEER", "NL;");
        TFormODAReport empty(bench.db.Connection(), "LEER");
        QVERIFY(empty.LoadScript());
        empty.MnRestoreClick();
        QCOMPARE(bench.dialogs.Texts().back(), std::string("Keine archivierten Reports vorhanden"));
    }
};

QTEST_MAIN(ReportEditorWindowTest)
#include "report_editor_window_test.moc"
