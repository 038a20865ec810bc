#include "picture.h"

#include "input_file.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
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

// What the decoder's progress monitor keeps: libjpeg calls it before each row of a scan it
// reads in and before each row it puts out, so it sees every scan begin.
struct JpegProgress
{
    jpeg_progress_mgr mgr; // first: libjpeg hands the monitor a pointer to it
    const DecodePoll* stop = nullptr;
    bool stopped = false;
    bool tooCostly = false;      // more scans, or blocks in them, than a decoder goes through
    std::exception_ptr thrown;   // by the poll: thrown again once the decoder is left
    int scan = 0;                // the last scan counted
    std::int64_t blockScans = 0; // blocks the scans so far go over
};

// The blocks a scan goes over: every block of each of its components.
std::int64_t ScanBlocks(j_decompress_ptr info)
{
    std::int64_t blocks = 0;
    for (int c = 0; c < info->comps_in_scan; ++c) {
        const jpeg_component_info* comp = info->cur_comp_info[c];
        blocks += static_cast<std::int64_t>(comp->width_in_blocks) * comp->height_in_blocks;
    }
    return blocks;
}

void JpegMonitor(j_common_ptr common)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* p = reinterpret_cast<JpegProgress*>(info->progress);
    if (info->input_scan_number != p->scan) {
        p->scan = info->input_scan_number;
        p->blockScans += ScanBlocks(info);
        if (p->scan > MaxJpegScans || p->blockScans > MaxDecodeBlockScans) {
            p->tooCostly = true;
            JpegErrorExit(common);
        }
    }
    if (!p->stop || !*p->stop)
        return;
    // An exception cannot unwind through the decoder: it is kept and thrown again outside.
    try {
        p->stopped = (*p->stop)();
    } catch (...) {
        p->thrown = std::current_exception();
    }
    if (p->stopped || p->thrown)
        JpegErrorExit(common);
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
    JpegProgress progress;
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

