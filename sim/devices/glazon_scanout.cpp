#include "sim/devices/glazon_scanout.h"

#include "sim/devices/glazon_colour_stages.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr uint64_t kControl = 0x48024, kRunning = 1u << 30, kEnable = 1u << 31;
constexpr uint64_t kPacked[4] = {0x4802C, 0x48038, 0x48030, 0x48034};
constexpr uint64_t kStatus = 0x45860, kIrqEnable = 0x45864, kFrameCommand = 0x4602C, kFrameId = 0x46030;
constexpr uint64_t kFrameCount = 0x46034;  // bits 16-31: frames shown since the start
constexpr uint64_t kBackground = 0x60008, kInputConfig = 0x60014;
constexpr uint32_t kPipes = 2, kTaps = 9, kPhases = 32;

struct Layer {
    bool on = false;
    uint64_t base = 0;
    uint32_t stride = 0, sx = 0, sy = 0, sw = 0, sh = 0, dx = 0, dy = 0, dw = 0, dh = 0;
    uint32_t hstep = 1u << 20, vstep = 1u << 20;
    bool vflip = false, hflip = false, rgb = false, blend = false;
    const uint32_t* hcoef = nullptr;
    const uint32_t* vcoef = nullptr;
};

uint32_t lo(uint32_t w) { return w & 0xFFFF; }
uint32_t hi(uint32_t w) { return w >> 16; }

int32_t coef(const uint32_t* words, uint32_t tap, uint32_t phase) {
    return int16_t(uint16_t(words[tap * kPhases + phase]));
}

// The dump's record of a layer; 8-bit "BGRA" samples (B, G, R, A) go into
// it as R, G, B, A bytes.
GlazonShownLayer shown_layer(uint32_t input, const Layer& l, uint32_t format, const std::vector<int32_t>* samples) {
    GlazonShownLayer r;
    r.input = input, r.sx = l.sx, r.sy = l.sy, r.sw = l.sw, r.sh = l.sh, r.dx = l.dx, r.dy = l.dy, r.dw = l.dw,
    r.dh = l.dh;
    r.vflip = l.vflip, r.hflip = l.hflip, r.alpha = l.blend;
    r.format = !l.rgb ? "YCbCr" : (format >> 9 & 3) == 1 ? "w30r" : "BGRA";
    if (!samples || r.format != "BGRA") return r;
    r.rgba.resize(samples->size());
    for (size_t i = 0; i + 3 < samples->size(); i += 4) {
        r.rgba[i] = uint8_t((*samples)[i + 2]), r.rgba[i + 1] = uint8_t((*samples)[i + 1]);
        r.rgba[i + 2] = uint8_t((*samples)[i]), r.rgba[i + 3] = uint8_t((*samples)[i + 3]);
    }
    return r;
}

uint32_t dram_crc(Dram& dram, uint64_t address, uint64_t length) {
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), dram.host(address, size_t(length)), uInt(length)));
}

}  // namespace

std::pair<uint32_t, uint32_t> GlazonScanout::totals() const {
    uint32_t h = 0, v = 0;
    for (uint64_t r : kPacked) h += lo(word(r)), v += hi(word(r));
    return {h, v};
}

uint64_t GlazonScanout::frame_ticks() const {
    auto [h64, v64] = totals();
    uint64_t h = h64, v = v64;
    const uint64_t hz = pixel_clock_hz();
    if (!h || !v || !hz) return 0;
    // htotal x vtotal pixel clocks in the clock's ticks, rounded.
    return (h * v * clock_.frequency_hz() + hz / 2) / hz;
}

// The lines past the active ones (front porch, sync, back porch), in the
// clock's ticks, rounded; never the whole frame.
uint64_t GlazonScanout::blank_ticks(uint64_t frame) const {
    auto [h64, v64] = totals();
    const uint64_t h = h64, v = v64, active = hi(word(kPacked[0])), hz = pixel_clock_hz();
    if (!h || !v || !hz || active >= v) return 0;
    const uint64_t blank = (h * (v - active) * clock_.frequency_hz() + hz / 2) / hz;
    return blank < frame ? blank : 0;
}

