// The holiday window: a new holiday through the four-field input, the generator dialog, and
// deleting the selected rows.
#include "masterdata/windows/ftag.h"
#include "masterdata/windows/GenFtagDialog.h"

#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::masterdata;
using kavor::test::At;

class HolidayWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    // The fixed "now" passed to each form. The generator dialog presets its year from it, 2024.
    const double m_now = At("2024-06-14 10:30");

    // Counts through a fresh table, so it sees what was stored.
    int Count(db::Connection& c)
    {
        db::Table t(c, "ftag.adt");
        t.Open();
        return static_cast<int>(t.RecordCount());
    }

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        Login().LoginRights = "3333333333";
    }

    void NewHolidayAsksDateAndNameAndRefusesATakenDate()
    {
        auto db = test::TestDatabase::Create();
        TFormFeiertage form(db.Connection(), [&] { return m_now; });
        form.Table().Open();
        dialogs::Recorder shown;
        // One Answer serves both input dialogs: yes, the date in field 0 and the name in field 1.
        // It is queued twice, once per click.
        dialogs::Answer a;
        a.yes = true;
        a.dates[0] = At("2024-06-14");
        a.values[1] = "Betriebsausflug";
        shown.QueueAnswer(a);
        shown.QueueAnswer(a);
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        // The second click offers the same date, which is refused with "Eintrag schon vorhanden".
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(Count(db.Connection()), 1);
        // The form still shows the stored holiday after the refusal.
        QCOMPARE(form.ui.EditTag->text(), QString("Betriebsausflug"));
        const auto texts = shown.Texts();
        QCOMPARE(texts.back(), std::string("Eintrag schon vorhanden"));
        // The first dialog shown is the date-and-name input with this caption.
        QCOMPARE(shown.ShownTexts().front().caption, std::string("Neuer Feiertag"));
    }

    void GeneratorStoresTheChosenStatesHolidays()
    {
        auto db = test::TestDatabase::Create();
        TFormFeiertage form(db.Connection(), [&] { return m_now; });
        form.Table().Open();
        dialogs::Recorder shown;
        int presetYear = 0;
        test::OnModal([&](QWidget* w) {
            auto* dialog = static_cast<TFormGenerateFeiertag*>(w);
            presetYear = dialog->Year();
            // This index gives the 11 holidays of the generator unit test with state code 2.
            dialog->ui.ComboLand->setCurrentIndex(2); // Berlin
            QTest::mouseClick(dialog->ui.BtOk, Qt::LeftButton);
        });
        QTest::mouseClick(form.ui.BtAutomatik, Qt::LeftButton);
        QCOMPARE(presetYear, 2024);
        QCOMPARE(Count(db.Connection()), 11);
        // A successful generation shows no message.
        QVERIFY(shown.Texts().empty());

        test::OnModal([&](QWidget* w) {
            QTest::mouseClick(static_cast<TFormGenerateFeiertag*>(w)->ui.BtOk, Qt::LeftButton);
        });
        QTest::mouseClick(form.ui.BtAutomatik, Qt::LeftButton); // no state chosen
        // The dialog's refusal is the only message this recorder saw.
        QCOMPARE(shown.Texts(), std::vector<std::string> {"Bitte Bundesland auswählen"});
    }

    void DeletesOnlyTheSelectedRows()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("ftag.adt", {{"Datum", At("2024-01-01")}, {"Bezeichnung", "Neujahr"}, {"Typ", 1}})
            .WithRow("ftag.adt", {{"Datum", At("2024-05-01")}, {"Bezeichnung", "Mai"}, {"Typ", 1}});
        TFormFeiertage form(db.Connection(), [&] { return m_now; });
        form.Table().Open();
        dialogs::Recorder shown;
        shown.QueueAnswers({true, true});
        // With nothing selected the click deletes nothing, yet the question is still asked, as the
        // two recorded texts below show.
        form.ui.dbGrid->clearSelection();
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton); // none selected: nothing
        QCOMPARE(Count(db.Connection()), 2);
        // Grid row 1 is the second holiday, and only it is deleted.
        form.ui.dbGrid->selectRow(1);
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(Count(db.Connection()), 1);
        QCOMPARE(shown.Texts(), (std::vector<std::string>(2, "Eintrag(e) löschen ?")));
    }
};

QTEST_MAIN(HolidayWindowTest)
#include "holiday_window_test.moc"
