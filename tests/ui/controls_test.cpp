// The data-aware stand-ins on a real database: editors, grid, navigator button, rights on
// controls.
#include "db/table.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"
#include "test_database.h"
#include "ui/DBSBtn.h"
#include "ui/dbcontrols.h"
#include "ui/formstorage.h"
#include "ui/xdbgrid.h"

#include "clerk_typing.h"
#include "ui_test_support.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace kavor;
using namespace kavor::ui;
using kavor::test::BoxRecorder;
using kavor::test::CharPoint;

namespace {

// Three persons in a fresh test database: 1 Adler, 2 Bär, 3 Kühn. The table is opened on the
// PERSNR index, so it starts on Adler and Next/Prior move by number. Member order matters: the
// database is built before the table on its connection, and the table before the data source bound
// to it; destruction runs the other way.
struct Persons
{
    test::TestDatabase db = test::TestDatabase::Create();
    db::Table table {db.Connection(), "prs_main.adt"};
    DataSource source {&table};

    Persons()
    {
        // Each WithPerson returns the database, so the rows are added in one chain before the
        // table opens.
        db.WithPerson(1, "Adler").WithPerson(2, "Bär").WithPerson(3, "Kühn");
        table.SetIndexFieldNames("PERSNR");
        table.Open();
    }

