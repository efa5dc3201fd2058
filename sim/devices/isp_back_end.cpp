#include "sim/devices/isp_back_end.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "sim/devices/isp_sources.h"
#include "sim/devices/keypoint_detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace sim {

namespace {

constexpr uint64_t kGo0 = 0x308, kTrigger = 0x070, kSourceDone = 0x09C;
// The source's extended destinations (560 + k at bit k), written before
// its go and read with it: the back-end scaler 572, the auxiliary 573.
constexpr uint64_t kRoutes0 = 0x14C;
constexpr uint32_t kRouteScaler0 = 1u << 12, kRouteScaler1 = 1u << 13;
constexpr uint32_t kGoBit = 1, kBankBit = 2, kEnable = 1;
constexpr uint32_t kAddressBits = 0xFFFFFFC0u, kStrideBits = 0x3FFFFFC0u;
constexpr uint64_t kLumaBlock = 0x330000, kChromaBlock = 0x330060;
constexpr uint64_t kScaler0Control = 0x230034, kScaler0Output = 0x23003C;
constexpr uint32_t kScaler0Off = 1;  // the control's bit 0
constexpr uint64_t kScaler0CropX = 0x230500, kScaler0StepX = 0x230504, kScaler0CropY = 0x230508,
                   kScaler0StepY = 0x23050C;
// Raw reads of sources 5 to 9: DMAs 75 to 79, kind 0.
constexpr uint64_t kRawBlocks[] = {0x3000E8, 0x300130, 0x300178, 0x3001C0, 0x3001E4};
// Each statistics unit's DMAs: its image output (84, 85), then 37, 38, 36,
// 34, 35, 40, 41, 42 (unit 0) and 50, 51, 49, 47, 48, 53, 54, 55 (unit 1):
// misc area, tiles, FPN, thumbnails, local histogram, dense AF raw, Bayer-Y
// and camera-Y tiles.
constexpr uint64_t kStatDmaBlocks[2][9] = {
    {0x300224, 0x310798, 0x3107B4, 0x3106AC, 0x310824, 0x310840, 0x3107D0, 0x310808, 0x3107EC},
    {0x3002F4, 0x310ABC, 0x310AD8, 0x3109D0, 0x310B48, 0x310B64, 0x310AF4, 0x310B2C, 0x310B10}};
constexpr unsigned kMiscDma = 1, kTileDma = 2, kAfTileDma = 6;
// Unit u takes its input from 546 + u and 548 + u (go word bits 15 + u and
// 17 + u), from the source its select names.
constexpr uint32_t kStatsRouteA = 1u << 15, kStatsRouteB = 1u << 17;
constexpr uint64_t kStatsSelect[2] = {0x6E0, 0x6E8};

uint32_t depth_bits(uint32_t code) { return code <= 4 ? 8 + 2 * code : 0; }

uint64_t line_bytes(uint32_t bits, bool unpacked, uint32_t width) {
    if (unpacked || bits == 16) return 2ull * width;
    if (bits == 8) return width;
    const uint32_t group = bits == 12 ? 2 : 4;
    return (uint64_t{width} + group - 1) / group * (group + group * (bits - 8) / 8);
}

// Packed groups hold each pixel's high eight bits, then the group's low
// bits with the first pixel's lowest.
template <uint32_t kBits>
uint32_t unpack_groups(const uint8_t* line, uint16_t* out, uint32_t width) {
    constexpr uint32_t group = kBits == 12 ? 2 : 4, low = kBits - 8, low_bytes = group * low / 8;
    constexpr uint32_t bytes = group + low_bytes, mask = (1u << low) - 1;
    static_assert(std::endian::native == std::endian::little);
    const uint64_t end = uint64_t{width / group} * bytes;
    uint32_t g = 0;
    // A group and what follows it in one 8-byte load while the line holds
    // them (the host is little-endian, as the line's layout).
    for (; uint64_t{g} * bytes + 8 <= end; ++g) {
        uint64_t v;
        std::memcpy(&v, line + uint64_t{g} * bytes, 8);
        const uint32_t lows = static_cast<uint32_t>(v >> (8 * group));
#pragma GCC unroll 4
        for (uint32_t k = 0; k < group; ++k)
            out[g * group + k] = static_cast<uint16_t>((v >> (8 * k) & 0xFF) << low | (lows >> (low * k) & mask));
    }
    for (; (g + 1) * group <= width; ++g) {
        const uint8_t* in = line + uint64_t{g} * bytes;
        uint32_t lows = 0;
        for (uint32_t k = 0; k < low_bytes; ++k) lows |= uint32_t{in[group + k]} << (8 * k);
        for (uint32_t k = 0; k < group; ++k)
            out[g * group + k] = static_cast<uint16_t>(in[k] << low | (lows >> (low * k) & mask));
    }
    return g;
}

// Whether the host has 32-byte vectors, for the loops built twice (the
// same values either way). Asked at the first call, not by the loader's
// resolver, which would run before the sanitizers' runtimes and the
// fuzzing engine's coverage hook are ready.
bool wide_vectors() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

// Rounded half away from zero, as lround, without its call: within
// [0, 255] the fraction is exact.
uint8_t clamp8(double v) {
    if (!(v > 0)) return 0;
    v = std::min(v, 255.0);
    const int whole = static_cast<int>(v);
    return static_cast<uint8_t>(whole + (v - whole >= 0.5));
}

}  // namespace

IspBackEnd::~IspBackEnd() {
    for (Clock::EventId e : events_)
        if (e) clock_.cancel(e);
}

uint64_t IspBackEnd::raw_read_block(unsigned source) {
    return source >= kFirstRaw && source <= kLastRaw ? kRawBlocks[source - kFirstRaw] : 0;
}

// Both kinds hold the enable in word 0 and the same five words from the
// format word on: kind 0's is word 3, kind 4's word 4.
IspBackEnd::Dma IspBackEnd::dma(const RegisterFile& space, uint64_t block, unsigned bank, unsigned format_word) {
    auto w = [&](unsigned i) { return space.reg(block + 4 * i + bank * kBankStride); };
    const unsigned f = format_word;
    Dma d;
    d.enable = w(0) & kEnable;
    d.format = w(f) >> 8 & 0xFF;
    d.format_bit = w(f) >> 16 & 1;
    d.address = w(f + 1) & kAddressBits;
    d.stride = w(f + 2) & kStrideBits;
    d.x = w(f + 3) & 0x1FFF;
    d.y = w(f + 3) >> 16 & 0x1FFF;
    d.width = w(f + 4) & 0x3FFF;
    d.height = w(f + 4) >> 16 & 0x3FFF;
    return d;
}

bool IspBackEnd::go(unsigned s, uint32_t word) {
    if (!raw_source(s)) return false;
    if (running_[s]) {
        // The other bank's go waits for the running one, one deep: a further
        // go meanwhile replaces it.
        queued_[s] = true;
        queued_word_[s] = word;
        queued_routes_[s] = space_.reg(kRoutes0 + 4 * s);
        return true;
    }
    start(s, word, space_.reg(kRoutes0 + 4 * s));
    return true;
}

void IspBackEnd::start(unsigned s, uint32_t word, uint32_t routes) {
    running_[s] = true;
    events_[s] = clock_.schedule_after(clock_.us_to_ticks(kRunUs), [this, s, word, routes] {
        events_[s] = 0;
        finish(s, word, routes);
    });
}

void IspBackEnd::finish(unsigned s, uint32_t word, uint32_t routes) {
    last_ = Run{};
    last_.source = s;
    last_.bank = (word & kBankBit) ? 1 : 0;
    process(last_, word, routes);
    running_[s] = false;
    ++runs_;
    if (observer_) observer_(last_);
    const uint64_t go = kGo0 + 4 * s;
    space_.poke(go, space_.reg(go) & ~kGoBit);
    config_.raise(kTrigger, 1u << (s - kFirstRaw));
    config_.raise(kSourceDone, 1u << s);
    if (queued_[s]) {
        queued_[s] = false;
        space_.poke(go, queued_word_[s]);  // the waiting go reads back busy again
        start(s, queued_word_[s], queued_routes_[s]);
    }
}

void IspBackEnd::exchange(Kept& k) {
    using std::swap;
    swap(last_hist_, k.hist);
    swap(codes_, k.codes);
    swap(mosaic_, k.mosaic);
    swap(last_mosaic_, k.last_mosaic);
    swap(last_rgb_, k.rgb);
    swap(filtered_, k.filtered);
    swap(raw_shape_, k.raw_shape);
    swap(raw_lines_, k.raw_lines);
    swap(changed_, k.changed);
    swap(balance_shape_, k.balance_shape);
    swap(balance_table_, k.balance_table);
    swap(balanced_, k.balanced);
    swap(have_balanced_, k.have_balanced);
    swap(last_shape_, k.shape);
    swap(last_picture_, k.picture);
    swap(have_picture_, k.have_picture);
    swap(picture_kept_, k.picture_kept);
    swap(mosaic_kept_, k.mosaic_kept);
    swap(mosaic_binned_, k.mosaic_binned);
    swap(hint_, k.hint);
    swap(maybe_, k.maybe);
    swap(corrected_rows_, k.corrected_rows);
}

void IspBackEnd::keep_for(unsigned source) {
    if (source == kept_source_) return;
    exchange(other_);
    std::swap(kept_source_, other_source_);
    if (source == kept_source_) return;
    // A third source: the one before it stays in other_.
    Kept fresh;
    exchange(fresh);
    kept_source_ = source;
}

void IspBackEnd::process(Run& run, uint32_t word, uint32_t routes) {
    keep_for(run.source);
    const Dma raw = dma(space_, raw_read_block(run.source), run.bank, kKind0FormatWord);
    // The frame's buffers are kept across runs: a full-size frame's are tens
    // of megabytes, which fresh vectors would fault in page by page each time.
    std::vector<uint16_t>& codes = codes_;
    uint32_t bits = 0;
    if (!read_raw(raw, &codes, &bits, &run.note)) return;
    run.read = true;
    run.width = raw.width;
    run.height = raw.height;
    statistics(run, word, codes, bits, raw.width, raw.height);
    // A scaler the source is not routed to takes no picture, whatever its
    // bank's DMAs still hold from an earlier request.
    Dma luma = dma(space_, kLumaBlock, run.bank, kKind4FormatWord),
        chroma = dma(space_, kChromaBlock, run.bank, kKind4FormatWord);
    run.scaler0_routed = (routes & kRouteScaler0) != 0;
    if (!run.scaler0_routed) luma.enable = chroma.enable = false;
    run.scaler1_routed = (routes & kRouteScaler1) != 0;
    // Scaler 0's picture at DMA 198's size and format; with that DMA off,
    // at the scaler's own output size, luma alone (no DMA takes its chroma),
    // when scaler 1 or the keypoint detector takes it all the same.
    uint32_t out_width = luma.width, out_height = luma.height, out_format = luma.format;
    if (!luma.enable) {
        run.note = routes & kRouteScaler0 ? "no picture output" : "not routed to the scaler";
        const bool taken = (run.scaler1_routed && dma(space_, kScaler1LumaBlock, run.bank, kKind4FormatWord).enable) ||
                           (word >> KeypointDetector::kRouteBit & 1);
        const uint64_t bank = run.bank * kBankStride;
        if (!taken || space_.reg(kScaler0Control + bank) & kScaler0Off) return;
        const uint32_t size = space_.reg(kScaler0Output + bank);
        out_width = size & 0x1FFF, out_height = size >> 16 & 0x1FFF, out_format = kLumaOnly;
    } else {
        const bool two_planes = luma.format == kNv12 || luma.format == kYuv422;
        const bool luma_alone = luma.format == kLumaOnly || luma.format == kLuma16;
        if ((!two_planes && !luma_alone) || (two_planes && (!chroma.enable || chroma.format != luma.format))) {
            run.note = "output format " + std::to_string(luma.format) + " not modelled";
            return;
        }
    }
    if (!out_width || !out_height || (out_width | out_height) & 1) {
        run.note = "output size not an even size";
        return;
    }
    WarpCore::Grid grid;
    run.warped = luma.enable && warp_on(run);
    if (run.warped && !warp_grid(run, &grid)) return;
    const uint32_t width = demosaic_width(space_, run.bank, raw.width, raw.height);
    run.binned = width != raw.width;
    Window win;
    if (!scaler_window(space_, run.bank, width, raw.height, out_width, out_height, &win)) {
        run.note = "scaler window outside the input or below the output";
        return;
    }
    // The warp's points lie in the demosaiced frame: it reads that whole.
    if (run.warped) win = Window{0, 0, width, raw.height};
    // A bypassed stage or a window of the whole input is passed over, not
    // copied.
    run.tone = IspToneStage::read(space_, ports_, run.bank);
    hith_config_ = IspHithStats::read(space_, run.bank);
    // A 16-bit luma is the 8-bit one's picture, widened as it is written.
    const uint32_t format = out_format == kLuma16 ? kLumaOnly : out_format;
    Shape shape{width,
                raw.height,
                win,
                ccm(space_, run.bank),
                run.warped ? win.width : out_width,
                run.warped ? win.height : out_height,
                format,
                taps(space_, run.bank),
                run.tone,
                first_pixel(space_, run.bank)};
    // An unscaled window is the output as it is, whatever the tables.
    if (run.warped || (shape.taps.step_x == 0x10000 && shape.taps.step_y == 0x10000 && win.width == out_width &&
                       win.height == out_height))
        shape.taps = Taps{};
    run.dpc = dpc(space_, dram_, run.bank);
    run.pdp = pdp(space_, ports_, run.bank);
    // A kept binned mosaic takes its remade rows corrected and binned.
    const bool binned_here = balance(bits, raw.width, blc(space_, run.bank), wbg(space_, run.bank), shape.first,
                                     run.binned ? &run.dpc : nullptr);
    if (!binned_here && !run.dpc.row.empty()) correct(mosaic_, raw.width, raw.height, run.dpc);
    // The corrected rows differ from the balance's: the next frame's balance
    // puts them back, and they may differ from the last mosaic's.
    corrected_rows_.clear();
    for (size_t i = 0; i < run.dpc.row.size(); ++i)
        if (run.dpc.row[i] < raw.height && run.dpc.column[i] < raw.width) corrected_rows_.push_back(run.dpc.row[i]);
    for (uint32_t r : corrected_rows_)
        if (r < maybe_.size()) maybe_[r] = 1;
    if (run.binned && !binned_here) bin_columns(mosaic_, raw.width, raw.height);
    run.lsc = lsc(space_, dram_, run.bank);
    if (run.lsc.on) {
        shade(mosaic_, width, raw.height, run.lsc);
        hint_ = false;
    }
    run.taps = shape.taps;
    if (run.warped && (win.width | win.height) & 1) {
        run.note = "warp source not an even size";
        mosaic_kept_ = false;  // the balance remade rows no picture followed
        return;
    }
    const Yuv& picture = picture_of(shape);
    mosaic_kept_ = picture_kept_ && !run.lsc.on;
    mosaic_binned_ = run.binned;
    const Yuv* out = &picture;
    if (run.warped) {
        warp_picture(picture, grid, out_width, out_height);
        if (warped_.y.empty()) {
            run.note = "warp grid smaller than the output";
            return;
        }
        out = &warped_;
    }
    IspToneStage::write_histogram(ports_, run.bank, last_hist_);
    hith_.write(hith_config_, ports_, dram_, run.bank, &run.note);
    if (word >> KeypointDetector::kRouteBit & 1)
        run.keys = KeypointDetector::run(dram_, space_, run.bank, out->y, out->width, out->height, &run.key_note);
    // Scaler 1's picture comes of scaler 0's, whether or not that one's DMA
    // can take it.
    write_scaler1(run, picture, win, width, raw.height);
    if (!luma.enable || !write_yuv(luma, chroma, *out, &run.note)) return;
    run.wrote = true;
    run.out_width = luma.width;
    run.out_height = luma.height;
    write_pyramid(run, *out);
    run.fusion =
        IspFusionDma::run(space_, dram_, run.bank, {out->y, out->uv, out->width, out->height, out->chroma_lines});
}

