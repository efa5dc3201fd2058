/*
 * Emulates two image blocks, a corner detector and a patch matcher by normalised
 * cross-correlation. run picks one by interrupt source; each loads its images from DRAM through
 * read_plane, finds its output buffer with flat, computes on the host and writes its result list
 * back. The detector also posts counts to registers, while the matcher takes its point positions
 * from tables. A refused setup leaves its reason in the block's result record and writes no
 * output.
 */
#include "sim/devices/isp_registration_blocks.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint32_t kEnable = 1, kAddressBits = 0xFFFFFFC0u, kStrideBits = 0x3FFFFFC0u;
constexpr uint32_t kMaxSide = 8192;
constexpr int kMargin = 3;  // the differences' pixel and the 5 x 5 sums' two
// A key packs x into the low 11 bits and y above them.
constexpr uint32_t kKeyXBits = 11;
constexpr uint32_t kPeakMax = 0xFFFF, kMarginMax = 0x7FFF;

uint32_t bytes_per_pixel(uint32_t format) { return format == 0 ? 1 : 2; }

}  // namespace

void IspRegistrationBlocks::run(unsigned source, unsigned bank) {
    if (source == kKeySource) {
        keys(bank);
        // The line is sent after failed runs too, since key_line then gives the reason.
        if (note_) note_(key_line(bank));
    }
    if (source == kNccSource) correlate(bank);
}

std::string IspRegistrationBlocks::key_line(unsigned bank) const {
    std::string text = "key detector: bank " + std::to_string(bank);
    if (!key_.note.empty()) return text + " wrote nothing: " + key_.note;
    // The best score is not kept in key_; it is read back from the register that keys posted it
    // to, so this must follow keys.
    return text + ", " + std::to_string(key_.width) + "x" + std::to_string(key_.height) + ", " +
           std::to_string(key_.keys) + " keys, best " + std::to_string(reg(kKeyBlock + 0x120, bank));
}

bool IspRegistrationBlocks::read_plane(uint64_t address, uint32_t stride, uint32_t format, uint32_t bx, uint32_t by,
                                       uint32_t width, uint32_t height, Image& im, std::string& why) const {
    const uint32_t bpp = bytes_per_pixel(format);
    // Sizes are checked before anything is allocated, and the comma form sets the reason and
    // returns false in one step.
    if (!width || !height || width > kMaxSide || height > kMaxSide) return why = "no size", false;
    // At two bytes a pixel, an x offset of 16 and a width of 640 need a stride of at least 1312
    // bytes.
    if (stride < (uint64_t{bx} + width) * bpp) return why = "stride short of a line", false;
    // The range covers full strides, so the padding after the last line must lie in DRAM as well.
    const uint64_t first = address + uint64_t{by} * stride, bytes = uint64_t{height} * stride;
    if (!dram_.contains(first, bytes)) return why = "image outside DRAM", false;
    im.width = width, im.height = height;
    im.codes.assign(size_t{width} * height, 0);
    std::vector<uint8_t> line(stride);
    for (uint32_t y = 0; y < height; ++y) {
        dram_.read(first + uint64_t{y} * stride, line.data(), stride);
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &line[size_t{bx + x} * bpp];
            // Two-byte pixels are stored low byte first.
            im.codes[size_t{y} * width + x] = bpp == 1 ? p[0] : uint32_t{p[0]} | uint32_t{p[1]} << 8;
        }
    }
    return true;
}

bool IspRegistrationBlocks::read_kind0(uint64_t block, unsigned bank, Image& im, std::string& why) const {
    // In this layout x and y share word 6, and width and height share word 7, each pair split at
    // bit 16.
    auto w = [&](unsigned i) { return reg(block + 4 * i, bank); };
    if (!(w(0) & kEnable)) return why = "image DMA disabled", false;
    const uint32_t size = w(7);
    return read_plane(w(4) & kAddressBits, w(5) & kStrideBits, w(3) >> 8 & 0xFF, w(6) & 0x1FFF, w(6) >> 16 & 0x1FFF,
                      size & 0x3FFF, size >> 16 & 0x3FFF, im, why);
}

bool IspRegistrationBlocks::read_kind2(uint64_t block, unsigned bank, Image& im, std::string& why) const {
    // Here each of the four values has a word of its own, with wider fields than the other layout.
    auto w = [&](unsigned i) { return reg(block + 4 * i, bank); };
    if (!(w(0) & kEnable)) return why = "image DMA disabled", false;
    return read_plane(w(4) & kAddressBits, w(5) & kStrideBits, w(3) >> 8 & 0xFF, w(6) & 0xFFFFF, w(7) & 0xFFFFF,
                      w(8) & 0xFFFF, w(9) & 0xFFFF, im, why);
}

