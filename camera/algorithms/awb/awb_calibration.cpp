// What the host asks of the white-balance core's calibration and what it
// gives for the flash and the paired cameras: the raw-to-XYZ matrices at
// 2800 K and 6500 K, the calibration gains, the flash white point's
// projection tuning and the paired cameras' colour-matching models.
#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_core.h"

namespace {

// The Planckian locus (CIE 1931 x, y) by mired: every 10 to 100, then
// every 25 to 600.
struct sMiredXY {
    float mired, x, y;
};
// Mired must rise from row to row without repeats: WhiteOfMired stops at the first row not below
// its input and divides by the gap to the row before.
constexpr sMiredXY kCct2xy[] = {
    {0, 0.240390f, 0.235122f},   {10, 0.242824f, 0.238658f},  {20, 0.245661f, 0.242726f},  {30, 0.248884f, 0.247275f},
    {40, 0.252473f, 0.252255f},  {50, 0.256411f, 0.257614f},  {60, 0.260680f, 0.263300f},  {70, 0.265261f, 0.269262f},
    {80, 0.270137f, 0.275450f},  {90, 0.275288f, 0.281813f},  {100, 0.280698f, 0.288306f}, {125, 0.295232f, 0.304806f},
    {150, 0.310981f, 0.321188f}, {175, 0.327662f, 0.336919f}, {200, 0.344992f, 0.351587f}, {225, 0.362685f, 0.364900f},
    {250, 0.380460f, 0.376685f}, {275, 0.398018f, 0.387006f}, {300, 0.414941f, 0.395480f}, {325, 0.431271f, 0.402267f},
    {350, 0.446984f, 0.407484f}, {375, 0.462055f, 0.411256f}, {400, 0.476459f, 0.413716f}, {425, 0.490170f, 0.415002f},
    {450, 0.503165f, 0.415256f}, {475, 0.515417f, 0.414656f}, {500, 0.526903f, 0.413265f}, {525, 0.537596f, 0.411235f},
    {550, 0.547473f, 0.408724f}, {575, 0.556507f, 0.405887f}, {600, 0.564675f, 0.402872f},
};
// The gain pair 2500 and 5000 K matches the ends between which GetNewCSensorCalGains blends, so
// the two must change together.
constexpr uint32_t kCalLowCct = 2500, kCalHighCct = 6500, kMatrixCcts[2] = {2800, 6500}, kGainCcts[2] = {2500, 5000};
constexpr float kD65[3] = {0.9505f, 1.0f, 1.0890f};
constexpr float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float kBradfordInv[9] = {0.98699f, -0.14705f, 0.15996f, 0.43231f, 0.51836f,
                                   0.04929f, -0.00853f, 0.04004f, 0.96849f};
constexpr float kSrgbToXyz[9] = {0.41238f, 0.357573f, 0.180452f, 0.21262f, 0.715139f,
                                 0.07215f, 0.019343f, 0.119212f, 0.950507f};
const sTuningCurvePoint kDefaultCcmStrength = {4, {5, 10, 30, 100}, {313, 341, 392, 455}};
constexpr float kQ16 = 65536.0f, kQ14 = 16384.0f;

// Row-major 3x3 product, a times b. `out` must be neither input, since elements are written while
// both inputs are still being read.
void Multiply(const float* a, const float* b, float* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// The white (X/Y, 1, Z/Y) of a mired on the locus, linear between rows.
void WhiteOfMired(float m, float* white) {
    const uint32_t n = sizeof kCct2xy / sizeof kCct2xy[0];
    // Starting at 1 and stopping at the last row keeps rows i - 1 and i inside the table for every
    // input. For 2800 K, m is 357.14, which lies between 350 and 375, so t is 0.286, x 0.4513 and
    // y 0.4086, and the white comes out as (1.105, 1, 0.343).
    uint32_t i = 1;
    while (i + 1 < n && kCct2xy[i].mired < m) ++i;
    const sMiredXY &lo = kCct2xy[i - 1], &hi = kCct2xy[i];
    float t = (m - lo.mired) / (hi.mired - lo.mired);
    // A mired past 600 keeps the last row's white instead of extrapolating off the locus.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float x = lo.x + t * (hi.x - lo.x), y = lo.y + t * (hi.y - lo.y);
    white[0] = x / y;
    white[1] = 1.0f;
    white[2] = (1.0f - x - y) / y;
}

// The cast drops the fraction toward zero, so the half takes the value's sign: 2.5 gives 3 and
// -2.5 gives -3.
int32_t RoundAway(float v) { return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f); }

}  // namespace

