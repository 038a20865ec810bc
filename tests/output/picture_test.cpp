#include "picture.h"

#include "temp_dir.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>

using namespace kavor;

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
