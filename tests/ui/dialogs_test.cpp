// The standard dialogs as real windows: exact captions, texts and buttons, answered by clicking
// them from a timer so that no test waits on a modal box.
#include "shell/SInfo.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell/windows/MInfo.h"
#include "shell/windows/Question2.h"
#include "shell/windows/SInfo.h"
#include "shell/windows/divdialogs.h"
#include "shell/windows/error.h"
#include "shell/windows/Input.h"
#include "shell/windows/input4.h"
#include "temp_dir.h"
#include "ui/application.h"

#include "ui_test_support.h"
#include "upper_case_typing.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <fstream>
#include <functional>

using namespace kavor;

namespace {


void Click(QWidget* window, const char* button)
{
    // Looks the button up by object name and fails with that name when it is missing; a failing
    // QVERIFY returns only from this helper, so the calling test goes on without the click.
    auto* b = window->findChild<QPushButton*>(button);
    QVERIFY2(b, button);
    QVERIFY(b->isVisible());
    b->click();
}

} // namespace

// QtTest runs each private slot as one test in declaration order, starting with initTestCase, so
// the members below are shared by all tests.
class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the isolated user settings for the whole run; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir m_settings;
    // Set once in initTestCase; tests use it to reach the real forms directly, and it stays null
    // until then.
    WindowDialogs* m_windows = nullptr;