bool IspRegistrationBlocks::flat(uint64_t block, unsigned bank, uint64_t& address, uint32_t& words) const {
    if (!(reg(block, bank) & kEnable)) return false;
    address = reg(block + 16, bank) & kAddressBits;
    words = reg(block + 20, bank) & 0x3FFFFFF;
    // A zero length counts as no buffer. The length is in words, hence the factor of 4.
    return words && dram_.contains(address, uint64_t{words} * 4);
}

std::vector<uint32_t> IspRegistrationBlocks::table(unsigned bank, uint64_t port, uint32_t count) const {
    std::vector<uint32_t> out;
    for (unsigned t = 0; t < IspTablePorts::kTables; ++t) {
        // A table is found by its port offset rather than by number; if none matches, the result
        // is empty and the caller has no points.
        if (ports_.port(t) != port) continue;
        const uint32_t n = std::min<uint32_t>(count, ports_.entries(t));
        for (uint32_t i = 0; i < n; ++i) out.push_back(ports_.entry(bank, t, 0, i));
    }
    return out;
}

// ---- key detector

uint32_t IspRegistrationBlocks::corner_score(const Image& im, uint32_t x, uint32_t y, uint32_t limit) {
    // The margin keeps all reads below inside the image; a 7 x 7 image has one pixel that can
    // score, at (3, 3).
    if (x < kMargin || y < kMargin || x + kMargin >= im.width || y + kMargin >= im.height) return 0;
    double xx = 0, yy = 0, xy = 0;
    for (uint32_t v = y - 2; v <= y + 2; ++v)
        for (uint32_t u = x - 2; u <= x + 2; ++u) {
            // The cast comes before the subtraction, so a falling slope gives a negative number
            // instead of wrapping.
            const double gx = (static_cast<double>(im.at(u + 1, v)) - im.at(u - 1, v)) / 2;
            const double gy = (static_cast<double>(im.at(u, v + 1)) - im.at(u, v - 1)) / 2;
            xx += gx * gx, yy += gy * gy, xy += gx * gy;
        }
    // This is the smaller eigenvalue of the summed gradient matrix, large only where brightness
    // changes in two directions. Sums xx 5000 and yy 0 (an edge) give 0; 5000 and 5000 with xy 0
    // (a corner) give 5000, which scores 19.
    const double smaller = ((xx + yy) - std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy)) / 2;
    const double score = std::floor(smaller / 256);
    // The limit is compared while the score is still a double, so the cast sees only values below
    // it.
    return score <= 0 ? 0 : score >= limit ? limit : static_cast<uint32_t>(score);
}

