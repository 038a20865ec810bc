#include "picture.h"

#include "input_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <jpeglib.h>
#include <png.h>

namespace kavor {

namespace {

const char* const MsgBadPicture = "Bilddaten fehlerhaft oder Bildformat unbekannt";
const char* const MsgPictureTooLarge = PictureTooLargeText;

// A progressive JPEG is decoded by going over the whole image once per scan: a small file of
// many thousands of scans would take minutes. No encoder writes more than a few dozen.
constexpr int MaxJpegScans = 500;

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

// Routes the codec's errors to `err` (the caller sets its jump before the first libjpeg call).
template <class Info> void UseJpegError(Info& info, JpegError& err)
{
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilent;
}

void JpegScanLimit(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MaxJpegScans)
        JpegErrorExit(info);
}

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

std::int64_t Reduced(std::int64_t side, std::int64_t by)
{
    return (side + by - 1) / by;
}

// Everything that lives across setjmp is plain data owned outside the jump's scope.
struct JpegDecodeState
{
    jpeg_decompress_struct info;
    JpegError err;
    jpeg_progress_mgr progress;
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

// The denominator of the JPEG decoding scale for `fit`, or 0 when even 1/8 is too large.
unsigned JpegScale(std::int64_t width, std::int64_t height, const PictureFit& fit)
{
    unsigned d = 1;
    if (fit.coverWidth > 0 && fit.coverHeight > 0) {
        for (unsigned candidate : {8u, 4u, 2u}) {
            if (Reduced(width, candidate) >= fit.coverWidth
                && Reduced(height, candidate) >= fit.coverHeight) {
                d = candidate;
                break;
            }
        }
    }
    while (d < 8 && Reduced(width, d) * Reduced(height, d) > fit.maxPixels)
        d *= 2;
    return Reduced(width, d) * Reduced(height, d) <= fit.maxPixels ? d : 0;
}

// What libjpeg keeps of the whole image while it decodes one that comes in several scans
// (progressive, or components in scans of their own): every coefficient block of every
// component, rounded up to whole sampling units.
std::int64_t JpegWorkBytes(j_decompress_ptr info)
{
    if (!jpeg_has_multiple_scans(info))
        return 0;
    std::int64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& comp = info->comp_info[c];
        const std::int64_t across =
            Reduced(comp.width_in_blocks, comp.h_samp_factor) * comp.h_samp_factor;
        const std::int64_t down =
            Reduced(comp.height_in_blocks, comp.v_samp_factor) * comp.v_samp_factor;
        bytes += across * down * static_cast<std::int64_t>(sizeof(JBLOCK));
    }
    return bytes;
}

Result<Picture> DecodeJpegWithin(std::span<const std::uint8_t> data, std::size_t* consumed,
                                 const PictureFit& fit)
{
    if (!IsJpeg(data))
        return Failure {MsgBadPicture};
    auto state = std::make_unique<JpegDecodeState>();
    Picture picture;
    JpegDecodeState* s = state.get();
    Picture* out = &picture;
    UseJpegError(s->info, s->err);
    if (setjmp(s->err.jump))
        return Failure {MsgBadPicture};
    jpeg_create_decompress(&s->info);
    s->created = true;
    s->progress.progress_monitor = JpegScanLimit;
    s->info.progress = &s->progress;
    jpeg_mem_src(&s->info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Failure {MsgBadPicture};
    if (!SizeAllowed(s->info.image_width, s->info.image_height)
        || JpegWorkBytes(&s->info) > MaxDecodeWorkBytes)
        return Failure{MsgPictureTooLarge};
    const unsigned scale = JpegScale(s->info.image_width, s->info.image_height, fit);
    if (scale == 0)
        return Failure {MsgPictureTooLarge};
    s->info.out_color_space = JCS_RGB; // grey and CMYK-less colour pictures come out as RGB
    s->info.scale_num = 1;
    s->info.scale_denom = scale;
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

// The whole PNG at once, through libpng's simplified reader.
Result<Picture> DecodePngWhole(std::span<const std::uint8_t> data)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Failure{MsgBadPicture};
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return Failure{MsgBadPicture};
    }
    return picture;
}

struct PngReadState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    std::vector<std::uint8_t> row;     // one row as RGBA
    std::vector<std::uint64_t> sums;   // R, G, B sums of the output row being collected
    std::vector<std::uint64_t> counts; // pixels summed per output pixel
    ~PngReadState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (length > s->data.size() - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data.data() + s->pos, length);
    s->pos += length;
}

void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) { }

