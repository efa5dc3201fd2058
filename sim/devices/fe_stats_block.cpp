#include "sim/devices/fe_stats_block.h"

#include "sim/devices/fe_stats_af_tiles.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace sim {

namespace {
constexpr uint64_t kFirstPixel = 0x004, kAeAwbCtl = 0x20414, kStart = 0x20434, kEnd = 0x20454, kAfCtl = 0x20490;
constexpr uint64_t kSumCtl = 0x20484, kHistCtl = 0x20774, kColorHistCtl = 0x20188, kHist0BCtl = 0x207C8;
constexpr uint64_t kRowSumStart = 0x20488, kRowSumEnd = 0x2048C;
// The misc parts' regions (start, end; 13-bit x and y).
constexpr uint64_t kColorHistRegion = 0x20190, kHistRegion = 0x207C0, kHist0BRegion = 0x20814;
constexpr uint32_t kColorHistSide = 64, kColorHistUnit = 16, kHistBins = 256;
constexpr uint64_t kElemMemories[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
constexpr uint64_t kOutDma[2] = {0x3106AC, 0x3109D0};
constexpr uint64_t kMiscOut = 0x108, kMiscBase = 0x0FC, kMiscWords = 0x100;
constexpr uint64_t kTileOut = 0x0EC, kTileBase = 0x118, kTileWords = 0x11C;
constexpr uint64_t kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480, kTileSelect = 0x20474;
constexpr uint32_t kLarge = 1u << 30, kCompactedDone = 1u << 12;
constexpr uint64_t kThumbCtl = 0x20928, kLocalHistCtl = 0x20954;
constexpr unsigned kThumbnails = 6;
constexpr uint64_t kThumbOut = 0x178, kThumbBase = 0x188, kThumbLen = 0x18C;
constexpr uint64_t kLocalHistOut = 0x194, kLocalHistBase = 0x1A4, kLocalHistLen = 0x1A8;
constexpr uint32_t kThumbDone = 1u << 8, kLocalHistDone = 1u << 7;
constexpr uint32_t kOn = 1u << 31;
constexpr unsigned kAfWindows = 16;
// AF windows: corners as the AE/AWB windows'; control bits 24, 25 and
// 26-27 add the element's three extensions. The AF memories (low and high
// halves of the sums, the single words, the last seven words).
constexpr uint64_t kAfStart = 0x204D0, kAfEnd = 0x20510;
// The dense AF tile grid (start, end, interval: x bits 0-11, y 16-27) and
// its three DMAs in D (enable bit 0, base at +0x10, length in words at
// +0x14): raw, Bayer-Y and camera-Y tiles of 40, 56 and 36 bytes.
constexpr uint64_t kAfTileStart = 0x20838, kAfTileEnd = 0x2083C, kAfTileInterval = 0x20840, kAfTileIntegral = 0x20848;
constexpr uint64_t kAfTileOut[3] = {0x124, 0x15C, 0x140};
constexpr uint32_t kAfTileBytes[3] = {40, 56, 36};
constexpr uint64_t kAfL0 = 0x21000, kAfH0 = 0x21200, kAfL1 = 0x21400, kAfH1 = 0x21600, kAfL2 = 0x21800, kAfH2 = 0x21A00,
                   kAfL3 = 0x21C00, kAfH3 = 0x21E00, kAfC0 = 0x22000, kAfC1 = 0x22080, kAfW = 0x22200;
// The black-level stage ahead of the sums (S 0x254): 0x00 bit 0 bypass;
// per colour c gain 0x14 + 4c (4096 = 1.0), the offsets before and after
// the gain 0x24 + 4c and 0x34 + 4c and the low clip 0x44 + 4c (17-bit
// signed), the high clip 0x54 + 4c (16-bit).
constexpr uint64_t kBlc = 0x254, kBlcGain = 0x14, kBlcOffset1 = 0x24, kBlcOffset2 = 0x34, kBlcClipLow = 0x44,
                   kBlcClipHigh = 0x54;
constexpr uint32_t kUnity = 4096, kTop16 = 0xFFFF;

// Corners of the AE/AWB windows: x in bits 2-12, y in 18-28.
constexpr uint32_t kCorner = 0x1FFC;

// The memories' words hold at most all ones.
uint32_t saturate(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

int32_t signed17(uint32_t v) {
    v &= 0x1FFFF;
    return v & 0x10000 ? static_cast<int32_t>(v) - 0x20000 : static_cast<int32_t>(v);
}

struct Sums {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    // Banks 4 and 5: quads with a colour at the scale's top, sum of G * G >> 8.
    uint64_t clipped = 0, g2 = 0;
};
constexpr uint32_t kTopCode = 255;

// Accumulator 0 takes every quad; accumulator k of 1-3 those its pixel
// filters pass when its selection nibble (bits 8-11, 4-7, 0-3) names any;
// the filters' conditions are not modelled, so every pixel passes them.
std::array<bool, 4> accumulators(uint32_t select) {
    return {true, (select >> 8 & 0xF) != 0, (select >> 4 & 0xF) != 0, (select & 0xF) != 0};
}

// Where a quad's R, Gr, Gb and B lie from its first pixel: colour c of 0 R,
// 1 Gr, 2 Gb, 3 B sits at place c ^ first (row-major), as the first
// pixel's type names them.
struct QuadPlaces {
    size_t r, gr, gb, b;
};
QuadPlaces quad_places(size_t w, uint32_t first) {
    auto place = [w, first](uint32_t c) { return ((c ^ first) >> 1) * w + ((c ^ first) & 1); };
    return {place(0), place(1), place(2), place(3)};
}

void put_word(std::vector<uint8_t>& out, uint32_t v) {
    for (unsigned k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The sums over the whole quads of [x0, x1) x [y0, y1) (x0, y0 even): R,
// G = (Gr + Gb) >> 1 a quad, B and the count, and banks 4 and 5's.
Sums region_sums(const SensorFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t first) {
    const size_t w = f.width;
    const auto [r, gr, gb, b] = quad_places(w, first);
    Sums s;
    if (x1 < x0 + 2) return s;
    const uint32_t quads = (x1 - x0) / 2;
    for (uint32_t y = y0; y + 2 <= y1; y += 2) {
        const uint16_t* row = f.pixels.data() + y * w + x0;
        const uint16_t *pr = row + r, *pgr = row + gr, *pgb = row + gb, *pb = row + b;
        // A row pair's sums in 32 bits: at most 4096 quads of the 8-bit scale.
        uint32_t sr = 0, sg = 0, sb = 0, clipped = 0, g2 = 0;
        for (uint32_t i = 0; i < quads; ++i) {
            const uint32_t qr = pr[2 * i], qg = (uint32_t{pgr[2 * i]} + pgb[2 * i]) >> 1, qb = pb[2 * i];
            sr += qr, sg += qg, sb += qb;
            clipped += qr >= kTopCode || qg >= kTopCode || qb >= kTopCode;
            g2 += qg * qg >> 8;
        }
        s.r += sr, s.g += sg, s.b += sb, s.n += quads, s.clipped += clipped, s.g2 += g2;
    }
    return s;
}

// An AF window's gradients over its whole quads, on the quads' green
// ((Gr + Gb) >> 1): the absolute differences of horizontal and of
// vertical neighbours, the green sum and the quad count.
std::array<uint64_t, 5> af_sums(const SensorFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                uint32_t first) {
    std::array<uint64_t, 5> s{};
    if (x1 < x0 + 2 || y1 < y0 + 2) return s;
    const size_t w = f.width;
    const QuadPlaces q = quad_places(w, first);
    const size_t gr = q.gr, gb = q.gb;
    const uint32_t qx = (x1 - x0) / 2, qy = (y1 - y0) / 2;
    std::vector<uint32_t> above(qx), row(qx);
    for (uint32_t j = 0; j < qy; ++j) {
        const uint16_t* p = f.pixels.data() + (y0 + 2 * j) * w + x0;
        for (uint32_t i = 0; i < qx; ++i) row[i] = (uint32_t{p[gr + 2 * i]} + p[gb + 2 * i]) >> 1;
        for (uint32_t i = 0; i < qx; ++i) {
            s[2] += row[i];
            s[4] += uint64_t{row[i]} * row[i];
            if (i) s[0] += row[i] > row[i - 1] ? row[i] - row[i - 1] : row[i - 1] - row[i];
            if (j) s[1] += row[i] > above[i] ? row[i] - above[i] : above[i] - row[i];
        }
        s[3] += qx;
        above.swap(row);
    }
    return s;
}
std::array<uint64_t, 6> sums_array(const Sums& t) { return {t.r, t.g, t.b, t.n, t.clipped, t.g2}; }

// What a kept sum is, the first word of its key.
enum SumKind : uint32_t {
    kRegionSums,
    kAfSums,
    kRowMeans,
    kColumnMeans,
    kColourHistogram,
    kHistogram,
    kTileArea,
    kPlaneFilters
};
}  // namespace

FeStatsBlock::FeStatsBlock(RegisterFile& isp, FeConfigBlock& config, Dram& dram)
    : isp_(isp), config_(config), dram_(dram) {
    // Out of reset the black-level stage passes codes unchanged: unity gain,
    // no offsets, the whole 16-bit range.
    for (unsigned block = 0; block < kBlocks; ++block)
        for (unsigned bank = 0; bank < 2; ++bank)
            for (unsigned c = 0; c < 4; ++c) {
                isp_.poke(s(block, bank, kBlc + kBlcGain + 4 * c), kUnity);
                isp_.poke(s(block, bank, kBlc + kBlcClipHigh + 4 * c), kTop16);
            }
}

FeStatsBlock::ScaleStage FeStatsBlock::scale_stage(unsigned block, unsigned bank, const SensorFrame& f) const {
    ScaleStage stage;
    stage.bypass = isp_.reg(s(block, bank, kBlc)) & 1;
    stage.first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    stage.bits = f.bits >= 1 && f.bits <= 16 ? f.bits : 16;
    for (uint32_t c = 0; c < 4; ++c) {
        auto reg = [&](uint64_t r) { return isp_.reg(s(block, bank, kBlc + r + 4 * c)); };
        const int64_t k[5] = {signed17(reg(kBlcOffset1)), reg(kBlcGain) & kTop16, signed17(reg(kBlcOffset2)),
                              signed17(reg(kBlcClipLow)), reg(kBlcClipHigh) & kTop16};
        std::copy(k, k + 5, stage.k[c]);
    }
    return stage;
}

std::vector<uint16_t> FeStatsBlock::scale_table(const ScaleStage& stage) {
    // Every code of each colour through the stage once: a frame is millions
    // of pixels of at most 65,536 codes.
    const uint32_t bits = stage.bits, up = 16 - bits, codes = 1u << bits;
    std::vector<uint16_t> table(size_t{4} * codes);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t code = 0; code < codes; ++code) {
            // The code taken to 16 bits, its top bits repeated below.
            int64_t v = int64_t{code} << up;
            for (uint32_t fill = bits; fill < 16; fill += bits) v |= int64_t{code} << up >> fill;
            if (!stage.bypass) {
                const int64_t* k = stage.k[c];
                // The high clip, then the low (a low above the high wins).
                v = std::max(std::min((((v + k[0]) * k[1]) >> 12) + k[2], k[4]), k[3]);
            }
            // Sums take no negative codes: below black reads as 0.
            table[size_t{c} * codes + code] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, kTop16) >> 8);
        }
    return table;
}

void FeStatsBlock::scale_row(const ScaleStage& stage, const std::vector<uint16_t>& table, const uint16_t* in,
                             uint32_t width, uint32_t y, uint16_t* o) {
    // The first pixel's type names the quad's places R 0, Gr 1, Gb 2, B 3;
    // the stage's registers are numbered by colour channel, Gr 0, R 1, B 2,
    // Gb 3: the one naming is the other with its lowest bit flipped.
    const uint32_t codes = 1u << stage.bits, first = stage.first;
    const uint16_t* even = table.data() + size_t{(((y & 1) << 1) ^ first) ^ 1} * codes;
    const uint16_t* odd = table.data() + size_t{((((y & 1) << 1) | 1) ^ first) ^ 1} * codes;
    uint32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        o[x] = even[in[x] & (codes - 1)];
        o[x + 1] = odd[in[x + 1] & (codes - 1)];
    }
    if (x < width) o[x] = even[in[x] & (codes - 1)];
}