// The denominator of the JPEG decoding scale: the smallest picture that still has `target`'s
// pixels each way, reduced further while it has more than maxPixels; 0 when even 1/8 has more.
unsigned JpegScale(std::int64_t width, std::int64_t height, PictureSize target,
                   std::int64_t maxPixels)
{
    unsigned d = 1;
    for (unsigned candidate : {8u, 4u, 2u}) {
        if (Reduced(width, candidate) >= target.width
            && Reduced(height, candidate) >= target.height) {
            d = candidate;
            break;
        }
    }
    while (d < 8 && Reduced(width, d) * Reduced(height, d) > maxPixels)
        d *= 2;
    return Reduced(width, d) * Reduced(height, d) <= maxPixels ? d : 0;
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

// Walks the marker segments of a JPEG from its start: visit(marker, segment) for each segment
// that carries a length (its bytes after the length, cut where data ends); the entropy-coded
// data after a start of scan run to the next marker (0xFF followed by neither 0x00, a stuffed
// byte, nor a restart marker). Gives the length up to and including the end marker, or all of
// data when it is cut off before it (a decoder reads such an image to its end); empty when a
// segment's length is impossible.
template <class Visit>
std::optional<std::size_t> WalkJpeg(std::span<const std::uint8_t> data, Visit&& visit)
{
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
        visit(marker, data.subspan(i + 2, std::min(length - 2, n - (i + 2))));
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

// What the scan headers of data claim before anything is decoded: whether there are more scans
// than a decoder goes through, or more blocks in them together than MaxDecodeBlockScans (the
// components as the frame header made them).
bool TooManyScans(j_decompress_ptr info, std::span<const std::uint8_t> data)
{
    int scans = 0;
    std::int64_t blockScans = 0;
    WalkJpeg(data, [&](std::uint8_t marker, std::span<const std::uint8_t> segment) {
        if (marker != 0xDA || segment.empty())
            return;
        ++scans;
        for (std::size_t k = 0; k < segment[0] && 1 + 2 * k < segment.size(); ++k) {
            for (int c = 0; c < info->num_components; ++c) {
                const jpeg_component_info& comp = info->comp_info[c];
                if (comp.component_id == segment[1 + 2 * k]) {
                    blockScans +=
                        static_cast<std::int64_t>(comp.width_in_blocks) * comp.height_in_blocks;
                    break;
                }
            }
        }
    });
    return scans > MaxJpegScans || blockScans > MaxDecodeBlockScans;
}

Result<Picture> DecodeJpegWithin(std::span<const std::uint8_t> data, std::size_t* consumed,
                                 const PictureFit& fit, const DecodePoll& stop)
{
    if (!IsJpeg(data))
        return Failure {MsgBadPicture};
    auto state = std::make_unique<JpegDecodeState>();
    Picture picture;
    JpegDecodeState* s = state.get();
    Picture* out = &picture;
    UseJpegError(s->info, s->err);
    if (setjmp(s->err.jump)) {
        if (s->progress.thrown)
            std::rethrow_exception(s->progress.thrown);
        if (s->progress.stopped)
            return Failure{PictureStoppedText};
        return Failure{s->progress.tooCostly ? MsgPictureTooLarge : MsgBadPicture};
    }
    jpeg_create_decompress(&s->info);
    s->created = true;
    s->progress.mgr.progress_monitor = JpegMonitor;
    s->progress.stop = &stop;
    s->info.progress = &s->progress.mgr;
    jpeg_mem_src(&s->info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Failure {MsgBadPicture};
    if (!SizeAllowed(s->info.image_width, s->info.image_height)
        || JpegWorkBytes(&s->info) > MaxDecodeWorkBytes || TooManyScans(&s->info, data))
        return Failure{MsgPictureTooLarge};
    const PictureSize size{static_cast<int>(s->info.image_width),
                           static_cast<int>(s->info.image_height)};
    const unsigned scale = JpegScale(size.width, size.height, FittedSize(size, fit), fit.maxPixels);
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
Result<Picture> DecodePngReduced(std::span<const std::uint8_t> data, int by, bool fitsWhole,
                                 const DecodePoll& stop)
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
        if (stop && stop())
            return Failure{PictureStoppedText};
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

Result<Picture> DecodePng(std::span<const std::uint8_t> data, const PictureFit& fit,
                          const DecodePoll& stop)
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
    const PictureSize target = FittedSize({static_cast<int>(width), static_cast<int>(height)}, fit);
    std::int64_t by =
        std::max<std::int64_t>(1, std::min(width / target.width, height / target.height));
    // Drawn, a PNG is reduced by a power of two as a JPEG is scaled: one decode serves every box
    // up to twice the size (see FitForBox).
    if (!fit.exact)
        by = std::bit_floor(static_cast<std::uint64_t>(by));
    while (Reduced(width, by) * Reduced(height, by) > maxPixels)
        ++by;
    if (by == 1)
        return DecodePngWhole(data);
    return DecodePngReduced(data, static_cast<int>(by), width * height <= maxPixels, stop);
}

// The picture brought down to `size` (no larger than it is): each pixel the mean of the part of
// the picture it stands for, fractions of pixels at its edges weighed by how much of them it
// covers. Rows are reduced one at a time, so beside the result it holds one row's sums.
Picture Resampled(const Picture& from, PictureSize size)
{
    size = {std::min(size.width, from.width), std::min(size.height, from.height)};
    // Where output cell i of `to` begins and ends in source cells of `from`, and their weights.
    struct Span
    {
        int first = 0;
        std::vector<float> weights;
    };
    const auto spans = [](int from, int to) {
        std::vector<Span> out(static_cast<std::size_t>(to));
        const double step = static_cast<double>(from) / to;
        for (int i = 0; i < to; ++i) {
            const double begin = i * step, end = std::min<double>(from, (i + 1) * step);
            Span& span = out[static_cast<std::size_t>(i)];
            span.first = static_cast<int>(begin);
            for (int k = span.first; k < end; ++k)
                span.weights.push_back(static_cast<float>(
                    (std::min<double>(k + 1, end) - std::max<double>(k, begin)) / step));
        }
        return out;
    };
    const std::vector<Span> across = spans(from.width, size.width);
    const std::vector<Span> down = spans(from.height, size.height);
    Picture to;
    to.width = size.width;
    to.height = size.height;
    to.rgb.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    const std::size_t fromRow = static_cast<std::size_t>(from.width) * 3;
    std::vector<float> row(fromRow);
    std::uint8_t* target = to.rgb.data();
    for (const Span& v : down) {
        std::fill(row.begin(), row.end(), 0.0f);
        for (std::size_t k = 0; k < v.weights.size(); ++k) {
            const std::uint8_t* source = from.rgb.data() + (v.first + k) * fromRow;
            for (std::size_t x = 0; x < fromRow; ++x)
                row[x] += v.weights[k] * source[x];
        }
        for (const Span& h : across) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (std::size_t k = 0; k < h.weights.size(); ++k)
                    sum += h.weights[k] * row[(h.first + k) * 3 + c];
                *target++ = static_cast<std::uint8_t>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
            }
        }
    }
    return to;
}

} // namespace

