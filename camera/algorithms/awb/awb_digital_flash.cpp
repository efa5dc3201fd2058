// The white balance of a digital-flash frame: a single-shot estimate of
// the frame's own histogram beside the running one; in low light pulled
// toward the flash's region of the histogram (or toward cool light), and
// the gains, calibration, colour temperature and matrix of that white
// point in the frame's record and host section.
#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_ridez.h"

namespace {

// Saturates at 65535, so an oversized product does not wrap to a small gain.
uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }

// Fixed point with 4096 as 1.0: a gain of 1.5 becomes 6144. Results below 2048 (half gain) are
// raised to it, and a NaN, failing the negated comparison, also gives 2048.
uint16_t GainQ12(float g) {
    const float r = floorf(g * 4096 + 0.5f);
    return !(r >= 2048) ? 2048 : r > 65535 ? 65535 : static_cast<uint16_t>(r);
}

uint16_t Q8(float v) {
    const float r = floorf(v * 256 + 0.5f);
    return !(r > 0) ? 0 : r > 65535 ? 65535 : static_cast<uint16_t>(r);
}

// The cap is the largest float below 2^32. Converting anything larger, negative or NaN straight to
// uint32_t would be undefined.
uint32_t Input(float v) { return !(v > 0) ? 0 : v > 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(v); }

// The room is tested by subtraction, because at + sizeof v could wrap. A null section, or a field
// that does not fit whole, is skipped silently, and memcpy copes with unaligned offsets.
template <class T>
void Put(uint8_t* h, uint32_t bytes, uint32_t at, T v) {
    if (h && at <= bytes && bytes - at >= sizeof v) memcpy(h + at, &v, sizeof v);
}

// The inputs of the share and distance tables are in 1/256: 128 is half the histogram's mass in
// kShare, and 2560 is ten bins in kDistance, where the pull has faded to 0.
constexpr sTuningCurvePoint kShare = {3, {51, 128, 204}, {0, 128, 255}};
constexpr sTuningCurvePoint kDistance = {4, {0, 512, 1280, 2560}, {255, 204, 128, 0}};
constexpr sTuningCurvePoint kCooler = {5, {3500, 4000, 5000, 6000, 8000}, {0, 31, 62, 94, 125}};
constexpr sTuningCurvePoint kByLux = {3, {0, 5, 10}, {256, 204, 0}};
constexpr uint16_t kLowLuxLevel = 9;

}  // namespace

// The estimate runs on the frame's histogram with a fresh internal record,
// its white point kept apart from the running one.
void CAWBAFERidez::DigitalFlashEstimate() {
    sAWBInternalParams& p = digitalFlashScratch;
    memset(&p, 0, sizeof p);
    p.luxLevel = internal.luxLevel;
    p.estimateValid = internal.estimateValid;
    p.singleShot = 1;
    // ComputeAWBGainsCore leaves its result in whitePoint, which also holds the running estimate.
    // The running value is therefore saved, the result picked up and the old value put back;
    // without this a flash frame would disturb the running white balance.
    const float kept[2] = {whitePoint[0], whitePoint[1]};
    ComputeAWBGainsCore(&currentHist[0][0], framePoints, &p);
    const float result[2] = {whitePoint[0], whitePoint[1]};
    whitePoint[0] = kept[0], whitePoint[1] = kept[1];
    // Above level 9 the plain estimate is taken as it is, and digitalFlashResult keeps its earlier
    // values.
    if (p.luxLevel > kLowLuxLevel) {
        digitalFlashWP[0] = result[0], digitalFlashWP[1] = result[1];
        return;
    }
    digitalFlashResult[4] = result[0], digitalFlashResult[5] = result[1];
    p.estimatedWhitePoint[0] = result[0], p.estimatedWhitePoint[1] = result[1];
    // The pulled point is worked out in place, so estimatedWhitePoint has to hold the plain
    // estimate before this call.
    ComputeDigitalFlashAWB(&currentHist[0][0], &p);
    digitalFlashResult[6] = p.estimatedWhitePoint[0], digitalFlashResult[7] = p.estimatedWhitePoint[1];
    const float F = calculateWeightFromTuningTable(&kByLux, p.luxLevel);
    // Blends the plain and the pulled estimate. With F at 0.75, a plain x of 20 and a pulled x of
    // 24 give 23.
    for (int k = 0; k < 2; ++k) digitalFlashWP[k] = (1 - F) * result[k] + F * p.estimatedWhitePoint[k];
}

