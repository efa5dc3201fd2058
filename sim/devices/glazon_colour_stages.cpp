/*
 * Renders a frame through the colour stages by reading their settings and tables through a Read
 * callback. BlendTables converts channels into and out of the blending domain; colour_manager and
 * output_conversion then change the frame in place, and to_panel packs it into 8-bit pixels. The
 * helpers turn register words into doubles, interpolate tables and apply matrices. Settings are
 * fetched again on each call, ahead of the pixel loops that use them.
 */
#include "sim/devices/glazon_colour_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::glazon_colour {

namespace {

constexpr uint64_t kBlendControl = 0x60004, kBlendTables[3] = {0x6001C, 0x61420, 0x62824};
constexpr uint32_t kBlendEntries = 1281, kBlendUnit = 1024;  // entry 1024 is input 1.0
constexpr double kBlendOne = 0xFFFFFF;

constexpr uint64_t kCmMode = 0x64004;
constexpr uint64_t kDegamma[3] = {0x7240C, 0x72C10, 0x73414}, kGamma[3] = {0x70000, 0x70C04, 0x71808};
constexpr uint32_t kDegammaEntries = 513, kGammaEntries = 769;
constexpr double kDegammaOne = 0x3FFFFF, kGammaOne = 0x800000;
constexpr uint32_t kDegammaOn = 0x2000, kInputMatrix = 0x8, kPreMatrix = 0x80, kGammaOn = 0x800, kIdentityStage = 0x200,
                   kOutputMatrix = 0x1000;

constexpr uint64_t kOutControl = 0xA8004, kOutPre = 0xA8010, kOutCoef = 0xA8020, kOutPost = 0xA8044;
constexpr uint64_t kDitherControl = 0x80004;

// A register's fixed-point value: `bits` wide in all, two's complement,
// `fraction` of them below the point.
double fixed(uint32_t v, unsigned bits, unsigned fraction) {
    // Shifting the field to the top drops higher bits, and the signed shift back extends its sign:
    // with 16 bits and 12 of fraction, 0xF000 becomes -4096, or -1.0.
    const int64_t s = int64_t(uint64_t(v) << (64 - bits)) >> (64 - bits);
    return double(s) / double(uint64_t(1) << fraction);
}

std::vector<double> read_table(const Read& read, uint64_t at, uint32_t entries, double one) {
    std::vector<double> t(entries);
    for (uint32_t i = 0; i < entries; ++i) t[i] = read(at + 4 * i) / one;
    return t;
}

// The table at a fractional entry position, linear between entries.
double sample(const std::vector<double>& t, double position) {
    position = std::clamp(position, 0.0, double(t.size() - 1));
    // Stopping at the second last entry keeps t[i + 1] inside the table; the last position then
    // interpolates with a factor of 1 and gives the last entry. The table needs at least two
    // entries.
    const size_t i = std::min(size_t(position), t.size() - 2);
    return t[i] + (t[i + 1] - t[i]) * (position - double(i));
}

// The gamma table's entry position of input x: 256 entries below 1/16,
// then 128 per octave up to 1.0.
double gamma_position(double x) {
    x = std::clamp(x, 0.0, 1.0);
    if (x <= 1.0 / 16) return x * 4096;
    double low = 1.0 / 16;
    // Each doubling of low moves on by 128 entries. For x = 3/32 the loop does not run and the
    // position is 256 + 64 = 320; for x = 1.0 it ends at low = 1/2, start = 640, giving 768, the
    // last of the 769 entries.
    double start = 256;
    while (x > 2 * low) low *= 2, start += 128;
    return start + (x - low) / low * 128;
}

// out = M (in + pre) + post, kept in 0-1.0.
struct Affine {
    double pre[3], m[9], post[3];
    void apply(double* px) const {
        double out[3];
        for (unsigned r = 0; r < 3; ++r)
            out[r] = m[3 * r] * (px[0] + pre[0]) + m[3 * r + 1] * (px[1] + pre[1]) + m[3 * r + 2] * (px[2] + pre[2]) +
                     post[r];
        // Written back only after all three rows are computed, since every row needs the original
        // channels.
        for (unsigned r = 0; r < 3; ++r) px[r] = std::clamp(out[r], 0.0, 1.0);
    }
};

// Offsets `offsetBits` wide with 2 integer bits; coefficients signed 4.12.
Affine read_affine(const Read& read, uint64_t pre, uint64_t coef, uint64_t post, unsigned pre_bits,
                   unsigned post_bits) {
    Affine a;
    // Two integer bits, sign included, leave the rest as fraction: in a 26-bit offset 0x1000000 is
    // 1.0.
    for (unsigned k = 0; k < 3; ++k) a.pre[k] = fixed(read(pre + 4 * k), pre_bits, pre_bits - 2);
    for (unsigned k = 0; k < 9; ++k) a.m[k] = fixed(read(coef + 4 * k), 16, 12);
    for (unsigned k = 0; k < 3; ++k) a.post[k] = fixed(read(post + 4 * k), post_bits, post_bits - 2);
    return a;
}

// Every stage is a function of the pixel alone, so a run of one colour
// (the background above all) takes the pixel before's answer.
template <class F>
void each_pixel(Frame& frame, F f) {
    // in and out hold the last computed pixel before and after f. The comparison is bytewise, so f
    // must depend on nothing but the pixel's value.
    double in[3], out[3];
    bool have = false;
    for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3) {
        double* px = &frame.rgb[i];
        if (have && std::memcmp(px, in, sizeof in) == 0) {
            std::memcpy(px, out, sizeof out);
            continue;
        }
        std::memcpy(in, px, sizeof in);
        f(px);
        std::memcpy(out, px, sizeof out);
        have = true;
    }
}

}  // namespace