bool GlazonScanout::read(uint64_t offset, uint32_t* value) const {
    if (readouts_.read(offset, value)) return true;
    if (offset != kControl) return false;
    *value = (word(kControl) & ~uint32_t(kRunning)) | (running_ ? kRunning : 0);
    return true;
}

void GlazonScanout::written(uint64_t offset, uint32_t value) {
    // The statistics stage's interrupt and done words change no picture.
    const bool statistics = offset >= GlazonFrameReadouts::kDone && offset <= GlazonFrameReadouts::kIrqEnable;
    if (offset != kStatus && offset != kFrameId && offset != kFrameCount && !statistics) changed_ = true;
    if (offset == kControl) {
        bool on = value & kEnable;
        if (on && !running_) start();
        if (!on && running_) {
            running_ = false;
            if (event_) clock_.cancel(event_);
            event_ = 0;
        }
    } else if (offset == kStatus) {
        store_(kStatus, word(kStatus) & ~value);  // write 1 to clear
        update_line();
    } else if (offset == kIrqEnable) {
        update_line();
    } else if (offset == GlazonFrameReadouts::kIrqStatus || offset == GlazonFrameReadouts::kIrqEnable) {
        readouts_.written(offset, value);
        update_line();
    }
}

void GlazonScanout::start() {
    const uint64_t ticks = frame_ticks();
    if (!ticks) return;
    running_ = true;
    latch();
    event_ = clock_.schedule_after(ticks, [this] { frame_end(); });
}

// The vertical blanking is over: the next frame starts.
void GlazonScanout::frame_start(uint64_t active_ticks) {
    event_ = 0;
    if (!running_) return;
    latch();
    event_ = clock_.schedule_after(active_ticks, [this] { frame_end(); });
}

// A frame shows what the registers hold at its start; unchanged registers
// show the same picture again.
void GlazonScanout::latch() {
    if (changed_ && !same_inputs()) compose_shown();
    changed_ = false;
    latched_id_ = word(kFrameCommand) >> 8 & 0xF;
    frame_starts_.push_back(clock_.now());
    bound_log(frame_starts_, kFrameLogKeep);
}

bool GlazonScanout::same_inputs() const {
    if (!have_inputs_) return false;
    for (const auto& [offset, value] : shown_inputs_.words)
        if (read_(offset) != value) return false;
    for (size_t i = 0; i < shown_inputs_.ranges.size(); ++i)
        if (dram_crc(dram_, shown_inputs_.ranges[i].first, shown_inputs_.ranges[i].second) != shown_inputs_.crcs[i])
            return false;
    return true;
}

void GlazonScanout::compose_shown() {
    Inputs inputs;
    inputs_ = &inputs;
    shown_ = compose(!dump_dir_.empty());
    inputs_ = nullptr;
    for (const auto& [address, length] : inputs.ranges) inputs.crcs.push_back(dram_crc(dram_, address, length));
    shown_inputs_ = std::move(inputs);
    have_inputs_ = true;
    shown_.composition = ++compositions_;
    shown_crc_ = digest(shown_.rgb);
    record_.starts(frames_ + 1, shown_.background, shown_.layers, white_point_record());
    for (GlazonShownLayer& l : shown_.layers) l.rgba = {};
}

void GlazonScanout::frame_end() {
    event_ = 0;
    if (!running_) return;
    shown_.frame_id = latched_id_;
    if (last_.composition != shown_.composition || last_.rgb.empty()) last_ = shown_;
    last_.frame_id = latched_id_;
    readouts_.frame_shown(last_.rgb, last_.composition);
    frame_ends_.push_back(clock_.now());
    bound_log(frame_ends_, kFrameLogKeep);
    ++frames_;
    if (!dump_dir_.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frames_));
        write_png(dump_dir_ + name, last_);
    }
    dumped_.push_back({frames_, latched_id_, last_.width, last_.height, shown_crc_});
    bound_log(dumped_, kFrameLogKeep);
    if (output_) output_(last_, frames_);
    if (!frame_done_held_) report_frame_end();
    // The next frame starts once the blanking lines are over and shows what
    // the registers hold then: what the frame done's handler programs in the
    // blanking is taken by that frame. The frame's length is fixed now.
    const uint64_t ticks = frame_ticks();
    if (!ticks) {
        running_ = false;
        return;
    }
    const uint64_t blank = blank_ticks(ticks);
    if (!blank) return frame_start(ticks);
    event_ = clock_.schedule_after(blank, [this, active = ticks - blank] { frame_start(active); });
}