void FeStatsBlock::statistics_scale(unsigned block, unsigned bank, const SensorFrame& f, SensorFrame& out) const {
    const ScaleStage stage = scale_stage(block, bank, f);
    const std::vector<uint16_t> table = scale_table(stage);
    out.number = f.number;
    out.width = f.width;
    out.height = f.height;
    out.line_ticks = f.line_ticks;
    out.bits = 8;
    out.pixels.resize(f.pixels.size());  // every sample is written below
    // A frame cut short still completes: the sums take the whole rows it has.
    if (out.pixels.size() < static_cast<size_t>(f.width) * f.height)
        out.height = f.width ? static_cast<uint32_t>(out.pixels.size() / f.width) : 0;
    const size_t scaled = size_t{f.width} * out.height;
    std::copy(f.pixels.begin() + static_cast<std::ptrdiff_t>(scaled), f.pixels.end(),
              out.pixels.begin() + static_cast<std::ptrdiff_t>(scaled));
    for (uint32_t y = 0; y < out.height; ++y)
        scale_row(stage, table, f.pixels.data() + size_t{y} * f.width, f.width, y,
                  out.pixels.data() + size_t{y} * f.width);
}

const SensorFrame& FeStatsBlock::scaled(unsigned block, unsigned bank, const SensorFrame& f) {
    Kept& k = kept_[block];
    const ScaleStage stage = scale_stage(block, bank, f);
    const bool whole = f.pixels.size() == size_t{f.width} * f.height;
    if (!(k.valid && whole && stage == k.stage && k.out.width == f.width && k.out.height == f.height &&
          k.in.size() == f.pixels.size())) {
        statistics_scale(block, bank, f, k.out);
        k.valid = whole;
        if (whole) {
            if (!(stage == k.stage) || k.table.empty()) k.table = scale_table(stage);
            k.stage = stage;
            k.in = f.pixels;
        }
        k.content = whole ? f.content.id : 0;
        k.forget();
        return k.out;
    }
    k.out.number = f.number;
    k.out.line_ticks = f.line_ticks;
    k.row.resize(f.width);
    bool changed = false;
    // A named frame's rows outside its changed ones are those kept.
    const bool named = f.content.same_outside(k.content);
    const uint32_t from = named ? std::min(f.content.first, f.height) : 0,
                   to = named ? std::min(std::max(f.content.first, f.content.end), f.height) : f.height;
    k.content = f.content.id;
    uint32_t changed_from = to, changed_to = from;
    for (uint32_t y = from; y < to; ++y) {
        const size_t at = size_t{y} * f.width;
        const uint16_t* in = f.pixels.data() + at;
        if (std::equal(in, in + f.width, k.in.data() + at)) continue;
        std::copy(in, in + f.width, k.in.data() + at);
        scale_row(stage, k.table, in, f.width, y, k.row.data());
        uint16_t* out = k.out.pixels.data() + at;
        if (std::equal(k.row.begin(), k.row.end(), out)) continue;
        std::copy(k.row.begin(), k.row.end(), out);
        changed = true;
        changed_from = std::min(changed_from, y), changed_to = y + 1;
    }
    if (changed) forget_rows(k, changed_from, changed_to);
    return k.out;
}

