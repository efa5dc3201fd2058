#include "sim/devices/sensor_interface_block.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace sim {

SensorInterfaceBlock::SensorInterfaceBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config)
    : clock_(clock), dram_(dram), isp_(isp), config_(config) {
    // A pixel path follows an interface only once its input was selected.
    config_.set_on_store([this](uint64_t offset, uint32_t) {
        if (offset >= kFepInput && offset < kFepInput + 4 * kFeps && offset % 4 == 0)
            fep_selected_[(offset - kFepInput) / 4] = true;
    });
}

SensorInterfaceBlock::~SensorInterfaceBlock() {
    for (Sif& s : sifs_) {
        for (Clock::EventId id : s.pending) clock_.cancel(id);
        for (Clock::EventId id : s.points) clock_.cancel(id);
    }
}

uint32_t SensorInterfaceBlock::sif_reg(unsigned i, uint32_t bank, uint64_t offset) const {
    return isp_.reg(kWindow0 + kStride * i + (bank ? kBank1 : 0) + offset);
}

uint32_t SensorInterfaceBlock::dma_reg(unsigned i, uint32_t bank, uint64_t offset) const {
    return isp_.reg(kDmaWindow[i] + (bank ? kBank1 : 0) + offset);
}

bool SensorInterfaceBlock::live(unsigned i, uint32_t bank, Input input) const {
    return (sif_reg(i, bank, 0x00) & 1) && (sif_reg(i, bank, 0x08) & 3) == input;
}

bool SensorInterfaceBlock::inject_error(unsigned sif, uint32_t bits) {
    bits &= kErrorBits;
    if (sif >= kSifs || !bits || !((sif_reg(sif, 0, 0x00) | sif_reg(sif, 1, 0x00)) & 1)) return false;
    config_.raise(kStatus[sif], bits);
    return true;
}

bool SensorInterfaceBlock::go(unsigned source, uint32_t word) {
    if (source >= kSifs) return false;
    if (sifs_[source].second_window) {
        sifs_[source].second_window = false;
        sifs_[source].second_armed = true;
        return true;
    }
    sifs_[source].armed = true;
    sifs_[source].gone = true;
    sifs_[source].bank = (word >> 1) & 1;
    sifs_[source].word = word;
    return true;
}

void SensorInterfaceBlock::frame(Input input, const SensorFrame& f, unsigned only) {
    start_frame(input, f, nullptr, only);
}

void SensorInterfaceBlock::frame(Input input, std::shared_ptr<const SensorFrame> f, unsigned only) {
    if (f) start_frame(input, *f, f, only);
}

void SensorInterfaceBlock::start_frame(Input input, const SensorFrame& f, std::shared_ptr<const SensorFrame> held,
                                       unsigned only) {
    for (unsigned i = 0; i < kSifs; ++i) {
        if (only != kAnySif && i != only) continue;
        Sif& s = sifs_[i];
        // A channel's driver programs one bank, the one its go words name: an
        // armed frame runs on the armed bank, an unarmed one on the bank of the
        // last go, and before any go on whichever bank is set up for this input.
        uint32_t bank = s.bank;
        if (!s.armed && !s.gone && !live(i, bank, input)) bank ^= 1;
        if (!live(i, bank, input)) continue;
        const uint64_t ticks = f.line_ticks * f.height;
        if (!s.armed) {
            // The vertical sync is the sensor's: it rises and falls on every
            // frame; only the capture waits for the armed ones.
            config_.raise(kStatus[i], kFrameStart | kUnarmed);
            s.pending.push_back(clock_.schedule_after(ticks, [this, i] { sync_end(i); }));
            continue;
        }
        s.armed = false;
        config_.raise(kStatus[i], kFrameStart);
        if (on_frame_start_) on_frame_start_(i);
        if (const uint32_t line = split_line(i, bank, f))
            s.points.push_back(clock_.schedule_after(f.line_ticks * line, [this, i] {
                Sif& t = sifs_[i];
                if (!t.points.empty()) t.points.erase(t.points.begin());
                t.second_window = true;
                config_.raise(kStatus[i], kSecondGoPoint);
            }));
        const uint32_t word = s.word;
        if (!held) held = std::make_shared<const SensorFrame>(f);
        s.pending.push_back(
            clock_.schedule_after(ticks, [this, i, bank, word, held] { frame_end(i, bank, word, *held); }));
    }
}

