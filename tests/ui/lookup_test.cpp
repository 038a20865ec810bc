// The lookup dialog on a real database: the person picker, the live filter and its countdowns,
// the field and index choices, OK and "Abbruch", lookups over a source's key range, tables that
// cannot be opened. The dialog is modal: each test acts on it from a timer once it is shown and
// drives its 100 ms timer by hand.
#include "db/table.h"
#include "shell/Sellist.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "test_database.h"
#include "ui/formstorage.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

// Runs `act` on the lookup window once it is shown modally; the window's own timer is stopped
// first so that the test decides when it ticks.
void OnLookup(std::function<void(TFormSelectList&)> act)
{
    // Heap timer polling every 5 ms. It stops and deletes itself once the dialog is found, so each
    // call acts on one showing only.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* form = qobject_cast<TFormSelectList*>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        timer->deleteLater();
        // The dialog's own timer must be running once it is shown. It is then stopped, so only
        // Tick advances the countdowns.
        QVERIFY(form->Timer1().isActive());
        form->Timer1().stop();
        // A failing check inside `act` returns from `act` only. The rejection below therefore
        // still closes the dialog, and the blocking lookup returns.
        act(*form);
        if (form->isVisible()) // a failed check leaves the dialog open: never hang
            form->reject();
    });
    timer->start();
}

// Each call stands for one tick of the dialog's 100 ms timer. A countdown of 5 thus takes five
// calls, half a second.
void Tick(TFormSelectList& form, int times)
{
    for (int i = 0; i < times; ++i)
        form.Timer1Timer();
}

// Reads one field's text from every grid row, in the grid's current order and under the current
// filter.
QStringList Column(TFormSelectList& form, const char* field)
{
    QStringList out;
    auto* model = form.ui.DBGridSelect->Model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->TextAt(r, QString::fromLatin1(field));
    return out;
}

QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Makes a row current; OK then takes that row.
void ChooseRow(TFormSelectList& form, int row)
{
    auto* grid = form.ui.DBGridSelect;
    grid->setCurrentIndex(grid->Model()->index(row, 0));
}