void FeStatsBlock::forget_rows(Kept& k, uint32_t from, uint32_t to) {
    // A region's sums read its rows [y0, y1) alone (words 2 and 4 of the
    // key); the parts are kept whole or not at all.
    for (auto it = k.sums.begin(); it != k.sums.end();) {
        const SumKey& key = it->first;
        const bool rows_of_its_own = key[0] == kRegionSums || key[0] == kAfSums || key[0] == kPlaneFilters;
        it = !rows_of_its_own || (key[2] < to && from < key[4]) ? k.sums.erase(it) : std::next(it);
    }
    for (auto it = k.bands.begin(); it != k.bands.end();)
        it = it->first[2] < to && from < it->first[4] ? k.bands.erase(it) : std::next(it);
    k.parts.clear();
}

// Enough for any grid of tiles and windows; past it the sums start anew.
constexpr size_t kKeptSums = 1u << 16;

const std::array<uint64_t, 6>& FeStatsBlock::sum_of(unsigned block, const SumKey& key,
                                                    const std::function<std::array<uint64_t, 6>()>& make) const {
    auto& sums = kept_[block].sums;
    if (sums.size() >= kKeptSums) sums.clear();
    auto it = sums.find(key);
    if (it == sums.end()) it = sums.emplace(key, make()).first;
    return it->second;
}

