#include "picture.h"

#include "capped_child.h"
#include "output_fixture.h"
#include "picture_samples.h"
#include "temp_dir.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

using namespace kavor;
using kavor::test::GreyPng;
using kavor::test::JpegClaiming;

namespace {

std::vector<std::uint8_t> PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Picture Gradient(int w, int h)
{
    Picture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 128});
    return p;
}

} // namespace

TEST(Picture, JpegEncodesAndDecodesBack)
{
    const auto jpeg = EncodeJpeg(Gradient(30, 20));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(std::string(jpeg->begin() + 6, jpeg->begin() + 10), "JFIF");
    const auto back = DecodePicture(*jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 30);
    EXPECT_EQ(back->height, 20);
    EXPECT_NEAR(back->rgb[(10 * 30 + 20) * 3], 160, 12);

    // Followed by other bytes, the image still knows where it ends.
    std::vector<std::uint8_t> more = *jpeg;
    more.insert(more.end(), {1, 2, 3, 4, 5});
    std::size_t used = 0;
    ASSERT_TRUE(DecodeJpeg(more, &used));
    EXPECT_EQ(used, jpeg->size());
}

TEST(Picture, PngWithAlphaAndGreyBecomeRgb)
{
    QImage rgba(4, 2, QImage::Format_ARGB32);
    rgba.fill(QColor(255, 0, 0, 0)); // fully transparent red lies over white
    rgba.setPixelColor(1, 0, QColor(0, 0, 255, 255));
    const auto p = DecodePicture(PngOf(rgba));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 4);
    EXPECT_EQ(p->rgb[0], 255);
    EXPECT_EQ(p->rgb[1], 255);
    EXPECT_EQ(p->rgb[3 + 2], 255);
    EXPECT_EQ(p->rgb[3 + 0], 0);

    QImage grey(3, 3, QImage::Format_Grayscale8);
    grey.fill(QColor(100, 100, 100));
    const auto g = DecodePicture(PngOf(grey));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rgb.size(), 27u);
    EXPECT_EQ(g->rgb[4], 100);
}

TEST(Picture, DamagedPicturesAreFailuresNotCrashes)
{
    const auto jpeg = *EncodeJpeg(Gradient(16, 16));
    const auto png = PngOf(QImage(8, 8, QImage::Format_RGB32));
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", {'h', 'a', 'l', 'l', 'o'}},
        {"jpeg head only", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"png head only", std::vector<std::uint8_t>(png.begin(), png.begin() + 30)},
    };
    // A PNG claiming 100000 x 100000 pixels: refused before anything is allocated.
    auto huge = png;
    for (int i : {16, 20}) {
        huge[i] = 0, huge[i + 1] = 1, huge[i + 2] = 0x86, huge[i + 3] = 0xA0;
    }
    cases.push_back({"huge", huge});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = DecodePicture(c.data);
        EXPECT_FALSE(p);
        EXPECT_FALSE(p.Error().empty());
    }
    EXPECT_FALSE(ReadPictureFile("/nicht/vorhanden.png"));
    EXPECT_FALSE(EncodeJpeg(Picture {.width = 5, .height = 5, .rgb = {1, 2}}));
}

TEST(Picture, FilesAreReadWhole)
{
    kavor::test::TempDir dir;
    const auto file = dir.Path() / "bild.png";
    const auto png = PngOf(QImage(7, 5, QImage::Format_RGB32));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    const auto p = ReadPictureFile(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 7);
    EXPECT_EQ(p->height, 5);
}

