// Real drawing with Qt: fonts, a page bitmap, JPEG pages and a PDF file.
#include "output_fixture.h"

#include "capped_child.h"
#include "ordinary_user.h"
#include "output/barcode.h"
#include "output/command_stream.h"
#include "output/document_file.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "page_abbruch.h"
#include "picture_samples.h"
#include "shell/divdialogs.h"
#include "temp_dir.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>

#if defined(__unix__)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <zlib.h>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

bool Dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

int DarkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += Dark(image, x, y);
    return n;
}

std::string FileStart(const std::filesystem::path& file, std::size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
}

} // namespace

TEST(QtRender, ArialIsDrawnWithAMetricCompatibleFace)
{
    const ScaledFont f = MakeFont(tfnt{}, 96);
    EXPECT_DOUBLE_EQ(f.scale * ReferencePixelSize, 10 * 96.0 / 72); // 13.33 pixels, not 13
    EXPECT_DOUBLE_EQ(MakeFont(tfnt{}, 200).scale * ReferencePixelSize, 10 * 200.0 / 72);
    EXPECT_EQ(QFontInfo(f.font).family(), "Liberation Sans");
    QtTextMeasurer measurer;
    // Arial's advances of "Summe" are 7056 units of 2048 per em: 45.9 pixels at 13.33 pixels,
    // rounded up so that the text fits the box made from it.
    EXPECT_EQ(measurer.TextWidth(tfnt{}, "Summe"), 46);
    tfnt bold;
    bold.Style = "B";
    EXPECT_GT(measurer.TextWidth(bold, "Summe der Stunden"),
              measurer.TextWidth(tfnt{}, "Summe der Stunden"));
    EXPECT_EQ(measurer.TextWidth(tfnt{}, "Grüße"), measurer.TextWidth(tfnt{}, "Grüße"));
}

TEST(QtRender, APageImageShowsTextWhereTextBelongs)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    d.SetFont("Arial", 20, "B", 0);
    d.SetPos(20, 30);
    d.PutText("Größe MMMM", 2, 0);
    d.SetLineWidth(0.5);
    d.SetLineColor(0x0000FF); // red
    d.PutLineXY(0, 100, 100, 100);
    RenderSettings s;
    s.pixelsPerMm = 150 / 25.4;
    const QString png = QString::fromStdString((dir.Path() / "seite.png").string());
    ASSERT_TRUE(RenderPageImage(d, d.Pages[0], s, PageDevice::Image).save(png));
    const QImage image(png);
    ASSERT_EQ(image.width(), 1240);  // 210 mm at 150 dpi
    ASSERT_EQ(image.height(), 1754); // 297 mm

    // The text box: x 35 mm, y 50.5 mm, about 9 mm high.
    const QRect box(Px(35 * s.pixelsPerMm), Px(50.5 * s.pixelsPerMm), Px(40 * s.pixelsPerMm),
                    Px(9 * s.pixelsPerMm));
    EXPECT_GT(DarkPixels(image, box), 300);
    EXPECT_EQ(DarkPixels(image, box.translated(0, box.height() + 5)), 0);
    EXPECT_EQ(DarkPixels(image, QRect(box.left() - 60, box.top(), 50, box.height())), 0);
    EXPECT_TRUE(Dark(image, 0, 0)) << "the page outline";
    EXPECT_FALSE(Dark(image, 5, 5));
    const QColor red = image.pixelColor(Px(65 * s.pixelsPerMm), Px(120 * s.pixelsPerMm + 1));
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.blue(), 60);
}

TEST(QtRender, PreviewBitmapIsSixPixelsLarger)
{
    FixedDoc f;
    const QImage preview = MakePageBitmap(f.doc, 200 / 25.4, PageDevice::Preview);
    EXPECT_EQ(preview.width(), 1654 + 6);
    EXPECT_EQ(preview.height(), 2339 + 6);
    f.doc.PageWidth = 1e12; // from a damaged file
    EXPECT_TRUE(MakePageBitmap(f.doc, 200 / 25.4, PageDevice::Image).isNull());
}

namespace {

// The Code 128 symbol values of a run list: six elements a symbol, seven for the stop; -1 for an
// element group that is no symbol.
std::vector<int> Code128Values(const std::vector<int>& runs)
{
    std::vector<int> values;
    std::size_t at = 0;
    while (at < runs.size()) {
        const std::size_t n = runs.size() - at == 7 ? 7 : 6;
        const std::vector<int> group(
            runs.begin() + static_cast<std::ptrdiff_t>(at),
            runs.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, runs.size())));
        int found = -1;
        for (int v = 0; v <= 106; ++v)
            if (Code128Pattern(v) == group)
                found = v;
        values.push_back(found);
        at += n;
    }
    return values;
}

} // namespace