void SensorInterfaceBlock::sync_end(unsigned i) {
    Sif& s = sifs_[i];
    if (!s.pending.empty()) s.pending.erase(s.pending.begin());
    config_.raise(kStatus[i], kFrameEnd);
}

void SensorInterfaceBlock::frame_end(unsigned i, uint32_t bank, uint32_t word, const SensorFrame& f) {
    Sif& s = sifs_[i];
    if (!s.pending.empty()) s.pending.erase(s.pending.begin());
    config_.raise(kStatus[i], kFrameEnd);
    write_readouts(i, bank, f);
    s.second_window = s.second_armed = false;
    // The pixel paths whose input is this interface write the frame too.
    for (unsigned p = 0; p < kFeps; ++p) {
        const uint64_t dma = kFepDmaWindow + kFepDmaStride * p;
        if (!fep_selected_[p] || isp_.reg(kFepInput + 4 * p) != i || !(isp_.reg(dma + (bank ? kBank1 : 0)) & 1))
            continue;
        // An unbinned path writes the frame itself, without a copy of it.
        if (write_dma(dma, bank, fep_frame(p, bank, f), &fep_last_[p])) ++fep_written_[p];
        else ++dma_faults_;
    }
    const uint32_t split = split_line(i, bank, f);
    for (unsigned p = 0; p < kFeps; ++p) {
        if (!fep_selected_[p] || isp_.reg(kFepInput + 4 * p) != i) continue;
        if (write_thumbnail(p, bank, f, split)) config_.raise(kThumbDone, 1u << (kThumbDoneBit0 + p));
    }
    config_.raise(kDmaDone, 1u << i);
    config_.raise(kSourceDone, 1u << i);
    stats_route(i, bank, word, f);
    if (on_frame_end_) on_frame_end_(i, bank, word, f);
}

// Lines [from, from + n) of frame f.
static SensorFrame lines_of(const SensorFrame& f, uint32_t from, uint32_t n) {
    SensorFrame out;
    out.number = f.number;
    out.width = f.width;
    out.height = n;
    out.bits = f.bits;
    out.line_ticks = f.line_ticks;
    if (f.pixels.size() >= size_t{f.width} * (from + n))
        out.pixels.assign(f.pixels.begin() + ptrdiff_t{f.width} * from,
                          f.pixels.begin() + ptrdiff_t{f.width} * (from + n));
    return out;
}

uint32_t SensorInterfaceBlock::split_line(unsigned i, uint32_t bank, const SensorFrame& f) const {
    const bool split = sif_reg(i, bank, kSifControl) & kSplitOn;
    const uint32_t line = sif_reg(i, bank, kSifSplit) & 0x3FFF;
    return split && line > 0 && line < f.height ? line : 0;
}

void SensorInterfaceBlock::write_readouts(unsigned i, uint32_t bank, const SensorFrame& f) {
    const uint32_t line = split_line(i, bank, f);
    const bool two = line != 0;
    if (dma_reg(i, bank, 0x00) & 1) {
        // A one-readout frame is written as it is, not copied.
        if (two ? write_dma(kDmaWindow[i], bank, lines_of(f, 0, line), &last_write_[i])
                : write_dma(kDmaWindow[i], bank, f, &last_write_[i]))
            ++written_[i];
        else ++dma_faults_;
    }
    if (!two || !sifs_[i].second_armed || !(dma_reg(i, bank ^ 1, 0x00) & 1)) return;
    if (write_dma(kDmaWindow[i], bank ^ 1, lines_of(f, line, f.height - line), &second_write_[i])) ++second_written_[i];
    else ++dma_faults_;
}

