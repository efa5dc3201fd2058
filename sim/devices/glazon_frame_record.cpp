/*
 * Keeps a record on disk of what the display shows: a text log of the layers with a PNG of each
 * layer that has pixels. starts() compares each frame's description with the last one recorded and
 * writes only on a change, so the log grows with distinct pictures and not with frames. The PNG
 * writer builds its file by hand, using zlib for compression and checksums.
 */
#include "sim/devices/glazon_frame_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace sim {

bool glazon_write_png(const std::string& path, uint32_t width, uint32_t height, unsigned channels,
                      const std::vector<uint8_t>& bytes) {
    const size_t row_bytes = size_t(width) * channels;
    // A longer buffer is accepted and its tail ignored; a short one would be read past its end
    // below.
    if (bytes.size() < row_bytes * height || (channels != 3 && channels != 4)) return false;
    std::vector<uint8_t> raw;
    raw.reserve((row_bytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // PNG wants a filter type before each row, 0 meaning unfiltered: a row of 2 RGB pixels
        // becomes 7 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), bytes.begin() + long(y * row_bytes), bytes.begin() + long((y + 1) * row_bytes));
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    // packed_size goes in as the buffer's capacity and comes back as the bytes used, hence the
    // resize after it.
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 1) != Z_OK) return false;
    packed.resize(packed_size);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto be = [](uint8_t* at, uint32_t v) {
        at[0] = uint8_t(v >> 24), at[1] = uint8_t(v >> 16), at[2] = uint8_t(v >> 8), at[3] = uint8_t(v);
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        // Sized up front: the compiler's bounds check misreads growth by insert.
        std::vector<uint8_t> body(4 + data.size());
        std::copy(type, type + 4, body.begin());
        std::copy(data.begin(), data.end(), body.begin() + 4);
        uint8_t len[4], crc[4];
        be(len, uint32_t(data.size()));
        // The CRC covers the type and the data but not the length, so an empty IEND still has a
        // checksum over its four letters.
        be(crc, uint32_t(crc32(0, body.data(), uInt(body.size()))));
        std::fwrite(len, 1, 4, f);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fwrite(crc, 1, 4, f);
    };
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(kSignature, 1, 8, f);
    std::vector<uint8_t> ihdr(13, 0);
    be(&ihdr[0], width);
    be(&ihdr[4], height);
    // Eight bits per channel, colour type 6 for RGBA or 2 for RGB.
    ihdr[8] = 8, ihdr[9] = uint8_t(channels == 4 ? 6 : 2);
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return std::fclose(f) == 0;
}

void GlazonFrameRecord::starts(uint64_t frame, uint32_t background, const std::vector<GlazonShownLayer>& layers,
                               const std::string& white_point) {
    // any_ lets the first picture through even if it equals the default state.
    if (dir_.empty() || (any_ && background == background_ && layers == layers_ && white_point == white_point_)) return;
    any_ = true, background_ = background, layers_ = layers, white_point_ = white_point;
    FILE* f = std::fopen((dir_ + "/swaps.txt").c_str(), "a");
    if (!f) return;
    // The picture number is shared by this picture's log lines and its PNG names, which ties them
    // together.
    const unsigned long long s = ++pictures_, first = frame;
    if (layers.empty()) std::fprintf(f, "%llu - %llu background %06x%s\n", s, first, background, white_point.c_str());
    for (const GlazonShownLayer& l : layers) {
        const char* transform = l.vflip && l.hflip ? "4+5" : l.vflip ? "4" : l.hflip ? "5" : "0";
        std::fprintf(f,
                     "%llu %u %llu src %u %u %u %u dst %u %u %u %u transform %s background %06x format %s alpha %d%s\n",
                     s, l.input, first, l.sx, l.sy, l.sw, l.sh, l.dx, l.dy, l.dw, l.dh, transform, background,
                     l.format.c_str(), int(l.alpha), white_point.c_str());
        if (!l.rgba.empty())
            glazon_write_png(dir_ + "/swap-" + std::to_string(s) + "-layer-" + std::to_string(l.input) + ".png", l.sw,
                             l.sh, 4, l.rgba);
    }
    std::fclose(f);
}

}  // namespace sim