// The symbol table agrees with the barcode library's Code 128 in set B: every data value from
// one character, the rest from check symbols of two characters, start B and stop.
TEST(QtRender, Code128TableMatchesTheLibrary)
{
    auto runsOf = [](std::string text) { return BarcodeRuns(3, text); };
    auto slice = [](const std::vector<int>& runs, std::size_t from, std::size_t n) {
        return std::vector<int>(runs.begin() + static_cast<std::ptrdiff_t>(from),
                                runs.begin() + static_cast<std::ptrdiff_t>(from + n));
    };
    for (int v = 0; v <= 94; ++v) {
        SCOPED_TRACE(v);
        const auto runs = runsOf(std::string(1, static_cast<char>(32 + v)));
        ASSERT_EQ(runs.size(), 25u);
        EXPECT_EQ(slice(runs, 0, 6), Code128Pattern(104));
        EXPECT_EQ(slice(runs, 6, 6), Code128Pattern(v));
        EXPECT_EQ(slice(runs, 18, 7), Code128Pattern(106));
    }
    for (int t = 95; t <= 102; ++t) {
        SCOPED_TRACE(t);
        const int v2 = t == 95 ? 0 : 10;
        const int v1 = ((t - 104 - 2 * v2) % 103 + 103) % 103;
        const auto runs =
            runsOf(std::string{static_cast<char>(32 + v1), static_cast<char>(32 + v2)});
        ASSERT_EQ(runs.size(), 31u);
        EXPECT_EQ(slice(runs, 18, 6), Code128Pattern(t));
    }
    EXPECT_TRUE(Code128Pattern(107).empty());
}

// EAN-128 in set A (code 2) and set C (code 4) keeps its set from start to stop.
TEST(QtRender, Ean128CodesTwoAndFourForceTheirSets)
{
    struct Case
    {
        int code;
        const char* text;
        std::vector<int> values; // empty: no bars
    };
    const Case cases[] = {
        {2, "AB", {103, 102, 33, 34, 64, 106}},
        {2, "12", {103, 102, 17, 18, 87, 106}},    // digits stay in set A
        {2, "A\x01", {103, 102, 33, 65, 54, 106}}, // a control character
        {2, "ab", {}},                             // set A has no lower case
        {4, "123456", {105, 102, 12, 34, 56, 42, 106}},
        {4, "[01]12345678901231", {105, 102, 1, 12, 34, 56, 78, 90, 12, 31, 74, 106}},
        {4, "12345", {}}, // an odd count of digits
        {4, "12a4", {}},  // set C holds digits only
        {4, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        const auto runs = BarcodeRuns(c.code, c.text);
        if (c.values.empty()) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        auto expected = c.values;
        // The check symbol: start + the sum of each later value times its position, mod 103.
        int check = expected[0];
        for (std::size_t i = 1; i + 2 < expected.size(); ++i)
            check += expected[i] * static_cast<int>(i);
        EXPECT_EQ(expected[expected.size() - 2], check % 103);
        EXPECT_EQ(Code128Values(runs), expected);
    }
}

TEST(QtRender, BarcodesHaveBarsOfTheirSymbology)
{
    const auto code39 = BarcodeRuns(5, "AB12");
    ASSERT_FALSE(code39.empty());
    for (int run : code39)
        EXPECT_TRUE(run == 1 || run == 2) << "narrow and wide at 2:1";
    EXPECT_FALSE(BarcodeRuns(1, "ab+%").empty()) << "extended Code 39 takes lower case";
    EXPECT_FALSE(BarcodeRuns(2, "[01]12345678901231").empty());
    EXPECT_FALSE(BarcodeRuns(3, "Lager 7").empty()) << "plain text still draws";
    EXPECT_TRUE(BarcodeRuns(5, "").empty());

    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    d.PutBarcode("KAVOR", 5, 15, 0.5, 0);
    RenderSettings s;
    s.pixelsPerMm = 10;
    const QImage image = RenderPageImage(d, d.Pages[0], s, PageDevice::Image);
    // Left edge at 16 mm, top at 20.5 mm, 15 mm high: the first module is a bar.
    EXPECT_TRUE(Dark(image, 161, 210));
    EXPECT_TRUE(Dark(image, 161, 350));
    EXPECT_FALSE(Dark(image, 161, 360));
    EXPECT_FALSE(Dark(image, 155, 210));
}

namespace {

// The page count of a PDF file, after checking its structure: every entry of the cross-reference
// table points at its object; -1 when one does not.
int CheckedPdfPages(const std::string& pdf)
{
    auto number = [&](std::size_t at) {
        long value = -1;
        std::from_chars(pdf.data() + at, pdf.data() + pdf.size(), value);
        return value;
    };
    const std::size_t startxref = pdf.rfind("startxref\n");
    if (startxref == std::string::npos)
        return -1;
    const auto xref = static_cast<std::size_t>(number(startxref + 10));
    if (pdf.compare(xref, 7, "xref\n0 ") != 0)
        return -1;
    const long objects = number(xref + 7);
    std::size_t entry = pdf.find('\n', xref + 7) + 1 + 20; // past object 0
    for (long n = 1; n < objects; ++n, entry += 20) {
        const auto at = static_cast<std::size_t>(number(entry));
        const std::string object = std::to_string(n) + " 0 obj\n";
        if (at >= pdf.size() || pdf.compare(at, object.size(), object) != 0)
            return -1;
    }
    const std::size_t pages = pdf.find("/Type /Pages");
    const std::size_t count = pdf.find("/Count ", pages);
    return pages == std::string::npos || count == std::string::npos
        ? -1
        : static_cast<int>(number(count + 7));
}

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(QtRender, JpegPagesAndPdfFiles)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    d.PutText("Seite \\PN", 2, 0);
    d.PageBreak(0);
    d.PutText("Seite \\PN", 2, 0);
    ASSERT_TRUE(d.PutPictureStream(JpegOf(50, 30), 40, 20));
    ASSERT_TRUE(WriteJpegPages(d, dir.Path() / "liste"));
    for (const char* name : {"liste_001.JPG", "liste_002.JPG"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileStart(dir.Path() / name, 3), "\xFF\xD8\xFF");
        QImage page(QString::fromStdString((dir.Path() / name).string()));
        EXPECT_EQ(page.width(), 1240);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "liste_003.JPG"));

    d.SetOrientation(true);
    ASSERT_TRUE(WriteRasterPdf(d, dir.Path() / "liste.pdf", 100));
    EXPECT_EQ(FileStart(dir.Path() / "liste.pdf", 5), "%PDF-");
    std::ifstream in(dir.Path() / "liste.pdf", std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 842 595 ]"), std::string::npos);
    // Each page image asks to be smoothed when a viewer shows it smaller, so one-pixel lines
    // are not dropped.
    int smoothed = 0;
    for (auto at = pdf.find("/Interpolate true"); at != std::string::npos;
         at = pdf.find("/Interpolate true", at + 1))
        ++smoothed;
    EXPECT_EQ(smoothed, d.PageCount);
    EXPECT_EQ(CheckedPdfPages(pdf), d.PageCount);
    EXPECT_FALSE(WriteRasterPdf(d, dir.Path() / "fehlt" / "x.pdf", 100));
}