const std::vector<uint8_t>& FeStatsBlock::part_of(unsigned block, const SumKey& key,
                                                  const std::function<std::vector<uint8_t>()>& make) const {
    auto& parts = kept_[block].parts;
    if (parts.size() >= kKeptSums) parts.clear();
    auto it = parts.find(key);
    if (it == parts.end()) it = parts.emplace(key, make()).first;
    return it->second;
}

namespace {
// Row sums (a byte a pixel row of the region) or column sums (a byte a
// column): the mean of the line's codes inside the frame; a line outside
// the frame reads 0.
void line_means(const SensorFrame& f, uint32_t start, uint32_t end, bool rows, std::vector<uint8_t>& out) {
    const uint32_t x0 = start & 0x1FFF, y0 = start >> 16 & 0x1FFF, x1 = end & 0x1FFF, y1 = end >> 16 & 0x1FFF;
    const uint32_t xe = std::min(x1, f.width), ye = std::min(y1, f.height);
    auto at = [&f](uint32_t x, uint32_t y) { return uint64_t{f.pixels[size_t{y} * f.width + x]}; };
    if (rows)
        for (uint32_t y = y0; y < y1; ++y) {
            uint64_t sum = 0;
            for (uint32_t x = x0; y < ye && x < xe; ++x) sum += at(x, y);
            out.push_back(y < ye && x0 < xe ? static_cast<uint8_t>(sum / (xe - x0)) : 0);
        }
    else
        for (uint32_t x = x0; x < x1; ++x) {
            uint64_t sum = 0;
            for (uint32_t y = y0; x < xe && y < ye; ++y) sum += at(x, y);
            out.push_back(x < xe && y0 < ye ? static_cast<uint8_t>(sum / (ye - y0)) : 0);
        }
}

// Every whole quad of a region (its start taken even) inside the frame:
// fn(R, G, B) with G = (Gr + Gb) >> 1.
template <typename Fn>
void each_quad(const SensorFrame& f, uint32_t start, uint32_t end, uint32_t first, Fn fn) {
    const uint32_t x0 = start & 0x1FFE, y0 = start >> 16 & 0x1FFE;
    const uint32_t x1 = std::min<uint32_t>(end & 0x1FFF, f.width),
                   y1 = std::min<uint32_t>(end >> 16 & 0x1FFF, f.height);
    const QuadPlaces q = quad_places(f.width, first);
    for (uint32_t y = y0; y + 2 <= y1; y += 2)
        for (uint32_t x = x0; x + 2 <= x1; x += 2) {
            const uint16_t* p = f.pixels.data() + size_t{y} * f.width + x;
            fn(uint32_t{p[q.r]}, (uint32_t{p[q.gr]} + p[q.gb]) >> 1, uint32_t{p[q.b]});
        }
}

// A histogram part: the R, G and B counts of the region's quads, three
// arrays of 256 words.
void histogram(const SensorFrame& f, uint32_t start, uint32_t end, uint32_t first, std::vector<uint32_t>& bins) {
    each_quad(f, start, end, first, [&bins](uint32_t r, uint32_t g, uint32_t b) {
        ++bins[std::min(r, kTopCode)], ++bins[kHistBins + std::min(g, kTopCode)],
            ++bins[2 * kHistBins + std::min(b, kTopCode)];
    });
}

// The colour histogram: 64 x 64 words counting the quads by their R / G
// and B / G ratios in sixteenths (the last bin of each axis takes every
// ratio from 63/16 up), word v x 64 + u; a quad without green is left out.
uint32_t ratio_bin(uint32_t c, uint32_t g) { return std::min(kColorHistSide - 1, kColorHistUnit * c / g); }

void colour_histogram(const SensorFrame& f, uint32_t start, uint32_t end, uint32_t first, std::vector<uint32_t>& bins) {
    // The bins of every pair of 8-bit codes, looked up: the statistics' codes
    // are 8-bit, and two divisions a quad were a fifth of a full-size frame's
    // statistics.
    static const std::vector<uint8_t> bin_of = [] {
        std::vector<uint8_t> t(size_t{256} * 256);
        for (uint32_t g = 1; g < 256; ++g)
            for (uint32_t c = 0; c < 256; ++c) t[g * 256 + c] = static_cast<uint8_t>(ratio_bin(c, g));
        return t;
    }();
    each_quad(f, start, end, first, [&bins](uint32_t r, uint32_t g, uint32_t b) {
        if (!g) return;
        const bool small = (r | g | b) < 256;
        const uint32_t u = small ? bin_of[g * 256 + r] : ratio_bin(r, g);
        const uint32_t v = small ? bin_of[g * 256 + b] : ratio_bin(b, g);
        ++bins[v * kColorHistSide + u];
    });
}

// Rows a histogram's band holds: an even count, so its quads are the
// region's own.
constexpr uint32_t kBandRows = 64;
}  // namespace