bool SensorInterfaceBlock::write_thumbnail(unsigned p, uint32_t bank, const SensorFrame& f, uint32_t split) {
    const uint64_t fep = kFepWindow0 + kStride * p + (bank ? kBank1 : 0);
    const uint64_t dma = kThumbDmaWindow + kFepDmaStride * p;
    const uint32_t control = isp_.reg(fep + kThumbControl);
    if (!(control & kThumbOn) || !(isp_.reg(dma + (bank ? kBank1 : 0)) & 1)) return false;
    const uint32_t scale = isp_.reg(fep + kThumbScale);
    const uint32_t sx = std::max(1u, scale & 0xFF), sy = std::max(1u, (scale >> 16) & 0xFF);
    auto scaled = [&](const SensorFrame& lines) { return bin(lines, lines.width / sx, lines.height / sy); };
    if (!(split ? write_dma(dma, bank, scaled(lines_of(f, 0, split)), &thumb_last_[p])
                : write_dma(dma, bank, scaled(f), &thumb_last_[p]))) {
        ++dma_faults_;
        return false;
    }
    ++thumbs_written_[p];
    if (split && (control & kThumbSecond) && (isp_.reg(dma + (bank ? 0 : kBank1)) & 1) &&
        !write_dma(dma, bank ^ 1, scaled(lines_of(f, split, f.height - split)), &thumb_second_[p]))
        ++dma_faults_;
    return true;
}

void SensorInterfaceBlock::stats_route(unsigned i, uint32_t bank, uint32_t word, const SensorFrame& f) {
    if (!on_stats_) return;
    for (unsigned u = 0; u < 2; ++u) {
        if (!(word >> (kStatsDestBit0 + u) & 1)) continue;
        const uint32_t select = isp_.reg(kStatsInput[u]);
        if (select < kStatsFromFep0 || select >= kStatsFromFep0 + kFeps) continue;
        const unsigned p = select - kStatsFromFep0;
        if (fep_selected_[p] && isp_.reg(kFepInput + 4 * p) == i) on_stats_(u, bank, f);
    }
}

const SensorFrame& SensorInterfaceBlock::fep_frame(unsigned p, uint32_t bank, const SensorFrame& f) {
    const uint64_t window = kFepWindow0 + kStride * p + (bank ? kBank1 : 0);
    if (!(isp_.reg(window + kFepControl) & kFepBinning)) return f;
    const uint32_t binned = isp_.reg(window + kFepBinned), width = binned & 0x3FFF, height = (binned >> 16) & 0x3FFF;
    const uint32_t rx = width ? f.width / width : 0, ry = height ? f.height / height : 0;
    if (rx == 0 || ry == 0 || (rx == 1 && ry == 1) || f.pixels.size() < size_t{f.width} * f.height) return f;
    Binned& b = binned_[p];
    SensorFrame& out = b.frame;
    // The same size from the same pixels but some rows: output row y reads
    // source rows from ((y / 2) * ry) * 2 to ((y / 2 + 1) * ry) * 2 - 1.
    const bool again = f.content.same_outside(b.from) && out.width == width && out.height == height &&
                       out.pixels.size() == size_t{width} * height && b.frame.content.id != 0;
    uint32_t first = 0, end = height;
    if (again) {
        const uint32_t quads = 2 * ry;
        first = f.content.first >= f.content.end ? 0 : f.content.first / quads * 2;
        end = f.content.first >= f.content.end ? 0 : std::min(height, (f.content.end + quads - 1) / quads * 2);
    } else {
        out.pixels.assign(size_t{width} * height, 0);
    }
    out.number = f.number;
    out.bits = f.bits;
    out.line_ticks = f.line_ticks;
    out.width = width;
    out.height = height;
    if (first < end) bin_rows(f, first, end, out);
    const uint64_t last = again ? out.content.id : 0;
    out.content = FrameContent(f.content.id ? FrameContent::fresh() : 0, last, first, end);
    b.from = f.content.id;
    return out;
}