// Bradford adaptation between two XYZ whites: both are turned into cone responses, each response
// is scaled by destination over source, and the result is turned back to XYZ. The matrix applies
// to column vectors.
void CAWBAFE::GetAdaptationMatrix(const float* src, const float* dst, float* out) {
    float s[3] = {}, d[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            s[r] += kBradford[3 * r + c] * src[c];
            d[r] += kBradford[3 * r + c] * dst[c];
        }
    float scaled[9];
    for (int r = 0; r < 3; ++r) {
        // A zero source response gives factor 0 instead of a division by zero, and the limits 0
        // and 10 keep an extreme white from flipping or blowing up a channel.
        float k = s[r] != 0 ? d[r] / s[r] : 0.0f;
        k = k < 0 ? 0 : (k > 10 ? 10 : k);
        for (int c = 0; c < 3; ++c) scaled[3 * r + c] = k * kBradford[3 * r + c];
    }
    Multiply(kBradfordInv, scaled, out);
}

// Builds the matrix from right to left: channel gains, the colour matrix to linear sRGB, sRGB to
// XYZ, then adaptation from D65 to the locus white of the temperature. The colour matrix is never
// scaled down from its 4096 = 1.0, so the nine row-major results are in that scale too.
void CAWBAFE::GetRawRGBtoXYZCCM(uint32_t cctIn, int32_t* out) const {
    // The clamp gives 153.8 to 400 mired, well inside the locus table, so WhiteOfMired never has
    // to hold an end row for this caller.
    const uint32_t c = cctIn < kCalLowCct ? kCalLowCct : (cctIn > kCalHighCct ? kCalHighCct : cctIn);
    const float wx = GetColorRatioXFromCCT(c), wy = GetColorRatioYFromCCT(c);
    float gR = 1, gB = 1;
    ComputeChannelGainsfromHistWP(wx, wy, &gR, &gB);
    float white[3];
    WhiteOfMired(1e6f / static_cast<float>(c), white);
    int32_t q12[3][3];
    // Lux is `ccmLuxClip`, the strength curve is the default one and the desaturation factor is 1,
    // so the frame's own lux and a tuned strength curve do not enter the host's matrix.
    InterpCCMfromBases(wx, wy, ccmLuxClip, q12, &kDefaultCcmStrength, ccmBases, 1.0f);
    float ccm[9], a[9], as[9], m[9];
    for (int k = 0; k < 9; ++k) ccm[k] = static_cast<float>(q12[k / 3][k % 3]);
    // The sRGB matrix yields XYZ relative to D65, so the adaptation has to be applied after it, on
    // its left.
    GetAdaptationMatrix(kD65, white, a);
    Multiply(a, kSrgbToXyz, as);
    Multiply(as, ccm, m);
    for (int r = 0; r < 3; ++r) {
        // The gains act on raw input, so they scale columns: red the first, blue the third.
        // Green's gain is 1 and its column is only rounded.
        out[3 * r] = RoundAway(m[3 * r] * gR);
        out[3 * r + 1] = RoundAway(m[3 * r + 1]);
        out[3 * r + 2] = RoundAway(m[3 * r + 2] * gB);
    }
}