// The frame's id and count, and the status bits of its end: what the
// firmware and the timing microcontroller learn of a frame shown.
void GlazonScanout::report_frame_end() {
    store_(kFrameId, (word(kFrameId) & ~0xF00u) | latched_id_ << 8);
    store_(kFrameCount, uint32_t(frames_ & 0xFFFF) << 16);
    store_(kStatus, word(kStatus) | kFrameBits);
    update_line();
}

uint32_t GlazonScanout::digest(const std::vector<uint32_t>& rgb) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<uint8_t> bytes;
    constexpr size_t kChunk = 4096;
    for (size_t at = 0; at < rgb.size(); at += kChunk) {
        const size_t n = std::min(kChunk, rgb.size() - at);
        bytes.resize(n * 4);
        for (size_t i = 0; i < n; ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(rgb[at + i] >> (8 * b));
        crc = crc32(crc, bytes.data(), uInt(bytes.size()));
    }
    return uint32_t(crc);
}

void GlazonScanout::raise_status(uint32_t bits) {
    store_(kStatus, word(kStatus) | bits);
    update_line();
}

void GlazonScanout::update_line() {
    if (line_) line_((word(kStatus) & word(kIrqEnable)) != 0 || readouts_.line_level());
}

// One output pixel of a layer: the source sampled with the layer's
// polyphase filters (9 taps, 32 phases, 2.14), or taken as it is where the
// coefficient RAM holds nothing. Layers are composed on the background in
// blender order (in the blender's linear domain while its tables are in
// use); the colour stages then take the whole frame to the panel.
GlazonScanout::Picture GlazonScanout::compose(bool sources) const {
    namespace colour = glazon_colour;
    const colour::Read read = [this](uint64_t offset) { return word(offset); };
    Picture p;
    p.width = lo(word(kPacked[0]));
    p.height = hi(word(kPacked[0]));
    const colour::BlendTables tables(read);
    double bg[3], bg_linear[3];
    for (unsigned c = 0; c < 3; ++c) {
        bg[c] = (word(kBackground + 4 * c) & 0xFFFFFF) / double(0xFFFFFF);
        bg_linear[c] = tables.linear() ? tables.decode(c, bg[c]) : bg[c];
        p.background = p.background << 8 | uint32_t(bg[c] * 255 + 0.5);
    }
    colour::Frame frame;
    frame.width = p.width, frame.height = p.height;
    frame.rgb.resize(size_t(p.width) * p.height * 3);
    for (size_t i = 0; i < frame.rgb.size(); i += 3) std::copy(bg_linear, bg_linear + 3, &frame.rgb[i]);
    std::vector<bool> drawn(size_t(p.width) * p.height, false);
    static const uint32_t kZeros[kTaps * kPhases] = {};
    std::vector<uint32_t> coefs[kPipes][2];
    for (uint32_t i = 0; i < kPipes; ++i) {
        const uint64_t w = 0x50000 + i * 0x8000;
        Layer l;
        const uint32_t control = word(w + 0x004);
        const uint32_t config = word(kInputConfig + 4 * i) & 0x30;
        if (!(control >> 31) || !config) continue;
        const uint32_t format = word(w + 0x030);
        l.rgb = format >> 14 & 1;
        const uint32_t chroma = format >> 7 & 3;  // 0 RGB, 3 4:2:0, 2 4:2:2, 1 4:4:4
        if (!l.rgb && !chroma) continue;
        l.base = uint64_t(word(w + 0x048)) << 32 | word(w + 0x054);
        l.stride = word(w + 0x0A8);
        l.sy = lo(word(w + 0x0B4)), l.sx = hi(word(w + 0x0B4));
        l.sh = lo(word(w + 0x0C0)), l.sw = hi(word(w + 0x0C0));
        l.dy = lo(word(w + 0x0CC)), l.dx = hi(word(w + 0x0CC));
        l.dh = lo(word(w + 0x0D0)), l.dw = hi(word(w + 0x0D0));
        l.hstep = word(w + 0x150) ? word(w + 0x150) : 1u << 20;
        l.vstep = word(w + 0x170) ? word(w + 0x170) : 1u << 20;
        l.vflip = format >> 3 & 1, l.hflip = format >> 4 & 1;
        l.blend = config == 0x20;
        const uint64_t ram[2] = {i ? 0x5F700u : 0x57700u, i ? 0x5FB80u : 0x57B80u};
        for (int d = 0; d < 2; ++d) {
            coefs[i][d].resize(kTaps * kPhases);
            bool any = false;
            for (uint32_t k = 0; k < kTaps * kPhases; ++k) any |= (coefs[i][d][k] = word(ram[d] + 4 * k)) != 0;
            (d ? l.vcoef : l.hcoef) = any ? coefs[i][d].data() : kZeros;
        }
        if (!l.sw || !l.sh || !l.dw || !l.dh) continue;
        // The layer's source rectangle as B, G, R, A samples of its depth.
        Source source;
        if (l.rgb ? !fetch_rgb(l.base, l.stride, format, l.sx, l.sy, l.sw, l.sh, source)
                  : !fetch_ycbcr(w, chroma, l.sx, l.sy, l.sw, l.sh, source))
            continue;
        p.layers.push_back(shown_layer(i, l, format, sources ? &source.samples : nullptr));
        // A source sample of the rectangle, clamped to it and mirrored by the flips.
        auto at = [&](int32_t x, int32_t y, int c) -> int32_t {
            x = std::clamp<int32_t>(x, 0, int32_t(l.sw) - 1);
            y = std::clamp<int32_t>(y, 0, int32_t(l.sh) - 1);
            if (l.hflip) x = int32_t(l.sw) - 1 - x;
            if (l.vflip) y = int32_t(l.sh) - 1 - y;
            return source.samples[(size_t(y) * l.sw + size_t(x)) * 4 + size_t(c)];
        };
        // At 1:1 every output pixel samples phase 0; a phase-0 kernel of the
        // centre tap alone is a copy.
        auto copies = [&](const uint32_t* c, uint32_t step) {
            if (step != 1u << 20) return false;
            for (uint32_t t = 0; t < kTaps; ++t)
                if (coef(c, t, 0) != (t == 4 ? 0x4000 : 0)) return false;
            return true;
        };
        const bool hfilter = l.hcoef != kZeros && !copies(l.hcoef, l.hstep);
        const bool vfilter = l.vcoef != kZeros && !copies(l.vcoef, l.vstep);
        // Horizontal pass into a source-rows by destination-columns buffer, then vertical.
        std::vector<int32_t> rows(size_t(l.sh) * l.dw * 4);
        for (uint32_t y = 0; y < l.sh; ++y)
            for (uint32_t x = 0; x < l.dw; ++x) {
                const uint64_t pos = uint64_t(x) * l.hstep;
                const int32_t centre = int32_t(pos >> 20);
                const uint32_t phase = uint32_t(pos >> 15) & 31;
                for (int c = 0; c < 4; ++c) {
                    int64_t sum = 0;
                    if (hfilter) {
                        for (uint32_t t = 0; t < kTaps; ++t)
                            sum += int64_t(coef(l.hcoef, t, phase)) * at(centre + int32_t(t) - 4, int32_t(y), c);
                        sum = (sum + 0x2000) >> 14;
                    } else {
                        sum = at(centre, int32_t(y), c);
                    }
                    rows[(size_t(y) * l.dw + x) * 4 + size_t(c)] = int32_t(sum);
                }
            }
        for (uint32_t y = 0; y < l.dh; ++y) {
            const uint64_t pos = uint64_t(y) * l.vstep;
            const int32_t centre = int32_t(pos >> 20);
            const uint32_t phase = uint32_t(pos >> 15) & 31;
            for (uint32_t x = 0; x < l.dw; ++x) {
                double v[4];
                for (int c = 0; c < 4; ++c) {
                    auto row = [&](int32_t r) {
                        r = std::clamp<int32_t>(r, 0, int32_t(l.sh) - 1);
                        return rows[(size_t(r) * l.dw + x) * 4 + size_t(c)];
                    };
                    int64_t sum = 0;
                    if (vfilter) {
                        for (uint32_t t = 0; t < kTaps; ++t)
                            sum += int64_t(coef(l.vcoef, t, phase)) * row(centre + int32_t(t) - 4);
                        sum = (sum + 0x2000) >> 14;
                    } else {
                        sum = row(centre);
                    }
                    const int32_t top = c == 3 ? source.alpha_max : source.colour_max;
                    v[c] = double(std::clamp<int32_t>(int32_t(sum), 0, top)) / top;
                }
                const uint32_t ox = l.dx + x, oy = l.dy + y;
                if (ox >= p.width || oy >= p.height) continue;
                const size_t at_pixel = size_t(oy) * p.width + ox;
                double* out = &frame.rgb[at_pixel * 3];
                drawn[at_pixel] = true;
                // Memory order B, G, R, A.
                const double a = l.blend ? v[3] : 1.0;
                for (unsigned c = 0; c < 3; ++c) {
                    const double in = tables.linear() ? tables.decode(c, v[2 - c]) : v[2 - c];
                    out[c] = in * a + out[c] * (1 - a);
                }
            }
        }
    }
    // Where no layer drew, the background stays as it was given.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (unsigned c = 0; c < 3; ++c)
            frame.rgb[3 * i + c] = !drawn[i]         ? bg[c]
                                   : tables.linear() ? tables.encode(c, frame.rgb[3 * i + c])
                                                     : frame.rgb[3 * i + c];
    colour::colour_manager(read, frame);
    white_point(frame);
    colour::output_conversion(read, frame);
    p.rgb = colour::to_panel(read, frame);
    return p;
}

