// The evaluation window on a real database: evaluating a person fills the grids, the closing
// menu writes the settings and locks the buttons, the automatic run evaluates its own month.
#include "recording/windows/auswert.h"

#include "child_process.h"
#include "evaluation_fixture.h"

#include "masterdata/windows/PStamm.h"
#include "output/Reports.h"
#include "recording/auswerterror.h"
#include "recording/windows/Rechnen.h"
#include "recording/windows/auswerterror.h"
#include "shell/Global.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"
#include "shell/windows/MInfo.h"
#include "ui/application.h"

#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>
#include <utility>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

namespace {

void SetSpalte(db::Connection& db, int index, int spalte)
{
    db::Table t(db, "zk_main.adt");
    t.SetIndexFieldNames("INDEX");
    t.Open();
    QVERIFY(t.FindKey({index}));
    t.Edit();
    t.FieldByName("Spalte").SetAsInteger(spalte);
    t.Post();
}

void ChooseMonth(TFormAuswertung& form, int year, int month)
{
    form.ui.EditJahr->setCurrentIndex(form.ui.EditJahr->findText(QString::number(year)));
    form.ui.EditMonat->setCurrentIndex(month - 1);
}

// Shows person 7's March 2024, with no error list to show at the end of a run.
void ShowMarchOfPersonSeven(TFormAuswertung& form)
{
    form.showErrorList = [] { return std::optional<std::pair<int, double>>(); };
    form.show();
    ChooseMonth(form, 2024, 3);
    form.ui.EditPersnr->setText("7");
    form.ShowPersonMonth();
}

// Person 7 with a shift in February and one in March, person 3 before without any, and the
// window showing person 7 on the 1st of April, when the automatic run evaluates March. `closed`
// counts the closings of its tab.
struct FirstOfApril
{
    test::EvaluationFixture f;
    SystemSettings settings;
    TFormAuswertung form{f.Connection(), settings, [] { return At("2024-04-01 02:00"); }};
    int closed = 0;

    FirstOfApril()
    {
        f.Person(3, 1);
        f.Person(7, 1);
        f.Shift(7, "2024-02-05", "08:00", "16:00");
        f.Shift(7, "2024-03-04", "08:00", "16:00");
        form.closeTab = [this] { ++closed; };
        ShowMarchOfPersonSeven(form);
    }
};

// The dialogs of a run whose progress lets events through: `step` runs once, at the first
// progress the run shows.
struct DuringRun : dialogs::Recorder
{
    std::function<void()> step;
    void ProgressChanged(const ProgressState& state) override
    {
        Recorder::ProgressChanged(state);
        if (auto once = std::exchange(step, nullptr))
            once();
    }
};

// The dialogs of a run with the real progress window, which offers "Abbruch"; `step` runs once,
// at the first progress the run shows.
struct ProgressWindow : dialogs::Recorder
{
    TFormMInfo window;
    std::function<void()> step;
    void ProgressChanged(const ProgressState& state) override
    {
        window.Show(state);
        if (auto once = std::exchange(step, nullptr))
            once();
    }
};

// The rows of every error list the window opens, "Persnr|Datum|Fehlernr" each, read as the list
// shows them; the list is then closed with its button.
class ErrorListReader : public QObject
{
public:
    std::vector<QStringList> shown;

    ErrorListReader()
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* list = qobject_cast<TFormAuswertError*>(QApplication::activeModalWidget());
            if (!list || !list->isVisible())
                return;
            QStringList rows;
            auto* model = list->ui.dbGridReport->Model();
            for (int row = 0; row < model->rowCount(); ++row)
                rows << model->TextAt(row, "Persnr") + "|" + model->TextAt(row, "Datum") + "|"
                        + model->TextAt(row, "Fehlernr");
            shown.push_back(rows);
            QTest::mouseClick(list->ui.BtClose, Qt::LeftButton);
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

// A "TAG" procedure of nested loops that runs for seconds a day.
void SlowDayProcedure(db::Connection& db)
{
    db::Table procedures(db, "zm_form.adt");
    procedures.SetIndexFieldNames("BEZEICHNUNG");
    procedures.Open();
    QVERIFY(procedures.FindKey({db::Value("TAG")}));
    procedures.Edit();
    procedures.FieldByName("text").SetAsString(
        "H01 = 0; SOLANGE H01 < 999 { H01 = H01 + 1; H02 = 0; SOLANGE H02 < 999 { H02 = H02 + "
        "1 } };");
    procedures.FieldByName("Aktiv").SetAsBoolean(true);
    procedures.Post();
}

int RowOf(TFormAuswertung& form, const QString& date)
{
    auto* model = form.ui.dbGridT->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->TextAt(row, "DatumText") == date)
            return row;
    return -1;
}

} // namespace