std::vector<uint8_t> IspBackEnd::half(const std::vector<uint8_t>& plane, uint32_t width, uint32_t height,
                                      uint32_t* out_width, uint32_t* out_height) {
    const uint32_t w = (width + 1) / 2, h = (height + 1) / 2;
    std::vector<uint8_t> out(size_t{w} * h);
    // The blocks whose two columns lie inside first (a loop that vectorises),
    // then an odd width's last.
    const uint32_t inside = width / 2;
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* a = &plane[size_t{2 * r} * width];
        const uint8_t* b = &plane[size_t{std::min(2 * r + 1, height - 1)} * width];
        uint8_t* o = &out[size_t{r} * w];
        for (uint32_t c = 0; c < inside; ++c)
            o[c] = static_cast<uint8_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) / 4);
        if (inside < w) o[inside] = static_cast<uint8_t>((2 * a[width - 1] + 2 * b[width - 1] + 2) / 4);
    }
    *out_width = w, *out_height = h;
    return out;
}

void IspBackEnd::write_pyramid(Run& run, const Yuv& picture) {
    write_pyramid_chroma(run, picture);
    std::vector<Dma> slots;
    for (uint32_t k = 0; k < kPyrLevels; ++k) {
        const Dma d = dma(space_, kPyrLumaBlock + k * kPyrSlotStride, run.bank, kKind4FormatWord);
        if (d.enable) slots.push_back(d);
    }
    if (slots.empty()) return;
    std::vector<uint8_t> level;
    uint32_t w = picture.width, h = picture.height;
    for (uint32_t k = 0; k < kPyrLevels && w > 1 && h > 1; ++k) {
        level = half(k ? level : picture.y, w, h, &w, &h);
        for (const Dma& d : slots) {
            if (d.width != w || d.height != h) continue;
            if (d.format != kPyrFormat || d.stride < d.x + w) {
                run.pyramid_note += " level " + std::to_string(k) + " format or stride not modelled";
                continue;
            }
            uint8_t* at = dram_.master_view(d.address, uint64_t{d.stride} * (d.y + h));
            if (!at) {
                run.pyramid_note += " level " + std::to_string(k) + " outside DRAM";
                continue;
            }
            for (uint32_t r = 0; r < h; ++r)
                std::copy_n(&level[size_t{r} * w], w, at + uint64_t{d.stride} * (d.y + r) + d.x);
            run.pyramid |= 1u << k;
            run.pyramid_sum[k] = 0;
            for (uint8_t v : level) run.pyramid_sum[k] += v;
        }
    }
    for (const Dma& d : slots) {
        bool level = false;
        uint32_t lw = picture.width, lh = picture.height;
        for (uint32_t k = 0; k < kPyrLevels; ++k) {
            lw = (lw + 1) / 2, lh = (lh + 1) / 2;
            level = level || (d.width == lw && d.height == lh);
        }
        if (!level)
            run.pyramid_note += " slot of " + std::to_string(d.width) + "x" + std::to_string(d.height) + " not a level";
    }
}

const IspBackEnd::Yuv& IspBackEnd::picture_of(const Shape& shape) {
    const Window& win = shape.window;
    const bool whole = !win.x && !win.y && win.width == shape.width && win.height == shape.height;
    const bool unscaled = whole && !shape.taps.on && shape.out_width == shape.width && shape.out_height == shape.height;
    // A whole window filtered to the output keeps its RGB and the filter's
    // output too: a changed row reaches only the output rows whose taps
    // weigh it.
    const bool filtered = whole && shape.taps.on;
    picture_kept_ = false;
    if (have_picture_ && shape == last_shape_ && mosaic_.size() == last_mosaic_.size()) {
        uint32_t first = 0, end = 0;
        changed_rows(shape.width, shape.height, &first, &end);
        // A picture kept whole still answers a new statistics configuration
        // (from its linear values, or made again without them).
        const bool linear = last_rgb_.size() == size_t{shape.width} * shape.height * 3;
        const bool restat = !(hith_measured_ == hith_config_.measured());
        if (!end && restat && linear) measure_hith(last_rgb_, shape.width, shape.height);
        if (!end && (!restat || linear)) return picture_kept_ = true, last_picture_;
        if ((unscaled || filtered) && !shape.tone.on && last_rgb_.size() == size_t{shape.width} * shape.height * 3 &&
            last_hist_.size() == 4 * IspToneStage::kBins &&
            (!filtered || filtered_.size() == size_t{shape.out_width} * shape.out_height * 3)) {
            // The last mosaic takes the changed rows: both stay this frame's.
            std::copy(mosaic_.begin() + ptrdiff_t{first} * shape.width, mosaic_.begin() + ptrdiff_t{end} * shape.width,
                      last_mosaic_.begin() + ptrdiff_t{first} * shape.width);
            picture_kept_ = true;
            // A pixel's row reads the mosaic rows beside it; each output row is
            // its own row's (or its taps' rows'), a chroma line its rows'.
            first = first ? first - 1 : 0;
            end = std::min(end + 1, shape.height);
            const size_t row = size_t{shape.width} * 3;
            // The histograms count the rows again: the old ones out, the new in.
            // Every row out leaves every bin at 0 (a moving lens changes them all).
            const bool every_row = first == 0 && end == shape.height;
            if (every_row) std::fill(last_hist_.begin(), last_hist_.end(), 0u);
            // So do the tone statistics, while they are this picture's.
            const bool recount = !every_row && hith_kept(shape.width, shape.height);
            if (recount) count_hith(last_rgb_, shape.width, shape.height, first, end, false);
            // A few rows at a time, each stage while they are still in cache (a
            // full-size frame's RGB is 80 MB).
            constexpr uint32_t kRowsAtOnce = 4;
            for (uint32_t y = first; y < end; y += kRowsAtOnce) {
                const uint32_t y_end = std::min(end, y + kRowsAtOnce);
                uint16_t* part = &last_rgb_[y * row];
                const size_t values = (y_end - y) * row;
                if (!every_row) IspToneStage::count(part, values, false, last_hist_);
                demosaic_rows(mosaic_, shape.width, shape.height, shape.first, y, y_end, part);
                if (!shape.ccm.bypass) colour_matrix_into(part, values, shape.ccm, part);
                IspToneStage::count(part, values, true, last_hist_);
            }
            if (recount) {
                count_hith(last_rgb_, shape.width, shape.height, first, end, true);
            } else {
                measure_hith(last_rgb_, shape.width, shape.height);
            }
            if (filtered)
                polyphase_rows(last_rgb_, shape.width, shape.height, shape.taps, shape.out_width, shape.out_height,
                               &first, &end, &filtered_);
            const uint32_t lines = shape.format == kNv12 ? 2 : 1;
            if (first < end)
                yuv_rows(filtered ? filtered_ : last_rgb_, shape.out_width, shape.out_height, shape.format,
                         first / lines * lines, std::min(shape.out_height, (end + lines - 1) / lines * lines),
                         &last_picture_);
            return last_picture_;
        }
    }
    std::vector<uint16_t>& rgb = rgb_;
    rgb.resize(size_t{shape.width} * shape.height * 3);
    demosaic_rows(mosaic_, shape.width, shape.height, shape.first, 0, shape.height, rgb.data());
    if (!whole) rgb = cut(rgb, shape.width, win);
    if (!shape.ccm.bypass) colour_matrix_into(rgb.data(), rgb.size(), shape.ccm, rgb.data());
    last_hist_ = IspToneStage::histogram(rgb);
    measure_hith(rgb, win.width, win.height);
    shape.tone.apply(rgb);
    if (shape.taps.on) {
        polyphase_into(rgb, win.width, win.height, shape.taps, shape.out_width, shape.out_height, &filtered_);
        to_yuv_into(filtered_, shape.out_width, shape.out_height, shape.out_width, shape.out_height, shape.format,
                    &last_picture_);
    } else {
        to_yuv_into(rgb, win.width, win.height, shape.out_width, shape.out_height, shape.format, &last_picture_);
    }
    // The incremental path remakes rows of linear values: it is not taken
    // past a curve.
    if ((unscaled || filtered) && !shape.tone.on) {
        last_rgb_.swap(rgb);
    } else {
        last_rgb_.clear();
    }
    mosaic_.swap(last_mosaic_);
    last_shape_ = shape;
    have_picture_ = true;
    return last_picture_;
}

void IspBackEnd::measure_hith(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height) {
    hith_measured_ = hith_config_.measured();
    hith_width_ = width, hith_height_ = height, hith_source_ = kept_source_;
    const bool wanted = hith_config_.global || (hith_config_.local && hith_config_.local_dma);
    if (!wanted) {
        hith_ = IspHithStats{};
        return;
    }
    // Most frames' global histograms are the RGB histogram's, counted already.
    hith_as_rgb_ = hith_config_.global && hith_config_.global_as_rgb(width, height) &&
                   last_hist_.size() == 4 * IspToneStage::kBins;
    IspHithStats::Config c = hith_config_;
    if (hith_as_rgb_) c.global = false;
    hith_ = IspHithStats::measure(rgb, width, height, c);
    if (hith_as_rgb_) hith_.global = last_hist_;
}

bool IspBackEnd::hith_kept(uint32_t width, uint32_t height) const {
    return hith_measured_ == hith_config_.measured() && hith_width_ == width && hith_height_ == height &&
           hith_source_ == kept_source_;
}

void IspBackEnd::count_hith(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t first,
                            uint32_t end, bool in) {
    if (!(hith_config_.global || (hith_config_.local && hith_config_.local_dma))) return;
    IspHithStats::Config c = hith_config_;
    if (hith_as_rgb_) c.global = false;
    hith_.count_rows(rgb, width, height, first, end, c, in);
    if (hith_as_rgb_ && in) hith_.global = last_hist_;
}

void IspBackEnd::changed_rows(uint32_t width, uint32_t height, uint32_t* first, uint32_t* end) const {
    // With the hint, a row it leaves out is known the same.
    const bool hint = hint_ && maybe_.size() == height;
    auto same = [&](uint32_t y) {
        return (hint && !maybe_[y]) || std::equal(&mosaic_[size_t{y} * width], &mosaic_[size_t{y} * width] + width,
                                                  &last_mosaic_[size_t{y} * width]);
    };
    uint32_t top = 0;
    while (top < height && same(top)) ++top;
    uint32_t bottom = height;
    while (bottom > top && same(bottom - 1)) --bottom;
    *first = top;
    *end = bottom > top ? bottom : 0;
}

