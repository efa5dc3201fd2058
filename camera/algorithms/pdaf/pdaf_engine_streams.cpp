/*
 * Adds phase-detection samples into per-tile statistics that live as raw bytes inside the context.
 * InitStreams turns the context's layout and window geometry into two byte cursors per input, A
 * and B; AccumulateTileStats then reads a line through WalkLine, and StepRow moves the cursors to
 * the next one, so a line must be read before it is stepped. The samples of a line go to
 * AccumulateElementAt or AccumulatePairAt, which update the tile record in place. TileGrid holds
 * the tile index inside the record table. TileStats is the same record unpacked into fields, for
 * callers that work on a struct.
 */
#include <string.h>

#include "camera/algorithms/pdaf/pdaf_engine.h"
#include "camera/algorithms/pdaf/pdaf_engine_walk.h"

namespace PDAF {
namespace PixelEngine {

using camera_bytes::Arg;
using camera_bytes::Put;

AFEElement AFEElement::Read(const uint8_t* p) {
    AFEElement e;
    for (int i = 0; i < 4; ++i) e.w[i] = camera_bytes::get16(p + 2 * i);
    return e;
}

InputGeometry InputGeometry::Read(const Context& c, unsigned k) {
    InputGeometry g;
    // Only the lowest bit of k selects the geometry block, so any k stays within the two inputs'
    // records.
    const uint32_t at = ctx::kInputs + ctx::kInputBytes * (k & 1);
    g.cols = c.Get<int32_t>(at);
    g.rows = c.Get<int32_t>(at + 4);
    g.x0 = c.Get<int32_t>(at + 8);
    g.y0 = c.Get<int32_t>(at + 12);
    g.x1 = c.Get<int32_t>(at + 16);
    g.y1 = c.Get<int32_t>(at + 20);
    g.typeA = c.Get<int32_t>(at + 24);
    g.typeB = c.Get<int32_t>(at + 28);
    g.rowPhaseMode = c.Get<int32_t>(at + 32);
    return g;
}

// Paired layouts hold two 8-byte elements at a position, which is why AccumulateTileStats reads
// the second one at p + 8.
uint32_t PositionBytes(uint32_t layout) { return PairedLayout(layout) ? 16 : 8; }
bool PairedLayout(uint32_t layout) { return layout == 2 || layout == 5 || layout == 6; }
bool HasStreamB(uint32_t layout) { return layout != 0 && layout != 2 && layout <= 6; }

uint32_t TileCount(const Context& c) {
    const TileGrid g = TileGrid::Of(c);
    return g.x * g.y;
}

// Clamps the columns first and then the rows to what is left, so x * y never exceeds the record
// table. With 128 records, a 20 x 10 request keeps x = 20, gets room = 128 / 20 = 6 and becomes 20
// x 6. Zero columns give zero rows, which also avoids the division by zero.
TileGrid TileGrid::Of(const Context& c) {
    TileGrid g;
    const uint32_t x = c.Get<uint16_t>(ctx::kTilesX), y = c.Get<uint16_t>(ctx::kTilesY);
    g.x = x < ctx::kMaxTiles ? x : ctx::kMaxTiles;
    const uint32_t room = g.x ? ctx::kMaxTiles / g.x : 0;
    g.y = y < room ? y : room;
    return g;
}

void InitStreams(const Context& c, const uint8_t* const inputs[2], const size_t sizes[2], AFEStream out[2]) {
    const uint32_t layout = c.Get<uint32_t>(ctx::kLayout);
    for (unsigned k = 0; k < 2; ++k) {
        AFEStream& s = out[k];
        // Zeroing comes first because the early exits below leave the stream as it is here: a
        // reload of 0 means no positions, and WalkLine passes over such an input.
        memset(&s, 0, sizeof s);
        s.layout = layout;
        s.a.channel = s.b.channel = -1;
        s.base = inputs[k];
        s.size = inputs[k] ? sizes[k] : 0;
        const InputGeometry g = InputGeometry::Read(c, k);
        // Geometry past any sensor's size (or negative) reads as an absent
        // input: the offsets below then stay far inside 64 bits.
        constexpr int32_t kLimit = 1 << 20;
        auto in = [](int32_t v) { return v >= 0 && v <= kLimit; };
        if (!inputs[k] || layout > 6 || !in(g.cols) || !in(g.rows) || !in(g.x0) || !in(g.y0) || !in(g.x1) ||
            !in(g.y1) || g.cols == 0)
            continue;
        if (g.x1 <= g.x0 || g.y1 <= g.y0) continue;
        const uint32_t width = static_cast<uint32_t>(g.x1 - g.x0);
        s.rows = g.y1 - g.y0;
        const int64_t z = PositionBytes(layout), R = int64_t{g.cols} * z;
        s.rowBytes = R;
        s.a = {width, g.typeA, 0, 0};
        if (HasStreamB(layout)) s.b = {width, g.typeB, 0, 0};
        if (layout == 0) {
            // In layout 0 a unit of y0 covers two buffer lines: y0 = 3, x0 = 5 and R = 800 start
            // at 2 * 3 * 800 + 5 * 8 = 4840.
            s.a.at = 2 * int64_t{g.y0} * R + int64_t{g.x0} * 8;
            continue;
        }
        if (layout == 2) {
            s.a.at = int64_t{g.y0} * R + int64_t{g.x0} * 16;
            continue;
        }
        const int32_t m = g.rowPhaseMode;
        int32_t phi = 0;
        if (layout == 1 || layout == 6) phi = m == 0 ? 2 : m == 1 ? 1 : 0;
        else if (layout == 3) phi = m == 0 ? 3 : m == 1 ? 1 : 0;
        else if (layout == 4) phi = m == 0 ? 4 : m == 1 ? 2 : 0;
        else if (layout == 5) phi = m == 0 ? 1 : 0;
        const int64_t y0 = g.y0;
        const int64_t startA = phi > y0 ? y0 : 2 * y0 - phi;
        s.a.skip = phi > y0 ? static_cast<int32_t>(phi - y0) : 0;
        const int64_t startB = phi <= g.rows - 1 - y0 ? 2 * y0 + phi + 1 : g.rows + y0;
        const int64_t skipB = g.rows - 1 - phi - y0;
        s.b.skip = skipB >= 0 ? static_cast<int32_t>(skipB) : 0;
        s.a.at = startA * R + int64_t{g.x0} * z;
        s.b.at = startB * R + int64_t{g.x0} * z;
    }
}

// Moves one stream, A or B, of both inputs to its next row. A takes single lines while skip lasts
// and double lines afterwards; B does the reverse. These strides must agree with the start lines
// InitStreams computes, or the streams begin to read each other's lines.
void StepRow(AFEStream s[2], bool streamB) {
    for (unsigned k = 0; k < 2; ++k) {
        AFEStream& t = s[k];
        const int64_t R = t.rowBytes;
        if (!streamB) {
            if (t.layout == 0) {
                t.a.at += R;
                t.a.channel ^= 1;
            } else if (t.layout == 2) {
                t.a.at += R;
            } else if (t.a.skip > 0) {
                --t.a.skip;
                t.a.at += R;
            } else {
                t.a.at += 2 * R;
            }
            continue;
        }
        if (t.b.skip > 0) {
            --t.b.skip;
            t.b.at += 2 * R;
        } else {
            t.b.at += R;
        }
        // In these layouts B's channel alternates from row to row, whereas A's alternates along
        // the line through WalkLine's toggle.
        if (t.layout == 1 || t.layout == 3 || t.layout == 4) t.b.channel ^= 1;
    }
}

namespace {

void add32(uint8_t* p, uint32_t v) { Put<uint32_t>(p, 0, Arg<uint32_t>(p, 0) + v); }
void add64(uint8_t* p, uint64_t v) { Put<uint64_t>(p, 0, Arg<uint64_t>(p, 0) + v); }

// Byte places within a tile record: 336 bytes hold fourteen 24-byte bins, four 12-byte channel
// entries end at 384, and the count and the two 64-bit sums follow. ReadAt, WriteAt and the add
// functions all rely on them.
constexpr uint32_t kChannelAt = 336, kNAt = 384, kSumAt = 388, kSumSqAt = 396;

void addRef(uint8_t* ts, uint32_t ref) {
    add32(ts + kNAt, 1);
    add64(ts + kSumAt, ref);
    add64(ts + kSumSqAt, uint64_t{ref} * ref);
}

void addGain(uint8_t* ts, int32_t c, uint32_t ref, uint32_t pix) {
    // A channel outside 0 to 3 has no entry, so the sample is dropped here although addRef has
    // already counted it.
    if (c < 0 || c > 3) return;
    uint8_t* p = ts + kChannelAt + 12 * static_cast<uint32_t>(c);
    add32(p, 1);
    add32(p + 4, ref);
    add32(p + 8, pix);
}

uint32_t magnitude(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// Adds a weighted sample to one of the bins. The bin takes the full weight w, but the two products
// use w >> 1, so w = 1 raises the first sum by 1 and the others by nothing. For magnitudes below
// 4096 both paths agree: d = 100 makes d8 = 800 either way.
void addBinned(uint8_t* ts, const AFEElement& f, uint32_t w, uint32_t weightShift, bool vector) {
    const uint32_t g = f.cls(), a = magnitude(f.A()), d = magnitude(f.D());
    uint32_t x, d8;
    if (!vector) {
        x = g > 5 ? (a & 0xFFF) << 3 : a << 4;
        d8 = (d & 0xFFF) << 3;
    } else {
        // The vector lanes saturate the magnitudes instead of wrapping.
        const uint32_t xa = a << (g > 5 ? 3 : 4), xd = d << 4;
        x = xa > 0xFFFF ? 0xFFFF : xa;
        d8 = (xd > 0xFFFF ? 0xFFFF : xd) >> 1;
    }
    const uint32_t m = (x >> 1) & 0x7FFC;
    // The product after >> 15 has at most 17 bits, so a shift held to 31 stays inside the signed
    // 64-bit value until the cap at 32767 applies.
    const uint32_t shift = weightShift > 31 ? 31 : weightShift;
    int64_t B = static_cast<int64_t>(((w >> 1) * f.S() * m) >> 15) << shift;
    if (B > 32767) B = 32767;
    const uint32_t b = static_cast<uint32_t>(B);
    // Classes 5 and 6 share a bin because classes above 5 move down by one; equal top bits in
    // words 0 and 1 add 7. Class 6 with equal top bits therefore lands in bin 5 + 7 = 12.
    const uint32_t bin = (g > 5 ? g - 1 : g) + (((f.w[0] ^ f.w[1]) & 0x8000) == 0 ? 7 : 0);
    uint8_t* p = ts + 24 * bin;
    add64(p, w);
    add64(p + 8, (b * m) >> 15);
    add64(p + 16, (b * d8) >> 15);
}

}  // namespace

void AccumulateElementAt(uint8_t* ts, const AFEElement& e, int32_t c, uint32_t weightShift, bool vector) {
    const uint32_t P = e.P();
    const int32_t D = e.D();
    // The reference is P + D on even channels and P - D on odd ones, cut to 16 bits: P = 1000 and
    // D = -20 give 980 or 1020. It is counted before the exclusion test, so n, sum and sumSq
    // include excluded elements.
    const uint32_t ref = static_cast<uint32_t>((c & 1) == 0 ? P + D : P - D) & 0xFFFF;
    addRef(ts, ref);
    if (e.excluded()) return;
    // The vector path lowers a gain sample's weight by one and sends it to the gain sums only when
    // nothing is left. A gain sample with weight code 3 is thus a gain entry in the scalar path,
    // but is binned with w = 3 in the vector path unless it is flat with a class up to 5.
    const uint32_t w = e.weightCode() + 1 - (vector && e.gainSample() ? 1 : 0);
    const bool gain = (vector ? w == 0 : e.gainSample()) || (e.flat() && e.cls() <= 5);
    if (gain) addGain(ts, c, ref, P);
    else addBinned(ts, e, w, weightShift, vector);
}

void AccumulatePairAt(uint8_t* ts, const AFEElement& e0, const AFEElement& e1, uint32_t layout, int32_t c,
                      uint32_t weightShift, bool vector) {
    const bool five = layout == 5;
    // One element of the pair supplies the reference and the other the flags, weight and phase;
    // layout 5 swaps their roles.
    const AFEElement& f = five ? e0 : e1;
    const uint32_t ref =
        static_cast<uint32_t>(five ? static_cast<int32_t>(e1.P()) - e1.D() : static_cast<int32_t>(e0.P()) + e0.D()) &
        0xFFFF;
    addRef(ts, ref);
    if (f.excluded()) return;
    const uint32_t w = f.weightCode() + 1 - (vector && f.gainSample() ? 1 : 0);
    const bool gain = (vector ? w == 0 : f.gainSample()) || (f.flat() && f.cls() <= 5);
    if (gain) {
        addGain(ts, c, ref, e0.P());
        // The second element belongs to the next channel, which does not exist after channel 3.
        if (c < 3) addGain(ts, c + 1, ref, e1.P());
        return;
    }
    addBinned(ts, f, w, weightShift, vector);
}

TileStats TileStats::Read(const Context& c, uint32_t t) {
    return ReadAt(c.bytes + ctx::kTileStats + ctx::kTileStatsBytes * (t % ctx::kMaxTiles));
}

void TileStats::Write(Context& c, uint32_t t) const {
    WriteAt(c.bytes + ctx::kTileStats + ctx::kTileStatsBytes * (t % ctx::kMaxTiles));
}

TileStats TileStats::ReadAt(const uint8_t* p) {
    TileStats s;
    for (uint32_t k = 0; k < kBins; ++k) {
        s.bins[k].mass = Arg<int64_t>(p, 24 * k);
        s.bins[k].s1 = Arg<int64_t>(p, 24 * k + 8);
        s.bins[k].s2 = Arg<int64_t>(p, 24 * k + 16);
    }
    for (uint32_t k = 0; k < kChannels; ++k) {
        s.channel[k].count = Arg<uint32_t>(p, kChannelAt + 12 * k);
        s.channel[k].sumRef = Arg<uint32_t>(p, kChannelAt + 12 * k + 4);
        s.channel[k].sumPix = Arg<uint32_t>(p, kChannelAt + 12 * k + 8);
    }
    s.n = Arg<uint32_t>(p, kNAt);
    s.sum = Arg<int64_t>(p, kSumAt);
    s.sumSq = Arg<int64_t>(p, kSumSqAt);
    return s;
}

void TileStats::WriteAt(uint8_t* p) const {
    for (uint32_t k = 0; k < kBins; ++k) {
        Put(p, 24 * k, bins[k].mass);
        Put(p, 24 * k + 8, bins[k].s1);
        Put(p, 24 * k + 16, bins[k].s2);
    }
    for (uint32_t k = 0; k < kChannels; ++k) {
        Put(p, kChannelAt + 12 * k, channel[k].count);
        Put(p, kChannelAt + 12 * k + 4, channel[k].sumRef);
        Put(p, kChannelAt + 12 * k + 8, channel[k].sumPix);
    }
    Put(p, kNAt, n);
    Put(p, kSumAt, sum);
    Put(p, kSumSqAt, sumSq);
}

// Packs the struct, adds in place and unpacks it, so struct callers get exactly the arithmetic of
// the in-place path. ReadAt reads only bytes that WriteAt has set, so the buffer needs no
// clearing.
void AccumulateElement(TileStats& s, const AFEElement& e, int32_t c, uint32_t weightShift, bool vector) {
    uint8_t b[ctx::kTileStatsBytes];
    s.WriteAt(b);
    AccumulateElementAt(b, e, c, weightShift, vector);
    s = TileStats::ReadAt(b);
}

void AccumulatePair(TileStats& s, const AFEElement& e0, const AFEElement& e1, uint32_t layout, int32_t c,
                    uint32_t weightShift, bool vector) {
    uint8_t b[ctx::kTileStatsBytes];
    s.WriteAt(b);
    AccumulatePairAt(b, e0, e1, layout, c, weightShift, vector);
    s = TileStats::ReadAt(b);
}

// Adds to whatever the tile records already hold; nothing is cleared here. Returns true when there
// is nothing to do, and false when a position lies past its buffer. On false, sums added so far
// stay and stopRow, written only in that case, tells the tile row reached. The caller's streams
// are advanced as it runs.
bool AccumulateTileStats(bool vector, Context* c, AFEStream streams[2], uint32_t* stopRow) {
    const uint32_t layout = c->Get<uint32_t>(ctx::kLayout);
    const uint32_t lineLength = c->Get<uint32_t>(ctx::kLineLength), lineCount = c->Get<uint32_t>(ctx::kLineCount);
    const uint32_t tileWidth = c->Get<uint32_t>(ctx::kTileWidth), tileHeight = c->Get<uint32_t>(ctx::kTileHeight);
    const uint32_t weightShift = c->bytes[ctx::kWeightShift];
    const TileGrid grid = TileGrid::Of(*c);
    if (tileWidth == 0 || tileHeight == 0 || grid.x == 0 || grid.y == 0 || layout > 6) return true;
    const bool paired = PairedLayout(layout);
    uint32_t tileRow = 0;
    auto row = [&](bool streamB) {
        const bool toggle = !streamB && !paired;
        return WalkLine(streams, streamB, lineLength, toggle, !paired, [&](uint32_t j, const uint8_t* p, int32_t ch) {
            const uint32_t col = j / tileWidth;
            // Positions right of the last tile column are walked but not counted.
            if (col >= grid.x || tileRow >= grid.y) return;
            uint8_t* ts = c->bytes + ctx::kTileStats + ctx::kTileStatsBytes * (tileRow * grid.x + col);
            if (paired)
                AccumulatePairAt(ts, AFEElement::Read(p), AFEElement::Read(p + 8), layout, ch, weightShift, vector);
            else AccumulateElementAt(ts, AFEElement::Read(p), ch, weightShift, vector);
        });
    };
    auto stop = [&] {
        if (stopRow) *stopRow = tileRow;
        return false;
    };
    if (layout == 0) {
        // Layout 0 has two buffer lines per counted line, so a tile height of 8 moves to the next
        // tile row after 16 lines.
        const uint64_t rows = 2 * uint64_t{lineCount};
        for (uint64_t r = 0; r < rows && tileRow < grid.y; ++r) {
            if (!row(false)) return stop();
            StepRow(streams, false);
            if ((r + 1) % (2 * uint64_t{tileHeight}) == 0) ++tileRow;
        }
        return true;
    }
    for (uint32_t r = 0; r < lineCount && tileRow < grid.y; ++r) {
        if (layout == 2) {
            if (!row(false)) return stop();
            StepRow(streams, false);
        } else if (layout == 1) {
            // Both lines are read before either stream is stepped. The additions give the same
            // sums in any order; the order of A and B only decides which line is already included
            // when a read fails.
            if (!row(false) || !row(true)) return stop();
            StepRow(streams, false);
            StepRow(streams, true);
        } else {
            if (!row(true) || !row(false)) return stop();
            StepRow(streams, true);
            StepRow(streams, false);
        }
        if ((r + 1) % tileHeight == 0) ++tileRow;
    }
    return true;
}

}  // namespace PixelEngine
}  // namespace PDAF