std::vector<uint8_t> FeStatsBlock::banded(unsigned block, uint32_t kind, const SensorFrame& f, uint32_t start,
                                          uint32_t end, uint32_t first, size_t bins, CountFn count) const {
    // The rows each_quad takes: from the even start to the frame's or the
    // region's end.
    const uint32_t x0 = start & 0x1FFF, x1 = end & 0x1FFF, y0 = start >> 16 & 0x1FFE;
    const uint32_t y1 = std::min<uint32_t>(end >> 16 & 0x1FFF, f.height);
    std::vector<uint32_t> total(bins);
    auto& kept = kept_[block].bands;
    if (kept.size() >= kKeptSums) kept.clear();
    for (uint32_t from = y0; from < y1; from += kBandRows) {
        const uint32_t to = std::min(from + kBandRows, y1);
        const SumKey key{kind, x0, from, x1, to, first};
        auto it = kept.find(key);
        if (it == kept.end()) {
            std::vector<uint32_t> part(bins);
            count(f, x0 | from << 16, x1 | to << 16, first, part);
            it = kept.emplace(key, std::move(part)).first;
        }
        for (size_t i = 0; i < bins; ++i) total[i] += it->second[i];
    }
    std::vector<uint8_t> out;
    for (uint32_t v : total) put_word(out, v);
    return out;
}

// As a bus master: DRAM, or the buffers the firmware keeps in its image.
bool FeStatsBlock::master_write(uint64_t pa, const uint8_t* data, size_t len) {
    uint8_t* p = dram_.master_view(pa, len);
    if (p) std::copy(data, data + len, p);
    return p != nullptr;
}

std::vector<uint8_t> FeStatsBlock::misc_area(unsigned block, unsigned bank, const SensorFrame& f, bool packed) const {
    std::vector<uint8_t> area;
    const uint32_t sums = isp_.reg(s(block, bank, kSumCtl));
    const uint32_t rs = isp_.reg(s(block, bank, kRowSumStart)), re = isp_.reg(s(block, bank, kRowSumEnd));
    const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    auto region = [&](uint64_t start) {
        return std::pair{isp_.reg(s(block, bank, start)), isp_.reg(s(block, bank, start + 4))};
    };
    auto add = [&](const std::vector<uint8_t>& part) { area.insert(area.end(), part.begin(), part.end()); };
    for (const bool rows : {true, false})
        if (sums & (rows ? 1 : 2))
            add(part_of(block, {rows ? kRowMeans : kColumnMeans, rs, re}, [&] {
                std::vector<uint8_t> part;
                line_means(f, rs, re, rows, part);
                return part;
            }));
    if (isp_.reg(s(block, bank, kColorHistCtl)) & 1) {
        const auto [start, end] = region(kColorHistRegion);
        add(part_of(block, {kColourHistogram, start, end, first}, [&] {
            return banded(block, kColourHistogram, f, start, end, first, kColorHistSide * kColorHistSide,
                          colour_histogram);
        }));
    }
    for (const auto& [ctl, at] : {std::pair{kHistCtl, kHistRegion}, std::pair{kHist0BCtl, kHist0BRegion}})
        if (isp_.reg(s(block, bank, ctl)) & 1) {
            const auto [start, end] = region(at);
            add(part_of(block, {kHistogram, start, end, first},
                        [&] { return banded(block, kHistogram, f, start, end, first, 3 * kHistBins, histogram); }));
        }
    for (unsigned n = 0; n < kWindows; ++n) {
        const uint32_t ctl = isp_.reg(s(block, bank, kAeAwbCtl + 4 * n));
        if (!(ctl & kOn)) continue;
        for (unsigned m = 0; m < ((ctl & kLarge) ? 6u : 4u); ++m)
            for (unsigned k = 0; k < 4; ++k)
                put_word(area, isp_.reg(s(block, bank, kElemMemories[m] + 16 * n + 4 * k)));
    }
    bool af = false;
    for (unsigned i = 0; i < kAfWindows; ++i) af = af || (isp_.reg(s(block, bank, kAfCtl + 4 * i)) & kOn);
    if (af)
        for (unsigned i = 0; i < kAfWindows; ++i)
            if (!packed || (isp_.reg(s(block, bank, kAfCtl + 4 * i)) & kOn)) af_element(block, bank, i, area);
    return area;
}

std::vector<uint8_t> FeStatsBlock::tile_area(unsigned block, unsigned bank, const SensorFrame& f,
                                             uint64_t length) const {
    const uint32_t ts = isp_.reg(s(block, bank, kTileStart)), te = isp_.reg(s(block, bank, kTileEnd));
    const uint32_t ti = isp_.reg(s(block, bank, kTileInterval)), ix = ti & 0xFFF, iy = ti >> 16 & 0xFFF;
    std::vector<uint8_t> out;
    if (!ix || !iy) return out;
    const uint32_t x0 = ts & 0x1FFE, y0 = ts >> 16 & 0x1FFE;
    const uint32_t x1 = std::min<uint32_t>(te & 0x1FFF, f.width), y1 = std::min<uint32_t>(te >> 16 & 0x1FFF, f.height);
    const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    const uint32_t select = isp_.reg(s(block, bank, kTileSelect));
    const std::array<bool, 4> taken = accumulators(select);
    // The whole grid is a function of its words and the frame: made once
    // while they stay.
    const SumKey key{
        kTileArea, ts, te, ti, first, select, static_cast<uint32_t>(length), static_cast<uint32_t>(length >> 32)};
    return part_of(block, key, [&] {
        auto put = [&out](uint32_t v) { put_word(out, v); };
        for (uint32_t ty = y0; ty < y1 && out.size() < length; ty += iy)
            for (uint32_t tx = x0; tx < x1 && out.size() < length; tx += ix) {
                const uint32_t ex = std::min(tx + ix, x1), ey = std::min(ty + iy, y1);
                // Each tile's sums kept by its rows: a frame that changes a
                // few rows makes only their tiles again.
                const std::array<uint64_t, 6>& t = sum_of(block, {kRegionSums, tx, ty, ex, ey, first}, [&] {
                    return sums_array(region_sums(f, tx, ty, ex, ey, first));
                });
                for (uint64_t v : {t[0], t[1], t[2], t[3]})
                    for (unsigned k = 0; k < 4; ++k) put(taken[k] ? saturate(v) : 0);
            }
        if (out.size() > length) out.resize(length);
        return out;
    });
}