// A file is looked at before it is read: its size, then its first bytes. A file of 1.5 GB named
// ".jpg" was read whole, and its memory ended the run.
TEST(Picture, FilesAreLookedAtBeforeTheyAreRead)
{
    kavor::test::TempDir dir;
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir.Path() / name;
    };
    const auto png = PngOf(QImage(7, 5, QImage::Format_RGB32));
    auto claiming = png;
    for (int i : {16, 20}) // 100000 x 100000
        claiming[i] = 0, claiming[i + 1] = 1, claiming[i + 2] = 0x86, claiming[i + 3] = 0xA0;
    // Two application segments of 40,000 bytes put the frame header beyond the first bytes read.
    auto late = *EncodeJpeg(Gradient(16, 16));
    std::vector<std::uint8_t> segment = {0xFF, 0xE9, 40002 >> 8, 40002 & 0xFF};
    segment.resize(40004, 'x');
    for (int i = 0; i < 2; ++i)
        late.insert(late.begin() + 2, segment.begin(), segment.end());
    const auto beyond = write("lang.png", {});
    std::filesystem::resize_file(beyond, MaxPictureFileBytes + 1); // sparse
    const std::string damaged = "Bilddaten fehlerhaft oder Bildformat unbekannt";
    struct Case
    {
        const char* name;
        std::filesystem::path file;
        std::string error; // "" when the bytes are read
    };
    const Case cases[] = {
        {"a picture", write("bild.png", png), ""},
        {"a frame header far in", write("spaet.jpg", late), ""},
        {"missing", dir.Path() / "fehlt.png", "Die Datei fehlt."},
        {"a folder", dir.Path(), "Der Name ist ein Ordner."},
        {"empty", write("leer.png", {}), damaged},
        {"text", write("text.jpg", {'h', 'a', 'l', 'l', 'o'}), damaged},
        {"a png claiming gigapixels", write("riesig.png", claiming), "Bild ist zu groß"},
        {"a jpeg claiming gigapixels", write("riesig.jpg", JpegClaiming(20000, false)),
         "Bild ist zu groß"},
        {"beyond the bound", beyond, "Bild ist zu groß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = ReadPictureBytes(c.file);
        EXPECT_EQ(bytes.Error(), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(bytes->size(), std::filesystem::file_size(c.file));
        }
    }
    const auto decoded = ReadPictureFile(dir.Path() / "spaet.jpg");
    ASSERT_TRUE(decoded) << decoded.Error();
    EXPECT_EQ(decoded->width, 16);
}

// What a picture costs follows the size it is printed or drawn at. A picture too large for the
// bounds comes out smaller; one whose decoder alone would need more than MaxDecodeWorkBytes (a
// progressive JPEG keeps all coefficients of the whole image) is refused, before anything large
// is allocated.
TEST(Picture, DecodedWithinWhatThePrintedSizeNeeds)
{
    const auto huge = JpegClaiming(10954, true);
    const auto hugeSubsampled = JpegClaiming(10954, true, true);
    const auto baseline = JpegClaiming(10954, false);
    const auto photo = JpegClaiming(4000, true);
    const auto png = GreyPng(10900, 10900);
    const auto interlaced = GreyPng(3000, 3000, true);
    EXPECT_LT(huge.size(), 1000u);
    EXPECT_LT(png.size(), 200'000u);
    struct Case
    {
        const char* name;
        const std::vector<std::uint8_t>& data;
        PictureFit fit;
        int width; // 0: refused as too large
        int height;
    };
    const Case cases[] = {
        {"progressive, printed 10 x 10 mm", huge, FitForPrint(10, 10), 0, 0},
        {"progressive, drawn", huge, FitForBox(38, 38), 0, 0},
        {"progressive 4:2:0, printed", hugeSubsampled, FitForPrint(10, 10), 0, 0},
        {"progressive photo, printed: what the box takes at 600 dpi", photo, FitForPrint(10, 10),
         237, 237},
        {"progressive photo, drawn: an eighth", photo, FitForBox(38, 38), 500, 500},
        {"baseline, printed: what the box takes", baseline, FitForPrint(10, 10), 237, 237},
        {"baseline, printed 30 x 30 cm: a half", baseline, FitForPrint(300, 300), 5477, 5477},
        {"baseline, drawn: an eighth", baseline, FitForBox(38, 38), 1370, 1370},
        {"png, printed: what the box takes", png, FitForPrint(10, 10), 237, 237},
        {"png, drawn: a power of two that fills the box", png, FitForBox(40, 40), 43, 43},
        {"interlaced png, drawn whole", interlaced, FitForBox(40, 40), 3000, 3000},
        {"interlaced png too large to read whole", interlaced, PictureFit{0, 0, 1'000'000}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto p = DecodePicture(c.data, c.fit);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), kavor::test::HangGuardSeconds(30));
        if (c.width == 0) {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.Error(), "Bild ist zu groß");
            continue;
        }
        ASSERT_TRUE(p) << p.Error();
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    }
}