void IspBackEnd::statistics(Run& run, uint32_t word, std::vector<uint16_t>& codes, uint32_t bits, uint32_t width,
                            uint32_t height) {
    if (!units_) return;
    for (unsigned u = 0; u < FeStatsBlock::kBlocks; ++u) {
        if (!(word & kStatsRouteA << u) || !(word & kStatsRouteB << u) || space_.reg(kStatsSelect[u]) != run.source)
            continue;
        // A kind-5 channel's room in bytes (its length counts words), 0 while
        // it is off.
        auto channel = [&](unsigned k, uint64_t* address) -> uint64_t {
            auto w = [&](unsigned i) { return space_.reg(kStatDmaBlocks[u][k] + 4 * i + run.bank * kBankStride); };
            *address = w(4) & kAddressBits;
            return (w(0) & kEnable) ? uint64_t{w(5) & 0x3FFFFFF} * 4 : 0;
        };
        uint64_t misc = 0, tiles = 0, af[3] = {};
        FeStatsBlock::Rooms rooms;
        rooms.packed = true;
        rooms.misc = channel(kMiscDma, &misc);
        rooms.tiles = channel(kTileDma, &tiles);
        for (unsigned k = 0; k < 3; ++k) rooms.af_tiles[k] = channel(kAfTileDma + k, &af[k]);
        SensorFrame f;
        f.width = width;
        f.height = height;
        f.bits = bits;
        f.pixels.swap(codes);  // lent for the measure, not copied
        const FeStatsBlock::Areas a = units_->measure(u, run.bank, f, rooms);
        f.pixels.swap(codes);
        bool reached = write_area(misc, a.misc);
        reached = write_area(tiles, a.tiles) && reached;
        for (unsigned k = 0; k < 3; ++k) reached = write_area(af[k], a.af_tiles[k]) && reached;
        if (!reached) run.note = "statistics " + std::to_string(u) + " past DRAM";
        // Measured into its buffer: some area had room (a unit whose DMAs the
        // flow left off for want of a buffer writes nothing).
        if (rooms.misc || rooms.tiles || rooms.af_tiles[0] || rooms.af_tiles[1] || rooms.af_tiles[2])
            run.stats |= 1u << u;
    }
}

// An empty area writes nothing; true unless the area reaches no DRAM.
bool IspBackEnd::write_area(uint64_t address, const std::vector<uint8_t>& area) {
    if (area.empty()) return true;
    uint8_t* p = dram_.master_view(address, area.size());
    if (p) std::copy(area.begin(), area.end(), p);
    return p != nullptr;
}

void IspBackEnd::unpack_line(const uint8_t* line, uint16_t* out, uint32_t width, uint32_t bits, bool unpacked) {
    if (unpacked || bits == 16) {
        for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(line[2 * x] | line[2 * x + 1] << 8);
        return;
    }
    if (bits == 8) {
        for (uint32_t x = 0; x < width; ++x) out[x] = line[x];
        return;
    }
    uint32_t g = 0;
    switch (bits) {  // whole groups at a constant depth, then the rest below
        case 10: g = unpack_groups<10>(line, out, width); break;
        case 12: g = unpack_groups<12>(line, out, width); break;
        case 14: g = unpack_groups<14>(line, out, width); break;
        default: break;
    }
    const uint32_t group = bits == 12 ? 2 : 4, low = bits - 8, bytes = group + group * low / 8;
    for (; g * group < width; ++g) {
        const uint8_t* in = line + uint64_t{g} * bytes;
        uint32_t lows = 0;
        for (uint32_t k = 0; k < group * low / 8; ++k) lows |= uint32_t{in[group + k]} << (8 * k);
        for (uint32_t k = 0; k < group && g * group + k < width; ++k)
            out[g * group + k] = static_cast<uint16_t>(in[k] << low | (lows >> (low * k) & ((1u << low) - 1)));
    }
}

bool IspBackEnd::read_raw(const Dma& d, std::vector<uint16_t>* codes, uint32_t* bits, std::string* note) {
    *bits = depth_bits(d.format);
    if (!d.enable) return *note = "raw read disabled", false;
    if (!*bits) return *note = "raw format " + std::to_string(d.format) + " not modelled", false;
    // The mosaic's 2 x 2 pattern needs even sizes.
    if (d.width < 2 || d.height < 2 || (d.width | d.height) & 1) return *note = "raw size not even", false;
    const uint64_t line = line_bytes(*bits, d.format_bit, d.width);
    const uint64_t stride = d.stride ? d.stride : line;
    if (stride < line)
        return *note = "raw stride " + std::to_string(stride) + " below a line of " + std::to_string(line) +
                       " bytes (format " + std::to_string(d.format) + (d.format_bit ? ", unpacked)" : ")"),
               false;
    const uint8_t* in = dram_.master_view(d.address, stride * (d.height - 1) + line);
    if (!in) return *note = "raw buffer outside DRAM", false;
    const RawShape shape{d.width, d.height, *bits, line, d.format_bit != 0};
    const bool again = codes == &codes_ && shape == raw_shape_ && codes->size() == size_t{d.width} * d.height;
    if (!again) {
        raw_shape_ = codes == &codes_ ? shape : RawShape{};
        raw_lines_.resize(line * d.height);
        changed_.assign(d.height, 1);
        codes->resize(size_t{d.width} * d.height);  // every line is unpacked over it
    }
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* from = in + stride * y;
        uint8_t* kept = &raw_lines_[line * y];
        if (again && std::memcmp(from, kept, line) == 0) continue;
        std::memcpy(kept, from, line);
        unpack_line(from, &(*codes)[size_t{y} * d.width], d.width, *bits, d.format_bit);
        changed_[y] = 1;
    }
    return true;
}

bool IspBackEnd::write_yuv(const Dma& luma, const Dma& chroma, const Yuv& p, std::string* note) {
    const bool uv_plane = p.chroma_lines != 0;
    const uint64_t sample = luma.format == kLuma16 ? 2 : 1;
    if (luma.stride < sample * (uint64_t{luma.x} + p.width) || (uv_plane && chroma.stride < 2 * chroma.x + p.width))
        return *note = "output stride below a line", false;
    uint8_t* y = dram_.master_view(luma.address, uint64_t{luma.stride} * (luma.y + p.height));
    uint8_t* uv =
        uv_plane ? dram_.master_view(chroma.address, uint64_t{chroma.stride} * (chroma.y + p.chroma_lines)) : nullptr;
    if (!y || (uv_plane && !uv)) return *note = "output buffer outside DRAM", false;
    for (uint32_t r = 0; r < p.height; ++r) {
        const uint8_t* from = &p.y[size_t{r} * p.width];
        uint8_t* to = y + uint64_t{luma.stride} * (luma.y + r) + sample * luma.x;
        if (sample == 1) {
            std::copy_n(from, p.width, to);
            continue;
        }
        // Little-endian samples, v x 257: the byte twice.
        for (uint32_t x = 0; x < p.width; ++x) to[2 * x] = to[2 * x + 1] = from[x];
    }
    // The chroma position counts CbCr pairs: two bytes each.
    for (uint32_t r = 0; r < p.chroma_lines; ++r)
        std::copy_n(&p.uv[size_t{r} * p.width], p.width, uv + uint64_t{chroma.stride} * (chroma.y + r) + 2 * chroma.x);
    return true;
}

namespace {

// A raw code at `bits` taken to 16 bits, its top bits repeated below (as
// the statistics units take it).
uint32_t widened(uint32_t code, uint32_t bits) {
    const uint32_t up = 16 - bits;
    uint32_t v = code << up;
    for (uint32_t fill = bits; fill < 16; fill += bits) v |= code << up >> fill;
    return v & 0xFFFF;
}

// The white-balance stage on value m of colour c (Gr 0, R 1, B 2, Gb 3).
uint16_t balanced(uint32_t m, unsigned c, const IspBackEnd::Wbg& g) {
    // Up to 17 + 16 + 7 bits: 64-bit, rounded half up (floor of + 2048).
    const int64_t scaled = ((int64_t{m} + g.input[c]) * g.gain[c] * (int64_t{1} << g.shift[c]) + 2048) >> 12;
    // A minimum above the maximum leaves the maximum (not std::clamp: its
    // bounds must be ordered).
    const int64_t v = std::min<int64_t>(std::max<int64_t>(scaled + g.output[c], g.minimum[c]), g.maximum[c]);
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// A first pixel's place in the GRBG quad: R and Gb a column on, Gb and B a
// row down.
uint32_t column_shift(uint32_t first) { return (first & 1) ? 0 : 1; }
uint32_t row_shift(uint32_t first) { return first >= IspBackEnd::kFirstGb ? 1 : 0; }

// The colour of mosaic site (x, row) (Gr 0, R 1, B 2, Gb 3) of a frame
// whose top-left site is `first`.
unsigned site_colour(size_t row, uint32_t x, uint32_t first) {
    row += row_shift(first), x += column_shift(first);
    return (row & 1) ? ((x & 1) ? 3 : 2) : ((x & 1) ? 1 : 0);
}

}  // namespace

std::vector<uint16_t> IspBackEnd::black_level(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t w,
                                              const Wbg& blc, uint32_t first) {
    std::vector<uint16_t> out(codes.size());
    if (!w || bits < 1 || bits > 16) return out;
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t v = widened(codes[i], bits);
        out[i] = blc.bypass ? static_cast<uint16_t>(v) : balanced(v, site_colour(i / w, i % w, first), blc);
    }
    return out;
}

std::vector<uint16_t> IspBackEnd::balanced_levels(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t w,
                                                  const Wbg& blc, const Wbg& g, uint32_t first) {
    std::vector<uint16_t> out;
    balanced_levels_into(codes, bits, w, blc, g, first, &out);
    return out;
}

// A site's value through both stages.
static uint16_t both_stages(uint32_t code, uint32_t bits, unsigned c, const IspBackEnd::Wbg& blc,
                            const IspBackEnd::Wbg& g) {
    const uint32_t v = widened(code, bits);
    const uint16_t level = blc.bypass ? static_cast<uint16_t>(v) : balanced(v, c, blc);
    return g.bypass ? level : balanced(level, c, g);
}

std::vector<uint16_t> IspBackEnd::balance_table(uint32_t bits, const Wbg& blc, const Wbg& g) {
    const uint32_t full = (1u << bits) - 1;
    const size_t codes_n = size_t{full} + 1;
    std::vector<uint16_t> table(4 * codes_n);
    for (unsigned c = 0; c < 4; ++c)
        for (uint32_t code = 0; code <= full; ++code) table[c * codes_n + code] = both_stages(code, bits, c, blc, g);
    return table;
}

void IspBackEnd::balance_row(const uint16_t* in, uint32_t n, size_t row, uint32_t first, uint32_t bits, const Wbg& blc,
                             const Wbg& g, const std::vector<uint16_t>& table, uint16_t* to) {
    // A row's sites alternate between two colours.
    const uint32_t full = (1u << bits) - 1;
    const size_t codes_n = size_t{full} + 1;
    const unsigned colour[2] = {site_colour(row, 0, first), site_colour(row, 1, first)};
    const uint16_t* look[2] = {&table[colour[0] * codes_n], &table[colour[1] * codes_n]};
    for (uint32_t x = 0; x < n; ++x) {
        const uint32_t code = in[x];
        to[x] = code <= full ? look[x & 1][code] : both_stages(code, bits, colour[x & 1], blc, g);
    }
}

bool IspBackEnd::balance(uint32_t bits, uint32_t w, const Wbg& blc, const Wbg& g, uint32_t first, const Dpc* binned) {
    const std::vector<uint16_t>& codes = codes_;
    const size_t rows = w ? (codes.size() + w - 1) / w : 0;
    hint_ = false;
    if (!w || bits < 1 || bits > 16 || changed_.size() != rows) {
        balanced_levels_into(codes, bits, w, blc, g, first, &mosaic_);
        have_balanced_ = false;
        return false;
    }
    const BalanceShape shape{bits, w, codes.size(), blc, g, first};
    const bool again = have_balanced_ && shape == balance_shape_;
    if (!again) {
        if (!have_balanced_ || shape.bits != balance_shape_.bits || !(shape.stage == balance_shape_.stage) ||
            !(shape.black == balance_shape_.black))
            balance_table_ = balance_table(bits, blc, g);
        balanced_.resize(codes.size());
        balance_shape_ = shape;
        have_balanced_ = true;
    }
    // mosaic_ still the last picture's (which last_mosaic_ holds too): only
    // the rows balanced again and those the last correction changed are
    // remade, and only those may differ from the last mosaic.
    const bool binned_kept = binned && again && mosaic_kept_ && mosaic_binned_ && w % 4 == 0 &&
                             rows * w == balanced_.size() && mosaic_.size() * 2 == balanced_.size();
    if (binned_kept) {
        rebin(bits, w, blc, g, first, *binned);
        return true;
    }
    const bool kept =
        again && mosaic_kept_ && !mosaic_binned_ && mosaic_.size() == balanced_.size() && rows * w == balanced_.size();
    if (kept) maybe_.assign(rows, 0);
    for (size_t row = 0; row < rows; ++row) {
        if (again && !changed_[row]) continue;
        const size_t at = row * w;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(w, codes.size() - at));
        balance_row(&codes[at], n, row, first, bits, blc, g, balance_table_, &balanced_[at]);
        if (kept) {
            std::copy_n(&balanced_[at], n, &mosaic_[at]);
            maybe_[row] = 1;
        }
    }
    std::fill(changed_.begin(), changed_.end(), 0);
    if (!kept) {
        mosaic_.assign(balanced_.begin(), balanced_.end());
        return false;
    }
    for (uint32_t r : corrected_rows_)
        if (r < rows) {
            std::copy_n(&balanced_[size_t{r} * w], w, &mosaic_[size_t{r} * w]);
            maybe_[r] = 1;
        }
    hint_ = true;
    return false;
}