class AuswertWindowTest : public QObject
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
        Login().LoginRights = "3333333333";
    }

    void cleanup() { ReleaseFormRechnen(); }

    void EvaluatesAPersonAndShowsTheDayRows()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        f.Db().WithRow("stat.adt", {{"PersNr", 7}, {"Vorname", "Anna"}, {"Name", "Kühn"}});
        f.Shift(7, "2024-03-04", "08:00", "16:00");
        f.Book(7, "2024-03-06 16:00", 2);
        SetSpalte(f.Connection(), test::K::Ist, 1);
        SetSpalte(f.Connection(), test::K::Soll, 2);
        dialogs::Recorder dialogs;
        SystemSettings settings;
        settings.RundenKommt = 7;
        settings.KurzPause = 10;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        int formulaShown = 0, errorListShown = 0;
        form.showFormulaWindow = [&] { ++formulaShown; };
        // The error list answers with the day of the go without a come.
        form.showErrorList = [&] {
            ++errorListShown;
            return std::optional<std::pair<int, double>>({7, At("2024-03-06")});
        };
        form.show();

        // A number the personnel does not hold evaluates nothing.
        form.ui.EditPersnr->setText("9; Niemand");
        ChooseMonth(form, 2024, 3);
        QTest::mouseClick(form.ui.Btauswert, Qt::LeftButton);
        QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Person Nr. 9 nicht im Personalstamm"});

        form.SetPersonField(7);
        QCOMPARE(form.ui.EditPersnr->text(), QString("7; Anna Kühn"));
        form.ShowPersonMonth();
        QVERIFY(form.ui.Btauswert->isEnabled());
        QTest::mouseClick(form.ui.Btauswert, Qt::LeftButton);
        // The jump to the chosen error day has shown the month; no re-read is pending.
        QCOMPARE(form.ShowCountdown(), 0);

        auto* days = form.ui.dbGridT->Model();
        QCOMPARE(days->rowCount(), 31);
        QCOMPARE(days->headerData(8, Qt::Horizontal, Qt::DisplayRole).toString(), QString("IST"));
        QCOMPARE(days->headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), QString("SOLL"));
        const int monday = RowOf(form, "04.03.2024");
        QVERIFY(monday >= 0);
        QCOMPARE(days->TextAt(monday, "Wochentag"), QString("Mo"));
        QCOMPARE(days->TextAt(monday, "BeginnText"), QString("08:00"));
        QCOMPARE(days->TextAt(monday, "S01"), QString("7,50"));
        QCOMPARE(days->TextAt(monday, "S02"), QString("8,00"));
        QCOMPARE(form.ui.dbGridM->Model()->rowCount(), 1);
        QCOMPARE(formulaShown, 0);
        QCOMPARE(errorListShown, 1);
        QCOMPARE(form.ui.EditPersnr->text(), QString("7"));
        QCOMPARE(form.DayRows().FieldByName("Datum").AsFloat(), At("2024-03-06"));

        // "Buchungen für diesen Tag" opens booking entry on the current row's day.
        int bookedPerson = 0;
        double bookedDay = 0;
        form.showBookingEntry = [&](int persNr, double day) {
            bookedPerson = persNr;
            bookedDay = day;
        };
        form.ui.dbGridT->setCurrentIndex(days->index(monday, 0));
        form.ui.ActBuchungen->trigger();
        QCOMPARE(bookedPerson, 7);
        QCOMPARE(bookedDay, At("2024-03-04"));

        // "Fehlzeitplaner" opens the absence planner for the person and year shown.
        std::pair<int, int> planned;
        form.showAbsencePlanner = [&](int persNr, int year) { planned = {persNr, year}; };
        QVERIFY(form.ui.ActFehlzeitplaner->isEnabled());
        form.ui.ActFehlzeitplaner->trigger();
        QCOMPARE(planned, std::make_pair(7, 2024));

        // Titles and month totals show whole with the fonts in use: "SOLL" in bold, "168,00".
        for (ui::TXDBGrid* grid : {form.ui.dbGridT, form.ui.dbGridM}) {
            const int margins = 6;
            const int hours = grid->fontMetrics().horizontalAdvance("168,00") + margins;
            QVERIFY2(grid->columnWidth(9) >= hours, qPrintable(grid->objectName()));
        }
        QHeaderView* titles = form.ui.dbGridT->horizontalHeader();
        QVERIFY(titles->font().bold());
        for (int column = 0; column < days->columnCount(); ++column)
            QVERIFY2(
                titles->sectionSize(column) >= titles->sectionSizeHint(column),
                qPrintable(days->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
    }

    // The "ZAW" reports are asked for whether or not a person is chosen; person 0 is theirs to
    // read as "everyone".
    void PrintCallsTheEvaluationGroupWithOrWithoutAPerson()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        dialogs::Recorder dialogs;
        output::ReportTable reports(f.Connection());
        output::SetFormReport(&reports);
        std::vector<std::vector<std::string>> printed;
        output::SetScriptRunner([&](std::vector<std::string>& p, const std::string&, bool, int) {
            printed.push_back(p);
            return true;
        });
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        form.show();
        ChooseMonth(form, 2024, 2);
        form.ShowPersonMonth();
        QTest::mouseClick(form.ui.Btprint, Qt::LeftButton);
        form.SetPersonField(7);
        form.ShowPersonMonth();
        QTest::mouseClick(form.ui.Btprint, Qt::LeftButton);
        output::SetScriptRunner({});
        output::SetFormReport(nullptr);
        QCOMPARE(printed,
                 (std::vector<std::vector<std::string>>{{"0", "2024-02-01", "2024-02-29"},
                                                        {"7", "2024-02-01", "2024-02-29"}}));
        QVERIFY(dialogs.Texts().empty());
    }

    void AMonthChangeEmptiesTheErrorTableAYearChangeDoesNot()
    {
        test::EvaluationFixture f;
        dialogs::Recorder dialogs;
        SystemSettings settings;
        auto error = [&] {
            f.Db().WithRow("k_tag_err.adt",
                           {{"Persnr", 3}, {"Datum", At("2023-01-02")}, {"Fehlernr", 5}});
        };
        error();
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        form.show();
        form.ui.EditPersnr->setText("7");
        form.ShowPersonMonth(); // the first showing
        QVERIFY(!HasEvaluationErrors(f.Connection()));
        form.ui.ActFehlertabelle->trigger();
        QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Fehlertabelle leer"});

        error();
        emit form.ui.EditJahr->activated(0);
        QCOMPARE(form.ShowCountdown(), 1);
        form.Timer1Timer();
        QVERIFY(HasEvaluationErrors(f.Connection()));

        form.SpinMonat(-1);
        QCOMPARE(form.ui.EditMonat->currentIndex(), 2); // April back to March
        QCOMPARE(form.ShowCountdown(), 2);
        form.Timer1Timer();
        form.Timer1Timer();
        QVERIFY(!HasEvaluationErrors(f.Connection()));
    }

    void ClosingAMonthWritesTheSettingAndLocksTheButtons()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        dialogs::Recorder dialogs;
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        form.show();
        form.ui.EditPersnr->setText("7");
        ChooseMonth(form, 2024, 3);
        form.ShowPersonMonth();

        dialogs.QueueAnswers({true});
        form.ui.ActAbschluss->trigger();
        QCOMPARE(dialogs.Texts().back(), CloseMonthQuestion(2024, 3));
        QCOMPARE(settings.Abschluss, 2024 * 12 + 3);
        QCOMPARE(GetSysVar(f.Connection(), "ABSCHLUSS"), std::to_string(2024 * 12 + 3));
        QCOMPARE(form.ui.Labelinfo->text(), QString("Abschluss bis einschl. 3/2024"));
        QVERIFY(!form.ui.Btauswert->isEnabled());
        QVERIFY(!form.ui.BtalleAuswerten->isEnabled());
        QVERIFY(!form.ui.ActAbschluss->isEnabled());

        // "Export" opens the payroll export on the month the lists show.
        std::pair<int, int> exported;
        form.showExport = [&](int year, int month) { exported = {year, month}; };
        QVERIFY(form.ui.BtExport->isEnabled());
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton);
        QCOMPARE(exported, std::make_pair(2024, 3));

        // April is still open; blocking its carry-over shows in the caption.
        ChooseMonth(form, 2024, 4);
        form.ApplyMonthSelection();
        QVERIFY(form.ui.Btauswert->isEnabled());
        dialogs.QueueAnswers({true});
        form.ui.ActUebertragSperren->trigger();
        QCOMPARE(settings.USperre, 2024 * 12 + 4);
        QCOMPARE(GetSysVar(f.Connection(), "USPERRE"), std::to_string(2024 * 12 + 4));
        QCOMPARE(form.ui.Labelinfo->text(),
                 QString("Übertragsperre | Abschluss bis einschl. 3/2024"));

        // The administrator's reset opens March again; the lock stays.
        QVERIFY(form.ui.ActAbschlussZuruecksetzen->isVisible());
        dialogs.QueueAnswers({true});
        form.ui.ActAbschlussZuruecksetzen->trigger();
        QCOMPARE(settings.Abschluss, 0);
        QCOMPARE(GetSysVar(f.Connection(), "ABSCHLUSS"), std::string("0"));
        QCOMPARE(form.ui.Labelinfo->text(), QString("Übertragsperre"));

        // Without edit rights nothing may be evaluated or closed.
        Login().LoginRights = "1111111111";
        form.ApplyMonthSelection();
        form.ShowPersonMonth();
        QVERIFY(!form.ui.Btauswert->isEnabled());
        QVERIFY(!form.ui.BtExport->isEnabled());
        QVERIFY(!form.ui.ActAbschlussZuruecksetzen->isVisible());
        QVERIFY(!form.ui.ActUebertragSperren->isEnabled()); // no lock for everyone from a viewer
        Login().LoginRights = "3333333333";
    }

    void TheAutomaticRunEvaluatesTheMonthBeforeOnTheFirstAndClosesItsTab()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        f.Shift(7, "2024-02-05", "08:00", "16:00");
        dialogs::Recorder dialogs;
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-03-01 02:00"); });
        int closed = 0;
        form.closeTab = [&] { ++closed; };
        form.showErrorList = [] { return std::optional<std::pair<int, double>>(); };
        form.show();
        form.StartAutoRun(false);
        QVERIFY(form.PanelBlankShown());
        for (int tick = 0; tick < 5; ++tick)
            form.Timer1Timer();
        QCOMPARE(form.ui.EditMonat->currentIndex(), 1); // February
        QCOMPARE(form.ui.EditJahr->currentText(), QString("2024"));
        QCOMPARE(closed, 1);
        QVERIFY(!form.AutoRun());
        QVERIFY(f.DayValue(7, "2024-02-05", "WTagnr").has_value());
        QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value());
    }

    // The automatic time falls while the clerk's "Alle auswerten" of February runs: the automatic
    // run follows that run once, however it ends, and evaluates its own month, March; the
    // clerk's run is not made a second time. It follows that run only: the clerk's next
    // evaluation of one person, half a day later, starts nothing. A failed run is the database
    // held by another workstation when a person's month begins; its error reaches the event
    // loop, which shows it.
    void TheAutomaticTimeDuringAManualRunFollowsItHoweverItEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("done") << "done";
        QTest::newRow("Abbruch") << "Abbruch";
        QTest::newRow("database busy at a person's begin") << "busy";
    }
    void TheAutomaticTimeDuringAManualRunFollowsItHoweverItEnds()
    {
        QFETCH(QString, ending);
        FirstOfApril april;
        auto& [f, settings, form, closed] = april;
        ChooseMonth(form, 2024, 2);
        form.ShowPersonMonth();

        ProgressWindow dialogs;
        std::optional<test::ChildProcess> otherWorkstation;
        f.Connection().SetBusyWait(100);
        dialogs.step = [&] {
            form.StartAutoRun(true); // the clock's tick, the tab open
            if (ending == "Abbruch") // before the second person
                QTest::mouseClick(dialogs.window.ui.BtAbbruch, Qt::LeftButton);
            if (ending == "busy") {
                otherWorkstation.emplace(
                    std::vector<std::string>{"hold", f.Db().ConnectPath().string(), "1500"});
                QCOMPARE(otherWorkstation->ReadLine(), std::string("bereit"));
            }
        };
        QTest::mouseClick(form.ui.BtalleAuswerten, Qt::LeftButton);
        if (otherWorkstation) {
            QCOMPARE(otherWorkstation->ReadLine(), std::string("fertig"));
            otherWorkstation.reset();
        }
        f.Connection().SetBusyWait(5000);
        QCOMPARE(dialogs.Texts(),
                 ending == "busy" ? std::vector<std::string>{db::BusyError().what()}
                                  : std::vector<std::string>());
        QCOMPARE(f.DayValue(7, "2024-02-05", "WTagnr").has_value(), ending == "done");
        QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value());
        QCOMPARE(form.ui.EditMonat->currentIndex(), 1); // the clerk's February stays shown
        QVERIFY(form.ui.BtalleAuswerten->isEnabled());
        QVERIFY(form.AutoRun());
        QCOMPARE(form.AutoRunCountdown(), 5); // half a second after the run

        for (int tick = 0; tick < 10; ++tick)
            form.Timer1Timer();
        QVERIFY(f.DayValue(7, "2024-03-04", "WTagnr").has_value());
        QCOMPARE(form.ui.EditMonat->currentIndex(), 2);
        QVERIFY(!form.AutoRun());
        QCOMPARE(form.AutoRunCountdown(), 0);
        QCOMPARE(closed, 0); // the tab was open before: it stays

        // Later the clerk evaluates person 7's February alone.
        ChooseMonth(form, 2024, 2);
        form.ShowPersonMonth();
        QTest::mouseClick(form.ui.Btauswert, Qt::LeftButton);
        QVERIFY(f.DayValue(7, "2024-02-05", "WTagnr").has_value());
        QVERIFY(!form.AutoRun());
        QCOMPARE(form.AutoRunCountdown(), 0);
        for (int tick = 0; tick < 10; ++tick)
            form.Timer1Timer();
        QCOMPARE(form.ui.EditMonat->currentIndex(), 1);
        QCOMPARE(dialogs.Texts().size(), size_t(ending == "busy" ? 1 : 0));
    }

    // The clerk presses a button, or opens the window from the tree, while the automatic run of
    // March counts down: what the clerk asked for happens as asked (person 7's February, or
    // every active person's February, with its error list), and the automatic run then
    // evaluates March for every active person, once, and never inside the clerk's error list.
    // The window opened by the clerk stays open after the run; one made for the run closes.
    void APressDuringTheCountdownDoesWhatTheClerkAskedAndTheAutomaticRunItsOwnMonth_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("openBefore");
        QTest::newRow("Auswerten") << "Auswerten" << true;
        QTest::newRow("Alle auswerten") << "Alle auswerten" << true;
        QTest::newRow("opened from the tree") << "öffnen" << false;
    }
    void APressDuringTheCountdownDoesWhatTheClerkAskedAndTheAutomaticRunItsOwnMonth()
    {
        QFETCH(QString, press);
        QFETCH(bool, openBefore);
        FirstOfApril april;
        auto& [f, settings, form, closed] = april;
        form.Timer1().stop(); // the test ticks
        // A go without a come: an error to list.
        f.Book(7, "2024-02-07 16:00", 2);
        ChooseMonth(form, 2024, 2);
        form.ShowPersonMonth();

        // The month of each "Alle auswerten" as its progress window opens.
        struct Runs : dialogs::Recorder
        {
            const TFormAuswertung* form = nullptr;
            std::vector<int> months;
            bool shown = false;
            void ProgressChanged(const ProgressState& state) override
            {
                Recorder::ProgressChanged(state);
                if (state.visible && !std::exchange(shown, true))
                    months.push_back(form->Selection().Month);
                shown = state.visible;
            }
        } runs;
        runs.form = &form;
        std::vector<std::vector<int>> runsDuringTheList;
        form.showErrorList = [&] {
            // The event loop goes on under the list.
            for (int tick = 0; tick < 10; ++tick)
                form.Timer1Timer();
            runsDuringTheList.push_back(runs.months);
            return std::optional<std::pair<int, double>>();
        };

        form.StartAutoRun(openBefore);
        QCOMPARE(form.PanelBlankShown(), !openBefore);
        form.Timer1Timer();
        form.Timer1Timer();
        if (press == "Auswerten")
            QTest::mouseClick(form.ui.Btauswert, Qt::LeftButton);
        else if (press == "Alle auswerten")
            QTest::mouseClick(form.ui.BtalleAuswerten, Qt::LeftButton);
        else
            form.StartShow();
        QVERIFY(!form.PanelBlankShown());

        const bool clerkRuns = press != "öffnen";
        QCOMPARE(f.DayValue(7, "2024-02-05", "WTagnr").has_value(), clerkRuns);
        QCOMPARE(f.DayValue(3, "2024-02-05", "WTagnr").has_value(), press == "Alle auswerten");
        QCOMPARE(runs.months,
                 press == "Alle auswerten" ? std::vector<int>({2}) : std::vector<int>());
        QCOMPARE(runsDuringTheList,
                 clerkRuns ? std::vector<std::vector<int>>({runs.months})
                           : std::vector<std::vector<int>>());
        QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value());
        QVERIFY(form.AutoRun());

        for (int tick = 0; tick < 10; ++tick)
            form.Timer1Timer();
        QVERIFY(f.DayValue(7, "2024-03-04", "WTagnr").has_value());
        QVERIFY(f.DayValue(3, "2024-03-04", "WTagnr").has_value());
        QCOMPARE(runs.months,
                 press == "Alle auswerten" ? std::vector<int>({2, 3}) : std::vector<int>({3}));
        QCOMPARE(form.ui.EditMonat->currentIndex(), 2);
        QVERIFY(!form.AutoRun());
        QCOMPARE(closed, 0); // the clerk's window stays

        // Nothing follows later.
        for (int tick = 0; tick < 20; ++tick)
            form.Timer1Timer();
        QCOMPARE(runs.months.size(), press == "Alle auswerten" ? size_t(2) : size_t(1));
        QCOMPARE(runsDuringTheList.size(), size_t(clerkRuns ? 1 : 0));
    }

    // "Abbruch" of "Alle auswerten", between two persons or while a person's procedure runs:
    // the error list then shows this run's errors, none of an earlier run's. Person 7's go
    // without a come was mended after the first run: the run does not reach person 7, or
    // undoes its month, and its old error must not come back.
    void AfterAbbruchTheErrorListShowsThisRunsErrorsOnly_data()
    {
        QTest::addColumn<bool>("duringProcedure");
        QTest::addColumn<QStringList>("secondList");
        QTest::newRow("between persons") << false << QStringList{"3|05.03.2024|6"};
        QTest::newRow("during a procedure") << true << QStringList();
    }
    void AfterAbbruchTheErrorListShowsThisRunsErrorsOnly()
    {
        QFETCH(bool, duringProcedure);
        QFETCH(QStringList, secondList);
        test::EvaluationFixture f;
        if (!duringProcedure) {
            f.Person(3, 1);
            f.Book(3, "2024-03-05 16:00", 2);
        }
        f.Person(7, 1);
        f.Book(7, "2024-03-06 16:00", 2);
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        form.show();
        ChooseMonth(form, 2024, 3);
        form.ui.EditPersnr->setText("7");
        form.ShowPersonMonth();
        ErrorListReader lists;

        ProgressWindow dialogs;
        QTest::mouseClick(form.ui.BtalleAuswerten, Qt::LeftButton);
        QStringList first{"7|06.03.2024|6"};
        if (!duringProcedure)
            first.prepend("3|05.03.2024|6");
        QCOMPARE(lists.shown, std::vector<QStringList>{first});

        f.Book(7, "2024-03-06 08:00", 1); // the come was forgotten
        const std::string before = f.Dump("k_tag", "Persnr, Datum");
        if (duringProcedure) {
            SlowDayProcedure(f.Connection());
            QTimer::singleShot(300, &dialogs.window, [&] {
                QTest::mouseClick(dialogs.window.ui.BtAbbruch, Qt::LeftButton);
            });
        } else {
            dialogs.step = [&] { QTest::mouseClick(dialogs.window.ui.BtAbbruch, Qt::LeftButton); };
        }
        QTest::mouseClick(form.ui.BtalleAuswerten, Qt::LeftButton);
        if (duringProcedure) // the month was undone, with the mended day
            QCOMPARE(f.Dump("k_tag", "Persnr, Datum"), before);
        std::vector<QStringList> expected{first};
        if (!secondList.isEmpty())
            expected.push_back(secondList);
        QCOMPARE(lists.shown, expected);
        QCOMPARE(dialogs.Texts(), std::vector<std::string>());
    }

    // The automatic run itself fails (another workstation holds the database): its error is
    // shown, and it ends as a finished one does: the tab made for it closes; an open tab is
    // uncovered, and the clerk's next "Alle auswerten" evaluates the month the clerk chose.
    void AFailedAutomaticRunEndsAsAFinishedOneDoes()
    {
        for (const bool keepTabOpen : {false, true}) {
            FirstOfApril april;
            auto& [f, settings, form, closed] = april;
            dialogs::Recorder dialogs;
            f.Connection().SetBusyWait(100);
            {
                test::ChildProcess otherWorkstation(
                    {"hold", f.Db().ConnectPath().string(), "1500"});
                QCOMPARE(otherWorkstation.ReadLine(), std::string("bereit"));
                form.StartAutoRun(keepTabOpen);
                QTRY_COMPARE(dialogs.Texts(), std::vector<std::string>{db::BusyError().what()});
                QCOMPARE(otherWorkstation.ReadLine(), std::string("fertig"));
            }
            f.Connection().SetBusyWait(5000);
            QVERIFY(!form.AutoRun());
            QCOMPARE(closed, keepTabOpen ? 0 : 1);
            ReleaseFormRechnen(); // it holds this fixture's connection
            if (!keepTabOpen)
                continue;
            QVERIFY(!form.PanelBlankShown());
            ChooseMonth(form, 2024, 2);
            form.ShowPersonMonth();
            QTest::mouseClick(form.ui.BtalleAuswerten, Qt::LeftButton);
            QVERIFY(f.DayValue(7, "2024-02-05", "WTagnr").has_value());
            QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value());
            QCOMPARE(form.ui.EditMonat->currentIndex(), 1);
        }
    }

    void TheAutomaticRunSkipsAClosedMonth()
    {
        // Closed here (the value in memory) or by another workstation (only in the table).
        for (const bool elsewhere : {false, true}) {
            test::EvaluationFixture f;
            f.Person(7, 1);
            f.Shift(7, "2024-02-05", "08:00", "16:00");
            dialogs::Recorder dialogs;
            SystemSettings settings;
            const int february = 2024 * 12 + 2;
            if (elsewhere)
                QVERIFY(SetSysVar(f.Connection(), "ABSCHLUSS", std::to_string(february)));
            else
                settings.Abschluss = february;
            TFormAuswertung form(f.Connection(), settings, [] { return At("2024-03-01 02:00"); });
            int closed = 0;
            form.closeTab = [&] { ++closed; };
            form.showErrorList = [] { return std::optional<std::pair<int, double>>(); };
            form.show();
            form.StartAutoRun(false);
            for (int tick = 0; tick < 5; ++tick)
                form.Timer1Timer();
            QCOMPARE(closed, 1);
            QVERIFY(!form.AutoRun());
            QVERIFY(!f.DayValue(7, "2024-02-05", "WTagnr").has_value());
        }
    }

    void TheMonthAndPersonChoiceStayLockedWhileAllAreEvaluated()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        f.Shift(7, "2024-03-04", "08:00", "16:00");
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        ShowMarchOfPersonSeven(form);

        // While the run goes on the progress window lets events through: the user picks
        // another month and waits.
        DuringRun dialogs;
        bool locked = false;
        dialogs.step = [&] {
            f.Db().WithRow("k_tag_err.adt",
                           {{"Persnr", 3}, {"Datum", At("2024-03-02")}, {"Fehlernr", 5}});
            locked = !form.ui.EditMonat->isEnabled() && !form.ui.EditJahr->isEnabled()
                && !form.ui.EditPersnr->isEnabled() && !form.ui.BtSpinMonatNext->isEnabled()
                && !form.ui.BtClose->isEnabled();
            QTest::keyClick(form.ui.EditMonat, Qt::Key_Up);
            QTest::qWait(500);
        };
        form.BtalleAuswertenClick();
        QVERIFY(locked);
        QCOMPARE(form.ui.EditMonat->currentIndex(), 2); // still March
        QVERIFY(HasEvaluationErrors(f.Connection()));
        QVERIFY(f.DayValue(7, "2024-03-04", "WTagnr").has_value());
        QVERIFY(form.ui.EditMonat->isEnabled());
        QVERIFY(form.ui.EditPersnr->isEnabled());
        QVERIFY(form.ui.BtClose->isEnabled());
    }

    // A procedure of nested loops runs for seconds a day: "Abbruch" in the progress window stops
    // it while it runs, and the person's month stays as it was.
    void AbbruchInTheProgressWindowStopsARunningProcedure()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        f.Shift(7, "2024-03-04", "08:00", "16:00");
        SlowDayProcedure(f.Connection());
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        ShowMarchOfPersonSeven(form);

        ProgressWindow dialogs;
        // Meanwhile a click elsewhere (booking entry, say) would write into the month's writes.
        QPushButton elsewhere("Kommt");
        int elsewhereClicked = 0;
        connect(&elsewhere, &QPushButton::clicked, [&] { ++elsewhereClicked; });
        elsewhere.show();
        bool clicked = false;
        // The click comes as the desktop's would, through the window system, which is where
        // a modal window holds it back.
        QTimer::singleShot(300, [&] {
            QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {},
                              elsewhere.rect().center());
            clicked = dialogs.window.isVisible() && dialogs.window.ui.BtAbbruch->isEnabled();
            QTest::mouseClick(dialogs.window.ui.BtAbbruch, Qt::LeftButton);
        });
        QElapsedTimer took;
        took.start();
        form.BtalleAuswertenClick();
        QVERIFY(clicked);
        QVERIFY2(took.elapsed() < 3000, QByteArray::number(took.elapsed()));
        QVERIFY(!dialogs.window.isVisible());
        QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value()); // nothing of the month
        QCOMPARE(elsewhereClicked, 0);
        QVERIFY(form.ui.BtalleAuswerten->isEnabled());
        QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {},
                          elsewhere.rect().center()); // after the run, as ever
        QCOMPARE(elsewhereClicked, 1);
    }

    // Another window's timer fires while "Alle auswerten" lets events through inside a person's
    // transaction: the personnel window's filter timer, which saves a pending edit first, or its
    // rebuild of the presence list. Were they to write then, they would join the person's
    // transaction and "Abbruch" would undo them after the window had shown them done. They wait
    // for the run's end instead, and are stored then, the edit with its log entry.
    void AnotherWindowsTimerWritesAfterTheRunNotIntoIt()
    {
        for (const bool pendingEdit : {true, false}) {
            test::EvaluationFixture f;
            f.Person(3, 1, {{"Tel", "111"}});
            f.Person(7, 1);
            f.Shift(7, "2024-03-04", "08:00", "16:00");
            SlowDayProcedure(f.Connection());
            SystemSettings settings;
            TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
            ShowMarchOfPersonSeven(form);

            masterdata::TFormPStamm personnel(f.Connection(),
                                              [] { return At("2024-04-15 12:00"); });
            personnel.ApplyPersonnelFilter();
            if (pendingEdit) {
                QVERIFY(personnel.Table().FindKey({3}));
                personnel.Table().Edit();
                personnel.Table().FieldByName("Tel").SetAsString("222");
                personnel.SetCountdowns(1, 0, 0); // at its next tick
            } else {
                personnel.SetCountdowns(0, 0, 1);
            }

            ProgressWindow dialogs;
            bool waitedDuringRun = false;
            db::Table stat(f.Connection(), "stat.adt");
            stat.SetIndexFieldNames("PERSNR");
            stat.Open();
            QTimer::singleShot(400, [&] {
                waitedDuringRun = pendingEdit ? personnel.Table().Editing() : stat.IsEmpty();
                QTest::mouseClick(dialogs.window.ui.BtAbbruch, Qt::LeftButton);
            });
            form.BtalleAuswertenClick();
            QVERIFY(!f.DayValue(7, "2024-03-04", "WTagnr").has_value()); // the month was undone
            QVERIFY(waitedDuringRun);
            if (pendingEdit) {
                QTRY_VERIFY(!personnel.Table().Editing());
                db::Table persons(f.Connection(), "prs_main.adt");
                persons.SetIndexFieldNames("PERSNR");
                persons.Open();
                QVERIFY(persons.FindKey({3}));
                QCOMPARE(persons.FieldByName("Tel").AsString(), std::string("222"));
                db::Table log(f.Connection(), "log.adt");
                log.Open();
                QCOMPARE(log.RecordCount(), 1);
                log.First();
                QVERIFY(log.FieldByName("Text").AsString().find("Tel: 111->222")
                        != std::string::npos);
            } else {
                QTRY_VERIFY([&] {
                    stat.Refresh();
                    return stat.FindKey({3}) && stat.FindKey({7});
                }());
            }
            QCOMPARE(dialogs.Texts(), std::vector<std::string>());
            ReleaseFormRechnen(); // it holds this fixture's connection
        }
    }

    // A box shown while the run holds the window (an unknown person) takes the click that
    // answers it: nothing of the run keeps the user's input from it.
    void ABoxShownDuringARunTakesItsAnswer()
    {
        test::EvaluationFixture f;
        f.Person(7, 1);
        SystemSettings settings;
        TFormAuswertung form(f.Connection(), settings, [] { return At("2024-04-15 12:00"); });
        ShowMarchOfPersonSeven(form);
        form.ui.EditPersnr->setText("99");

        struct RealBox : dialogs::Recorder
        {
            bool answered = false;
            void ShowInfo(const std::string& text) override
            {
                Recorder::ShowInfo(text);
                QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                                QString::fromStdString(text), QMessageBox::Ok);
                QTimer::singleShot(100, &box, [&] {
                    QWidget* ok = box.button(QMessageBox::Ok);
                    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {},
                                      ok->mapTo(&box, ok->rect().center()));
                });
                QTimer::singleShot(3000, &box, [&] { box.done(QMessageBox::Cancel); }); // lost
                answered = box.exec() == QMessageBox::Ok;
            }
        } dialogs;
        form.BtauswertClick();
        QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Person Nr. 99 nicht im Personalstamm"});
        QVERIFY(dialogs.answered);
        QVERIFY(form.ui.Btauswert->isEnabled());
    }

    void TheOpenerKeepsOneWindowAndAnAutomaticRunKeepsAnOpenTab()
    {
        if (test::DefaultEngine() != test::Engine::Sqlite)
            QSKIP("Der Programmstart hier öffnet einen Datenordner.");
        auto db = test::TestDatabase::Create();
        dialogs::Recorder dialogs;
        TFormGlobal global({}, (db.Folder() / "").string());
        global.AdsMain.SetConnectPath(db.Folder() / "Daten");
        global.AdsMain.Connect();
        SetFormGlobal(&global);

        ShowEvaluation(false);
        TFormAuswertung* form = FormAuswertung();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QCOMPARE(form->ShowCountdown(), 3);
        QVERIFY(!form->PanelBlankShown());
        ShowEvaluation(true);
        QCOMPARE(FormAuswertung(), form);
        QVERIFY(form->AutoRun());
        QCOMPARE(form->AutoRunCountdown(), 5);
        QVERIFY(!form->PanelBlankShown()); // opened before: not covered, and the tab stays

        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!FormAuswertung());
        ShowEvaluation(true); // made for the run: covered until it ends
        QVERIFY(FormAuswertung());
        QVERIFY(FormAuswertung()->PanelBlankShown());
        FormAuswertung()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetFormGlobal(nullptr);
    }
};

// The program's application: an exception that escapes a handler is shown as the program shows
// it, and the program goes on.
int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    AuswertWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "auswert_window_test.moc"