namespace {

// A canvas that draws each text with room to spare around its box and notes the box, so that
// the ink outside the box shows what a real clip would have cut off.
class WideClipCanvas : public QtCanvas
{
public:
    using QtCanvas::QtCanvas;
    void DrawText(int x, int y, const PixelRect& clip, std::string_view utf8) override
    {
        boxes.push_back({std::string(utf8), clip});
        const PixelRect wide{clip.left - Room, clip.top, clip.right + Room, clip.bottom};
        QtCanvas::DrawText(x, y, wide, utf8);
    }
    static constexpr int Room = 60;
    std::vector<std::pair<std::string, PixelRect>> boxes;
};

} // namespace

TEST(QtRender, TextsFitTheirBoxesAtEveryResolution)
{
    // Laid out at 96 dpi; drawn at 96, 200 and 600 dpi each text stays inside the box recorded
    // for it (a device pixel of rounding aside): texts sized to their own width, right-aligned
    // numbers in a column as wide as the number, bold and large fonts.
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    const char* texts[] = {"Summe der Stunden", "Überstunden Januar", "Mitarbeiterübersicht",
                           "WWWWWWWWWW", "iiiiiiiiiiiiiiii"};
    const char* numbers[] = {"1.234.567,89", "-12.345,67", "99999999999,99"};
    for (int size : {8, 10, 12, 18}) {
        for (const char* style : {"", "B"}) {
            d.SetFont("Arial", size, style, 0);
            for (const char* text : texts) {
                d.PutText(text, AlignLeft, 0);
                d.NewLine();
            }
            for (const char* number : numbers) {
                d.PutText(number, AlignRight, d.MeasureMm(number) + 1);
                d.NewLine();
            }
            d.PageBreak(0);
        }
    }
    for (double dpi : {96.0, 200.0, 600.0}) {
        RenderSettings s;
        s.pixelsPerMm = dpi / 25.4;
        for (const tpage& page : d.Pages) {
            QImage image = MakePageBitmap(d, s.pixelsPerMm, PageDevice::Image);
            ASSERT_FALSE(image.isNull());
            QPainter painter(&image);
            WideClipCanvas canvas(painter);
            RenderPage(d, page, canvas, s);
            painter.end();
            const QRect inside = image.rect().adjusted(1, 1, -1, -1); // within the outline
            for (const auto& [text, box] : canvas.boxes) {
                SCOPED_TRACE(text + " at " + std::to_string(dpi) + " dpi, page "
                             + std::to_string(page.Number));
                // Ink beyond a pixel outside the box would be cut off.
                EXPECT_EQ(DarkPixels(image,
                                     QRect(box.right + 1, box.top, WideClipCanvas::Room - 1,
                                           box.bottom - box.top)
                                         .intersected(inside)),
                          0);
                EXPECT_EQ(DarkPixels(image,
                                     QRect(box.left - WideClipCanvas::Room, box.top,
                                           WideClipCanvas::Room - 1, box.bottom - box.top)
                                         .intersected(inside)),
                          0);
            }
        }
    }
}