// Unique across every simulation in the process (two may run on two threads).
uint64_t FrameContent::fresh() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// A binned size that is not a whole fraction of the frame takes the
// nearest whole ratio below; a ratio of 0 (a size above the frame's)
// passes the frame as it is.
SensorFrame SensorInterfaceBlock::bin(const SensorFrame& f, uint32_t width, uint32_t height) {
    const uint32_t rx = width ? f.width / width : 0, ry = height ? f.height / height : 0;
    if (rx == 0 || ry == 0 || (rx == 1 && ry == 1) || f.pixels.size() < size_t{f.width} * f.height) return f;
    SensorFrame out;  // the frame's own fields, not a copy of its pixels
    out.number = f.number;
    out.bits = f.bits;
    out.line_ticks = f.line_ticks;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t{width} * height, 0);
    bin_rows(f, 0, height, out);
    return out;
}

void SensorInterfaceBlock::bin_rows(const SensorFrame& f, uint32_t first, uint32_t end, SensorFrame& out) {
    const uint32_t width = out.width, height = out.height;
    const uint32_t rx = f.width / width, ry = f.height / height;
    std::vector<const uint16_t*> rows(ry);
    for (uint32_t y = first; y < end; ++y) {
        // Output quad (x/2, y/2) covers source quads rx x ry; same colour (x&1,
        // y&1): the source rows and columns 2 apart, those inside the frame.
        uint32_t in_rows = 0;
        for (uint32_t j = 0; j < ry; ++j) {
            const uint32_t sy = ((y >> 1) * ry + j) * 2 + (y & 1);
            if (sy < f.height) rows[in_rows++] = &f.pixels[size_t{sy} * f.width];
        }
        uint32_t x = 0;
        if (rx == 2 && in_rows == 2) {
            // The usual halving, while the quad's columns lie inside the frame:
            // four samples, the same sum and rounding as below.
            const uint16_t *a = rows[0], *b = rows[1];
            uint16_t* o = &out.pixels[size_t{y} * width];
            for (; x < width && (x >> 1) * 4 + (x & 1) + 2 < f.width; ++x) {
                const uint32_t sx = (x >> 1) * 4 + (x & 1);
                o[x] = static_cast<uint16_t>((uint32_t{a[sx]} + a[sx + 2] + b[sx] + b[sx + 2] + 2) >> 2);
            }
        }
        for (; x < width; ++x) {
            const uint32_t sx = (x >> 1) * rx * 2 + (x & 1);
            const uint32_t in_cols = sx >= f.width ? 0 : std::min(rx, (f.width - sx + 1) / 2);
            uint64_t sum = 0;
            for (uint32_t j = 0; j < in_rows; ++j)
                for (uint32_t i = 0; i < in_cols; ++i) sum += rows[j][sx + 2 * i];
            const uint64_t n = uint64_t{in_rows} * in_cols;
            // A shift for the usual power-of-two counts: this runs for every pixel.
            const uint64_t rounded = sum + n / 2;
            out.pixels[size_t{y} * width + x] =
                static_cast<uint16_t>(!n                   ? 0
                                      : (n & (n - 1)) == 0 ? rounded >> std::countr_zero(n)
                                                           : rounded / n);
        }
    }
}

// Bits of DMA format f (0 RAW8 to 4 RAW16).
uint32_t SensorInterfaceBlock::format_bits(uint32_t f) { return f <= 4 ? 8 + 2 * f : 16; }

uint64_t SensorInterfaceBlock::line_bytes(uint32_t format, bool unpacked, uint32_t width) {
    const uint32_t bits = format_bits(format);
    if (unpacked || bits == 16) return 2ull * width;
    if (bits == 8) return width;
    const uint32_t group = bits == 12 ? 2 : 4;  // pixels per group: a byte's worth of low bits
    return (uint64_t{width} + group - 1) / group * (group + group * (bits - 8) / 8);
}