PictureSize FittedSize(PictureSize size, const PictureFit& fit)
{
    const double w = std::max(1, size.width), h = std::max(1, size.height);
    double s = 1;
    if (fit.boxWidth > 0 && fit.boxHeight > 0)
        s = std::min({1.0, fit.boxWidth / w, fit.boxHeight / h});
    // The side the box holds it by comes out as the box's own, whatever the rounding.
    const auto side = [](double n, double scale) {
        return static_cast<int>(std::clamp(std::ceil(n * scale - 1e-6), 1.0, n));
    };
    PictureSize fitted{side(w, s), side(h, s)};
    const auto maxPixels = static_cast<double>(std::max<std::int64_t>(1, fit.maxPixels));
    if (static_cast<double>(fitted.width) * fitted.height > maxPixels) {
        const double m = std::sqrt(maxPixels / (w * h));
        fitted = {std::max(1, static_cast<int>(w * m)), std::max(1, static_cast<int>(h * m))};
    }
    return fitted;
}

PictureFit FitForBox(int boxWidth, int boxHeight)
{
    return {std::max(1, boxWidth), std::max(1, boxHeight), MaxDrawnPicturePixels};
}

PictureFit FitForPrint(double widthMm, double heightMm)
{
    // A box of no size, or of a size no page has, is held to sane values.
    auto side = [](double mm) {
        const double pixels =
            std::isfinite(mm) ? std::clamp(mm, 0.0, 10000.0) * RecordPixelsPerMm : 0.0;
        return std::max(1, static_cast<int>(std::ceil(pixels - 1e-6)));
    };
    return {side(widthMm), side(heightMm), MaxRecordedPicturePixels, true};
}

Result<Picture> DecodeJpeg(std::span<const std::uint8_t> data, std::size_t* consumed)
{
    return DecodeJpegWithin(data, consumed, {}, {});
}

Result<Picture> DecodePicture(std::span<const std::uint8_t> data, const PictureFit& fit,
                              const DecodePoll& stop)
{
    auto picture = IsPng(data) ? DecodePng(data, fit, stop)
        : IsJpeg(data)         ? DecodeJpegWithin(data, nullptr, fit, stop)
                               : Result<Picture>(Failure{MsgBadPicture});
    if (!picture || !fit.exact)
        return picture;
    const PictureSize size = FittedSize({picture->width, picture->height}, fit);
    if (size.width >= picture->width && size.height >= picture->height)
        return picture;
    return Resampled(*picture, size);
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
    // The caller names the file; the failure says why it gives no bytes.
    const auto unreadable = [] { return Failure{"Die Datei kann nicht gelesen werden."}; };
    // A plain file only: a pipe would block the opening, a device never ends.
    InputFile in(file);
    if (!in.IsOpen())
        return Failure{in.Reason()};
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

std::optional<PictureSize> ClaimedPictureSize(std::span<const std::uint8_t> data)
{
    if (!IsPng(data) && !IsJpeg(data))
        return std::nullopt;
    const auto claimed = ClaimedSize(data);
    if (!claimed || claimed->first < 1 || claimed->second < 1 || claimed->first > INT_MAX
        || claimed->second > INT_MAX)
        return std::nullopt;
    return PictureSize{static_cast<int>(claimed->first), static_cast<int>(claimed->second)};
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
    return WalkJpeg(data, [](std::uint8_t, std::span<const std::uint8_t>) {});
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
