// The personnel window on a real database: the filter controls, a person created with F9,
// edited and posted with F12 (one change-log row each), the password stored scrambled, the
// presence list rebuilt ten seconds after the last post, and a delete.
#include "masterdata/windows/PStamm.h"

#include "change_log_texts.h"
#include "connect_path.h"
#include "sibling_fixture.h"
#include "test_database.h"

#include "db/table.h"
#include "masterdata/personnel_import.h"
#include "masterdata/rights_grid.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "shell/windows/main.h"
#include "shell/zugang.h"

#include "clerk_typing.h"
#include "personnel_window_input.h"
#include "ui_test_support.h"
#include "upper_case_typing.h"

#include <QAbstractButton>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kavor;
using namespace kavor::masterdata;
using kavor::test::At;
using kavor::test::ClickRights;
using kavor::test::F;
using kavor::test::LogTexts;

namespace {

// Another workstation changes person `persNr` (`change` gets the row in hand); false when the
// person is not there.
template <typename Change>
bool OnOtherWorkstation(test::TestDatabase& db, int persNr, Change change)
{
    db::Connection other;
    test::PointAt(other, db.ConnectPath());
    db::Table persons(other, "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    if (!persons.FindKey({persNr}))
        return false;
    change(persons);
    return true;
}

std::string StoredPassword(db::Connection& c, int persNr)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName("Passwort").AsString() : "(missing)";
}

std::vector<int> StatusList(db::Connection& c)
{
    return test::PersNrs(c, "stat.adt");
}

std::string StoredTel(db::Connection& c, int persNr)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName("Tel").AsString() : "(missing)";
}

std::string StoredField(db::Connection& c, int persNr, const char* field)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName(field).AsString() : "(missing)";
}

// Three persons, the window on them shown and active; the list's rows are 1, 3 and 5. Their
// Logical fields are left empty, so that any save of a row would write a log entry.
struct ListFixture
{
    test::TestDatabase db = test::TestDatabase::Create();
    dialogs::Recorder shown;
    std::unique_ptr<TFormPStamm> form;

    ListFixture()
    {
        db.WithRow("prs_main.adt", {{"PersNr", 1}, {"Name", "Arndt"}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Öztürk"}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 5}, {"Name", "Voss"}, {"Aktiv", true}});
        form =
            std::make_unique<TFormPStamm>(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form->resize(1000, 700);
        form->show();
        QApplication::setActiveWindow(form.get());
        form->ApplyPersonnelFilter();
    }

    ui::TXDBGrid* List() const { return form->ui.dbGridMain; }
    QString ListName(int row) const
    {
        auto* model = List()->Model();
        return model->data(model->index(row, NameColumn), Qt::DisplayRole).toString();
    }
    int Current() const
    {
        return static_cast<int>(form->Table().FieldByName("PersNr").AsInteger());
    }
    void ClickRow(int row) const
    {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          test::CellPoint(List(), row, NameColumn));
    }
    static constexpr int NameColumn = 2;
};

std::string StoredFreigabe(db::Connection& c, int persNr)
{
    db::Table t(c, "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    return t.FindKey({persNr}) ? t.FieldByName("Freigabe").AsString() : "(missing)";
}

} // namespace

class PersonnelWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        // Run once more with the database on the test server; skipped without one.
        if (const std::string why = test::Unavailable(test::DefaultEngine()); !why.empty())
            QSKIP(why.c_str());
        test::IsolateUserSettings(m_settings.path());
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
    }

    void FilterControlsListTheMatchingPersons()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier").WithPerson(20, "Schmeing");
        db.WithRow("prs_main.adt", {{"PersNr", 12}, {"Name", "Kühn"}, {"Aktiv", false}});
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        auto* model = form.ui.dbGridMain->Model();
        QCOMPARE(model->rowCount(), 3);

        QTest::keyClicks(form.ui.EditFilter, "mei");
        form.ui.BtFilter->click(); // down
        QCOMPARE(form.FilterCountdown(), 2);
        form.Timer1Timer();
        QCOMPARE(model->rowCount(), 3); // not yet
        form.Timer1Timer();
        QCOMPARE(model->rowCount(), 2);

