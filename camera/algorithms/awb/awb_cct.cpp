// Colour temperature of a white point and back (in mired over the x-to-CCT
// table), the colour matrix of a white point from the six bases, its
// output colour space, and the calibration gains at a temperature.
#include <math.h>

#include "camera/algorithms/awb/awb_core.h"

namespace {

// The rows of both tables sum to about 1, so a colour matrix whose rows each sum to 4096 still
// maps neutral to neutral after the conversion.
constexpr float kP3[3][3] = {{0.8225f, 0.1774f, 0.0f}, {0.0332f, 0.9669f, 0.0f}, {0.0171f, 0.0724f, 0.9108f}};
constexpr float k2020[3][3] = {{0.6274f, 0.3293f, 0.0433f}, {0.0691f, 0.9195f, 0.0114f}, {0.0164f, 0.0880f, 0.8956f}};

// Rounds halves away from zero and caps the top at 16383, just under 4.0 with 4096 as 1.0.
int32_t RoundQ12(float v) {
    if (v >= 0) return v > 16383 ? 16383 : static_cast<int32_t>(v + 0.5f);
    return static_cast<int32_t>(v - 0.5f);
}

}  // namespace

// Table rows hold x and y times 256 and the temperature, with x falling as the temperature rises.
// Interpolation is in mired: between rows of x 300 at 3000 K and x 200 at 5000 K, an x of 250
// gives 266.7 mired, so 3750 K and not 4000.
uint32_t CAWBAFE::GetCCTFromColorRatio(float x, const uint16_t (*lut)[3]) const {
    const uint32_t n = x2CctCount < 1 ? 1 : x2CctCount > kAwbX2CctEntries ? kAwbX2CctEntries : x2CctCount;
    const int32_t a = static_cast<int32_t>(floorf(x * 256 + 0.5f));
    if (a >= lut[0][0]) return lut[0][2];
    if (a <= lut[n - 1][0]) return lut[n - 1][2];
    uint32_t i = 0;
    while (i + 1 < n && !(lut[i][0] > a && a >= lut[i + 1][0])) ++i;
    // Reached only if no pair of rows encloses the value, which cannot happen while x falls along
    // the table.
    if (i + 1 >= n) return lut[n - 1][2];
    const float m0 = 1e6f / lut[i][2], m1 = 1e6f / lut[i + 1][2];
    const int32_t dx = lut[i + 1][0] - lut[i][0];
    const float m = m0 + (dx ? (m1 - m0) * (a - lut[i][0]) / dx : 0);
    return static_cast<uint32_t>(floorf(1e6f / m + 0.5f));
}

namespace {

// The inverse of GetCCTFromColorRatio, also linear in mired, so the two agree: 3750 K between the
// same two rows gives 250 / 256 again. `col` picks x (0) or y (1), and temperatures past the table
// take its end rows.
float FromCct(const uint16_t (*lut)[3], uint32_t n, uint32_t cct, int col) {
    if (cct <= lut[0][2]) return lut[0][col] / 256.0f;
    if (cct >= lut[n - 1][2]) return lut[n - 1][col] / 256.0f;
    uint32_t d = 1;
    while (d < n - 1 && lut[d][2] < cct) ++d;
    const float m = 1e6f / cct, m0 = 1e6f / lut[d - 1][2], m1 = 1e6f / lut[d][2];
    const float v0 = lut[d - 1][col], v1 = lut[d][col];
    return (v0 + (m1 != m0 ? (v1 - v0) * (m - m0) / (m1 - m0) : 0)) / 256;
}

}  // namespace

float CAWBAFE::GetColorRatioXFromCCT(uint32_t c) const {
    // The count is held between 1 and the table's size, so a wrong count cannot index outside the
    // table.
    const uint32_t n = x2CctCount < 1 ? 1 : x2CctCount > kAwbX2CctEntries ? kAwbX2CctEntries : x2CctCount;
    return FromCct(x2CctLut, n, c, 0);
}

float CAWBAFE::GetColorRatioYFromCCT(uint32_t c) const {
    const uint32_t n = x2CctCount < 1 ? 1 : x2CctCount > kAwbX2CctEntries ? kAwbX2CctEntries : x2CctCount;
    return FromCct(x2CctLut, n, c, 1);
}

// The first five bases form a quadratic in x and y; the sixth is weighted by the lux strength and
// `desat`. An empty strength curve gives weight 0 and drops the sixth.
void CAWBAFE::InterpCCMfromBases(float x, float y, float luxIn, int32_t (*out)[3], const sTuningCurvePoint* s,
                                 const int16_t (*b)[9], float desat) const {
    float f = 0;
    // Below the second point the weight is blended on the unrounded lux. With the default curve,
    // 7.5 lux lies halfway from 5 to 10, so the weight is (313 + 341) / 2 / 256 = 1.277.
    if (s->count >= 2 && luxIn < s->x[1]) {
        const float span = static_cast<float>(s->x[1]) - static_cast<float>(s->x[0]);
        float t = span != 0 ? (luxIn - s->x[0]) / span : 1;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        f = ((1 - t) * s->y[0] + t * s->y[1]) / 256;
    } else if (s->count >= 1) {
        const uint32_t last = s->x[(s->count > kAwbCurvePoints ? kAwbCurvePoints : s->count) - 1];
        float l = floorf(luxIn + 0.5f);
        l = l < s->x[0] ? s->x[0] : l > last ? last : l;
        f = calculateWeightFromTuningTable(s, static_cast<uint32_t>(l));
    }
    float m[9];
    for (int k = 0; k < 9; ++k)
        m[k] = b[0][k] + b[1][k] * x / 16 + b[2][k] * y / 16 + b[3][k] * x * x / 256 + b[4][k] * y * y / 256 +
               f * desat * b[5][k];
    for (int r = 0; r < 3; ++r) {
        // Scaling each row to a sum of 4096 keeps white neutral: 2000, -500, 500 becomes 4096,
        // -1024, 1024. A row summing to 0 becomes the identity's row.
        const float sum = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
        for (int c = 0; c < 3; ++c) out[r][c] = sum != 0 ? RoundQ12(m[3 * r + c] * 4096 / sum) : (r == c ? 4096 : 0);
    }
}

void CAWBAFE::RGBColorSpaceConversion(uint32_t space, int32_t (*ccm)[3]) {
    if (space != kAWBColorspaceP3 && space != kAWBColorspace2020) return;
    const float(*t)[3] = space == kAWBColorspaceP3 ? kP3 : k2020;
    // The matrix is converted in place and every output row needs all three input rows, hence the
    // copy.
    int32_t in[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) in[r][c] = ccm[r][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const float v = t[r][0] * in[0][c] + t[r][1] * in[1][c] + t[r][2] * in[2][c];
            ccm[r][c] = RoundQ12(v);
        }
}

void CAWBAFE::GetNewCSensorCalGains(uint16_t* r, uint16_t* b, uint32_t cct, const uint16_t cal[4]) {
    // The clamp also keeps the unsigned differences below from wrapping. The blend is linear in
    // kelvin: 3000 K takes 2000 / 2500 of the low pair and 500 / 2500 of the high one.
    const uint32_t c = cct < 2500 ? 2500 : cct > 5000 ? 5000 : cct;
    *r = static_cast<uint16_t>(((5000 - c) * cal[0] + (c - 2500) * cal[2]) / 2500);
    *b = static_cast<uint16_t>(((5000 - c) * cal[1] + (c - 2500) * cal[3]) / 2500);
}