// The PNG reduced by `by` each way while it is read: each output pixel is the mean of its
// by x by pixels (laid over white), so only a row and the output are ever held. An interlaced
// PNG comes in seven passes over the whole image and cannot be reduced so: it is read whole
// when `fitsWhole`, and refused otherwise.
Result<Picture> DecodePngReduced(std::span<const std::uint8_t> data, int by, bool fitsWhole)
{
    auto state = std::make_unique<PngReadState>();
    Picture picture;
    PngReadState* s = state.get();
    Picture* out = &picture;
    s->data = data;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!s->png)
        return Failure{MsgBadPicture};
    s->info = png_create_info_struct(s->png);
    if (!s->info)
        return Failure{MsgBadPicture};
    if (setjmp(png_jmpbuf(s->png)))
        return Failure {MsgBadPicture};
    png_set_read_fn(s->png, s, PngRead);
    png_read_info(s->png, s->info);
    const png_uint_32 width = png_get_image_width(s->png, s->info);
    const png_uint_32 height = png_get_image_height(s->png, s->info);
    if (!SizeAllowed(width, height))
        return Failure{MsgPictureTooLarge};
    if (png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE) {
        if (fitsWhole)
            return DecodePngWhole(data);
        return Failure{MsgPictureTooLarge};
    }
    const int colorType = png_get_color_type(s->png, s->info);
    png_set_expand(s->png); // palette and low bit depths to 8 bits, transparency to alpha
    png_set_strip_16(s->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(s->png);
    png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER); // where there is none
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != static_cast<png_size_t>(width) * 4)
        return Failure{MsgBadPicture};

    const auto outWidth = static_cast<std::size_t>(Reduced(width, by));
    const auto outHeight = static_cast<std::size_t>(Reduced(height, by));
    out->width = static_cast<int>(outWidth);
    out->height = static_cast<int>(outHeight);
    out->rgb.resize(outWidth * outHeight * 3);
    s->row.resize(static_cast<std::size_t>(width) * 4);
    s->sums.assign(outWidth * 3, 0);
    s->counts.assign(outWidth, 0);
    std::size_t outRow = 0;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(s->png, s->row.data(), nullptr);
        const std::uint8_t* p = s->row.data();
        for (png_uint_32 x = 0; x < width; ++x, p += 4) {
            const std::uint32_t a = p[3];
            const std::size_t o = x / static_cast<png_uint_32>(by);
            for (int c = 0; c < 3; ++c)
                s->sums[o * 3 + c] += (p[c] * a + 255 * (255 - a) + 127) / 255;
            ++s->counts[o];
        }
        if ((y + 1) % static_cast<png_uint_32>(by) != 0 && y + 1 != height)
            continue;
        std::uint8_t* target = out->rgb.data() + outRow * outWidth * 3;
        for (std::size_t o = 0; o < outWidth; ++o) {
            const std::uint64_t n = s->counts[o];
            for (int c = 0; c < 3; ++c)
                target[o * 3 + c] = static_cast<std::uint8_t>((s->sums[o * 3 + c] + n / 2) / n);
        }
        std::fill(s->sums.begin(), s->sums.end(), 0);
        std::fill(s->counts.begin(), s->counts.end(), 0);
        ++outRow;
    }
    return picture;
}

Result<Picture> DecodePng(std::span<const std::uint8_t> data, const PictureFit& fit)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Failure {MsgBadPicture};
    const std::int64_t width = image.width, height = image.height;
    png_image_free(&image);
    if (!SizeAllowed(width, height))
        return Failure {MsgPictureTooLarge};
    const std::int64_t maxPixels = std::max<std::int64_t>(1, fit.maxPixels);
    std::int64_t by = 1;
    if (fit.coverWidth > 0 && fit.coverHeight > 0)
        by = std::max<std::int64_t>(1, std::min(width / fit.coverWidth, height / fit.coverHeight));
    while (Reduced(width, by) * Reduced(height, by) > maxPixels)
        ++by;
    if (by == 1)
        return DecodePngWhole(data);
    return DecodePngReduced(data, static_cast<int>(by), width * height <= maxPixels);
}

} // namespace

PictureFit FitForBox(int boxWidth, int boxHeight)
{
    return {std::max(1, boxWidth), std::max(1, boxHeight), MaxDrawnPicturePixels};
}

PictureFit FitForPrint(double widthMm, double heightMm)
{
    // A box of no size, or of a size no page has, is held to sane values.
    auto side = [](double mm) {
        return std::isfinite(mm) ? std::clamp(mm, 0.0, 10000.0) * RecordPixelsPerMm : 0.0;
    };
    const double cover = std::ceil(side(widthMm)) * std::ceil(side(heightMm));
    const double pixels = std::clamp(cover, static_cast<double>(MinRecordedPicturePixels),
                                     static_cast<double>(MaxRecordedPicturePixels));
    return {0, 0, static_cast<std::int64_t>(pixels)};
}

Result<Picture> DecodeJpeg(std::span<const std::uint8_t> data, std::size_t* consumed)
{
    return DecodeJpegWithin(data, consumed, {});
}

Result<Picture> DecodePicture(std::span<const std::uint8_t> data, const PictureFit& fit)
{
    if (IsPng(data))
        return DecodePng(data, fit);
    if (IsJpeg(data))
        return DecodeJpegWithin(data, nullptr, fit);
    return Failure {MsgBadPicture};
}

namespace {

std::uint32_t BigEndian(std::span<const std::uint8_t> at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8)
        | at[3];
}

