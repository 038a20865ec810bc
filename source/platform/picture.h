// picture.h: the picture codec. Reads JPEG and PNG pictures from a file or from memory into one
// plain form (8-bit RGB rows) and writes that form as a JFIF JPEG image.
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kavor {

// An 8-bit RGB picture, rows top-down without padding: rgb.size() == width * height * 3.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Pictures that claim more pixels than this are refused before anything is allocated: a header
// of a few bytes can claim gigapixels.
inline constexpr std::int64_t MaxPicturePixels = 120'000'000;
// Picture files larger than this are refused before they are read: a photo of the most pixels a
// picture may have takes a fraction of it.
inline constexpr std::uintmax_t MaxPictureFileBytes = std::uintmax_t{128} << 20;
// The message of a picture refused for its size or the work it needs, whichever bound it passed.
inline constexpr const char* PictureTooLargeText = "Bild ist zu groß";
// The most working memory a decoder may take beside the picture it makes: a progressive JPEG
// keeps every coefficient of the whole image (128 bytes a block and component) whatever the
// size it is decoded at. A picture that needs more is refused.
inline constexpr std::int64_t MaxDecodeWorkBytes = std::int64_t{256} << 20;

// The most coefficient blocks the scans of a JPEG may go over together: each scan of a
// progressive JPEG walks every block of its components, so a small file of many refinement scans
// over a large image costs a decoder minutes. A colour photo of 24 Mpx in the usual ten scans
// takes 5 M; the largest progressive picture MaxDecodeWorkBytes allows (2 M blocks) may take 32
// passes over each block. A picture that needs more is refused ("Bild ist zu groß") before
// anything large is allocated.
// What a decode then costs (bench/picture_bench.cpp, one core of the 8-core test machine while
// other builds ran): the scans of a picture at this bound, 341 of them over 4000 x 3000 pixels
// in a file of 33 KB, 1.2 to 1.5 s (BM_DecodeAtTheScanBound); besides, the coded data, which the
// file bound limits: about 50 ms a megabyte for refinement data as dense as it comes (a file of
// 58 MB 2.8 s, one of MaxPictureFileBytes some 6 s), 12 ms for data in one scan
// (BM_DecodeCodedData). A slower or busier machine takes longer: a decode is bounded, not quick,
// so every decode asks its poll ("Abbruch" ends it) and a person's photo is decoded away from
// the window.
inline constexpr std::int64_t MaxDecodeBlockScans = 64'000'000;

// How large a decoded picture may come out. With a box, the picture is to be shown within
// boxWidth x boxHeight pixels keeping its proportions: a JPEG is decoded at the smallest of its
// scales 1, 1/2, 1/4 and 1/8, and a PNG reduced by the largest whole factor (a power of two
// unless `exact`), that still fills its part of the box; either is reduced further while it has
// more than maxPixels, and with `exact` it is then brought down to just the pixels it fills in
// the box (averaging the pixels each one stands for). A picture is never enlarged. A PNG is
// reduced while it is read, a row at a time (an interlaced one cannot be: it is refused when it
// would not fit whole).
struct PictureFit
{
    int boxWidth = 0; // 0: no reduction for a box's sake
    int boxHeight = 0;
    std::int64_t maxPixels = MaxPicturePixels;
    bool exact = false;
};

struct PictureSize
{
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};
// What a picture of `size` takes within `fit` when it is brought down to just what it fills: its
// box's share keeping its proportions (at least a pixel each way), then no more than maxPixels,
// never more than it has.
PictureSize FittedSize(PictureSize size, const PictureFit& fit);
// The size a JPEG's frame header or a PNG's header chunk claims, read without decoding; empty
// when data starts no picture whose header says it.
std::optional<PictureSize> ClaimedPictureSize(std::span<const std::uint8_t> data);

// For drawing into a box of boxWidth x boxHeight device pixels: what fills the box, at most
// twice that each way (the canvas scales it down), and never more than MaxDrawnPicturePixels.
inline constexpr std::int64_t MaxDrawnPicturePixels = 16'000'000;
PictureFit FitForBox(int boxWidth, int boxHeight);
// For recording a picture printed widthMm x heightMm: exactly the pixels it fills in the box at
// RecordPixelsPerMm (600 dpi, more than any printer shows of a picture), and at most
// MaxRecordedPicturePixels (a little more than A4 at 600 dpi). A photo of 16 Mpx printed 30 x 22
// mm keeps about 694 x 520 pixels.
inline constexpr double RecordPixelsPerMm = 600 / 25.4;
inline constexpr std::int64_t MaxRecordedPicturePixels = 36'000'000;
PictureFit FitForPrint(double widthMm, double heightMm);

// Asked now and then while a picture is decoded (between the rows and scans of a JPEG, the rows
// of a PNG); when it says true, the decode stops and fails with PictureStoppedText. It is asked
// often: it should be cheap, or look at a clock before it does anything that takes time.
using DecodePoll = std::function<bool()>;
inline constexpr const char* PictureStoppedText = "Abbruch durch den Benutzer";

// Decodes a JPEG or PNG picture (told apart by their signatures) within `fit`. Grey pictures
// become RGB; an alpha channel is laid over white. A damaged, truncated or unknown picture, and
// one that needs more than the bounds above ("Bild ist zu groß"; a JPEG of more than 500 scans
// too), gives a Failure with a German text and never ends the program; so does a decode that
// `stop` ended (PictureStoppedText).
Result<Picture> DecodePicture(std::span<const std::uint8_t> data, const PictureFit& fit = {},
                              const DecodePoll& stop = {});
// The bytes of a picture file, looked at before they are read: a file of more than
// MaxPictureFileBytes, and one whose header claims more than MaxPicturePixels, is refused ("Bild
// ist zu groß"), one that starts no JPEG or PNG is a damaged picture; only then is the file read,
// in one piece of its size. A missing or unreadable file (a folder, a device) is a Failure too,
// whose text says why ("Der Name ist ein Ordner.") and leaves naming the file to the caller.
Result<std::vector<std::uint8_t>> ReadPictureBytes(const std::filesystem::path& file);
// ReadPictureBytes, then DecodePicture.
Result<Picture> ReadPictureFile(const std::filesystem::path& file, const PictureFit& fit = {});

// The length of the JPEG image that starts data and may be followed by other bytes: up to and
// including its end marker, or all of data when the image is cut off before it (a decoder reads
// such an image to its end). Empty when data starts no readable JPEG header. Nothing is decoded.
std::optional<std::size_t> JpegLength(std::span<const std::uint8_t> data);

// Decodes a JPEG image that starts data and may be followed by other bytes; *consumed receives
// the number of bytes up to and including the image's end marker.
Result<Picture> DecodeJpeg(std::span<const std::uint8_t> data, std::size_t* consumed = nullptr);

// Encodes as baseline JFIF JPEG; quality 1..100 (75 is the encoder's default).
Result<std::vector<std::uint8_t>> EncodeJpeg(const Picture& picture, int quality = 75);
// How the rows handed to EncodeJpegRows hold a pixel: three bytes R, G, B, or one native 32-bit
// word 0xffRRGGBB (the layout of a 32-bit RGB image buffer).
enum class PixelLayout { Rgb, Rgb32 };
// The same from rows with a given stride (an image buffer that pads its rows).
Result<std::vector<std::uint8_t>> EncodeJpegRows(const std::uint8_t* rows, int width, int height,
                                                 std::size_t stride, PixelLayout layout, int quality);

} // namespace kavor