private slots:
    void initTestCase()
    {
        // Done before the dialogs are installed, so the settings path is already redirected when
        // they come up.
        test::IsolateUserSettings(m_settings.path());
        // From here on the free functions (ShowError, AskYesNo, InputString, ...) are expected to
        // open these real windows, which the OnModal callbacks then inspect.
        m_windows = &InstallWindowDialogs();
    }

    void ErrorAndInfoBoxesShowTheirCaptionTextAndOneCentredButton()
    {
        QString caption, text;
        int width = 0, buttonLeft = 0;
        // Starts true, and caption and text start empty, so the checks below fail if the callback
        // never ran.
        bool others = true;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            text = w->findChild<QLabel*>("Label1")->text();
            width = w->width();
            buttonLeft = w->findChild<QPushButton*>("BTOK")->x();
            others = w->findChild<QPushButton*>("BtJa")->isVisible();
            Click(w, "BTOK");
        });
        ShowError("Kurz");
        QCOMPARE(caption, QString("Fehler"));
        QCOMPARE(text, QString("Kurz"));
        QCOMPARE(width, 300);
        // One 75-pixel button centred in a 300-pixel box: (300 - 75) / 2 = 112.
        QCOMPARE(buttonLeft, (300 - 75) / 2);
        QVERIFY(!others);

        // Heights are only compared with each other, so the test does not depend on the font's
        // line height.
        int oneLine = 0, threeLines = 0;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            oneLine = w->height();
            Click(w, "BTOK");
        });
        ShowInfo("Gespeichert");
        QCOMPARE(caption, QString("Info"));
        test::OnModal([&](QWidget* w) {
            threeLines = w->height();
            Click(w, "BTOK");
        });
        ShowInfo("eins\nzwei\ndrei");
        // Two extra lines separated by '\n' must make the box taller than the one-line box.
        QVERIFY(threeLines > oneLine);
    }

    void QuestionAnswersTrueOnlyForJa()
    {
        QString caption, ja, nein;
        int width = 0, jaLeft = 0, neinLeft = 0;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            ja = w->findChild<QPushButton*>("BtJa")->text();
            nein = w->findChild<QPushButton*>("BtNein")->text();
            QVERIFY(!w->findChild<QPushButton*>("BTOK")->isVisible());
            width = w->width();
            jaLeft = w->findChild<QPushButton*>("BtJa")->x();
            neinLeft = w->findChild<QPushButton*>("BtNein")->x();
            Click(w, "BtJa");
        });
        QVERIFY(AskYesNo("Löschen?"));
        QCOMPARE(caption, QString("Frage"));
        QCOMPARE(ja, QString("&Ja"));
        QCOMPARE(nein, QString("&Nein"));
        // The pair is centred as a whole: 300 / 2 - (75 + 75 + 20) / 2.
        QCOMPARE(width, 300);
        // Half the width is 150, half the pair is 85, so Ja starts at 65 and Nein starts 75 + 20
        // pixels further on, at 160.
        QCOMPARE(jaLeft, 65);
        QCOMPARE(neinLeft, 65 + 75 + 20);
        test::OnModal([](QWidget* w) { Click(w, "BtNein"); });
        QVERIFY(!AskYesNo("Löschen?"));
        // Closing by the title bar instead of a button counts as "no".
        test::OnModal([](QWidget* w) { w->close(); });
        QVERIFY(!AskYesNo("Löschen?")); // the window's close button
    }

    void PopupOpensAtTheControlsLowerRightCorner()
    {
        QWidget anchor;
        anchor.setGeometry(100, 100, 80, 30);
        anchor.show();
        QPoint at;
        QString ja;
        int width = 0;
        test::OnModal([&](QWidget* w) {
            at = w->pos();
            width = w->width();
            ja = w->findChild<QPushButton*>("BtJa")->text();
            Click(w, "BtJa");
        });
        QVERIFY(AskAt(&anchor, "Sicher?"));
        // The expected point is mapped to global coordinates, so the anchor's window frame does
        // not shift it: the popup's top-left lands on the anchor's bottom-right, 80 right and 30
        // down.
        QCOMPARE(at, anchor.mapToGlobal(QPoint(0, 0)) + QPoint(80, 30));
        // The popup labels its button "JA" without a mnemonic, unlike the box's "&Ja", and is 222
        // wide.
        QCOMPARE(ja, QString("JA"));
        QCOMPARE(width, 222);
        test::OnModal([](QWidget* w) { Click(w, "BtNein"); });
        QVERIFY(!AskAt(&anchor, "Sicher?"));
    }

    // The month closing question breaks its line with a carriage return alone.
    void CarriageReturnsBreakTheLineInBoxAndPopup()
    {
        const std::string question =
            "Monat 05/2024 abschließen\rund für weitere Auswertungen sperren ?";
        const QString shown("Monat 05/2024 abschließen\nund für weitere Auswertungen sperren ?");
        // "\r\n" counts as one break and a lone '\r' as another, while '\n' stays: "a\r\nb\rc\nd"
        // becomes "a\nb\nc\nd".
        QCOMPARE(ShownLineBreaks("a\r\nb\rc\nd"), QString("a\nb\nc\nd"));
        QString boxText, popupText;
        int boxLines = 0, popupLines = 0;
        // Label height divided by line spacing, truncated; a label two lines high with a few
        // pixels of margin still counts as 2.
        auto lines = [](QLabel* label) {
            return label->height() / label->fontMetrics().lineSpacing();
        };
        test::OnModal([&](QWidget* w) {
            auto* label = w->findChild<QLabel*>("Label1");
            boxText = label->text();
            boxLines = lines(label);
            Click(w, "BtJa");
        });
        QVERIFY(AskYesNo(question));
        QCOMPARE(boxText, shown);
        QCOMPARE(boxLines, 2);
        QWidget anchor;
        anchor.setGeometry(100, 100, 80, 30);
        anchor.show();
        test::OnModal([&](QWidget* w) {
            // The popup's text label is named LabelText, not Label1 as in the box.
            auto* label = w->findChild<QLabel*>("LabelText");
            popupText = label->text();
            popupLines = lines(label);
            Click(w, "BtNein");
        });
        QVERIFY(!AskAt(&anchor, question));
        QCOMPARE(popupText, shown);
        QCOMPARE(popupLines, 2);
    }

    // Qt's own dialogs and date pickers speak German whatever the desktop's locale (the test
    // runs under an English one).
    void QtTextsAndDatesInGermanWithTheTranslationLoaded()
    {
        // Installs the translation on the application itself, so it stays in force for all later
        // tests; the QLocale checks below also depend on this call.
        QVERIFY(ui::InstallGermanTexts(*qApp));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                 | QDialogButtonBox::Save);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("Abbrechen"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QString("Speichern"));
        QColorDialog colours;
        QVERIFY(colours.findChild<QLabel*>() != nullptr);
        QStringList colourLabels;
        for (auto* label : colours.findChildren<QLabel*>())
            colourLabels << label->text();
        // The expected text keeps its '&' mnemonic; on failure every label text is printed, joined
        // with '|'.
        QVERIFY2(colourLabels.join('|').contains("Grundfar&ben"), qPrintable(colourLabels.join('|')));

        // Qt numbers months from 1 and weekdays from 1 = Monday.
        QCOMPARE(QLocale().monthName(3), QString("März"));
        QCOMPARE(QLocale().dayName(1), QString("Montag"));
        QDateEdit picker(QDate(2024, 3, 4));
        picker.setCalendarPopup(true);
        picker.setDisplayFormat("dd. MMMM yyyy");
        QCOMPARE(picker.text(), QString("04. März 2024"));
        QCalendarWidget calendar;
        calendar.setSelectedDate(QDate(2024, 3, 4));
        // Qt's internal object name for the calendar's month tool button.
        auto* month = calendar.findChild<QToolButton*>("qt_calendar_monthbutton");
        QVERIFY(month);
        QCOMPARE(month->text(), QString("März"));
    }

    void InputStringTurnsLettersUpperAndKeepsTheValueOnAbbruch()
    {
        {
            // Scoped so that this directly built form is destroyed before InputString opens its
            // own window.
            TFormInput1 form("Suchen", "Begriff:", "");
            test::CheckUpperCaseTyping(form.ui.Edit1);
        }
        std::string value = "alt";
        QString caption, prompt;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            prompt = w->findChild<QLabel*>("Label1")->text();
            auto* edit = w->findChild<QLineEdit*>("Edit1");
            // The caret starts at the end of the old value "alt".
            QCOMPARE(edit->cursorPosition(), 3);
            edit->clear();
            QTest::keyClicks(edit, "neu");
            Click(w, "BtOk");
        });
        QVERIFY(InputString("Suchen", "Begriff:", value));
        QCOMPARE(caption, QString("Suchen"));
        QCOMPARE(prompt, QString("Begriff:"));
        QCOMPARE(value, std::string("NEU"));
        test::OnModal([](QWidget* w) {
            // The edited text is thrown away on cancel, so the value keeps "NEU".
            w->findChild<QLineEdit*>("Edit1")->setText("ANDERS");
            Click(w, "BtCancel");
        });
        QVERIFY(!InputString("Suchen", "Begriff:", value));
        QCOMPARE(value, std::string("NEU"));
    }

    void FourFieldInputShowsItsRowsAndCopiesAllBack()
    {
        // Clears what earlier tests left in the shared fields; FormInputx hands out that same
        // record, which is read again after each ExecuteInput.
        ResetInput();
        InputxFields& f = FormInputx();
        f.Caption = "Feiertag";
        f.Header = "Neuer Feiertag";
        // Only rows 0 and 1 are used, so Edit3 must stay hidden; row 1 is a date, and its line
        // editor Edit2 is expected to be hidden as well.
        f.Count = 2;
        f.Label[0] = "Name:";
        f.Value[0] = "ostern";
        f.Upper[0] = true;
        f.Label[1] = "Datum:";
        f.IsDate[1] = true;
        // 31.03.2024 as a day fraction; after OK it comes back as the text "31.03.2024" in
        // Value[1].
        f.Date[1] = ToDayFraction(QDateTime(QDate(2024, 3, 31), QTime(0, 0)));
        // Lies beyond Count, yet is expected to come back emptied after OK.
        f.Value[3] = "alt";
        QString caption;
        bool thirdShown = true;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            thirdShown = w->findChild<QLineEdit*>("Edit3")->isVisible();
            QVERIFY(!w->findChild<QLineEdit*>("Edit2")->isVisible());
            QCOMPARE(w->findChild<QLineEdit*>("Edit1")->text(), QString("OSTERN"));
            test::CheckUpperCaseTyping(w->findChild<QLineEdit*>("Edit1"));
            w->findChild<QLineEdit*>("Edit1")->setText("ostern");
            Click(w, "BtOk");
        });
        QVERIFY(ExecuteInput());
        QCOMPARE(caption, QString("Feiertag"));
        QVERIFY(!thirdShown);
        QCOMPARE(f.Value[0], std::string("OSTERN"));
        QCOMPARE(f.Value[1], std::string("31.03.2024"));
        QCOMPARE(f.Value[3], std::string("")); // the hidden, emptied editor
        test::OnModal([](QWidget* w) { Click(w, "BtCancel"); });
        // Changed after the callback is registered but before the call; a cancel leaves every
        // field untouched.
        f.Value[0] = "bleibt";
        QVERIFY(!ExecuteInput());
        QCOMPARE(f.Value[0], std::string("bleibt"));
    }

    // "Neuer Feiertag": a click into the date put the caret into a part of it, and the date
    // typed after it came out as another day.
    void FourFieldInputTakesTheDateAsTyped_data()
    {
        // The caret position that the click aims at, the text typed afterwards, and the value
        // expected back.
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // empty: refused, the window stays open
        QTest::newRow("click in the day") << 1 << "18.11.2026"
                                          << "18.11.2026";
        QTest::newRow("click in the month") << 4 << "18.11.2026"
                                            << "18.11.2026";
        QTest::newRow("click in the year") << 8 << "18.11.2026"
                                           << "18.11.2026";
        // November has only 30 days, so the entry must be refused.
        QTest::newRow("no such day") << 1 << "31.11.2026"
                                     << "";
    }
    void FourFieldInputTakesTheDateAsTyped()
    {
        QFETCH(int, at);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        // The real four-field window; the refusal's box recorded.
        struct RealInput : dialogs::Recorder
        {
            // Forwards only the input window to the real dialogs; the test expects the other
            // dialog calls, here the refusal's message box, to land in the recorder's Texts().
            WindowDialogs* windows = nullptr;
            void ResetInput(InputxFields& f) override { windows->ResetInput(f); }
            bool ExecuteInput(InputxFields& f) override { return windows->ExecuteInput(f); }
        } rec;
        // Must be set before ExecuteInput, since the overrides dereference it.
        rec.windows = m_windows;
        ResetInput();
        InputxFields& f = FormInputx();
        f.Caption = "Feiertag";
        f.Header = "Neuer Feiertag";
        f.Count = 1;
        f.Label[0] = "Datum:";
        f.IsDate[0] = true;
        // Starts at 12.11.2026, so a typed date that keeps any old part shows up as a different
        // day.
        f.Date[0] = ToDayFraction(QDateTime(QDate(2026, 11, 12), QTime(0, 0)));
        bool stayedOpen = false;
        test::OnModal([&](QWidget* w) {
            auto* picker = w->findChild<QDateTimeEdit*>("DateEdit1");
            QVERIFY(picker && picker->isVisible());
            QLineEdit* text = picker->findChild<QLineEdit*>();
            // The caret is placed at `at` only to read its screen rectangle; the click point lies
            // one pixel right of its centre. Resetting to 0 means the mouse click itself has to
            // move the caret, for example into the month "11" when at is 4.
            text->setCursorPosition(at);
            const QPoint point =
                text->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
            text->setCursorPosition(0);
            QTest::mouseClick(text, Qt::LeftButton, {}, point);
            // Typed into whatever widget holds the keyboard focus after the click.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            // A real mouse click rather than Click, so OK goes through the same events as for a
            // user; a refused date leaves the window visible, and it is then cancelled so
            // ExecuteInput can return.
            QTest::mouseClick(w->findChild<QPushButton*>("BtOk"), Qt::LeftButton);
            stayedOpen = w->isVisible();
            if (stayedOpen)
                Click(w, "BtCancel");
        });
        const bool ok = ExecuteInput();
        if (value.isEmpty()) {
            QVERIFY(stayedOpen);
            QVERIFY(!ok);
            // Exactly one message is expected: the refusal.
            QCOMPARE(rec.Texts().size(), size_t(1));
            QVERIFY(QString::fromStdString(rec.Texts()[0]).contains("kein gültiges Datum"));
            return;
        }
        QVERIFY(ok);
        QCOMPARE(QString::fromStdString(f.Value[0]), value);
        QVERIFY(rec.Texts().empty());
    }

    void ProgressWindowShowsTheBarAndAbbruchCancels()
    {
        // The same progress window serves both runs below.
        TFormMInfo& window = m_windows->FormMInfo();
        StartProgress("Auswertung", false);
        QVERIFY(window.isVisible());
        QVERIFY(!window.ui.BtAbbruch->isEnabled());
        QCOMPARE(window.ui.LabelTitel->text(), QString("Auswertung"));
        SetProgressMax(10);
        SetProgressPosition(10);
        QCOMPARE(window.ui.Progress->value(), 0);
        SetProgressInfo2("Person 7");
        QCOMPARE(window.ui.Labelinfo2->text(), QString("Person 7"));
        CloseProgress();
        QVERIFY(!window.isVisible());

        StartProgress("Alle", true);
        QVERIFY(window.ui.BtAbbruch->isEnabled());
        QTest::mouseClick(window.ui.BtAbbruch, Qt::LeftButton);
        QVERIFY(ProgressCancelled());
        QVERIFY(!window.isVisible());
        // Cancelling must also close the window and leave no override cursor behind.
        QVERIFY(!QApplication::overrideCursor());
    }

    void MarkupBoxLaysOutEachCodeAndClearsOnClose()
    {
        // Markup accumulates across AddInfoText calls, so the previous box's text is cleared
        // first.
        ClearInfoText();
        AddInfoText("|s 14|tDatenbankupdate 1.1,055|n|l500");
        AddInfoText("|sB11|c$0000FF|tRot und fett");
        AddInfoText("|l500|n|x340|b1OK|b2Abbruch");
        QString l0, l1Colour;
        int rule = -1, b1x = -1, b2x = -1, w = 0;
        bool bold = false;
        // The generated widgets are numbered in order: labels L_0000, L_0001, the rule S_0000, and
        // buttons Bt01 and Bt02 for the b1 and b2 codes.
        test::OnModal([&](QWidget* box) {
            auto* title = box->findChild<QLabel*>("L_0000");
            auto* red = box->findChild<QLabel*>("L_0001");
            l0 = title->text();
            bold = red->font().bold();
            l1Colour = red->styleSheet();
            rule = box->findChild<QFrame*>("S_0000")->y();
            b1x = box->findChild<QPushButton*>("Bt01")->x();
            b2x = box->findChild<QPushButton*>("Bt02")->x();
            w = box->width();
            Click(box, "Bt02");
        });
        // Returns the number of the button clicked, here 2, and InfoResult keeps that number
        // afterwards.
        QCOMPARE(ShowInfoMarkup(), 2);
        QCOMPARE(InfoResult(), 2);
        QCOMPARE(l0, QString("Datenbankupdate 1.1,055"));
        QVERIFY(bold);
        QVERIFY(l1Colour.contains("#ff0000"));
        QCOMPARE(rule, 62);
        QCOMPARE(b1x, 360);
        QCOMPARE(b2x, 520);
        QCOMPARE(w, 680 + 40);
        // After closing, the generated labels are gone and Bt01 is hidden and back at (480, 20),
        // so the next markup starts from a blank box.
        TFormsInfo& box = m_windows->FormsInfo();
        QVERIFY(!box.findChild<QLabel*>("L_0000"));
        QVERIFY(!box.ui.Bt01->isVisible());
        QCOMPARE(box.ui.Bt01->pos(), QPoint(480, 20));

        ClearInfoText();
        AddInfoText("|tOhne Knopf");
        test::OnModal([](QWidget* b) { b->close(); });
        // Closing without a button yields 0.
        QCOMPARE(ShowInfoMarkup(), 0);
    }

    void MessageListFollowsTheLinesAndSavesWhatTheMemoHolds()
    {
        TFormError& list = m_windows->FormError();
        ClearErrorLines();
        AddErrorLine("Kollision am 04.03.");
        // This line is expected to show as character 16 followed by 16 dashes.
        AddErrorLine("\x10");
        QCOMPARE(list.windowTitle(), QString("Informationen"));
        QCOMPARE(list.ui.MemoAus->toPlainText(),
                 QString("Kollision am 04.03.\n") + QChar(16) + QString(16, '-'));
        // A hand edit in the memo is not counted by ErrorLineCount, which stays at 2, but SaveTo
        // writes it out.
        list.ui.MemoAus->appendPlainText("von Hand: Überstunden -2,5");
        QCOMPARE(ErrorLineCount(), 2);
        test::TempDir dir;
        QVERIFY(list.SaveTo(dir.Path() / "info.TXT"));
        std::ifstream in(dir.Path() / "info.TXT", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The file uses CRLF line ends, and Ü is the single Latin-1 byte 0xDC; the literal is
        // split after \xDC so that the 'b' is not read as part of the hex escape.
        QCOMPARE(bytes, std::string("Kollision am 04.03.\r\n\x10----------------\r\n"
                                    "von Hand: \xDC" "berstunden -2,5\r\n"));

        // Closes the list that ShowMessageList opens; ClearErrorLines afterwards must empty the
        // memo as well.
        test::OnModal([](QWidget* w) { w->close(); });
        ShowMessageList(true);
        ClearErrorLines();
        QCOMPARE(list.ui.MemoAus->toPlainText(), QString());
    }
};

// Creates the QApplication and runs the slots; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
