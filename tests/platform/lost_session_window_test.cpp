// The personnel window on the server goes on working after its workstation's session was ended
// behind its back: a save goes through after at most one German message.
#include "masterdata/windows/PStamm.h"

#include "server_session.h"
#include "test_database.h"

#include "db/query.h"
#include "db/table.h"
#include "shell/divdialogs.h"
#include "shell/zugang.h"

#include "personnel_window_input.h"
#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <string>
#include <thread>

using namespace kavor;
using namespace kavor::masterdata;
using kavor::test::At;
using kavor::test::ClickRights;
using kavor::test::F;

namespace {

std::string Value(db::Connection& c, const std::string& sql)
{
    db::Query q(c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldAt(0).AsString();
}

} // namespace

class LostSessionWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
    }

    void ASaveAfterTheSessionEndedGoesThroughInGerman()
    {
        if (const std::string why = test::Unavailable(test::Engine::Postgres); !why.empty())
            QSKIP(why.c_str());
        auto db = test::TestDatabase::Create(test::Engine::Postgres);
        db.WithPerson(7, "Kühn");
        db.WithRow("prs_main.adt", {{"PersNr", 8}, {"Name", "Arndt"}, {"Freigabe", "2"}});
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        for (int tick = 0; tick < 5; ++tick)
            form.Timer1Timer(); // the rights grid is loaded for the current person
        QVERIFY(shown.Texts().empty());

        QVERIFY(test::EndSessionOf(db.Connection()));
        // Twice: a refresh of the rights grid between the saves, as the window's timer does,
        // must not make a later save fail either.
        for (const char* name : {"Meyer", "Meyers"}) {
            shown.Clear();
            form.ui.EditName->clear();
            QTest::keyClicks(form.ui.EditName, name);
            QVERIFY(form.Table().Editing());
            ClickRights(form, 1, 3);
            F(form, Qt::Key_F12);
            if (form.Table().Editing())
                F(form, Qt::Key_F12); // the user saves again after the message
            QVERIFY2(!form.Table().Editing(),
                     shown.Texts().empty() ? "" : shown.Texts().back().c_str());
            std::string all;
            for (const std::string& text : shown.Texts())
                all += text + " | ";
            QVERIFY2(shown.Texts().size() <= 1, all.c_str());
            for (const std::string& text : shown.Texts()) {
                QVERIFY2(text.find("Verbindung") != std::string::npos, text.c_str());
                for (const char* english :
                     {"relation", "does not exist", "server closed", "terminating"})
                    QVERIFY2(text.find(english) == std::string::npos, text.c_str());
            }
            const int persNr = static_cast<int>(form.Table().FieldByName("PersNr").AsInteger());
            QCOMPARE(Value(db.Connection(),
                           "SELECT Name FROM prs_main WHERE PersNr = " + std::to_string(persNr)),
                     std::string(name));
            for (int tick = 0; tick < 5; ++tick)
                form.Timer1Timer();
        }
        // The other person's rights are untouched by the lost session.
        QCOMPARE(Value(db.Connection(), "SELECT Freigabe FROM prs_main WHERE PersNr = 8"),
                 std::string("2"));
        // The click in the second round stands (area 2 on Edit); no area lost its level.
        const std::string stored =
            Value(db.Connection(),
                  "SELECT Freigabe FROM prs_main WHERE PersNr = "
                      + std::to_string(form.Table().FieldByName("PersNr").AsInteger()));
        QVERIFY2(stored.size() >= 2 && stored[1] == '2', stored.c_str());
    }
};

QTEST_MAIN(LostSessionWindowTest)
#include "lost_session_window_test.moc"
