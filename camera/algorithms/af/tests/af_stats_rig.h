// A frame's statistics buffer as the AF core reads it, written from the
// layout: the header's AF words, the optional blocks that push the window
// records back, and the sixteen 236-byte window records. A window of
// 2048 x 4096 pixels (2^21 quads) gives its luma filter sums back as its
// scores unchanged and its colour-plane sums x 128.
#pragma once
#include <string.h>

#include <vector>

#include "camera/foundation/records/stats_header.h"

namespace aftest {

class StatsRig {
public:
    static constexpr uint32_t kMisc = 82048;  // the misc area: the variable block in front of the records
    static constexpr uint32_t kRecords = 0x14C0, kRecord = 236;
    static constexpr uint16_t kWide = 2048, kHigh = 4096;

    StatsRig() : buf(kMisc + kRecords + 16 * kRecord, 0) {
        U32(0x3F90, kMisc);
        U16(250, 0xFFFF), U16(256, 0xFFFF), U16(298, 0xFFFF);
    }

    // Writes past the buffer (blocks in front pushing the records out) are
    // dropped.
    void U16(uint64_t at, uint16_t v) { Put(at, &v, 2); }
    void U32(uint64_t at, uint32_t v) { Put(at, &v, 4); }
    void U64(uint64_t at, uint64_t v) { Put(at, &v, 8); }
    void Put(uint64_t at, const void* v, size_t n) {
        if (at <= buf.size() && n <= buf.size() - at) memcpy(&buf[at], v, n);
    }
    uint64_t Record(unsigned w) const { return Front() + kRecords + uint64_t{kRecord} * w; }
    // The blocks in front: presence words and sizes as the header gives them.
    uint64_t Front() const {
        auto u16 = [&](uint32_t at) {
            uint16_t v;
            memcpy(&v, &buf[at], 2);
            return v;
        };
        uint32_t var;
        memcpy(&var, &buf[0x3F90], 4);
        return (u16(0xA8) ? u16(0xAA) : 0) + (u16(0x4012) ? u16(0x4014) : 0) + (u16(0xAC) ? 16384u : 0) +
               (u16(0xAE) ? 3072u : 0) + (u16(0x4018) ? 3072u : 0) + (u16(0xB4) ? 4096u : 0) + uint64_t{var};
    }

    void Window(unsigned w, uint16_t width = kWide, uint16_t height = kHigh) {
        U32(68 + 4 * w, uint32_t{width} << 16 | height);
        buf[148 + w] = 1;
    }
    void Off(unsigned w) { U32(68 + 4 * w, 0), buf[148 + w] = 0; }
    // Filter sums: colour planes 0..3 (f 0..3), luma filters 0..3 (f 4..7).
    void Filter(unsigned w, unsigned f, uint64_t v) { U64(Record(w) + 8 * f, v); }
    void FocusValue(unsigned w, unsigned i, uint32_t v) { U32(Record(w) + 80 + 8 * i, v); }
    void Sum(unsigned w, unsigned c, uint64_t s, uint64_t sq) {
        U64(Record(w) + 112 + 8 * c, s), U64(Record(w) + 160 + 8 * c, sq);
    }
    void Counts(unsigned w, uint32_t plane, uint32_t valid) {
        for (unsigned i = 0; i < 4; ++i) U32(Record(w) + 208 + 4 * i, plane);
        U32(Record(w) + 224, valid);
    }
    // Slot scores of a 2048 x 4096 window: slots 0-3 from luma filters 2,
    // 3, 0, 1, slots 6-9 from the planes (a 128th of the score).
    void Slots(unsigned w, const uint64_t slot[10]) {
        static constexpr unsigned kLuma[4] = {6, 7, 4, 5};
        for (unsigned s = 0; s < 4; ++s) Filter(w, kLuma[s], slot[s]);
        for (unsigned p = 0; p < 4; ++p) Filter(w, p, slot[6 + p] >> 7);
    }