void CAWBAFE::GetCalibrationMatrix(uint32_t* cct1, uint32_t* cct2, int32_t* m1, int32_t* m2) const {
    *cct1 = kMatrixCcts[0];
    *cct2 = kMatrixCcts[1];
    // Each output must have room for nine values; the temperatures reported above belong to m1 and
    // m2 in this order.
    GetRawRGBtoXYZCCM(kMatrixCcts[0], m1);
    GetRawRGBtoXYZCCM(kMatrixCcts[1], m2);
}

// The biases are handed over unchanged in 2.14, in the order SensorCalBiasSet takes them: red and
// blue for the low temperature, then red and blue for the high one.
void CAWBAFE::GetCalibrationGain(uint16_t* lo, uint16_t* hi, uint16_t* r1, uint16_t* b1, uint16_t* r2,
                                 uint16_t* b2) const {
    *lo = static_cast<uint16_t>(kGainCcts[0]);
    *hi = static_cast<uint16_t>(kGainCcts[1]);
    *r1 = sensorCalBias[0];
    *b1 = sensorCalBias[1];
    *r2 = sensorCalBias[2];
    *b2 = sensorCalBias[3];
}

// ---- the flash white point's projection tuning ----

namespace {

constexpr sDualLEDsWhitePointProjectionConfig MakeDefaultProjection() {
    sDualLEDsWhitePointProjectionConfig c{};
    const float raw[9] = {1.55838f,   0.141241f, 0.195629f,  0.57351f, 0.826421f,
                          -0.236114f, 0.116685f, -0.390855f, 2.167791f};
    const float xyz[9] = {0.706294f, -0.159049f, -0.081062f, -0.528217f, 1.394704f,
                          0.199578f, -0.133256f, 0.260028f,  0.501647f};
    const float ccm[6][5] = {{0.266144f, -0.19893f, 0.872907f, 0.340154f, 0.358098f},
                             {2.548137f, -0.15744f, -3.454202f, -0.366267f, -0.233195f},
                             {0.066965f, -0.085561f, -0.892149f, 0.163583f, -0.155821f},
                             {-2.598789f, 0.52977f, 3.593017f, -0.096704f, 0.244886f},
                             {18.48587f, -3.414781f, -22.62213f, -0.217525f, -1.22462f},
                             {-20.04677f, 3.672081f, 24.99414f, 0.509046f, 1.484707f}};
    // One row per polynomial, six coefficients each. The host's record holds the same table
    // transposed, see SetFlashProjectionConfig.
    const float poly[6][6] = {{0.696649f, -1.477737f, 1.31629f, -0.613253f, 0.288203f, 0.333677f},
                              {0.267791f, -0.569275f, 0.521184f, -0.24725f, 0.125211f, 0.343554f},
                              {-0.540609f, 1.347359f, -1.256208f, 0.506737f, -0.057139f, 0.006991f},
                              {0.191327f, -0.531455f, 0.528214f, -0.211425f, 0.005849f, 0.021479f},
                              {16.48679f, -44.01702f, 40.37547f, -14.11209f, 1.43527f, 0.834665f},
                              {-4.895515f, -14.85024f, 48.95069f, -35.74981f, 6.236895f, 0.369728f}};
    // Each point is a pair whose first value rises along its curve.
    const float curves[4][3][2] = {{{0.2f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.25f}},
                                   {{0.0f, 1.0f}, {0.0018f, 0.5f}, {0.0036f, 0.3f}},
                                   {{0.2f, 0.5f}, {0.5f, 0.75f}, {1.0f, 1.0f}},
                                   {{0.0f, 0.0f}, {0.3f, 0.05f}, {0.45f, 0.2f}}};
    for (int i = 0; i < 9; ++i) {
        c.rawToXyz[i] = raw[i];
        c.xyzToRaw[i] = xyz[i];
    }
    for (int e = 0; e < 6; ++e)
        for (int k = 0; k < 5; ++k) c.flashCcmCoef[e][k] = ccm[e][k];
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 6; ++k) c.ellipsePoly[p][k] = poly[p][k];
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) {
            c.curves[v][k][0] = curves[v][k][0];
            c.curves[v][k][1] = curves[v][k][1];
        }
    c.useAllLuxRatios = 1;
    c.blendFlashCcm = 1;
    return c;
}