        form.ui.CbNurAktive->click();
        form.ui.BtFilter->click(); // up: the active persons
        form.Timer1Timer();
        form.Timer1Timer();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(1, 1), Qt::DisplayRole).toString(), QString("20"));

        // A double click empties the text and releases the button.
        form.ui.BtFilter->setChecked(true);
        QTest::mouseDClick(form.ui.EditFilter, Qt::LeftButton);
        QVERIFY(form.ui.EditFilter->text().isEmpty());
        QVERIFY(!form.ui.BtFilter->isChecked());
        QCOMPARE(form.FilterCountdown(), 3);
        QVERIFY(shown.Texts().empty());
    }

    void CreateEditPasswordAndDelete()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier");
        dialogs::Recorder shown;
        double now = At("2026-03-02 10:00");
        TFormPStamm form(db.Connection(), [&] { return now; });
        form.ApplyPersonnelFilter();

        // F9: a taken number is refused and asked again; the free one is created.
        shown.QueueInput("3");
        shown.QueueInput("40");
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(form.Table().FieldByName("PersNr").AsInteger(), 40);
        QCOMPARE(shown.ShownTexts().at(1).text, std::string("Personalnummer 3 existiert bereits !"));
        shown.Clear();

        // Typing puts the person into edit and locks the list; F12 posts and logs.
        now += 1.0 / 1440;
        QTest::keyClicks(form.ui.EditName, "Kuhn");
        QVERIFY(form.Table().Editing());
        QVERIFY(!form.ui.dbGridMain->isEnabled());
        QCOMPARE(F(form, Qt::Key_F12), 0);
        QVERIFY(!form.Table().Editing());
        QVERIFY(form.ui.dbGridMain->isEnabled());
        QVERIFY(form.StatusDirty());
        QCOMPARE(form.StatusCountdown(), 100);
        QCOMPARE(LogTexts(db.Connection()),
                 (std::vector<std::string> {"Neuanlage, Persnr: 40", "Personalnr. 40:\rName: ->Kuhn\r\n"}));

        // Two different entries store nothing.
        form.ui.BtPasswort->click();
        QVERIFY(!form.ui.GroupPasswort->isHidden());
        QTest::keyClicks(form.ui.EditPasswort1, "geheim");
        QCOMPARE(form.ui.EditPasswort1->text(), QString("GEHEIM"));
        QTest::keyClicks(form.ui.EditPasswort2, "geheim2");
        form.ui.BtPasswortOk->click();
        QCOMPARE(shown.Texts(), std::vector<std::string> {"Passwortwiederholung falsch, Eintrag abgelehnt"});
        QVERIFY(form.ui.GroupPasswort->isHidden());
        QCOMPARE(StoredPassword(db.Connection(), 40), std::string());
        QCOMPARE(form.ui.LabelPasswort->text(), QString("Kein Passwort"));

        // Two equal entries store the marker and the scrambled entry, never the clear text.
        now += 1.0 / 1440;
        form.ui.BtPasswort->click();
        QVERIFY(form.ui.EditPasswort1->text().isEmpty());
        QTest::keyClicks(form.ui.EditPasswort1, "geheim");
        QTest::keyClicks(form.ui.EditPasswort2, "geheim");
        form.ui.BtPasswortOk->click();
        const std::string stored = StoredPassword(db.Connection(), 40);
        QCOMPARE(stored.rfind(PasswordMarkerExact, 0), size_t(0));
        QVERIFY(stored.find("GEHEIM") == std::string::npos);
        QVERIFY(PasswordMatches(stored, "geheim"));
        QCOMPARE(form.ui.LabelPasswort->text(), QString("Passwort vorhanden"));
        const auto texts = LogTexts(db.Connection());
        QCOMPARE(texts.back(), std::string("Personalnr. 40:\rPasswort: geändert\r\n"));
        for (const auto& text : texts)
            QVERIFY(text.find(stored.substr(2)) == std::string::npos);

        // The presence list follows ten seconds after the last post.
        QCOMPARE(StatusList(db.Connection()), std::vector<int> {});
        for (int i = 0; i < 99; ++i)
            form.Timer1Timer();
        QCOMPARE(StatusList(db.Connection()), std::vector<int> {});
        {
            // Not while a box is open over the program: the rebuild waits for its end.
            QDialog box;
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            QVERIFY(QApplication::activeModalWidget() == &box);
            form.Timer1Timer();
            QCOMPARE(StatusList(db.Connection()), std::vector<int> {});
        }
        form.Timer1Timer();
        QCOMPARE(StatusList(db.Connection()), (std::vector<int> {3, 40}));
        QVERIFY(!form.StatusDirty());

        // Delete: "no" keeps the person, "yes" logs and deletes.
        now += 1.0 / 1440;
        shown.Clear();
        shown.QueueAnswers({false, true});
        form.ui.BtLoeschen->click();
        QCOMPARE(StoredPassword(db.Connection(), 40), stored);
        form.ui.BtLoeschen->click();
        QCOMPARE(shown.Texts().front(), std::string("Personaleintrag wirklich löschen ?"));
        QCOMPARE(StoredPassword(db.Connection(), 40), std::string("(missing)"));
        QCOMPARE(LogTexts(db.Connection()).back(), std::string("Gelöscht Persnr.: 40"));
        QVERIFY(form.StatusDirty());
        // Closing rebuilds a presence list that is behind.
        form.close();
        QCOMPARE(StatusList(db.Connection()), std::vector<int> {3});
        QVERIFY(!form.StatusDirty());
    }

    void TheLoginNameIsStoredAsTheLoginLooksItUp()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier");
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        // A name stored before in lower case is shown as it is stored.
        form.Table().Edit();
        form.Table().FieldByName("Anmeldename").SetAsString("alt");
        form.Table().Post();
        QCOMPARE(form.ui.EditAnmeldename->text(), QStringLiteral("alt"));
        test::CheckUpperCaseTyping(form.ui.EditAnmeldename);
        form.ui.EditAnmeldename->clear();
        test::TypeText(form.ui.EditAnmeldename, QStringLiteral("meißner"));
        QCOMPARE(F(form, Qt::Key_F12), 0);
        db::Table t(db.Connection(), "prs_main.adt");
        t.Open();
        t.First();
        QCOMPARE(t.FieldByName("Anmeldename").AsString(), std::string("MEIßNER"));
        // What the login dialog's editor makes of the same keys finds the person.
        LoginRequest request;
        request.userName = "MEIßNER";
        request.now = At("2026-03-02 10:05");
        LoginState login;
        QCOMPARE(CheckLogin(db.Connection(), request, Workstation {"m", "h", "i", ""}, login),
                 LoginOutcome::User);
        QCOMPARE(login.LoginPersNr, 3);
    }

    void PicksPictureAndSortOrder()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier").WithPerson(5, "Adler");
        db.WithRow("abt_main.adt", {{"Nummer", 4}, {"Name", "Lager"}});
        dialogs::Recorder shown;
        double now = At("2026-03-02 10:00");
        TFormPStamm form(db.Connection(), [&] { return now; });
        form.ApplyPersonnelFilter();
        QVERIFY(form.Table().FindKey({3}));
        form.Table().Edit(); // as the window posts rows: no empty Logical left
        form.PostPerson();

        QString caption;
        test::OnModal([&](QWidget* w) {
            auto* list = qobject_cast<TFormSelectList*>(w);
            if (!list) {
                w->close();
                return;
            }
            caption = list->windowTitle();
            list->BtOkClick();
        });
        form.ui.BtAbteilung->click();
        QCOMPARE(caption, QString("Abteilungen"));
        QCOMPARE(form.Table().FieldByName("AbteilungNr").AsString(), std::string("4"));
        QCOMPARE(form.Table().FieldByName("AbteilungName").AsString(), std::string("Lager"));
        QVERIFY(!form.Table().Editing());
        QCOMPARE(LogTexts(db.Connection()).back(),
                 std::string("Personalnr. 3:\rAbteilungNr: ->4\r\nAbteilungName: ->Lager\r\n"));

        // A file that is no picture is refused; the person keeps what it had.
        QTemporaryDir dir;
        const QString text = dir.filePath("kein_bild.jpg");
        QFile out(text);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("kein Bild");
        out.close();
        QString chosen = text;
        form.ChoosePictureFile = [&] { return chosen; };
        now += 1.0 / 1440;
        form.ui.BtBildLaden->click();
        QCOMPARE(shown.Texts().size(), size_t(1));
        QVERIFY(form.Table().FieldByName("Bild").IsNull());
        QVERIFY(!form.Table().Editing());
        QVERIFY(form.ui.dbGridMain->isEnabled());

        chosen = dir.filePath("bild.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(chosen));
        form.ui.BtBildLaden->click();
        QCOMPARE(shown.Texts().size(), size_t(1));
        QVERIFY(!form.Table().FieldByName("Bild").IsNull());
        QCOMPARE(LogTexts(db.Connection()).back(), std::string("Personalnr. 3:\rBild: geändert\r\n"));

        // Title clicks: the sortable titles choose their index, others change nothing.
        form.SortByTitle("Name");
        QCOMPARE(form.Table().IndexFieldNames(), std::string("NAME"));
        QCOMPARE(form.Table().FieldByName("PersNr").AsInteger(), 3);
        form.Table().First();
        QCOMPARE(form.Table().FieldByName("PersNr").AsInteger(), 5);
        form.SortByTitle("Vorname");
        QCOMPARE(form.Table().IndexFieldNames(), std::string("NAME"));
        form.SortByTitle("AbteilungName");
        QCOMPARE(form.Table().IndexFieldNames(), std::string("ABTEILUNGNR;NAME;PERSNR"));
    }

    // Below edit rights in "Stammdaten" the editors and buttons are locked, F9 included.
    // Another workstation saved the person while this one typed: F12 shows why nothing was
    // saved and keeps what was typed; "Abbrechen" shows the other's value; typing again saves,
    // and the log names the value that was stored.
    void ASaveOverAnotherWorkstationsSaveIsRefusedWithTheTypedValuesKept()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(1, "Arndt").WithPerson(2, "Kühn");
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        QVERIFY(form.Table().FindKey({2}));
        QTest::keyClicks(form.ui.EditTel, "999");
        QVERIFY(form.Table().Editing());

        QVERIFY(OnOtherWorkstation(db, 2, [](db::Table& persons) {
            persons.Edit();
            persons.FieldByName("Tel").SetAsString("111");
            persons.Post();
        }));

        QCOMPARE(F(form, Qt::Key_F12), 0);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::Error);
        QVERIFY(shown.ShownTexts()[0].text.find("von einem anderen Arbeitsplatz geändert")
                != std::string::npos);
        QVERIFY(form.Table().Editing());
        QCOMPARE(form.ui.EditTel->text(), QString("999"));
        QVERIFY(!form.ui.dbGridMain->isEnabled()); // still on this person's edit
        QCOMPARE(StoredTel(db.Connection(), 2), std::string("111"));
        QVERIFY(LogTexts(db.Connection()).empty());

        form.ui.BtCancel->click();
        QVERIFY(!form.Table().Editing());
        QCOMPARE(form.ui.EditTel->text(), QString("111"));
        form.ui.EditTel->selectAll();
        QTest::keyClicks(form.ui.EditTel, "999");
        QCOMPARE(F(form, Qt::Key_F12), 0);
        QVERIFY(!form.Table().Editing());
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(StoredTel(db.Connection(), 2), std::string("999"));
        // (The fixture's empty logical fields are stored as false with this first save.)
        const auto log = LogTexts(db.Connection());
        QCOMPARE(log.size(), size_t(1));
        QVERIFY(log[0].starts_with("Personalnr. 2:\rTel: 111->999\r\n"));
    }

    void ViewRightsLockTheEditors()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier");
        dialogs::Recorder shown;
        const std::string rights = Login().LoginRights;
        Login().LoginRights = "3313333333";
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        Login().LoginRights = rights;
        QVERIFY(ControlReadOnly(form.ui.EditName));
        QVERIFY(ControlReadOnly(form.ui.BtNeu));
        QVERIFY(!ControlReadOnly(form.ui.BtLog));
        QTest::keyClicks(form.ui.EditName, "X");
        QVERIFY(!form.Table().Editing());
        shown.QueueInput("40");
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(shown.PendingAnswers(), size_t(1)); // not asked
        QVERIFY(shown.Texts().empty());
    }

    // "Jahresurlaub" shows whole days ("0 Tage") until the clerk enters it; then the plain value
    // is typed over and the stored days show again on leaving.
    void YearlyLeaveShowsWholeDaysAndTakesTypedDays()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 3}, {"Name", "Meier"}, {"JahresUrlaub", 27.5}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 4}, {"Name", "Ohne"}, {"Aktiv", true}})
            .WithRow("prs_main.adt",
                     {{"PersNr", 5}, {"Name", "Voll"}, {"JahresUrlaub", 30}, {"Aktiv", true}});
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        auto* edit = form.ui.EditJahresUrlaub;
        const std::pair<int, const char*> shownDays[] = {{3, "28 Tage"}, {4, ""}, {5, "30 Tage"}};
        for (const auto& [persNr, text] : shownDays) {
            QVERIFY(form.Table().FindKey({persNr}));
            QCOMPARE(edit->text(), QString::fromUtf8(text));
        }

        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(form.Table().FindKey({3}));
        edit->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("27,5")); // the value to type over
        edit->selectAll();
        QTest::keyClicks(edit, "24,5");
        form.ui.EditName->setFocus(); // leaving writes
        QCOMPARE(edit->text(), QStringLiteral("25 Tage"));
        form.Table().Post();
        db::Table t(db.Connection(), "prs_main.adt");
        t.SetIndexFieldNames("PERSNR");
        t.Open();
        QVERIFY(t.FindKey({3}));
        QCOMPARE(t.FieldByName("JahresUrlaub").AsFloat(), 24.5);
        QVERIFY(shown.Texts().empty());
    }

    // The grid shows the current person's Freigabe 200 ms after a move; a click ticks one box
    // of the row and puts the person into edit; the post stores ten digits and logs the change.
    void RightsGridFollowsThePersonAndIsStoredWithThePost()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Freigabe", "23"},
                                    {"Passwort", std::string(PasswordMarker) + "x"}, {"Aktiv", true}})
            .WithRow("prs_main.adt", {{"PersNr", 5}, {"Name", "Adler"}, {"Freigabe", "7"}, {"Aktiv", true}});
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.resize(1000, 700);
        form.show();
        form.ui.PageControl->setCurrentWidget(form.ui.TabFreigaben);
        QVERIFY(db.Connection().TableExists(RightsTableName));
        form.ApplyPersonnelFilter();
        form.SetCountdowns(0, 2, 0);
        form.Timer1Timer();
        QCOMPARE(form.Rights()->Store(), std::string("0000000000")); // not yet
        form.Timer1Timer();
        QCOMPARE(form.Rights()->Store(), std::string("2300000000"));
        QCOMPARE(form.ui.LabelPasswort->text(), QString("Passwort vorhanden"));
        QCOMPARE(form.ui.dbGridRechte->Model()->rowCount(), 10);

        // "Stammdaten" from Kein to Adm.
        ClickRights(form, 2, 4);
        QVERIFY(form.RightsChanged());
        QVERIFY(form.Table().Editing());
        QVERIFY(!form.ui.dbGridMain->isEnabled());
        QCOMPARE(form.Rights()->Store(), std::string("2330000000"));
        ClickRights(form, 0, 1); // "Konfiguration" from Edit to Kein
        QCOMPARE(F(form, Qt::Key_F12), 0);
        QVERIFY(!form.RightsChanged());
        QCOMPARE(StoredFreigabe(db.Connection(), 3), std::string("0330000000"));
        const std::string entry = LogTexts(db.Connection()).back();
        QCOMPARE(entry.rfind("Personalnr. 3:\rFreigabe: 23->0330000000\r\n", 0), size_t(0));

        // A cancelled click is not stored with the next post.
        ClickRights(form, 5, 3);
        QCOMPARE(form.Rights()->Store(), std::string("0330020000"));
        form.ui.BtCancel->click();
        QVERIFY(!form.RightsChanged());
        QCOMPARE(form.Rights()->Store(), std::string("0330000000"));

        // The next person: loaded two ticks after the move.
        form.Table().Next();
        form.Timer1Timer();
        form.Timer1Timer();
        QCOMPARE(form.Rights()->Store(), std::string("3000000000"));
        QCOMPARE(form.ui.LabelPasswort->text(), QString("Kein Passwort"));
        // A post without a click leaves a short Freigabe as it is.
        form.Table().Edit();
        form.Table().FieldByName("Name").SetAsString("Adlerin");
        form.PostPerson();
        QCOMPARE(StoredFreigabe(db.Connection(), 5), std::string("7"));
        QVERIFY(shown.Texts().empty());
    }

    void RightsGridIsReadOnlyBelowEditRightsAndGoesWithTheWindow()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt", {{"PersNr", 3}, {"Name", "Meier"}, {"Freigabe", "1"}, {"Aktiv", true}});
        dialogs::Recorder shown;
        const std::string rights = Login().LoginRights;
        Login().LoginRights = "3313333333";
        {
            TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
            form.resize(1000, 700);
            form.show();
            form.ui.PageControl->setCurrentWidget(form.ui.TabFreigaben);
            form.ApplyPersonnelFilter();
            form.LoadRightsGrid();
            Login().LoginRights = rights;
            QVERIFY(ControlReadOnly(form.ui.dbGridRechte));
            ClickRights(form, 0, 3);
            QVERIFY(!form.Table().Editing());
            QVERIFY(!form.RightsChanged());
            QCOMPARE(form.Rights()->Store(), std::string("1000000000"));
        }
        QVERIFY(!db.Connection().TableExists(RightsTableName));
        QVERIFY(shown.Texts().empty());
    }

    // "Übernahme aus Velsmar": the list shows the imported persons, the presence list is
    // rebuilt at once, and a refused import leaves the list as it was.
    void ImportReplacesTheListedPersons()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier").WithPerson(5, "Adler");
        test::Sibling sibling;
        sibling.Row({{"PersNr", "0012"}, {"Name", "Kühn"}, {"Vorname", "Jörg"}});
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        QAction* import = form.ui.BtMenu->menu()->actions().at(1);
        QCOMPARE(import->text(), QString("Übernahme aus Velsmar"));
        QVERIFY(import->isEnabled());

        shown.QueueAnswers({true});
        sibling.SetAliasFile("[DATABASES]\n"); // no "LBRM"
        import->trigger();
        QCOMPARE(shown.Texts().size(), size_t(2));
        QCOMPARE(form.ui.dbGridMain->Model()->rowCount(), 2);

        sibling.SetAliasFile("[DATABASES]\nLBRM=" + sibling.Folder().string() + "\n");
        shown.Clear();
        shown.QueueAnswers({true});
        import->trigger();
        QCOMPARE(shown.Texts(), std::vector<std::string> {ImportQuestion});
        QCOMPARE(form.ui.dbGridMain->Model()->rowCount(), 1);
        QCOMPARE(form.Table().FieldByName("PersNr").AsInteger(), 12);
        QCOMPARE(StatusList(db.Connection()), std::vector<int> {12});
        QVERIFY(!form.StatusDirty());
    }

    // Tel 111 -> 222 saved while the change log cannot be written (another program holds it, or
    // the entry's write fails): nothing is stored, the message says so, and the edit stays with
    // what was typed; "Fenster schliessen" keeps the tab. Once the log can be written, the
    // same save stores the person and the entry.
    void ASaveWhoseLogEntryCannotBeWrittenStoresNothingAndKeepsTheEdit()
    {
        enum Action { Speichern, F12, Schliessen };
        struct Case
        {
            const char* what;
            bool logHeld; // else the entry's write fails
            Action action;
        };
        for (const Case& c : {Case{"Speichern, log held", true, Speichern},
                              Case{"F12, log write fails", false, F12},
                              Case{"Fenster schliessen, log held", true, Schliessen}}) {
            qInfo() << c.what;
            auto db = test::TestDatabase::Create();
            db.WithRow("prs_main.adt",
                       {{"PersNr", 2}, {"Name", "Kühn"}, {"Tel", "111"}, {"Aktiv", true}});
            db.WithPerson(3, "Meier");
            db::Connection& conn = db.Connection();
            dialogs::Recorder shown;
            TFormPStamm form(conn, [] { return At("2026-03-02 10:00"); });
            form.show();
            form.ApplyPersonnelFilter();
            QVERIFY(form.Table().FindKey({2}));
            QTest::mouseClick(form.ui.EditTel, Qt::LeftButton);
            form.ui.EditTel->selectAll();
            QTest::keyClicks(form.ui.EditTel, "222");
            QVERIFY(form.Table().Editing());
            {
                db::Connection other;
                std::unique_ptr<db::Table> held;
                if (c.logHeld) {
                    test::PointAt(other, db.ConnectPath());
                    held = std::make_unique<db::Table>(other, "log.adt");
                    held->SetExclusive(true);
                    held->Open();
                } else {
                    conn.FailNthWrite(2); // the person's row first, then its entry
                }
                if (c.action == Speichern)
                    form.ui.BtPost->click();
                else if (c.action == F12)
                    QCOMPARE(F(form, Qt::Key_F12), 0);
                else
                    form.ui.BtClose->click();
                conn.FailNthWrite(0);
            }
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::Error);
            QVERIFY2(shown.ShownTexts()[0].text.find("nicht gespeichert") != std::string::npos,
                     shown.ShownTexts()[0].text.c_str());
            QVERIFY(!conn.InTransaction());
            QVERIFY(form.isVisible());
            QVERIFY(form.Table().Editing());
            QCOMPARE(form.Table().FieldByName("PersNr").AsInteger(), 2);
            QCOMPARE(form.ui.EditTel->text(), QString("222"));
            QVERIFY(!form.ui.dbGridMain->isEnabled());
            QCOMPARE(StoredTel(conn, 2), std::string("111"));
            QVERIFY(LogTexts(conn).empty());

            form.ui.BtPost->click();
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QVERIFY(!form.Table().Editing());
            QCOMPARE(StoredTel(conn, 2), std::string("222"));
            const auto log = LogTexts(conn);
            QCOMPARE(log.size(), size_t(1));
            QVERIFY(log[0].starts_with("Personalnr. 2:\rTel: 111->222\r\n"));
        }
    }

    // Rights clicked while the change log is held: the save stores neither the rights nor the
    // entry; the grid keeps the clicks, and the next save stores both.
    void RightsSavedWithoutTheirLogEntryAreNotStored()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 3}, {"Name", "Meier"}, {"Freigabe", "23"}, {"Aktiv", true}});
        db::Connection& conn = db.Connection();
        dialogs::Recorder shown;
        TFormPStamm form(conn, [] { return At("2026-03-02 10:00"); });
        form.resize(1000, 700);
        form.show();
        form.ui.PageControl->setCurrentWidget(form.ui.TabFreigaben);
        form.ApplyPersonnelFilter();
        form.SetCountdowns(0, 1, 0);
        form.Timer1Timer();
        ClickRights(form, 2, 4); // "Stammdaten" to Adm
        {
            db::Connection other;
            test::PointAt(other, db.ConnectPath());
            db::Table held(other, "log.adt");
            held.SetExclusive(true);
            held.Open();
            QCOMPARE(F(form, Qt::Key_F12), 0);
        }
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY(shown.ShownTexts()[0].text.find("nicht gespeichert") != std::string::npos);
        QCOMPARE(StoredFreigabe(conn, 3), std::string("23"));
        QVERIFY(LogTexts(conn).empty());
        QVERIFY(form.Table().Editing());
        for (int i = 0; i < 3; ++i)
            form.Timer1Timer(); // a rights reload in between shows the clicks still
        QCOMPARE(form.Rights()->Store(), std::string("2330000000"));

        QCOMPARE(F(form, Qt::Key_F12), 0);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(StoredFreigabe(conn, 3), std::string("2330000000"));
        QCOMPARE(LogTexts(conn).size(), size_t(1));
        QVERIFY(LogTexts(conn)[0].starts_with("Personalnr. 3:\rFreigabe: 23->2330000000\r\n"));
    }

    // A date that is no day in "Eintritt" when the tab is closed: the refusal is said once, and
    // nothing of the edit is stored (the telephone number typed with it neither); "Fenster
    // schliessen" and the tab's close button keep the tab for correction, and once the edit is
    // given up the tab's close button closes it. Alone in the tab control and beside another tab.
    void ClosingTheTabWithAWrongEntryDateSaysSoOnceAndStoresNothing()
    {
        for (const bool besideAnother : {false, true}) {
            qInfo() << (besideAnother ? "beside another tab" : "alone");
            auto db = test::TestDatabase::Create();
            db.WithRow("prs_main.adt",
                       {{"PersNr", 2}, {"Name", "Kühn"}, {"Tel", "111"}, {"Aktiv", true}});
            db::Connection& conn = db.Connection();
            dialogs::Recorder shown;
            TFormmain main;
            main.Timer1->stop();
            main.show();
            main.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&main));
            QWidget other;
            other.setWindowTitle("Andere");
            if (besideAnother)
                main.AddFormTab(&other);
            QPointer<TFormPStamm> form =
                new TFormPStamm(conn, [] { return At("2026-03-02 10:00"); });
            form->setAttribute(Qt::WA_DeleteOnClose);
            main.AddFormTab(form);
            form->ApplyPersonnelFilter();
            QVERIFY(form->Table().FindKey({2}));
            QTest::mouseClick(form->ui.EditTel, Qt::LeftButton);
            form->ui.EditTel->selectAll();
            QTest::keyClicks(form->ui.EditTel, "999");
            QTest::mouseClick(form->ui.EditEintritt, Qt::LeftButton);
            QTest::keyClicks(form->ui.EditEintritt, "31.02.2026");
            QVERIFY(form->ui.EditEintritt->hasFocus());
            QVERIFY(shown.ShownTexts().empty());

            // "Fenster schliessen" says it once and keeps the tab with the edit.
            QTest::mouseClick(form->ui.BtClose, Qt::LeftButton);
            QVERIFY(!form.isNull());
            QVERIFY(main.Hosts(form));
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QVERIFY(form->Table().Editing());
            QCOMPARE(form->ui.EditEintritt->text(), QString("31.02.2026"));
            shown.Clear();

            // The tab's close button: the same, once.
            QTabWidget* pages = main.ui.FormPageControl;
            auto* close = qobject_cast<QAbstractButton*>(
                pages->tabBar()->tabButton(pages->currentIndex(), QTabBar::RightSide));
            QVERIFY(close);
            close->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!form.isNull());
            QVERIFY(main.Hosts(form));
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::Error);
            QCOMPARE(form->ui.EditEintritt->text(), QString("31.02.2026"));
            shown.Clear();

            // Given up, the edit leaves nothing behind and the tab goes.
            QTest::mouseClick(form->ui.BtCancel, Qt::LeftButton);
            close = qobject_cast<QAbstractButton*>(
                pages->tabBar()->tabButton(pages->currentIndex(), QTabBar::RightSide));
            QVERIFY(close);
            close->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(form.isNull());
            QVERIFY(shown.ShownTexts().empty());
            QCOMPARE(StoredTel(conn, 2), std::string("111"));
            QVERIFY(LogTexts(conn).empty());
            if (besideAnother)
                main.CloseFormTab(&other);
        }
    }

    // The person being edited was deleted at another workstation: the save says so, and the
    // list shows the table as it now stands, without the deleted person or the unsaved value;
    // a click on the persons left finds them.
    void AfterTheEditedPersonWasDeletedElsewhereTheListShowsTheTableAsItStands()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 1}, {"Name", "Arndt"}, {"Tel", "100"}, {"Aktiv", true}})
            .WithRow("prs_main.adt",
                     {{"PersNr", 2}, {"Name", "Kühn"}, {"Tel", "111"}, {"Aktiv", true}})
            .WithRow("prs_main.adt",
                     {{"PersNr", 3}, {"Name", "Meier"}, {"Tel", "333"}, {"Aktiv", true}});
        db::Connection& conn = db.Connection();
        dialogs::Recorder shown;
        TFormPStamm form(conn, [] { return At("2026-03-02 10:00"); });
        form.resize(1000, 700);
        form.show();
        form.ApplyPersonnelFilter();
        auto* model = form.ui.dbGridMain->Model();
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(form.Table().FindKey({2}));
        QTest::mouseClick(form.ui.EditTel, Qt::LeftButton);
        form.ui.EditTel->selectAll();
        QTest::keyClicks(form.ui.EditTel, "222");
        QVERIFY(OnOtherWorkstation(db, 2, [](db::Table& persons) { persons.Delete(); }));

        QCOMPARE(F(form, Qt::Key_F12), 0);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY(shown.ShownTexts()[0].text.find("nicht gespeichert") != std::string::npos);
        QVERIFY(!form.Table().Editing());
        QVERIFY(form.ui.dbGridMain->isEnabled());
        QCOMPARE(model->rowCount(), 2);
        for (int row = 0; row < model->rowCount(); ++row) {
            QVERIFY(model->data(model->index(row, 1), Qt::DisplayRole).toString() != "2");
            QVERIFY(model->data(model->index(row, 5), Qt::DisplayRole).toString() != "222");
        }
        QVERIFY(LogTexts(conn).empty());

        // Each person left is found by a click on its row.
        auto* grid = form.ui.dbGridMain;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QRect cell = grid->visualRect(model->index(row, 2));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(QString::number(form.Table().FieldByName("PersNr").AsInteger()),
                     model->data(model->index(row, 1), Qt::DisplayRole).toString());
        }
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
    }

    // "Abbrechen" after a name typed into the list's cell of person 3: the list and the form
    // show the stored name, no cell editor is left to write it later, a click on another row
    // moves there without an edit, and closing stores and logs nothing. The clerk goes into the
    // cell by a double click, or types straight on it, clicks into the text and types twice;
    // the cell is left open, or with Enter, Tab or a click into the form, before "Abbrechen".
    void AbbrechenDropsWhatWasTypedIntoTheList()
    {
        using test::RightOfText;
        enum Leave { Open, Enter, Tab, IntoForm };
        constexpr int TypedOnto = -3; // no double click: the first key typed on the cell opens it
        struct Case
        {
            const char* what;
            int firstAt;
            int secondAt;
            Leave leave;
        };
        const Case cases[] = {
            {"clicked at the start, left open", 0, RightOfText, Open},
            {"clicked in the middle, Enter", 3, 1, Enter},
            {"clicked right of the text, Tab", RightOfText, 2, Tab},
            {"clicked in the middle, then into the form", 2, RightOfText, IntoForm},
            {"typed on the cell, left open", TypedOnto, 1, Open},
        };
        for (const Case& c : cases) {
            qInfo() << c.what;
            ListFixture f;
            QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
            auto* list = f.List();
            f.ClickRow(1);
            QCOMPARE(f.Current(), 3);
            QLineEdit* cell = c.firstAt == TypedOnto
                ? test::TypeOnCell(list, 1, ListFixture::NameColumn, "XYZ")
                : test::OpenCell(list, 1, ListFixture::NameColumn);
            QVERIFY(cell);
            if (c.firstAt != TypedOnto)
                test::GoAndType(cell, c.firstAt, "XYZ");
            test::GoAndType(cell, c.secondAt, "Q");
            QVERIFY(cell->text().contains(QLatin1Char('Q')));
            // What is typed into the list is an edit of the person, as in the form.
            QVERIFY(f.form->Table().Editing());
            QVERIFY(f.form->ui.BtCancel->isEnabled());
            if (c.leave == Enter)
                QTest::keyClick(cell, Qt::Key_Return);
            else if (c.leave == Tab)
                QTest::keyClick(cell, Qt::Key_Tab);
            else if (c.leave == IntoForm)
                QTest::mouseClick(f.form->ui.EditTel, Qt::LeftButton);
            QCoreApplication::processEvents(); // Enter's write is queued

            QTest::mouseClick(f.form->ui.BtCancel, Qt::LeftButton);
            QCoreApplication::processEvents();
            QVERIFY(!f.form->Table().Editing());
            QCOMPARE(f.form->ui.EditName->text(), QString("Öztürk"));
            QCOMPARE(f.ListName(1), QString("Öztürk"));
            QVERIFY(list->isEnabled());
            for (int column = 0; column < list->Model()->columnCount(); ++column)
                QVERIFY(!list->indexWidget(list->Model()->index(1, column)));

            f.ClickRow(0);
            QCOMPARE(f.Current(), 1);
            QVERIFY(!f.form->Table().Editing());
            f.ClickRow(1);
            QCOMPARE(f.Current(), 3);
            QVERIFY(!f.form->Table().Editing());
            QCOMPARE(f.form->ui.EditName->text(), QString("Öztürk"));
            QCOMPARE(f.ListName(1), QString("Öztürk"));

            f.form->close();
            f.form.reset();
            QCOMPARE(StoredField(f.db.Connection(), 3, "Name"), std::string("Öztürk"));
            QVERIFY(LogTexts(f.db.Connection()).empty());
            QVERIFY(f.shown.Texts().empty());
        }
    }

    // A name typed into the list is saved as one typed into the form, with its log entry:
    // "Speichern" or F12 while the cell is still open, or after a click on another row, which
    // ends the typing and keeps the person (the list is locked until the save).
    void ANameTypedIntoTheListIsSavedWithItsLogEntry()
    {
        enum Save { Speichern, F12, OtherRowFirst };
        for (const Save save : {Speichern, F12, OtherRowFirst}) {
            qInfo() << "save" << int(save);
            ListFixture f;
            QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
            auto* list = f.List();
            f.ClickRow(1);
            QLineEdit* cell = test::OpenCell(list, 1, ListFixture::NameColumn);
            QVERIFY(cell);
            cell->selectAll();
            QTest::keyClicks(cell, "Yilmaz");
            QVERIFY(list->isEnabled()); // the cell being typed stays usable
            QCOMPARE(QApplication::focusWidget(), cell);
            if (save == OtherRowFirst) {
                f.ClickRow(2);
                QCOMPARE(f.Current(), 3);
                QVERIFY(f.form->Table().Editing());
                QVERIFY(!list->isEnabled());
                QCOMPARE(f.form->ui.EditName->text(), QString("Yilmaz"));
            }
            if (save == F12)
                QCOMPARE(F(*f.form, Qt::Key_F12), 0);
            else
                QTest::mouseClick(f.form->ui.BtPost, Qt::LeftButton);
            QVERIFY(!f.form->Table().Editing());
            QVERIFY(list->isEnabled());
            QCOMPARE(f.ListName(1), QString("Yilmaz"));
            QCOMPARE(StoredField(f.db.Connection(), 3, "Name"), std::string("Yilmaz"));
            const auto log = LogTexts(f.db.Connection());
            QCOMPARE(log.size(), size_t(1));
            QVERIFY(log[0].starts_with("Personalnr. 3:\rName: Öztürk->Yilmaz\r\n"));
            QVERIFY(f.shown.Texts().empty());
        }
    }
};

QTEST_MAIN(PersonnelWindowTest)
#include "personnel_window_test.moc"
