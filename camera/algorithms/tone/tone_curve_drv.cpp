/*
 * Turns a frame's colour histogram, lux and gain into a 256-entry tone curve that moves gradually
 * from frame to frame. BuildHistogram comes first and leaves smoothed cumulative histograms;
 * Process then picks the parameters, derives targets from those histograms, steps the held state
 * towards them and rebuilds the curve. The getters only copy out what the last calls left behind.
 * Two flags link the calls: mFirst makes the next histogram and state be taken whole instead of
 * blended, and mPending keeps the steps going until the targets are met.
 */
#include "camera/algorithms/tone/tone_curve_drv.h"

#include <math.h>
#include <string.h>

#include "camera/frame/stats/lux_controller.h"
#include "framework/log/logger.h"

namespace tonecurve {

// Each entry is a position in mCurve in 1/256 of an entry, which MakeCurves uses to interpolate.
// Entry 255 is 65154, position 254.5, so reading the following curve entry still stays within 256.
const uint16_t baseGammaTable1[kGammaEntries] = {
    0,     1148,  2295,  3443,  4590,  5744,  6788,  7740,  8619,  9440,  10212, 10943, 11638, 12302, 12938, 13550,
    14140, 14710, 15261, 15796, 16316, 16822, 17314, 17795, 18264, 18722, 19171, 19610, 20040, 20462, 20876, 21282,
    21681, 22074, 22460, 22839, 23213, 23581, 23944, 24302, 24654, 25002, 25345, 25684, 26018, 26348, 26674, 26996,
    27315, 27630, 27941, 28249, 28554, 28855, 29153, 29449, 29741, 30031, 30317, 30601, 30883, 31162, 31438, 31712,
    31983, 32252, 32519, 32784, 33047, 33307, 33565, 33822, 34076, 34328, 34579, 34828, 35074, 35319, 35563, 35804,
    36044, 36283, 36519, 36754, 36988, 37220, 37450, 37679, 37907, 38133, 38358, 38581, 38804, 39024, 39244, 39462,
    39679, 39894, 40109, 40322, 40534, 40745, 40955, 41164, 41371, 41578, 41783, 41987, 42190, 42393, 42594, 42794,
    42993, 43191, 43389, 43585, 43780, 43975, 44168, 44361, 44553, 44744, 44934, 45123, 45311, 45499, 45685, 45871,
    46056, 46240, 46424, 46606, 46788, 46969, 47150, 47330, 47509, 47687, 47864, 48041, 48217, 48393, 48567, 48741,
    48915, 49087, 49260, 49431, 49602, 49772, 49941, 50110, 50279, 50446, 50613, 50780, 50946, 51111, 51276, 51440,
    51604, 51767, 51929, 52091, 52252, 52413, 52573, 52733, 52893, 53051, 53209, 53367, 53524, 53681, 53837, 53993,
    54148, 54303, 54457, 54611, 54764, 54917, 55069, 55221, 55373, 55524, 55674, 55824, 55974, 56123, 56272, 56421,
    56568, 56716, 56863, 57010, 57156, 57302, 57447, 57592, 57737, 57881, 58025, 58169, 58312, 58454, 58597, 58739,
    58880, 59021, 59162, 59303, 59443, 59582, 59722, 59861, 59999, 60138, 60276, 60413, 60550, 60687, 60824, 60960,
    61096, 61232, 61367, 61502, 61636, 61770, 61904, 62038, 62171, 62304, 62437, 62569, 62701, 62833, 62964, 63096,
    63226, 63357, 63487, 63617, 63747, 63876, 64005, 64134, 64262, 64390, 64518, 64646, 64773, 64900, 65027, 65154,
    65280,
};

namespace {

constexpr int kUnit = 256;
constexpr int64_t kLowCap = 94372, kHighFloor = 10568984, kFull = 65536;
// Slopes are in 1/256, so they stay between about 0.1 and 1.2. The steps are the most a value
// moves in one frame.
constexpr int kSlopeMin = 25, kSlopeMax = 307, kTolerance = 6, kSlopeStep = 4, kBlackStep = 2;
constexpr double kGammaExponent = 0.45454544;

// One column of the defaults: the parameters and each table's points.
struct sColumn {
    // Same order as the arguments of SetCurveParam; table[p] is the table that yields param[p].
    int16_t param[kParams];
    struct {
        uint16_t count;
        uint16_t x[4];
        int16_t y[4];
    } table[kParams];
};
// Reset, Initialize(1), Initialize(other). Initialize(1)'s white-weight
// table has a fourth point at 256 without a value: it is 0.
constexpr sColumn kColumns[3] = {
    {{12, 160, 192, 260, 72},
     {{3, {0, 160, 256}, {0, 12, 16}},
      {3, {0, 160, 256}, {128, 80, 80}},
      {2, {0, 256}, {192, 192}},
      {2, {0, 256}, {260, 260}},
      {3, {0, 160, 256}, {128, 72, 72}}}},
    {{12, 160, 192, 260, 72},
     {{4, {0, 64, 160, 256}, {0, 6, 12, 12}},
      {4, {0, 64, 160, 256}, {255, 224, 128, 0}},
      {2, {0, 256}, {192, 192}},
      {2, {0, 256}, {260, 260}},
      {3, {0, 160, 256}, {112, 88, 72}}}},
    {{12, 160, 256, 260, 96},
     {{3, {0, 160, 256}, {6, 12, 12}},
      {3, {0, 160, 256}, {80, 112, 128}},
      {2, {0, 256}, {256, 256}},
      {2, {0, 256}, {260, 260}},
      {3, {0, 160, 256}, {128, 112, 96}}}},
};
constexpr int kColumnReset = 0, kColumnOne = 1, kColumnOther = 2;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Signed division towards zero, 0 for a divisor of 0.
int64_t Quotient(int64_t a, int64_t b) { return b ? a / b : 0; }

// The bin where the cumulative histogram first reaches `level`, from
// `from`, with the fraction into it in 1/256: 256 x bin + fraction; `none`
// when no bin reaches it.
int64_t Point(const uint32_t* a, uint32_t from, uint64_t level, int64_t none, uint32_t* bin) {
    // With a[9] = 20, a[10] = 60 and level 30 the result is 2560 + 256 * 10 / 40 = 2624, bin
    // 10.25. An empty histogram with level 0 stops at bin 0, where Quotient turns 0 / 0 into 0.
    for (uint32_t k = from; k < kBins; ++k) {
        if (a[k] < level) continue;
        const int64_t before = k ? a[k - 1] : 0;
        *bin = k;
        return kUnit * static_cast<int64_t>(k) +
               Quotient(kUnit * (static_cast<int64_t>(level) - before), static_cast<int64_t>(a[k]) - before);
    }
    *bin = kBins - 1;
    return none;
}

// A position below 0 (a host's negative black level) is taken as 0.
int64_t GammaCode(int64_t position) {
    // The integer division brings a 24-bit position down to 12 bits before the power is taken, so
    // the result runs from 0 to 4096 at full scale. Half scale, 8388608, gives 2048 and then 2989.
    const double v = static_cast<double>((position > 0 ? position : 0) / 4096) / 4096.0;
    return static_cast<int64_t>(floor(4096.0 * pow(v, kGammaExponent) + 0.5));
}

// Lands exactly on the target once it is within a step, so it can't overshoot: with step 4, 100
// towards 110 gives 104, and 107 towards 110 gives 110.
int16_t Towards(int16_t from, int16_t to, int step) {
    if (to > from + step) return static_cast<int16_t>(from + step);
    if (to < from - step) return static_cast<int16_t>(from - step);
    return to;
}

// Indexed like mTable, so the order must follow the parameter order.
const char* const kParamNames[kParams] = {"TONE_CURVE_PARAM_BLACKLEVEL", "TONE_CURVE_PARAM_WHITEWEIGHT",
                                          "TONE_CURVE_PARAM_LINEARITYWHITE", "TONE_CURVE_PARAM_MAXADJUSTMENT",
                                          "TONE_CURVE_PARAM_LINEARITYBLACK"};

}  // namespace

CToneCurveDrv::CToneCurveDrv(const char* name, CObject* parent) : CObject(name, parent) { Reset(); }

// Replaces parameters, manual parameters and tables, but leaves biases, lux scale, manual mode and
// the stepped state alone; Reset clears those itself.
void CToneCurveDrv::LoadColumn(int column) {
    const sColumn& c = kColumns[column];
    memcpy(mParam, c.param, sizeof mParam);
    memcpy(mManualParam, c.param, sizeof mManualParam);
    for (uint32_t p = 0; p < kParams; ++p) {
        mTable[p] = {};
        mTable[p].count = c.table[p].count;
        for (uint32_t i = 0; i < c.table[p].count; ++i) {
            mTable[p].x[i] = c.table[p].x[i];
            mTable[p].y[i] = c.table[p].y[i];
        }
    }
    // The old state and histograms are not cleared here; with mFirst set, the next BuildHistogram
    // and Process overwrite them instead of blending with them.
    mFirst = 1;
    mPending = 0;
}

void CToneCurveDrv::Reset() {
    LoadColumn(kColumnReset);
    for (sToneCurveLuxAdapationTableBias& b : mBias) b = {};
    mLuxScale = kLuxScaleLog2;
    mManual = false;
    mState = {};
    mOut = {};
}

void CToneCurveDrv::Initialize(int mode) { LoadColumn(mode == 1 ? kColumnOne : kColumnOther); }

void CToneCurveDrv::BuildHistogram(const sRGBHistStats* stats, uint32_t select, bool sumOnly) {
    if (!stats) return;
    // Rebuilt even for sumOnly, because MakeRGBYHistogram copies mSum. The cumulative histograms,
    // and so the curve, are untouched in that case.
    for (uint32_t k = 0; k < kBins; ++k) mSum[k] = stats->bins[0][k] + stats->bins[1][k] + stats->bins[2][k];
    if (sumOnly) return;
    uint32_t a = 0, b = 0;
    for (uint32_t k = 0; k < kBins; ++k) {
        a += mSum[k];
        // The selection histogram is either red + 2 x green + blue or the fourth channel. Only the
        // slopes depend on it; the low and high points come from the plain sum.
        b += select == kSelectSumGreen ? mSum[k] + stats->bins[1][k] : stats->bins[3][k];
        if (mFirst) {
            mCumSum[k] = a;
            mCumSel[k] = b;
        } else {
            // New data weighs 5/16 and the past 11/16: 1000 followed by 2000 gives 21004 >> 4 =
            // 1312. The blend of two rising sequences still rises, which the search in Point
            // relies on.
            mCumSum[k] = (5 * a + 11 * mCumSum[k] + 4) >> 4;
            mCumSel[k] = (5 * b + 11 * mCumSel[k] + 4) >> 4;
        }
    }
}

uint8_t CToneCurveDrv::EstimateLog2(uint32_t x) { return CLuxAdaptiveController::EstimateLog2(x); }

// Bias type 1 adds to the input, 2 scales it by value / 256, 3 adds to the output and 4 scales the
// output; other types do nothing. A missing bias counts as type 0, so b is not read. The search
// expects x in ascending order, and inputs beyond the ends take the end values.
int16_t CToneCurveDrv::LuxAdaptation(const sToneCurveLuxAdapationTable* t, const sToneCurveLuxAdapationTableBias* b,
                                     uint16_t input) {
    if (!t || t->count == 0) return 0;
    const uint32_t n = t->count < kTablePoints ? t->count : kTablePoints;
    const int32_t type = b ? b->type : 0;
    int64_t d = input;
    if (type == 1) d = Clamp(d + b->value, 0, 65535);
    if (type == 2) d = (d * static_cast<uint16_t>(b->value) >> 8) & 0xFFFF;
    int64_t y;
    if (n == 1 || d <= t->x[0]) {
        y = t->y[0];
    } else if (d >= t->x[n - 1]) {
        y = t->y[n - 1];
    } else {
        uint32_t i = 0;
        while (i + 2 < n && t->x[i + 1] < d) ++i;
        // Linear between the two points, truncated towards zero. In the reset black-level table,
        // input 80 lies between (0, 0) and (160, 12) and gives 12 * 80 / 160 = 6.
        y = Quotient(t->y[i] * (t->x[i + 1] - d) + t->y[i + 1] * (d - t->x[i]),
                     static_cast<int64_t>(t->x[i + 1]) - t->x[i]);
    }
    if (type == 3) y = Clamp(y + b->value, -32768, 32767);
    if (type == 4) y = static_cast<int16_t>(y * static_cast<uint16_t>(b->value) >> 8);
    return static_cast<int16_t>(y);
}

// A gain of 0 is taken as 1.0.
void CToneCurveDrv::Parameters(uint16_t lux, uint16_t gain) {
    // Manual values are copied back each frame because automatic frames overwrite mParam. Lux and
    // gain then have no influence.
    if (mManual) {
        memcpy(mParam, mManualParam, sizeof mParam);
        return;
    }
    // The default tables have their x points on the logarithmic scale, 0 to 256; with another
    // scale the tables must be given in lux.
    const uint16_t d = mLuxScale == kLuxScaleLog2 ? EstimateLog2(lux) : lux;
    const float g = gain ? static_cast<float>(gain) / kUnit : 1.0f;
    // Four units per doubling of the gain, rounded: 512 gives 4, 384 gives 2. A gain under 256
    // gives zero or less, so the black level can rise.
    const int k = static_cast<int>(4.0f * log2f(g) + 0.5f);
    const int black = LuxAdaptation(&mTable[0], &mBias[0], d) - k;
    mParam[0] = static_cast<int16_t>(black > 0 ? black : 0);
    for (uint32_t p = 1; p < kParams; ++p) mParam[p] = LuxAdaptation(&mTable[p], &mBias[p], d);
}

// The black and scale targets from the low and high points, the slopes
// from how the selection histogram spreads between them.
CToneCurveDrv::sState CToneCurveDrv::Targets() const {
    const uint32_t* A = mCumSum;
    const uint64_t total = A[kBins - 1];
    uint32_t g = 0, h = 0;
    // The low point leaves about 1/1024 of the pixels below it, the high point about 15/1024 above
    // it. For a total of 102400 the levels are 100 and 100900.
    const int64_t lo = Point(A, 0, (total + 511) >> 10, 0, &g);
    const int64_t l = lo * mParam[0] < kLowCap ? lo * mParam[0] : kLowCap;
    const int64_t hi = Point(A, g, total - ((15 * total) >> 10), kFull, &h);
    const int64_t ww = mParam[1];
    // The white weight pulls the high point towards full scale: weight 128 with a point at bin 200
    // gives bin 228. The floor then limits how far a dark scene is stretched.
    int64_t u = (kUnit - ww) * hi + ww * kFull;
    if (u < kHighFloor) u = kHighFloor;
    const int64_t t = l + (((u - l) * 23) >> 7);
    const auto bin = [](int64_t v) { return static_cast<uint32_t>(Clamp(v, 0, kBins - 1)); };
    // Band edges at about 0.35, 0.043, 2.8 and 22.5 times the bin of t, clamped to the histogram.
    // With l = 0 and u at its floor, i11, i90, i45a and i45b are 1, 10, 82 and 255.
    const uint32_t i90 = bin((90 * t + 0x7FFFFF) >> 24), i11 = bin((11 * t + 0x7FFFFF) >> 24);
    const uint32_t i45a = bin((45 * t + 0x7FFFF) >> 20), i45b = bin((45 * t + 0xFFFF) >> 17);
    const uint32_t* B = mCumSel;
    const uint64_t N = B[kBins - 1];
    const auto share = [&](uint32_t a, uint32_t b) {
        // The part of the pixels above bin b up to and including bin a, in 1/256; 0 for an empty
        // histogram.
        return N ? static_cast<int64_t>(static_cast<uint64_t>(kUnit) * static_cast<uint32_t>(B[a] - B[b]) / N) : 0;
    };
    const int64_t s1 = share(i45a, i90), s2 = share(i90, i11), s3 = share(i45b, i45a);
    const int64_t lw = mParam[2], lb = mParam[4];
    sState r{};
    // The more pixels the dark and middle bands hold, the flatter the slope; lb pulls it towards
    // 1.0. With no pixels and lb = 72 it is 72 + (184 * 307 >> 8) = 292.
    r.slope0 = static_cast<int16_t>(
        Clamp(lb + (((kUnit - lb) * static_cast<int16_t>(307 - s1 - s2)) >> 8), kSlopeMin, kSlopeMax));
    // The same for the bright end, from the middle and bright bands: lw = 192 and no pixels give
    // (64 * 307 + 256 * 192) >> 8 = 268.
    r.slope1 = static_cast<int16_t>(
        Clamp(((kUnit - lw) * static_cast<int16_t>(307 - s1 - s3) + kUnit * lw) >> 8, kSlopeMin, kSlopeMax));
    const int64_t G0 = GammaCode(l), G1 = GammaCode(u);
    r.black = static_cast<int16_t>((G0 + 7) >> 4);
    // A scale of 256 is 1.0, for a code range of the full 4096. The cap on l and the floor on u
    // keep G0 below about 388 and G1 near 3320 or more, so the divisor stays positive.
    r.scale = static_cast<int16_t>(Quotient(0x100000, G1 - G0));
    return r;
}

bool CToneCurveDrv::Changed(const sState& t) const {
    const auto off = [](int a, int b) { return (a > b ? a - b : b - a) > kTolerance; };
    // The scale is compared as a ratio, about 2.3% either way: from 256, a target of 262 still
    // holds and 263 counts as changed. After a reload mFirst forces a change.
    return off(t.black, mState.black) || off(t.slope0, mState.slope0) || off(t.slope1, mState.slope1) ||
           262 * mState.scale < 256 * t.scale || 262 * t.scale < 256 * mState.scale || mFirst;
}

// At most one step towards each target; the scale by the largest
// adjustment a frame.
void CToneCurveDrv::Step(const sState& t) {
    mState.slope0 = Towards(mState.slope0, t.slope0, kSlopeStep);
    mState.slope1 = Towards(mState.slope1, t.slope1, kSlopeStep);
    mState.black = Towards(mState.black, t.black, kBlackStep);
    const int64_t adj = mParam[3], scale = mState.scale;
    // r is target over current in 1/256. With adj = 260 and scale 256, a target of 300 gives 260,
    // a target of 240 gives 256 * 256 / 260 = 252, and 258 is close enough to be taken directly.
    const int64_t r = Quotient(kUnit * static_cast<int64_t>(t.scale), scale);
    if (adj < r) mState.scale = static_cast<int16_t>((scale * adj) >> 8);
    else if (r * adj <= 0xFFFF) mState.scale = static_cast<int16_t>(Quotient(scale * kUnit, adj));
    else mState.scale = t.scale;
    // While this is set, Process goes on stepping even inside the tolerance band, so a walk ends
    // on the target and not just near it.
    mPending =
        mState.black != t.black || mState.scale != t.scale || mState.slope0 != t.slope0 || mState.slope1 != t.slope1;
}

// The cubic from 0 to 65536 with end slopes slope0 / 256 and slope1 / 256,
// then composed with the gamma table.
void CToneCurveDrv::MakeCurves() {
    const int64_t s0 = mState.slope0, s1 = mState.slope1;
    for (int64_t j = 0; j < kBins; ++j) {
        // Maps entry j to 0 to 256 after scaling and taking off the black offset. With scale 256
        // and black 0, entry 255 reaches 65408 / 255 = 256, the end of the cubic.
        const int64_t x = Clamp(Quotient(j * mState.scale + 128, 255) - mState.black, 0, kUnit);
        const int64_t y =
            (((x * (x * (s0 + s1 - 512) - 256 * s1 - 512 * s0 + 0x30000)) + 65536 * s0 + 127) >> 8) * x + 127;
        mCurve[j] = static_cast<uint16_t>(y < 0 ? 0 : Clamp(y >> 8, 0, 65535));
    }
    for (uint32_t k = 0; k < kBins; ++k) {
        // Gamma entry 4 is 4590 = 17 * 256 + 238, so the output mixes mCurve[17] and mCurve[18]
        // with weights 18 and 238.
        const uint32_t g = mGamma[k], i = g >> 8, f = g & 255;
        const uint32_t v = f == 0 ? mCurve[i] * 256u : (256 - f) * mCurve[i] + f * mCurve[i + 1];
        mOutCurve[k] = static_cast<uint16_t>((v + 128) >> 8);
    }
}

// Returns true when the curve was rebuilt. On false the previous curve and state stay valid.
bool CToneCurveDrv::Process(uint16_t lux, uint16_t gain) {
    memcpy(mGamma, baseGammaTable1, sizeof mGamma);
    Parameters(lux, gain);
    mBlackUsed = mParam[0];
    const sState t = Targets();
    const bool changed = Changed(t);
    if (!mPending && !changed) {
        // Reports the fresh targets although the held state, and so the curve, did not move to
        // them.
        mOut = {0, mBlackUsed, t};
        return false;
    }
    // Cleared here because the first frame takes the targets whole and skips Step, which otherwise
    // sets it.
    mPending = 0;
    if (mFirst) mState = t;
    else Step(t);
    MakeCurves();
    // Cleared only after Changed and the choice above have read it; from now on BuildHistogram
    // blends.
    mFirst = 0;
    // The last step of a walk can return true with changed at 0, when the target is inside the
    // band and has just been reached.
    mOut = {static_cast<uint8_t>(changed || mPending), mBlackUsed, mState};
    return true;
}

void CToneCurveDrv::GetMetaData(sToneCurveMetaData* out) const {
    if (!out) return;
    memcpy(out->curve, mOutCurve, sizeof mOutCurve);
    // The extra entry closes the curve at full scale; mOutCurve itself holds only the first 256.
    out->curve[kBins] = 0xFFFF;
}

void CToneCurveDrv::GetHostMetaData(sCIspMetaDataSharedToneCurve* out) const {
    if (!out) return;
    // Writes only the fields below, so the rest of the host's section keeps its contents. The last
    // four come from the current parameters, not from the result saved by Process.
    out->changed = mOut.changed;
    out->blackLevel = mOut.blackLevel;
    out->black = mOut.state.black;
    out->scale = mOut.state.scale;
    out->slope0 = mOut.state.slope0;
    out->slope1 = mOut.state.slope1;
    out->whiteWeight = mParam[1];
    out->linearityWhite = mParam[2];
    out->maxAdjustment = mParam[3];
    out->linearityBlack = mParam[4];
}

// The header last, as the host reads it to know the section is whole.
void CToneCurveDrv::MakeRGBYHistogram(const sRGBHistStats* stats, sCIspHistMetaData* out) const {
    if (!stats || !out) return;
    memcpy(out->red, stats->bins[0], sizeof out->red);
    memcpy(out->green, stats->bins[1], sizeof out->green);
    memcpy(out->blue, stats->bins[2], sizeof out->blue);
    // Comes from the last BuildHistogram, so that must have run on the same stats first; a sumOnly
    // call is enough.
    memcpy(out->sum, mSum, sizeof out->sum);
    out->header = kHistHeader;
}

// Values are not range-checked here; Targets and MakeCurves clamp what they derive from them.
// Unless manual mode is on, the next Process replaces mParam with the table values.
void CToneCurveDrv::SetCurveParam(int16_t blackLevel, int16_t whiteWeight, int16_t linearityWhite,
                                  int16_t maxAdjustment, int16_t linearityBlack) {
    const int16_t p[kParams] = {blackLevel, whiteWeight, linearityWhite, maxAdjustment, linearityBlack};
    memcpy(mParam, p, sizeof p);
    memcpy(mManualParam, p, sizeof p);
}

// Gives the parameters now in force, which in automatic mode are those of the last Process. Null
// pointers are skipped.
void CToneCurveDrv::GetCurveParam(int16_t* blackLevel, int16_t* whiteWeight, int16_t* linearityWhite,
                                  int16_t* maxAdjustment, int16_t* linearityBlack) const {
    int16_t* const out[kParams] = {blackLevel, whiteWeight, linearityWhite, maxAdjustment, linearityBlack};
    for (uint32_t p = 0; p < kParams; ++p)
        if (out[p]) *out[p] = mParam[p];
}

int CToneCurveDrv::SetLuxAdaptationTable(uint32_t param, const sToneCurveLuxAdapationTable* table,
                                         const sToneCurveLuxAdapationTableBias* bias) {
    // Everything is checked before anything is stored, so a refused table leaves the old table and
    // bias in place.
    if (param >= kParams || !table || table->count == 0 || table->count > kTablePoints) {
        CLogger::Print("%s: lux table %u of %u points refused\n", Name(), param, table ? table->count : 0u);
        return -1;
    }
    mTable[param] = *table;
    // A null bias keeps the one set earlier; it does not clear it.
    if (bias) mBias[param] = *bias;
    return 0;
}

int CToneCurveDrv::GetLuxAdaptationTable(uint32_t param, sToneCurveLuxAdapationTable* table,
                                         sToneCurveLuxAdapationTableBias* bias) const {
    if (param >= kParams) return -1;
    if (table) *table = mTable[param];
    if (bias) *bias = mBias[param];
    return 0;
}

void CToneCurveDrv::Info() const {
    CObject::Info();
    // The held state is printed, which can differ from the targets reported in mOut.
    CLogger::Print("  state.black=%d, state.scale=%d, state.slope0=%d state.slope1=%d\n", mState.black, mState.scale,
                   mState.slope0, mState.slope1);
    for (uint32_t p = 0; p < kParams; ++p) {
        if (!mTable[p].count) continue;
        CLogger::Print("\n");
        for (uint32_t i = 0; i < mTable[p].count && i < kTablePoints; ++i)
            CLogger::Print("  %s %4d  %8d  %8d\n", kParamNames[p], static_cast<int>(i), mTable[p].x[i], mTable[p].y[i]);
    }
}

}  // namespace tonecurve