// Each scan of a progressive JPEG goes over the whole image: a small file of thousands of scans
// would take minutes to decode. No encoder writes more than a few dozen.
TEST(Picture, AJpegOfThousandsOfScansIsRefused)
{
    const auto jpeg = JpegClaiming(16, true);
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    std::vector<std::uint8_t> many(jpeg.begin(), jpeg.end() - 2); // without the end marker
    for (int i = 0; i < 600; ++i)
        many.insert(many.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
                    jpeg.end() - 2);
    many.insert(many.end(), {0xFF, 0xD9});
    EXPECT_TRUE(DecodePicture(jpeg));
    EXPECT_FALSE(DecodePicture(many));
}

// A PNG reduced while it is read: each pixel the mean of those it stands for, laid over white.
TEST(Picture, AReducedPngAveragesItsPixels)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 255));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0, x + y == 0 ? 0 : 255)); // one transparent
    const auto p = DecodePicture(PngOf(image), PictureFit{2, 2, 100});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 2);
    ASSERT_EQ(p->height, 2);
    // top left: one transparent (white) and three red pixels
    EXPECT_EQ(p->rgb[0], 255);
    EXPECT_EQ(p->rgb[1], 64);
    EXPECT_EQ(p->rgb[2], 64);
    for (std::size_t i = 3; i < 12; ++i)
        EXPECT_EQ(p->rgb[i], 0) << i; // the other three: black
}

// Every kind of PNG is reduced to the same RGB: palette with transparency, 16-bit grey and colour.
TEST(Picture, EveryKindOfPngIsReduced)
{
    QImage palette(8, 8, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(128, 128, 128, 255), qRgba(0, 0, 0, 0)});
    palette.fill(0);
    palette.setPixel(0, 0, 1);
    QImage grey16(8, 8, QImage::Format_Grayscale16);
    grey16.fill(QColor(128, 128, 128));
    QImage rgba64(8, 8, QImage::Format_RGBA64);
    rgba64.fill(QColor(128, 128, 128, 255));
    for (const QImage& image : {palette, grey16, rgba64}) {
        SCOPED_TRACE(image.format());
        const auto p = DecodePicture(PngOf(image), PictureFit{2, 2, 100});
        ASSERT_TRUE(p) << p.Error();
        EXPECT_EQ(p->width, 2);
        EXPECT_EQ(p->height, 2);
        EXPECT_NEAR(p->rgb.back(), 128, 1);
    }
    // the transparent pixel of the palette lies over white: (255 + 15 * 128) / 16
    EXPECT_NEAR(DecodePicture(PngOf(palette), PictureFit{2, 2, 100})->rgb[0], 136, 1);
}

// A file of a JPEG without its "JFIF" mark is measured, not decoded.
TEST(Picture, TheLengthOfAJpegWithoutDecodingIt)
{
    const auto jpeg = *EncodeJpeg(Gradient(30, 20));
    for (const auto& image : {jpeg, JpegClaiming(10954, true), JpegClaiming(300, false)}) {
        std::vector<std::uint8_t> more = image;
        more.insert(more.end(), {0xFF, 0xD9, 1, 2});
        EXPECT_EQ(JpegLength(more), image.size());
        std::size_t used = 0;
        if (DecodeJpeg(more, &used)) {
            EXPECT_EQ(used, image.size());
        }
    }
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.end() - 40);
    EXPECT_EQ(JpegLength(cut), cut.size()); // read to its end, as a decoder would
    EXPECT_EQ(JpegLength(std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20)), std::nullopt);
    EXPECT_EQ(JpegLength(std::vector<std::uint8_t>{'J', 'F', 'I', 'F'}), std::nullopt);
}