namespace {
void bin_row(const uint16_t* __restrict in, uint32_t half, uint16_t* __restrict out);

// A defect's site from its row's two nearest sites of its colour.
void correct_site(uint16_t* row, uint32_t width, uint32_t c) {
    const bool left = c >= 2, right = c + 2 < width;
    if (!left && !right) return;
    const uint32_t a = left ? row[c - 2] : row[c + 2], b = right ? row[c + 2] : row[c - 2];
    row[c] = static_cast<uint16_t>((a + b + 1) / 2);
}
}  // namespace

// The binned mosaic kept from the last frame: only the rows balanced again
// and those either correction changes are corrected and binned again, so
// only those may differ from the last mosaic.
void IspBackEnd::rebin(uint32_t bits, uint32_t w, const Wbg& blc, const Wbg& g, uint32_t first, const Dpc& d) {
    const size_t rows = balanced_.size() / w;
    maybe_.assign(rows, 0);
    for (size_t row = 0; row < rows; ++row) {
        if (!changed_[row]) continue;
        balance_row(&codes_[row * w], w, row, first, bits, blc, g, balance_table_, &balanced_[row * w]);
        maybe_[row] = 1;
    }
    std::fill(changed_.begin(), changed_.end(), 0);
    for (uint32_t r : corrected_rows_)
        if (r < rows) maybe_[r] = 1;
    // A row's defects in the table's order, as the whole mosaic's correction
    // takes them: each reads only its own row.
    std::vector<size_t> order;
    for (size_t i = 0; i < d.row.size(); ++i)
        if (d.row[i] < rows && d.column[i] < w) {
            order.push_back(i);
            maybe_[d.row[i]] = 1;
        }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d.row[a] < d.row[b]; });
    std::vector<uint16_t> line(w);
    size_t k = 0;
    for (size_t row = 0; row < rows; ++row) {
        if (!maybe_[row]) continue;
        const uint16_t* in = &balanced_[row * w];
        while (k < order.size() && d.row[order[k]] < row) ++k;
        if (k < order.size() && d.row[order[k]] == row) {
            std::copy_n(in, w, line.data());
            for (; k < order.size() && d.row[order[k]] == row; ++k) correct_site(line.data(), w, d.column[order[k]]);
            in = line.data();
        }
        bin_row(in, w / 2, &mosaic_[row * (w / 2)]);
    }
    hint_ = true;
}

void IspBackEnd::balanced_levels_into(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t w, const Wbg& blc,
                                      const Wbg& g, uint32_t first, std::vector<uint16_t>* levels_out) {
    std::vector<uint16_t>& out = *levels_out;
    if (!w || bits < 1 || bits > 16) {
        out.assign(codes.size(), 0);
        return;
    }
    // Both stages once per code and colour, then a look-up per pixel.
    const std::vector<uint16_t> table = balance_table(bits, blc, g);
    out.resize(codes.size());  // every site is written below
    for (size_t row = 0; row * w < codes.size(); ++row) {
        const size_t at = row * w;
        balance_row(&codes[at], static_cast<uint32_t>(std::min<size_t>(w, codes.size() - at)), row, first, bits, blc, g,
                    table, &out[at]);
    }
}

IspBackEnd::Wbg IspBackEnd::goc(const RegisterFile& space, uint64_t block, unsigned bank) {
    auto at = [&](uint64_t offset) { return space.reg(block + offset + bank * kBankStride); };
    auto s17 = [](uint32_t v) { return static_cast<int32_t>(v & 0x1FFFF) - ((v & 0x10000) ? 0x20000 : 0); };
    Wbg g;
    g.bypass = at(0) & 1;
    for (unsigned c = 0; c < 4; ++c) {
        g.gain[c] = at(20 + 4 * c) & 0xFFFF;
        g.shift[c] = at(20 + 4 * c) >> 20 & 7;
        g.input[c] = s17(at(36 + 4 * c));
        g.output[c] = s17(at(52 + 4 * c));
        g.minimum[c] = s17(at(68 + 4 * c));
        g.maximum[c] = at(84 + 4 * c) & 0xFFFF;
    }
    return g;
}

std::vector<uint16_t> IspBackEnd::white_balance(const std::vector<uint16_t>& m, uint32_t w, const Wbg& g,
                                                uint32_t first) {
    if (g.bypass) return m;
    std::vector<uint16_t> out(m.size());
    if (!w) return out;
    for (size_t row = 0; row * w < m.size(); ++row)
        for (uint32_t x = 0; x < w && row * w + x < m.size(); ++x)
            out[row * w + x] = balanced(m[row * w + x], site_colour(row, x, first), g);
    return out;
}

IspBackEnd::Ccm IspBackEnd::ccm(const RegisterFile& space, unsigned bank) {
    auto at = [&](uint64_t offset) { return space.reg(kCcmBlock + offset + bank * kBankStride); };
    auto s17 = [](uint32_t v) { return static_cast<int32_t>(v & 0x1FFFF) - ((v & 0x10000) ? 0x20000 : 0); };
    Ccm k;
    k.bypass = at(0) & 1;
    for (unsigned i = 0; i < 9; ++i) k.matrix[i] = static_cast<int16_t>(at(0x18 + 4 * i) & 0xFFFF);
    for (unsigned c = 0; c < 3; ++c) {
        k.input[c] = s17(at(0x0C + 4 * c));
        k.output[c] = s17(at(0x3C + 4 * c));
        k.minimum[c] = s17(at(0x48 + 4 * c));
        k.maximum[c] = at(0x54 + 4 * c) & 0xFFFF;
    }
    return k;
}

IspBackEnd::Lsc IspBackEnd::lsc(const RegisterFile& space, Dram& dram, unsigned bank) {
    auto at = [&](uint64_t offset) { return space.reg(kLscBlock + offset + bank * kBankStride); };
    Lsc k;
    if (at(0) & 1) return k;
    const Dma t = dma(space, kLscTableBlock, bank, kKind0FormatWord);
    const uint64_t half = t.stride / 2;
    if (!t.enable || !t.width || !t.height || half < 4ull * t.width) return k;
    const uint8_t* p = dram.master_view(t.address, uint64_t{t.stride} * t.height);
    if (!p) return k;
    k.interval[0] = at(24), k.interval[1] = at(28);
    k.offset[0] = at(36) & 0x1FFFFFFF, k.offset[1] = at(40) & 0x1FFFFFFF;
    k.columns = t.width, k.rows = t.height;
    k.table.resize(size_t{t.width} * t.height * 4);
    auto u16 = [&](uint64_t b) { return static_cast<uint16_t>(p[b] | p[b + 1] << 8); };
    for (uint32_t r = 0; r < t.height; ++r)
        for (uint32_t c = 0; c < t.width; ++c)
            for (unsigned h = 0; h < 2; ++h)
                for (unsigned s = 0; s < 2; ++s)
                    k.table[(size_t{r} * t.width + c) * 4 + 2 * h + s] =
                        u16(uint64_t{r} * t.stride + h * half + 4ull * c + 2 * s);
    k.on = true;
    return k;
}

// Raw scaler 0's PDP at +0x12C: bit 0 of its control a bypass, sixteen
// region words from +0x24 (bit 0 the region's enable), its four gain tables
// in table 36 (289 nodes each, 17 x 17, the low field bits 0-9); the PDC
// control (+0x2A8): bit 0 the bypass, bit 12 crosstalk, bit 13 correction.
IspBackEnd::Pdp IspBackEnd::pdp(const RegisterFile& space, const IspTablePorts* ports, unsigned bank) {
    constexpr uint64_t kPdp = 0x1A012C, kRegions = 0x24, kPdc = 0x1A02A8;
    constexpr unsigned kTable = 36, kCentre = 8 * 17 + 8;
    auto at = [&](uint64_t reg) { return space.reg(reg + bank * kBankStride); };
    Pdp p;
    p.on = !(at(kPdp) & 1);
    if (p.on) {
        for (unsigned i = 0; i < 16; ++i) p.regions += at(kPdp + kRegions + 4 * i) & 1;
        if (ports) p.centre = ports->entry(bank, kTable, 0, kCentre) & 0x3FF;
    }
    const uint32_t pdc = at(kPdc);
    p.fpx = !(pdc & 1) && (pdc >> 12 & 1);
    p.fpc = !(pdc & 1) && (pdc >> 13 & 1);
    return p;
}

IspBackEnd::Dpc IspBackEnd::dpc(const RegisterFile& space, Dram& dram, unsigned bank) {
    auto at = [&](uint64_t reg) { return space.reg(reg + bank * kBankStride); };
    Dpc d;
    const uint32_t control = at(kPdcControl);
    if (control & 1) return d;
    d.on = true;
    const uint32_t bytes = at(kDpcBytes) & kDpcMaxBytes;
    if ((control & 6) != 6 || bytes < 4) return d;
    const uint8_t* p = dram.master_view(at(kDpcAddress) & ~3u, bytes);
    if (!p) return d;
    constexpr uint32_t kLow24 = 0xFFFFFF, kBand = 2048;
    uint32_t band = 0;
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        const uint32_t e =
            uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 | uint32_t{p[i + 3]} << 24;
        if ((e & kLow24) == kLow24) {
            band = kBand;
            continue;
        }
        d.row.push_back((e >> 13 & 0x7FF) + band);
        d.column.push_back(e & 0x1FFF);
    }
    return d;
}

void IspBackEnd::correct(std::vector<uint16_t>& m, uint32_t width, uint32_t height, const Dpc& d) {
    if (size_t{width} * height > m.size()) return;
    for (size_t i = 0; i < d.row.size(); ++i) {
        const uint32_t r = d.row[i], c = d.column[i];
        if (r < height && c < width) correct_site(&m[size_t{r} * width], width, c);
    }
}

void IspBackEnd::shade(std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height, const Lsc& k) {
    // Along each axis a quad's node pair and the weight of the second.
    struct Axis {
        uint32_t first, second;
        double weight;
    };
    auto axis = [](uint32_t quads, uint32_t interval, uint32_t offset, uint32_t nodes) {
        std::vector<Axis> a(quads);
        for (uint32_t q = 0; q < quads; ++q) {
            const double pos = offset / 65536.0 + q * (interval / 4294967296.0);
            const double node = std::floor(pos);
            const uint32_t i = node >= nodes - 1 ? nodes - 1 : static_cast<uint32_t>(node);
            a[q] = {i, std::min(i + 1, nodes - 1), node >= nodes - 1 ? 0.0 : pos - node};
        }
        return a;
    };
    const std::vector<Axis> xs = axis((width + 1) / 2, k.interval[0], k.offset[0], k.columns),
                            ys = axis((height + 1) / 2, k.interval[1], k.offset[1], k.rows);
    for (uint32_t y = 0; y < height; ++y) {
        const Axis& v = ys[y / 2];
        uint16_t* row = &mosaic[size_t{y} * width];
        for (uint32_t x = 0; x < width; ++x) {
            const Axis& u = xs[x / 2];
            const unsigned site = 2 * (y & 1) + (x & 1);
            auto g = [&](uint32_t r, uint32_t c) {
                return static_cast<double>(k.table[(size_t{r} * k.columns + c) * 4 + site]);
            };
            const double top = g(v.first, u.first) * (1 - u.weight) + g(v.first, u.second) * u.weight;
            const double bottom = g(v.second, u.first) * (1 - u.weight) + g(v.second, u.second) * u.weight;
            const double gain = top * (1 - v.weight) + bottom * v.weight;
            const double out = std::floor(row[x] * gain / 8192.0 + 0.5);
            row[x] = static_cast<uint16_t>(std::min(out, 65535.0));
        }
    }
}

std::vector<uint16_t> IspBackEnd::colour_matrix(const std::vector<uint16_t>& rgb, const Ccm& k) {
    if (k.bypass) return rgb;
    std::vector<uint16_t> out(rgb.size());
    colour_matrix_into(rgb.data(), rgb.size(), k, out.data());
    return out;
}

// `out` may be `rgb`: each pixel's three values are read before any is
// written.
void IspBackEnd::colour_matrix_into(const uint16_t* rgb, size_t values, const Ccm& k, uint16_t* out) {
    for (size_t p = 0; p + 2 < values; p += 3) {
        const int64_t in[3] = {rgb[p], rgb[p + 1], rgb[p + 2]};
        for (unsigned c = 0; c < 3; ++c) {
            int64_t sum = 0;
            for (unsigned j = 0; j < 3; ++j) sum += int64_t{k.matrix[3 * c + j]} * (in[j] + k.input[j]);
            // Rounded half up, as the gain stage; a minimum above the maximum
            // leaves the maximum.
            const int64_t v = ((sum + 2048) >> 12) + k.output[c];
            const int64_t clipped = std::min<int64_t>(std::max<int64_t>(v, k.minimum[c]), k.maximum[c]);
            out[p + c] = static_cast<uint16_t>(std::clamp<int64_t>(clipped, 0, 0xFFFF));
        }
    }
}

uint32_t IspBackEnd::demosaic_width(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height) {
    const uint32_t size = space.reg(kDemosaicSize + bank * kBankStride);
    const bool halved = width % 4 == 0 && (size & 0x1FFF) == width / 2 && (size >> 16 & 0x1FFF) == height;
    return halved ? width / 2 : width;
}