BlendTables::BlendTables(const Read& read) {
    const uint32_t control = read(kBlendControl);
    // Any early return leaves linear_ false with tables possibly empty, so decode and encode may
    // be called only when linear() is true.
    if (!(control & 0x10) || (control & 1)) return;
    for (unsigned c = 0; c < 3; ++c) {
        table_[c] = read_table(read, kBlendTables[c], kBlendEntries, kBlendOne);
        // A bank never written holds nothing to decode with.
        if (table_[c][kBlendUnit] == 0) return;
    }
    linear_ = true;
}

double BlendTables::decode(unsigned channel, double x) const {
    return sample(table_[channel], std::clamp(x, 0.0, 1.0) * kBlendUnit);
}

// The input whose decoding is y, over entries 0-1024 (the tables rise).
double BlendTables::encode(unsigned channel, double y) const {
    const std::vector<double>& t = table_[channel];
    // The search stops after entry 1024; the table's entries above it are not part of the inverse.
    const auto end = t.begin() + kBlendUnit + 1;
    if (y <= t[0]) return 0;
    if (y >= t[kBlendUnit]) return 1;
    // The two checks above leave t[0] < y < t[1024], so i lies in 0-1023 and t[i + 1] exists. A y
    // halfway between entries 512 and 513 gives 512.5 / 1024. In a flat run the last equal entry
    // is taken.
    const size_t i = size_t(std::upper_bound(t.begin(), end, y) - t.begin()) - 1;
    const double span = t[i + 1] - t[i];
    const double part = span > 0 ? (y - t[i]) / span : 0;
    return (double(i) + part) / kBlendUnit;
}

void colour_manager(const Read& read, Frame& frame) {
    const uint32_t mode = read(kCmMode);
    // When disabled, the frame passes through untouched, without the clamping the matrices do.
    if (!(mode & 1)) return;
    if (mode & kDegammaOn) {
        std::vector<double> t[3];
        for (unsigned c = 0; c < 3; ++c) t[c] = read_table(read, kDegamma[c], kDegammaEntries, kDegammaOne);
        each_pixel(frame, [&](double* px) {
            for (unsigned c = 0; c < 3; ++c) px[c] = sample(t[c], std::clamp(px[c], 0.0, 1.0) * (kDegammaEntries - 1));
        });
    }
    if (mode & kInputMatrix) {
        const Affine a = read_affine(read, 0x64008, 0x64014, 0x64038, 26, 26);
        each_pixel(frame, [&](double* px) { a.apply(px); });
    }
    if (mode & kPreMatrix) {
        // The two offset widths differ here: pre has 30 fraction bits, post has 24.
        const Affine a = read_affine(read, 0x653E4, 0x653F0, 0x65414, 32, 26);
        each_pixel(frame, [&](double* px) { a.apply(px); });
    }
    if (mode & kGammaOn) {
        std::vector<double> t[3];
        for (unsigned c = 0; c < 3; ++c) t[c] = read_table(read, kGamma[c], kGammaEntries, kGammaOne);
        each_pixel(frame, [&](double* px) {
            // An entry above kGammaOne would decode to more than 1.0, hence the outer clamp.
            for (unsigned c = 0; c < 3; ++c) px[c] = std::clamp(sample(t[c], gamma_position(px[c])), 0.0, 1.0);
        });
    }
    if (mode & kIdentityStage) {
        const Affine a = read_affine(read, 0x66648, 0x66654, 0x66678, 25, 25);
        each_pixel(frame, [&](double* px) { a.apply(px); });
    }
    if (mode & kOutputMatrix) {
        const Affine a = read_affine(read, 0x66684, 0x66690, 0x666B4, 25, 25);
        each_pixel(frame, [&](double* px) { a.apply(px); });
    }
}

void output_conversion(const Read& read, Frame& frame) {
    const uint32_t control = read(kOutControl);
    if (!(control & 1) || !(control & 4)) return;
    Affine a;
    // These offsets are unsigned 12-bit values, unlike the signed ones read_affine takes, so they
    // can only add.
    for (unsigned k = 0; k < 3; ++k) a.pre[k] = (read(kOutPre + 4 * k) & 0xFFF) / 4095.0;
    for (unsigned k = 0; k < 9; ++k) a.m[k] = fixed(read(kOutCoef + 4 * k), 16, 12);
    for (unsigned k = 0; k < 3; ++k) a.post[k] = (read(kOutPost + 4 * k) & 0xFFF) / 4095.0;
    each_pixel(frame, [&](double* px) { a.apply(px); });
}

std::vector<uint32_t> to_panel(const Read& read, const Frame& frame) {
    static constexpr uint8_t kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const bool dither = read(kDitherControl) & 1;
    std::vector<uint32_t> out(size_t(frame.width) * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const size_t i = size_t(y) * frame.width + x;
            // The sixteen thresholds run from 1/32 to 31/32. An input of 0.5 scales to 127.5, so
            // the eight positions with order 8 or more give 128 and the others 127, and the mean
            // stays 127.5. Without dither, 0.5 rounds to nearest.
            const double t = dither ? (kOrder[y & 3][x & 3] + 0.5) / 16 : 0.5;
            uint32_t px = 0;
            for (unsigned c = 0; c < 3; ++c) {
                const double in = frame.rgb[3 * i + c];
                const double v = in > 0 ? std::floor(std::min(in, 1.0) * 255 + t) : 0;  // NaN shows as black
                // Red is shifted in first and ends in bits 16-23, blue in bits 0-7.
                px = px << 8 | uint32_t(std::min(v, 255.0));
            }
            out[i] = px;
        }
    return out;
}

}  // namespace sim::glazon_colour
