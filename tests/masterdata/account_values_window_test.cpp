// The daily account values window: a typed person shows after five ticks, the column titles,
// month steps across the year, and a correction typed into a cell.
#include "masterdata/windows/Konten.h"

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

// Each test builds its own test database and a window whose clock stands at 15 December 2025,
// 10:00.
class AccountValuesWindowTest : public QObject
{
    Q_OBJECT

private:
    // Folder handed to test::IsolateUserSettings once before all tests; it lives as long as the
    // test object.
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void ShowsATypedPersonsMonthWithAccountTitles()
    {
        // A 3 in every one of the ten places; the view-only test below lowers the sixth place to
        // 1.
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        // Person 17 has rows on 31 December and 1 January, person 18 one in December; only 17's
        // December row may show.
        db.WithRow("zk_main.adt", {{"Name", "GLEITZEIT"}, {"Index", 7}})
            .WithRow("k_tag.adt",
                     {{"Persnr", 17},
                      {"Datum", At("2025-12-31")},
                      {"K07", 1.5},
                      {"K98", 7.25},
                      {"K99", 24}})
            .WithRow("k_tag.adt", {{"Persnr", 17}, {"Datum", At("2026-01-01")}, {"K07", 2.0}})
            .WithRow("k_tag.adt", {{"Persnr", 18}, {"Datum", At("2025-12-02")}});
        dialogs::Recorder shown;
        // The given clock decides the year and month the window opens on: 2025 and December.
        TFormKonten form(db.Connection(), [] { return At("2025-12-15 10:00"); });
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2025"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Dezember"));
        auto* model = form.ui.dbGridMain->Model();
        // Column 5 + n holds K(n+1): K07 sits at 11 and takes its title from Index 7, while K01 at
        // 5 has no title and shows an empty first line.
        QCOMPARE(model->headerData(5 + 6, Qt::Horizontal, Qt::DisplayRole).toString(), QString("GLEITZEIT\nK07"));
        QCOMPARE(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QString("\nK01"));

        // Applied while the person field is empty, the range lists nothing.
        form.ApplyPersonMonthRange();
        QVERIFY(!form.Listed()); // no person chosen
        QTest::keyClicks(form.ui.EditPerson, "17; Irgendwer");
        // Typing starts a countdown of five timer ticks; the list follows only after the fifth.
        QCOMPARE(form.RangeCountdown(), 5);
        for (int i = 0; i < 5; ++i)
            form.Timer1Timer();
        // Person 18's row and person 17's January row lie outside the December range.
        QCOMPARE(model->rowCount(), 1); // 31 December only
        // Values show with a decimal comma and two places: 1.5 becomes 1,50.
        QCOMPARE(model->data(model->index(0, 5 + 6), Qt::DisplayRole).toString(), QString("1,50"));
        // The evaluation's own columns too: worked hours, and 24 on a whole absence day.
        QCOMPARE(model->data(model->index(0, 5 + 97), Qt::DisplayRole).toString(), QString("7,25"));
        QCOMPARE(model->data(model->index(0, 5 + 98), Qt::DisplayRole).toString(),
                 QString("24,00"));

        // Stepping up from December moves to January of the next year.
        QTest::mouseClick(form.ui.BtMonatUp, Qt::LeftButton);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2026"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Januar"));
        // Only two ticks are run after the step before the January row, K07 2.0, is checked.
        form.Timer1Timer();
        form.Timer1Timer();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(model->index(0, 5 + 6), Qt::DisplayRole).toString(), QString("2,00"));

        // A correction typed into the cell is stored.
        QVERIFY(model->setData(model->index(0, 5 + 6), QString("3,25"), Qt::EditRole));
        // Post writes the edited row; a separate table on k_tag.adt then finds it by person and
        // date.
        form.Table().Post();
        db::Table check(db.Connection(), "k_tag.adt");
        check.SetIndexFieldNames("PERSNR;DATUM");
        check.Open();
        QVERIFY(check.FindKey({17, At("2026-01-01")}));
        QCOMPARE(check.FieldByName("K07").AsFloat(), 3.25);
        // Person and date are the row's key: never edited.
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
        // No dialog text was recorded anywhere in the test.
        QVERIFY(shown.Texts().empty());
    }

    void ViewOnlyUsersCannotCorrect()
    {
        Login().LoginRights = "3333313333"; // area 6 view only
        auto db = test::TestDatabase::Create();
        db.WithRow("k_tag.adt", {{"Persnr", 17}, {"Datum", At("2025-12-01")}, {"K07", 1.5}});
        TFormKonten form(db.Connection(), [] { return At("2025-12-15 10:00"); });
        // Setting the text and applying the range directly lists at once, without the typing
        // countdown.
        form.ui.EditPerson->setText("17");
        form.ApplyPersonMonthRange();
        auto* model = form.ui.dbGridMain->Model();
        QCOMPARE(model->rowCount(), 1);
        // With the sixth place at 1 the edit is refused and the table stays in browse state.
        QVERIFY(!model->setData(model->index(0, 5 + 6), QString("9"), Qt::EditRole));
        QCOMPARE(form.Table().State(), db::DatasetState::Browse);
        // Full rights are put back, since Login() outlives this test.
        Login().LoginRights = "3333333333";
    }

    void MonthStepsPastEitherEndOfTheYearList()
    {
        auto db = test::TestDatabase::Create();
        TFormKonten form(db.Connection(), [] { return At("2025-12-15 10:00"); });
        // With the clock in 2025 the year list ends at 2026.
        QCOMPARE(form.ui.cbJahr->itemText(form.ui.cbJahr->count() - 1), QString("2026"));
        form.ui.cbJahr->setCurrentText("2026"); // December of the last year of the list
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Dezember"));
        // Stepping up from the list's last December selects 2027, past the list's end.
        QTest::mouseClick(form.ui.BtMonatUp, Qt::LeftButton);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2027"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Januar"));
        QTest::mouseClick(form.ui.BtMonatDown, Qt::LeftButton);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2026"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Dezember"));

        form.ui.cbJahr->setCurrentText("2020"); // the first year of the list
        form.ui.cbMonat->setCurrentIndex(0);
        QTest::mouseClick(form.ui.BtMonatDown, Qt::LeftButton);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2019"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Dezember"));
        // Stepping down from January 2020 selects December 2019, which then is the list's first
        // item.
        QCOMPARE(form.ui.cbJahr->itemText(0), QString("2019"));
    }
};

// Runs the slots under a Qt application; the moc include supplies the Q_OBJECT code of a class
// defined in this file.
QTEST_MAIN(AccountValuesWindowTest)
#include "account_values_window_test.moc"