// The size a picture's first bytes claim: a PNG's header chunk, or the frame header of a JPEG
// when it lies within them. Nothing when they do not tell.
std::optional<std::pair<std::int64_t, std::int64_t>> ClaimedSize(std::span<const std::uint8_t> head)
{
    if (IsPng(head)) {
        if (head.size() < 24 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        return std::pair<std::int64_t, std::int64_t>{BigEndian(head.subspan(16)),
                                                     BigEndian(head.subspan(20))};
    }
    // JPEG marker segments carry their length, up to the frame header (any SOFn but the
    // Huffman, arithmetic-coding and JPG markers C4, C8, CC).
    std::size_t i = 2;
    while (i + 4 <= head.size() && head[i] == 0xFF) {
        const std::uint8_t marker = head[i + 1];
        if (marker == 0xFF) {
            ++i; // a fill byte
            continue;
        }
        const std::size_t length = (std::size_t{head[i + 2]} << 8) | head[i + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            if (i + 9 > head.size())
                return std::nullopt;
            return std::pair<std::int64_t, std::int64_t>{
                (std::int64_t{head[i + 7]} << 8) | head[i + 8],
                (std::int64_t{head[i + 5]} << 8) | head[i + 6]};
        }
        if (length < 2)
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

} // namespace

Result<std::vector<std::uint8_t>> ReadPictureBytes(const std::filesystem::path& file)
{
    const auto unreadable = [&] {
        return Failure{"Bilddatei kann nicht gelesen werden: " + file.string()};
    };
    // A plain file only: a pipe would block the opening, a device never ends.
    InputFile in(file);
    if (!in.IsOpen())
        return unreadable();
    const std::uint64_t size = in.Size();
    if (size > MaxPictureFileBytes)
        return Failure{MsgPictureTooLarge};
    // The header first: a file that is no picture, or claims too many pixels, is not read on.
    constexpr std::size_t HeadBytes = 64 * 1024;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, HeadBytes)));
    if (!in.ReadExactly(bytes.data(), bytes.size()))
        return unreadable();
    if (!IsPng(bytes) && !IsJpeg(bytes))
        return Failure{MsgBadPicture};
    if (const auto claimed = ClaimedSize(bytes);
        claimed && !SizeAllowed(claimed->first, claimed->second))
        return Failure{claimed->first > 0 && claimed->second > 0 ? MsgPictureTooLarge
                                                                 : MsgBadPicture};
    const std::size_t head = bytes.size();
    bytes.resize(static_cast<std::size_t>(size));
    if (!in.ReadExactly(bytes.data() + head, static_cast<std::size_t>(size - head)))
        return unreadable();
    return bytes;
}

Result<Picture> ReadPictureFile(const std::filesystem::path& file, const PictureFit& fit)
{
    const auto bytes = ReadPictureBytes(file);
    if (!bytes)
        return Failure{bytes.Error()};
    return DecodePicture(*bytes, fit);
}

std::optional<std::size_t> JpegLength(std::span<const std::uint8_t> data)
{
    if (!IsJpeg(data))
        return std::nullopt;
    {
        // The header must read, as a decoder would begin; that allocates nothing large.
        auto state = std::make_unique<JpegDecodeState>();
        JpegDecodeState* s = state.get();
        UseJpegError(s->info, s->err);
        if (setjmp(s->err.jump))
            return std::nullopt;
        jpeg_create_decompress(&s->info);
        s->created = true;
        jpeg_mem_src(&s->info, data.data(), static_cast<unsigned long>(data.size()));
        if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
            return std::nullopt;
    }
    // Marker segments carry their length; after a start of scan the entropy-coded data run to
    // the next marker (0xFF followed by neither 0x00, a stuffed byte, nor a restart marker).
    std::size_t i = 2;
    const std::size_t n = data.size();
    while (i < n) {
        if (data[i] != 0xFF) {
            ++i; // bytes between segments are skipped, as a decoder skips them
            continue;
        }
        while (i < n && data[i] == 0xFF)
            ++i; // fill bytes
        if (i >= n)
            break;
        const std::uint8_t marker = data[i++];
        if (marker == 0xD9)
            return i;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (i + 2 > n)
            break;
        const std::size_t length = (std::size_t{data[i]} << 8) | data[i + 1];
        if (length < 2)
            return std::nullopt;
        i += length;
        if (marker != 0xDA)
            continue;
        while (i + 1 < n
               && !(data[i] == 0xFF && data[i + 1] != 0x00
                    && !(data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7)))
            ++i;
        if (i + 1 >= n)
            break;
    }
    return n;
}

Result<std::vector<std::uint8_t>> EncodeJpegRows(const std::uint8_t* rows, int width, int height,
                                                 std::size_t stride, PixelLayout layout, int quality)
{
    if (!SizeAllowed(width, height) || rows == nullptr)
        return Failure {MsgBadPicture};
    auto state = std::make_unique<JpegEncodeState>();
    JpegEncodeState* s = state.get();
    UseJpegError(s->info, s->err);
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
