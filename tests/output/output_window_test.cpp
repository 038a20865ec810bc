// The output window through its buttons: the preview pages through a three-page document, PDF
// and JPEG files land in a temporary folder, a saved document reopens the same, the mail goes
// to the injected sender with the document's PDF, and the options dialog keeps its values.
#include "output/windows/output.h"
#include "output/windows/output_options.h"

#include "output/output.h"
#include "output/output_mail.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell_open.h"
#include "ui/formstorage.h"

#include "capped_child.h"
#include "page_abbruch.h"
#include "ui_test_support.h"

#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kavor;
using namespace kavor::output;

namespace {

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path PathOf(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

// A document of three pages with a header, a table line and the page number in the footer.
struct Document
{
    QtTextMeasurer measurer;
    OutputDocument doc{measurer, [] { return 45355.0; }};

    Document()
    {
        doc.NewDocument("Stunden März");
        doc.SetSection(SectionFooter);
        doc.PutText("Seite \\PN von \\PC", AlignLeft, 60);
        doc.SetSection(SectionBody);
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                doc.PageBreak(0);
            doc.PutText("Name", AlignLeft, 40);
            doc.PutText("Stunden", AlignLeft, 40);
            doc.NewLine();
            doc.PutText("Müller", AlignLeft, 40);
            doc.PutText("-" + std::to_string(page) + ",50", AlignLeft, 40);
        }
    }
};

int CountPdfPages(const std::filesystem::path& file)
{
    const std::string pdf = ReadText(file);
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1)) {
        if (pdf.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    }
    return pages;
}

} // namespace

class OutputWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        // The per-user temporary folder, with "qrd" and "print" below it, lives in the test's.
        qputenv("TMPDIR", m_temp.path().toLocal8Bit());
    }

    void PreviewPagesThroughTheDocument()
    {
        Document d;
        TFormOutput form(d.doc);
        form.ExecuteOutput(-1); // an unknown mode: nothing but the local copy
        QVERIFY(std::filesystem::exists(form.PrintTempPath / "local_print.qr2"));

        d.doc.SetCurrentPageIndex(0);
        form.ShowCurrentPage();
        QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("1 / 3"));
        QVERIFY(!form.ui.BtPrior->isEnabled());
        QVERIFY(form.ui.BtNext->isEnabled());
        QVERIFY(!form.PageImage().isNull());
        const QImage first = form.PageImage();

        QTest::mouseClick(form.ui.BtNext, Qt::LeftButton);
        QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("2 / 3"));
        QVERIFY(form.PageImage() != first); // another page number in the footer
        QTest::mouseClick(form.ui.BtLast, Qt::LeftButton);
        QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("3 / 3"));
        QVERIFY(!form.ui.BtNext->isEnabled());
        QCOMPARE(form.ui.ScrollPages->value(), 2);
        form.ui.ScrollPages->setValue(0);
        QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("1 / 3"));

        // Keypad "+" pages on wherever the focus is.
        QTest::keyClick(form.ui.Editcopies, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("2 / 3"));
        QCOMPARE(form.ui.Editcopies->value(), 1);

        // Zoom steps of 25 between 25 and 225.
        for (int i = 0; i < 10; ++i)
            QTest::mouseClick(form.ui.BtZoomUp, Qt::LeftButton);
        QCOMPARE(form.ui.LabelZoom->text(), QStringLiteral("225 %"));
        for (int i = 0; i < 12; ++i)
            QTest::mouseClick(form.ui.BtZoomDown, Qt::LeftButton);
        QCOMPARE(form.ui.LabelZoom->text(), QStringLiteral("25 %"));
    }

    // The preview's page lies on the desktop's window colour, outlined in black, 6 pixels larger
    // than the page each way; PDF pages stay white.
    void PreviewPageHasTheWindowColour()
    {
        Document d;
        TFormOutput form(d.doc);
        QPalette palette = form.palette();
        const QColor window(0xFF, 0xF8, 0xE0);
        palette.setColor(QPalette::Base, window);
        form.setPalette(palette);
        d.doc.SetCurrentPageIndex(0);
        form.ShowCurrentPage();
        const QImage& page = form.PageImage();
        const double s = form.screen()->logicalDotsPerInchX() / 25.4;
        QCOMPARE(page.width(), int(std::nearbyint(210 * s)) + 6);
        QCOMPARE(page.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(page.pixelColor(3, 3), window);
        QCOMPARE(page.pixelColor(page.width() - 4, page.height() - 4), window);

        const QImage pdfPage = MakePageBitmap(d.doc, 100 / 25.4, PageDevice::Image);
        QCOMPARE(pdfPage.pixelColor(3, 3), QColor(Qt::white));
    }

    void PreviewIsModalUntilClosed()
    {
        Document d;
        TFormOutput form(d.doc);
        QString shown;
        test::OnModal([&shown](QWidget* w) {
            auto* f = qobject_cast<TFormOutput*>(w);
            QVERIFY(f);
            shown = f->ui.LabelPage->text();
            QTest::mouseClick(f->ui.BtClose, Qt::LeftButton);
        });
        form.ExecuteOutput(OutputPreview);
        QCOMPARE(shown, QStringLiteral("1 / 3"));
    }

    // Every preview of the program run goes to the same window: what the clerk set in one
    // (zoom, copies, the folder of the file dialogs) is there in the next; the caller's
    // document is let go after the preview.
    void OneWindowKeepsZoomCopiesAndFolder_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("laptop") << QSize(1366, 768);
        QTest::newRow("small") << QSize(1024, 700);
    }

    void OneWindowKeepsZoomCopiesAndFolder()
    {
        QFETCH(QSize, size);
        Document first;
        Document second;
        second.doc.NewDocument("Zweites");
        second.doc.PutText("eine Seite", AlignLeft, 40);
        QTemporaryDir out;
        TFormOutput& window = FormOutput();
        const int zoomBefore = window.ZoomPercent();
        window.ChooseFile = [&](const FileRequest&) -> std::optional<std::filesystem::path> {
            return PathOf(out.path()) / "eins.qr2";
        };

        TFormOutput* seen = nullptr;
        test::OnModal([&](QWidget* w) {
            seen = qobject_cast<TFormOutput*>(w);
            QVERIFY(seen);
            seen->resize(size);
            QCOMPARE(seen->ui.LabelPage->text(), QStringLiteral("1 / 3"));
            QTest::mouseClick(seen->ui.BtZoomUp, Qt::LeftButton);
            QTest::mouseClick(seen->ui.BtZoomUp, Qt::LeftButton);
            seen->ui.Editcopies->setValue(3);
            QTest::mouseClick(seen->ui.BtSave, Qt::LeftButton);
            QTest::mouseClick(seen->ui.BtClose, Qt::LeftButton);
        });
        ShowDocument(first.doc);
        QVERIFY(seen == &window);
        QVERIFY(std::filesystem::exists(PathOf(out.path()) / "eins.qr2"));
        QVERIFY(&window.Document() != &first.doc);

        QString page, zoom, folder;
        int copies = 0;
        TFormOutput* again = nullptr;
        test::OnModal([&](QWidget* w) {
            again = qobject_cast<TFormOutput*>(w);
            QVERIFY(again);
            page = again->ui.LabelPage->text();
            zoom = again->ui.LabelZoom->text();
            copies = again->ui.Editcopies->value();
            folder = again->LastFolder();
            QTest::mouseClick(again->ui.BtClose, Qt::LeftButton);
        });
        ShowDocument(second.doc);
        QVERIFY(again == &window);
        QCOMPARE(page, QStringLiteral("1 / 1"));
        QCOMPARE(zoom, QStringLiteral("%1 %").arg(zoomBefore + 50));
        QCOMPARE(copies, 3);
        QCOMPARE(PathOf(folder), PathOf(out.path()));
        QVERIFY(&window.Document() != &second.doc);

        // The window outlives this test: the next ones find the zoom they expect.
        window.ZoomBy(-25);
        window.ZoomBy(-25);
        window.ChooseFile = nullptr;
    }

    // The clerk scrolled the zoomed page of one document to its lower right corner; the next
    // document, and a document file loaded in the window, start at the top of page 1 (a
    // chart's title and its month and day heads are in sight).
    void NewDocumentStartsAtTheTopOfPageOne()
    {
        Document first;
        Document second;
        TFormOutput form(first.doc);
        QPoint scrolledTo, next, loaded;
        test::OnModal([&](QWidget*) {
            form.resize(900, 700);
            form.ZoomBy(50);
            form.ZoomBy(50);
            QTest::mouseClick(form.ui.BtLast, Qt::LeftButton);
            QScrollBar* h = form.ui.ImageView->horizontalScrollBar();
            QScrollBar* v = form.ui.ImageView->verticalScrollBar();
            h->setValue(h->maximum());
            v->setValue(v->maximum());
            scrolledTo = QPoint(h->value(), v->value());
            form.accept();
        });
        form.ExecuteOutput(OutputPreview);
        QVERIFY(scrolledTo.x() > 0 && scrolledTo.y() > 0);

        form.SetDocument(second.doc);
        test::OnModal([&](QWidget*) {
            next = QPoint(form.ui.ImageView->horizontalScrollBar()->value(),
                          form.ui.ImageView->verticalScrollBar()->value());
            QCOMPARE(form.ui.LabelPage->text(), QStringLiteral("1 / 3"));
            // Scrolled away again, then a document file is loaded.
            form.ui.ImageView->verticalScrollBar()->setValue(400);
            QTemporaryDir dir;
            const auto file = PathOf(dir.path()) / "zwei.qr2";
            QVERIFY(form.SaveTo(file));
            QTest::mouseClick(form.ui.BtLast, Qt::LeftButton);
            QVERIFY(form.LoadFrom(file));
            loaded = QPoint(form.ui.ImageView->horizontalScrollBar()->value(),
                            form.ui.ImageView->verticalScrollBar()->value());
            form.accept();
        });
        form.ExecuteOutput(OutputPreview);
        QCOMPARE(next, QPoint(0, 0));
        QCOMPARE(loaded, QPoint(0, 0));
        form.ZoomBy(-50);
        form.ZoomBy(-50);
    }

    void PdfAndJpegFilesAreWritten()
    {
        Document d;
        TFormOutput form(d.doc);
        QTemporaryDir out;
        form.ChooseFile = [&](const FileRequest& r) -> std::optional<std::filesystem::path> {
            if (r.defaultSuffix == QStringLiteral("JPG"))
                return PathOf(out.path()) / "list.jpg";
            return std::nullopt; // any other dialog cancelled
        };
        QTest::mouseClick(form.ui.BtPicture, Qt::LeftButton);
        for (const char* name : {"list_001.JPG", "list_002.JPG", "list_003.JPG"})
            QVERIFY2(std::filesystem::exists(PathOf(out.path()) / name), name);
        QVERIFY(!std::filesystem::exists(PathOf(out.path()) / "list_004.JPG"));
        {
            // A file of the name that is no page of the document goes only on "Ja"; the cursor
            // the question changed is the program's again afterwards.
            std::ofstream(PathOf(out.path()) / "list_004.JPG") << "eigene Datei";
            dialogs::Recorder recorder;
            recorder.QueueAnswers({false});
            QTest::mouseClick(form.ui.BtPicture, Qt::LeftButton);
            QCOMPARE(recorder.Texts(),
                     std::vector<std::string>{"Die Bilddatei list_004.JPG gehört zu keiner Seite "
                                              "dieses Dokuments. Soll sie gelöscht werden?"});
            QCOMPARE(ReadText(PathOf(out.path()) / "list_004.JPG"), std::string("eigene Datei"));
            QVERIFY(QApplication::overrideCursor() == nullptr);
            recorder.QueueAnswers({true});
            QTest::mouseClick(form.ui.BtPicture, Qt::LeftButton);
            QVERIFY(!std::filesystem::exists(PathOf(out.path()) / "list_004.JPG"));
        }

        QTest::mouseClick(form.ui.BtPdf, Qt::LeftButton); // cancelled: nothing written
        QVERIFY(form.WritePdf(PathOf(out.path()) / "a.pdf"));
        QCOMPARE(ReadText(PathOf(out.path()) / "a.pdf").substr(0, 5), std::string("%PDF-"));
        QCOMPARE(CountPdfPages(PathOf(out.path()) / "a.pdf"), 3);

        dialogs::Recorder recorder;
        QVERIFY(!form.WritePdf(PathOf(out.path()) / "missing" / "b.pdf"));
        QCOMPARE(recorder.ShownTexts().size(), std::size_t(1));

        // Saved and opened with the desktop's viewer; when none opens it, the shell's text says
        // why and the box says where the file is.
        recorder.Clear();
        const auto saved = PathOf(out.path()) / "c.pdf";
        form.ChooseFile = [&](const FileRequest&) -> std::optional<std::filesystem::path> {
            return saved;
        };
        int code = ShellSucceeded;
        std::string opened;
        const ShellRunner previous = SetShellRunner([&](const ShellRequest& r) {
            opened = r.file;
            return code;
        });
        QTest::mouseClick(form.ui.BtPdf, Qt::LeftButton);
        QCOMPARE(opened, saved.string());
        QVERIFY(recorder.ShownTexts().empty());
        code = ShellFileNotFound;
        QTest::mouseClick(form.ui.BtPdf, Qt::LeftButton);
        QCOMPARE(
            recorder.Texts(),
            std::vector<std::string>{"Datei nicht gefunden\rDie PDF-Datei ist gespeichert unter:\r"
                                     + saved.string()});
        QVERIFY(std::filesystem::exists(saved));
        SetShellRunner(previous);
    }

    void SavedDocumentReopensTheSame()
    {
        Document d;
        TFormOutput form(d.doc);
        QTemporaryDir out;
        const auto file = PathOf(out.path()) / "stunden.qr2";
        form.ChooseFile = [&](const FileRequest&) -> std::optional<std::filesystem::path> {
            return file;
        };
        d.doc.SetCurrentPageIndex(1);
        form.ShowCurrentPage();
        const QImage page2 = form.PageImage();
        QTest::mouseClick(form.ui.BtSave, Qt::LeftButton);
        QVERIFY(std::filesystem::exists(file));

        Document other;
        other.doc.NewDocument("leer");
        TFormOutput reader(other.doc);
        reader.ChooseFile = form.ChooseFile;
        QTest::mouseClick(reader.ui.BtLoad, Qt::LeftButton);
        QCOMPARE(reader.ui.LabelPage->text(), QStringLiteral("1 / 3"));
        QCOMPARE(other.doc.DocName, std::string("Stunden März"));
        QTest::mouseClick(reader.ui.BtNext, Qt::LeftButton);
        QCOMPARE(reader.PageImage(), page2);

        // A file that is no document: the read error shows, the window goes on.
        std::ofstream(PathOf(out.path()) / "kaputt.qr2") << "nichts";
        dialogs::Recorder recorder;
        QVERIFY(!reader.LoadFrom(PathOf(out.path()) / "kaputt.qr2"));
        QCOMPARE(recorder.Texts().size(), std::size_t(1));
        QVERIFY(QString::fromStdString(recorder.Texts()[0]).startsWith("Lesefehler"));
    }

    void MailCarriesThePdfToTheSender()
    {
        Document d;
        d.doc.SetMailAddress("chef@firma.de");
        d.doc.SetMailPdfName("Stunden 03/2024");
        TFormOutput form(d.doc);
        form.Options.Absender = "buero@firma.de";
        form.Options.Gruss = "Guten Tag";

        MailMessage sent;
        bool attachmentThere = false;
        int answer = 0;
        const MailSender previous = SetMailSender([&](const MailMessage& m) {
            sent = m;
            attachmentThere = std::filesystem::exists(m.attachment)
                && ReadText(m.attachment).substr(0, 5) == "%PDF-";
            return answer;
        });
        dialogs::Recorder recorder;
        QTest::mouseClick(form.ui.BtMail, Qt::LeftButton);
        QCOMPARE(sent.subject, std::string("Stunden März"));
        QCOMPARE(sent.text, std::string("Guten Tag"));
        QCOMPARE(sent.toAddress, std::string("chef@firma.de"));
        QCOMPARE(sent.fromAddress, std::string("buero@firma.de"));
        QVERIFY(!sent.noDialog);
        // The "/" of the name cannot leave the temporary folder.
        QCOMPARE(std::filesystem::path(sent.attachment), form.TempPath / "Stunden 03_2024.PDF");
        QVERIFY(attachmentThere);
        QVERIFY(recorder.ShownTexts().empty());

        answer = 1; // refused or cancelled: the box shows and the PDF is gone
        QTest::mouseClick(form.ui.BtMail, Qt::LeftButton);
        QCOMPARE(recorder.Texts(), std::vector<std::string>{"Sendung nicht erfolgreich!"});
        QVERIFY(!std::filesystem::exists(sent.attachment));

        // A known reason is told.
        recorder.Clear();
        answer = 3; // no mail program set up
        QTest::mouseClick(form.ui.BtMail, Qt::LeftButton);
        QCOMPARE(recorder.Texts(),
                 std::vector<std::string>{"Sendung nicht erfolgreich!\rEs ist kein E-Mail-Programm "
                                          "eingerichtet."});
        recorder.Clear();

        form.TempPath.clear();
        recorder.Clear();
        sent = {};
        QTest::mouseClick(form.ui.BtMail, Qt::LeftButton);
        QCOMPARE(recorder.Texts(), std::vector<std::string>{"Temppfad nicht gültig !"});
        QVERIFY(sent.attachment.empty());
        SetMailSender(previous);
    }

    void ExportModeWritesTheDocumentsFile()
    {
        Document d;
        QTemporaryDir out;
        const auto file = PathOf(out.path()) / "stunden.csv";
        d.doc.SetExportFile(file.string());
        d.doc.SetExportType(1);
        ShowDocument(d.doc, OutputExportTable);
        QCOMPARE(
            ReadText(file),
            // in the code page a German spreadsheet reads: "ü" is the byte 0xFC
            std::string("Name;Stunden\r\nM\xFCller;-1.50\r\nName;Stunden\r\nM\xFCller;-2.50\r\n"
                        "Name;Stunden\r\nM\xFCller;-3.50\r\n"));
    }

    void PrintJobCollatesCopiesOnThePrinter()
    {
        Document d;
        d.doc.AddCopyName("Original");
        d.doc.AddCopyName("Kopie");
        TFormOutput form(d.doc);
        QTemporaryDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const auto file = PathOf(out.path()) / "druck.pdf";
        printer.setOutputFileName(QString::fromStdString(file.string()));
        form.PrintJob(printer, true, 2);
        QCOMPARE(CountPdfPages(file), 12);
    }

    void ActionFilesAreListedAndPrintedPerCopy()
    {
        Document d;
        d.doc.AddAction(101, "/tmp/Anlage.pdf");
        TFormOutput form(d.doc);
        form.FillAttachmentList();
        QCOMPARE(form.ui.ListAttach->topLevelItemCount(), 1);
        QCOMPARE(form.ui.ListAttach->topLevelItem(0)->text(0), QStringLiteral("Anlage.pdf"));
        QCOMPARE(form.ui.ListAttach->topLevelItem(0)->text(1), QStringLiteral("/tmp/Anlage.pdf"));

        std::vector<std::string> printed;
        const ShellRunner previous = SetShellRunner([&](const ShellRequest& r) {
            if (r.verb == ShellVerb::Print)
                printed.push_back(r.file);
            return ShellSucceeded;
        });
        QTemporaryDir out;
        auto print = [&](bool copiesTicked) {
            printed.clear();
            form.ui.CheckCopies->setChecked(copiesTicked);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out.path() + "/druck.pdf");
            form.PrintJob(printer, false, 3);
        };
        print(true);
        QCOMPARE(printed, std::vector<std::string>(3, "/tmp/Anlage.pdf"));
        QCOMPARE(CountPdfPages(PathOf(out.path()) / "druck.pdf"), 3); // the current page 3 times
        print(false);
        QCOMPARE(printed, std::vector<std::string>(1, "/tmp/Anlage.pdf"));
        SetShellRunner(previous);
    }

    // "Abbruch" in the progress window: the PDF is not written and no box says so, the mail is
    // not sent, the print job ends after the page under way and its action files are not
    // printed (a printer that can drop a job drops it; the PDF printer cannot).
    void AbbruchStopsPdfMailAndPrint()
    {
        Document d;
        d.doc.AddAction(101, "/tmp/Anlage.pdf");
        TFormOutput form(d.doc);
        QTemporaryDir out;
        dialogs::Recorder recorder;

        recorder.CancelProgressAfter(3); // the first page stops
        QVERIFY(!form.WritePdf(PathOf(out.path()) / "a.pdf"));
        QVERIFY(!std::filesystem::exists(PathOf(out.path()) / "a.pdf"));
        QVERIFY(recorder.ShownTexts().empty());

        bool sent = false;
        const MailSender previousSender = SetMailSender([&](const MailMessage&) {
            sent = true;
            return 0;
        });
        recorder.CancelProgressAfter(4);
        QTest::mouseClick(form.ui.BtMail, Qt::LeftButton);
        QVERIFY(!sent);
        QVERIFY(recorder.ShownTexts().empty());
        SetMailSender(previousSender);

        std::vector<std::string> printed;
        const ShellRunner previousRunner = SetShellRunner([&](const ShellRequest& r) {
            printed.push_back(r.file);
            return ShellSucceeded;
        });
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.path() + "/druck.pdf");
        recorder.CancelProgressAfter(3);
        form.PrintJob(printer, true, 1);
        QVERIFY(printer.printerState() == QPrinter::Aborted
                || CountPdfPages(PathOf(out.path()) / "druck.pdf") == 1);
        QVERIFY(printed.empty());
        QVERIFY(recorder.ShownTexts().empty());
        QVERIFY(!Progress().visible);
        SetShellRunner(previousRunner);
    }

    // "Abbruch" while a page is drawn. Printing a page of a million texts (seconds of drawing)
    // ends within a short time of the press, the page unfinished. The preview of such a page
    // offers "Abbruch" once it has drawn for a second and shows the page as far as it got; a
    // page drawn sooner opens no window.
    void AbbruchStopsALongPageInPrintAndPreview()
    {
        QtTextMeasurer measurer;
        OutputDocument doc(measurer, [] { return 45355.0; });
        kavor::test::LongPage(doc, 1'000'000);
        TFormOutput form(doc);
        QTemporaryDir out;
        {
            kavor::test::TimedAbbruch abbruch;
            abbruch.CancelProgressAfter(3); // the window's first turn after it opened
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out.path() + "/druck.pdf");
            form.PrintJob(printer, true, 1);
            QVERIFY(abbruch.SecondsSincePressed() < kavor::test::HangGuardSeconds(1));
            QCOMPARE(abbruch.pagesDone, 0);
            QVERIFY(!Progress().visible);
            QVERIFY(abbruch.ShownTexts().empty());
        }

        double clock = 0;
        form.Seconds = [&] { return clock += 0.001; }; // a millisecond a record
        kavor::test::TimedAbbruch abbruch;
        abbruch.CancelProgressAfter(2); // at once when the window opens
        form.ShowCurrentPage();
        QCOMPARE(abbruch.titles, std::vector<std::string>{"Seite wird aufgebaut"});
        QVERIFY(clock < 2 * TFormOutput::PreviewAbbruchAfter);
        QVERIFY(!Progress().visible);
        const QImage& page = form.PageImage();
        const double s = form.screen()->logicalDotsPerInchX() / 25.4;
        const auto ink = [&](double top, double bottom) {
            int dark = 0;
            for (int y = int(top * s); y < int(bottom * s); ++y)
                for (int x = int(20 * s); x < int(190 * s); ++x)
                    dark += qGray(page.pixel(x, y)) < 128;
            return dark;
        };
        QVERIFY(ink(20, 30) > 0);
        QCOMPARE(ink(160, 280), 0);

        Document shortDocument;
        form.SetDocument(shortDocument.doc);
        form.ShowCurrentPage();
        QCOMPARE(abbruch.titles.size(), std::size_t(1));
        QVERIFY(!form.PageImage().isNull());
        form.SetDocument(doc);
    }

    void ExportAsksForTheFileWhenTheTargetIsAFile()
    {
        Document d;
        d.doc.SetExportType(ExportHtml);
        TFormOutput form(d.doc);
        form.Options.ExportZiel = 1;
        QTemporaryDir out;
        FileRequest asked;
        std::optional<std::filesystem::path> answer;
        form.ChooseFile = [&](const FileRequest& r) {
            asked = r;
            return answer;
        };
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton); // cancelled: nothing written
        QCOMPARE(asked.defaultSuffix, QStringLiteral("HTM"));
        QCOMPARE(asked.filterIndex, 3);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 0);

        answer = PathOf(out.path()) / "stunden.htm";
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton);
        QVERIFY(ReadText(*answer).find("<td>Müller</td><td align=\"right\">-3.50</td>")
                != std::string::npos);
        QCOMPARE(form.LastExportRows().rows.size(), std::size_t(6));
    }

    // The export opened in the desktop's program: when no program takes it, the box says why in
    // German and where the file was written; the file is named after the document.
    void ExportThatCannotBeOpenedTellsWhereItIs()
    {
        Document d;
        d.doc.SetExportType(ExportCsv);
        TFormOutput form(d.doc);
        form.Options.ExportZiel = 0;
        std::string opened;
        int code = ShellNoAssociation;
        const ShellRunner previous = SetShellRunner([&](const ShellRequest& r) {
            opened = r.file;
            return code;
        });
        dialogs::Recorder recorder;
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton);
        const std::filesystem::path file = form.TempPath / "Stunden März.csv";
        QCOMPARE(PathOf(QString::fromStdString(opened)), file);
        QVERIFY(ReadText(file).find("M\xFCller;-1.50") != std::string::npos);
        QCOMPARE(recorder.Texts(),
                 std::vector<std::string>{"Keine Anwendung für diesen Dateityp eingerichtet.\r"
                                          "Die Exportdatei ist gespeichert unter:\r"
                                          + file.string()});

        recorder.Clear();
        code = ShellSucceeded;
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton);
        QVERIFY(recorder.ShownTexts().empty());
        SetShellRunner(previous);
    }

    // "Abbruch" in the export's progress window: no box, the desktop's program is not started,
    // and an older file of the name stays as it was.
    void AbbruchStopsTheExport()
    {
        Document d;
        d.doc.SetExportType(ExportCsv);
        TFormOutput form(d.doc);
        form.Options.ExportZiel = 0;
        const std::filesystem::path file = form.TempPath / "Stunden März.csv";
        std::filesystem::create_directories(form.TempPath);
        std::ofstream(file, std::ios::binary) << "alt";
        bool opened = false;
        const ShellRunner previous = SetShellRunner([&](const ShellRequest&) {
            opened = true;
            return ShellSucceeded;
        });
        dialogs::Recorder recorder;
        recorder.CancelProgressAfter(2); // as the progress window opens
        QTest::mouseClick(form.ui.BtExport, Qt::LeftButton);
        SetShellRunner(previous);
        QVERIFY(recorder.ShownTexts().empty());
        QVERIFY(!opened);
        QCOMPARE(ReadText(file), std::string("alt"));
        QVERIFY(!Progress().visible);
    }

    void OptionsDialogEditsACopy()
    {
        toutputoption options;
        options.Resolution = 120; // not in the list: no entry selected
        test::OnModal([](QWidget* w) {
            auto* dialog = qobject_cast<TFormOutputOption*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->ui.ComboResolution->currentText(), QStringLiteral("120"));
            dialog->ui.ComboResolution->setCurrentIndex(4);
            dialog->ui.EditOffsetLeft->setText("2,5");
            dialog->ui.ComboExportType->setCurrentIndex(3);
            dialog->ui.EditGruss->setPlainText("Grüße");
            QTest::mouseClick(dialog->ui.BtOk, Qt::LeftButton);
        });
        QVERIFY(EditOutputOptions(options));
        QCOMPARE(options.Resolution, 300);
        QCOMPARE(options.OffsetLeft, 2.5);
        QCOMPARE(options.ExportType, 3);
        QCOMPARE(options.Gruss, std::string("Grüße"));

        const toutputoption before = options;
        test::OnModal([](QWidget* w) {
            auto* dialog = qobject_cast<TFormOutputOption*>(w);
            dialog->ui.EditName->setText("anders");
            QTest::mouseClick(dialog->ui.BtCancel, Qt::LeftButton);
        });
        QVERIFY(!EditOutputOptions(options));
        QVERIFY(options == before);
    }

    // Values the lists do not offer are shown as stored and kept through "OK"; values they do
    // offer select their entry.
    void OptionsAreShownAsStored_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("laptop") << QSize(1366, 768);
        QTest::newRow("small") << QSize(1024, 700);
    }

    void OptionsAreShownAsStored()
    {
        QFETCH(QSize, size);
        struct Case
        {
            int resolution, type, ziel;
            const char *resolutionText, *typeText, *zielText;
        };
        const Case cases[] = {
            {120, 7, 5, "120", "7", "5"},
            {300, 3, 1, "300", "HTML", "Datei"},
            {200, -1, -1, "200", "-1", "-1"},
        };
        for (const auto& c : cases) {
            toutputoption options;
            options.Resolution = c.resolution;
            options.ExportType = c.type;
            options.ExportZiel = c.ziel;
            TFormOutputOption dialog(options);
            dialog.resize(dialog.size().boundedTo(size));
            dialog.show();
            QCOMPARE(dialog.ui.ComboResolution->currentText(), QString(c.resolutionText));
            QCOMPARE(dialog.ui.ComboExportType->currentText(), QString(c.typeText));
            QCOMPARE(dialog.ui.ComboExportZiel->currentText(), QString(c.zielText));
            dialog.BtOkClick();
            QCOMPARE(dialog.Edited().Resolution, c.resolution);
            QCOMPARE(dialog.Edited().ExportType, c.type);
            QCOMPARE(dialog.Edited().ExportZiel, c.ziel);
            QVERIFY(dialog.width() <= size.width() && dialog.height() <= size.height());
        }

        // Choosing a listed entry replaces the stored value.
        toutputoption options;
        options.ExportType = 7;
        TFormOutputOption dialog(options);
        dialog.ui.ComboExportType->setCurrentIndex(1);
        dialog.BtOkClick();
        QCOMPARE(dialog.Edited().ExportType, 1);
    }

    // The stored options reach the window's dialog as stored and go back unchanged through "OK".
    void StoredOptionsReachTheWindowsDialog()
    {
        {
            auto stored = ui::UserSettings(QString::fromLatin1(OutputOptionsKey));
            stored->setValue("PDF/Resolution", 120);
            stored->setValue("EXPORT/EXPORTTYPE", 7);
            stored->sync();
        }
        Document d;
        TFormOutput form(d.doc);
        QCOMPARE(form.Options.Resolution, 120);
        QString resolution, type;
        test::OnModal([&](QWidget* w) {
            auto* dialog = qobject_cast<TFormOutputOption*>(w);
            QVERIFY(dialog);
            resolution = dialog->ui.ComboResolution->currentText();
            type = dialog->ui.ComboExportType->currentText();
            QTest::mouseClick(dialog->ui.BtOk, Qt::LeftButton);
        });
        form.OptionsClick();
        QCOMPARE(resolution, QStringLiteral("120"));
        QCOMPARE(type, QStringLiteral("7"));
        auto stored = ui::UserSettings(QString::fromLatin1(OutputOptionsKey));
        QCOMPARE(stored->value("PDF/Resolution").toInt(), 120);
        QCOMPARE(stored->value("EXPORT/EXPORTTYPE").toInt(), 7);
        QCOMPARE(d.doc.ExportType, int(ExportCsv)); // beyond the list: CSV
        stored->remove("PDF");
        stored->remove("EXPORT");
        stored->sync();
    }

    void OptionsBrowseButtonsFillThePaths()
    {
        QTemporaryDir out;
        toutputoption options;
        options.TempPfad = "/alt";
        TFormOutputOption dialog(options);
        dialog.show();
        std::vector<std::pair<bool, QString>> asked;
        QString answer = out.path() + "/temp";
        dialog.ChoosePath = [&](bool folder, const QString& current) {
            asked.emplace_back(folder, current);
            return answer;
        };
        dialog.ui.PageControl->setCurrentWidget(dialog.ui.TabGeneral);
        QVERIFY(dialog.ui.BtTempPfad->isVisible());
        QTest::mouseClick(dialog.ui.BtTempPfad, Qt::LeftButton);
        QCOMPARE(dialog.ui.EditTempPfad->text(), out.path() + "/temp");
        answer = "/usr/bin/lp";
        dialog.ui.PageControl->setCurrentWidget(dialog.ui.TabRemote);
        QVERIFY(dialog.ui.BtAcrobatExe->isVisible());
        QTest::mouseClick(dialog.ui.BtAcrobatExe, Qt::LeftButton);
        QCOMPARE(dialog.ui.EditAcrobatExe->text(), QStringLiteral("/usr/bin/lp"));
        answer.clear(); // cancelled: the text stays
        QTest::mouseClick(dialog.ui.BtAcrobatExe, Qt::LeftButton);
        QCOMPARE(dialog.ui.EditAcrobatExe->text(), QStringLiteral("/usr/bin/lp"));
        QCOMPARE(asked.size(), std::size_t(3));
        QCOMPARE(asked[0], std::make_pair(true, QStringLiteral("/alt")));
        QVERIFY(!asked[1].first);
    }

    void OptionsDialogStaysOpenWhenTheFolderCannotBeMade()
    {
        QTemporaryDir out;
        const QString blocker = out.path() + "/datei";
        std::ofstream(PathOf(blocker)) << "x";
        toutputoption options;
        TFormOutputOption dialog(options);
        dialog.ui.EditTempPfad->setText(blocker + "/unter");
        dialogs::Recorder recorder;
        dialog.BtOkClick();
        QCOMPARE(recorder.Texts(),
                 std::vector<std::string>{(blocker + "/unter").toStdString()
                                          + " kann nicht angelegt werden !"});
        QCOMPARE(dialog.result(), 0);

        dialog.ui.EditTempPfad->setText(out.path() + "/neu");
        dialog.BtOkClick();
        QVERIFY(std::filesystem::is_directory(PathOf(out.path()) / "neu"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A printer set-up file that is a pipe held "Drucken" and "Drucker Setup" until some other
    // program wrote into it. Now "Drucken" names the reason and prints on the current printer,
    // as for a missing file; "Drucker Setup" names it and ends before its dialog.
    void APipeAsPrinterSetupFileHoldsNothing()
    {
        Document d;
        QTemporaryDir out;
        const auto pipe = PathOf(out.path()) / "drucker.ini";
        QVERIFY(::mkfifo(pipe.c_str(), 0600) == 0);
        d.doc.SetupFile = pipe.string();
        TFormOutput form(d.doc);
        form.Options.Dialog = true;
        const auto file = PathOf(out.path()) / "druck.pdf";
        int printerDialogs = 0;
        form.PrinterDialog = [&](QPrinter& printer) {
            ++printerDialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(file.string()));
            return true;
        };
        dialogs::Recorder recorder;
        ::alarm(30); // a frozen read ends the test program instead of holding it
        QTest::mouseClick(form.ui.BtPrintAll, Qt::LeftButton);
        form.PrinterSetup();
        ::alarm(0);
        const std::string reason = "Die Datei " + pipe.string()
            + " kann nicht gelesen werden (Der Name ist keine gewöhnliche Datei.)";
        QCOMPARE(recorder.Texts(), (std::vector<std::string>{reason, reason}));
        QCOMPARE(printerDialogs, 1);
        QCOMPARE(CountPdfPages(file), 3);
    }

    void InfoListsTheDocument()
    {
        Document d;
        TFormOutput form(d.doc);
        dialogs::Recorder recorder;
        form.InfoClick();
        const auto& lines = ErrorLines();
        QVERIFY(lines.size() >= 14);
        QCOMPARE(lines[1], std::string("Doc.Name        Stunden März"));
        QCOMPARE(lines[2], std::string("Seiten          3"));
    }
};

QTEST_MAIN(OutputWindowTest)
#include "output_window_test.moc"
