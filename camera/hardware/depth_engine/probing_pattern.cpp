/*
 * Decides whether the expected spot code is lit, in two loading steps and a detection. setSpotDB
 * and setPceCalib check the caller's buffers and keep pointers into them, so both buffers must
 * stay alive and unchanged while detect is in use. detect checks its input and leaves region,
 * scale and table in members; detectInternal reads those, fills a 10 by 108 matrix, sums it into
 * ten scores and correlates them with the code book. Scores of completed runs feed a history per
 * probing type, which can remove a dead position from the book. Because of this shared state,
 * calls on one object must not overlap.
 */
#include "camera/hardware/depth_engine/probing_pattern.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "camera/hardware/depth_engine/ru_records.h"
#include "framework/log/logger.h"

namespace ppd {

namespace {

// 32 balanced words of ten positions, any two at least four apart.
constexpr uint16_t kBook0[32] = {91,  109, 158, 179, 213, 230, 248, 285, 314, 334, 355, 372, 391, 428, 457, 466,
                                 527, 572, 598, 618, 625, 665, 677, 707, 716, 787, 806, 809, 837, 856, 906, 916};
// kDeadWindow must not exceed kHistory: a history's count stops at kHistory, so a larger window
// would never fill and no dead position would be found.
constexpr unsigned kSpots = 108, kTables = 27, kPatterns = 4, kRows = 10, kHistory = 100, kDeadWindow = 50;
constexpr double kBlack = 50, kWeak = -1.7;
// Corner, edge and centre weights of the 4 by 4 kernel. 4 * kAA + 8 * kAB + 4 * kBB is 1, so a
// kernel sum inside the image stays on the scale of a single pixel and can be compared with
// kBlack.
constexpr double kAA = 0.007507200578551177, kAB = 0.035814850903780476, kBB = 0.17086309761388785;
// The fixed offsets read from the calibration end at 0x3330, that is 13104, so this one length
// check covers them all.
constexpr size_t kCalibBytes = 13128;

// Copies the bytes instead of casting the pointer, because the database header is 9 bytes long and
// the fields after it have no guaranteed alignment. Values are taken in the machine's byte order,
// and the caller checks the range.
template <typename T>
T rd(const uint8_t* p, size_t at) {
    T v;
    memcpy(&v, p + at, sizeof(T));
    return v;
}

double roundHalfAway(double v) { return v < 0 ? -floor(-v + 0.5) : floor(v + 0.5); }

// Maps a contrast to a vote for "lit" (positive) or "dark" (negative). Below 0.5 the spot has no
// say; up to 0.92 it votes a flat -3.4; then a steep logistic curve climbs from about -3.5 to
// about 5, passing 0.5 at a contrast of 1.0413. The straight line takes over at nearly the same
// height, and 8 caps the vote so that one glaring spot cannot outweigh the rest.
double score(double h) {
    if (h < 0.5) return 0;
    if (h < 0.92) return -3.4;
    if (h <= 1.2734) return 9 / (1 + exp(-23.66 * (h - 1.0413))) - 4;
    if (h <= 2.5) return 2 * h + 2.4200000000000004;
    return 8;
}

// Borrowed view of one table inside the caller's database; count is in records of 6 bytes.
struct Table {
    const uint8_t* records = nullptr;
    uint32_t count = 0;
};

// Ring buffer of the ten scores of past detections. Only the count slots starting at oldest hold
// data, as the array itself is not initialised. A dead value of 255 means no position has been
// given up.
struct History {
    uint8_t dead = 255;
    uint16_t count = 0, oldest = 0;
    float scores[kHistory][kRows];
};

}  // namespace

// Word 0 is 91 for type 0 and 1023 - 91 = 932 for type 1. An index past the book gives 0, which
// cannot be mistaken for a word because each word has five ones.
uint16_t CodeBookWord(ProbingType probing, unsigned i) {
    if (i >= 32) return 0;
    return probing == 0 ? kBook0[i] : static_cast<uint16_t>(0x3FF & ~kBook0[i]);
}

// Works on a copy of at most 64 values; further ones are ignored. An empty input gives NaN, which
// callers can test for. With {4, 1, 3, 2}, rank -1 gives 2.5, rank 1 gives 1.5 and rank 4 gives 4.
double ComputeMedian(const double* values, int count, int rank) {
    if (count <= 0) return NAN;
    double s[64];
    const int n = std::min(count, 64);
    std::copy(values, values + n, s);
    std::sort(s, s + n);
    if (rank < 0) return n % 2 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
    if (rank == 0) return s[0];
    if (rank >= n) return s[n - 1];
    return 0.5 * (s[rank - 1] + s[rank]);
}

class ProbingPatternDetectionImpl {
public:
    ProbingPatternDetectionImpl() {
        const double w[4][4] = {{kAA, kAB, kAB, kAA}, {kAB, kBB, kBB, kAB}, {kAB, kBB, kBB, kAB}, {kAA, kAB, kAB, kAA}};
        memcpy(kernel, w, sizeof(kernel));
        // Stores the words as +1 and -1, so that a correlation rewards light on ones and darkness
        // on zeros alike. Position k is bit 9 - k, the same order tryDetectDeadEmitter uses.
        for (unsigned t = 0; t < 2; ++t)
            for (unsigned i = 0; i < 32; ++i)
                for (unsigned k = 0; k < kRows; ++k) book[t][i][k] = (CodeBookWord(t, i) >> (9 - k)) & 1 ? 1 : -1;
    }