TEST(QtRender, PdfPageImagesAreLossless)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    d.SetFont("Arial", 11, "", 0x0000FF);
    d.PutText("Scharfe Kanten 12345", AlignLeft, 0);
    d.PutRectangle(20, 40, 30, 10);
    ASSERT_TRUE(WriteRasterPdf(d, dir.Path() / "seite.pdf", 100));
    std::ifstream in(dir.Path() / "seite.pdf", std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.find("/DCTDecode"), std::string::npos);
    const std::size_t imageDict = pdf.find("/Subtype /Image");
    ASSERT_NE(imageDict, std::string::npos);
    std::size_t data = pdf.find("stream", imageDict);
    ASSERT_NE(data, std::string::npos);
    EXPECT_NE(pdf.substr(imageDict, data - imageDict).find("/FlateDecode"), std::string::npos);
    data += 6;
    data += pdf[data] == '\r' ? 2 : 1;

    // The image inflates to exactly the rendered page.
    RenderSettings s;
    s.pixelsPerMm = 100 / 25.4;
    const QImage page =
        RenderPageImage(d, d.Pages[0], s, PageDevice::Image).convertToFormat(QImage::Format_RGB888);
    const std::size_t rowBytes = static_cast<std::size_t>(page.width()) * 3;
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(page.height()) + 1);
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + data));
    z.avail_in = static_cast<uInt>(pdf.size() - data);
    z.next_out = pixels.data();
    z.avail_out = static_cast<uInt>(pixels.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, rowBytes * static_cast<std::size_t>(page.height()));
    inflateEnd(&z);
    int differing = 0;
    for (int y = 0; y < page.height(); ++y)
        differing += std::memcmp(pixels.data() + rowBytes * static_cast<std::size_t>(y),
                                 page.constScanLine(y), rowBytes)
            != 0;
    EXPECT_EQ(differing, 0);
}

namespace {

// The largest resident size the process has had, in kB (0 where the system does not say).
long PeakResidentKb()
{
#if defined(__unix__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return 0;
#endif
}

// A small JPEG whose frame header claims width x height: its data ends long before.
std::vector<std::uint8_t> ClaimingJpeg(int width, int height)
{
    std::vector<std::uint8_t> bytes = JpegOf(16, 16);
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(QtRender, HostileDocumentsStayWithinMemoryAndTime)
{
    // Each case alone used to take gigabytes or seconds: a file with a 5 m page, ten small
    // pictures that claim 120 megapixels each (decoded again on every render), barcodes with
    // damaged module and angle.
    const auto started = std::chrono::steady_clock::now();
    const long peakBefore = PeakResidentKb();
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    RenderSettings preview;
    preview.pixelsPerMm = 144 / 25.4; // a 150 % screen

    OutputDocument huge(measurer, [] { return PinnedNow(); });
    huge.PageWidth = huge.PageHeight = 5000;
    huge.PutText("Fünf Meter", AlignLeft, 0);
    ASSERT_TRUE(SaveDocument(huge, dir.Path() / "gross.qr2"));
    OutputDocument loaded(measurer, [] { return PinnedNow(); });
    const auto read = LoadDocument(loaded, dir.Path() / "gross.qr2");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Error(), "Lesefehler 2");
    EXPECT_EQ(loaded.PageWidth, 210);
    EXPECT_EQ(loaded.PageHeight, 297);
    // The largest page a file may hold is previewed, at a resolution the preview can hold.
    huge.PageWidth = huge.PageHeight = MaxPageSideMm;
    const QImage big = RenderPageImage(huge, huge.Pages[0], preview, PageDevice::Preview);
    ASSERT_FALSE(big.isNull());
    EXPECT_LE(static_cast<std::int64_t>(big.width()) * big.height(), MaxPreviewPixels);
    EXPECT_GT(static_cast<std::int64_t>(big.width()) * big.height(), MaxPreviewPixels / 2);

    OutputDocument pictures(measurer, [] { return PinnedNow(); });
    for (int i = 0; i < 10; ++i) {
        PictureRecord r;
        r.x = 20;
        r.y = 20 + i * 25;
        r.width = 40;
        r.height = 20;
        r.jpeg = ClaimingJpeg(12000 - i, 10000);
        WriteRecord(pictures.Pages[0].Stream, r);
    }
    BarcodeRecord damaged;
    damaged.code = 5;
    damaged.text = "AB12";
    damaged.module = 1e300;
    damaged.height = -1e300;
    damaged.angle = std::numeric_limits<int>::min();
    WriteRecord(pictures.Pages[0].Stream, damaged);
    damaged.module = 4e6;
    damaged.height = 50;
    damaged.angle = std::numeric_limits<int>::max();
    WriteRecord(pictures.Pages[0].Stream, damaged);
    for (int turn = 0; turn < 3; ++turn) { // page turns of the preview
        const QImage page =
            RenderPageImage(pictures, pictures.Pages[0], preview, PageDevice::Preview);
        ASSERT_FALSE(page.isNull());
        // The pictures are drawn: grey (200) inside the first box.
        EXPECT_LT(qGray(page.pixel(Px(40 * preview.pixelsPerMm), Px(30 * preview.pixelsPerMm))),
                  230);
    }

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, kavor::test::HangGuardSeconds(60));
    EXPECT_LT(PeakResidentKb() - peakBefore, 200 * 1024) << "kB more at the peak";
}

