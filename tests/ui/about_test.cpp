// The program information window: its lines for the logged-in user, the printed system
// information handed to the output window, and the version history without a server.
#include "shell/windows/about.h"

#include "test_database.h"

#include "output/windows/output.h"
#include "shell/Global.h"
#include "shell/common.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

using namespace kavor;
using kavor::test::At;

class AboutTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the redirected settings folder exists for every test
    // slot.
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void ShowsTheLinesPrintsAndHasNoHistoryServer()
    {
        auto db = test::TestDatabase::Create();
        TFormGlobal global({}, "/opt/kavor/");
        global.values.macAddress = "02-FC-00-00-00-01";
        global.values.hostName = "kasse-2";
        global.AdsMain.SetConnectPath(db.Folder() / "Daten");
        // The login is program-wide state; it is cleared at the end so later tests start without
        // one.
        Login() = {"AUTO", 9999, "AUTO", "3210 23 01"};
        // The clock is injected as a fixed day fraction, so any time shown is the same on every
        // run.
        TFormAbout form(global, [] { return At("2024-03-04 07:58"); });
        QCOMPARE(form.windowTitle(), QString("Programminformation"));
        const QString text = form.ui.Memo->toPlainText();
        QVERIFY(text.contains("Arbeitsplatzname\tkasse-2\n"));
        QVERIFY(text.contains("Anmeldung\tAUTO\n"));
        QVERIFY(text.contains("Pers.Nr.\t9999\n"));
        QVERIFY(text.contains("Auswertung\tÄndern\n"));

        // Every value, those of the short labels "Reports", "Admin" and the unnamed area
        // included, starts in one column.
        form.resize(520, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Only lines with a tab are label and value rows; the caret's x just after the tab is
        // where the value starts, so a single map key means a single column.
        QMap<int, QStringList> columns; // x of the value -> its labels
        for (QTextBlock block = form.ui.Memo->document()->begin(); block.isValid();
             block = block.next()) {
            const qsizetype tab = block.text().indexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + static_cast<int>(tab) + 1);
            columns[form.ui.Memo->cursorRect(cursor).x()] << block.text().left(tab);
        }
        // On failure the message names the labels of the right-most column, the map's last key,
        // since keys are sorted by x.
        QVERIFY2(columns.size() == 1,
                 qPrintable(QStringLiteral("%1 columns: %2")
                                .arg(columns.size())
                                .arg(columns.last().join(", "))));
        QCOMPARE(columns.first().size(), 21); // 11 facts and 10 areas
        form.hide();

        bool previewed = false;
        // The answer is armed before the click because the output window opens during the click.
        test::OnModal([&](QWidget* w) {
            previewed = qobject_cast<output::TFormOutput*>(w) != nullptr;
            w->close();
        });
        QTest::mouseClick(form.ui.BtPrint, Qt::LeftButton);
        QVERIFY(previewed);

        dialogs::Recorder shown;
        // The history button is checked only when no history URL is set.
        if (HistoryUrl().empty()) {
            QTest::mouseClick(form.ui.BtHistorie, Qt::LeftButton);
            QCOMPARE(shown.Texts(),
                     std::vector<std::string> {"Für die Programmhistorie ist kein Server eingestellt."});
        }
        Login() = {};
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