// What a picture takes of its box: the box's share keeping the proportions, then no more than the
// pixel bound, never more than the picture has.
TEST(Picture, TheSizeAPictureTakesWithinItsBox)
{
    struct Case
    {
        const char* name;
        PictureSize size;
        PictureFit fit;
        PictureSize fitted;
    };
    const Case cases[] = {
        {"a 16 Mpx photo printed 30 x 22 mm", {4618, 3464}, FitForPrint(30, 22), {694, 520}},
        {"a wide picture in a square box", {1000, 500}, {100, 100}, {100, 50}},
        {"a panorama drawn small", {65496, 1832}, FitForBox(113, 83), {113, 4}},
        {"never enlarged", {50, 40}, FitForPrint(300, 300), {50, 40}},
        {"no box: the pixel bound alone", {10000, 10000}, {0, 0, 1'000'000}, {1000, 1000}},
        {"a box of a pixel", {4000, 10}, {1, 1}, {1, 1}},
        {"a page: the recording bound", {20000, 20000}, FitForPrint(300, 300), {6000, 6000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FittedSize(c.size, c.fit), c.fitted);
    }
    EXPECT_EQ(FitForPrint(30, 22).boxWidth, 709); // 600 dpi
    EXPECT_EQ(FitForPrint(30, 22).boxHeight, 520);
    EXPECT_EQ(FitForPrint(-5, std::nan("")).boxWidth, 1);
    EXPECT_EQ(FitForPrint(-5, std::nan("")).boxHeight, 1);
}

// A picture brought down to what its box takes is each pixel the mean of the part it stands for:
// a fine pattern becomes its mean grey, not a pattern of its own, and an edge stays where it was.
TEST(Picture, AReducedPictureAveragesWhatEachPixelStandsFor)
{
    Picture stripes;
    stripes.width = 300;
    stripes.height = 200;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const std::uint8_t v = x < 150 ? (x % 2 ? 255 : 0) : 40; // stripes, then dark grey
            stripes.rgb.insert(stripes.rgb.end(), {v, v, v});
        }
    const auto png = PngOf(QImage(stripes.rgb.data(), 300, 200, 900, QImage::Format_RGB888));
    const auto p = DecodePicture(png, PictureFit{70, 70, MaxPicturePixels, true});
    ASSERT_TRUE(p) << p.Error();
    ASSERT_EQ(p->width, 70);
    ASSERT_EQ(p->height, 47);
    for (int x : {0, 10, 33}) // within the stripes
        EXPECT_NEAR(p->rgb[(20 * 70 + x) * 3], 128, 2) << x;
    for (int x : {36, 50, 69}) // within the grey
        EXPECT_EQ(p->rgb[(20 * 70 + x) * 3], 40) << x;
}

// A greyscale progressive JPEG of 330 KB, 65,496 x 1,832 pixels in 442 refinement scans, stayed
// within the scan and memory bounds, and each scan walked all 1.9 M blocks: half a minute and
// 260 MB a decode, every time it was drawn. It is refused before anything large is allocated; a
// picture of as many pixels in the scans a photo has is decoded.
TEST(Picture, AJpegOfManyRefinementScansIsRefusedAtOnce)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        PictureFit fit;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"442 refinement scans over 1.9 M blocks", kavor::test::RefinementJpeg(65496, 1832, 63, 6),
         FitForBox(113, 83), "Bild ist zu groß"},
        {"printed", kavor::test::RefinementJpeg(65496, 1832, 63, 6), FitForPrint(30, 22),
         "Bild ist zu groß"},
        {"the scans of a photo", kavor::test::RefinementJpeg(65496, 1832, 3, 1), FitForBox(113, 83),
         ""},
    };
    if (kavor::test::InCappedChild()) {
        for (const auto& c : cases) {
            if (c.name != kavor::test::CappedChildArgument())
                continue;
            kavor::test::ResetPeakMemory();
            const auto p = DecodePicture(c.jpeg, c.fit);
            kavor::test::Say(p ? std::to_string(p->width) + "x" + std::to_string(p->height)
                               : p.Error());
            kavor::test::SayPeakMemory();
        }
        return;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, c.name);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.said.size(), 1u);
        EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(30));
        if (c.error.empty()) {
            EXPECT_EQ(run.said[0], "8187x229");
            continue;
        }
        EXPECT_EQ(run.said[0], c.error);
        if (kavor::test::CapApplies()) {
            EXPECT_LT(run.peakKb, 100 * 1024); // the coefficients alone would take 240 MB
        }
    }
}