    // What another reader of the database sees.
    std::string Stored(int persNr, const char* field)
    {
        // A second table on the same file sees only what was posted, not the first table's edit
        // buffer; a missing number gives "<fehlt>".
        db::Table t(db.Connection(), "prs_main.adt");
        t.SetIndexFieldNames("PERSNR");
        t.Open();
        if (!t.FindKey({persNr}))
            return "<fehlt>";
        return t.FieldByName(field).AsString();
    }
};

// Types text as key presses, umlauts included.
void Activate(QWidget* form)
{
    // Shows the form, makes it the active window and waits until it is, so focus changes and key
    // events reach its editors.
    form->show();
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
}

// Sends one press and one release per character straight to the widget after giving it the focus.
// The key code is the digit's key for digits and Key_A for every other character, while the event
// text carries the character itself, so "Bär" arrives as B, ä, r.
void Type(QWidget* w, const QString& text)
{
    w->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// One date or time editor on the first person's row, or a date picker, and a plain field after
// it to click into. Kinds: "date" (Eintritt, 12.11.2026), "picker" (12.11.2026), "time"
// (VarioPause, 08:15).
struct EditorForm
{
    // p comes first so the table exists before any editor binds to its data source.
    Persons p;
    QWidget form;
    // For "date" and "time" field and text are the same editor. For "picker" field is the
    // DatePicker and text its inner line edit.
    QWidget* field = nullptr;  // what takes the focus
    QLineEdit* text = nullptr; // where the clerk clicks
    DatePicker* picker = nullptr;
    QLineEdit* other = nullptr;
    // Stays empty for the picker, which is bound to no field.
    const char* column = "";

    explicit EditorForm(const QString& kind)
    {
        auto* layout = new QVBoxLayout(&form);
        if (kind == "picker") {
            picker = new DatePicker(&form);
            // The picker is not data-aware; its date is set directly to the date the other kinds
            // store.
            picker->setDate(QDate(2026, 11, 12));
            field = picker;
            text = picker->findChild<QLineEdit*>();
        } else if (kind == "date") {
            column = "Eintritt";
            // The value is stored before the editor is made, so the editor shows it from the
            // start.
            SetStored("12.11.2026");
            auto* date = new DBDateEdit(&form);
            date->SetDataSource(&p.source);
            date->SetDataField(column);
            field = text = date;
        } else {
            column = "VarioPause";
            SetStored("08:15");
            auto* time = new DBTimeEdit(&form);
            time->SetDataSource(&p.source);
            time->SetDataField(column);
            field = text = time;
        }
        layout->addWidget(field);
        other = new QLineEdit(&form);
        layout->addWidget(other);
        Activate(&form);
        // The focus starts in the plain field, so the first click into the editor is a real change
        // of focus.
        other->setFocus();
    }

    // Writes value into column on the current row, the first person, and posts it at once.
    void SetStored(const char* value)
    {
        p.table.Edit();
        p.table.FieldByName(column).SetAsString(value);
        p.table.Post();
    }

    // What the row holds once it is saved ("dd.mm.yyyy", "hh:mm:ss"), or the picker's date.
    QString Value()
    {
        // The picker answers with its own date. Data-aware kinds post a pending edit first and
        // then read back through a separate table, so the result is what was really stored.
        if (picker)
            return picker->date().toString("dd.MM.yyyy");
        if (p.table.State() == db::DatasetState::Edit)
            p.table.Post();
        return QString::fromStdString(p.Stored(1, column));
    }
};

// Presses the keys of `keys`: "\b" is Backspace, "\x7f" Delete, every other character itself.
void PressKeys(QWidget* w, const QString& keys)
{
    // Used where a key must act at the caret: Backspace and Delete go as their own keys, and
    // everything else is typed as text.
    for (const QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (c == QChar(0x7f))
            QTest::keyClick(w, Qt::Key_Delete);
        else
            QTest::keyClicks(w, QString(c));
    }
}

} // namespace

class ControlsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
    }

    void EditorFollowsTheRowAndWritesItsField()
    {
        Persons p;
        dialogs::Recorder rec;
        QWidget form;
        auto* name = new DBEdit(&form);
        auto* other = new QLineEdit(&form);
        name->SetDataSource(&p.source);
        name->SetDataField("Name");
        Activate(&form);
        QCOMPARE(name->text(), QString("Adler"));
        p.table.Next();
        QCOMPARE(name->text(), QString("Bär"));

        name->selectAll();
        Type(name, "Brückner");
        QCOMPARE(p.table.State(), db::DatasetState::Edit);
        other->setFocus(); // leaving the editor writes the field, the post writes the row
        QCOMPARE(QString::fromStdString(p.table.FieldByName("Name").AsString()),
                 QString("Brückner"));
        p.table.Post();
        QCOMPARE(p.Stored(2, "Name"), std::string("Brückner"));
        QVERIFY(rec.ShownTexts().empty());
    }

    // One row per editor kind and bad input; message is a piece of the error text that Post must
    // raise.
    void BadInputIsRefusedKeptAndNeverPosted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters in a number") << "edit" << "JahresUrlaub" << "zwölf" << "Gleitkommawert";
        QTest::newRow("a date that does not exist") << "date" << "Eintritt" << "31.02.2024" << "kein gültiges Datum";
        QTest::newRow("a time past 23:59") << "time" << "VarioPause" << "2400" << "keine gültige Uhrzeit";
        QTest::newRow("half a time") << "time" << "VarioPause" << "7" << "keine gültige Uhrzeit";
    }

    // The typed text reaches the row buffer, but Post must refuse it with the expected message;
    // the row stays in edit with the text kept, and after Cancel nothing was written.
    void BadInputIsRefusedKeptAndNeverPosted()
    {
        QFETCH(QString, kind);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Persons p;
        dialogs::Recorder rec;
        QWidget form;
        QLineEdit* editor = nullptr;
        // The same field is reached through the editor of its kind: DBEdit for the number,
        // DBDateEdit for Eintritt and DBTimeEdit for VarioPause.
        if (kind == "edit") {
            auto* e = new DBEdit(&form);
            e->SetDataSource(&p.source);
            e->SetDataField(field);
            editor = e;
        } else if (kind == "date") {
            auto* e = new DBDateEdit(&form);
            e->SetDataSource(&p.source);
            e->SetDataField(field);
            editor = e;
        } else {
            auto* e = new DBTimeEdit(&form);
            e->SetDataSource(&p.source);
            e->SetDataField(field);
            editor = e;
        }
        Activate(&form);
        // Typing alone puts the table into edit.
        Type(editor, typed);
        QCOMPARE(p.table.State(), db::DatasetState::Edit);
        const QString kept = editor->text();
        bool refused = false;
        try {
            // refused stays false if Post goes through or throws with another message.
            p.table.Post();
        } catch (const db::Error& e) {
            refused = QString::fromUtf8(e.what()).contains(message);
        }
        QVERIFY(refused);
        QCOMPARE(p.table.State(), db::DatasetState::Edit); // the row waits for correction
        QCOMPARE(editor->text(), kept);
        // Cancel drops the bad value; the stored field is still the empty one it started as.
        p.table.Cancel();
        QCOMPARE(p.Stored(1, field.toUtf8().constData()), std::string());
    }

    // A click into a date puts the caret into the day, the month or the year; typing a whole
    // date after it once stored another day (the section kept part of the old date).
    void TypedDateIsStoredAsTypedWhereverTheClickLands_data()
    {
        // at is a character position in "12.11.2026": 1 in the day, 4 in the month, 8 in the year
        // and 10 after the end. A whole typed date must replace the old one whichever section the
        // caret is in.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QDate>("stored");
        const QDate typedDay(2026, 11, 18), old(2026, 11, 12);
        for (const char* kind : {"data-aware", "picker"}) {
            for (const auto& [section, at] :
                 {std::pair{"day", 1}, {"month", 4}, {"year", 8}, {"end", 10}}) {
                QTest::addRow("%s, click in the %s", kind, section) << kind << at << "18.11.2026"
                                                                    << "tab" << typedDay;
            }
            // "18.11.26" reads as 2026, and six digits "181126" read as 18.11.2026.
            QTest::addRow("%s, two-digit year, Enter", kind) << kind << 4 << "18.11.26"
                                                             << "enter" << typedDay;
            QTest::addRow("%s, digits only", kind) << kind << 4 << "18112026"
                                                   << "tab" << typedDay;
            QTest::addRow("%s, six digits, Enter", kind) << kind << 8 << "181126"
                                                         << "enter" << typedDay;
            // 31.11. does not exist and "18.11.202" has a three-digit year, so both are refused
            // and the old 12.11.2026 stays.
            QTest::addRow("%s, no such day", kind) << kind << 1 << "31.11.2026"
                                                   << "tab" << old;
            QTest::addRow("%s, year cut short", kind) << kind << 8 << "18.11.202"
                                                      << "tab" << old;
        }
    }
    void TypedDateIsStoredAsTypedWhereverTheClickLands()
    {
        QFETCH(QString, kind);
        QFETCH(int, at);
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        QFETCH(QDate, stored);
        Persons p;
        p.table.Edit();
        p.table.FieldByName("Eintritt").SetAsString("12.11.2026");
        p.table.Post();
        dialogs::Recorder rec;
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        DBDateEdit* data = nullptr;
        DatePicker* picker = nullptr;
        QLineEdit* text = nullptr;
        if (kind == "data-aware") {
            data = new DBDateEdit(&form);
            data->SetDataSource(&p.source);
            data->SetDataField("Eintritt");
            text = data;
            layout->addWidget(data);
        } else {
            picker = new DatePicker(&form);
            picker->setDate(QDate(2026, 11, 12));
            text = picker->findChild<QLineEdit*>();
            layout->addWidget(picker);
        }
        auto* other = new QLineEdit(&form);
        layout->addWidget(other);
        Activate(&form);
        other->setFocus();
        QCOMPARE(text->text(), QString("12.11.2026"));

        // Clicks at the character position given by at, so the caret lands in the chosen section.
        QTest::mouseClick(text, Qt::LeftButton, {}, CharPoint(text, at));
        QWidget* focused = QApplication::focusWidget();
        // The picker, not its inner line edit, takes the focus.
        QVERIFY(focused == data || focused == picker);
        QTest::keyClicks(focused, typed);
        QTest::keyClick(focused, leave == "tab" ? Qt::Key_Tab : Qt::Key_Return);
        // Only the valid date leaves no message.
        if (stored == QDate(2026, 11, 18)) {
            QVERIFY(rec.Texts().empty());
        } else {
            // Refused once, in German; the text and the cursor stay for correction.
            QCOMPARE(rec.Texts().size(), size_t(1));
            QVERIFY(QString::fromStdString(rec.Texts().front()).contains("kein gültiges Datum"));
            QCOMPARE(text->text(), typed);
            QCOMPARE(QApplication::focusWidget(), focused);
        }
        if (picker) {
            QCOMPARE(picker->date(), stored);
            // For the picker, Escape replaces a refused text with the date it holds.
            QTest::keyClick(picker, Qt::Key_Escape); // a refused text gives way to the date
            QCOMPARE(text->text(), stored.toString("dd.MM.yyyy"));
            return;
        }
        // A refused date may leave the row in edit; the post either stores it or is undone, and
        // the stored value is compared either way.
        if (p.table.State() == db::DatasetState::Edit) {
            try {
                p.table.Post();
            } catch (const db::Error&) {
                p.table.Cancel();
            }
        }
        QCOMPARE(QString::fromStdString(p.Stored(1, "Eintritt")), stored.toString("dd.MM.yyyy"));
    }

    // The masked time editor, too, takes the typed time whole, wherever the click put the caret.
    void TypedTimeIsStoredAsTypedWhereverTheClickLands_data()
    {
        // Positions in "08:15": 1 in the hours, 4 in the minutes, 5 after the end; with or without
        // a colon, the typed 07:30 replaces the old time whole.
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("typed");
        for (const auto& [where, at] : {std::pair{"hours", 1}, {"minutes", 4}, {"end", 5}}) {
            QTest::addRow("click in the %s, digits", where) << at << "0730";
            QTest::addRow("click in the %s, with colon", where) << at << "07:30";
        }
    }
    void TypedTimeIsStoredAsTypedWhereverTheClickLands()
    {
        QFETCH(int, at);
        QFETCH(QString, typed);
        dialogs::Recorder rec;
        EditorForm e("time");
        QCOMPARE(e.text->text(), QString("08:15"));
        test::GoAndType(e.text, at, typed);
        QTest::keyClick(e.field, Qt::Key_Tab);
        QVERIFY(rec.Texts().empty());
        // Value posts the row and reads the field back, which stores times as hh:mm:ss.
        QCOMPARE(e.Value(), QString("07:30:00"));
    }

    // Typed, left, typed again after a click anywhere in the text or a Tab: the second text
    // replaces the first whole, every time, and shows in its usual form.
    void SecondTypingReplacesTheFirst_data()
    {
        // For each kind and each way back into the text, a second typing replaces the first. For
        // example "07:30" and then "9:05" shows "09:05" and stores "09:05:00".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        using test::ByTab;
        using test::RightOfText;
        // RightOfText and ByTab are placements beside the character positions, a click right of
        // the text and arriving by Tab.
        for (const char* kind : {"date", "picker"}) {
            for (const auto& [where, at] : {std::pair{"day", 1},
                                            {"month", 4},
                                            {"year", 8},
                                            {"right of the text", RightOfText},
                                            {"tab", ByTab}})
                QTest::addRow("%s, %s", kind, where) << kind << at << "01.04.2024"
                                                     << "18112026"
                                                     << "18.11.2026"
                                                     << "18.11.2026";
        }
        for (const auto& [where, at] : {std::pair{"hours", 1},
                                        {"minutes", 4},
                                        {"right of the text", RightOfText},
                                        {"tab", ByTab}}) {
            QTest::addRow("time, %s", where) << "time" << at << "0730"
                                             << "1600"
                                             << "16:00"
                                             << "16:00:00";
            QTest::addRow("time with colon, %s", where) << "time" << at << "07:30"
                                                        << "9:05"
                                                        << "09:05"
                                                        << "09:05:00";
        }
    }
    void SecondTypingReplacesTheFirst()
    {
        QFETCH(QString, kind);
        QFETCH(int, at);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        dialogs::Recorder rec;
        EditorForm e(kind);
        test::GoAndType(e.text, at, first);
        QTest::mouseClick(e.other, Qt::LeftButton);
        test::GoAndType(e.text, at, second);
        QTest::mouseClick(e.other, Qt::LeftButton);
        QCOMPARE(rec.Texts(), std::vector<std::string>());
        QCOMPARE(QApplication::focusWidget(), e.other);
        QCOMPARE(e.text->text(), shown);
        QCOMPARE(e.Value(), stored);
    }

    // The keys that edit in place work at the caret a click put there: one digit corrected.
    void OneDigitIsCorrectedAfterAClick_data()
    {
        // Worked cases. A click after "12" in "12.11.2026" and Backspace then 3 gives 13.11.2026.
        // A click at 3, Delete then 0 turns the month's first 1 into 0, giving 12.01.2026.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("stored");
        for (const char* kind : {"date", "picker"}) {
            QTest::addRow("%s, Backspace", kind) << kind << 2 << "\b3"
                                                 << "13.11.2026";
            // The literal is split as "\x7f" "0" because "\x7f0" would be read as one hex escape
            // and swallow the digit.
            QTest::addRow("%s, Delete", kind) << kind << 3
                                              << "\x7f"
                                                 "0"
                                              << "12.01.2026";
        }
        // In "08:15", Backspace at 5 drops the 5 and 7 takes its place, giving 08:17. Delete at 0
        // drops the leading 0 and 1 is typed there, giving 18:15.
        QTest::newRow("time, Backspace") << "time" << 5 << "\b7"
                                         << "08:17:00";
        QTest::newRow("time, Delete") << "time" << 0
                                      << "\x7f"
                                         "1"
                                      << "18:15:00";
    }
    void OneDigitIsCorrectedAfterAClick()
    {
        QFETCH(QString, kind);
        QFETCH(int, at);
        QFETCH(QString, keys);
        QFETCH(QString, stored);
        dialogs::Recorder rec;
        EditorForm e(kind);
        QTest::mouseClick(e.text, Qt::LeftButton, {}, CharPoint(e.text, at));
        // The click gives the focus to the editor itself, or to the picker for the picker kind.
        QCOMPARE(QApplication::focusWidget(), e.field);
        PressKeys(e.field, keys);
        QTest::mouseClick(e.other, Qt::LeftButton);
        QCOMPARE(rec.Texts(), std::vector<std::string>());
        QCOMPARE(e.Value(), stored);
    }

    // A refused text says why once for each try to go on (the box and the focus it takes and
    // gives back are no second try), keeps the focus, and can be typed over at once or after
    // Ctrl+A.
    void RefusedTextIsToldOncePerTryAndRetyped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("stored");
        // Each kind is tried twice: once typing straight over the selected refused text, and once
        // after moving the caret away and selecting it again with Ctrl+A.
        for (const bool selectAll : {false, true}) {
            const char* how = selectAll ? "Ctrl+A" : "typed over";
            for (const char* kind : {"date", "picker"})
                QTest::addRow("%s, %s", kind, how)
                    << kind << "31.02.2024" << selectAll << "17112026"
                    << "17.11.2026";
            QTest::addRow("time, %s", how) << "time"
                                           << "2400" << selectAll << "0800"
                                           << "08:00:00";
        }
    }
    void RefusedTextIsToldOncePerTryAndRetyped()
    {
        QFETCH(QString, kind);
        QFETCH(QString, bad);
        QFETCH(bool, selectAll);
        QFETCH(QString, good);
        QFETCH(QString, stored);
        BoxRecorder rec;
        EditorForm e(kind);
        test::GoAndType(e.text, 1, bad);
        // The refused text as it stands; each try must leave it unchanged and selected.
        const QString refused = e.text->text();
        // Two tries to leave must give exactly two messages, one each; the message box's own focus
        // changes do not count as tries.
        for (size_t tries = 1; tries <= 2; ++tries) {
            QTest::mouseClick(e.other, Qt::LeftButton);
            // Lets events posted by the refusal, such as the message box, run before counting.
            QTest::qWait(50);
            QCOMPARE(rec.Texts().size(), tries);
            QVERIFY(QString::fromStdString(rec.Texts().back()).contains("gültig"));
            QCOMPARE(e.form.focusWidget(), e.field);
            QCOMPARE(e.text->text(), refused);
            QCOMPARE(e.text->selectedText(), refused); // typing replaces it
            Activate(&e.form); // the window manager gives the window back its focus
        }
        // End removes the selection, so Ctrl+A has to bring it back before the good text replaces
        // it.
        if (selectAll) {
            QTest::keyClick(e.field, Qt::Key_End);
            QVERIFY(!e.text->hasSelectedText());
            QTest::keyClick(e.field, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(e.text->selectedText(), refused);
        }
        QTest::keyClicks(e.field, good);
        QTest::mouseClick(e.other, Qt::LeftButton);
        QTest::qWait(50);
        // The good text adds no message: the count stays at the two tries.
        QCOMPARE(rec.Texts().size(), size_t(2));
        QCOMPARE(QApplication::focusWidget(), e.other);
        QCOMPARE(e.Value(), stored);
    }

    // Escape in a refused text brings back what the field holds; leaving then says nothing.
    void EscapeGivesUpARefusedText_data()
    {
        // kept is the text the field showed before the bad input: the stored date, or "08:15" for
        // the time.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("kept");
        QTest::newRow("date") << "date"
                              << "31.02.2024"
                              << "12.11.2026";
        QTest::newRow("picker") << "picker"
                                << "31.02.2024"
                                << "12.11.2026";
        QTest::newRow("time") << "time"
                              << "2400"
                              << "08:15";
    }
    void EscapeGivesUpARefusedText()
    {
        QFETCH(QString, kind);
        QFETCH(QString, bad);
        QFETCH(QString, kept);
        BoxRecorder rec;
        EditorForm e(kind);
        test::GoAndType(e.text, 1, bad);
        QTest::mouseClick(e.other, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(rec.Texts().size(), size_t(1));
        Activate(&e.form);
        // Escape brings back the field's value, so the next click leaves without a second message.
        QTest::keyClick(e.field, Qt::Key_Escape);
        QCOMPARE(e.text->text(), kept);
        QTest::mouseClick(e.other, Qt::LeftButton);
        QCOMPARE(rec.Texts().size(), size_t(1));
        QCOMPARE(QApplication::focusWidget(), e.other);
        // startsWith, because the time is stored as "08:15:00" while the editor shows "08:15".
        QVERIFY(e.Value().startsWith(kept));
    }

    void DateParserTakesWholeDaysOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day"); // invalid: refused
        // Two-digit years below 50 belong to 2000 onwards and years from 50 to the 1900s, so 26 is
        // 2026 and 50 is 1950. Only one- or two-digit days and months and a two- or four-digit
        // year are taken.
        QTest::newRow("four-digit year") << "18.11.2026" << QDate(2026, 11, 18);
        QTest::newRow("one-digit day and month") << "1.2.2026" << QDate(2026, 2, 1);
        QTest::newRow("two-digit year below 50") << "18.11.26" << QDate(2026, 11, 18);
        QTest::newRow("two-digit year from 50") << "18.11.50" << QDate(1950, 11, 18);
        QTest::newRow("blanks around") << " 18.11.2026 " << QDate(2026, 11, 18);
        QTest::newRow("no such day") << "29.02.2026" << QDate();
        QTest::newRow("three-digit year") << "18.11.202" << QDate();
        QTest::newRow("one-digit year") << "18.11.2" << QDate();
        QTest::newRow("two dates run together") << "12.118.11.2026.2026" << QDate();
        QTest::newRow("no year") << "18.11." << QDate();
        QTest::newRow("letters") << "18.Nov.2026" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void DateParserTakesWholeDaysOnly()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        // A valid result is a day number counted from 30.12.1899. For example 18.11.2026 is
        // QDate(1899, 12, 30).daysTo(that day), the same scale as the 45355 stored below for
        // 04.03.2024.
        const std::optional<double> parsed = ParseTypedDate(text);
        QCOMPARE(parsed.has_value(), day.isValid());
        if (parsed)
            QCOMPARE(*parsed, double(QDate(1899, 12, 30).daysTo(day)));
    }

    // Insert without modifiers clicks the lookup button once; Shift+Insert and a read-only editor
    // leave the count at 1.
    void LookupButtonAnswersTheInsertKeyWhileEnabled()
    {
        QWidget form;
        auto* edit = new DBButtonEdit(&form);
        int clicks = 0;
        connect(edit, &DBButtonEdit::ButtonClick, [&] { ++clicks; });
        Activate(&form);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Insert);
        QCOMPARE(clicks, 1);
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier); // not the lookup's key
        QCOMPARE(clicks, 1);
        edit->SetReadOnly(true);
        QTest::keyClick(edit, Qt::Key_Insert);
        QCOMPARE(clicks, 1);
    }

    // The room right of the last column: a hint and a click that keeps the selection, unless
    // the grid's Tag 62 keeps its own behaviour.
    void GridFillerHintsAndIgnoresClicksUnlessTag62()
    {
        Persons p;
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* styled = new TXDBGrid(&form);
        auto* own = new TXDBGrid(&form);
        // Tag 62 on own keeps its own filler behaviour: it has no hint, and its click handler is
        // called.
        SetTag(own, 62);
        int ownClicks = 0;
        own->OnFillerClick = [&] { ++ownClicks; };
        for (TXDBGrid* grid : {styled, own}) {
            grid->SetDataSource(&p.source);
            grid->SetColumns({{"PersNr", "Nr.", 40}});
            grid->SetMultiSelect(true);
            layout->addWidget(grid);
        }
        form.resize(400, 400);
        // StyleForm is what gives the styled grid its hint and filler painting.
        StyleForm(&form);
        Activate(&form);
        QCOMPARE(styled->FillerHint, QString::fromUtf8("Tabelle vergrößern"));
        QVERIFY(own->FillerHint.isEmpty());

        styled->selectRow(1);
        // A point 30 px right of the only column's right edge, level with the first row, which
        // lies in the filler.
        const QPoint filler(styled->columnViewportPosition(0) + styled->columnWidth(0) + 30,
                            styled->rowViewportPosition(0) + 5);
        QTest::mouseClick(styled->viewport(), Qt::LeftButton, {}, filler);
        // Row 1 stays the only selected row, so the click neither selected nor cleared anything.
        QCOMPARE(styled->selectionModel()->selectedRows().size(), 1); // nothing happened

        // A tooltip event at the filler point makes the viewport show its hint.
        QHelpEvent help(QEvent::ToolTip, filler, styled->viewport()->mapToGlobal(filler));
        QApplication::sendEvent(styled->viewport(), &help);
        QCOMPARE(QToolTip::text(), QString::fromUtf8("Tabelle vergrößern"));
        QToolTip::hideText();

        QTest::mouseClick(own->viewport(), Qt::LeftButton, {}, filler);
        QCOMPARE(ownClicks, 1);

        // The filler is button shadow from top to bottom, beside the rows and below them; a
        // Tag 62 grid's is button face. The cells keep the window colour.
        const QPoint below(filler.x(), styled->viewport()->height() - 3);
        const QPoint cellBelow(5, styled->viewport()->height() - 3);
        const QImage shot = styled->viewport()->grab().toImage();
        QCOMPARE(shot.pixel(filler), ClBtnShadow().rgb());
        QCOMPARE(shot.pixel(below), ClBtnShadow().rgb());
        QCOMPARE(shot.pixel(cellBelow), ClWindow().rgb());
        QCOMPARE(own->viewport()->grab().toImage().pixel(filler), ClBtnFace().rgb());
        // Shadow and window colours must differ, or the pixel checks above would prove nothing.
        QVERIFY(ClBtnShadow() != ClWindow());
    }

    // A date column in the format "dd.mm.yy" shows the year with two digits.
    void GridShowsDatesWithATwoDigitYear()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(1, "Adler");
        db::Table table(db.Connection(), "prs_main.adt");
        table.Open();
        table.Edit();
        table.FieldByName("Eintritt").SetAsFloat(45355); // 04.03.2024
        table.Post();
        DataSource source(&table);
        TXDBGrid grid;
        grid.SetDataSource(&source);
        GridColumn date{"Eintritt", "Eintritt", 80};
        date.displayFormat = QStringLiteral("dd.mm.yy");
        // The same field twice: the "dd.mm.yy" column shows "04.03.24" and the unformatted one
        // "04.03.2024".
        grid.SetColumns({date, {"Eintritt", "Lang", 80}});
        QCOMPARE(grid.Model()->data(grid.Model()->index(0, 0), Qt::DisplayRole).toString(),
                 QStringLiteral("04.03.24"));
        QCOMPARE(grid.Model()->data(grid.Model()->index(0, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("04.03.2024"));
    }

    void RefusedSaveShowsOneBoxAndKeepsTheCursor()
    {
        Persons p;
        BoxRecorder rec;
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* days = new DBEdit(&form);
        days->SetDataSource(&p.source);
        days->SetDataField("JahresUrlaub");
        auto* name = new DBEdit(&form);
        name->SetDataSource(&p.source);
        name->SetDataField("Name");
        // The save button is bound to nbPost on the same data source.
        auto* save = new TDBSpeedButton(&form);
        BindDataButtons(&p.source, {{save, nbPost}});
        layout->addWidget(days);
        layout->addWidget(name);
        layout->addWidget(save);
        Activate(&form);

        // Typed, then saved with the button: one box, and the cursor back in the editor.
        Type(days, "acht");
        QTest::mouseClick(save, Qt::LeftButton);
        // Lets the queued refusal and its message box run before counting.
        QTest::qWait(100);
        QCOMPARE(rec.Texts().size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.Texts()[0]).contains("Gleitkommawert"));
        QCOMPARE(p.table.State(), db::DatasetState::Edit);
        QCOMPARE(form.focusWidget(), days);
        QCOMPARE(days->text(), QString("acht"));

        // Leaving it with Tab: one box, and the cursor stays while the bad text is shown.
        rec.Clear();
        Activate(&form); // the window manager gives the window back its focus
        QCOMPARE(QApplication::focusWidget(), days);
        QTest::keyClick(days, Qt::Key_Tab);
        QTest::qWait(100);
        QCOMPARE(rec.Texts().size(), size_t(1));
        QCOMPARE(form.focusWidget(), days);

        // Corrected, the save goes through without a word.
        rec.Clear();
        days->selectAll();
        // "8" replaces the selected bad text, and the save then posts the row back to browse
        // state.
        Type(days, "8");
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(rec.Texts().empty());
        QCOMPARE(p.table.State(), db::DatasetState::Browse);
        QCOMPARE(p.Stored(1, "JahresUrlaub"), std::string("8"));
    }

    void GoodDateAndTimeKeepTheOtherPart()
    {
        Persons p;
        dialogs::Recorder rec;
        QWidget form;
        auto* date = new DBDateEdit(&form);
        date->SetDataSource(&p.source);
        date->SetDataField("Eintritt");
        auto* time = new DBTimeEdit(&form);
        time->SetDataSource(&p.source);
        time->SetDataField("VarioPause");
        Activate(&form);
        // Both editors write into the same edited row; the time editor shows "07:45" but stores
        // "07:45:00".
        Type(date, "01.04.2024");
        Type(time, "0745");
        // Moving the focus back to the date takes it out of the time editor, which writes its
        // field before the post.
        date->setFocus();
        p.table.Post();
        QCOMPARE(p.Stored(1, "Eintritt"), std::string("01.04.2024"));
        QCOMPARE(p.Stored(1, "VarioPause"), std::string("07:45:00"));
        QCOMPARE(time->text(), QString("07:45"));
        QVERIFY(rec.ShownTexts().empty());
    }

    void ReadOnlyStopsInput()
    {
        Persons p;
        QWidget form;
        auto* name = new DBEdit(&form);
        name->SetDataSource(&p.source);
        name->SetDataField("Name");
        // The name uses the line edit's own setReadOnly, the check box the data-aware SetReadOnly;
        // both keep the table in browse state.
        name->setReadOnly(true);
        auto* active = new DBCheckBox(&form);
        active->SetDataSource(&p.source);
        active->SetDataField("Aktiv");
        active->SetReadOnly(true);
        Activate(&form);
        Type(name, "X");
        QTest::mouseClick(active, Qt::LeftButton);
        QCOMPARE(p.table.State(), db::DatasetState::Browse);
        QCOMPARE(name->text(), QString("Adler"));
        // The first person's Aktiv is stored checked, and the read-only click did not change it.
        QVERIFY(active->isChecked());
        active->SetReadOnly(false);
        // Once writable, the click unchecks the box, starts an edit and writes false.
        QTest::mouseClick(active, Qt::LeftButton);
        QCOMPARE(p.table.State(), db::DatasetState::Edit);
        QVERIFY(!p.table.FieldByName("Aktiv").AsBoolean());
    }

    void ComboShowsItemsAndStoresValues()
    {
        Persons p;
        QWidget form;
        auto* combo = new DBComboBox(&form);
        // Items are shown and values stored by the same index: "Frau" is stored as "F".
        combo->SetItems({"Herr", "Frau", "Divers"});
        combo->SetValues({"H", "F", "D"});
        combo->SetDataSource(&p.source);
        combo->SetDataField("Anrede");
        Activate(&form);
        QCOMPARE(combo->currentIndex(), -1); // empty field: no item
        combo->setCurrentIndex(1);
        // setCurrentIndex from code does not emit activated, so the test emits it as a user's
        // choice would.
        emit combo->activated(1);
        p.table.Post();
        QCOMPARE(p.Stored(1, "Anrede"), std::string("F"));
        // Bär's empty Anrede matches no value, so no item is shown; back on Adler the stored "F"
        // shows "Frau".
        p.table.Next();
        QCOMPARE(combo->currentIndex(), -1);
        p.table.Prior();
        QCOMPARE(combo->currentText(), QString("Frau"));
    }

    void GridShowsRowsFollowsAndMultiSelects()
    {
        Persons p;
        TXDBGrid grid;
        grid.SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}});
        grid.SetDataSource(&p.source);
        grid.SetMultiSelect(true);
        grid.show();
        QCOMPARE(grid.Model()->rowCount(), 3);
        QCOMPARE(grid.Model()->data(grid.Model()->index(2, 1), Qt::DisplayRole).toString(),
                 QString("Kühn"));
        // The grid's current row follows the table: Last puts it on row 2.
        p.table.Last();
        QCOMPARE(grid.currentIndex().row(), 2);
        // The other way round, choosing a row in the grid moves the table to it.
        grid.setCurrentIndex(grid.Model()->index(0, 0)); // the user picks a row
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 1);

        grid.selectionModel()->select(grid.Model()->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid.selectionModel()->select(grid.Model()->index(2, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // One bookmark per selected row; the second leads back to Kühn.
        const auto marks = grid.SelectedBookmarks();
        QCOMPARE(marks.size(), size_t(2));
        p.table.GotoBookmark(marks[1]);
        QCOMPARE(p.table.FieldByName("Name").AsString(), std::string("Kühn"));

        // A new row appears, a range narrows the rows; the editors' row is not dragged along.
        p.table.Append();
        p.table.FieldByName("PersNr").SetAsInteger(4);
        p.table.FieldByName("Name").SetAsString("Zorn");
        p.table.Post();
        QCOMPARE(grid.Model()->rowCount(), 4);
        QCOMPARE(grid.Model()->TextAt(grid.currentIndex().row(), "Name"), QString("Zorn"));
        // The range 2 to 3 on PERSNR leaves Bär and Kühn; closing the table empties the list.
        p.table.SetRange({2}, {3});
        QCOMPARE(grid.Model()->rowCount(), 2);
        p.table.Close();
        QCOMPARE(grid.Model()->rowCount(), 0);
    }

    // A list cell's editor on Kühn's row: opened and left as it was, it writes nothing and
    // starts no edit; reading the rows again while it has the focus leaves the dataset on its
    // row; what is typed into it survives other fields of the row being set and is posted with
    // them; a cancel closes it unwritten.
    void GridCellEditorIsOneOfTheRowsEditors()
    {
        Persons p;
        dialogs::Recorder rec;
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* grid = new TXDBGrid(&form);
        auto* other = new QLineEdit(&form);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}, {"Tel", "Tel"}});
        grid->SetDataSource(&p.source);
        form.resize(500, 300);
        Activate(&form);
        const QModelIndex kuehn = grid->Model()->index(2, 1);
        // Opens the editor on row 2, column 1: Kühn's name.
        QLineEdit* cell = test::OpenCell(grid, 2, 1);
        QVERIFY(cell);
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 3);
        // Reading the rows again with the cell open leaves the table on Kühn.
        p.table.Refresh();
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 3);
        cell = test::OpenCell(grid, 2, 1);
        QVERIFY(cell);
        // Leaving an untouched cell closes its editor and starts no edit.
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(!grid->indexWidget(kuehn));
        QCOMPARE(p.table.State(), db::DatasetState::Browse);

        cell = test::OpenCell(grid, 2, 1);
        QVERIFY(cell);
        // One letter after "Kühn" makes "Kühne" and puts the row into edit.
        test::GoAndType(cell, test::RightOfText, "e");
        QCOMPARE(p.table.State(), db::DatasetState::Edit);
        // Setting another field of the row does not overwrite the cell's typed text; both are
        // posted together.
        p.table.FieldByName("Tel").SetAsString("0711");
        QCOMPARE(cell->text(), QString("Kühne"));
        p.table.Post();
        QCOMPARE(p.Stored(3, "Name"), std::string("Kühne"));
        QCOMPARE(p.Stored(3, "Tel"), std::string("0711"));

        cell = test::OpenCell(grid, 2, 1);
        QVERIFY(cell);
        // The "X" typed at the start is dropped by Cancel: the editor closes and the cell still
        // shows "Kühne".
        test::GoAndType(cell, 0, "X");
        p.table.Cancel();
        QVERIFY(!grid->indexWidget(kuehn));
        QCOMPARE(grid->Model()->data(kuehn, Qt::DisplayRole).toString(), QString("Kühne"));
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(p.table.State(), db::DatasetState::Browse);
        QCOMPARE(p.Stored(3, "Name"), std::string("Kühne"));
        QVERIFY(rec.ShownTexts().empty());
    }

    // A value its field refuses, typed into a list cell as a hurried clerk types (a click into
    // the text, some keys, another click, more keys), is told once for each try to leave the
    // cell, whichever way the clerk tries, and stays in the open cell with the cursor: the row
    // stays in edit and on its place, nothing is written. Corrected, it leaves the same way and
    // is stored. The cell editor once closed after the message and the typed text was lost.
    void GridCellKeepsATextItsFieldRefuses()
    {
        // Every way the clerk or the program can try to leave an open cell.
        enum Leave { Enter, Tab, Down, OtherRow, RowHeader, OtherField, Save, ByProgram };
        struct Case
        {
            const char* what;
            Leave leave;
            int column;
            const char* first;  // typed at the start of the stored text
            const char* second; // typed right of the text
            const char* message;
            const char* good;
            const char* stored;
            bool locked = false; // the window locks the list while the row is edited
        };
        // Grid column indices of the two fields tried: 2 is JahresUrlaub and 3 is Eintritt.
        constexpr int Days = 2, Entry = 3;
        const Case cases[] = {
            {"number, Enter", Enter, Days, "zw", "elf", "Gleitkommawert", "12", "12"},
            {"number, Tab", Tab, Days, "x", "y", "Gleitkommawert", "12", "12"},
            {"number, arrow down", Down, Days, "x", "y", "Gleitkommawert", "12", "12"},
            {"number, click on another row", OtherRow, Days, "x", "y", "Gleitkommawert", "12",
             "12"},
            {"number, click on another row's header", RowHeader, Days, "x", "y", "Gleitkommawert",
             "12", "12"},
            {"number, click into another field", OtherField, Days, "x", "y", "Gleitkommawert", "12",
             "12"},
            {"number, locked list, click on another row", OtherRow, Days, "x", "y",
             "Gleitkommawert", "12", "12", true},
            {"number, locked list, Tab", Tab, Days, "x", "y", "Gleitkommawert", "12", "12", true},
            {"number, saved", Save, Days, "x", "y", "Gleitkommawert", "12", "12"},
            {"number, another row made current by the program", ByProgram, Days, "x", "y",
             "Gleitkommawert", "12", "12"},
            {"date, Enter", Enter, Entry, "3", "4", "kein gültiges Datum", "18.11.2026",
             "18.11.2026"},
            {"date, click on another row", OtherRow, Entry, "3", "4", "kein gültiges Datum",
             "18.11.2026", "18.11.2026"},
            {"date, saved", Save, Entry, "3", "4", "kein gültiges Datum", "18.11.2026",
             "18.11.2026"},
        };
        for (const Case& c : cases) {
            qInfo() << c.what;
            Persons p;
            // Bär's row gets known values, so before is "25" or "01.04.2024" and the typed text is
            // built around it.
            p.table.Next(); // Bär
            p.table.Edit();
            p.table.FieldByName("JahresUrlaub").SetAsFloat(25);
            p.table.FieldByName("Eintritt").SetAsString("01.04.2024");
            p.table.Post();
            const char* field = c.column == Days ? "JahresUrlaub" : "Eintritt";
            const std::string before = p.Stored(2, field);
            BoxRecorder rec;
            QWidget form;
            auto* layout = new QVBoxLayout(&form);
            auto* grid = new TXDBGrid(&form);
            auto* other = new QLineEdit(&form);
            auto* save = new TDBSpeedButton(&form);
            layout->addWidget(grid);
            layout->addWidget(other);
            layout->addWidget(save);
            BindDataButtons(&p.source, {{save, nbPost}});
            grid->SetColumns({{"PersNr", "Nr."},
                              {"Name", "Name"},
                              {"JahresUrlaub", "Urlaub", 80},
                              {"Eintritt", "Eintritt", 100}});
            grid->SetDataSource(&p.source);
            // Locked cases disable the grid while the row is being edited, through the data
            // source's EditingChanged signal.
            if (c.locked)
                QObject::connect(&p.source, &DataSource::EditingChanged, grid,
                                 [&] { grid->SetLocked(p.table.Editing()); });
            form.resize(600, 300);
            Activate(&form);
            const QModelIndex cellIndex = grid->Model()->index(1, c.column);
            const QPointer<QLineEdit> cell = test::OpenCell(grid, 1, c.column);
            QVERIFY(cell);
            // Typing at both ends of the stored text, e.g. "zw" + "25" + "elf" = "zw25elf" or "3"
            // + "01.04.2024" + "4", both refused.
            test::GoAndType(cell, 0, c.first);
            test::GoAndType(cell, test::RightOfText, c.second);
            const QString typed = cell->text();
            QCOMPARE(typed, QString(c.first) + QString::fromStdString(before) + c.second);

            const auto leave = [&] {
                switch (c.leave) {
                case Enter:
                    QTest::keyClick(cell, Qt::Key_Return);
                    break;
                case Tab:
                    QTest::keyClick(cell, Qt::Key_Tab);
                    break;
                case Down:
                    QTest::keyClick(cell, Qt::Key_Down);
                    break;
                case OtherRow:
                    // A click on Kühn's name cell, a row other than the edited one.
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                      test::CellPoint(grid, 2, 1));
                    break;
                // A click in the middle of the first row's header section.
                case RowHeader: {
                    QHeaderView* rows = grid->verticalHeader();
                    QTest::mouseClick(
                        rows->viewport(), Qt::LeftButton, {},
                        QPoint(rows->width() / 2,
                               rows->sectionViewportPosition(0) + rows->sectionSize(0) / 2));
                    break;
                }
                case OtherField:
                    QTest::mouseClick(other, Qt::LeftButton);
                    break;
                case Save:
                    QTest::mouseClick(save, Qt::LeftButton);
                    break;
                case ByProgram:
                    // The program moving the current index must be refused like the clerk's own
                    // moves.
                    grid->setCurrentIndex(grid->Model()->index(2, 1));
                    break;
                }
                // The wait lets Enter's queued write and the message box run before the checks.
                QTest::qWait(50); // Enter's write is queued
            };
            // Each try adds exactly one message and leaves everything where it was: the same
            // editor, its text and focus, the same cell, an enabled grid, and Bär's row in edit
            // with nothing stored.
            for (size_t tries = 1; tries <= 2; ++tries) {
                leave();
                QCOMPARE(rec.Texts().size(), tries);
                QVERIFY2(QString::fromStdString(rec.Texts().back()).contains(c.message),
                         rec.Texts().back().c_str());
                QVERIFY(cell && grid->indexWidget(cellIndex) == cell);
                QCOMPARE(cell->text(), typed);
                QVERIFY(form.focusWidget() == cell);
                QCOMPARE(grid->currentIndex(), cellIndex);
                QVERIFY(grid->isEnabled());
                QCOMPARE(p.table.State(), db::DatasetState::Edit);
                QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), int64_t(2));
                QCOMPARE(p.Stored(2, field), before);
                // Refocuses the window after the message box took its focus.
                Activate(&form); // the window manager gives the window back its focus
            }

            // Ctrl+A selects the refused text so the good value replaces it whole.
            QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(cell, c.good);
            leave();
            // The successful leave adds no message and closes the cell editor.
            QCOMPARE(rec.Texts().size(), size_t(2));
            QVERIFY(!grid->indexWidget(cellIndex));
            if (c.locked) { // the row stays until it is saved
                QVERIFY(!grid->isEnabled());
                QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), int64_t(2));
            }
            // Some ways of leaving, such as Tab, keep the row in edit, so it is posted here before
            // the stored value is compared.
            if (p.table.Editing())
                p.table.Post();
            QCOMPARE(p.Stored(2, field), std::string(c.stored));
        }
    }

    // "Abbrechen", Escape or closing the window after a refused text: the cell lets go without
    // a word, the list shows the stored value and can be left; nothing is stored.
    void GridCellWithARefusedTextNeverTrapsTheClerk()
    {
        enum GiveUp { Abbrechen, Escape, CloseWindow };
        for (const GiveUp giveUp : {Abbrechen, Escape, CloseWindow}) {
            qInfo() << "give up" << int(giveUp);
            Persons p;
            BoxRecorder rec;
            // Held in a unique_ptr so the CloseWindow case can destroy the window in the middle of
            // the loop.
            auto form = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(form.get());
            auto* grid = new TXDBGrid(form.get());
            auto* cancel = new TDBSpeedButton(form.get());
            layout->addWidget(grid);
            layout->addWidget(cancel);
            BindDataButtons(&p.source, {{cancel, nbCancel}});
            grid->SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}, {"JahresUrlaub", "Urlaub", 80}});
            grid->SetDataSource(&p.source);
            form->resize(500, 300);
            Activate(form.get());
            // Kühn's JahresUrlaub cell, which starts empty, so the typed text is just "acht".
            const QModelIndex cellIndex = grid->Model()->index(2, 2);
            const QPointer<QLineEdit> cell = test::OpenCell(grid, 2, 2);
            QVERIFY(cell);
            test::GoAndType(cell, test::RightOfText, "acht");
            // Enter tries to write the refused text: one message, and the editor stays.
            QTest::keyClick(cell, Qt::Key_Return);
            QTest::qWait(50);
            QCOMPARE(rec.Texts().size(), size_t(1));
            QVERIFY(cell && grid->indexWidget(cellIndex) == cell);
            Activate(form.get());

            if (giveUp == CloseWindow) {
                form->close();
                // Destroying the window with the refused text open shows no further message.
                form.reset();
                QCOMPARE(rec.Texts().size(), size_t(1));
                p.table.Cancel(); // the window's own close would have cancelled or saved it
                QCOMPARE(p.Stored(3, "JahresUrlaub"), std::string());
                continue;
            }
            if (giveUp == Abbrechen)
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                QTest::keyClick(cell, Qt::Key_Escape);
            QTest::qWait(50);
            QVERIFY(!grid->indexWidget(cellIndex));
            // The cell again shows the stored empty value.
            QCOMPARE(grid->Model()->data(cellIndex, Qt::DisplayRole).toString(), QString());
            if (giveUp == Escape) {
                // Escape gives up the cell only; the row itself stays in edit until it is
                // cancelled.
                QCOMPARE(p.table.State(), db::DatasetState::Edit); // the row's other fields
                p.table.Cancel();
            }
            QCOMPARE(p.table.State(), db::DatasetState::Browse);
            // The list can be left: a click on row 0 moves the table to Adler in browse state, and
            // the message count stays at 1.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, test::CellPoint(grid, 0, 1));
            QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), int64_t(1));
            QCOMPARE(p.table.State(), db::DatasetState::Browse);
            QCOMPARE(p.Stored(3, "JahresUrlaub"), std::string());
            QCOMPARE(rec.Texts().size(), size_t(1));
        }
    }

    void GridColoursCellsThroughItsHook()
    {
        Persons p;
        TXDBGrid grid;
        grid.SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}});
        grid.SetDataSource(&p.source);
        // The hook is asked per cell and colours only the Name cell of the row whose PersNr is
        // "2"; other cells have no background.
        grid.OnPaintColumnCell = [](CellPaint& cell) {
            if (cell.column->field == "Name" && cell.Text("PersNr") == "2")
                cell.background = Qt::red;
        };
        QCOMPARE(grid.Model()->data(grid.Model()->index(1, 1), Qt::BackgroundRole).value<QColor>(),
                 QColor(Qt::red));
        QVERIFY(!grid.Model()->data(grid.Model()->index(0, 1), Qt::BackgroundRole).isValid());
        QVERIFY(!grid.Model()->data(grid.Model()->index(1, 0), Qt::BackgroundRole).isValid());
    }

    void GridShowsLogicalsAsCheckBoxesAndValuesInTheirFormat()
    {
        Persons p;
        p.table.First();
        p.table.Edit();
        p.table.FieldByName("Aktiv").SetAsBoolean(true);
        p.table.FieldByName("JahresUrlaub").SetAsFloat(27.5);
        p.table.Post();
        TXDBGrid grid;
        std::vector<GridColumn> columns = {{"Aktiv", "Aktiv"}, {"JahresUrlaub", "Urlaub"}};
        // With "0.00" 27.5 is shown as "27,50", while editing sees the plain "27,5".
        columns[1].displayFormat = "0.00";
        grid.SetColumns(columns);
        grid.SetDataSource(&p.source);
        auto* model = grid.Model();
        // A logical column answers with a check state and no display text.
        QCOMPARE(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(!model->data(model->index(0, 0), Qt::DisplayRole).isValid());
        QCOMPARE(model->data(model->index(0, 1), Qt::DisplayRole).toString(), QString("27,50"));
        QCOMPARE(model->data(model->index(0, 1), Qt::EditRole).toString(), QString("27,5"));
        // Unchecking through the model writes false into Aktiv.
        QVERIFY(model->setData(model->index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        p.table.Post();
        QVERIFY(!p.table.FieldByName("Aktiv").AsBoolean());
        grid.SetReadOnly(true);
        // A read-only grid takes away the check box's user-checkable flag.
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable));
    }

    void GridOverAnEmptyOrClosedTableShowsNothing()
    {
        auto db = test::TestDatabase::Create();
        db::Table table(db.Connection(), "prs_main.adt");
        DataSource source(&table);
        TXDBGrid grid;
        grid.SetColumns({{"Name", "Name"}});
        grid.SetDataSource(&source);
        grid.show();
        // A closed table and an opened empty one both give no rows and no selection.
        QCOMPARE(grid.Model()->rowCount(), 0);
        table.Open();
        QCOMPARE(grid.Model()->rowCount(), 0);
        QVERIFY(grid.SelectedBookmarks().empty());
    }

    void ControlsOutliveTheirTable()
    {
        // Windows hold tables as members and data sources as children: the table goes first.
        auto db = test::TestDatabase::Create();
        db.WithPerson(1, "Adler");
        // Source and controls are declared before the table's inner scope, so the table is
        // destroyed first; afterwards the source holds no dataset, the editor is empty and the
        // grid has no rows.
        DataSource source;
        DBEdit name;
        TXDBGrid grid;
        {
            db::Table table(db.Connection(), "prs_main.adt");
            source.SetDataSet(&table);
            name.SetDataSource(&source);
            name.SetDataField("Name");
            grid.SetColumns({{"Name", "Name"}});
            grid.SetDataSource(&source);
            table.Open();
            QCOMPARE(name.text(), QString("Adler"));
        }
        QVERIFY(!source.DataSet());
        QCOMPARE(name.text(), QString());
        QCOMPARE(grid.Model()->rowCount(), 0);
    }

    void GridRestoresItsStoredLayout()
    {
        Persons p;
        {
            // The first grid moves Ort to the front, sets widths, sort and line count, and is
            // destroyed at the end of the scope.
            TXDBGrid grid;
            grid.SetStorage(QuillmarekKey, "Test.Grid");
            grid.SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}, {"Ort", "Ort"}});
            grid.SetDataSource(&p.source);
            grid.horizontalHeader()->moveSection(2, 0);
            grid.setColumnWidth(1, 177);
            grid.SetSortOrder("Name", true);
            grid.SetLineCount(2);
        } // stored as the grid goes
        TXDBGrid grid;
        grid.SetStorage(QuillmarekKey, "Test.Grid");
        grid.SetColumns({{"PersNr", "Nr."}, {"Name", "Name"}, {"Ort", "Ort"}});
        // A new grid with the same storage name and columns restores all of it: column 2 shown
        // first, width 177, descending sort on Name, 2 lines.
        QVERIFY(grid.RestoreLayout());
        QCOMPARE(grid.horizontalHeader()->logicalIndex(0), 2);
        QCOMPARE(grid.columnWidth(1), 177);
        QCOMPARE(grid.SortField(), QString("Name"));
        QVERIFY(grid.SortDescending());
        QCOMPARE(grid.LineCount(), 2);
        // The settings file lies in the folder isolated in initTestCase.
        QVERIFY(QFile::exists(m_settings.path() + "/Quillmarek.conf")); // never the user's own
    }

    void NavigatorButtonsFollowTheDatasetState()
    {
        Persons p;
        std::vector<std::unique_ptr<TDBSpeedButton>> buttons;
        // One button per type from nbFirst to nbRefresh, ten in all, in the order of the letters
        // below.
        for (int t = nbFirst; t <= nbRefresh; ++t) {
            buttons.push_back(std::make_unique<TDBSpeedButton>(static_cast<TDBSpeedButtonType>(t)));
            buttons.back()->SetDataSource(&p.source);
        }
        auto enabled = [&] {
            QString s;
            for (auto& b : buttons)
                s += b->isEnabled() ? '1' : '0';
            return s;
        };
        //                      F P N L I D E S C R
        QCOMPARE(enabled(), QString("0011111001"));  // on the first row
        p.table.Last();
        QCOMPARE(enabled(), QString("1100111001"));
        p.table.Edit();
        // While editing only Save and Cancel are on.
        QCOMPARE(enabled(), QString("0000000110"));
        p.table.Post(); // the posted row is neither at the beginning nor at the end
        QCOMPARE(enabled(), QString("1111111001"));
        p.table.SetRange({9}, {9}); // empty
        // An empty range leaves only Insert and Refresh on.
        QCOMPARE(enabled(), QString("0000100001"));
        p.table.Close();
        QCOMPARE(enabled(), QString("0000000001")); // only drEditing is not in the closed set
    }

    void NavigatorButtonActsAsksBeforeDeletingAndKeepsTheProgramsWish()
    {
        Persons p;
        dialogs::Recorder rec;
        TDBSpeedButton next(nbNext), del(nbDelete), custom;
        next.SetDataSource(&p.source);
        del.SetDataSource(&p.source);
        next.show();
        // The button acts at the press: one press moves from 1 to 2, and the release does not move
        // again.
        QTest::mousePress(&next, Qt::LeftButton);
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 2); // at the press
        QTest::mouseRelease(&next, Qt::LeftButton);
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 2); // not again at the release
        // The right button also moves, to 3, the last row.
        QTest::mouseClick(&next, Qt::RightButton);
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 3);
        // A click on the last row stays on 3 and disables Next.
        next.click(); // past the last row: eof
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 3);
        QVERIFY(!next.isEnabled());

        // The first deletion's question is answered no and the second yes, so 3 rows stay after
        // the first click and 2 after the second.
        rec.QueueAnswers({false, true});
        del.click();
        QCOMPARE(p.table.RecordCount(), 3);
        QCOMPARE(rec.ShownTexts().at(0).text, std::string("Datensatz löschen?"));
        del.click();
        QCOMPARE(p.table.RecordCount(), 2);

        bool asked = false;
        TDBSpeedButton first(nbFirst);
        first.SetDataSource(&p.source);
        // Setting done in OnBeforeAction makes the button skip its own move to the first row.
        first.OnBeforeAction = [&](TDBSpeedButton*, bool& done) {
            asked = true;
            done = true;
        };
        p.table.Last();
        first.click();
        QVERIFY(asked);
        QVERIFY(p.table.FieldByName("PersNr").AsInteger() != 1);

        // A button disabled by the program stays disabled while the data moves. Once enabled
        // again, the data state decides: on the first row First is disabled.
        first.setEnabled(false); // the program's wish stands while the data moves
        p.table.Prior();
        QVERIFY(!first.isEnabled());
        first.setEnabled(true);
        p.table.First();
        QVERIFY(!first.isEnabled()); // the data state decides again: at bof

        // A default-constructed button takes each new type's caption over its own text; a button
        // made with a type keeps the text set on it.
        custom.setText("Drucken");
        custom.SetDataButtonType(nbFirst);
        QCOMPARE(custom.text(), QString("Erster"));
        custom.SetDataButtonType(nbLast);
        QCOMPARE(custom.text(), QString("Letzter"));
        TDBSpeedButton weiter(nbNext);
        weiter.setText("Weiter");
        weiter.SetDataButtonType(nbLast);
        QCOMPARE(weiter.text(), QString("Weiter"));
    }

    void NavigatorTypeSetAgainKeepsTheReasonsAndCaption()
    {
        Persons p;
        p.table.Last(); // at the end: a Next button with its preset is disabled
        TDBSpeedButton next(nbNext);
        next.SetDataSource(&p.source);
        QVERIFY(!next.isEnabled());
        // The form wants the button usable at the end (only editing disables it).
        next.SetDisableReasons(drEditing);
        QVERIFY(next.isEnabled());
        next.setText(QString::fromUtf8(DefaultCaption(nbNext)));
        // Setting the same type again keeps both the reasons and the caption; another type brings
        // its own preset reasons.
        next.SetDataButtonType(nbNext); // the same type: nothing is reset
        QCOMPARE(next.DisableReasons(), TDBSBDisableReasons(drEditing));
        QVERIFY(next.isEnabled());
        next.SetDataButtonType(nbLast); // another type: its preset
        QCOMPARE(next.DisableReasons(), PresetReasons(nbLast));
        QVERIFY(!next.isEnabled());
    }

    void NavigatorDefaultCaptionsAreGerman()
    {
        // Every type's default caption is non-empty and none is the English word.
        const char* english[] = {"First",  "Prior", "Next", "Last",   "New",
                                 "Delete", "Edit",  "Save", "Cancel", "Refresh"};
        for (int t = nbFirst; t <= nbRefresh; ++t) {
            TDBSpeedButton button(static_cast<TDBSpeedButtonType>(t));
            QVERIFY(!button.text().isEmpty());
            for (const char* word : english)
                QVERIFY2(button.text() != QLatin1String(word), word);
        }
        TDBSpeedButton post(nbPost), del(nbDelete);
        QCOMPARE(post.text(), QString("Speichern"));
        QCOMPARE(del.text(), QString::fromUtf8("Löschen"));
    }

    void NavigatorNextRepeatsWhileHeld()
    {
        auto db = test::TestDatabase::Create();
        // Thirty persons, so holding Next does not reach the end during the test.
        for (int i = 1; i <= 30; ++i)
            db.WithPerson(i, "P" + std::to_string(i));
        db::Table table(db.Connection(), "prs_main.adt");
        table.SetIndexFieldNames("PERSNR");
        table.Open();
        DataSource source(&table);
        TDBSpeedButton next(nbNext);
        next.SetDataSource(&source);
        next.show();
        // The press moves to 2 at once; after 300 ms the 400 ms first delay has not run out.
        QTest::mousePress(&next, Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(table.FieldByName("PersNr").AsInteger(), 2); // before the first repeat
        // At 750 ms the repeats at 400, 500, 600 and 700 ms would reach 6; the range 3 to 8 allows
        // for timer jitter.
        QTest::qWait(450);                                   // 400 ms, then every 100 ms
        QTest::mouseRelease(&next, Qt::LeftButton);
        const auto reached = table.FieldByName("PersNr").AsInteger();
        QVERIFY2(reached >= 3 && reached <= 8, QByteArray::number(static_cast<int>(reached)));
        // After the release the row no longer changes.
        QTest::qWait(250);
        QCOMPARE(table.FieldByName("PersNr").AsInteger(), reached); // stopped at the release
    }

    void NavigatorRepeatStopsWhenHoldingRunsIntoTheEnd()
    {
        Persons p; // three rows
        TDBSpeedButton next(nbNext);
        next.SetDataSource(&p.source);
        next.show();
        QTest::mousePress(&next, Qt::LeftButton);
        // With three rows the repeat reaches the end within the timeout and the button disables
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(!next.isEnabled(), 2000); // eof: disabled
        QTest::mouseRelease(&next, Qt::LeftButton);     // a disabled button does not see it
        p.table.First();
        QVERIFY(next.isEnabled());
        QTest::mousePress(&next, Qt::LeftButton);
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 2);
        // 150 ms is within the 400 ms delay, so the new hold has moved once, to 2.
        QTest::qWait(150); // a fresh hold waits 400 ms before it repeats
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 2);
        QTest::mouseRelease(&next, Qt::LeftButton);
    }

    void NavigatorClickFromCodeRunsTheClickHandlerFirst()
    {
        Persons p;
        TDBSpeedButton next(nbNext);
        next.SetDataSource(&p.source);
        QList<int> seen;
        // The clicked handler records the row before the button moves: 1, then the table is on 2.
        connect(&next, &QToolButton::clicked, this,
                [&] { seen << static_cast<int>(p.table.FieldByName("PersNr").AsInteger()); });
        next.click();
        QCOMPARE(seen, QList<int>({1}));
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 2);
        QAction item;
        // Triggering the bound menu item acts like a click: the handler sees 2, then the table
        // moves to 3.
        next.SetMenuItem(&item);
        item.trigger();
        QCOMPARE(seen, QList<int>({1, 2}));
        QCOMPARE(p.table.FieldByName("PersNr").AsInteger(), 3);
    }

    void FormPermissionLocksTaggedControlsBelowEditLevel()
    {
        Persons p;
        QWidget form;
        auto* name = new DBEdit(&form);
        name->SetDataSource(&p.source);
        name->SetDataField("Name");
        SetTag(name, EditableTag);
        auto* lookup = new DBButtonEdit(&form);
        SetTag(lookup, EditableTag);
        auto* combo = new DBComboBox(&form);
        SetTag(combo, EditableTag);
        auto* untagged = new QLineEdit(&form);
        Activate(&form);

        // With "001" the tagged controls are locked: read-only, button-face background, click
        // focus only, lookup button and combo disabled. The untagged edit is untouched, and typing
        // starts no edit.
        ApplyFormPermission(&form, EditableTag, false, AreaStammdaten, "001");
        QVERIFY(name->isReadOnly());
        QCOMPARE(name->palette().color(QPalette::Base), ClBtnFace());
        QCOMPARE(name->focusPolicy(), Qt::ClickFocus);
        QVERIFY(!lookup->Button()->isEnabled());
        QVERIFY(combo->ReadOnly());
        QVERIFY(!untagged->isReadOnly());
        Type(name, "X");
        QCOMPARE(p.table.State(), db::DatasetState::Browse);

        // With "002" the tagged controls are writable again with the window background; with the
        // fourth argument true and "003" they are locked again.
        ApplyFormPermission(&form, EditableTag, false, AreaStammdaten, "002");
        QVERIFY(!name->isReadOnly());
        QCOMPARE(name->palette().color(QPalette::Base), ClWindow());
        QVERIFY(lookup->Button()->isEnabled());
        ApplyFormPermission(&form, EditableTag, true, AreaStammdaten, "003");
        QVERIFY(name->isReadOnly());
    }

    void StyleFormGivesHintsAndDefaultPaintingUnlessTag61()
    {
        QWidget form;
        auto* grid = new TXDBGrid(&form);
        auto* own = new TXDBGrid(&form);
        // Tag 61 keeps the grid's own painting, so StyleForm sets no paint hook on it.
        SetTag(own, 61);
        auto* next = new TDBSpeedButton(nbNext, &form);
        auto* insert = new TDBSpeedButton(nbInsert, &form);
        insert->setToolTip("Neu");
        StyleForm(&form);
        QVERIFY(static_cast<bool>(grid->OnPaintColumnCell));
        QVERIFY(!own->OnPaintColumnCell);
        // A navigator button without a tooltip gets its German hint, while a tooltip set by the
        // form is kept.
        QCOMPARE(next->toolTip(), QString("Nächster Datensatz"));
        QCOMPARE(insert->toolTip(), QString("Neu"));
        // StyleForm also sets the grids' highlight colour.
        QCOMPARE(grid->palette().color(QPalette::Highlight), QColor(0x9D, 0xBB, 0xF9));
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