// A text of more than LongTextUnits is measured from its characters' advances, not shaped whole:
// it measures as its parts do, on the layout measurer and on a page's canvas alike.
TEST(QtRender, LongTextsMeasureAsTheirParts)
{
    std::string part;
    while (part.size() < 900)
        part += "Müller, Jürgen 1.234,50 Übertrag ";
    const std::string whole = part + part + part + part + part;
    tfnt bold;
    bold.Style = "B";
    bold.Size = 11;
    QtTextMeasurer measurer;
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    QtCanvas canvas(painter);
    canvas.SetFont(bold, 300);
    for (const tfnt& font : {tfnt{}, bold}) {
        const int parts = 5 * measurer.TextWidth(font, part);
        const int measured = measurer.TextWidth(font, whole);
        // Each part's width is rounded up to a whole pixel.
        EXPECT_LE(measured, parts);
        EXPECT_GE(measured, parts - 5);
    }
    const int parts = 5 * canvas.TextWidth(part);
    EXPECT_LE(canvas.TextWidth(whole), parts);
    EXPECT_GE(canvas.TextWidth(whole), parts - 5);
}

// Of a long text only what reaches into the clip is drawn, where the whole text would have drawn
// it: the head of a text that starts in the clip, the tail of one right-aligned into it.
TEST(QtRender, ALongTextDrawsWhatItsClipShowsInItsPlace)
{
    std::string text;
    for (int i = 0; text.size() < 3000; ++i)
        text += "Zeile " + std::to_string(i) + " Größe; ";
    tfnt font;
    font.Style = "I"; // glyphs that reach beyond their advance
    const double ppi = 200;
    const PixelRect clip{300, 20, 900, 80};
    struct Case
    {
        const char* name;
        int x;
    };
    QtTextMeasurer measurer(ppi);
    const int width = measurer.TextWidth(font, text);
    const Case cases[] = {{"head", 310}, {"tail", 890 - width}, {"middle", 600 - width / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn(1200, 100, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            QtCanvas canvas(painter);
            canvas.SetFont(font, ppi);
            canvas.DrawText(c.x, 30, clip, text);
        }
        // The whole text, drawn as the canvas draws a short one.
        QImage whole(1200, 100, QImage::Format_RGB32);
        whole.fill(Qt::white);
        {
            const ScaledFont f = MakeFont(font, ppi);
            const double pixels = f.scale * ReferencePixelSize;
            QFont drawFont = f.font;
            drawFont.setPixelSize(static_cast<int>(std::lround(pixels)));
            const double scale = pixels / drawFont.pixelSize();
            QPainter painter(&whole);
            painter.setClipRect(
                QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
            painter.setFont(drawFont);
            painter.translate(c.x, 30 + QFontMetricsF(f.font).ascent() * f.scale);
            painter.scale(scale, scale);
            painter.drawText(QPointF(0, 0), QString::fromStdString(text));
        }
        EXPECT_GT(DarkPixels(drawn, QRect(0, 0, 1200, 100)), 500);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 1200; ++x)
                differing += drawn.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Megabytes of text or barcode on one page, as a script or a damaged file may hold them, are
// recorded and drawn in bounded time and memory: three texts of 8 MB took 20 s to record and
// 4 s for every drawing of the page; three barcodes of 8 MB 4.5 s and 510 MB.
TEST(QtRender, MegabytesOfTextAndBarcodeOnOnePageStayQuick)
{
    if (kavor::test::InCappedChild()) {
        const auto started = std::chrono::steady_clock::now();
        QtTextMeasurer measurer;
        OutputDocument d(measurer, [] { return PinnedNow(); });
        const std::string text(8 << 20, 'W');
        for (int align : {AlignFlowing, AlignRight, AlignCentre}) {
            d.PutText(text, align, 150);
            d.NewLine();
        }
        BarcodeRecord barcode;
        barcode.code = 2;
        barcode.height = 10;
        barcode.module = 0.4;
        barcode.text.assign(8 << 20, 'A');
        for (int i = 0; i < 3; ++i) {
            barcode.y = 50 + 20 * i;
            WriteRecord(d.Pages[0].Stream, barcode);
        }
        RenderSettings preview;
        const QImage page = RenderPageImage(d, d.Pages[0], preview, PageDevice::Preview);
        // The flowing text fills its line from the left margin to the page's edge.
        const int y = Px((20 + 0.5 + 2) * preview.pixelsPerMm);
        kavor::test::Say(DarkPixels(page, QRect(Px(16 * preview.pixelsPerMm), y, 100, 3)) > 0
                                 && DarkPixels(page, QRect(page.width() - 40, y, 30, 3)) > 0
                             ? "drawn"
                             : "not drawn");
        // Whole milliseconds, so that no locale can change how they read.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        kavor::test::Say(
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.said.size(), 2u);
    EXPECT_EQ(run.said[0], "drawn");
    long milliseconds = -1;
    std::from_chars(run.said[1].data(), run.said[1].data() + run.said[1].size(), milliseconds);
    EXPECT_GE(milliseconds, 0);
    EXPECT_LT(milliseconds, kavor::test::AddressSanitized ? 60'000 : 10'000);
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 400 * 1024);
    }
}

// A month's list of 300 pages to PDF at 300 dpi, in a child capped at 1 GB: every page is
// compressed into the file as it is drawn, so the memory does not grow with the pages (the PDF
// library held every page's raw pixels, 26 MB each, until the file was saved, and died at
// about 90 pages under this cap).
TEST(QtRender, AThreeHundredPagePdfAt300DpiStaysSmall)
{
    if (kavor::test::InCappedChild()) {
        kavor::test::TempDir dir;
        QtTextMeasurer measurer;
        OutputDocument d(measurer, [] { return PinnedNow(); });
        d.SetSection(SectionFooter);
        d.PutText("Seite \\PN von \\PC", AlignLeft, 60);
        d.SetSection(SectionBody);
        for (int page = 1; page <= 300; ++page) {
            if (page > 1)
                d.PageBreak(0);
            d.PutText("Müller, Jürgen  07:58  16:30  8,50", AlignLeft, 0);
        }
        const auto file = dir.Path() / "monat.pdf";
        const auto written = WriteRasterPdf(d, file, 300);
        kavor::test::Say(written ? "written" : written.Error());
        kavor::test::Say(std::to_string(CheckedPdfPages(ReadAll(file))));
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.said, (std::vector<std::string>{"written", "300"}));
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 250 * 1024);
    }
}