// Three persons are entered out of number order: 7, 3, 12. Listed by the PERSNR index they come
// out as 3, 7, 12, so row 1 is 7, Bert Maier.
TestDatabase Persons()
{
    auto db = TestDatabase::Create();
    db.WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Maier"}, {"Vorname", "Bert"}})
        .WithRow("stat.adt", {{"PersNr", 3}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
        .WithRow("stat.adt", {{"PersNr", 12}, {"Name", "Küchler"}, {"Vorname", "Cora"}});
    return db;
}

} // namespace

class LookupTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        QVERIFY(!SelectListCreated());
    }

    void cleanupTestCase() { ReleaseSelectList(); }

    void PersonPickerWritesNumberAndNameOnOk()
    {
        auto db = Persons();
        dialogs::Recorder rec;
        TFormSelectList* firstWindow = nullptr;
        QString caption;
        QStringList fieldItems, numbers;
        int width = 0;
        bool indexShown = false;
        // The handler records what the dialog showed, then picks row 1, number 7, and clicks OK.
        OnLookup([&](TFormSelectList& form) {
            firstWindow = &form;
            caption = form.windowTitle();
            fieldItems = Items(form.ui.EditField);
            indexShown = form.ui.EditIndex->isVisible();
            numbers = Column(form, "Persnr");
            width = form.width();
            QCOMPARE(form.ui.EditIndex->currentText(), QString("PERSNR"));
            ChooseRow(form, 1);
            form.ui.BtOk->click();
        });
        // Starting from "alt" shows that OK overwrites the field.
        std::string field = "alt";
        QVERIFY(PickPerson(db.Connection(), field));
        // The field is written as the number, "; ", the first name, a space and the name.
        QCOMPARE(field, std::string("7; Bert Maier"));
        QCOMPARE(caption, QString("Personenauswahl"));
        QCOMPARE(fieldItems, QStringList({"Alle Felder", "Persnr.", "Vorname", "Name"}));
        QVERIFY(indexShown);
        QCOMPARE(numbers, QStringList({"3", "7", "12"}));
        // The dialog's width is the column widths 100, 300 and 300 plus 70, giving 770.
        QCOMPARE(width, 100 + 300 + 300 + 70);
        // one slot per field of the table, whatever the columns were
        QCOMPARE(LookupResult().Count(), 8);
        // Values are found by field name regardless of case: "NAME" finds the Name field. A field
        // the table lacks gives an empty string.
        QCOMPARE(GetLookupValue("NAME"), std::string("Maier"));
        QCOMPARE(GetLookupValue("AbteilungName"), std::string());
        QVERIFY(rec.ShownTexts().empty());

        // The grid's layout is kept under the lookup's own key; the next lookup reuses the window.
        auto settings = ui::UserSettings(QStringLiteral("Software\\Tarnu"));
        // The settings key is built from the table and the column fields, so each column set keeps
        // a layout of its own.
        QCOMPARE(settings->value("Sellist.dbGrid/stat.Persnr.Vorname.Name/Order").toStringList(),
                 QStringList({"Persnr", "Vorname", "Name"}));
        TFormSelectList* secondWindow = nullptr;
        OnLookup([&](TFormSelectList& form) {
            secondWindow = &form;
            form.ui.BtCancel->click();
        });
        field = "alt";
        // Cancel returns false and leaves the field as it was.
        QVERIFY(!PickPerson(db.Connection(), field));
        QCOMPARE(field, std::string("alt"));
        QVERIFY(SelectListCreated());
        QCOMPARE(secondWindow, firstWindow);
        // After the lookup the dialog's timer is stopped again, whichever button closed it.
        QVERIFY(!SelectList().Timer1().isActive());
        QVERIFY(!SelectList().LookupTable()); // the table is open only during a lookup
    }

    // Departments ("Nummer", "Name") and accounts ("Name" 200 wide) run between two person
    // lookups: the person lookup keeps its own order and widths, also one the clerk changed.
    void EachLookupKeepsItsOwnColumnLayout()
    {
        auto db = Persons();
        db.WithRow("abt_main.adt", {{"Nummer", 1}, {"Name", "Lager"}})
            .WithRow("zk_main.adt", {{"Nummer", 1}, {"Name", "SALDO"}});
        struct Seen
        {
            QStringList titles;
            QList<int> widths;
        };
        // Reads titles and widths in the order shown. Visual positions are mapped to logical
        // sections, so a moved column appears where it was put.
        auto layout = [](TFormSelectList& form) {
            Seen seen;
            const QHeaderView* header = form.ui.DBGridSelect->horizontalHeader();
            for (int visual = 0; visual < header->count(); ++visual) {
                const int logical = header->logicalIndex(visual);
                seen.titles << form.ui.DBGridSelect->Model()
                                   ->headerData(logical, Qt::Horizontal, Qt::DisplayRole)
                                   .toString();
                seen.widths << header->sectionSize(logical);
            }
            return seen;
        };
        // Installs the handler, then runs the lookup, which blocks until `act` has run and the
        // dialog is cancelled. The handler holds references into this call; they stay valid
        // because `lookup` returns only after the handler ran.
        auto pick = [&](auto&& act, auto&& lookup) {
            OnLookup([&](TFormSelectList& form) {
                act(form);
                form.ui.BtCancel->click();
            });
            lookup();
        };
        auto persons = [&] {
            std::string field;
            PickPerson(db.Connection(), field);
        };
        auto departments = [&] {
            // The table is named here without ".adt" and for accounts with it. Both lookups open,
            // as the checks of their titles show.
            SelectFromTable(db.Connection(), "abt_main", "Nummer", "Abteilungen",
                            {"Nummer", "Name"}, {100, 300}, {"Nummer", "Name"});
        };
        auto accounts = [&] {
            SelectFromTable(db.Connection(), "zk_main.adt", "Nummer", "Auswahl Zeitkonto",
                            {"Nummer", "Name", "Bezeichnung"}, {100, 200, 300},
                            {"Nummer", "Name", "Bezeichnung"});
        };
        Seen seen;
        QVERIFY(!SelectList().ColumnsStretched()); // widths as set, not stretched to the grid
        // A person lookup, then a department lookup. The window is shared, so the department
        // layout must not carry over into the next person lookup.
        pick([](TFormSelectList&) {}, persons);
        pick([](TFormSelectList&) {}, departments);
        pick([&](TFormSelectList& form) { seen = layout(form); }, persons);
        QCOMPARE(seen.titles, QStringList({"Persnr.", "Vorname", "Name"}));
        QCOMPARE(seen.widths, QList<int>({100, 300, 300}));

        // The clerk puts "Name" first and narrows "Vorname" in the person lookup.
        pick(
            [](TFormSelectList& form) {
                QHeaderView* header = form.ui.DBGridSelect->horizontalHeader();
                // Moves Name from visual position 2 to the front and narrows logical section 1,
                // Vorname, from 300 to 150.
                header->moveSection(2, 0);
                header->resizeSection(1, 150);
            },
            persons);
        // The accounts lookup gets its own widths 100, 200 and 300, not the person layout.
        pick([&](TFormSelectList& form) { seen = layout(form); }, accounts);
        QCOMPARE(seen.titles, QStringList({"Nummer", "Name", "Bezeichnung"}));
        QCOMPARE(seen.widths, QList<int>({100, 200, 300}));
        pick([&](TFormSelectList& form) { seen = layout(form); }, departments);
        QCOMPARE(seen.titles, QStringList({"Nummer", "Name"}));
        pick([&](TFormSelectList& form) { seen = layout(form); }, persons);
        // The person layout returns as it was changed: Name, Persnr., Vorname at 300, 100 and 150.
        QCOMPARE(seen.titles, QStringList({"Name", "Persnr.", "Vorname"}));
        QCOMPARE(seen.widths, QList<int>({300, 100, 150}));
    }

    // Typing from the grid moves to the filter and re-reads half a second later; typing in the
    // filter waits for Enter; a double-click on the filter empties it; Esc cancels and leaves
    // empty slots behind.
    void FilterFollowsTheTypingRulesAndCancelLeavesEmptySlots()
    {
        auto db = Persons();
        dialogs::Recorder rec;
        // One slot holding 99 stands for an earlier lookup; cancelling must empty it.
        LookupResult().SetLookupSize(1);
        LookupResult().PutLookupValue(0, "Persnr", "99"); // from an earlier lookup
        OnLookup([&](TFormSelectList& form) {
            auto* grid = form.ui.DBGridSelect;
            // A letter typed in the grid goes to the filter and starts a countdown of 5 ticks.
            QTest::keyClick(grid, Qt::Key_K, Qt::NoModifier);
            QCOMPARE(form.ui.EditFilter->text(), QString("k"));
            QCOMPARE(form.RefreshCountdown(), 5);
            // Four ticks are not enough. The fifth re-reads and keeps the names with a k, Kühn and
            // Küchler, while Maier drops out.
            Tick(form, 4);
            QCOMPARE(Column(form, "Name").size(), 3); // not yet
            Tick(form, 1);
            QCOMPARE(Column(form, "Name"), QStringList({"Kühn", "Küchler"}));

            for (const char c : {'u', 'e', 'c', 'h'})
                QTest::keyClick(form.ui.EditFilter, c);
            // Typing inside the filter sets no countdown, so ticks alone change nothing.
            QCOMPARE(form.ui.EditFilter->text(), QString("kuech"));
            QCOMPARE(form.RefreshCountdown(), 0);
            Tick(form, 10);
            QCOMPARE(Column(form, "Name").size(), 2); // only Enter re-reads now
            // Enter sets a countdown of one tick and does not accept the dialog.
            QTest::keyClick(form.ui.EditFilter, Qt::Key_Return);
            QCOMPARE(form.RefreshCountdown(), 1);
            QVERIFY(form.isVisible()); // Enter in the filter is not OK
            Tick(form, 1);
            // The expected rows have "kuech" matching Küchler but not Kühn.
            QCOMPARE(Column(form, "Name"), QStringList({"Küchler"}));

            // A double-click empties the filter and schedules a re-read after one tick, which
            // brings all three rows back.
            QTest::mouseDClick(form.ui.EditFilter, Qt::LeftButton);
            QCOMPARE(form.ui.EditFilter->text(), QString());
            QCOMPARE(form.RefreshCountdown(), 1);
            Tick(form, 1);
            QCOMPARE(Column(form, "Name").size(), 3);

            // Escape in the grid cancels and closes the dialog.
            QTest::keyClick(grid, Qt::Key_Escape);
            QVERIFY(!form.isVisible());
        });
        std::string field;
        QVERIFY(!PickPerson(db.Connection(), field));
        // Cancel still leaves one empty slot per field of the table, 8 of them, in place of the
        // earlier 99.
        QCOMPARE(LookupResult().Count(), 8);
        QCOMPARE(GetLookupValue("Persnr"), std::string());
        QVERIFY(rec.ShownTexts().empty());
    }

    void IndexAndFieldChoicesResortAndNarrowThenDoubleClickChooses()
    {
        auto db = TestDatabase::Create();
        // Spalte runs against Nummer, so the row order shows which index is in use.
        db.WithRow("zk_main.adt", {{"Nummer", 1}, {"Name", "SALDO"}, {"Spalte", 3}})
            .WithRow("zk_main.adt", {{"Nummer", 2}, {"Name", "URLAUB"}, {"Spalte", 1}})
            .WithRow("zk_main.adt", {{"Nummer", 3}, {"Name", "KRANK"}, {"Spalte", 2}});
        dialogs::Recorder rec;
        OnLookup([&](TFormSelectList& form) {
            QCOMPARE(form.width(), 518); // 60 + 200 + the default width + 70 is less
            QCOMPARE(Items(form.ui.EditField),
                     QStringList({"Alle Felder", "Nr.", "Name", "Spalte"}));
            // the last index that begins with the requested fields
            QCOMPARE(form.ui.EditIndex->currentText(), QString("SPALTE;NUMMER"));
            // Sorted by Spalte 1, 2, 3, the rows are URLAUB, KRANK, SALDO.
            QCOMPARE(Column(form, "Name"), QStringList({"URLAUB", "KRANK", "SALDO"}));

            // Choosing an index re-sorts the open table at once and starts a countdown of 2 ticks
            // for the grid.
            form.ui.EditIndex->setCurrentIndex(form.ui.EditIndex->findText("NAME"));
            QCOMPARE(form.LookupTable()->IndexFieldNames(), std::string("NAME"));
            QCOMPARE(form.RefreshCountdown(), 2);
            Tick(form, 2);
            QCOMPARE(Column(form, "Name"), QStringList({"KRANK", "SALDO", "URLAUB"}));

            // The filter "2" on the Name field matches nothing. Changing the field starts the same
            // 2-tick countdown.
            form.ui.EditFilter->setText("2");
            form.ui.EditField->setCurrentIndex(2); // "Name"
            QCOMPARE(form.RefreshCountdown(), 2);
            Tick(form, 2);
            QCOMPARE(Column(form, "Name"), QStringList());
            form.ui.EditField->setCurrentIndex(0); // "Alle Felder": Nummer 2 and Spalte 2
            Tick(form, 2);
            // Nummer 2 is URLAUB and Spalte 2 is KRANK; they are listed in NAME order.
            QCOMPARE(Column(form, "Name"), QStringList({"KRANK", "URLAUB"}));

            auto* grid = form.ui.DBGridSelect;
            // The columns end before the viewport's right edge. A click in the empty space to
            // their right stretches them over the grid.
            const int right = grid->horizontalHeader()->length();
            QVERIFY(right < grid->viewport()->width());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(right + 5, 5));
            QVERIFY(form.ColumnsStretched());

            // Row 1 in NAME order is URLAUB. The double-click accepts it as OK would.
            const QRect cell = grid->visualRect(grid->Model()->index(1, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        });
        // The captions name only the first column, "Nr."; the other columns keep their field
        // names, as the field choices show.
        QVERIFY(SelectFromTable(db.Connection(), "zk_main", "Spalte", "Auswahl Zeitkonto",
                                {"Nummer", "Name", "Spalte"}, {60, 200}, {"Nr."}));
        QCOMPARE(GetLookupValue("Name"), std::string("URLAUB"));
        // The lower-case name finds the Nummer field as well.
        QCOMPARE(GetLookupValue("nummer"), std::string("2"));
        QVERIFY(rec.ShownTexts().empty());
    }

    void DatasetLookupStaysInTheRangeAndMovesTheSource()
    {
        auto db = TestDatabase::Create();
        for (int n = 1; n <= 5; ++n)
            db.WithRow("abt_main.adt", {{"Nummer", n}, {"Name", "Abt " + std::to_string(n)}});
        db::Table source(db.Connection(), "abt_main.adt");
        source.SetIndexFieldNames("NUMMER;NAME");
        source.Open();
        dialogs::Recorder rec;

        struct Case
        {
            const char* name;
            int sourceAt;
            int opensOn;
        };
        // sourceAt is where the source stands before the lookup; opensOn is the row the dialog
        // starts on.
        const Case cases[] = {
            {"source outside the range opens on the range's first row", 5, 2},
            {"source inside the range opens on its row", 3, 3},
        };
        for (const auto& c : cases) {
            QVERIFY(source.FindKey({c.sourceAt}));
            QStringList rows;
            QString current;
            bool indexShown = true;
            OnLookup([&](TFormSelectList& form) {
                rows = Column(form, "Name");
                current =
                    QString::fromStdString(form.LookupTable()->FieldByName("Nummer").AsString());
                indexShown = form.ui.EditIndex->isVisible();
                form.ui.BtCancel->click();
            });
            // The {2} and {3} arguments bound the lookup to Nummer 2 to 3, as the expected rows
            // show. Cancel returns false.
            QVERIFY(!SelectFromDataset(source, "Abteilungen", {"Nummer", "Name"}, {}, {}, {2}, {3},
                                       true));
            // At 5 the source is past the range, so the dialog opens on 2. At 3 it opens on 3.
            QVERIFY2(current == QString::number(c.opensOn), c.name);
            QCOMPARE(rows, QStringList({"Abt 2", "Abt 3"}));
            // The index choice is hidden for a dataset lookup.
            QVERIFY(!indexShown);
            // Cancel leaves the source where it stood.
            QCOMPARE(source.FieldByName("Nummer").AsInteger(), std::int64_t(c.sourceAt));
        }

        OnLookup([&](TFormSelectList& form) {
            ChooseRow(form, 1);
            form.ui.BtOk->click();
        });
        // Row 1 within the range is Abt 3, and OK moves the source there.
        QVERIFY(
            SelectFromDataset(source, "Abteilungen", {"Nummer", "Name"}, {}, {}, {2}, {3}, true));
        QCOMPARE(source.FieldByName("Nummer").AsInteger(), std::int64_t(3));
        QCOMPARE(GetLookupValue("Name"), std::string("Abt 3"));
        QVERIFY(rec.ShownTexts().empty());
    }

    void DatasetLookupKeepsTheSourcesMasterLink()
    {
        auto db = TestDatabase::Create();
        // Two models, each with day ranges starting on day 1 and day 6.
        db.WithRow("zm_main.adt", {{"Modell", 1}}).WithRow("zm_main.adt", {{"Modell", 2}});
        for (int model : {1, 2})
            for (int day : {1, 6})
                db.WithRow("zm_item.adt",
                           {{"Modell", model}, {"Tagvon", day}, {"Tagbis", day + 4}});
        db::Table models(db.Connection(), "zm_main.adt");
        models.SetIndexFieldNames("MODELL");
        models.Open();
        db::Table ranges(db.Connection(), "zm_item.adt");
        ranges.SetIndexFieldNames("MODELL;TAGVON");
        // The ranges follow the model table through Modell. With the models on 2, only model 2's
        // ranges are in view.
        ranges.SetMasterLink(&models, {"Modell"}, {"Modell"});
        ranges.Open();
        QVERIFY(models.FindKey({2}));
        dialogs::Recorder rec;
        QStringList shown;
        OnLookup([&](TFormSelectList& form) {
            // Pairs each Modell with the Tagvon of the same row, using the list's current length
            // as the row index.
            for (const QString& m : Column(form, "Modell"))
                shown << m + "/" + Column(form, "Tagvon").at(shown.size());
            form.ui.BtCancel->click();
        });
        QVERIFY(!SelectFromDataset(ranges, "Tagesbereiche", {"Modell", "Tagvon"}, {}, {}, {}, {},
                                   false));
        // Only model 2's rows appear, so the lookup keeps the source's master link.
        QCOMPARE(shown, QStringList({"2/1", "2/6"}));
        QVERIFY(rec.ShownTexts().empty());
    }

    void TablesThatCannotBeOpenedAndEmptyTablesShowNoDialogOrNothing()
    {
        auto db = TestDatabase::Create();
        dialogs::Recorder rec;
        bool shown = false;
        QTimer guard; // a dialog shown by mistake is recorded and closed
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        guard.start(5);
        // A missing table shows no dialog and returns false.
        QVERIFY(!SelectFromTable(db.Connection(), "fehlt", "Nummer", "X", {"Nummer"}, {}, {}));
        // A connection named "Andere" that is not found does the same.
        QVERIFY(!SelectFromTable("Andere", "stat", "Persnr", "X", {"Persnr"}, {}, {}));
        guard.stop();
        QVERIFY(!shown);
        // Both failures are reported as messages; the second one names the database.
        QCOMPARE(rec.ShownTexts().size(), size_t(2));
        QCOMPARE(rec.ShownTexts()[1].text, std::string("Datenbank Andere nicht gefunden"));
        // Neither failure leaves the dialog's timer running or a table open.
        QVERIFY(!SelectList().Timer1().isActive());
        QVERIFY(!SelectList().LookupTable());

        // An empty presence list: OK gives the field names with empty values.
        OnLookup([&](TFormSelectList& form) {
            QCOMPARE(form.ui.DBGridSelect->Model()->rowCount(), 0);
            form.ui.BtOk->click();
        });
        std::string field;
        QVERIFY(PickPerson(db.Connection(), field));
        // With no row the field is the empty number, "; ", the empty first name, a space and the
        // empty name: a semicolon and two spaces.
        QCOMPARE(field, std::string(";  "));
        QCOMPARE(GetLookupValue("Persnr"), std::string());
        // The empty lookup adds no message.
        QCOMPARE(rec.ShownTexts().size(), size_t(2));
    }
};

QTEST_MAIN(LookupTest)
#include "lookup_test.moc"
