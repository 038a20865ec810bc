// Real drawing with Qt: fonts, a page bitmap, JPEG pages and a PDF file.
#include "output_fixture.h"

#include "output/barcode.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "temp_dir.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>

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
    const QFont f = MakeFont(tfnt {}, 96);
    EXPECT_EQ(f.pixelSize(), 13); // 10 pt at 96 dpi
    EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
    QtTextMeasurer measurer;
    // Arial's advances of "Summe" are 7056 units of 2048 per em: 44.8 pixels at 13 pixels.
    EXPECT_EQ(measurer.TextWidth(tfnt {}, "Summe"), 45);
    tfnt bold;
    bold.Style = "B";
    EXPECT_GT(measurer.TextWidth(bold, "Summe der Stunden"), measurer.TextWidth(tfnt {}, "Summe der Stunden"));
    EXPECT_EQ(measurer.TextWidth(tfnt {}, "Grüße"), measurer.TextWidth(tfnt {}, "Grüße"));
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
    EXPECT_FALSE(WriteRasterPdf(d, dir.Path() / "fehlt" / "x.pdf", 100));
}