    bool setSpotDB(const uint8_t* p, size_t length);
    // Keeps the pointer without copying. A refused call leaves an earlier accepted calibration in
    // force.
    bool setPceCalib(const void* data, size_t length) {
        if (!data || length != kCalibBytes) return false;
        calib = static_cast<const uint8_t*>(data);
        return true;
    }
    bool detect(const Image& ir, const Image& disp, const Image& vo, PatternType pattern, unsigned tableIndex,
                ProbingType probing, int* result, const FaceRoi& roi, const PCEDepthConfig* config);

    double scores[kRows] = {};
    double matrix[kRows][kSpots] = {};
    History history[2];

private:
    double kernelSum(const Image& ir, long c, long r) const;
    void detectInternal(const Image& ir, const Image& disp, const Image& vo, int* result, ProbingType probing);
    bool doesMatchCodeWord(ProbingType probing) const;
    bool tryDetectDeadEmitter(ProbingType probing);

    Table tables[kPatterns][kTables];
    unsigned tableCount = 0, recordsPerSpot = 0;
    uint32_t codeWord = 0;
    unsigned expectedIndex[2] = {};
    bool loaded = false;
    const uint8_t* calib = nullptr;
    float left = 0, top = 0, regionW = 0, regionH = 0;
    unsigned spotLimit = kSpots;
    double scale = 1, offsetX = 0, offsetY = 0;
    int b0 = 0;
    unsigned firstRow = 0;
    const Table* table = nullptr;
    double kernel[4][4];
    int8_t book[2][32][kRows];
};

// Reads a 9-byte header (version, code word, section count), then sections of a pattern number, a
// table count and the tables, each a 16-bit record count followed by its records. Nothing is
// copied. loaded is cleared first and set only at the very end, so after a refusal halfway detect
// answers -1 and does not use the tables already filled in.
bool ProbingPatternDetectionImpl::setSpotDB(const uint8_t* p, size_t length) {
    memset(tables, 0, sizeof(tables));
    tableCount = 0;
    loaded = false;
    if (!p || length < 9) return false;
    const uint32_t version = rd<uint32_t>(p, 0);
    if (version != 1 && version != 2) return false;
    codeWord = rd<uint32_t>(p, 4);
    const unsigned sections = p[8];
    if (sections > 4) return false;
    recordsPerSpot = 0;
    size_t at = 9;
    for (unsigned s = 0; s < sections; ++s) {
        // at never passes length, since each step is checked before it is taken; that keeps these
        // unsigned subtractions from wrapping around.
        if (length - at < 5) return false;
        const uint32_t pattern = rd<uint32_t>(p, at);
        const unsigned n = p[at + 4];
        at += 5;
        // The first section fixes the number of tables and the others must agree, because detect
        // checks tableIndex against this one number whatever the pattern.
        if (s == 0) {
            if (n > kTables) return false;
            tableCount = n;
        } else if (n != tableCount) {
            return false;
        }
        if (pattern >= kPatterns) return false;
        for (unsigned j = 0; j < n; ++j) {
            if (length - at < 2) return false;
            const uint32_t f = rd<uint16_t>(p, at);
            // The first table sets the spacing between spots for the whole database: 2160 records
            // give 20 per spot. Later tables may hold more records, but not fewer than 108 times
            // that spacing.
            if (recordsPerSpot == 0) recordsPerSpot = f / kSpots;
            // Detection reads up to record 107·d + 19.
            if (recordsPerSpot < 20 || f < kSpots * recordsPerSpot) return false;
            if (length - at - 2 < 6 * size_t{f}) return false;
            tables[pattern][j] = {p + at + 2, f};
            at += 2 + 6 * size_t{f};
        }
    }
    // The low ten bits of codeWord name the word for type 0 and the next ten the word for type 1.
    // With 954459 (932 * 1024 + 91) both indexes become 0. Both words must be in the book, as
    // expectedIndex is later used without a further check.
    bool found[2] = {false, false};
    for (unsigned t = 0; t < 2; ++t) {
        const uint32_t want = (codeWord >> (10 * t)) & 0x3FF;
        for (unsigned i = 0; i < 32 && !found[t]; ++i)
            if (CodeBookWord(t, i) == want) {
                expectedIndex[t] = i;
                found[t] = true;
            }
    }
    loaded = found[0] && found[1];
    return loaded;
}

// Weights the pixels from c - 1 to c + 2 and r - 1 to r + 2. Those outside the image are skipped
// and the weights are not rescaled, so sums shrink towards a border. Columns are bounded by the
// stride, which may be wider than the image.
double ProbingPatternDetectionImpl::kernelSum(const Image& ir, long c, long r) const {
    const long H = static_cast<long>(ir.height), L = static_cast<long>(ir.stride / 2);
    double s = 0;
    for (long i = 0; i < 4; ++i) {
        const long row = r - 1 + i;
        if (row < 0 || row >= H) continue;
        for (long j = 0; j < 4; ++j) {
            const long col = c - 1 + j;
            if (col < 0 || col >= L) continue;
            s += kernel[i][j] * ir.pixels[row * L + col];
        }
    }
    return s;
}

// Sorts out the cases that need no measurement. Those with an answer of their own (-1 or 999)
// store it and return true; refusals return false and leave *result alone. The order matters:
// pattern and probing index arrays later on, so both are checked before they are used.
bool ProbingPatternDetectionImpl::detect(const Image& ir, const Image& disp, const Image& vo, PatternType pattern,
                                         unsigned tableIndex, ProbingType probing, int* result, const FaceRoi& roi,
                                         const PCEDepthConfig* config) {
    if (!result) return false;
    if (!loaded || tableIndex >= tableCount) {
        *result = -1;
        return true;
    }
    const double W = static_cast<double>(ir.width), H = static_cast<double>(ir.height),
                 L = static_cast<double>(ir.stride / 2);
    // Widens the face box by a quarter of its width on each side, half its height above and 0.6 of
    // it below, then clips it to the image. A box at x 100 with width 80 gives left 80 and, if the
    // image is wide enough, regionW 120. Only ten spots per code position are measured here.
    if (roi.mode == 1) {
        left = static_cast<float>(std::max(roi.x - 0.25 * roi.width, 1.0));
        top = static_cast<float>(std::max(roi.y - 0.5 * roi.height, 1.0));
        regionW =
            static_cast<float>(std::min(static_cast<double>(roi.x + roi.width) + 0.25 * roi.width - left, L - left));
        regionH =
            static_cast<float>(std::min(static_cast<double>(roi.y + roi.height) + 0.6 * roi.height - top, H - top));
        spotLimit = 10;
    } else if (roi.mode == 0) {
        left = top = 6;
        regionW = static_cast<float>(W - 6);
        regionH = static_cast<float>(H - 6);
        spotLimit = kSpots;
    } else {
        left = roi.x;
        top = roi.y;
        regionW = roi.width;
        regionH = roi.height;
        spotLimit = kSpots;
    }
    if (pattern >= kPatterns) {
        *result = -1;
        return true;
    }
    if (!calib) {
        RUZ_ERR(__FILE__, "probing pattern: no calibration accepted, detection refused\n");
        return false;
    }
    // Defaults by pattern type; a config replaces all three values.
    scale = pattern < 2 ? 0.8 : 1.0;
    offsetX = pattern < 2 ? -60 : -72;
    offsetY = 0;
    b0 = rd<int16_t>(calib, 0x2200);
    if (config) {
        scale = config->scaleRatio;
        offsetX = config->predOffsetX;
        offsetY = config->predOffsetY;
    }
    if (b0 < 0) {
        RUZ_ERR(__FILE__, "probing pattern: disparity base %d is negative, detection refused\n", b0);
        return false;
    }
    table = &tables[pattern][tableIndex];
    // A valid pattern number may still have had no section in the database.
    if (!table->records) {
        *result = -1;
        return true;
    }
    if (probing > 1) {
        *result = 999;
        return true;
    }
    // Pixels are 16 bits wide, so a row needs at least twice the width in bytes; the row
    // arithmetic further on relies on it.
    for (const Image* m : {&ir, &disp, &vo})
        if (!m->pixels || m->width == 0 || m->height == 0 || m->stride < 2 * m->width) {
            RUZ_ERR(__FILE__, "probing pattern: an input image is unusable\n");
            return false;
        }
    // Written this way round, the test also refuses NaN. scale is a divisor later.
    if (!(scale > 0)) return false;
    // Each spot's records hold both codes: type 1 uses records 0 to 9 and type 0 records 10 to 19.
    firstRow = probing == 0 ? 10 : 0;
    detectInternal(ir, disp, vo, result, probing);
    return true;
}

// Runs in three passes: measure a contrast for each position and spot, add up the votes per
// position, then match the ten sums. A matrix entry holds a contrast or a negative reason: -2
// outside the region, -4 no usable map value, -5 an empty record, -6 depth out of range, -7 spot
// limit reached. Only entries above 0 are summed, so the reasons drop out by themselves.
void ProbingPatternDetectionImpl::detectInternal(const Image& ir, const Image& disp, const Image& vo, int* result,
                                                 ProbingType probing) {
    // The 32 border cells of a 9 by 9 square, used as the background around a spot.
    static constexpr int8_t kRingX[32] = {-4, -4, -4, -4, -4, -4, -4, -4, -4, -3, -3, -2, -2, -1, -1, 0,
                                          0,  1,  1,  2,  2,  3,  3,  4,  4,  4,  4,  4,  4,  4,  4,  4};
    static constexpr int8_t kRingY[32] = {-4, -3, -2, -1, 0, 1,  2, 3,  4,  -4, 4,  -4, 4, -4, 4, -4,
                                          4,  -4, 4,  -4, 4, -4, 4, -4, -3, -2, -1, 0,  1, 2,  3, 4};
    const double fP = rd<double>(calib, 0x20), cxP = rd<double>(calib, 0x28), cyP = rd<double>(calib, 0x30);
    const double pB = rd<double>(calib, 0x2228), fB = rd<double>(calib, 0x2230), cxB = rd<double>(calib, 0x2238);
    const double t4x = rd<double>(calib, 0x21C8), t4y = rd<double>(calib, 0x21D0), t4z = rd<double>(calib, 0x21D8);
    const double D = rd<double>(calib, 0x21E0), nx = rd<double>(calib, 0x21E8), ny = rd<double>(calib, 0x21F0),
                 nz = rd<double>(calib, 0x21F8);
    // Only the first and third rows of the rotation, and the matching parts of the translation,
    // are needed: the depth is worked out in the x-z plane.
    double R0[3], R2[3];
    for (unsigned i = 0; i < 3; ++i) {
        R0[i] = rd<double>(calib, 0x32D0 + 8 * i);
        R2[i] = rd<double>(calib, 0x32D0 + 8 * (6 + i));
    }
    const double Tx = rd<double>(calib, 0x3318), Tz = rd<double>(calib, 0x3318 + 16);
    // Spot positions are in 1/32 pixel. This first, coarse window tests the stored position before
    // the disparity is known, hence the margins of 120 pixels sideways and 15 up and down. The
    // exact bounds below it apply to the place where the spot lands.
    const float X0 = 32.0f * (left + static_cast<float>(b0));
    const long xLo = static_cast<long>(X0 - 3840.0f), xHi = static_cast<long>(32.0f * regionW + X0 + 3840.0f);
    const long yLo = static_cast<long>(32.0f * top - 480.0f),
               yHi = static_cast<long>(32.0f * top + 32.0f * regionH + 480.0f);
    const long cLo = static_cast<long>(32.0f * left), cHi = static_cast<long>(32.0f * left + 32.0f * regionW);
    const long rLo = static_cast<long>(32.0f * top), rHi = static_cast<long>(32.0f * top + 32.0f * regionH);
    const long dW = static_cast<long>(std::min(disp.width, vo.width)),
               dH = static_cast<long>(std::min(disp.height, vo.height));
    for (unsigned k = 0; k < kRows; ++k) {
        const unsigned m = firstRow + k;
        unsigned evaluated = 0;
        for (unsigned q = 0; q < kSpots; ++q) {
            double& entry = matrix[k][q];
            // setSpotDB guarantees at least 20 records per spot and 108 full spots, so the index
            // stays inside the table and the mask never changes it.
            const uint32_t index = (m + recordsPerSpot * q) & 0xFFFF;
            const uint8_t* rec = table->records + 6 * size_t{index};
            const uint16_t x = rd<uint16_t>(rec, 0), y = rd<uint16_t>(rec, 2);
            if (x < xLo || x > xHi || y < yLo || y > yHi) {
                entry = -2;
                continue;
            }
            if (x == 0xFFFF) {
                entry = -5;
                continue;
            }
            // Converts the stored position to a cell of the half-size maps. With x = 3200 and
            // scale 0.8, u is 100.5 * 0.4 - 3.5 = 36.7, which rounds to column 37.
            const double u = (x / 32.0 + 0.5) * scale * 0.5 - 3.5, v = (y / 32.0 + 0.5) * scale * 0.5 - 3.5;
            const long e = static_cast<long>(roundHalfAway(u)), g = static_cast<long>(roundHalfAway(v));
            if (!(u > 1 && v > 1) || e >= dW - 1 || g >= dH - 1) {
                entry = -4;
                continue;
            }
            double dv[25], vv[25];
            int nd = 0, nv = 0;
            // The 5 by 5 window can overhang the map by one cell even for an accepted centre, so
            // each cell is checked. Invalid disparities are left out of the median, while vertical
            // offsets have no such marker and all count.
            for (long r = g - 2; r <= g + 2; ++r)
                for (long c = e - 2; c <= e + 2; ++c) {
                    if (r >= 0 && r < static_cast<long>(disp.height) && c >= 0 && c < static_cast<long>(disp.width)) {
                        const uint16_t d = disp.pixels[r * (disp.stride / 2) + c];
                        if (d < kInvalidDisparity) dv[nd++] = d;
                    }
                    if (r >= 0 && r < static_cast<long>(vo.height) && c >= 0 && c < static_cast<long>(vo.width))
                        vv[nv++] = DecodeVerticalOffset(vo.pixels[r * (vo.stride / 2) + c]);
                }
            // Medians are in 1/32 pixel. A median disparity of 3200 with offsetX -60 gives K = 100
            // - 60 - 0.5 = 39.5, and at scale 0.8 a shift Kp of 49.375 infrared pixels. A window
            // without valid disparities gives NaN and ends as -4.
            const double K = nd ? ComputeMedian(dv, nd, -1) / 32 + offsetX - 0.5 : NAN;
            const double V = nv ? ComputeMedian(vv, nv, -1) / 32 + offsetY - 0.5 : NAN;
            const double Kp = K / scale, Vp = V / scale;
            if (isnan(Kp) || isnan(Vp)) {
                entry = -4;
                continue;
            }
            const double sx = x / 32.0, sy = y / 32.0;
            const double p = pB * sx - cxP, qq = pB * sy - cyP;
            // Scales the viewing ray (p, qq, fP) until it meets the calibrated plane with normal
            // (nx, ny, nz) and distance D. The point is then shifted and rotated to give the
            // direction of the spot's ray.
            const double lambda = D / (fP * nz + nx * p + ny * qq);
            const double P[3] = {lambda * p - t4x, lambda * qq - t4y, lambda * fP - t4z};
            const double Xp = R0[0] * P[0] + R0[1] * P[1] + R0[2] * P[2];
            const double Zp = R2[0] * P[0] + R2[1] * P[1] + R2[2] * P[2];
            const double w = pB * (sx + Kp + b0) - cxB;
            // Depth at which the line from (Tx, Tz) along (Xp, Zp) crosses the second view's ray
            // of slope w / fB.
            const double depth = fB * (Tx * Zp - Tz * Xp) / (Zp * w - fB * Xp);
            // The negated form also rejects the NaN that a zero denominator can produce.
            if (!(depth >= 100 && depth <= 850)) {
                entry = -6;
                continue;
            }
            // Only spots that reach the measurement count towards the limit, so rejected ones do
            // not use it up. The count starts afresh for each code position.
            if (evaluated == spotLimit) {
                entry = -7;
                continue;
            }
            // Where the spot lands, in 1/32 pixel: x = 3200 with Kp = 49.375 gives 4780, which is
            // column 149 after rounding.
            const long c32 = static_cast<long>(static_cast<float>(32 * Kp + x));
            const long r32 = static_cast<long>(static_cast<float>(32 * Vp + y));
            if (c32 < cLo || c32 > cHi || r32 < rLo || r32 > rHi) {
                entry = -2;
                continue;
            }
            ++evaluated;
            const long xi = static_cast<long>(roundHalfAway(c32 / 32.0)),
                       yi = static_cast<long>(roundHalfAway(r32 / 32.0));
            double S = 0;
            if (xi != 0 && yi != 0)
                for (long i = -1; i <= 1; ++i)
                    for (long j = -1; j <= 1; ++j) S += kernelSum(ir, xi + i, yi + j);
            double ring[32];
            for (unsigned i = 0; i < 32; ++i)
                ring[i] = kernelSum(ir, std::max(xi + kRingX[i], 0L), std::max(yi + kRingY[i], 0L));
            const double M = ComputeMedian(ring, 32, -1);
            // Contrast of the 3 by 3 average against the ring's median, with 50 taken off both. An
            // average of 250 on a background of 150 gives 200 / 100 = 2, worth a vote of 6.42.
            entry = (S / 9 - kBlack) / (M - kBlack);
        }
    }
    for (unsigned k = 0; k < kRows; ++k) {
        double s = 0;
        bool any = false;
        for (unsigned q = 0; q < kSpots; ++q)
            if (matrix[k][q] > 0) {
                any = true;
                s += score(matrix[k][q]);
            }
        // One position without a usable spot makes the ten scores incomparable, so the run ends as
        // no match and adds nothing to the history.
        if (!any) {
            *result = 10;
            return;
        }
        scores[k] = s;
    }
    // A failed match gets one more try if a dead position has just been found, because the book
    // has changed by then. The current scores are stored only afterwards, so the search looks at
    // earlier runs alone.
    bool match = doesMatchCodeWord(probing);
    if (!match && tryDetectDeadEmitter(probing)) match = doesMatchCodeWord(probing);
    int answer = 10;
    if (match) {
        double sorted[kRows];
        std::copy(scores, scores + kRows, sorted);
        std::sort(sorted, sorted + kRows);
        // Averages the second and third largest scores, so a single strong position cannot hide an
        // otherwise weak code. Values of -1 and -3 average -2, below -1.7, and give 11.
        answer = (sorted[7] + sorted[8]) / 2 < kWeak ? 11 : 0;
    }
    History& h = history[probing];
    // Once full, the oldest slot is overwritten and oldest moves on. With oldest at 3, slot 3 is
    // written and oldest becomes 4, which keeps the newest entry at oldest + count - 1.
    const unsigned slot = h.count == kHistory ? h.oldest : (h.oldest + h.count) % kHistory;
    for (unsigned k = 0; k < kRows; ++k) h.scores[slot][k] = static_cast<float>(scores[k]);
    if (h.count == kHistory) h.oldest = static_cast<uint16_t>((h.oldest + 1) % kHistory);
    else ++h.count;
    *result = answer;
}

// The expected word must beat all 31 others outright; a tie is no match. With scores of 5 on its
// ones and -3 on its zeros it reaches 40, while a word differing in four positions gets 8.
bool ProbingPatternDetectionImpl::doesMatchCodeWord(ProbingType probing) const {
    double c[32];
    unsigned best = 0;
    for (unsigned i = 0; i < 32; ++i) {
        c[i] = 0;
        for (unsigned k = 0; k < kRows; ++k) c[i] += scores[k] * book[probing][i][k];
        if (c[i] > c[best]) best = i;
    }
    double runner = -INFINITY;
    for (unsigned i = 0; i < 32; ++i)
        if (i != best) runner = std::max(runner, c[i]);
    return c[best] - runner > 0 && best == expectedIndex[probing];
}

// Looks for a position that should be lit but whose mean over the newest 50 runs lies below the
// median of all ten means. It succeeds at most once per probing type and takes the first such
// position.
bool ProbingPatternDetectionImpl::tryDetectDeadEmitter(ProbingType probing) {
    History& h = history[probing];
    if (h.dead != 255 || h.count < kDeadWindow) return false;
    double mean[kRows] = {};
    for (unsigned n = 0; n < kDeadWindow; ++n) {
        const unsigned slot = (h.oldest + h.count - 1 - n) % kHistory;
        for (unsigned k = 0; k < kRows; ++k) mean[k] += h.scores[slot][k];
    }
    for (double& m : mean) m /= kDeadWindow;
    const double Z = ComputeMedian(mean, kRows, -1);
    const uint16_t expected = CodeBookWord(probing, expectedIndex[probing]);
    for (unsigned k = 0; k < kRows; ++k)
        if (((expected >> (9 - k)) & 1) && mean[k] < Z) {
            h.dead = static_cast<uint8_t>(k);
            // A zero column takes the position out of every correlation of this type, and nothing
            // here restores it. Words differing in four positions still differ in at least three
            // of the remaining nine.
            for (unsigned i = 0; i < 32; ++i) book[probing][i][k] = 0;
            return true;
        }
    return false;
}

// The allocation may fail without an exception, so every call below tests mImpl and then reports
// failure or a neutral value.
ProbingPatternDetection::ProbingPatternDetection() : mImpl(new (std::nothrow) ProbingPatternDetectionImpl) {}
ProbingPatternDetection::~ProbingPatternDetection() { delete mImpl; }

bool ProbingPatternDetection::setSpotDB(const void* data, size_t length) {
    return mImpl && mImpl->setSpotDB(static_cast<const uint8_t*>(data), length);
}

bool ProbingPatternDetection::setPceCalib(const void* data, size_t length) {
    return mImpl && mImpl->setPceCalib(data, length);
}

bool ProbingPatternDetection::detect(const Image& infrared, const PCEDepthConfig* config, PatternType pattern,
                                     unsigned tableIndex, ProbingType probing, const Image& disparity,
                                     const Image& verticalOffset, const FaceRoi& region, int* result) {
    return mImpl &&
           mImpl->detect(infrared, disparity, verticalOffset, pattern, tableIndex, probing, result, region, config);
}

const double* ProbingPatternDetection::Scores() const { return mImpl ? mImpl->scores : nullptr; }

double ProbingPatternDetection::Entry(unsigned k, unsigned q) const {
    return mImpl && k < kRows && q < kSpots ? mImpl->matrix[k][q] : 0;
}

uint8_t ProbingPatternDetection::DeadPosition(ProbingType probing) const {
    return mImpl && probing < 2 ? mImpl->history[probing].dead : 255;
}

}  // namespace ppd
