// The host's side of "gamma-calibration-lut": three 257-sample panel
// response curves packed into the container the display firmware decodes
// (version byte 2, magic 0x4D47, then an LSB-first bit stream of three
// header rows, eight 3-bit code lengths and one prefix code word per
// sample, a 15-bit literal after the escape). Written from the format
// alone, for tests and the host model; it never includes firmware headers.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace sim::prc_curves {

constexpr unsigned kSamples = 257, kChannels = 3, kSymbols = 8, kEscape = 7;
using Curves = std::array<int32_t, kSamples * kChannels>;  // row-major: sample, then channel
using Lengths = std::array<uint32_t, kSymbols>;

struct Code {
    uint32_t bits[kSymbols];
    uint32_t length[kSymbols];
};

// The code words the format's construction gives for these lengths: the
// two longest entries merge seven times, each merge adding a code bit
// below those already assigned (so the first bit on the wire is the last
// merge's).
inline Code build_code(const Lengths& lengths) {
    int w[kSymbols];
    std::vector<unsigned> group[kSymbols];
    Code code = {};
    for (unsigned i = 0; i < kSymbols; ++i) w[i] = int(lengths[i]), group[i] = {i}, code.length[i] = lengths[i];
    auto swap_entries = [&](unsigned a, unsigned b) {
        std::swap(w[a], w[b]);
        std::swap(group[a], group[b]);
    };
    for (unsigned m = 0; m < kSymbols - 1; ++m) {
        if (m <= 5)
            for (unsigned i = 0; i + m <= 5; ++i) {
                if (w[i] > w[i + 2] && w[i + 1] > w[i + 2]) swap_entries(i, i + 2);
                else if (w[i] > w[i + 1]) swap_entries(i, i + 1);
            }
        const unsigned p = 6 - m, q = 7 - m;
        const int n = std::min(w[p], w[q]) - 1;
        for (unsigned s : group[p]) code.bits[s] <<= (w[p] - n);
        for (unsigned s : group[q]) {
            code.bits[s] = (code.bits[s] << (w[q] - n)) + 1;
            group[p].push_back(s);
        }
        w[p] = n;
    }
    return code;
}

// True when no code word is a prefix of another (read from bit 0 up).
inline bool is_prefix_free(const Code& c) {
    for (unsigned a = 0; a < kSymbols; ++a) {
        if (c.bits[a] >> c.length[a]) return false;
        for (unsigned b = 0; b < kSymbols; ++b) {
            if (a == b || c.length[a] > c.length[b]) continue;
            if ((c.bits[b] & ((1u << c.length[a]) - 1)) == c.bits[a]) return false;
        }
    }
    return true;
}

class BitWriter {
public:
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i) {
            if (count_ % 32 == 0) words_.push_back(0);
            words_.back() |= ((value >> i) & 1u) << (count_ % 32);
            ++count_;
        }
    }
    uint64_t count() const { return count_; }
    // The decoder tops its 64-bit buffer up a word at a time whenever 31
    // or fewer bits remain after a read, even after the last: the stream
    // must hold a word for every such refill.
    std::vector<uint32_t> finish() const {
        std::vector<uint32_t> out = words_;
        uint64_t loaded = 64;
        while (loaded < count_ + 32) loaded += 32;
        out.resize(loaded / 32, 0);
        return out;
    }

private:
    std::vector<uint32_t> words_;
    uint64_t count_ = 0;
};

inline uint32_t width_of(uint32_t v) {
    uint32_t w = 0;
    while (w < 15 && (v >> w)) ++w;
    return w;
}

struct Encoded {
    std::vector<uint8_t> container;
    uint32_t symbol_count[kSymbols] = {};
};

// Header rows must be 0..32767; an escape carries a literal 0..32767, so a
// negative sample the prediction cannot reach cannot be encoded.
inline Encoded encode(const Curves& curves, const Lengths& lengths = {3, 3, 3, 3, 3, 3, 3, 3}, uint8_t version = 2) {
    const Code code = build_code(lengths);
    BitWriter bits;
    for (unsigned r = 0; r < 3; ++r) {
        uint32_t w = 0;
        for (unsigned c = 0; c < kChannels; ++c) w = std::max(w, width_of(uint32_t(curves[r * 3 + c])));
        bits.put(w, 4);
        for (unsigned c = 0; c < kChannels; ++c) bits.put(uint32_t(curves[r * 3 + c]), w);
    }
    uint32_t packed = 0;
    for (unsigned k = 0; k < kSymbols; ++k) packed |= (lengths[k] - 1) << (3 * k);
    bits.put(packed, 24);
    Encoded e;
    for (unsigned r = 3; r < kSamples; ++r)
        for (unsigned c = 0; c < kChannels; ++c) {
            const int32_t predicted = int16_t(uint16_t(2 * curves[(r - 1) * 3 + c] - curves[(r - 2) * 3 + c]));
            const int32_t d = curves[r * 3 + c] - predicted;
            const unsigned symbol = d >= -3 && d <= 3 ? unsigned(d + 3) : kEscape;
            bits.put(code.bits[symbol], code.length[symbol]);
            if (symbol == kEscape) bits.put(uint32_t(curves[r * 3 + c]) & 0x7FFF, 15);
            ++e.symbol_count[symbol];
        }
    const std::vector<uint32_t> words = bits.finish();
    e.container = {0, version, 0, 0, 0x47, 0x4D, 0, 0};
    for (uint32_t w : words)
        for (unsigned b = 0; b < 4; ++b) e.container.push_back(uint8_t(w >> (8 * b)));
    return e;
}

// A rising response per channel, within 14 bits, whose second differences
// cycle through every correction of -3..3, with a step on channel 1 that
// the prediction must escape for.
inline Curves sample_curves() {
    Curves c = {};
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        c[ch] = int32_t(100 + ch);
        c[3 + ch] = c[ch] + int32_t(40 + 10 * ch);
        c[6 + ch] = 2 * c[3 + ch] - c[ch];
        for (unsigned r = 3; r < kSamples; ++r) {
            c[r * 3 + ch] = 2 * c[(r - 1) * 3 + ch] - c[(r - 2) * 3 + ch] + int32_t((r + ch) % 7) - 3;
        }
    }
    for (unsigned r = 201; r < kSamples; ++r) c[r * 3 + 1] -= 300;
    return c;
}

}  // namespace sim::prc_curves