// A decode asks its poll between the rows of every scan and of the picture it puts out: "Abbruch"
// reaches a long decode at once. The poll that says stop is the last one asked; one that throws
// throws out of the decode.
TEST(Picture, ADecodeAsksItsPollAndStopsWhenItSaysSo)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> data;
        PictureFit fit;
        int leastPolls; // a row of blocks of each scan, or a row of pixels
    };
    const std::vector<Case> cases = {
        {"progressive, 7 scans", kavor::test::RefinementJpeg(8000, 2000, 3, 1), FitForBox(400, 100),
         7 * 2000 / 8},
        {"baseline", JpegClaiming(4000, false), FitForBox(500, 500), 500},
        {"png, reduced while read", GreyPng(3000, 3000), FitForBox(100, 100), 3000},
    };
    struct Stopped
    {
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int polls = 0;
        ASSERT_TRUE(DecodePicture(c.data, c.fit, [&] { return ++polls < 0; }));
        EXPECT_GE(polls, c.leastPolls);
        for (int stopAt : {1, polls / 2}) {
            int asked = 0;
            const auto stopped = DecodePicture(c.data, c.fit, [&] { return ++asked == stopAt; });
            EXPECT_EQ(stopped.Error(), PictureStoppedText);
            EXPECT_EQ(asked, stopAt);
        }
        int asked = 0;
        EXPECT_THROW(DecodePicture(c.data, c.fit,
                                   [&]() -> bool {
                                       if (++asked == polls / 2)
                                           throw Stopped{};
                                       return false;
                                   }),
                     Stopped);
        EXPECT_TRUE(DecodePicture(c.data, c.fit)); // nothing of the stopped decodes is left over
    }
}

namespace {

// Which decoded pictures the boxes were drawn from.
class DecodesCanvas : public kavor::output::test::RecordingCanvas
{
public:
    std::vector<const kavor::Picture*> drawn;
    void DrawPicture(const kavor::output::PixelRect& rect, const kavor::Picture& p) override
    {
        RecordingCanvas::DrawPicture(rect, p);
        drawn.push_back(&p);
    }
};

} // namespace

// A document file held one picture in ten boxes of ten sizes, and each box decoded it again on
// every draw. A page decodes a picture once now, for the largest box it stands in, whichever comes
// first: a smaller box is drawn from the same decode.
TEST(Picture, APictureInTenBoxesOfAPageIsDecodedOnce)
{
    using namespace kavor::output;
    kavor::output::test::FixedDoc f;
    const auto jpeg = kavor::output::test::JpegOf(4001, 3000); // of this test only
    for (int order : {1, -1}) {
        SCOPED_TRACE(order);
        tpage& page = f.doc.Pages[0];
        page.Stream.clear();
        for (int i = 1; i <= 10; ++i) {
            PictureRecord r;
            r.x = 10;
            r.y = 10 * i;
            r.width = 10 * (order > 0 ? i : 11 - i);
            r.height = 0.75 * r.width;
            r.jpeg = jpeg;
            WriteRecord(page.Stream, r);
        }
        RenderSettings preview;
        preview.pixelsPerMm = 96 / 25.4;
        for (int draw = 0; draw < 2; ++draw) {
            DecodesCanvas canvas;
            RenderPage(f.doc, page, canvas, preview);
            ASSERT_EQ(canvas.drawn.size(), 10u);
            EXPECT_EQ(
                std::set<const kavor::Picture*>(canvas.drawn.begin(), canvas.drawn.end()).size(),
                1u);
            EXPECT_EQ(canvas.pictures[0].width, 501); // an eighth, what the largest box takes
        }
    }
}