// The white-point stage: out = M (in + pre) + post on channels scaled to
// [0, 1] (coefficients signed 4.12, offsets signed 24-bit 2.22) and kept in
// that range, then the
// uniformity gain of the pixel's cell (13.19, 1.0 = 0x80000). The cell's
// column and row are the number of break points at or below the pixel's
// x and y in the first two axis arrays (pixels, ascending; the first
// entry that does not rise ends an array); the planes hold 64 x 64 cells.
namespace {

constexpr uint64_t kWpcControl = 0x100004, kWpcPre = 0x100010, kWpcCoefficients = 0x10001C, kWpcPost = 0x100040;
constexpr uint32_t kWpcOn = 1, kWpcMatrix = 2, kWpcUniformity = 0x20;

int32_t signed_field(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

}  // namespace

void GlazonScanout::white_point(glazon_colour::Frame& p) const {
    constexpr uint64_t kAxes[2] = {0x100404, 0x100500}, kPlanes[3] = {0x102510, 0x106510, 0x10A510};
    const uint32_t control = word(kWpcControl);
    const bool matrix = (control & kWpcOn) && (control & kWpcMatrix),
               uniformity = (control & kWpcOn) && (control & kWpcUniformity);
    if (!matrix && !uniformity) return;
    auto s = [](uint32_t v, unsigned bits) { return double(signed_field(v, bits)); };
    double pre[3], m[9], post[3];
    for (unsigned k = 0; k < 3; ++k) pre[k] = s(word(kWpcPre + 4 * k), 24) / 4194304.0;
    for (unsigned k = 0; k < 9; ++k) m[k] = s(word(kWpcCoefficients + 4 * k), 16) / 4096.0;
    for (unsigned k = 0; k < 3; ++k) post[k] = s(word(kWpcPost + 4 * k), 24) / 4194304.0;
    std::vector<uint32_t> points[2];
    for (int a = 0; a < 2; ++a)
        for (uint32_t i = 0; i < 63; ++i) {
            const uint32_t v = word(kAxes[a] + 4 * i);
            if (!points[a].empty() && v <= points[a].back()) break;
            points[a].push_back(v);
        }
    auto cell = [](const std::vector<uint32_t>& axis, uint32_t at) {
        return std::min(uint32_t(std::upper_bound(axis.begin(), axis.end(), at) - axis.begin()), 63u);
    };
    std::vector<double> gains(uniformity ? 3 * 4096 : 0);
    for (size_t i = 0; i < gains.size(); ++i) gains[i] = s(word(kPlanes[i / 4096] + 4 * (i % 4096)), 32) / 524288.0;
    std::vector<uint32_t> columns(p.width);
    for (uint32_t x = 0; x < p.width; ++x) columns[x] = cell(points[0], x);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            double* px = &p.rgb[(size_t(y) * p.width + x) * 3];
            double out[3] = {px[0], px[1], px[2]};
            if (matrix)
                for (unsigned r = 0; r < 3; ++r)
                    out[r] = std::clamp(m[3 * r] * (px[0] + pre[0]) + m[3 * r + 1] * (px[1] + pre[1]) +
                                            m[3 * r + 2] * (px[2] + pre[2]) + post[r],
                                        0.0, 1.0);
            if (uniformity) {
                const size_t i = size_t(cell(points[1], y)) * 64 + columns[x];
                for (unsigned c = 0; c < 3; ++c) out[c] *= gains[c * 4096 + i];
            }
            for (unsigned c = 0; c < 3; ++c) px[c] = std::clamp(out[c], 0.0, 1.0);
        }
}

