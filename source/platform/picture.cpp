#include "picture.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace kavor {

namespace {

const char* const MsgBadPicture = "Bilddaten fehlerhaft oder Bildformat unbekannt";
const char* const MsgPictureTooLarge = "Bild ist zu groß";

// libjpeg reports errors through error_exit, which must not return: jump back to the caller's
// setjmp. Warnings (a truncated scan, extra bytes) are tolerated as every viewer does.
struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}

void JpegSilent(j_common_ptr, int) { }

bool SizeAllowed(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width * height <= MaxPicturePixels;
}

bool IsPng(std::span<const std::uint8_t> data)
{
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> data)
{
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Result<Picture> DecodePng(std::span<const std::uint8_t> data)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Failure {MsgBadPicture};
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return Failure {MsgPictureTooLarge};
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    png_color white {255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return Failure {MsgBadPicture};
    }
    return picture;
}

// Everything that lives across setjmp is plain data owned outside the jump's scope.
struct JpegDecodeState
{
    jpeg_decompress_struct info;
    JpegError err;
    bool created = false;
    ~JpegDecodeState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct JpegEncodeState
{
    jpeg_compress_struct info;
    JpegError err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
    ~JpegEncodeState()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

} // namespace

namespace {

// The denominator of the JPEG decoding scale for a box (see DecodePictureToFit); 1 for none.
unsigned ScaleDenominator(std::int64_t width, std::int64_t height, int boxWidth, int boxHeight)
{
    auto scaled = [](std::int64_t side, unsigned d) { return (side + d - 1) / d; };
    unsigned d = 1;
    if (boxWidth > 0 && boxHeight > 0) {
        for (unsigned candidate : {8u, 4u, 2u}) {
            if (scaled(width, candidate) >= boxWidth && scaled(height, candidate) >= boxHeight) {
                d = candidate;
                break;
            }
        }
    }
    while (d < 8 && scaled(width, d) * scaled(height, d) > MaxDrawnPicturePixels)
        d *= 2;
    return d;
}

Result<Picture> DecodeJpegScaled(std::span<const std::uint8_t> data, std::size_t* consumed,
                                 int boxWidth, int boxHeight);

} // namespace

Result<Picture> DecodeJpeg(std::span<const std::uint8_t> data, std::size_t* consumed)
{
    return DecodeJpegScaled(data, consumed, 0, 0);
}

namespace {

// boxWidth 0: the full size.
Result<Picture> DecodeJpegScaled(std::span<const std::uint8_t> data, std::size_t* consumed,
                                 int boxWidth, int boxHeight)
{
    if (!IsJpeg(data))
        return Failure {MsgBadPicture};
    auto state = std::make_unique<JpegDecodeState>();
    Picture picture;
    JpegDecodeState* s = state.get();
    Picture* out = &picture;
    s->info.err = jpeg_std_error(&s->err.mgr);
    s->err.mgr.error_exit = JpegErrorExit;
    s->err.mgr.emit_message = JpegSilent;
    if (setjmp(s->err.jump))
        return Failure {MsgBadPicture};
    jpeg_create_decompress(&s->info);
    s->created = true;
    jpeg_mem_src(&s->info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Failure {MsgBadPicture};
    if (!SizeAllowed(s->info.image_width, s->info.image_height))
        return Failure {MsgPictureTooLarge};
    s->info.out_color_space = JCS_RGB; // grey and CMYK-less colour pictures come out as RGB
    if (boxWidth > 0) {
        s->info.scale_num = 1;
        s->info.scale_denom =
            ScaleDenominator(s->info.image_width, s->info.image_height, boxWidth, boxHeight);
    }
    jpeg_start_decompress(&s->info);
    if (s->info.output_components != 3)
        return Failure {MsgBadPicture};
    out->width = static_cast<int>(s->info.output_width);
    out->height = static_cast<int>(s->info.output_height);
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    while (s->info.output_scanline < s->info.output_height) {
        JSAMPROW row = out->rgb.data() + static_cast<std::size_t>(s->info.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&s->info, &row, 1);
    }
    jpeg_finish_decompress(&s->info);
    if (consumed)
        *consumed = data.size() - s->info.src->bytes_in_buffer;
    return picture;
}

} // namespace

Result<Picture> DecodePictureToFit(std::span<const std::uint8_t> data, int boxWidth, int boxHeight)
{
    if (IsJpeg(data))
        return DecodeJpegScaled(data, nullptr, std::max(1, boxWidth), std::max(1, boxHeight));
    if (!IsPng(data))
        return Failure {MsgBadPicture};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Failure {MsgBadPicture};
    const bool tooLarge =
        static_cast<std::int64_t>(image.width) * image.height > MaxDrawnPicturePixels;
    png_image_free(&image);
    if (tooLarge)
        return Failure {MsgPictureTooLarge};
    return DecodePng(data);
}

Result<Picture> DecodePicture(std::span<const std::uint8_t> data)
{
    if (IsPng(data))
        return DecodePng(data);
    if (IsJpeg(data))
        return DecodeJpeg(data);
    return Failure {MsgBadPicture};
}

Result<Picture> ReadPictureFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failure {"Bilddatei kann nicht gelesen werden: " + file.string()};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        return Failure {"Bilddatei kann nicht gelesen werden: " + file.string()};
    return DecodePicture(bytes);
}

Result<std::vector<std::uint8_t>> EncodeJpegRows(const std::uint8_t* rows, int width, int height,
                                                 std::size_t stride, PixelLayout layout, int quality)
{
    if (!SizeAllowed(width, height) || rows == nullptr)
        return Failure {MsgBadPicture};
    auto state = std::make_unique<JpegEncodeState>();
    JpegEncodeState* s = state.get();
    s->info.err = jpeg_std_error(&s->err.mgr);
    s->err.mgr.error_exit = JpegErrorExit;
    s->err.mgr.emit_message = JpegSilent;
    if (setjmp(s->err.jump))
        return Failure {"JPEG-Bild kann nicht geschrieben werden"};
    jpeg_create_compress(&s->info);
    s->created = true;
    jpeg_mem_dest(&s->info, &s->buffer, &s->size);
    s->info.image_width = static_cast<JDIMENSION>(width);
    s->info.image_height = static_cast<JDIMENSION>(height);
    if (layout == PixelLayout::Rgb32) {
        s->info.input_components = 4;
        s->info.in_color_space
            = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    } else {
        s->info.input_components = 3;
        s->info.in_color_space = JCS_RGB;
    }
    jpeg_set_defaults(&s->info);
    jpeg_set_quality(&s->info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&s->info, TRUE);
    while (s->info.next_scanline < s->info.image_height) {
        auto row = const_cast<JSAMPROW>(rows + s->info.next_scanline * stride);
        jpeg_write_scanlines(&s->info, &row, 1);
    }
    jpeg_finish_compress(&s->info);
    return std::vector<std::uint8_t>(s->buffer, s->buffer + s->size);
}

Result<std::vector<std::uint8_t>> EncodeJpeg(const Picture& picture, int quality)
{
    if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
        return Failure {MsgBadPicture};
    return EncodeJpegRows(picture.rgb.data(), picture.width, picture.height,
                          static_cast<std::size_t>(picture.width) * 3, PixelLayout::Rgb, quality);
}

} // namespace kavor