namespace {

uint16_t binned_site(const uint16_t* in, uint32_t x) {
    const uint32_t at = 2 * x - (x & 1);
    return static_cast<uint16_t>((uint32_t{in[at]} + in[at + 2] + 1) >> 1);
}

// A row's sites paired into another row's room, two output sites (one of
// each colour) from four input sites at a time: a loop that vectorises.
void bin_row(const uint16_t* __restrict in, uint32_t half, uint16_t* __restrict out) {
    for (uint32_t k = 0; k < half / 2; ++k) {
        out[2 * k] = static_cast<uint16_t>((uint32_t{in[4 * k]} + in[4 * k + 2] + 1) >> 1);
        out[2 * k + 1] = static_cast<uint16_t>((uint32_t{in[4 * k + 1]} + in[4 * k + 3] + 1) >> 1);
    }
    if (half & 1) out[half - 1] = binned_site(in, half - 1);
}

}  // namespace

void IspBackEnd::bin_columns(std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height) {
    // In place: each output site reads sites at or past its own index. The
    // first row's output overlaps its input and goes a site at a time; every
    // later row's lies wholly before its own (y x half + half <= 2 y x half).
    const uint32_t half = width / 2;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* in = &mosaic[size_t{y} * width];
        uint16_t* out = &mosaic[size_t{y} * half];
        if (y) {
            bin_row(in, half, out);
            continue;
        }
        for (uint32_t x = 0; x < half; ++x) out[x] = binned_site(in, x);
    }
    mosaic.resize(size_t{half} * height);
}

bool IspBackEnd::scaler_window(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height,
                               uint32_t out_width, uint32_t out_height, Window* w) {
    auto at = [&](uint64_t reg) { return space.reg(reg + bank * kBankStride); };
    const uint32_t step_x = at(kScaler0StepX) & 0xFFFFFF, step_y = at(kScaler0StepY) & 0xFFFFFF;
    w->x = at(kScaler0CropX) >> 16 & 0x3FFF;
    w->y = at(kScaler0CropY) >> 16 & 0x3FFF;
    if (w->x >= width || w->y >= height) return false;
    auto extent = [](uint32_t out, uint32_t step, uint32_t rest) {
        return step ? static_cast<uint32_t>((uint64_t{out} * step + 0x8000) >> 16) : rest;
    };
    w->width = extent(out_width, step_x, width - w->x);
    w->height = extent(out_height, step_y, height - w->y);
    const bool stepped = step_x && step_y;
    return w->width && w->height && (stepped || (w->width >= out_width && w->height >= out_height)) &&
           w->width <= width - w->x && w->height <= height - w->y;
}

IspBackEnd::Taps IspBackEnd::taps(const RegisterFile& space, unsigned bank) {
    constexpr uint64_t kLumaH = 0x230044, kLumaV = 0x230164;
    auto at = [&](uint64_t reg) { return space.reg(reg + bank * kBankStride); };
    Taps t;
    t.step_x = at(kScaler0StepX) & 0xFFFFFF;
    t.step_y = at(kScaler0StepY) & 0xFFFFFF;
    t.on = t.step_x && t.step_y;
    if (!t.on) return Taps{};
    for (unsigned i = 0; i < 72; ++i) {
        t.h[i] = static_cast<int16_t>(at(kLumaH + 4 * i) & 0xFFFF);
        t.v[i] = static_cast<int16_t>(at(kLumaV + 4 * i) & 0xFFFF);
    }
    return t;
}

namespace {

// The 17 phases (0 to 16) of a packed table, 9 taps each.
using Phases = std::array<std::array<int32_t, 9>, 17>;

Phases unpack_phases(const int16_t* table) {
    Phases p{};
    for (unsigned c = 1; c < 8; ++c)
        for (unsigned t = 0; t < 9; ++t) p[c][t] = table[t * 8 + c];
    for (unsigned t = 0; t < 4; ++t) {
        p[0][t] = table[t * 8];
        p[0][7 - t] = table[t * 8];  // the half-sample phase: taps 4-7 mirror 3-0
    }
    p[0][8] = 0;
    for (unsigned t = 4; t < 9; ++t) {
        p[8][t] = table[t * 8];
        p[8][8 - t] = table[t * 8];  // the on-sample phase: symmetric about tap 4
    }
    for (unsigned q = 9; q <= 16; ++q)
        for (unsigned t = 0; t < 9; ++t) p[q][t] = p[16 - q][8 - t];
    return p;
}

// For each output position along an axis of `in` samples: the first of its
// nine samples (n - 4) and its phase.
struct Tap {
    int64_t first;
    unsigned phase;
};
std::vector<Tap> axis_taps(uint32_t out, uint32_t step) {
    std::vector<Tap> taps(out);
    for (uint32_t x = 0; x < out; ++x) {
        const int64_t pos = int64_t{x} * step + step / 2 - 0x8000;  // 16.16, window coordinates
        const int64_t n = (pos + 0x8000) >> 16;                     // the nearest sample
        const int64_t d = pos - (n << 16);                          // -0x8000 .. 0x7FFF
        taps[x] = {n - 4, static_cast<unsigned>(8 + ((d * 16 + 0x8000) >> 16))};
    }
    return taps;
}

uint16_t round_2_13(int64_t sum) { return static_cast<uint16_t>(std::clamp<int64_t>((sum + 4096) >> 13, 0, 0xFFFF)); }

// The same in the sum's own width (the passes sum in 32 bits only where
// the rounding's addition fits them), so a loop of it vectorises.
template <typename Sum>
uint16_t rounded(Sum sum) {
    return static_cast<uint16_t>(std::clamp<Sum>((sum + 4096) >> 13, 0, 0xFFFF));
}

size_t held(int64_t i, uint32_t n) { return static_cast<size_t>(std::clamp<int64_t>(i, 0, int64_t{n} - 1)); }

// Whether every phase's sum over 16-bit samples, rounding included, stays
// within 32 bits: the passes then sum in them, else in 64 (a table may
// hold any 16-bit coefficients).
bool sums_fit_32(const Phases& p) {
    for (const auto& k : p) {
        int64_t weight = 0;
        for (int32_t c : k) weight += std::abs(c);
        if (weight * 0xFFFF + 4096 > INT32_MAX) return false;
    }
    return true;
}

// The outputs [*lo, *hi) whose nine samples all lie inside `n`: the first
// sample only grows along an axis, so they are one run.
void inside_run(const std::vector<Tap>& taps, uint32_t n, uint32_t* lo, uint32_t* hi) {
    const uint32_t out = static_cast<uint32_t>(taps.size());
    *lo = 0;
    while (*lo < out && taps[*lo].first < 0) ++*lo;
    *hi = *lo;
    while (*hi < out && taps[*hi].first + 8 < int64_t{n}) ++*hi;
}

// The outputs of [lo, hi) repeat their phases every `period` outputs and
// move one sample on (a step of 1 / period: the binned half-width source
// filtered back to its sensor's width, or a pass at its own size); 0 if
// no period up to four does.
unsigned repeat_period(const std::vector<Tap>& taps, uint32_t lo, uint32_t hi) {
    for (unsigned p = 1; p <= 4; ++p) {
        bool repeats = true;
        for (uint32_t x = lo; repeats && x + p < hi; ++x)
            repeats = taps[x + p].first == taps[x].first + 1 && taps[x + p].phase == taps[x].phase;
        if (repeats) return p;
    }
    return 0;
}

// n values of one phase's outputs along a row whose taps move one pixel
// (three values) an output: the nine taps read contiguous values, which
// the gathered reads of the general run do not, so these loops vectorise.
// `in` is the row's values less 32768 (signed 16 bits): with the taps'
// 16 bits each product is one of the vector unit's 16-bit multiplies, and
// the bias comes back whole as 32768 times the taps' sum.
// Kept inline so that each of the two builds below takes it in its own
// instruction set.
__attribute__((always_inline)) inline void convolve_body(const int16_t* in, size_t n, const std::array<int32_t, 9>& k,
                                                         uint16_t* out) {
    const int16_t k0 = int16_t(k[0]), k1 = int16_t(k[1]), k2 = int16_t(k[2]), k3 = int16_t(k[3]), k4 = int16_t(k[4]),
                  k5 = int16_t(k[5]), k6 = int16_t(k[6]), k7 = int16_t(k[7]), k8 = int16_t(k[8]);
    const int32_t bias = 32768 * (k[0] + k[1] + k[2] + k[3] + k[4] + k[5] + k[6] + k[7] + k[8]);
    for (size_t i = 0; i < n; ++i) {
        const int32_t sum = bias + (k0 * in[i] + k1 * in[i + 3] + k2 * in[i + 6] + k3 * in[i + 9] + k4 * in[i + 12] +
                                    k5 * in[i + 15] + k6 * in[i + 18] + k7 * in[i + 21] + k8 * in[i + 24]);
        out[i] = rounded(sum);
    }
}

__attribute__((target("avx2"))) void convolve_avx2(const int16_t* in, size_t n, const std::array<int32_t, 9>& k,
                                                   uint16_t* out) {
    convolve_body(in, n, k, out);
}

void convolve_baseline(const int16_t* in, size_t n, const std::array<int32_t, 9>& k, uint16_t* out) {
    convolve_body(in, n, k, out);
}

// 32-byte vectors where the host has them, else the baseline's 16-byte
// ones: integer sums, the same values either way.
void convolve(const int16_t* in, size_t n, const std::array<int32_t, 9>& k, uint16_t* out) {
    (wide_vectors() ? convolve_avx2 : convolve_baseline)(in, n, k, out);
}

// The 64-bit sums' (tables past 32 bits): the samples as they are.
void convolve(const uint16_t* in, size_t n, const std::array<int32_t, 9>& k, uint16_t* out) {
    for (size_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (unsigned j = 0; j < 9; ++j) sum += int64_t{k[j]} * in[i + 3 * j];
        out[i] = rounded(sum);
    }
}

// The run [lo, hi) of a row whose taps repeat every `period` outputs: each
// phase's outputs filtered as one contiguous stretch, then put in place.
// `in` holds the row's values, biased for 32-bit sums (see convolve).
template <typename Value>
void across_periodic(const Value* row, const std::vector<Tap>& tx, const Phases& ph, uint32_t lo, uint32_t hi,
                     unsigned period, std::vector<uint16_t>& scratch, uint16_t* out) {
    for (unsigned r = 0; r < period && lo + r < hi; ++r) {
        const Tap& tap = tx[lo + r];
        const size_t outputs = (hi - lo - r + period - 1) / period, values = outputs * 3;
        const Value* in = row + size_t(tap.first) * 3;
        if (period == 1) {
            convolve(in, values, ph[tap.phase], out + size_t{lo} * 3);
            return;
        }
        scratch.resize(values);
        convolve(in, values, ph[tap.phase], scratch.data());
        uint16_t* o = out + (size_t{lo} + r) * 3;
        for (size_t m = 0; m < outputs; ++m, o += size_t{period} * 3) {
            const uint16_t* v = &scratch[m * 3];
            o[0] = v[0], o[1] = v[1], o[2] = v[2];
        }
    }
}

// Output pixel x of one window row, its samples held inside the row.
template <typename Sum>
void across_held(const uint16_t* row, uint32_t w, const Tap& tap, const std::array<int32_t, 9>& k, uint16_t* out) {
    Sum sum[3] = {};
    for (unsigned j = 0; j < 9; ++j) {
        const uint16_t* px = row + held(tap.first + j, w) * 3;
        for (unsigned c = 0; c < 3; ++c) sum[c] += Sum{k[j]} * px[c];
    }
    for (unsigned c = 0; c < 3; ++c) out[c] = round_2_13(sum[c]);
}

// One window row filtered across to the output width: the edges' outputs
// hold their samples, the run between reads its nine in place.
template <typename Sum>
void filter_across(const uint16_t* row, uint32_t w, const std::vector<Tap>& tx, const Phases& ph, uint32_t lo,
                   uint32_t hi, unsigned period, std::vector<uint16_t>& scratch, std::vector<int16_t>& biased,
                   uint16_t* out) {
    const uint32_t ow = static_cast<uint32_t>(tx.size());
    for (uint32_t x = 0; x < lo; ++x) across_held<Sum>(row, w, tx[x], ph[tx[x].phase], out + size_t{x} * 3);
    if (period && std::is_same_v<Sum, int32_t>) {
        biased.resize(size_t{w} * 3);
        for (size_t i = 0; i < biased.size(); ++i) biased[i] = static_cast<int16_t>(row[i] - 32768);
        across_periodic(biased.data(), tx, ph, lo, hi, period, scratch, out);
        lo = hi;
    } else if (period) {
        across_periodic(row, tx, ph, lo, hi, period, scratch, out);
        lo = hi;
    }
    for (uint32_t x = lo; x < hi; ++x) {
        const auto& k = ph[tx[x].phase];
        const uint16_t* px = row + size_t(tx[x].first) * 3;
        Sum r = 0, g = 0, b = 0;
        // Unrolled: the loop's own count and branch cost about what its sums do.
#pragma GCC unroll 9
        for (unsigned j = 0; j < 9; ++j, px += 3) {
            r += Sum{k[j]} * px[0];
            g += Sum{k[j]} * px[1];
            b += Sum{k[j]} * px[2];
        }
        uint16_t* o = out + size_t{x} * 3;
        o[0] = round_2_13(r), o[1] = round_2_13(g), o[2] = round_2_13(b);
    }
    for (uint32_t x = hi; x < ow; ++x) across_held<Sum>(row, w, tx[x], ph[tx[x].phase], out + size_t{x} * 3);
}

// The horizontal pass's rows, nine at a time: an output row weighs nine
// window rows from its first, and the first only moves down, so each row
// is filtered once, and only if some output row weighs it.
template <typename Sum>
class AcrossRows {
public:
    AcrossRows(const std::vector<uint16_t>& rgb, uint32_t w, const std::vector<Tap>& tx, const Phases& ph)
        : rgb_(rgb), w_(w), tx_(tx), ph_(ph), line_(tx.size() * 3), rows_(line_ * 9) {
        inside_run(tx, w, &lo_, &hi_);
        period_ = repeat_period(tx, lo_, hi_);
        held_.fill(SIZE_MAX);
    }
    const uint16_t* row(size_t y) {
        const size_t slot = y % 9;
        uint16_t* out = &rows_[slot * line_];
        if (held_[slot] != y)
            filter_across<Sum>(&rgb_[y * w_ * 3], w_, tx_, ph_, lo_, hi_, period_, scratch_, biased_, out);
        held_[slot] = y;
        return out;
    }

private:
    const std::vector<uint16_t>& rgb_;
    uint32_t w_, lo_ = 0, hi_ = 0;
    unsigned period_ = 0;
    const std::vector<Tap>& tx_;
    const Phases& ph_;
    size_t line_;
    std::vector<uint16_t> rows_, scratch_;
    std::vector<int16_t> biased_;
    std::array<size_t, 9> held_;
};

// One output row of the vertical pass from the rows its taps weigh; a
// single tap of one (8192) gives its row as it is.
template <typename Sum>
void filter_down(AcrossRows<Sum>& across, uint32_t h, const Tap& tap, const std::array<int32_t, 9>& k,
                 std::vector<Sum>& sum, uint16_t* out) {
    const size_t line = sum.size();
    unsigned weighed = 0, last = 0;
    for (unsigned j = 0; j < 9; ++j)
        if (k[j]) ++weighed, last = j;
    if (weighed == 1 && k[last] == 8192) {
        std::copy_n(across.row(held(tap.first + last, h)), line, out);
        return;
    }
    std::fill(sum.begin(), sum.end(), Sum{0});
    for (unsigned j = 0; j < 9; ++j) {
        if (!k[j]) continue;
        const uint16_t* row = across.row(held(tap.first + j, h));
        const Sum c = k[j];
        for (size_t i = 0; i < line; ++i) sum[i] += c * row[i];
    }
    for (size_t i = 0; i < line; ++i) out[i] = round_2_13(sum[i]);
}

// Output rows [first, end) into `out`, which holds every output row.
template <typename Sum>
void filter(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, const Phases& ph, const Phases& pv,
            const std::vector<Tap>& tx, const std::vector<Tap>& ty, uint32_t first, uint32_t end,
            std::vector<uint16_t>& out) {
    const size_t line = tx.size() * 3;
    AcrossRows<Sum> across(rgb, w, tx, ph);
    std::vector<Sum> sum(line);
    for (size_t y = first; y < end; ++y) filter_down<Sum>(across, h, ty[y], pv[ty[y].phase], sum, &out[y * line]);
}

}  // namespace