    // The dense tile grid, `columns` x `rows` tiles of tw x th pixels, as
    // the block's integral mode leaves it: two summed-area areas appended to
    // the buffer (raw: 40-byte entries, colour-plane sums in the first four
    // words; Bayer-Y: 56-byte entries, luma sums in the first four), entry
    // (c, r) summing tiles 1..c x 1..r, row-major. `tile(c, r, luma,
    // colour)` gives tile (c, r)'s own sums (1-based).
    template <typename Tile>
    void Grid(unsigned columns, unsigned rows, uint32_t tw, uint32_t th, Tile tile) {
        U32(0x22C, 0), U32(0x234, columns * tw), U32(0x23C, tw), U32(0x240, th);
        U32(0x244, columns), U32(0x248, rows);
        const uint64_t raw = buf.size(), bayer = raw + uint64_t{40} * columns * rows;
        buf.resize(bayer + uint64_t{56} * columns * rows, 0);
        U32(0x3FE0, static_cast<uint32_t>(raw)), U32(0x3FE4, 40 * columns * rows);
        U32(0x3FF0, static_cast<uint32_t>(bayer)), U32(0x3FF4, 56 * columns * rows);
        std::vector<uint64_t> sat(uint64_t{columns} * rows * 8, 0);  // luma 0-3, colour 4-7
        for (unsigned r = 1; r <= rows; ++r)
            for (unsigned c = 1; c <= columns; ++c) {
                uint64_t own[8] = {};
                tile(c, r, own, own + 4);
                const uint64_t i = (r - 1) * columns + (c - 1);
                for (unsigned w = 0; w < 8; ++w) {
                    const uint64_t left = c > 1 ? sat[(i - 1) * 8 + w] : 0, up = r > 1 ? sat[(i - columns) * 8 + w] : 0;
                    const uint64_t diag = c > 1 && r > 1 ? sat[(i - columns - 1) * 8 + w] : 0;
                    sat[i * 8 + w] = own[w] + left + up - diag;
                }
                for (unsigned w = 0; w < 4; ++w) {
                    U64(bayer + 56 * i + 8 * w, sat[i * 8 + w]);
                    U64(raw + 40 * i + 8 * w, sat[i * 8 + 4 + w]);
                }
            }
    }
    // Object o's AF region as nx x ny sub-windows of cw x ch tiles from tile
    // (c0, r0), as the set-up maps it: enable, count, the four corner tiles
    // of each sub-window and its size in pixels.
    void SubWindows(unsigned o, unsigned c0, unsigned r0, unsigned cw, unsigned ch, unsigned nx, unsigned ny,
                    uint32_t tw, uint32_t th) {
        U32(0x21C + 4 * o, 1), U32(0x2EC + 4 * o, nx * ny);
        for (unsigned y = 0; y < ny; ++y)
            for (unsigned x = 0; x < nx; ++x) {
                const unsigned k = y * nx + x, a = c0 + x * cw, b = a + cw - 1, t = r0 + y * ch, u = t + ch - 1;
                const unsigned col[4] = {a, b, a, b}, row[4] = {t, t, u, u};
                const uint32_t colAt[4] = {0x2FC, 0xEFC, 0x1AFC, 0x26FC}, rowAt[4] = {0x6FC, 0x12FC, 0x1EFC, 0x2AFC};
                for (unsigned q = 0; q < 4; ++q)
                    U32(colAt[q] + 256 * o + 4 * k, col[q]), U32(rowAt[q] + 512 * o + 4 * k, row[q]);
                U32(0x32FC + 256 * o + 4 * k, cw * tw), U32(0x36FC + 512 * o + 4 * k, ch * th);
            }
    }

    const _FE_3A_Stats_Ridez* Stats() const { return reinterpret_cast<const _FE_3A_Stats_Ridez*>(buf.data()); }
    uint64_t Bytes() const { return buf.size(); }

    std::vector<uint8_t> buf;
};

}  // namespace aftest
