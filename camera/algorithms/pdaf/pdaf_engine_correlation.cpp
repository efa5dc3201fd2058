/*
 * Collapses phase-pixel elements into pairs of one-dimensional profiles, correlates each pair over
 * a range of shifts, and turns the sums into a confidence, a texture and a defocus per tile.
 * CorrelateProfiles has to run first because it fills the cells; CorrelationResults then rates
 * those cells, pools each tile's neighbourhood and writes the tile's corr fields, which Fuse
 * blends into the phase defocus. The stages hand data on only through the context's bytes, reached
 * by copying records in and out. Horizontal bands (direction 0) come from stream A, vertical
 * strips (direction 1) from stream B, and both use the same cell code.
 */
#include <math.h>
#include <string.h>

#include "camera/algorithms/pdaf/pdaf_engine.h"
#include "camera/algorithms/pdaf/pdaf_engine_walk.h"

namespace PDAF {
namespace PixelEngine {

using camera_bytes::Arg;
using camera_bytes::Put;

namespace {

// Marks a profile sample as unusable. Interpolation spreads it to the samples between, and the
// correlation sums skip each pair that contains it.
constexpr uint16_t kInvalid = 0xFFFF;

// Converts without undefined behaviour: negative values and NaN give 0, and anything from
// 4294967040 up (the largest float below 2^32) saturates.
uint32_t toU32(float v) {
    if (!(v > 0)) return 0;
    return v >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The pair reference seen from this pixel: the difference D is added on even parity and subtracted
// on odd, then cut to 16 bits.
uint32_t refOf(const AFEElement& e, int32_t parity) {
    const int32_t P = static_cast<int32_t>(e.P()), D = e.D();
    return static_cast<uint32_t>((parity & 1) == 0 ? P + D : P - D) & 0xFFFF;
}

// The single-element normalisation: profile A keeps one pixel of each
// pair, profile B gets its partner as twice the pair reference minus it.
void normaliseSingle(uint16_t* A, uint16_t* B, uint16_t* sat, uint32_t n, uint32_t divisor, int32_t parity0,
                     bool perPosition, uint32_t limit) {
    // The sums hold P >> 2 over `divisor` lines, so times 128 / divisor and >> 5 gives the mean at
    // full scale. With 4 lines of P = 1000 the sum is 1000, k is 32 and a is 1000. An empty band
    // has divisor 0 and yields zeros instead of dividing by zero.
    const uint32_t k = divisor ? 128 / divisor : 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t a = (uint32_t{A[j]} * k) >> 5, t = uint32_t{B[j]} * k;
        // Shifting by 4 instead of 5 doubles the reference. Continuing with a = 1000 and a
        // reference of 1100: t = 35200, t >> 4 = 2200, so the partner is 1200. A negative partner
        // becomes 0.
        const int32_t o = static_cast<int32_t>((t >> 4) & 0xFFFE) - static_cast<int32_t>(a);
        const uint32_t other = o > 0 ? static_cast<uint32_t>(o) : 0;
        // The parity alternates along the profile, so the measured pixel belongs to A at one
        // sample and to B at the next; swapping keeps each profile on one side of the pairs.
        const int32_t q = perPosition ? parity0 ^ static_cast<int32_t>(j & 1) : parity0;
        if ((q & 1) == 0) {
            A[j] = static_cast<uint16_t>(a);
            B[j] = static_cast<uint16_t>(other);
        } else {
            A[j] = static_cast<uint16_t>(other);
            B[j] = static_cast<uint16_t>(a);
        }
        // Both profiles are invalidated together, after the swap, since a saturated pixel spoils
        // its own value and the partner derived from it.
        if (sat[j] >= limit) {
            sat[j] = 1;
            A[j] = B[j] = kInvalid;
        }
    }
}

// Paired layouts measure both pixels, so each profile only needs scaling back to the mean; there
// is no partner to derive and no saturation count.
void normalisePaired(uint16_t* A, uint16_t* B, uint32_t n, uint32_t divisor) {
    const uint32_t k = divisor ? 128 / divisor : 0;
    for (uint32_t j = 0; j < n; ++j) {
        A[j] = static_cast<uint16_t>((uint32_t{A[j]} * k) >> 5);
        B[j] = static_cast<uint16_t>((uint32_t{B[j]} * k) >> 5);
    }
}

// The channel at the start of a line: input 0's if it has positions there, otherwise input 1's.
int32_t firstChannel(const AFEStream s[2], bool streamB) {
    const AFEStream::Sub& a = streamB ? s[0].b : s[0].a;
    const AFEStream::Sub& b = streamB ? s[1].b : s[1].a;
    return a.reload ? a.channel : b.channel;
}

// The column `x` of a line of stream B: input 0's part, then input 1's.
const uint8_t* columnAt(const AFEStream s[2], uint32_t x) {
    // Has three outcomes: null when x lies past both inputs, the address 1 when the element would
    // leave its buffer, otherwise a readable element. Callers must test for the first two before
    // reading.
    const int64_t z = PositionBytes(s[0].layout);
    unsigned k = 0;
    if (x >= s[0].b.reload) {
        x -= s[0].b.reload;
        k = 1;
        if (x >= s[1].b.reload) return nullptr;
    }
    const int64_t at = s[k].b.at + int64_t{x} * z;
    if (at < 0 || static_cast<uint64_t>(at + z) > s[k].size) return reinterpret_cast<const uint8_t*>(1);
    return s[k].base + at;
}

// The signed 64-bit index lets a negative shift reach before the profile; such samples read as
// invalid rather than out of bounds.
uint16_t sample(const uint16_t* p, int64_t i, uint32_t cap) { return i >= 0 && i < cap ? p[i] : kInvalid; }

// Writes (L - 1) * f + 1 samples by linear interpolation, dropping those past `cap`. The original
// samples stay at multiples of f.
void upsample(const uint16_t* in, uint32_t L, uint32_t f, uint16_t* out, uint32_t cap) {
    if (L == 0) return;
    auto put = [&](uint64_t i, uint16_t v) {
        if (i < cap) out[i] = v;
    };
    put(0, in[0]);
    for (uint32_t i = 1; i < L; ++i) {
        const uint16_t a = in[i - 1], b = in[i];
        const bool bad = a == kInvalid || b == kInvalid;
        if (f == 2) {
            put(2ull * i - 1, bad ? kInvalid : static_cast<uint16_t>((uint32_t{a} + b + 1) >> 1));
            put(2ull * i, b);
        } else if (f == 4) {
            // The midpoint comes first and the quarter points are averaged from it, with rounding
            // at each step: between 10 and 20 the samples are 13, 15, 18.
            const uint32_t m = (uint32_t{a} + b + 1) >> 1;
            put(4ull * i - 3, bad ? kInvalid : static_cast<uint16_t>((a + m + 1) >> 1));
            put(4ull * i - 2, bad ? kInvalid : static_cast<uint16_t>(m));
            put(4ull * i - 1, bad ? kInvalid : static_cast<uint16_t>((m + b + 1) >> 1));
            put(4ull * i, b);
        } else {
            put(i, b);
        }
    }
}

struct Sums {
    uint32_t sa = 0, saa = 0, sb = 0, sab = 0, sbb = 0;
    // The parameters are 32-bit on purpose: 16-bit operands would be promoted to signed int, and a
    // product such as 65534 * 65534 would overflow it.
    void add(uint32_t a, uint32_t b) {
        sa += a;
        saa += a * a;
        sb += b;
        sab += a * b;
        sbb += b * b;
    }
};

// The profiles and the saturation counts are accumulators, so they must be zero before each band;
// clearing the upsampled buffers also removes the previous band's tail.
void clearBuffers(const Scratch& s) {
    for (int i = 0; i < 5; ++i)
        if (s.p[i]) memset(s.p[i], 0, size_t{s.n[i]} * 2);
}

}  // namespace

DirectionSetup DirectionSetup::Read(const Context& c, uint32_t dir) {
    DirectionSetup d;
    memcpy(&d, c.bytes + ctx::kDir + ctx::kDirBytes * (dir & 1), sizeof d);
    return d;
}

// The index wraps at kMaxCells, so 512 would address cell 0. That keeps the access inside the area
// but aliases another cell, which is why callers check the range first.
CorrelationCell ReadCell(const Context& c, uint32_t dir, uint32_t index) {
    CorrelationCell cell;
    memcpy(&cell,
           c.bytes + ctx::kCells + (dir & 1) * ctx::kMaxCells * ctx::kCellBytes +
               (index % ctx::kMaxCells) * ctx::kCellBytes,
           sizeof cell);
    return cell;
}

void WriteCell(Context& c, uint32_t dir, uint32_t index, const CorrelationCell& cell) {
    memcpy(c.bytes + ctx::kCells + (dir & 1) * ctx::kMaxCells * ctx::kCellBytes +
               (index % ctx::kMaxCells) * ctx::kCellBytes,
           &cell, sizeof cell);
}

// Locates the five sample buffers. An empty buffer leaves its pointer null without clearing `ok`,
// while a misplaced or misaligned one clears it, so callers have to test both. Comparing `at` with
// the area size first keeps the subtraction from wrapping.
Scratch ScratchBuffers(Context* c) {
    Scratch s = {};
    s.ok = true;
    const uintptr_t area = reinterpret_cast<uintptr_t>(c->bytes + ctx::kScratchArea);
    for (int i = 0; i < 5; ++i) {
        const uint32_t at = c->Get<uint32_t>(ctx::kScratch + 12 * i),
                       size = c->Get<uint32_t>(ctx::kScratch + 12 * i + 4);
        // A buffer must lie inside the scratch area, on 16-bit samples.
        if (size == 0 || at > ctx::kScratchAreaBytes || size > ctx::kScratchAreaBytes - at || (area + at) % 2) {
            s.ok = s.ok && size == 0;
            continue;
        }
        s.p[i] = reinterpret_cast<uint16_t*>(c->bytes + ctx::kScratchArea + at);
        s.n[i] = size / 2;
    }
    return s;
}

// Does no bounds checks: b must have eight readable samples before it, and a must hold `length`
// samples. Row t of the result is the shift t - 8 relative to b.
void CorrelateWindow8(uint32_t length, const uint16_t* a, const uint16_t* b, float rec[8][5]) {
    for (uint32_t t = 0; t < 8; ++t) {
        Sums s;
        for (uint32_t i = 0; i < length; ++i) {
            const uint16_t x = a[i], y = b[static_cast<int64_t>(i) - 8 + t];
            if (x != kInvalid && y != kInvalid) s.add(x, y);
        }
        rec[t][0] = static_cast<float>(s.sa);
        rec[t][1] = static_cast<float>(s.saa);
        rec[t][2] = static_cast<float>(s.sb);
        rec[t][3] = static_cast<float>(s.sab);
        rec[t][4] = static_cast<float>(s.sbb);
    }
}

void CorrelateCell(bool vector, const DirectionSetup& d, uint32_t k, uint32_t& end, int32_t shiftMin, int32_t shiftMax,
                   const uint16_t* upA, const uint16_t* upB, uint32_t upCapacity, CorrelationCell& cell) {
    // Cells tile the profile end to end, and only the first begins at firstStart. With firstStart
    // 8, cellWidth 64 and endLimit 120, cell 0 covers 8 to 64 and cell 1 covers 64 to 120, its end
    // of 128 being capped. `end` must therefore be carried from cell to cell in order.
    const uint32_t start = k == 0 ? d.firstStart : end;
    const uint64_t e = uint64_t{end} + d.cellWidth;
    end = static_cast<uint32_t>(e < d.endLimit ? e : d.endLimit);
    // The length is rounded down to a multiple of eight. A cell with less than eight samples
    // records length 0 and leaves its sums untouched.
    const uint32_t n = end > start ? (end - start) & ~7u : 0;
    cell.windowLength = n;
    if (n < 8) return;
    const int32_t shifts = shiftMax - shiftMin + 1 > 16 ? 16 : shiftMax - shiftMin + 1;
    // The largest index read is start + n - 1 + 7, at shift 7, and the smallest is start - 8. The
    // unchecked window sums are used only when both lie inside the profile.
    const bool inside = start >= 8 && uint64_t{start} + n + 7 <= upCapacity;
    if (vector && shiftMin == -8 && shiftMax == 7 && inside) {
        float r[8][5];
        CorrelateWindow8(n, upA + start, upB + start, r);
        memcpy(cell.rec[0], r, sizeof r);
        // Moving b by eight turns the same eight steps into shifts 0 to 7, which fill records 8 to
        // 15.
        CorrelateWindow8(n, upA + start, upB + start + 8, r);
        memcpy(cell.rec[8], r, sizeof r);
        return;
    }
    // Samples past the profile read as invalid and add nothing: a window
    // reaching past it (a host length up to 2^32) is walked only as far
    // as the profile goes.
    const uint32_t held = start < upCapacity ? upCapacity - start : 0;
    const uint32_t walked = n < held ? n : held;
    for (int32_t j = 0; j < shifts; ++j) {
        Sums s;
        for (uint32_t i = 0; i < walked; ++i) {
            const uint16_t x = sample(upA, int64_t{start} + i, upCapacity);
            const uint16_t y = sample(upB, int64_t{start} + i + shiftMin + j, upCapacity);
            if (x != kInvalid && y != kInvalid) s.add(x, y);
        }
        // These sums are added to what the cell already holds, while the window path above
        // overwrites it. The two agree only for a cell whose records start at zero.
        cell.rec[j][0] += static_cast<float>(s.sa);
        cell.rec[j][1] += static_cast<float>(s.saa);
        cell.rec[j][2] += static_cast<float>(s.sb);
        cell.rec[j][3] += static_cast<float>(s.sab);
        cell.rec[j][4] += static_cast<float>(s.sbb);
    }
}

void CorrelateBand(bool vector, const DirectionSetup& d, int32_t shiftMin, int32_t shiftMax, const uint16_t* a,
                   const uint16_t* b, uint16_t* upA, uint16_t* upB, uint32_t upCapacity, CorrelationCell* cells,
                   uint32_t cellCount) {
    // Any factor other than 2 or 4 means no upsampling. The profiles must hold profileLength
    // samples, as nothing here clamps it to the input. CorrelateProfiles follows the same sequence
    // with clamped lengths, so the two need to stay in step.
    const uint32_t f = d.upsample == 2 || d.upsample == 4 ? d.upsample : 1;
    upsample(a, d.profileLength, f, upA, upCapacity);
    upsample(b, d.profileLength, f, upB, upCapacity);
    uint32_t end = 0;
    for (uint32_t k = 0; k < d.cellsPerBand && k < cellCount; ++k)
        CorrelateCell(vector, d, k, end, shiftMin, shiftMax, upA, upB, upCapacity, cells[k]);
}

bool CorrelateProfiles(bool vector, Context* c, const uint8_t* const inputs[2], const size_t sizes[2],
                       uint32_t* stopRow) {
    const uint32_t layout = c->Get<uint32_t>(ctx::kLayout);
    // Returns true where there is nothing to correlate; false is reserved for a stream that ran
    // past its buffer.
    if (layout > 6) return true;
    const Scratch S = ScratchBuffers(c);
    if (!S.ok || !S.p[0] || !S.p[1] || !S.p[2] || !S.p[3] || !S.p[4]) return true;
    const uint32_t raw = S.n[0] < S.n[1] ? (S.n[0] < S.n[2] ? S.n[0] : S.n[2]) : (S.n[1] < S.n[2] ? S.n[1] : S.n[2]);
    const uint32_t up = S.n[3] < S.n[4] ? S.n[3] : S.n[4];
    const uint32_t lineLength = c->Get<uint32_t>(ctx::kLineLength), lineCount = c->Get<uint32_t>(ctx::kLineCount);
    const uint32_t tileHeight = c->Get<uint32_t>(ctx::kTileHeight);
    const int32_t shiftMin = c->Get<int32_t>(ctx::kShiftMin), shiftMax = c->Get<int32_t>(ctx::kShiftMin + 4);
    const uint32_t level = (c->Get<uint32_t>(ctx::kSaturationLevel) >> 4) & 0xFFFF;
    // With the check off the limit is the largest count a sample can hold, so ordinary bands never
    // reach it.
    const uint32_t limit = c->bytes[ctx::kSaturationCheck] ? c->Get<uint16_t>(ctx::kSaturationLimit) : 0xFFFF;
    const bool paired = PairedLayout(layout);
    AFEStream streams[2];
    InitStreams(*c, inputs, sizes, streams);
    uint16_t *A = S.p[0], *B = S.p[1], *sat = S.p[2];
    // The cells are read and written back one by one: the context's
    // bytes are no typed array.
    auto correlate = [&](const DirectionSetup& d, uint32_t dir, uint32_t band) {
        const uint64_t first = uint64_t{band} * d.cellsPerBand;
        // Refuses a band unless all its cells fit, which ends the direction. With 20 cells per
        // band, band 24 ends at 500 and is kept, while band 25 would end at 520 and is not.
        if (first + d.cellsPerBand > ctx::kMaxCells) return false;
        const uint32_t f = d.upsample == 2 || d.upsample == 4 ? d.upsample : 1;
        const uint32_t L = d.profileLength < raw ? d.profileLength : raw;
        upsample(A, L, f, S.p[3], up);
        upsample(B, L, f, S.p[4], up);
        uint32_t end = 0;
        for (uint32_t k = 0; k < d.cellsPerBand; ++k) {
            CorrelationCell cell = ReadCell(*c, dir, static_cast<uint32_t>(first) + k);
            CorrelateCell(vector, d, k, end, shiftMin, shiftMax, S.p[3], S.p[4], up, cell);
            WriteCell(*c, dir, static_cast<uint32_t>(first) + k, cell);
        }
        return true;
    };
    // Horizontal bands.
    const DirectionSetup d0 = DirectionSetup::Read(*c, 0);
    // The range also guards the modulo and the four-entry bandSize array below.
    if (d0.bandsPerTile >= 1 && d0.bandsPerTile <= 4) {
        uint32_t remaining = lineCount;
        uint32_t rowsDone = 0;
        for (uint32_t b = 0; b < d0.bandCount && b < ctx::kMaxCells; ++b) {
            const uint32_t size = static_cast<uint32_t>(d0.bandSize[b % d0.bandsPerTile]) & 0xFFFF;
            // The last band may be cut short by the end of the lines; normalising by `rows` rather
            // than the nominal size keeps its level comparable.
            const uint32_t rows = remaining < size ? remaining : size;
            clearBuffers(S);
            // Taken before the band's rows are walked, because StepRow moves the streams on and
            // normalisation needs the parity of the band's first line.
            const int32_t parity0 = firstChannel(streams, false);
            const uint32_t L = lineLength < raw ? lineLength : raw;
            for (uint32_t r = 0; r < rows; ++r) {
                const bool ok = WalkLine(streams, false, lineLength, !paired, !paired,
                                         [&](uint32_t j, const uint8_t* p, int32_t ch) {
                                             if (j >= L) return;
                                             const AFEElement e0 = AFEElement::Read(p);
                                             if (paired) {
                                                 const AFEElement e1 = AFEElement::Read(p + 8);
                                                 // Dropping two bits lets four lines of full-scale
                                                 // 16-bit pixels fit the sample (4 * 16383 = 65532);
                                                 // normalisation restores the scale.
                                                 A[j] = static_cast<uint16_t>(A[j] + (e0.P() >> 2));
                                                 B[j] = static_cast<uint16_t>(B[j] + (e1.P() >> 2));
                                                 return;
                                             }
                                             const uint32_t P = e0.P(), ref = refOf(e0, ch);
                                             A[j] = static_cast<uint16_t>(A[j] + (P >> 2));
                                             B[j] = static_cast<uint16_t>(B[j] + (ref >> 2));
                                             if (P > level || ref > level) ++sat[j];
                                         });
                if (!ok) {
                    // Bands do not have to match tile rows, so the failing line is converted: 96
                    // lines done plus r = 10 at tile height 32 gives tile row 3.
                    if (stopRow) *stopRow = tileHeight ? (rowsDone + r) / tileHeight : 0;
                    return false;
                }
                StepRow(streams, false);
            }
            rowsDone += rows;
            const uint32_t n = d0.profileLength < raw ? d0.profileLength : raw;
            if (paired) normalisePaired(A, B, n, rows);
            else normaliseSingle(A, B, sat, n, rows, parity0, true, limit);
            if (!correlate(d0, 0, b)) break;
            remaining -= rows;
        }
    }
    if (!HasStreamB(layout)) return true;
    // Vertical strips, each from stream B's first row.
    const DirectionSetup d1 = DirectionSetup::Read(*c, 1);
    if (d1.bandsPerTile < 1 || d1.bandsPerTile > 4) return true;
    uint32_t remaining = lineLength, column = 0;
    for (uint32_t b = 0; b < d1.bandCount && b < ctx::kMaxCells; ++b) {
        const uint32_t size = static_cast<uint32_t>(d1.bandSize[b % d1.bandsPerTile]) & 0xFFFF;
        const uint32_t columns = remaining < size ? remaining : size;
        clearBuffers(S);
        AFEStream s[2];
        // Every strip covers all lines again, so it needs fresh streams, whereas the bands above
        // share one pair that moves steadily down.
        InitStreams(*c, inputs, sizes, s);
        const int32_t parity0 = firstChannel(s, true);
        const uint32_t L = lineCount < raw ? lineCount : raw;
        for (uint32_t r = 0; r < L; ++r) {
            // Here the profile runs down the lines, so the parity alternates with r and is the
            // same for all columns of a line.
            const int32_t p = parity0 ^ static_cast<int32_t>(r & 1);
            for (uint32_t x = 0; x < columns; ++x) {
                const uint8_t* q = columnAt(s, column + x);
                if (!q) break;
                if (q == reinterpret_cast<const uint8_t*>(1)) {
                    // Strips cross every tile row, so a failure is reported from the first one on.
                    if (stopRow) *stopRow = 0;
                    return false;
                }
                const AFEElement e0 = AFEElement::Read(q);
                if (paired) {
                    const AFEElement e1 = AFEElement::Read(q + 8);
                    A[r] = static_cast<uint16_t>(A[r] + (e0.P() >> 2));
                    B[r] = static_cast<uint16_t>(B[r] + (e1.P() >> 2));
                    continue;
                }
                const uint32_t P = e0.P(), ref = refOf(e0, p);
                A[r] = static_cast<uint16_t>(A[r] + (P >> 2));
                B[r] = static_cast<uint16_t>(B[r] + (ref >> 2));
                if (P > level || ref > level) ++sat[r];
            }
            StepRow(s, true);
        }
        const uint32_t n = d1.profileLength < raw ? d1.profileLength : raw;
        if (paired) normalisePaired(A, B, n, columns);
        else normaliseSingle(A, B, sat, n, columns, parity0, true, limit);
        if (!correlate(d1, 1, b)) break;
        column += columns;
        remaining -= columns;
    }
    return true;
}

CorrelationTuning CorrelationTuning::Read(const Context& c) {
    CorrelationTuning t;
    t.shiftMin = c.Get<int32_t>(ctx::kShiftMin);
    t.shiftMax = c.Get<int32_t>(ctx::kShiftMin + 4);
    t.ambiguityCheck = c.bytes[ctx::kAmbiguityCheck];
    t.secondPeakTolerance = c.Get<float>(ctx::kSecondPeakTolerance);
    t.ambiguityMargin = c.Get<float>(ctx::kSecondPeakTolerance + 4);
    t.sharpnessMargin = c.Get<float>(ctx::kSecondPeakTolerance + 8);
    t.minContrast = c.Get<float>(ctx::kSecondPeakTolerance + 12);
    return t;
}

void EvaluateCorrelation(const CorrelationTuning& t, const CorrelationCell& cell, float* shift, float* confidence) {
    float ncc[kRecords];
    const float n = static_cast<float>(cell.windowLength);
    for (uint32_t j = 0; j < kRecords; ++j) {
        const float* r = cell.rec[j];
        // These are n² times the variances. Rounding can push them below zero, and such a shift,
        // like one with NaN, counts as uncorrelated.
        const float varA = n * r[1] - r[0] * r[0], varB = n * r[4] - r[2] * r[2];
        if (varA < 0 || varB < 0 || varA != varA || varB != varB) {
            ncc[j] = 0;
            continue;
        }
        const float num = n * r[3] - r[0] * r[2];
        // Taking the roots separately in double keeps the product of two large variances from
        // overflowing. A flat profile gives 0, replaced by 1 to avoid the division by zero.
        double den = sqrt(static_cast<double>(varA)) * sqrt(static_cast<double>(varB));
        if (den == 0) den = 1;
        ncc[j] = static_cast<float>(num / den);
    }
    auto reject = [&] {
        *shift = 0;
        *confidence = 0;
    };
    const int64_t span = int64_t{t.shiftMax} - t.shiftMin;
    // The search holds at most the sixteen shifts a cell records.
    if (span < 0 || span > 16) return reject();
    // `o` is the centre record: for shifts -8 to 7, D is 15 and o is 8, the record of shift 0. The
    // strict comparison below lets the first of equal peaks win.
    const int32_t D = static_cast<int32_t>(span), o = (D + 1) / 2;
    float best = -1, least = 1;
    int32_t index = o;
    for (int32_t j = 0; j <= D; ++j) {
        if (ncc[j] > best) {
            best = ncc[j];
            index = j;
        }
        if (ncc[j] < least) least = ncc[j];
    }
    if (t.ambiguityCheck) {
        bool ambiguous = false, flat = false;
        if (index != 0 && index != 8 && index != 15) {
            float second = -1;
            // Looks for a rival peak in the other half of a sixteen-shift search. Stopping at 1
            // and 14 keeps j - 1 and j + 1 inside it. A best of 0.95 at 3 and a rival of 0.93 at
            // 11 are ambiguous under a margin of 0.05.
            const int32_t from = index < 8 ? 9 : 1, to = index < 8 ? 14 : 7;
            for (int32_t j = from; j <= to; ++j)
                if (ncc[j] > second && ncc[j - 1] < ncc[j] + t.secondPeakTolerance &&
                    ncc[j + 1] < ncc[j] + t.secondPeakTolerance)
                    second = ncc[j];
            ambiguous = best - second < t.ambiguityMargin;
        }
        // The bounds keep index - 2 and index + 2 within the searched shifts.
        if (index >= 2 && index < D - 1) {
            const float m = t.sharpnessMargin, y = ncc[index];
            flat =
                y < ncc[index - 1] + m && y < ncc[index + 1] + m && (y < ncc[index - 2] + m || y < ncc[index + 2] + m);
        }
        if (ambiguous || flat) return reject();
    }
    // Written as a negated comparison so that NaN is rejected as well.
    if (!(best - least >= t.minContrast)) return reject();
    *confidence = best < 0 ? 0 : best > 1 ? 1 : best;
    // Refines the peak to the vertex of the parabola through it and its neighbours; a peak at
    // either end stays whole. For 0.8, 0.9, 0.6 around index 9, den is 0.4 and x is 8.75, so with
    // o = 8 the shift is -1.5.
    float x = static_cast<float>(index);
    if (index > 0 && index < D) {
        const float y0 = ncc[index - 1], y1 = ncc[index], y2 = ncc[index + 1];
        const float i = static_cast<float>(index);
        const float den = (y1 - y0) * (i + 1) + (y0 - y2) * i + (y2 - y1) * (i - 1);
        if (den != 0)
            x = ((i + 1) * (i + 1) * (y1 - y0) + i * i * (y0 - y2) + (i - 1) * (i - 1) * (y2 - y1)) / (2 * den);
    }
    *shift = -2 * (x - static_cast<float>(o));
}

uint32_t CellTexture(const CorrelationCell& cell, int32_t noiseGain, float scale) {
    const float n = static_cast<float>(cell.windowLength), nd = n != 0 ? n : 1;
    // Record 8 is shift 0 when the search starts at -8. For each profile the quotient is variance
    // / (mean * gain): mean 100, variance 50 and gain 1 give 0.5. Zero denominators become 1, so
    // an empty window yields 0.
    const float* r = cell.rec[8];
    const float meanA = r[0] / nd, meanB = r[2] / nd, g = static_cast<float>(noiseGain);
    float denA = meanA * n * g, denB = meanB * n * g;
    if (denA == 0) denA = 1;
    if (denB == 0) denB = 1;
    const float tA = (r[1] - meanA * meanA * n) / denA, tB = (r[4] - meanB * meanB * n) / denB;
    return toU32((tA + tB) * scale);
}

float CurveValue(const CurvePoint* curve, float v) {
    // Takes the segment ending at the first point beyond v, or the last segment if there is none,
    // so the points must ascend in x. The clamped t holds the end values outside the curve.
    uint32_t k = 7;
    for (uint32_t j = 1; j <= 6; ++j)
        if (curve[j].x > v) {
            k = j;
            break;
        }
    const CurvePoint &a = curve[k - 1], &b = curve[k];
    if (b.x == a.x) return a.y;
    float t = (v - a.x) / (b.x - a.x);
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    return t * b.y + (1 - t) * a.y;
}

namespace {

void readCurve(const Context& c, uint32_t at, CurvePoint out[8]) {
    for (uint32_t i = 0; i < 8; ++i) {
        out[i].x = c.Get<float>(at + 8 * i);
        out[i].y = c.Get<float>(at + 8 * i + 4);
    }
}

}  // namespace

void CorrelationResults(Context* c) {
    const uint32_t layout = c->Get<uint32_t>(ctx::kLayout);
    const uint32_t dirs = HasStreamB(layout) ? 2 : 1;
    const DirectionSetup d[2] = {DirectionSetup::Read(*c, 0), DirectionSetup::Read(*c, 1)};
    const bool validation = c->bytes[ctx::kCellValidation] != 0;
    const int32_t noiseGain = c->Get<int32_t>(ctx::kNoiseGain);
    if (validation) {
        const CorrelationTuning t = CorrelationTuning::Read(*c);
        const uint32_t textureMin = c->Get<uint32_t>(ctx::kCellTextureMin);
        const float confidenceMin = c->Get<float>(ctx::kCellConfidenceMin);
        for (uint32_t k = 0; k < dirs; ++k) {
            if (d[k].cellsPerBand == 0 || d[k].bandCount == 0) continue;
            const uint64_t cells = uint64_t{d[k].cellsPerBand} * d[k].bandCount;
            for (uint32_t i = 0; i < cells && i < ctx::kMaxCells; ++i) {
                CorrelationCell cell = ReadCell(*c, k, i);
                cell.texture = CellTexture(cell, noiseGain, 65536.0f);
                EvaluateCorrelation(t, cell, &cell.shift, &cell.confidence);
                // The verdict is stored in the cell because the tile loop reads the cells back and
                // skips the rejected ones.
                cell.valid = cell.confidence >= confidenceMin && cell.texture >= textureMin;
                WriteCell(*c, k, i, cell);
            }
        }
    }
    // The tiles' evaluations never run the second-peak and flat-peak tests.
    c->bytes[ctx::kAmbiguityCheck] = 0;
    // Must be read after the flag is cleared, or the tiles would still run those tests. The zero
    // also stays in the context after this function returns.
    const CorrelationTuning t = CorrelationTuning::Read(*c);
    const TileGrid grid = TileGrid::Of(*c);
    // The half-width of the pooled square: 3 gives 1 and thus 3 by 3 tiles, 1 gives the tile
    // alone.
    const int32_t r = c->Get<int16_t>(ctx::kNeighbourhood) / 2;
    const float textureScale = static_cast<float>(c->Get<int32_t>(ctx::kTextureScale));
    const uint32_t high = c->Get<uint32_t>(ctx::kTileTextureHigh), low = c->Get<uint32_t>(ctx::kTileTextureHigh + 4);
    const float confMin = c->Get<float>(ctx::kTileConfidenceMin);
    const float offset = c->Get<float>(ctx::kDisparityOffset), scale = c->Get<float>(ctx::kDefocusScale),
                gain = c->Get<float>(ctx::kDefocusGain);
    const uint32_t up = d[0].upsample ? d[0].upsample : 1;
    // Brings the shift back from upsampled samples to one common unit: the factor is 4 without
    // upsampling, 2 at two times and 1 at four times.
    const float q = static_cast<float>((8 / up) >> 1);
    for (uint32_t tr = 0; tr < grid.y; ++tr)
        for (uint32_t tc = 0; tc < grid.x; ++tc) {
            CorrelationCell agg;
            memset(&agg, 0, sizeof agg);
            uint32_t texSum = 0;
            for (int64_t row = int64_t{tr} - r; r >= 0 && row <= int64_t{tr} + r; ++row)
                for (int64_t col = int64_t{tc} - r; col <= int64_t{tc} + r; ++col) {
                    if (row < 0 || col < 0 || row >= grid.y || col >= grid.x) continue;
                    for (uint32_t k = 0; k < dirs; ++k) {
                        // A band follows the tile row in direction 0 and the tile column in
                        // direction 1; the other coordinate picks the cell. For row 2, column 5
                        // with 2 bands per tile and 16 cells per band, direction 0 reads cells 69
                        // and 85.
                        const uint64_t u = k == 0 ? row : col, v = k == 0 ? col : row;
                        if (v >= d[k].cellsPerBand) continue;
                        const uint64_t b0 = u * d[k].bandsPerTile, b1e = (u + 1) * d[k].bandsPerTile;
                        const uint64_t b1 = b1e < d[k].bandCount ? b1e : d[k].bandCount;
                        for (uint64_t band = b0; band < b1; ++band) {
                            const uint64_t index = band * d[k].cellsPerBand + v;
                            if (index >= ctx::kMaxCells) break;
                            const CorrelationCell cell = ReadCell(*c, k, static_cast<uint32_t>(index));
                            if (!(cell.valid == 1 || !validation)) continue;
                            // Pools the raw sums rather than the cells' shifts, so the tile gets
                            // one correlation over all its samples and needs no weighting between
                            // cells.
                            agg.windowLength += cell.windowLength;
                            for (uint32_t j = 0; j < kRecords; ++j)
                                for (uint32_t m = 0; m < 5; ++m) agg.rec[j][m] += cell.rec[j][m];
                            texSum += CellTexture(cell, noiseGain, textureScale);
                        }
                    }
                }
            float shift = 0, conf = 0;
            EvaluateCorrelation(t, agg, &shift, &conf);
            bool invalid = conf <= confMin;
            if (!invalid) {
                const float span = confMin == 1 ? 1 : 1 - confMin;
                // The texture required falls linearly from `high` at the minimum confidence to
                // `low` at confidence 1. With 1000, 200, a minimum of 0.5 and a confidence of
                // 0.75, the texture must exceed 600.
                invalid = texSum <= high - toU32((conf - confMin) * static_cast<float>(high - low) / span);
            }
            const uint32_t tile = tr * grid.x + tc;
            // Reads the tile and writes it back whole, so its phase result survives for Fuse.
            TileResult res = c->Tile(tile);
            res.corrConfidence = toU32(conf * 1000);
            res.corrTexture = invalid ? 0 : texSum;
            // Stored even for an invalid tile, so readers have to consult corrFlags.
            res.corrDefocus = gain * (scale * (shift * q - offset));
            memset(res.reserved1, 0, sizeof res.reserved1);
            res.corrFlags = invalid ? kCorrInvalid : kCorrValid;
            c->SetTile(tile, res);
        }
}

void Fuse(Context* c) {
    const bool cross = c->bytes[ctx::kCrossInvalidate] != 0;
    CurvePoint confidence[8], phase[8], corr[8];
    readCurve(*c, ctx::kConfidenceCurve, confidence);
    readCurve(*c, ctx::kExponentCurvePhase, phase);
    readCurve(*c, ctx::kExponentCurveCorr, corr);
    const uint32_t tiles = TileCount(*c);
    for (uint32_t t = 0; t < tiles; ++t) {
        TileResult r = c->Tile(t);
        // With the option on, a tile lacking a valid correlation loses its phase result too. With
        // it off, corrFlags plays no part here and only the confidence curve limits a poor
        // correlation.
        if (cross && !(r.corrFlags & VALID)) {
            r.flags = static_cast<uint8_t>((r.flags & ~VALID) | SUPERSEDED);
            c->SetTile(t, r);
        }
        if (!(r.flags & VALID)) continue;
        const float p = r.defocus, cd = r.corrDefocus;
        // Opposite signs, or a phase defocus within one unit of zero, leave the phase result and
        // its fusionWeight as they were.
        if ((p > 0 && cd < 0) || (p < 0 && cd > 0)) continue;
        const float a = fabsf(p);
        if (!(a > 1)) continue;
        const float b = fabsf(cd);
        float e, ratio;
        // The larger magnitude is divided by the smaller, so the ratio is at least 1. Both
        // exponent curves are read at the phase magnitude, the choice depending on which result is
        // larger.
        if (b > a) {
            e = CurveValue(corr, a);
            ratio = b / a;
        } else {
            e = CurveValue(phase, a);
            ratio = a / (b != 0 ? b : 1);
        }
        // The curve's x axis is in thousandths, as corrConfidence is stored.
        const float w = CurveValue(confidence, static_cast<float>(r.corrConfidence));
        // For p = 8, cd = 12, exponent -1 and w = 0.6, the ratio is 1.5, rn is 0.4 and the blend
        // is 9.6. rn is not clamped, so the curves have to keep it within 0 to 1 for the result to
        // lie between the two inputs.
        const float rn = powf(ratio, e) * w;
        r.defocus = p * (1 - rn) + rn * cd;
        r.fusionWeight = rn;
        c->SetTile(t, r);
    }
}

}  // namespace PixelEngine
}  // namespace PDAF