// Horizontal then vertical; each pass sums in the narrowest width that
// holds every sum its tables can make, so the results are those of 64 bits.
void IspBackEnd::polyphase_into(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, const Taps& t, uint32_t ow,
                                uint32_t oh, std::vector<uint16_t>* out) {
    out->resize(size_t{ow} * oh * 3);
    uint32_t first = 0, end = h;
    filter_rows(rgb, w, h, t, ow, oh, &first, &end, out);
}

void IspBackEnd::polyphase_rows(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, const Taps& t, uint32_t ow,
                                uint32_t oh, uint32_t* first, uint32_t* end, std::vector<uint16_t>* out) {
    if (out->size() != size_t{ow} * oh * 3) {
        *first = *end = 0;
        return;
    }
    filter_rows(rgb, w, h, t, ow, oh, first, end, out);
}

void IspBackEnd::filter_rows(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, const Taps& t, uint32_t ow,
                             uint32_t oh, uint32_t* first, uint32_t* end, std::vector<uint16_t>* out) {
    const Phases ph = unpack_phases(t.h), pv = unpack_phases(t.v);
    const std::vector<Tap> tx = axis_taps(ow, t.step_x), ty = axis_taps(oh, t.step_y);
    // An output row weighs the nine window rows from its first tap's, held
    // inside the window; the first only moves down, so the rows that weigh
    // some row of [first, end) are one run.
    uint32_t lo = 0;
    while (lo < oh && held(ty[lo].first + 8, h) < *first) ++lo;
    uint32_t hi = lo;
    while (hi < oh && held(ty[hi].first, h) < *end) ++hi;
    *first = lo, *end = hi;
    if (sums_fit_32(ph) && sums_fit_32(pv)) return filter<int32_t>(rgb, w, h, ph, pv, tx, ty, lo, hi, *out);
    filter<int64_t>(rgb, w, h, ph, pv, tx, ty, lo, hi, *out);
}

std::vector<uint16_t> IspBackEnd::polyphase(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, const Taps& t,
                                            uint32_t ow, uint32_t oh) {
    std::vector<uint16_t> out;
    polyphase_into(rgb, w, h, t, ow, oh, &out);
    return out;
}

std::vector<uint16_t> IspBackEnd::cut(const std::vector<uint16_t>& rgb, uint32_t width, const Window& w) {
    std::vector<uint16_t> out(size_t{w.width} * w.height * 3);
    for (uint32_t y = 0; y < w.height; ++y)
        std::copy_n(&rgb[((size_t{w.y} + y) * width + w.x) * 3], size_t{w.width} * 3, &out[size_t{y} * w.width * 3]);
    return out;
}

namespace {

// One row's pixels 1 to w - 2 of a row that is neither the first nor the
// last: no neighbour needs mirroring. A red row's greens are its even
// columns, or its odd ones when the quad starts a column on (`shift`).
void demosaic_inside(const uint16_t* mid, uint32_t w, bool red_row, uint32_t shift, uint16_t* rgb) {
    const uint16_t *up = mid - w, *down = mid + w;
    for (uint32_t x = 1; x + 1 < w; ++x) {
        uint16_t* out = rgb + size_t{x} * 3;
        const uint32_t left = mid[x - 1], right = mid[x + 1], above = up[x], below = down[x];
        const bool green = (((x + shift) & 1) == 0) == red_row;
        if (green) {
            const uint32_t across = (left + right + 1) / 2, vertical = (above + below + 1) / 2;
            out[0] = static_cast<uint16_t>(red_row ? across : vertical);
            out[1] = mid[x];
            out[2] = static_cast<uint16_t>(red_row ? vertical : across);
            continue;
        }
        const uint32_t cross = (left + right + above + below + 2) / 4;
        const uint32_t diagonal = (uint32_t{up[x - 1]} + up[x + 1] + down[x - 1] + down[x + 1] + 2) / 4;
        const unsigned c = red_row ? 0 : 2;
        out[c] = mid[x];
        out[1] = static_cast<uint16_t>(cross);
        out[2 - c] = static_cast<uint16_t>(diagonal);
    }
}

}  // namespace

// Bilinear: each missing colour is the mean of its nearest same-colour
// neighbours (two or four); at the edges the mosaic is mirrored.
std::vector<uint16_t> IspBackEnd::demosaic(const std::vector<uint16_t>& m, uint32_t w, uint32_t h, uint32_t order) {
    std::vector<uint16_t> rgb(size_t{w} * h * 3);
    demosaic_rows(m, w, h, order, 0, h, rgb.data());
    return rgb;
}

// Rows [first, end) into `out`, whose first value is row first's.
void IspBackEnd::demosaic_rows(const std::vector<uint16_t>& m, uint32_t w, uint32_t h, uint32_t order, uint32_t first,
                               uint32_t end, uint16_t* out) {
    uint16_t* rgb = out - size_t{first} * w * 3;  // indexed by the frame's rows
    auto mirrored = [&](int x, int y) -> uint32_t {
        x = x < 0 ? -x : x >= int(w) ? 2 * int(w) - 2 - x : x;
        y = y < 0 ? -y : y >= int(h) ? 2 * int(h) - 2 - y : y;
        return m[size_t(y) * w + size_t(x)];
    };
    // 0 red, 1 green, 2 blue, at the site's place in the GRBG quad.
    const int dx = int(column_shift(order)), dy = int(row_shift(order));
    auto red_row = [&](int y) { return ((y + dy) & 1) == 0; };
    auto colour = [&](int x, int y) { return red_row(y) ? (((x + dx) & 1) ? 0 : 1) : (((x + dx) & 1) ? 1 : 2); };
    auto pixel = [&](int x, int y, auto at) {
        const int c = colour(x, y);
        const uint32_t cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) / 4;
        const uint32_t diagonal = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) / 4;
        const uint32_t across = (at(x - 1, y) + at(x + 1, y) + 1) / 2, down = (at(x, y - 1) + at(x, y + 1) + 1) / 2;
        uint32_t v[3];
        v[c] = at(x, y);
        if (c == 1) {  // green: red and blue beside it, by the row's kind
            v[0] = red_row(y) ? across : down;
            v[2] = red_row(y) ? down : across;
        } else {
            v[1] = cross;
            v[2 - c] = diagonal;
        }
        for (int k = 0; k < 3; ++k) rgb[(size_t(y) * w + size_t(x)) * 3 + size_t(k)] = static_cast<uint16_t>(v[k]);
    };
    for (int y = int(first); y < int(end); ++y) {
        if (y == 0 || y == int(h) - 1) {
            for (int x = 0; x < int(w); ++x) pixel(x, y, mirrored);
            continue;
        }
        pixel(0, y, mirrored);
        demosaic_inside(&m[size_t(y) * w], w, red_row(y), uint32_t(dx), &rgb[size_t(y) * w * 3]);
        pixel(int(w) - 1, y, mirrored);
    }
}