// Sums the histogram once for the total and two regions bounded by colour-temperature columns and
// projection rows. The share in the wide region decides the main pull; the cool region's share is
// used when the first weight is 0. The result replaces p->estimatedWhitePoint.
void CAWBAFERidez::ComputeDigitalFlashAWB(const uint32_t* hist, sAWBInternalParams* p) const {
    const auto X = [this](uint32_t cct) { return GetColorRatioXFromCCT(cct); };
    const float yA = projectionPoints[29][1] / 256.0f, yB = projectionPoints[4][1] / 256.0f + 0.5f;
    const int32_t c0 = static_cast<int32_t>(lroundf(X(20000))), c1 = static_cast<int32_t>(lroundf(X(2200)));
    const int32_t cool = static_cast<int32_t>(lroundf(X(8000)));
    const int32_t jA = static_cast<int32_t>(lroundf(yA)), jB = static_cast<int32_t>(truncf(yB));
    double m = 0, o = 0, l = 0, sx = 0, sy = 0;
    for (int32_t j = 0; j < static_cast<int32_t>(kAwbBins); ++j)
        for (int32_t c = 0; c < static_cast<int32_t>(kAwbBins); ++c) {
            const double v = hist[j * kAwbBins + c];
            m += v;
            if (c >= c0 && c <= c1 && j > jA) o += v, sx += v * (c + 0.5), sy += v * (j + 0.5);
            if (c > c0 && c < cool && j > jB) l += v;
        }
    float* w = p->estimatedWhitePoint;
    // An empty histogram would make the shares below divide by zero. It and an invalid estimate
    // both give a fixed point at 3500 K on the row yA.
    if (m < 1 || !p->estimateValid) {
        w[0] = X(3500), w[1] = yA;
        return;
    }
    // A region holding 300 of 1000 counts gives 76 after truncation, between the table's first two
    // points.
    const float r = calculateWeightFromTuningTable(&kShare, Input(static_cast<float>(o / m * 256)));
    const float t = calculateWeightFromTuningTable(&kShare, Input(static_cast<float>(l / m * 256)));
    if (r > 0) {
        // The region's centre of mass is moved onto the projection line first, so that its colour
        // temperature is read from a point on that line.
        float left, right, x = static_cast<float>(sx / o), y = static_cast<float>(sy / o);
        const float px = ComputeProjection(0, &left, &right, &x, &y, projectionPoints);
        const uint32_t C = GetCCTFromColorRatio(px, x2CctLut);
        const float drop = roundf(calculateWeightFromTuningTable(&kCooler, C) * 4096);
        // A drop larger than C would go negative in the conversion to unsigned, so 0 is passed
        // instead.
        const float Xt = X(C > drop ? static_cast<uint32_t>(C - drop) : 0);
        // Both axes move one way: y down toward yA, x up toward Xt. A point already past its goal
        // stays put.
        if (w[1] > yA) {
            const float J = r * calculateWeightFromTuningTable(&kDistance, Input((w[1] - yA) * 256));
            w[1] = w[1] * (1 - J) + J * yA;
        }
        if (Xt > w[0]) {
            const float K = r * calculateWeightFromTuningTable(&kDistance, Input((Xt - w[0]) * 256));
            w[0] = w[0] * (1 - K) + K * Xt;
        }
    } else if (t > 0 && X(8000) > w[0]) {
        // A weighted mean toward the 8000 K column, leaving y alone: with D at 0.25, x at 100 and
        // the column at 104, x becomes 101.
        const float D = t * calculateWeightFromTuningTable(&kDistance, Input((X(8000) - w[0]) * 256));
        w[0] = X(8000) * D + w[0] * (1 - D);
    }
}

