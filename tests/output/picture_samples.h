// picture_samples.h: pictures made in code for the tests and benchmarks: those that cost a
// decoder or a document far more than their bytes (the files of the memory and time faults, kept
// as fuzzing seeds too), and a camera photo.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "picture.h"

namespace kavor::test {

// A JPEG of 16 x 16 pixels, progressive or baseline, whose frame header then claims
// side x side: a file of a few hundred bytes that asks a decoder for a whole image's memory.
inline std::vector<std::uint8_t> JpegClaiming(int side, bool progressive, bool subsampled = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (!subsampled)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 128});
    while (info.next_scanline < 16) {
        auto row = rgb.data() + info.next_scanline * 16 * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<std::uint8_t>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<std::uint8_t>(side & 0xFF);
            break;
        }
    }
    return jpeg;
}

// A grey progressive JPEG of width x height mid-grey pixels, written by hand: its AC
// coefficients come in `bands` spectral bands, each in a first scan that leaves out `bits` low
// bits and one refinement scan per bit left out, after one scan of the DC coefficients:
// 1 + bands * (bits + 1) scans. The AC scans are runs of empty blocks (15 bits for 32,767
// blocks), so a file of a few hundred kilobytes makes a decoder go over every block of a large
// image in each of hundreds of scans.
inline std::vector<std::uint8_t> RefinementJpeg(int width, int height, int bands, int bits)
{
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& body) {
        const std::size_t length = body.size() + 2;
        out.insert(out.end(),
                   {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length & 0xFF)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    segment(0xC2,
            {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
             static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11,
             0});
    // DC: one code "0" for a difference of nothing. AC: EOB0 to EOB14, four bits each.
    std::vector<std::uint8_t> dc(17, 0), ac(17, 0);
    dc[1] = 1;
    dc.push_back(0x00);
    ac[0] = 0x10;
    ac[4] = 15;
    for (std::uint8_t k = 0; k <= 14; ++k)
        ac.push_back(static_cast<std::uint8_t>(k << 4));
    segment(0xC4, dc);
    segment(0xC4, ac);

    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bitBuffer = (bitBuffer << 1) | ((value >> i) & 1);
            if (++bitCount == 8) {
                out.push_back(static_cast<std::uint8_t>(bitBuffer));
                if ((bitBuffer & 0xFF) == 0xFF)
                    out.push_back(0x00); // stuffed
                bitBuffer = bitCount = 0;
            }
        }
    };
    const auto flush = [&] {
        if (bitCount > 0)
            put(0x7F, 8 - bitCount); // padded with ones
    };
    const std::int64_t blocks = static_cast<std::int64_t>((width + 7) / 8) * ((height + 7) / 8);
    const auto scan = [&](int ss, int se, int ah, int al) {
        segment(0xDA,
                {1, 1, 0x00, static_cast<std::uint8_t>(ss), static_cast<std::uint8_t>(se),
                 static_cast<std::uint8_t>(ah << 4 | al)});
        if (ss == 0) {
            for (std::int64_t b = 0; b < blocks; ++b)
                put(0, 1);
        } else {
            // Runs of empty blocks: EOBk (code k) says 2^k blocks plus k bits more.
            for (std::int64_t left = blocks; left > 0;) {
                const auto run = static_cast<std::uint32_t>(std::min<std::int64_t>(left, 32767));
                int k = 0;
                while ((run >> (k + 1)) != 0)
                    ++k;
                put(static_cast<std::uint32_t>(k), 4);
                put(run - (1u << k), k);
                left -= run;
            }
        }
        flush();
    };
    scan(0, 0, 0, 0);
    for (int b = 0; b < bands; ++b) {
        const int ss = 1 + b * 63 / bands, se = (b + 1) * 63 / bands;
        scan(ss, se, 0, bits);
        for (int al = bits - 1; al >= 0; --al)
            scan(ss, se, al + 1, al);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A grey PNG of width x height pixels, row y as row(y) gives it.
template <class Row>
std::vector<std::uint8_t> GreyPngOf(int width, int height, bool interlaced, Row&& row)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A grey PNG of width x height black pixels: large, and compressed to a thousandth.
inline std::vector<std::uint8_t> GreyPng(int width, int height, bool interlaced = false)
{
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 0);
    return GreyPngOf(width, height, interlaced, [&](int) { return row.data(); });
}

// A grey PNG of width x height pixels tiled with one tile of 8 x 8 pixels of noise: the PNG
// compresses it to a few bytes a row, a JPEG (whose blocks are the tiles) keeps the noise of
// each block, some 6 bits a pixel.
inline std::vector<std::uint8_t> NoiseTiledPng(int width, int height)
{
    std::vector<std::vector<std::uint8_t>> rows(
        8, std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
    std::uint32_t seed = 12345;
    std::uint8_t tile[8][8];
    for (auto& line : tile)
        for (auto& v : line)
            v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = tile[y][x % 8];
    return GreyPngOf(width, height, false,
                     [&](int y) { return rows[static_cast<std::size_t>(y % 8)].data(); });
}

// A camera photo of 16 Mpx (4618 x 3464) in about 2 MB: light and shade with a grain of noise;
// `seed` gives each photo bytes of its own.
inline std::vector<std::uint8_t> Photo16Mpx(std::uint32_t seed = 7)
{
    Picture p;
    p.width = 4618;
    p.height = 3464;
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    std::uint8_t* out = p.rgb.data();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int grain = static_cast<int>((seed = seed * 1103515245 + 12345) >> 28);
            *out++ = static_cast<std::uint8_t>((x / 20 + grain) & 0xFF);
            *out++ = static_cast<std::uint8_t>((y / 15 + grain) & 0xFF);
            *out++ = static_cast<std::uint8_t>(((x + y) / 40) & 0xFF);
        }
    return EncodeJpeg(p, 85).Value();
}

} // namespace kavor::test