void IspRegistrationBlocks::keys(unsigned bank) {
    key_ = {};
    auto r = [&](uint64_t o) { return reg(kKeyBlock + o, bank); };
    Image im;
    if (!read_kind0(kKeyImageDma, bank, im, key_.note)) return;
    key_.width = r(0x00) & 0x1FFF, key_.height = r(0x00) >> 16 & 0x1FFF;
    // The block's own size must agree with the image DMA's, or nothing is written.
    if (key_.width != im.width || key_.height != im.height) return void(key_.note = "size is not the image's");
    uint64_t out = 0;
    uint32_t room = 0;
    if (!flat(kKeyListDma, bank, out, room)) return void(key_.note = "no key list");
    const uint32_t ox = r(0x124) & 0x7FF, oy = r(0x124) >> 16 & 0xFFF;
    const uint32_t cw = r(0x128) & 0xFFF, ch = r(0x128) >> 16 & 0x1FFF;
    const uint32_t across = r(0x12C) & 0x7F, down = r(0x12C) >> 8 & 0x7F;
    const uint32_t gx = r(0x3C) & 0x7FF, gy = r(0x3C) >> 16 & 0xFFF;
    const uint32_t rw = r(0x40) & 0x1FF, rh = r(0x40) >> 16 & 0x3FF;
    const uint32_t floor = r(0x11C) & 0x7FF, limit = r(0x118) & 0xFFFFF;
    uint32_t counts[kRegions][kRegions] = {};
    std::vector<uint32_t> list;
    uint32_t top = 0;
    for (uint32_t cy = 0; cy < down; ++cy)
        for (uint32_t cx = 0; cx < across; ++cx) {
            // Each cell offers one key at most, its best pixel. The comparison is strict, so the
            // first in row order wins a tie and a score of 0 is never taken.
            uint32_t best = 0, bx = 0, by = 0;
            for (uint32_t y = oy + cy * ch; y < oy + (cy + 1) * ch && y < im.height; ++y)
                for (uint32_t x = ox + cx * cw; x < ox + (cx + 1) * cw && x < im.width; ++x)
                    if (const uint32_t s = corner_score(im, x, y, limit); s > best) best = s, bx = x, by = y;
            // Each key takes one word, so room in words is also the limit on keys.
            if (!best || best < floor || list.size() >= room) continue;
            // Keys left of the grid, or a zero region width, fall in column 0, and those past it
            // in the last. With gx 100 and rw 200, x 550 gives 450 / 200 = 2 before the clamp.
            const uint32_t col = std::min<uint32_t>(kRegions - 1, rw && bx >= gx ? (bx - gx) / rw : 0);
            const uint32_t row = std::min<uint32_t>(kRegions - 1, rh && by >= gy ? (by - gy) / rh : 0);
            // Each region has its own quota register. Cells run row by row, so earlier ones use it
            // up first, and a refused cell offers no second choice.
            if (counts[row][col] >= (r(0x44 + 4 * (kRegions * row + col)) & 0xFFFF)) continue;
            ++counts[row][col];
            // Position (100, 3) becomes 100 + 3 x 2048 = 6244.
            list.push_back(bx | by << kKeyXBits);
            // Only accepted keys raise the reported best.
            top = std::max(top, best);
        }
    if (!list.empty()) dram_.write(out, list.data(), list.size() * 4);
    key_.keys = static_cast<uint32_t>(list.size());
    // Posted even when no key was found, so an earlier run's numbers do not remain.
    isp_.poke(kKeyBlock + 0x10C + bank * kBankStride, key_.keys);
    isp_.poke(kKeyBlock + 0x120 + bank * kBankStride, top);
    for (uint32_t row = 0; row < kRegions; ++row)
        for (uint32_t col = 0; col < kRegions; ++col)
            isp_.poke(kKeyBlock + 0xA8 + 0x14 * row + 4 * col + bank * kBankStride, counts[row][col]);
}

// ---- NCC