// A thumbnail or local-histogram transfer: half-word i of the area holds
// i (the contents themselves are not modelled), up to the length.
void FeStatsBlock::area_dma(unsigned block, unsigned bank, uint64_t enable, uint64_t base, uint64_t length) {
    const uint64_t d = kOutDma[block] + (bank ? kBank1 : 0);
    const uint64_t at = isp_.reg(d + base), halves = isp_.reg(d + length);
    if (!(isp_.reg(d + enable) & 1) || !at || !halves) return;
    uint8_t* p = dram_.master_view(at, 2 * halves);
    if (!p) {
        ++dma_faults_;
        return;
    }
    for (uint64_t i = 0; i < halves; ++i) {
        p[2 * i] = static_cast<uint8_t>(i);
        p[2 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
}

bool FeStatsBlock::af_window(unsigned block, unsigned bank, unsigned n, const SensorFrame& f) {
    for (uint64_t m : {kAfL0, kAfH0})
        for (unsigned k = 0; k < 4; ++k) isp_.poke(s(block, bank, m + 16 * n + 4 * k), 0);
    for (uint64_t m : {kAfL1, kAfH1, kAfL2, kAfH2, kAfL3, kAfH3, kAfW})
        for (unsigned k = 0; k < 8; ++k) isp_.poke(s(block, bank, m + 32 * n + 4 * k), 0);
    for (uint64_t m : {kAfC0, kAfC1})
        for (unsigned k = 0; k < 2; ++k) isp_.poke(s(block, bank, m + 8 * n + 4 * k), 0);
    if (!(isp_.reg(s(block, bank, kAfCtl + 4 * n)) & kOn)) return false;
    const uint32_t start = isp_.reg(s(block, bank, kAfStart + 4 * n)), end = isp_.reg(s(block, bank, kAfEnd + 4 * n));
    const uint32_t x1 = std::min<uint32_t>(end & kCorner, f.width);
    const uint32_t y1 = std::min<uint32_t>(end >> 16 & kCorner, f.height);
    const uint32_t x0 = start & kCorner, y0 = start >> 16 & kCorner, first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    const std::array<uint64_t, 6>& sums = sum_of(block, {kAfSums, x0, y0, x1, y1, first}, [&] {
        const std::array<uint64_t, 5> g = af_sums(f, x0, y0, x1, y1, first);
        return std::array<uint64_t, 6>{g[0], g[1], g[2], g[3], g[4]};
    });
    auto put = [&](uint64_t lo, uint64_t hi, unsigned stride, unsigned k, uint64_t v) {
        isp_.poke(s(block, bank, lo + stride * n + 4 * k), static_cast<uint32_t>(v));
        isp_.poke(s(block, bank, hi + stride * n + 4 * k), static_cast<uint32_t>(v >> 32));
    };
    const std::array<uint64_t, 6>& planes = plane_sums(block, f, x0, y0, x1, y1);
    for (unsigned k = 0; k < 4; ++k) put(kAfL0, kAfH0, 16, k, planes[k]);
    // The luma filters (sums 0-3 of L3/H3) all take the green's gradient
    // energy; the luma sum and its squares are sum 4 of L1/H1 and L2/H2.
    for (unsigned k = 0; k < 4; ++k) put(kAfL3, kAfH3, 32, k, sums[0] + sums[1]);
    put(kAfL1, kAfH1, 32, 4, sums[2]);
    put(kAfL2, kAfH2, 32, 4, sums[4]);
    return true;
}

// AF window n's element as the compacted DMA writes it: 112 bytes (the
// first four sums, six more, the single words with a zero high half),
// then each extension its control bits ask for.
void FeStatsBlock::af_element(unsigned block, unsigned bank, unsigned n, std::vector<uint8_t>& out) const {
    auto put = [&out](uint32_t v) { put_word(out, v); };
    auto sums = [&](uint64_t lo, uint64_t hi, unsigned count, unsigned stride) {
        for (unsigned k = 0; k < count; ++k) {
            put(isp_.reg(s(block, bank, lo + stride * n + 4 * k)));
            put(isp_.reg(s(block, bank, hi + stride * n + 4 * k)));
        }
    };
    const uint32_t ctl = isp_.reg(s(block, bank, kAfCtl + 4 * n));
    sums(kAfL0, kAfH0, 4, 16);
    sums(kAfL3, kAfH3, 6, 32);
    for (uint64_t m : {kAfC0, kAfC1})
        for (unsigned k = 0; k < 2; ++k) {
            put(isp_.reg(s(block, bank, m + 8 * n + 4 * k)));
            put(0);
        }
    if (ctl >> 24 & 1) sums(kAfL1, kAfH1, 6, 32);
    if (ctl >> 25 & 1) sums(kAfL2, kAfH2, 6, 32);
    if (ctl >> 26 & 3)
        for (unsigned k = 0; k < 7; ++k) put(isp_.reg(s(block, bank, kAfW + 32 * n + 4 * k)));
}

FeStatsBlock::AfTileGrid FeStatsBlock::af_tile_grid(unsigned block, unsigned bank, uint32_t width,
                                                    uint32_t height) const {
    const uint32_t ts = isp_.reg(s(block, bank, kAfTileStart)), te = isp_.reg(s(block, bank, kAfTileEnd));
    const uint32_t ti = isp_.reg(s(block, bank, kAfTileInterval));
    AfTileGrid g;
    g.ix = ti & 0xFFF, g.iy = ti >> 16 & 0xFFF;
    g.x0 = ts & 0x1FFE, g.y0 = ts >> 16 & 0x1FFE;
    const uint32_t x1 = std::min<uint32_t>(te & 0x1FFF, width), y1 = std::min<uint32_t>(te >> 16 & 0x1FFF, height);
    if (g.ix && x1 >= g.x0 + g.ix) g.columns = (x1 - g.x0) / g.ix;
    if (g.iy && y1 >= g.y0 + g.iy) g.rows = (y1 - g.y0) / g.iy;
    g.integral = isp_.reg(s(block, bank, kAfTileIntegral)) != 0;
    return g;
}

void FeStatsBlock::af_tile_areas(unsigned block, unsigned bank, const SensorFrame& f, const Rooms& rooms,
                                 Areas& out) const {
    const AfTileGrid g = af_tile_grid(block, bank, f.width, f.height);
    const uint32_t x0 = g.x0, y0 = g.y0, ix = g.ix, iy = g.iy, columns = g.columns, rows = g.rows;
    const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    if (!ix || !iy || !(rooms.af_tiles[0] || rooms.af_tiles[1] || rooms.af_tiles[2])) return;
    // Only the tiles the rooms take: an entry of a summed-area table needs
    // only those before it.
    uint64_t wanted = 0;
    for (unsigned k = 0; k < 3; ++k)
        wanted = std::max(wanted, (rooms.af_tiles[k] + kAfTileBytes[k] - 1) / kAfTileBytes[k]);
    TileWords colour, luma;
    for (uint32_t r = 0; r < rows && colour.size() < wanted; ++r)
        for (uint32_t c = 0; c < columns && colour.size() < wanted; ++c) {
            const uint32_t tx = x0 + c * ix, ty = y0 + r * iy;
            const std::array<uint64_t, 6>& p = plane_sums(block, f, tx, ty, tx + ix, ty + iy);
            colour.push_back({p[0], p[1], p[2], p[3]});
            const std::array<uint64_t, 6>& g = sum_of(block, {kAfSums, tx, ty, tx + ix, ty + iy, first}, [&] {
                const std::array<uint64_t, 5> a = af_sums(f, tx, ty, tx + ix, ty + iy, first);
                return std::array<uint64_t, 6>{a[0], a[1], a[2], a[3], a[4]};
            });
            const uint64_t energy = g[0] + g[1];
            luma.push_back({energy, energy, energy, energy});
        }
    if (g.integral) integrate_tiles(colour, columns), integrate_tiles(luma, columns);
    const TileWords none(colour.size());
    const TileWords* words[3] = {&colour, &luma, &none};
    for (unsigned k = 0; k < 3; ++k)
        if (rooms.af_tiles[k]) out.af_tiles[k] = tile_records(*words[k], kAfTileBytes[k], rooms.af_tiles[k]);
}

const std::array<uint64_t, 6>& FeStatsBlock::plane_sums(unsigned block, const SensorFrame& f, uint32_t x0, uint32_t y0,
                                                        uint32_t x1, uint32_t y1) const {
    return sum_of(block, {kPlaneFilters, x0, y0, x1, y1}, [&] {
        const std::array<uint64_t, 4> p = plane_filters(f, x0, y0, x1, y1);
        return std::array<uint64_t, 6>{p[0], p[1], p[2], p[3]};
    });
}

bool FeStatsBlock::window(unsigned block, unsigned bank, unsigned n, const SensorFrame& f) {
    for (uint64_t m : kElemMemories)
        for (unsigned k = 0; k < 4; ++k) isp_.poke(s(block, bank, m + 16 * n + 4 * k), 0);
    const uint32_t ctl = isp_.reg(s(block, bank, kAeAwbCtl + 4 * n));
    if (!(ctl & kOn)) return false;
    const uint32_t start = isp_.reg(s(block, bank, kStart + 4 * n)), end = isp_.reg(s(block, bank, kEnd + 4 * n));
    const uint32_t x0 = start & kCorner, y0 = start >> 16 & kCorner;
    const uint32_t x1 = std::min<uint32_t>(end & kCorner, f.width),
                   y1 = std::min<uint32_t>(end >> 16 & kCorner, f.height);
    const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
    auto same = [&](const RegionSums& k) {
        return k.x0 == x0 && k.y0 == y0 && k.x1 == x1 && k.y1 == y1 && k.first == first;
    };
    auto it = std::find_if(frame_sums_.begin(), frame_sums_.end(), same);
    if (it == frame_sums_.end()) {
        const std::array<uint64_t, 6>& t = sum_of(block, {kRegionSums, x0, y0, x1, y1, first},
                                                  [&] { return sums_array(region_sums(f, x0, y0, x1, y1, first)); });
        frame_sums_.push_back({x0, y0, x1, y1, first, {t[0], t[1], t[2], t[3], t[4], t[5]}});
        it = frame_sums_.end() - 1;
    }
    const std::array<bool, 4> taken = accumulators(ctl);
    for (unsigned k = 0; k < 4; ++k) {
        if (!taken[k]) continue;
        for (unsigned m = 0; m < 6; ++m)
            isp_.poke(s(block, bank, kElemMemories[m] + 16 * n + 4 * k), saturate(it->v[m]));
    }
    return it->v[3] > 0;
}

FeStatsBlock::Areas FeStatsBlock::measure(unsigned block, unsigned bank, const SensorFrame& raw, const Rooms& rooms) {
    Areas a;
    if (block >= kBlocks) return a;
    const SensorFrame& f = scaled(block, bank, raw);
    frame_sums_.clear();
    for (unsigned n = 0; n < kWindows; ++n)
        if (window(block, bank, n, f)) a.irq |= 1u << (n + 1);
    for (unsigned i = 0; i < kAfWindows; ++i)
        if (af_window(block, bank, i, f)) a.irq |= 1;
    if (rooms.tiles) a.tiles = tile_area(block, bank, f, rooms.tiles);
    af_tile_areas(block, bank, f, rooms, a);
    if (rooms.misc) {
        a.misc = misc_area(block, bank, f, rooms.packed);
        a.misc_whole = a.misc.size() <= rooms.misc;
        if (!a.misc_whole) a.misc.resize(rooms.misc);
    }
    return a;
}

FeStatsBlock::Rooms FeStatsBlock::own_rooms(unsigned block, unsigned bank) const {
    const uint64_t d = kOutDma[block] + (bank ? kBank1 : 0);
    auto room = [&](uint64_t enable, uint64_t base, uint64_t words, bool needs_base) -> uint64_t {
        if (!(isp_.reg(d + enable) & 1) || (needs_base && !(isp_.reg(d + base) & ~63u))) return 0;
        return uint64_t{isp_.reg(d + words)} * 4;
    };
    Rooms r;
    r.misc = room(kMiscOut, kMiscBase, kMiscWords, true);
    r.tiles = room(kTileOut, kTileBase, kTileWords, true);
    for (unsigned k = 0; k < 3; ++k)
        r.af_tiles[k] = room(kAfTileOut[k], kAfTileOut[k] + 0x10, kAfTileOut[k] + 0x14, false);
    return r;
}

// False when there was nothing to write or it reached no memory.
bool FeStatsBlock::write_area(uint64_t base, const std::vector<uint8_t>& area) {
    if (area.empty()) return false;
    if (master_write(base, area.data(), area.size())) return true;
    ++dma_faults_;
    return false;
}

void FeStatsBlock::frame(unsigned block, unsigned bank, const SensorFrame& raw) {
    if (block >= kBlocks) return;
    ++frames_[block];
    const Areas a = measure(block, bank, raw, own_rooms(block, bank));
    const uint64_t d = kOutDma[block] + (bank ? kBank1 : 0);
    write_area(isp_.reg(d + kTileBase) & ~63u, a.tiles);
    uint32_t af_tiles = 0;
    for (unsigned k = 0; k < 3; ++k) {
        if (!(isp_.reg(d + kAfTileOut[k]) & 1)) continue;
        write_area(isp_.reg(d + kAfTileOut[k] + 0x10) & ~63u, a.af_tiles[k]);
        af_tiles |= 1u << k;
    }
    // Bit 3: every AF tile area of the frame is out.
    if (af_tiles == 7) af_tiles |= 1u << 3;
    if (af_tiles) af_tile_note(block, af_tile_grid(block, bank, raw.width, raw.height), raw.width, raw.height);
    area_dma(block, bank, kThumbOut, kThumbBase, kThumbLen);
    area_dma(block, bank, kLocalHistOut, kLocalHistBase, kLocalHistLen);
    const bool misc = write_area(isp_.reg(d + kMiscBase) & ~63u, a.misc) && a.misc_whole;
    pdp_note(block, bank);
    complete(block, bank, a.irq, misc, af_tiles);
}

void FeStatsBlock::pdp_note(unsigned block, unsigned bank) {
    constexpr uint64_t kRegions = 0x24;
    constexpr unsigned kPatterns = 16;
    int state = 0;
    if (!(isp_.reg(s(block, bank, kPdp)) & 1)) {
        state = 1;
        for (unsigned i = 0; i < kPatterns; ++i) state += isp_.reg(s(block, bank, kPdp + kRegions + 4 * i)) & 1;
    }
    if (!note_ || state == pdp_said_[block]) return;
    pdp_said_[block] = state;
    const std::string head = "stats block " + std::to_string(block) + ": PDP ";
    note_(state ? head + "on regions " + std::to_string(state - 1) : head + "off");
}

// The grid a frame's AF tile areas were written by, said when it changes.
void FeStatsBlock::af_tile_note(unsigned block, const AfTileGrid& g, uint32_t width, uint32_t height) {
    if (!note_ || g == grid_said_[block]) return;
    grid_said_[block] = g;
    char line[160];
    std::snprintf(line, sizeof line,
                  "stats block %u: AF tiles %u x %u of %u x %u from (%u, %u) in a %u x %u frame, integral %s", block,
                  g.columns, g.rows, g.ix, g.iy, g.x0, g.y0, width, height, g.integral ? "on" : "off");
    note_(line);
}

void FeStatsBlock::complete(unsigned block, unsigned bank, uint32_t irq, bool misc, uint32_t af_tiles) {
    if (drop_) {
        drop_ = false;
        return;
    }
    uint32_t dma = 1u << 13 | (misc ? kCompactedDone : 0) | af_tiles;
    if (isp_.reg(s(block, bank, kSumCtl)) & 1) dma |= 1u << 14;
    if (isp_.reg(s(block, bank, kHistCtl)) & 1) dma |= 1u << 9;
    if (isp_.reg(s(block, bank, kColorHistCtl)) & 1) dma |= 1u << 11;
    for (unsigned n = 0; n < kThumbnails; ++n)
        if (isp_.reg(s(block, bank, kThumbCtl + 4 * n)) & 1) dma |= kThumbDone;
    if (isp_.reg(s(block, bank, kLocalHistCtl)) & 1) dma |= kLocalHistDone;
    if (irq) config_.raise(kIrqStatus + kBlockStride * block, irq);
    config_.raise(kDmaStatus + kBlockStride * block, dma);
    config_.raise(kPipeStatus, 1u << (13 + block));
}

}  // namespace sim