namespace {

void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A document of `pages` pages of one line each, "Seite n".
void PagesOfOneLine(OutputDocument& d, int pages)
{
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            d.PageBreak(0);
        d.PutText("Seite \\PN", AlignLeft, 0);
    }
}

} // namespace

// "Abbruch" in the progress window stops the job. The PDF file is not written, an older file of
// its name stays as it was, and no helper file is left. The JPEG pages are one set: stopped
// after some pages, none of them is left and an older set stays whole (before, the pages
// written so far stayed, and an older set ended half old, half new); written to the end, the
// new pages replace the older set whole, its pages beyond the new ones included.
TEST(QtRender, AbbruchStopsPdfAndJpegPages)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    PagesOfOneLine(d, 4);
    const auto file = dir.Path() / "liste.pdf";
    WriteText(file, "die ältere Datei");
    // An older set of six pages, and a file of the user's that is no page of it (a gap before).
    for (int page = 1; page <= 6; ++page)
        WriteText(dir.Path() / ("seite_00" + std::to_string(page) + ".JPG"),
                  "alt " + std::to_string(page));
    WriteText(dir.Path() / "seite_008.JPG", "eigene Datei");
    const std::vector<std::string> older{"liste.pdf",     "seite_001.JPG", "seite_002.JPG",
                                         "seite_003.JPG", "seite_004.JPG", "seite_005.JPG",
                                         "seite_006.JPG", "seite_008.JPG"};
    {
        dialogs::Recorder recorder;
        recorder.CancelProgressAfter(4); // three steps open the window; the second page stops
        EXPECT_EQ(WriteRasterPdf(d, file, 100).Error(), OutputCancelledText);
        EXPECT_FALSE(Progress().visible);
        EXPECT_EQ(ReadAll(file), "die ältere Datei");
        EXPECT_EQ(kavor::test::FolderNames(dir.Path()), older);

        for (int stopAt : {3, 4, 6}) { // the first, the second and the last page stops
            SCOPED_TRACE(stopAt);
            recorder.CancelProgressAfter(stopAt);
            EXPECT_EQ(WriteJpegPages(d, dir.Path() / "seite").Error(), OutputCancelledText);
            EXPECT_FALSE(Progress().visible);
            EXPECT_EQ(kavor::test::FolderNames(dir.Path()), older);
            for (int page = 1; page <= 6; ++page)
                EXPECT_EQ(ReadAll(dir.Path() / ("seite_00" + std::to_string(page) + ".JPG")),
                          "alt " + std::to_string(page));
        }

        // Without "Abbruch" the file is replaced, the set too, and the window closes.
        ASSERT_TRUE(WriteRasterPdf(d, file, 100));
        EXPECT_FALSE(Progress().visible);
        EXPECT_EQ(CheckedPdfPages(ReadAll(file)), 4);
        recorder.Clear();
        recorder.QueueAnswers({true}); // the older set's pages 5 and 6 go: "Ja"
        ASSERT_TRUE(WriteJpegPages(d, dir.Path() / "seite"));
        EXPECT_FALSE(Progress().visible);
        EXPECT_EQ(kavor::test::FolderNames(dir.Path()),
                  (std::vector<std::string>{"liste.pdf", "seite_001.JPG", "seite_002.JPG",
                                            "seite_003.JPG", "seite_004.JPG", "seite_008.JPG"}));
        for (int page = 1; page <= 4; ++page)
            EXPECT_EQ(FileStart(dir.Path() / ("seite_00" + std::to_string(page) + ".JPG"), 3),
                      "\xFF\xD8\xFF");
        EXPECT_EQ(ReadAll(dir.Path() / "seite_008.JPG"), "eigene Datei");
        ASSERT_EQ(recorder.ShownTexts().size(), 1u);
        EXPECT_EQ(recorder.ShownTexts()[0].kind, dialogs::Kind::Question);
    }
}