// The white-point stage as the dump's record states it: its matrix's
// coefficients (signed 4.12) and offsets (signed 2.22) as the registers
// hold them, and whether the uniformity gains apply.
std::string GlazonScanout::white_point_record() const {
    const uint32_t control = read_(kWpcControl);
    if (!(control & kWpcOn)) return {};
    std::string text;
    if (control & kWpcMatrix) {
        auto list = [this](uint64_t first, unsigned n, unsigned bits) {
            std::string out;
            for (unsigned k = 0; k < n; ++k)
                out += (k ? "," : "") + std::to_string(signed_field(read_(first + 4 * k), bits));
            return out;
        };
        text += " white " + list(kWpcCoefficients, 9, 16) + " pre " + list(kWpcPre, 3, 24) + " post " +
                list(kWpcPost, 3, 24);
    }
    if (control & kWpcUniformity) text += " uniformity 1";
    return text;
}

// 8-bit colour: bytes B, G, R, A. 10-bit colour ("w30r"): one little-endian
// word per pixel, blue in bits 0-9, green 10-19, red 20-29, alpha 30-31.
bool GlazonScanout::fetch_rgb(uint64_t base, uint32_t stride, uint32_t format, uint32_t sx, uint32_t sy, uint32_t sw,
                              uint32_t sh, Source& out) const {
    const uint64_t first = base + uint64_t(stride) * sy + uint64_t(sx) * 4;
    if (!dram_.contains(first, uint64_t(stride) * (sh - 1) + uint64_t(sw) * 4)) return false;
    fetched(first, uint64_t(stride) * (sh - 1) + uint64_t(sw) * 4);
    const bool ten = (format >> 9 & 3) == 1;
    out.colour_max = ten ? 1023 : 255;
    out.alpha_max = ten ? 3 : 255;
    out.samples.resize(size_t(sw) * sh * 4);
    for (uint32_t y = 0; y < sh; ++y) {
        const uint8_t* row = dram_.host(first + uint64_t(stride) * y, size_t(sw) * 4);
        int32_t* o = out.samples.data() + size_t(y) * sw * 4;
        for (uint32_t x = 0; x < sw; ++x, row += 4, o += 4) {
            if (!ten) {
                for (int c = 0; c < 4; ++c) o[c] = row[c];
                continue;
            }
            const uint32_t v =
                uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24;
            o[0] = int32_t(v & 0x3FF), o[1] = int32_t(v >> 10 & 0x3FF), o[2] = int32_t(v >> 20 & 0x3FF),
            o[3] = int32_t(v >> 30);
        }
    }
    return true;
}