namespace {
// The whole groups of a line at depth kBits; the groups done.
template <uint32_t kBits>
uint32_t pack_groups(uint8_t* line, const uint16_t* in, uint32_t w) {
    constexpr uint32_t kGroup = kBits == 12 ? 2 : 4, kLow = kBits - 8, kBytes = kGroup + kGroup * kLow / 8;
    uint32_t g = 0;
    if constexpr (kGroup == 4) {
        // The sensors' depths: a group's four high bytes in one store, its low
        // bits in another (the host is little-endian, as the line's layout).
        static_assert(std::endian::native == std::endian::little);
        constexpr uint32_t kMask = (1u << kLow) - 1;
        for (; (g + 1) * kGroup <= w; ++g) {
            const uint16_t* v = in + g * kGroup;
            uint8_t* out = line + uint64_t{g} * kBytes;
            const uint32_t high = (v[0] >> kLow & 0xFFu) | (v[1] >> kLow & 0xFFu) << 8 | (v[2] >> kLow & 0xFFu) << 16 |
                                  (v[3] >> kLow & 0xFFu) << 24;
            const uint32_t lows =
                (v[0] & kMask) | (v[1] & kMask) << kLow | (v[2] & kMask) << 2 * kLow | (v[3] & kMask) << 3 * kLow;
            std::memcpy(out, &high, 4);
            std::memcpy(out + 4, &lows, kBytes - 4);
        }
        return g;
    }
    for (; (g + 1) * kGroup <= w; ++g) {
        const uint16_t* v = in + g * kGroup;
        uint8_t* out = line + uint64_t{g} * kBytes;
        uint32_t lows = 0;
        for (uint32_t k = 0; k < kGroup; ++k) {
            out[k] = static_cast<uint8_t>(v[k] >> kLow);
            lows |= (v[k] & ((1u << kLow) - 1)) << (kLow * k);
        }
        for (uint32_t k = 0; k < kGroup * kLow / 8; ++k) out[kGroup + k] = static_cast<uint8_t>(lows >> (8 * k));
    }
    return g;
}
}  // namespace

