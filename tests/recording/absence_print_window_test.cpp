// The absence planner's print menu: enabled, the page breaks ticked at open, each print ending in
// the output window's preview; the plan of a person not in the personnel shows nothing.
#include "recording/windows/Urlaub.h"

#include "test_database.h"

#include "output/windows/output.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"

#include "ui_test_support.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

class AbsencePrintWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

    // Runs the menu item (choosing the first department or group when asked) and returns the
    // preview's page label, or "" when no preview opened. Only the last call may show nothing:
    // its answer stays armed.
    static QString Preview(QAction* item)
    {
        QString pages;
        std::function<void(QWidget*)> answer = [&](QWidget* w) {
            if (auto* list = qobject_cast<TFormSelectList*>(w)) {
                test::OnModal(answer); // the preview follows the choice
                list->BtOkClick();
                return;
            }
            if (auto* out = qobject_cast<output::TFormOutput*>(w))
                pages = out->ui.LabelPage->text();
            w->close();
        };
        test::OnModal(answer);
        item->trigger();
        return pages;
    }

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void PrintMenuPreviewsChartsAndPlans()
    {
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"AbteilungNr", "4"}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 8}, {"Name", "Berg"}, {"Aktiv", true}})
            .WithRow("abt_main.adt", {{"Nummer", 4}, {"Name", "Versand"}})
            .WithRow("grp_main.adt", {{"Nummer", 2}, {"Name", "Früh"}})
            .WithRow("url_main.adt", {{"Jahr", 2024}, {"PersNr", 7}})
            .WithRow("url_main.adt", {{"Jahr", 2024}, {"PersNr", 8}});
        dialogs::Recorder shown;
        TFormUrlaub form(db.Connection(), [] { return AbsenceSettings {1, 0}; },
                         [] { return At("2024-04-10 09:00"); });
        form.ui.EditJahr->setValue(2024);
        QVERIFY(form.ui.Btprint->isEnabled());
        const auto items = form.ui.Btprint->menu()->actions();
        QStringList texts;
        for (QAction* a : items)
            texts << a->text();
        QCOMPARE(texts, (QStringList {"Diagramm alle Personen", "Diagramm Abteilung", "Diagramm Gruppe",
                                      "Seitenumbruch  für Diagramme", "", "Fehlzeitplan eine Person",
                                      "Fehlzeitplan alle Personen"}));
        QVERIFY(form.MnSeitenumbruch()->isChecked());

        QCOMPARE(Preview(items[0]), QString("1 / 4")); // a page per quarter
        form.MnSeitenumbruch()->trigger();
        QVERIFY(!form.MnSeitenumbruch()->isChecked());
        QCOMPARE(Preview(items[0]), QString("1 / 1"));
        QCOMPARE(Preview(items[1]), QString("1 / 1")); // department 4
        QCOMPARE(Preview(items[2]), QString("1 / 1")); // group 2: headers only
        QCOMPARE(Preview(items[6]), QString("1 / 2"));

        // The shown person's plan; none for a number not in the personnel.
        form.ui.EditPersnr->setText("7");
        for (int i = 0; i < 5; ++i)
            form.Timer1Timer();
        QCOMPARE(Preview(items[5]), QString("1 / 1"));
        QVERIFY(shown.Texts().empty());
        form.ui.EditPersnr->setText("99");
        for (int i = 0; i < 5; ++i)
            form.Timer1Timer();
        QCOMPARE(Preview(items[5]), QString(""));
    }
};

QTEST_MAIN(AbsencePrintWindowTest)
#include "absence_print_window_test.moc"