// Luma from plane 0, interleaved Cb and Cr from plane 1 (subsampled by the
// layout, nearest sample), through the input conversion the registers hold
// (0x17C pre-offsets, 0x188 coefficients s3.24, 0x1AC post-offsets, both
// offsets s3.12) unless the colour path bypasses it.
bool GlazonScanout::fetch_ycbcr(uint64_t w, uint32_t chroma, uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh,
                                Source& out) const {
    const uint64_t base0 = uint64_t(word(w + 0x048)) << 32 | word(w + 0x054);
    const uint64_t base1 = uint64_t(word(w + 0x04C)) << 32 | word(w + 0x058);
    const uint32_t stride0 = word(w + 0x0A8), stride1 = word(w + 0x0AC);
    const uint32_t hs = chroma == 1 ? 1 : 2, vs = chroma == 3 ? 2 : 1;
    if (!dram_.contains(base0, uint64_t(stride0) * (sy + sh)) ||
        !dram_.contains(base1, uint64_t(stride1) * ((sy + sh + vs - 1) / vs)))
        return false;
    fetched(base0, uint64_t(stride0) * (sy + sh));
    fetched(base1, uint64_t(stride1) * ((sy + sh + vs - 1) / vs));
    const uint8_t* luma = dram_.host(base0, size_t(stride0) * (sy + sh));
    const uint8_t* cbcr = dram_.host(base1, size_t(stride1) * ((sy + sh + vs - 1) / vs));
    auto s = [](uint32_t v, unsigned bits) { return double(int32_t(v << (32 - bits)) >> (32 - bits)); };
    const bool convert = !(word(w + 0x178) & (1u << 4 | 1u));
    double pre[3], m[9], post[3];
    for (unsigned k = 0; k < 3; ++k) pre[k] = s(word(w + 0x17C + 4 * k), 16) / 4096.0;
    for (unsigned k = 0; k < 9; ++k) m[k] = s(word(w + 0x188 + 4 * k), 28) / 16777216.0;
    for (unsigned k = 0; k < 3; ++k) post[k] = s(word(w + 0x1AC + 4 * k), 16) / 4096.0;
    out.colour_max = out.alpha_max = 255;
    out.samples.resize(size_t(sw) * sh * 4);
    for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < sw; ++x) {
            const uint32_t px = sx + x, py = sy + y;
            double in[3] = {luma[size_t(py) * stride0 + px] / 255.0,
                            cbcr[size_t(py / vs) * stride1 + size_t(px / hs) * 2] / 255.0,
                            cbcr[size_t(py / vs) * stride1 + size_t(px / hs) * 2 + 1] / 255.0};
            double rgb[3] = {in[0], in[1], in[2]};
            if (convert)
                for (unsigned r = 0; r < 3; ++r)
                    rgb[r] = m[3 * r] * (in[0] + pre[0]) + m[3 * r + 1] * (in[1] + pre[1]) +
                             m[3 * r + 2] * (in[2] + pre[2]) + post[r];
            int32_t* o = out.samples.data() + (size_t(y) * sw + x) * 4;
            for (unsigned c = 0; c < 3; ++c) o[2 - c] = int32_t(std::clamp(rgb[c] * 255.0 + 0.5, 0.0, 255.0));
            o[3] = 0xFF;
        }
    return true;
}

bool GlazonScanout::write_png(const std::string& path, const Picture& picture) {
    std::vector<uint8_t> bytes;
    bytes.reserve(picture.rgb.size() * 3);
    for (const uint32_t px : picture.rgb)
        bytes.push_back(uint8_t(px >> 16)), bytes.push_back(uint8_t(px >> 8)), bytes.push_back(uint8_t(px));
    return glazon_write_png(path, picture.width, picture.height, 3, bytes);
}

}  // namespace sim