// "Abbruch" is taken while a page is drawn: a page of a million texts (seconds of drawing) stops
// within a short time of the press, where the job used to finish the page first. Nothing is
// left of the PDF file or the JPEG pages.
TEST(QtRender, AbbruchStopsALongPageOfPdfAndJpeg)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    kavor::test::LongPage(d, 1'000'000);
    const std::function<Result<void>()> jobs[] = {
        [&] { return WriteRasterPdf(d, dir.Path() / "lang.pdf", 100); },
        [&] { return WriteJpegPages(d, dir.Path() / "lang"); },
    };
    for (const auto& job : jobs) {
        kavor::test::TimedAbbruch abbruch;
        abbruch.CancelProgressAfter(3); // the window's first turn after it opened
        EXPECT_EQ(job().Error(), OutputCancelledText);
        EXPECT_LT(abbruch.SecondsSincePressed(), kavor::test::HangGuardSeconds(1));
        EXPECT_EQ(abbruch.pagesDone, 0) << "pressed while the page was drawn";
        EXPECT_FALSE(Progress().visible);
        EXPECT_TRUE(kavor::test::FolderNames(dir.Path()).empty());
    }
}

// "Abbruch" reaches a picture's decode too: a document file may hold a progressive JPEG that
// takes seconds to decode for its box, and the job used to finish that decode first.
TEST(QtRender, AbbruchStopsALongPictureDecode)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    PictureRecord picture;
    picture.x = picture.y = 20;
    picture.width = 170;
    picture.height = 48;
    picture.jpeg = kavor::test::RefinementJpeg(65496, 1832, 4, 6); // seconds of decoding
    WriteRecord(d.Pages[0].Stream, picture);
    kavor::test::TimedAbbruch abbruch;
    abbruch.CancelProgressAfter(3); // the window's first turn after it opened
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteRasterPdf(d, dir.Path() / "bild.pdf", 300).Error(), OutputCancelledText);
    // The whole decode takes some 1.6 s here: the press must come from within it.
    const std::chrono::duration<double> took = abbruch.pressedAt - start;
    EXPECT_LT(took.count(), kavor::test::HangGuardSeconds(0.8));
    EXPECT_LT(abbruch.SecondsSincePressed(), kavor::test::HangGuardSeconds(0.5));
    EXPECT_TRUE(kavor::test::FolderNames(dir.Path()).empty());
}