// Packed pixels go in groups: each pixel's high eight bits, then the low
// bits of the group, first pixel in the lowest bits.
void SensorInterfaceBlock::pack_line(uint8_t* line, const uint16_t* in, uint32_t w, uint32_t bits, bool unpacked) {
    if (unpacked || bits == 16) {
        for (uint32_t x = 0; x < w; ++x) {
            line[2 * x] = static_cast<uint8_t>(in[x]);
            line[2 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
        }
        return;
    }
    if (bits == 8) {
        for (uint32_t x = 0; x < w; ++x) line[x] = static_cast<uint8_t>(in[x]);
        return;
    }
    const uint32_t group = bits == 12 ? 2 : 4, low = bits - 8, bytes = group + group * low / 8;
    // The whole groups of the common depths at compile-time sizes; a partial
    // last group (and any other depth) below.
    uint32_t g = bits == 10   ? pack_groups<10>(line, in, w)
                 : bits == 12 ? pack_groups<12>(line, in, w)
                 : bits == 14 ? pack_groups<14>(line, in, w)
                              : 0;
    for (; g * group < w; ++g) {
        uint8_t* out = line + uint64_t{g} * bytes;
        uint32_t lows = 0;
        for (uint32_t k = 0; k < group; ++k) {
            const uint32_t x = g * group + k;
            const uint16_t v = x < w ? in[x] : 0;
            out[k] = static_cast<uint8_t>(v >> low);
            lows |= (v & ((1u << low) - 1)) << (low * k);
        }
        for (uint32_t k = 0; k < group * low / 8; ++k) out[group + k] = static_cast<uint8_t>(lows >> (8 * k));
    }
}

bool SensorInterfaceBlock::write_dma(uint64_t window, uint32_t bank, const SensorFrame& f, Write* record) {
    auto reg = [&](uint64_t offset) { return isp_.reg(window + (bank ? kBank1 : 0) + offset); };
    const uint32_t format = (reg(0x10) >> 8) & 0xFF;
    const bool unpacked = reg(0x10) & (1u << 16);
    const uint64_t base = reg(0x14) & ~0x3Fu;
    const uint32_t stride_reg = reg(0x18) & 0xFFC0;
    const uint32_t origin = reg(0x2C), size = reg(0x30);
    const uint32_t x0 = origin & 0x1FFF, y0 = (origin >> 16) & 0x1FFF;
    uint32_t w = size & 0x3FFF, h = (size >> 16) & 0x3FFF;
    if (w == 0) w = f.width;
    if (h == 0) h = f.height;
    if (x0 >= f.width || y0 >= f.height || f.pixels.size() < size_t{f.width} * f.height) return false;
    w = std::min(w, f.width - x0);
    h = std::min(h, f.height - y0);
    const uint32_t bits = format_bits(format);
    const uint64_t line = line_bytes(format, unpacked, w);
    const uint64_t stride = stride_reg ? stride_reg : line;
    if (stride < line) return false;
    uint8_t* out = dram_.master_view(base, stride * (h - 1) + line);
    if (!out) return false;
    std::vector<uint16_t> scaled(w);
    Packed shape;
    shape.format = format, shape.bits = bits, shape.from_bits = f.bits, shape.width = w, shape.height = h;
    shape.x0 = x0, shape.y0 = y0, shape.frame_width = f.width, shape.unpacked = unpacked, shape.line = line;
    Packed& kept = packed_[window + (bank ? kBank1 : 0)];
    const bool again = kept.same_shape(shape);
    if (!again) {
        shape.in.resize(size_t{w} * h);
        shape.out.resize(line * h);
        kept = std::move(shape);
    }
    // Rows of a named frame outside its changed ones are the kept ones.
    const bool named = again && f.content.same_outside(kept.content);
    kept.content = f.content.id;
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* in = &f.pixels[size_t{y0 + y} * f.width + x0];
        uint16_t* kept_in = &kept.in[size_t{y} * w];
        uint8_t* kept_out = &kept.out[line * y];
        const bool outside = named && (y0 + y < f.content.first || y0 + y >= f.content.end);
        if (again && (outside || std::equal(in, in + w, kept_in))) {
            std::memcpy(out + stride * y, kept_out, line);
            continue;
        }
        std::copy(in, in + w, kept_in);
        // The sensor's pixels at the format's depth (at its own, as they are).
        if (bits == f.bits) {
            pack_line(kept_out, in, w, bits, unpacked);
            std::memcpy(out + stride * y, kept_out, line);
            continue;
        }
        if (bits > f.bits) {
            const uint32_t up = bits - f.bits;
            for (uint32_t x = 0; x < w; ++x) scaled[x] = static_cast<uint16_t>(in[x] << up);
        } else {
            const uint32_t down = f.bits - bits;
            for (uint32_t x = 0; x < w; ++x) scaled[x] = static_cast<uint16_t>(in[x] >> down);
        }
        pack_line(kept_out, scaled.data(), w, bits, unpacked);
        std::memcpy(out + stride * y, kept_out, line);
    }
    *record = {f.number, base, stride, line, w, h, format, unpacked};
    if (reg(0x34) & 1) {
        record->compressed = true;
        record->header = reg(0x3C) & ~0x7Fu;
        record->tiles = reg(0x40) & ~0x7Fu;
        record->parameter = (reg(0x38) >> 2) & 0x0FFFFFFF;
        isp_.poke(window + (bank ? kBank1 : 0) + 0x58, static_cast<uint32_t>((stride * (h - 1) + line) & 0x0FFFFFFF));
    }
    return true;
}

}  // namespace sim
