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
#include <QtTest>

using namespace kavor;
using kavor::test::At;

class AboutTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void ShowsTheLinesPrintsAndHasNoHistoryServer()
    {
        auto db = test::TestDatabase::Create();
        TFormGlobal global({}, "/opt/kavor/");
        global.values.macAddress = "02-FC-00-00-00-01";
        global.AdsMain.SetConnectPath(db.Folder() / "Daten");
        Login() = {"AUTO", 9999, "AUTO", "     2    "};
        TFormAbout form(global, [] { return At("2024-03-04 07:58"); });
        QCOMPARE(form.windowTitle(), QString("Programminformation"));
        const QString text = form.ui.Memo->toPlainText();
        QVERIFY(text.contains("Anmeldung\tAUTO\n"));
        QVERIFY(text.contains("Pers.Nr.\t9999\n"));
        QVERIFY(text.contains("Auswertung\tÄndern\n"));

        bool previewed = false;
        test::OnModal([&](QWidget* w) {
            previewed = qobject_cast<output::TFormOutput*>(w) != nullptr;
            w->close();
        });
        QTest::mouseClick(form.ui.BtPrint, Qt::LeftButton);
        QVERIFY(previewed);

        dialogs::Recorder shown;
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
