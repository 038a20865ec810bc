// picture.h: the picture codec. Reads JPEG and PNG pictures from a file or from memory into one
// plain form (8-bit RGB rows) and writes that form as a JFIF JPEG image.
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Pictures larger than this many pixels are refused instead of allocated: a header of a few
// bytes can claim gigapixels.
inline constexpr std::int64_t MaxPicturePixels = 120'000'000;

// Decodes a JPEG or PNG picture (told apart by their signatures). Grey pictures become RGB; an
// alpha channel is laid over white. A damaged, truncated or unknown picture gives a Failure with
// a German text and never ends the program.
Result<Picture> DecodePicture(std::span<const std::uint8_t> data);
// Decodes a picture to be drawn into a box of boxWidth x boxHeight pixels: a JPEG is decoded
// at the smallest of its sizes 1/8, 1/4, 1/2 and 1 that still covers the box, and never to
// more than MaxDrawnPicturePixels; a PNG above that size is refused. So a picture that claims
// a huge size costs what its box needs, not what it claims.
inline constexpr std::int64_t MaxDrawnPicturePixels = 16'000'000;
Result<Picture> DecodePictureToFit(std::span<const std::uint8_t> data, int boxWidth, int boxHeight);
// Reads the whole file and decodes it; a missing or unreadable file is a Failure as well.
Result<Picture> ReadPictureFile(const std::filesystem::path& file);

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