// Reads digitalFlashWP, so DigitalFlashEstimate has to run first for the same frame. The record m
// and the section h are filled independently, and either may be null.
void CAWBAFERidez::GetOneFrameAWBMetaData(sAWBMetaData* m, uint8_t* h, uint32_t bytes) {
    const float x = digitalFlashWP[0], y = digitalFlashWP[1];
    const uint32_t cct = GetCCTFromColorRatio(x, x2CctLut);
    uint16_t cal[2] = {0x4000, 0x4000};
    GetNewCSensorCalGains(&cal[0], &cal[1], cct, sensorCalBias);
    float gr = 0, gb = 0;
    ComputeChannelGainsfromHistWP(x, y, &gr, &gb);
    const uint16_t R = GainQ12(gr), B = GainQ12(gb);
    // Calibration gains have 14 fraction bits, so 0x4000 leaves a gain unchanged. 6144 with 0x5000
    // gives 7680; the product is 64-bit and the result saturates.
    const auto calibrated = [](uint32_t g, uint32_t c) { return U16(static_cast<uint32_t>((uint64_t{g} * c) >> 14)); };
    const uint16_t Rc = calibrated(R, cal[0]), Bc = calibrated(B, cal[1]);
    // Green's fixed 4096 takes part in both extremes, so the range covers all channels even when
    // red and blue lie on the same side of it.
    const uint32_t hi = Rc > Bc ? (Rc > 4096 ? Rc : 4096) : (Bc > 4096 ? Bc : 4096);
    const uint32_t lo = Rc < Bc ? (Rc < 4096 ? Rc : 4096) : (Bc < 4096 ? Bc : 4096);
    const uint16_t range = lo ? U16(hi * 4096 / lo) : 0;
    int32_t c[3][3];
    InterpCCMfromBases(x, y, lux, c, &ccmStrength, ccmBases, ccmDesatFactor);
    int32_t out[3][3];
    memcpy(out, c, sizeof out);
    RGBColorSpaceConversion(rgbColorSpace, out);
    if (m) {
        const uint16_t pre[4] = {R, 4096, 4096, B}, gain[4] = {Rc, 4096, 4096, Bc};
        memcpy(m->dfPreGain, pre, sizeof pre);
        memcpy(m->dfGain, gain, sizeof gain);
        // Dividing by the range brings the largest gain to 4096, short of rounding and saturation.
        // Rc 8192 and Bc 6144 give a range of 8192 and normalised gains of 4096, 2048, 2048 and
        // 3072. A zero range gives zeros.
        const uint16_t g = range ? U16((1u << 24) / range) : 0;
        const uint16_t norm[4] = {range ? U16(Rc * 4096u / range) : uint16_t{0}, g, g,
                                  range ? U16(Bc * 4096u / range) : uint16_t{0}};
        memcpy(m->dfNormGain, norm, sizeof norm);
        m->dfGainRange = range;
        m->dfGainUnit = 0x4000;
        m->dfCct = cct;
        memcpy(m->dfColorCalGain, cal, sizeof cal);
        for (int k = 0; k < 9; ++k) m->dfCcm[k] = static_cast<int16_t>(out[k / 3][k % 3] & 0xFFFF);
        m->digitalFlashValid = 1;
    }
    // The section takes the gains before calibration with the calibration beside them, and the
    // matrix c before the colour-space conversion, whereas the record takes out. The last
    // coefficient ends at byte 604; a shorter section receives just the fields that fit.
    Put<uint16_t>(h, bytes, 570, 1);
    Put<uint16_t>(h, bytes, 572, Q8(x));
    Put<uint16_t>(h, bytes, 574, Q8(y));
    Put<uint16_t>(h, bytes, 576, cal[0]);
    Put<uint16_t>(h, bytes, 578, cal[1]);
    Put<uint16_t>(h, bytes, 580, R);
    Put<uint16_t>(h, bytes, 582, 4096);
    Put<uint16_t>(h, bytes, 584, B);
    for (uint32_t k = 0; k < 9; ++k)
        Put<uint16_t>(h, bytes, 586 + 2 * k, static_cast<uint16_t>(c[k / 3][k % 3] & 0xFFFF));
}