namespace {

// Every code's share of white, each the quotient a division gives: a
// full-size picture looks them up rather than dividing 40 million times.
const double* white_quotients() {
    static const std::vector<double> table = [] {
        std::vector<double> t(size_t{UINT16_MAX} + 1);
        for (size_t c = 0; c < t.size(); ++c) t[c] = double(c) / IspBackEnd::kWhite;
        return t;
    }();
    return table.data();
}

// Box scaling of one output row: output pixel (x, y) is the mean of the
// input box [x w / ow, (x + 1) w / ow) x [y h / oh, (y + 1) h / oh), in
// [0, 1] of white (a one-pixel box is the pixel itself, as its mean is).
void box_row(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh, uint32_t y,
             double* px) {
    const uint32_t y0 = y * h / oh, y1 = (y + 1) * h / oh;
    if (w == ow && h == oh) {  // every box one pixel: the row as it is
        const uint16_t* c = &rgb[size_t{y0} * w * 3];
        const double* quotient = white_quotients();
        for (size_t i = 0; i < size_t{w} * 3; ++i) px[i] = quotient[c[i]];
        return;
    }
    for (uint32_t x = 0; x < ow; ++x, px += 3) {
        const uint32_t x0 = x * w / ow, x1 = (x + 1) * w / ow;
        double sum[3] = {};
        for (uint32_t j = y0; j < y1; ++j)
            for (uint32_t i = x0; i < x1; ++i)
                for (int k = 0; k < 3; ++k) sum[k] += rgb[(size_t{j} * w + i) * 3 + size_t(k)];
        const double n = double(x1 - x0) * double(y1 - y0);
        for (int k = 0; k < 3; ++k) px[k] = sum[k] / n / IspBackEnd::kWhite;
    }
}

// BT.709: Y' = 0.2126 R + 0.7152 G + 0.0722 B; Cb, Cr scaled by 1.8556, 1.5748.
constexpr double kLumaWeights[3] = {0.2126, 0.7152, 0.0722};
double luma(const double* c) { return kLumaWeights[0] * c[0] + kLumaWeights[1] * c[1] + kLumaWeights[2] * c[2]; }

// Each code's luma term, its share of white held at white times its
// weight: the products `luma` forms, summed in its order.
using LumaTerms = std::array<std::vector<double>, 3>;
const LumaTerms& luma_terms() {
    static const LumaTerms terms = [] {
        LumaTerms t;
        const double* quotient = white_quotients();
        for (int k = 0; k < 3; ++k) {
            t[k].resize(size_t{UINT16_MAX} + 1);
            for (size_t c = 0; c < t[k].size(); ++c) t[k][c] = kLumaWeights[k] * std::min(1.0, quotient[c]);
        }
        return t;
    }();
    return terms;
}

// A chroma sample's share of each of its pixels' codes (held at white),
// for 2 or 4 pixels a sample: a power of two, so exact as the product is.
const double* chroma_terms(uint32_t lines) {
    static const std::array<std::vector<double>, 2> terms = [] {
        std::array<std::vector<double>, 2> t;
        const double* quotient = white_quotients();
        for (uint32_t l = 0; l < 2; ++l) {
            const double share = 1.0 / (2 * (l + 1));
            t[l].resize(size_t{UINT16_MAX} + 1);
            for (size_t c = 0; c < t[l].size(); ++c) t[l][c] = std::min(1.0, quotient[c]) * share;
        }
        return t;
    }();
    return terms[lines - 1].data();
}

// A picture at the mosaic's own size takes its values from the codes in
// integers: the weights' sums over the codes (held at white) are exact, a
// product and an addition from the value, so within a few units of 1e-13
// of the doubles' terms, which sit as near the exact value. A value that
// far from a half rounds the same either way; a row with one within
// kNearHalf of a half gives those again by the doubles' path, so every
// byte is the one it gives.
constexpr int32_t kLumaParts[3] = {2126, 7152, 722};  // the weights in 1/10000
constexpr double kNearHalf = 1e-6;
constexpr double kLumaScale = 219.0 / (10000.0 * IspBackEnd::kWhite);

inline int32_t held_code(uint16_t c) { return std::min<int32_t>(c, IspBackEnd::kWhite); }

// A value plus one half (16.5 to 240.5 here): its whole part is the byte
// unless it lies near a whole number.
inline bool near_whole(double t, int32_t whole) {
    const double fraction = t - whole;
    return (fraction < kNearHalf) | (fraction > 1 - kNearHalf);  // no branch: the loops vectorise
}

inline double luma_plus_half(const uint16_t* code) {
    const int32_t parts =
        kLumaParts[0] * held_code(code[0]) + kLumaParts[1] * held_code(code[1]) + kLumaParts[2] * held_code(code[2]);
    return 16.5 + parts * kLumaScale;
}

// Cb and Cr over a sample's 2 or 4 pixels' sums s: (0.9278 s_B - 0.2126
// s_R - 0.7152 s_G) and (0.7874 s_R - 0.7152 s_G - 0.0722 s_B), in
// 1/10000, over the pixels' count times white, scaled. Each pixel column's
// share (its one or two lines') is summed first, then a sample's two.
template <uint32_t kLines>
inline void chroma_parts(const uint16_t* code, uint32_t ow, int32_t* cb, int32_t* cr) {
    int32_t r = held_code(code[0]), g = held_code(code[1]), b = held_code(code[2]);
    if (kLines == 2) {
        const uint16_t* below = code + size_t{ow} * 3;
        r += held_code(below[0]), g += held_code(below[1]), b += held_code(below[2]);
    }
    *cb = (10000 - kLumaParts[2]) * b - kLumaParts[0] * r - kLumaParts[1] * g;
    *cr = (10000 - kLumaParts[0]) * r - kLumaParts[1] * g - kLumaParts[2] * b;
}

// Sample x's two values plus one half, from its columns' shares.
template <uint32_t kLines>
inline void chroma_plus_half(const int32_t* cb_parts, const int32_t* cr_parts, uint32_t x, double* cb, double* cr) {
    constexpr double kPixels = 2.0 * kLines;
    constexpr double kCbScale = 224 / (1.8556 * 10000 * kPixels * IspBackEnd::kWhite),
                     kCrScale = 224 / (1.5748 * 10000 * kPixels * IspBackEnd::kWhite);
    *cb = 128.5 + (cb_parts[2 * x] + cb_parts[2 * x + 1]) * kCbScale;
    *cr = 128.5 + (cr_parts[2 * x] + cr_parts[2 * x + 1]) * kCrScale;
}

// The bytes of a row (luma) or of a chroma line (CbCr pairs); true when
// some value lay near a half. Kept inline so that each of the builds
// below takes it in its own instruction set.
__attribute__((always_inline)) inline bool luma_bytes_body(const uint16_t* __restrict code, uint32_t ow,
                                                           uint8_t* __restrict out) {
    int near = 0;
    for (uint32_t x = 0; x < ow; ++x) {
        const double t = luma_plus_half(code + size_t{x} * 3);
        const int32_t whole = static_cast<int32_t>(t);
        near |= near_whole(t, whole);
        out[x] = static_cast<uint8_t>(whole);
    }
    return near;
}

// `parts` has room for two values a pixel column.
template <uint32_t kLines>
__attribute__((always_inline)) inline bool chroma_bytes_body(const uint16_t* __restrict line, uint32_t ow,
                                                             int32_t* __restrict parts, uint8_t* __restrict uv) {
    int32_t *cb_parts = parts, *cr_parts = parts + ow;
    for (uint32_t x = 0; x < ow; ++x) chroma_parts<kLines>(line + size_t{x} * 3, ow, &cb_parts[x], &cr_parts[x]);
    int near = 0;
    for (uint32_t x = 0; x < ow / 2; ++x) {
        double cb, cr;
        chroma_plus_half<kLines>(cb_parts, cr_parts, x, &cb, &cr);
        const int32_t b = static_cast<int32_t>(cb), r = static_cast<int32_t>(cr);
        near |= near_whole(cb, b) | near_whole(cr, r);
        uv[2 * x] = static_cast<uint8_t>(b);
        uv[2 * x + 1] = static_cast<uint8_t>(r);
    }
    return near;
}

__attribute__((target("avx2"))) bool luma_bytes_avx2(const uint16_t* code, uint32_t ow, uint8_t* out) {
    return luma_bytes_body(code, ow, out);
}
bool luma_bytes_baseline(const uint16_t* code, uint32_t ow, uint8_t* out) { return luma_bytes_body(code, ow, out); }
template <uint32_t kLines>
__attribute__((target("avx2"))) bool chroma_bytes_avx2(const uint16_t* line, uint32_t ow, int32_t* parts, uint8_t* uv) {
    return chroma_bytes_body<kLines>(line, ow, parts, uv);
}
template <uint32_t kLines>
bool chroma_bytes_baseline(const uint16_t* line, uint32_t ow, int32_t* parts, uint8_t* uv) {
    return chroma_bytes_body<kLines>(line, ow, parts, uv);
}

// One row's luma; a pixel near a half by the doubles' terms. The tables'
// pointers are held here: the byte stores could alias anything, and would
// reload them every pixel.
void unscaled_luma_row(const uint16_t* code, uint32_t ow, uint8_t* out) {
    if (!(wide_vectors() ? luma_bytes_avx2 : luma_bytes_baseline)(code, ow, out)) return;
    const LumaTerms& luma_of = luma_terms();
    const double *red = luma_of[0].data(), *green = luma_of[1].data(), *blue = luma_of[2].data();
    for (uint32_t x = 0; x < ow; ++x, code += 3) {
        const double t = luma_plus_half(code);
        if (near_whole(t, static_cast<int32_t>(t)))
            out[x] = clamp8(16 + 219 * (red[code[0]] + green[code[1]] + blue[code[2]]));
    }
}

// A chroma sample's two values by the doubles: every term looked up by its
// code, summed in the order the scaled path sums them.
void chroma_by_terms(const uint16_t* line, uint32_t ow, uint32_t lines, uint8_t* uv) {
    const double* term = chroma_terms(lines);
    double c[3] = {};
    for (uint32_t j = 0; j < lines; ++j) {
        const uint16_t* code = line + j * size_t{ow} * 3;
        for (uint32_t i = 0; i < 2; ++i, code += 3) {
            c[0] += term[code[0]];
            c[1] += term[code[1]];
            c[2] += term[code[2]];
        }
    }
    const double yy = luma(c);
    uv[0] = clamp8(128 + 224 * (c[2] - yy) / 1.8556);
    uv[1] = clamp8(128 + 224 * (c[0] - yy) / 1.5748);
}

template <uint32_t kLines>
void unscaled_chroma_line(const uint16_t* line, uint32_t ow, std::vector<int32_t>& parts, uint8_t* uv) {
    parts.resize(size_t{ow} * 2);
    if (!(wide_vectors() ? chroma_bytes_avx2<kLines> : chroma_bytes_baseline<kLines>)(line, ow, parts.data(), uv))
        return;
    for (uint32_t x = 0; x < ow / 2; ++x) {
        double cb, cr;
        chroma_plus_half<kLines>(parts.data(), parts.data() + ow, x, &cb, &cr);
        if (near_whole(cb, static_cast<int32_t>(cb)) || near_whole(cr, static_cast<int32_t>(cr)))
            chroma_by_terms(line + size_t{x} * 6, ow, kLines, &uv[2 * x]);
    }
}

// One chroma line's rows of a picture at the mosaic's own size; `parts`
// is room the chroma uses again.
void unscaled_yuv_rows(const std::vector<uint16_t>& rgb, uint32_t format, uint32_t top, uint32_t rows,
                       std::vector<int32_t>& parts, IspBackEnd::Yuv* picture) {
    IspBackEnd::Yuv& p = *picture;
    const uint32_t ow = p.width;
    const uint16_t* line = &rgb[size_t{top} * ow * 3];
    for (uint32_t r = 0; r < rows; ++r) unscaled_luma_row(line + size_t{r} * ow * 3, ow, &p.y[size_t{top + r} * ow]);
    const uint32_t lines = format == IspBackEnd::kNv12 ? 2 : 1, y = top / lines;
    if (y >= p.chroma_lines) return;
    uint8_t* uv = &p.uv[size_t{y} * ow];
    if (lines == 2) return unscaled_chroma_line<2>(line, ow, parts, uv);
    unscaled_chroma_line<1>(line, ow, parts, uv);
}

}  // namespace

IspBackEnd::Yuv IspBackEnd::to_yuv(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh,
                                   uint32_t format) {
    Yuv p;
    to_yuv_into(rgb, w, h, ow, oh, format, &p);
    return p;
}

// Every value of both planes is written: the room is not cleared.
void IspBackEnd::to_yuv_into(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh,
                             uint32_t format, Yuv* picture) {
    Yuv& p = *picture;
    p.width = ow;
    p.height = oh;
    // Chroma averages pixel pairs across, and line pairs too in 4:2:0.
    const uint32_t lines = format == kNv12 ? 2 : 1;
    p.chroma_lines = format == kLumaOnly ? 0 : oh / lines;
    p.y.resize(size_t{ow} * oh);
    p.uv.resize(size_t{ow} * p.chroma_lines);
    yuv_rows(rgb, w, h, format, 0, oh, &p);
}