// Copying the bytes allows a record at any alignment; the value is taken in the machine's byte
// order.
int32_t S32(const uint8_t* p, unsigned at) {
    int32_t v;
    memcpy(&v, p + at, 4);
    return v;
}
int16_t S16(const uint8_t* p, unsigned at) {
    int16_t v;
    memcpy(&v, p + at, 2);
    return v;
}

// Byte layout of the host's record: 9 + 9 + 30 matrix words fill 0 to 191, 36 polynomial words
// reach 335, four curves of 26 bytes reach 439, and two flag bytes follow. The record must
// therefore hold at least 442 bytes.
constexpr unsigned kMatrixWords = 48, kPolyAt = 192, kCurvesAt = 336, kCurveBytes = 26, kFlagsAt = 440;

}  // namespace

// The initialiser is a constant expression, so the tuning is ready before constructors of static
// objects run.
const sDualLEDsWhitePointProjectionConfig kDefaultFlashProjection = MakeDefaultProjection();

// The host's Q16.16 words and Q2.14 curve points; of each curve its first
// points up to its count (at most three) replace the tuning's.
void CAWBAFE::SetFlashProjectionConfig(const uint8_t* record) {
    // A null record leaves the current tuning as it is.
    if (!record) return;
    sDualLEDsWhitePointProjectionConfig& c = flashProjection;
    for (unsigned i = 0; i < kMatrixWords; ++i) {
        const float v = static_cast<float>(S32(record, 4 * i)) / kQ16;
        // Words 18 to 47 fill the flash matrix coefficients five to a row: word 18 goes to [0][0]
        // and word 47 to [5][4].
        if (i < 9) c.rawToXyz[i] = v;
        else if (i < 18) c.xyzToRaw[i - 9] = v;
        else c.flashCcmCoef[(i - 18) / 5][(i - 18) % 5] = v;
    }
    // The record runs coefficient by coefficient and the tuning polynomial by polynomial, so the
    // indices swap: the word at byte 224 (j = 1, k = 2) lands in ellipsePoly[2][1].
    for (unsigned j = 0; j < 6; ++j)
        for (unsigned k = 0; k < 6; ++k)
            c.ellipsePoly[k][j] = static_cast<float>(S32(record, kPolyAt + 24 * j + 4 * k)) / kQ16;
    for (unsigned v = 0; v < 4; ++v) {
        const unsigned at = kCurvesAt + kCurveBytes * v;
        // A curve has its count in byte 0, first values from byte 2 and second values from byte
        // 14, which leaves six slots for each. Only three are used. A count of 0 keeps the whole
        // curve, and points past the count keep what they held.
        const unsigned n = record[at] < 3 ? record[at] : 3;
        for (unsigned k = 0; k < n; ++k) {
            c.curves[v][k][0] = static_cast<float>(S16(record, at + 2 + 2 * k)) / kQ14;
            c.curves[v][k][1] = static_cast<float>(S16(record, at + 14 + 2 * k)) / kQ14;
        }
    }
    // Unlike the curves, both flags are replaced by every record; any non-zero byte counts as on.
    c.useAllLuxRatios = record[kFlagsAt] != 0;
    c.blendFlashCcm = record[kFlagsAt + 1] != 0;
}

// ---- the paired cameras' colour-matching models ----

const sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry kDefaultColorMatchingModel = {
    0x12141, 7761, 56417, -317, 21081, -2348, 53785};

// The checks come before the first write, so a refused list leaves the earlier models and count in
// place. A count of 0 is valid even with a null pointer and empties the list; the old entries stay
// in the array but lie past the count.
int CAWBAFE::SetSlaveCameraListColorMatchingModel(
    uint32_t count, const sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry* models) {
    if (count > kAwbSlaveModels || (count && !models)) return -1;
    slaveModelCount = count;
    for (uint32_t i = 0; i < count; ++i) slaveModel[i] = models[i];
    return 0;
}