// The JPEG set by SaveFile's rules, as an ordinary user: a write-protected page file, or a
// protected page of the older set that the new one would remove, refuses the whole set before the
// question about the older pages and before a page is drawn; a page that is a link is written
// through, and a page file keeps its mode.
TEST(QtRender, JpegPagesReplaceOnlyWhatMayBeReplaced)
{
    const kavor::test::UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const auto folder = dir.Path();
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    PagesOfOneLine(d, 2);
    for (const char* name :
         {"a_001.JPG", "a_002.JPG", "b_001.JPG", "b_002.JPG", "b_003.JPG", "c_001.JPG", "echt.JPG"})
        WriteText(folder / name, "alt");
    std::filesystem::create_symlink("echt.JPG", folder / "c_002.JPG");
    // Drawing takes Qt's threads, which a child as another user must not have to fork: the set
    // that may be written is written here, made the user's first.
    kavor::test::AsOrdinaryUser(folder, [&] {
        ::chmod((folder / "a_002.JPG").c_str(), 0444);
        ::chmod((folder / "b_003.JPG").c_str(), 0444);
        ::chmod((folder / "c_001.JPG").c_str(), 0640);
        for (const char* base : {"a", "b"}) {
            SCOPED_TRACE(base);
            dialogs::Recorder recorder;
            recorder.QueueAnswers({true}); // b_003.JPG, no page of the new set, would go: "Ja"
            const std::string refused = *base == 'a'
                ? "Datei kann nicht geschrieben werden: " + (folder / "a_002.JPG").string()
                : "Datei kann nicht gelöscht werden: " + (folder / "b_003.JPG").string();
            EXPECT_EQ(WriteJpegPages(d, folder / base).Error(),
                      refused + " (Die Datei ist schreibgeschützt.)");
            EXPECT_TRUE(recorder.ShownTexts().empty()) << "no question about a set refused";
        }
    });
    for (const char* name : {"a_001.JPG", "a_002.JPG", "b_001.JPG", "b_002.JPG", "b_003.JPG"})
        EXPECT_EQ(ReadAll(folder / name), "alt") << name;
    EXPECT_EQ(kavor::test::FolderNames(folder),
              (std::vector<std::string>{"a_001.JPG", "a_002.JPG", "b_001.JPG", "b_002.JPG",
                                        "b_003.JPG", "c_001.JPG", "c_002.JPG", "echt.JPG"}));

    ASSERT_TRUE(WriteJpegPages(d, folder / "c"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "c_002.JPG"));
    EXPECT_EQ(FileStart(folder / "echt.JPG", 3), "\xFF\xD8\xFF");
    EXPECT_EQ(FileStart(folder / "c_001.JPG", 3), "\xFF\xD8\xFF");
    EXPECT_EQ(std::filesystem::status(folder / "c_001.JPG").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                  | std::filesystem::perms::group_read);
    EXPECT_EQ(kavor::test::FolderNames(folder).size(), 8u) << "no helper file left";
}

// A set asked about and then written half: in a folder whose files may be written but not
// deleted, "Ja" to deleting Scan_003 and Scan_004 replaced Scan_001 and Scan_002 and then failed
// on Scan_003 with no reason; a write-protected Scan_001 was refused only after the question.
// The set is checked first now: a page that may not be written, or a file asked about that may
// not be deleted, refuses it with the reason before the question and before any page changes.
// In a shared folder of mode 1777 another user's file is one the user may not delete (as root,
// which makes that user's files; else that case is left out).
TEST(QtRender, AJpegSetThatCannotBeWrittenAsAnsweredIsRefusedBeforeTheQuestion)
{
    const kavor::test::UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const auto folder = dir.Path() / "fest", shared = dir.Path() / "geteilt";
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    PagesOfOneLine(d, 2);
    std::filesystem::create_directory(folder);
    const std::vector<std::string> older{"Scan_001.JPG", "Scan_002.JPG", "Scan_003.JPG",
                                         "Scan_004.JPG"};
    for (const auto& name : older)
        WriteText(folder / name, "alt");
    const bool otherUser = ::geteuid() == 0;
    if (otherUser) {
        std::filesystem::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        for (const auto& name : older) {
            WriteText(shared / name, "alt");
            ::chmod((shared / name).c_str(), 0666);
        }
    }
    kavor::test::AsOrdinaryUser(folder, [&] {
        const auto refusedBeforeTheQuestion = [&](const std::filesystem::path& base,
                                                  const std::string& error) {
            dialogs::Recorder recorder;
            recorder.QueueAnswers({true});
            EXPECT_EQ(WriteJpegPages(d, base).Error(), error);
            EXPECT_TRUE(recorder.ShownTexts().empty()) << "asked before the refusal";
        };
        ::chmod(folder.c_str(), 0555);
        refusedBeforeTheQuestion(folder / "Scan",
                                 "Datei kann nicht gelöscht werden: "
                                     + (folder / "Scan_003.JPG").string()
                                     + " (Im Ordner dürfen keine Dateien gelöscht werden.)");
        ::chmod(folder.c_str(), 0755);
        ::chmod((folder / "Scan_001.JPG").c_str(), 0444);
        refusedBeforeTheQuestion(folder / "Scan",
                                 "Datei kann nicht geschrieben werden: "
                                     + (folder / "Scan_001.JPG").string()
                                     + " (Die Datei ist schreibgeschützt.)");
        if (otherUser)
            refusedBeforeTheQuestion(shared / "Scan",
                                     "Datei kann nicht gelöscht werden: "
                                         + (shared / "Scan_003.JPG").string()
                                         + " (Die Datei gehört einem anderen Benutzer; in diesem "
                                           "Ordner darf nur ihr Besitzer sie löschen.)");
    });
    for (const auto& name : older) {
        EXPECT_EQ(ReadAll(folder / name), "alt") << name;
        if (otherUser) {
            EXPECT_EQ(ReadAll(shared / name), "alt") << name;
        }
    }
    EXPECT_EQ(kavor::test::FolderNames(folder), older);
}