void IspBackEnd::yuv_rows(const std::vector<uint16_t>& rgb, uint32_t w, uint32_t h, uint32_t format, uint32_t first,
                          uint32_t end, Yuv* picture) {
    Yuv& p = *picture;
    const uint32_t ow = p.width, oh = p.height;
    const uint32_t lines = format == kNv12 ? 2 : 1;
    // A chroma line's rows at a time: the scaled picture is never whole.
    std::vector<double> px(size_t{ow} * 3 * lines);
    std::vector<int32_t> parts;
    for (uint32_t top = first; top < end; top += lines) {
        const uint32_t rows = std::min(lines, oh - top);
        if (w == ow && h == oh) {
            unscaled_yuv_rows(rgb, format, top, rows, parts, &p);
            continue;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            double* row = &px[size_t{r} * ow * 3];
            box_row(rgb, w, h, ow, oh, top + r, row);
            uint8_t* out = &p.y[size_t{top + r} * ow];
            // Each channel held at white first, as the chroma takes them.
            for (uint32_t x = 0; x < ow; ++x) {
                const double* c = &row[3 * x];
                const double held[3] = {std::min(1.0, c[0]), std::min(1.0, c[1]), std::min(1.0, c[2])};
                out[x] = clamp8(16 + 219 * luma(held));
            }
        }
        const uint32_t y = top / lines;
        if (y >= p.chroma_lines) continue;
        const double share = 1.0 / (2 * lines);  // a power of two: exact, as the division by 2 lines is
        for (uint32_t x = 0; x < ow / 2; ++x) {
            double c[3] = {};
            for (uint32_t j = 0; j < lines; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    for (int k = 0; k < 3; ++k)
                        c[k] += std::min(1.0, px[(j * size_t{ow} + 2 * x + i) * 3 + size_t(k)]) * share;
            const double yy = luma(c);
            p.uv[size_t{y} * ow + 2 * x] = clamp8(128 + 224 * (c[2] - yy) / 1.8556);
            p.uv[size_t{y} * ow + 2 * x + 1] = clamp8(128 + 224 * (c[0] - yy) / 1.5748);
        }
    }
}

// A statistics unit's black-level stage (S + 0x254): " off" while bypassed,
// else per colour c the 17-bit first offsets, the gains, the 17-bit second
// offsets and the clips (17-bit low, 16-bit high), signed.
static std::string unit_black_level(const RegisterFile& space, unsigned unit, unsigned bank) {
    constexpr uint64_t kBlc = 0x254;
    const uint64_t base = FeStatsBlock::kWindow0 + FeStatsBlock::kStride * unit + bank * FeStatsBlock::kBank1 + kBlc;
    if (space.reg(base) & 1) return " off";
    auto field = [&](uint64_t at, unsigned c, bool wide) {
        const uint32_t v = space.reg(base + at + 4 * c);
        return std::to_string(wide ? static_cast<int32_t>(v << 15) >> 15 : static_cast<int32_t>(v & 0xFFFF));
    };
    std::string text;
    const char* parts[] = {" in", " gain", " out"};
    const uint64_t at[] = {0x24, 0x14, 0x34};
    for (unsigned k = 0; k < 3; ++k) {
        text += parts[k];
        for (unsigned c = 0; c < 4; ++c) text += " " + field(at[k], c, k != 1);
    }
    text += " clips";
    for (unsigned c = 0; c < 4; ++c) text += " " + field(0x44, c, true) + " " + field(0x54, c, false);
    return text;
}

// A 13-bit log-float: exponent bits 12..7 (six-bit two's complement),
// mantissa bits 6..0 over 128; 0x1000 is 0.
static double log_float13(uint32_t v) {
    v &= 0x1FFF;
    if (v == 0x1000) return 0.0;
    const int e = static_cast<int>(v >> 7 & 0x3F) - ((v >> 7 & 0x20) ? 64 : 0);
    return std::ldexp(1.0 + (v & 0x7F) / 128.0, e);
}

// The single-scale fusion stage: its bypass, then its two gains and the
// second gain's gamma (4.12), its weights and the pyramid stage's five
// inverse noise scales.
template <typename At>
static std::string fuse_part(const At& at) {
    if (at(0x1F07F0) & 1) return "; FUSE off";
    std::string s = "; FUSE on gains " + std::to_string(at(0x1F07FC) & 0xFFFF) + " " +
                    std::to_string(at(0x1F0800) & 0xFFFF) + " gamma " + std::to_string(at(0x1F0804) & 0xFFFF) +
                    " weights " + std::to_string(at(0x1F0808) & 0xFFFF) + " " + std::to_string(at(0x1F080C) & 0xFFFF) +
                    " inverse scales";
    for (unsigned i = 0; i < 5; ++i) {
        char v[24];
        std::snprintf(v, sizeof v, " %.3f", log_float13(at(0x1F0774 + 4 * i)));
        s += v;
    }
    return s;
}

// The raw and colour stages the set-ups program, from the run's bank:
// raw scaler 0's linearisation, fixed-pattern and CAR bypasses (CAR's grid
// when it runs) and its
// defect correction with the sites it took, the noise filter's, HRD's,
// highlight recovery's and the demosaic's bypasses, the
// full-resolution scaler's mode, the first gain stage, sharpening, HPP,
// the phase-detection stages, the vertical filter and the hue map.
// Raw scaler 0's correction settings: its control word, each colour
// channel's nibble word (+0x43C) and the first channel's 24 kernel
// coefficients (+0x2BC, 12-bit two's complement).
template <typename At>
static std::string dpc_settings_part(At at) {
    constexpr uint64_t kRscl0 = 0x1A0000;
    char word[16];
    snprintf(word, sizeof word, "0x%x", at(kRscl0 + 0x2A8));
    std::string part = std::string("; DPCS ctl ") + word + " nib";
    for (unsigned c = 0; c < 4; ++c) {
        snprintf(word, sizeof word, " 0x%03x", at(kRscl0 + 0x43C + 4 * c) & 0xFFF);
        part += word;
    }
    part += " k0";
    for (unsigned k = 0; k < 24; ++k)
        part += " " + std::to_string(static_cast<int32_t>(at(kRscl0 + 0x2BC + 4 * k) << 20) >> 20);
    return part;
}

static std::string raw_path_line(const RegisterFile& space, const IspBackEnd::Run& r) {
    const uint64_t bank = r.bank * IspBackEnd::kBankStride;
    auto at = [&](uint64_t reg) { return space.reg(reg + bank); };
    auto off = [&](uint64_t reg, bool enable = false) { return ((at(reg) & 1) != 0) != enable ? "off" : "on"; };
    constexpr uint64_t kRscl0 = 0x1A0000;
    std::string line = std::string("; RSCL0 SLIN ") + off(kRscl0 + 0x05C) + " FPNR " + off(kRscl0 + 0x09C) + " CAR " +
                       off(kRscl0 + 0x9B8);
    // A running CAR stage: its offset grid's columns and rows over the window.
    if (!(at(kRscl0 + 0x9B8) & 1))
        line += " grid " + std::to_string(at(kRscl0 + 0xA5C) & 0x1FF) + "x" +
                std::to_string(at(kRscl0 + 0xA5C) >> 16 & 0x1FFF);
    if (!r.dpc.on) {
        line += " DPC off";
    } else {
        line += " DPC on static " + std::to_string(r.dpc.row.size());
        for (size_t i = 0; i < r.dpc.row.size(); ++i)
            line += " " + std::to_string(r.dpc.row[i]) + "," + std::to_string(r.dpc.column[i]);
        line += dpc_settings_part(at);
    }
    // The noise filter's and the demosaic's radius scales (bits 8-10), when set.
    const auto radius = [&](uint64_t reg) {
        const uint32_t r = at(reg) >> 8 & 7;
        return r ? " radius " + std::to_string(r) : std::string();
    };
    line +=
        std::string("; RNF ") + off(0x1C003C) + radius(0x1C003C) + "; HRD " + off(0x1C02BC) + "; HR " + off(0x1C0690);
    line += std::string("; DMS ") + off(0x1D002C) + radius(0x1D0030);
    line += std::string("; FSCL ") + ((at(0x1E0154) >> 1 & 3) ? "scale" : "pass");
    line += std::string("; GOC1 ") + off(0x240364) + " gains";
    for (unsigned c = 0; c < 3; ++c) line += " " + std::to_string(at(0x240370 + 4 * c) & 0xFFFF);
    line += std::string("; YSH ") + off(0x2500C4) + "; HPP " + off(0x25005C, true);
    line += r.pdp.on
                ? "; PDP on regions " + std::to_string(r.pdp.regions) + " T0 centre " + std::to_string(r.pdp.centre)
                : std::string("; PDP off");
    line += std::string("; FPX ") + (r.pdp.fpx ? "on" : "off") + " FPC " + (r.pdp.fpc ? "on" : "off");
    // The vertical filter (bits 4-10 0x220: its tuned mode) and the hue map
    // with its source and its gain and offset words.
    constexpr uint64_t kRvf = 0x1C028C, kHue = 0x30000;
    line += std::string("; RVF ") + off(kRvf) + ((at(kRvf) & 0x770) == 0x220 ? " tuned" : "");
    if (at(kHue + 52) & 1) {
        const uint32_t size = at(kHue);
        line += "; HUE on src " + std::to_string(size & 0x1FFF) + "x" + std::to_string(size >> 16 & 0x1FFF) + " gain " +
                std::to_string(at(kHue + 68) & 0xFFFF) + " offset " +
                std::to_string(static_cast<int16_t>(at(kHue + 64) & 0xFFFF));
    } else {
        line += "; HUE off";
    }
    return line + fuse_part(at);
}

// The output colour conversion: its bypass, matrix (4.12), 17-bit input and
// output offsets and its clips.
static std::string colour_range_line(const RegisterFile& space, unsigned bank_index) {
    const uint64_t bank = bank_index * IspBackEnd::kBankStride;
    constexpr uint64_t kCsc = 0x240604, kMatrix = 0x24061C, kIn = 0x240610, kOut = 0x240640, kMin = 0x24064C,
                       kMax = 0x240658;
    auto at = [&](uint64_t reg) { return space.reg(reg + bank); };
    auto s17 = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v << 15) >> 15); };
    if (at(kCsc) & 1) return "; CSC off";
    std::string text = "; CSC m";
    for (unsigned i = 0; i < 9; ++i) text += " " + std::to_string(static_cast<int16_t>(at(kMatrix + 4 * i) & 0xFFFF));
    text += " in";
    for (unsigned c = 0; c < 3; ++c) text += " " + s17(at(kIn + 4 * c));
    text += " out";
    for (unsigned c = 0; c < 3; ++c) text += " " + s17(at(kOut + 4 * c));
    text += " clips";
    for (unsigned c = 0; c < 3; ++c)
        text += " " + s17(at(kMin + 4 * c)) + " " + std::to_string(at(kMax + 4 * c) & 0xFFFF);
    return text;
}

std::string IspBackEnd::request_line(const RegisterFile& space, unsigned run, const Run& r) {
    const uint64_t bank = r.bank * kBankStride;
    constexpr uint32_t kWbg = 0x1C0608, kWbgWords = 25;
    std::map<uint32_t, uint32_t> wbg;
    for (uint32_t i = 0; i < kWbgWords; ++i) wbg[kWbg + 4 * i] = space.reg(kWbg + 4 * i + bank);
    std::string line = IspSources::go_line(run, r.source, r.bank, wbg);
    struct Scaler {
        unsigned index;
        uint64_t control, source, output, crop_x, step_x, crop_y, step_y;
    };
    static constexpr Scaler kScalers[] = {{1, 0x260000, 0x260004, 0x260008, 0x26000C, 0x260010, 0x260014, 0x260018},
                                          {0, 0x230034, 0x230038, 0x23003C, 0x230500, 0x230504, 0x230508, 0x23050C}};
    for (const Scaler& k : kScalers) {
        auto at = [&](uint64_t reg) { return space.reg(reg + bank); };
        const uint32_t src = at(k.source), out = at(k.output);
        char text[160];
        std::snprintf(text, sizeof text, "; BES %u %s src %ux%u out %ux%u crop %u,%u step %u %u", k.index,
                      (at(k.control) & 1) ? "off" : "on", src & 0x1FFF, src >> 16 & 0x1FFF, out & 0x1FFF,
                      out >> 16 & 0x1FFF, at(k.crop_x) >> 16 & 0x3FFF, at(k.crop_y) >> 16 & 0x3FFF,
                      at(k.step_x) & 0xFFFFFF, at(k.step_y) & 0xFFFFFF);
        line += text;
    }
    // The picture output (DMA 198's format) and each statistics unit:
    // measured when it measured the run's frame into its buffer, else on
    // when any of its statistics DMAs is enabled in the bank.
    if (r.taps.on) {
        line += "; BES 0 taps";
        for (int16_t c : r.taps.h) line += " " + std::to_string(c);
        for (int16_t c : r.taps.v) line += " " + std::to_string(c);
    }
    const Dma luma = dma(space, kLumaBlock, r.bank, kKind4FormatWord);
    line += luma.enable ? "; out format " + std::to_string(luma.format) : std::string("; out off");
    if (luma.enable && !r.scaler0_routed) line += " unrouted";
    if (r.warped && r.warp_columns)
        line += "; warp " + std::to_string(r.warp_columns) + "x" + std::to_string(r.warp_rows) + " points of " +
                std::to_string(r.warp_words.size()) + " words";
    if (r.scaler1) line += "; BES 1 wrote format " + std::to_string(r.scaler1_format);
    if (!r.scaler1_note.empty()) line += "; " + r.scaler1_note;
    // The pyramid's levels written ("; pyramid L0 WxH sum S ...", S the
    // level's samples added up, then its chroma levels " C1 WxH sum S crc
    // C ..." at their luma's size, C the CRC-32 of its bytes), and why a slot on wrote nothing; nothing while
    // the pyramid is off.
    if (r.pyramid || r.pyramid_chroma || !r.pyramid_note.empty()) {
        line += "; pyramid";
        uint32_t w = r.out_width, h = r.out_height;
        for (uint32_t k = 0; k < kPyrLevels; ++k) {
            w = (w + 1) / 2, h = (h + 1) / 2;
            if (r.pyramid >> k & 1)
                line += " L" + std::to_string(k) + " " + std::to_string(w) + "x" + std::to_string(h) + " sum " +
                        std::to_string(r.pyramid_sum[k]);
        }
        w = r.out_width, h = r.out_height;
        for (uint32_t k = 0; k < kPyrLevels; ++k) {
            w = (w + 1) / 2, h = (h + 1) / 2;
            if (r.pyramid_chroma >> k & 1)
                line += " C" + std::to_string(k) + " " + std::to_string(w) + "x" + std::to_string(h) + " sum " +
                        std::to_string(r.pyramid_chroma_sum[k]) + " crc " + std::to_string(r.pyramid_chroma_crc[k]);
        }
        line += r.pyramid_note;
    }
    line += IspFusionDma::line(r.fusion);
    // The keypoint detector's keys ("; keys K", or why it wrote none) on a
    // run routed to it.
    if (r.keys >= 0) line += "; keys " + std::to_string(r.keys);
    else if (!r.key_note.empty()) line += "; keys none: " + r.key_note;
    for (unsigned unit = 0; unit < 2; ++unit) {
        bool on = false;
        for (uint64_t block : kStatDmaBlocks[unit]) on = on || (space.reg(block + bank) & kEnable);
        const char* state = (r.stats >> unit & 1) ? " measured" : on ? " on" : " off";
        line += (unit ? " " : "; stats ") + std::to_string(unit) + state;
    }
    for (unsigned unit = 0; unit < 2; ++unit)
        if (r.stats >> unit & 1)
            line += "; unit " + std::to_string(unit) + " BLC" + unit_black_level(space, unit, r.bank);
    // Raw scaler 0's black level, which the picture took.
    std::map<uint32_t, uint32_t> blc;
    for (uint32_t i = 0; i < kWbgWords; ++i) blc[kBlcBlock + 4 * i] = space.reg(kBlcBlock + 4 * i + bank);
    line += "; " + IspSources::gain_stage("BLC", kBlcBlock, blc);
    line += raw_path_line(space, r);
    // The colour order, when other than GRBG.
    if (const uint32_t first = first_pixel(space, r.bank); first != kFirstGr)
        line += std::string("; first pixel ") + (first == kFirstR ? "R" : first == kFirstGb ? "Gb" : "B");
    if (r.lsc.on) {
        line += "; LSC " + std::to_string(r.lsc.columns) + "x" + std::to_string(r.lsc.rows) + " interval " +
                std::to_string(r.lsc.interval[0]) + " " + std::to_string(r.lsc.interval[1]) + " offset " +
                std::to_string(r.lsc.offset[0]) + " " + std::to_string(r.lsc.offset[1]) + " gains";
        for (uint16_t g : r.lsc.table) line += " " + std::to_string(g);
    } else {
        line += "; LSC off";
    }
    const Ccm k = ccm(space, r.bank);
    if (k.bypass) return line + "; CCM off" + colour_range_line(space, r.bank) + r.tone.line();
    line += "; CCM m";
    for (int32_t m : k.matrix) line += " " + std::to_string(m);
    line += " in";
    for (int32_t v : k.input) line += " " + std::to_string(v);
    line += " out";
    for (int32_t v : k.output) line += " " + std::to_string(v);
    line += " clips";
    for (unsigned c = 0; c < 3; ++c) line += " " + std::to_string(k.minimum[c]) + " " + std::to_string(k.maximum[c]);
    return line + colour_range_line(space, r.bank) + r.tone.line();
}

}  // namespace sim