void IspRegistrationBlocks::match(const Image& a, const Image& b, uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by,
                                  uint32_t na, uint32_t nb, uint32_t out[2]) {
    // Zeroed first: each early return then reads as no match, which correlate tells by the second
    // word.
    out[0] = out[1] = 0;
    // A search window smaller than the template would make the shift count wrap, so it is refused
    // here. The 64-bit sums keep the bounds tests from wrapping.
    if (!na || nb < na || uint64_t{ax} + na > a.width || uint64_t{ay} + na > a.height || uint64_t{bx} + nb > b.width ||
        uint64_t{by} + nb > b.height)
        return;
    // A template of 16 in a window of 24 has 9 shifts on each axis, 81 scores in all.
    const uint32_t n = na * na, shifts = nb - na + 1;
    double mean = 0;
    for (uint32_t v = 0; v < na; ++v)
        for (uint32_t u = 0; u < na; ++u) mean += a.at(ax + u, ay + v);
    mean /= n;
    double tt = 0;
    std::vector<double> t(n);
    // Taking the mean away makes the score independent of a brightness offset between the images.
    for (uint32_t i = 0; i < n; ++i) t[i] = a.at(ax + i % na, ay + i / na) - mean, tt += t[i] * t[i];
    // A template of one even value has no pattern to correlate, and tt would be a zero divisor
    // below.
    if (!(tt > 0)) return;
    std::vector<double> score(size_t{shifts} * shifts, -1);
    uint32_t best = 0;
    for (uint32_t sy = 0; sy < shifts; ++sy)
        for (uint32_t sx = 0; sx < shifts; ++sx) {
            // The window's rows read in place, in the template's order. Its sum
            // is taken in integers: a double's running sum of whole codes is
            // exact as well while it stays below 2^53 (na x na codes of 32 bits
            // at most, na under 2^10), so the mean is the same.
            const uint32_t* window = &b.codes[size_t{by + sy} * b.width + bx + sx];
            uint64_t sum = 0;
            for (uint32_t v = 0; v < na; ++v) {
                const uint32_t* row = window + size_t{v} * b.width;
                for (uint32_t u = 0; u < na; ++u) sum += row[u];
            }
            double m = static_cast<double>(sum);
            m /= n;
            // The products summed in the template's order, as before.
            double ts = 0, ss = 0;
            const double* tv = t.data();
            for (uint32_t v = 0; v < na; ++v) {
                const uint32_t* row = window + size_t{v} * b.width;
                for (uint32_t u = 0; u < na; ++u, ++tv) {
                    const double s = row[u] - m;
                    ts += *tv * s, ss += s * s;
                }
            }
            const size_t k = size_t{sy} * shifts + sx;
            // An even window scores 0 instead of dividing by zero. Dividing by both energies also
            // cancels a contrast factor.
            score[k] = ss > 0 ? ts / std::sqrt(tt * ss) : 0;
            // Strict, so the first of equal scores is kept.
            if (score[k] > score[best]) best = static_cast<uint32_t>(k);
        }
    // With 9 shifts, index 29 is x 2, y 3.
    const uint32_t px = best % shifts, py = best / shifts;
    auto at = [&](int x, int y) { return score[size_t(y) * shifts + size_t(x)]; };
    // The parabola's vertex through the peak and its two neighbours on an axis.
    auto refine = [&](uint32_t p, double left, double peak, double right, bool inside) {
        // Only a negative curvature is a true maximum; otherwise the whole shift is kept. The
        // result is in half pixels: scores 0.5, 0.9, 0.8 around shift 4 give d -0.5 and offset
        // 0.3, so 2 x 4.3 rounds to 9.
        const double d = left - 2 * peak + right;
        const double o = inside && d < 0 ? std::clamp(0.5 * (left - right) / d, -0.5, 0.5) : 0.0;
        return static_cast<uint32_t>(std::lround(2 * (p + o)));
    };
    const double peak = score[best];
    // A peak on the border lacks a neighbour on that axis; the zeros passed in its place are
    // ignored because inside is false.
    const bool ix = px > 0 && px + 1 < shifts, iy = py > 0 && py + 1 < shifts;
    const uint32_t dx = refine(px, ix ? at(int(px) - 1, int(py)) : 0, peak, ix ? at(int(px) + 1, int(py)) : 0, ix);
    const uint32_t dy = refine(py, iy ? at(int(px), int(py) - 1) : 0, peak, iy ? at(int(px), int(py) + 1) : 0, iy);
    double around = 0;
    int neighbours = 0;
    const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& d : dirs) {
        const int x = int(px) + d[0], y = int(py) + d[1];
        // Neighbours outside the search are left out of the average, not counted as zero.
        if (x < 0 || y < 0 || x >= int(shifts) || y >= int(shifts)) continue;
        around += at(x, y), ++neighbours;
    }
    // The margin says how far the peak stands above its surroundings; with a single shift there is
    // nothing to compare, so it is 0.
    const double margin = neighbours ? peak - around / neighbours : 0;
    const auto field = [](double v, uint32_t max) {
        return v <= 0 ? 0u : v >= max ? max : static_cast<uint32_t>(std::lround(v));
    };
    out[0] = dx << 16 | dy;
    // The peak sits in bits 15-30 and the margin in bits 0-14. A peak of 0.5 and a margin of 0.1
    // give 32768 << 15 | 1000, or 0x400003E8.
    out[1] = field(peak * 65535, kPeakMax) << 15 | field(margin * 10000, kMarginMax);
}

void IspRegistrationBlocks::correlate(unsigned bank) {
    ncc_ = {};
    Image a, b;
    // The second image is read only if the first succeeded, so the note names the first failure.
    if (!read_kind2(kNccImageA, bank, a, ncc_.note) || !read_kind2(kNccImageB, bank, b, ncc_.note)) return;
    uint64_t out = 0;
    uint32_t room = 0;
    if (!flat(kNccOutDma, bank, out, room)) return void(ncc_.note = "no output");
    const uint32_t sizes = reg(kNccBlock + 0x3C, bank), na = sizes >> 16 & 0x3FF, nb = sizes & 0x3FF;
    // Each table's entry count is in the register just before its port.
    const std::vector<uint32_t> t1 = table(bank, kTable1Port, reg(kTable1Port - 4, bank));
    const std::vector<uint32_t> t2 = table(bank, kTable2Port, reg(kTable2Port - 4, bank));
    // A result takes two words, so the buffer holds room / 2 points, and a point needs an entry in
    // both tables.
    const size_t n = std::min({t1.size(), t2.size(), size_t{room / 2}});
    std::vector<uint32_t> words(2 * n, 0);
    for (size_t j = 0; j < n; ++j) {
        // A table word is y x 8192 + x: 24586 is x 10, y 3. Each result keeps its point's index,
        // so a failed match leaves two zero words in its place.
        match(a, b, t1[j] % 8192, t1[j] / 8192, t2[j] % 8192, t2[j] / 8192, na, nb, &words[2 * j]);
        if (words[2 * j + 1]) ++ncc_.matched;
    }
    if (n) dram_.write(out, words.data(), words.size() * 4);
    ncc_.points = static_cast<uint32_t>(n);
}

}  // namespace sim
