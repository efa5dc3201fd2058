/*
 * Moves the core's white point towards the colour of a two-LED flash and blends its colour matrix
 * to suit. ProjectFlashWP takes copies of the core's gains and matrix, corrects the LED
 * calibration, and has ParamInit place an ellipse of flash colours for the LED ratio.
 * WhitePointProject, which relies on that ellipse, then finds its nearest point and mixes it in by
 * a share drawn from distance and light ratios. Results reach the core and the flash state only
 * when the whole projection succeeds.
 */
#include "camera/algorithms/awb/awb_flash_wp.h"

#include <math.h>

#include "camera/algorithms/awb/awb_slave_match.h"
#include "framework/log/logger.h"

namespace awbflash {
namespace {

enum { kAmbient = 0, kDistance = 1, kExponent = 2 };
constexpr float kMaxCcmBlend = 0.4f;
// Twelve points of a circle of diameter 1 at 30 degree steps, the first repeated so that edge s to
// s + 1 closes the ring. Scaling by the full axes gives a polygon inscribed in the ellipse.
constexpr float kPolygon[13][2] = {
    {-0.5f, 0}, {-0.4330127f, -0.25f}, {-0.25f, -0.4330127f}, {0, -0.5f}, {0.25f, -0.4330127f}, {0.4330127f, -0.25f},
    {0.5f, 0},  {0.4330127f, 0.25f},   {0.25f, 0.4330127f},   {0, 0.5f},  {-0.25f, 0.4330127f}, {-0.4330127f, 0.25f},
    {-0.5f, 0}};

bool Finite(float v) { return v == v && v < 3.0e38f && v > -3.0e38f; }
bool Usable(float v) { return Finite(v) && v != 0; }

// Six coefficients, highest power first: c[5] is the value at r = 0, and the sum of all six the
// value at r = 1.
float Horner(const float* c, float r) {
    float v = 0;
    for (int i = 0; i < 6; ++i) v = v * r + c[i];
    return v;
}

void Mul(const float* m, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

// Chromaticity of M x v; false when X + Y + Z is 0 or not finite.
bool Chromaticity(const float* M, const float* v, float* x, float* y, float* Y) {
    float xyz[3];
    Mul(M, v, xyz);
    const float s = xyz[0] + xyz[1] + xyz[2];
    if (!Usable(s)) return false;
    *x = xyz[0] / s;
    *y = xyz[1] / s;
    if (Y) *Y = xyz[1];
    return Finite(*x) && Finite(*y);
}

// G / R and G / B of the point (x, y) at luminance L; false on a zero.
bool GainsOf(const float* toRaw, float x, float y, float L, float* gR, float* gB) {
    if (!Usable(y)) return false;
    const float xyz[3] = {x * L / y, L, (1 - x - y) * L / y};
    float rgb[3];
    Mul(toRaw, xyz, rgb);
    if (!Usable(rgb[0]) || !Usable(rgb[2]) || !Finite(rgb[1])) return false;
    *gR = rgb[1] / rgb[0];
    *gB = rgb[1] / rgb[2];
    return Finite(*gR) && Finite(*gB);
}

// The divisor is the largest of v, level and 1, so it is never zero: v 100 against level 400 gives
// 0.25, while 300 against 100 gives 1.
float Ratio(uint32_t v, uint32_t level, float numerator) {
    const uint32_t d = v > level ? v : level;
    return numerator / static_cast<float>(d ? d : 1);
}

// Fixed point with 4096 as 1.0, rounded and held to 0.5 up to just under 16: 1.5 becomes 6144. The
// argument must not be NaN, which would pass both limits into the cast.
uint32_t Gain12(float g) {
    const float v = truncf(g * 4096 + 0.5f);
    return v < 2048 ? 2048 : v > 65535 ? 65535 : static_cast<uint32_t>(v);
}

}  // namespace

// Three points with ascending inputs, flat beyond the ends. With (0, 0), (10, 0.5), (20, 1), input
// 15 uses the second segment and gives 0.75. Two points at the same input form a step and yield
// the later value instead of dividing by zero.
float Curve(const float (*p)[2], float in) {
    const int lo = in < p[1][0] ? 0 : 1, hi = lo + 1;
    float v;
    if (p[hi][0] == p[lo][0]) {
        v = p[hi][1];
    } else {
        float t = (in - p[lo][0]) / (p[hi][0] - p[lo][0]);
        t = t < 0 ? 0 : t > 1 ? 1 : t == t ? t : 0;
        v = (1 - t) * p[lo][1] + t * p[hi][1];
    }
    return v < 0 ? 0 : v > 1 ? 1 : v == v ? v : 0;
}

CDualLEDsWhitePointProjector::CDualLEDsWhitePointProjector() : config(&kDefaultFlashProjection) {}

void CDualLEDsWhitePointProjector::ParamInit(float s, float ratio, uint32_t type, const sPerModuleLEDCalibData* calib,
                                             const sDualLEDsWhitePointProjectionConfig* given) {
    // Only these types replace the configuration; others keep the one already held. The pointer
    // itself is stored, so the given object must outlive the projector's use of it.
    if ((type == 0 || type == 10 || type == 11) && given) config = given;
    ledRatio = ratio < 1 ? ratio : 1;
    if (!Finite(ledRatio)) ledRatio = 0;
    const float r = ledRatio;
    const sDualLEDsWhitePointProjectionConfig& c = *config;
    centreX = Horner(c.ellipsePoly[0], r);
    centreY = Horner(c.ellipsePoly[1], r);
    axisA = Horner(c.ellipsePoly[2], r);
    axisB = Horner(c.ellipsePoly[3], r);
    cosTheta = Horner(c.ellipsePoly[4], r);
    sinTheta = Horner(c.ellipsePoly[5], r);
    strength = s;
    if (!calib || !calib->valid) return;
    float x1, y1, x2, y2;
    const float v1[3] = {calib->led1RG, 1, calib->led1BG};
    // LED 2 is scaled to red 1 where LED 1 has green 1. Chromaticity divides the scale out, so 0.5
    // and 0.8 as {1, 2, 1.6} mean the same colour as {0.5, 1, 0.8}.
    const float v2[3] = {1, calib->led2RG ? 1 / calib->led2RG : 0, calib->led2RG ? calib->led2BG / calib->led2RG : 0};
    // A calibration that names no colour keeps the tuned centre.
    if (!Usable(calib->led2RG) || !Chromaticity(c.rawToXyz, v1, &x1, &y1, nullptr) ||
        !Chromaticity(c.rawToXyz, v2, &x2, &y2, nullptr))
        return;
    centreX = (1 - r) * x1 + r * x2;
    centreY = (1 - r) * y1 + r * y2;
    // Around a measured centre the tuned ellipse shrinks to a quarter, with a floor that keeps the
    // later divisions by the axes valid: 0.08 becomes 0.02, and 0.02 becomes 0.01.
    axisA = fmaxf(0.25f * axisA, 0.01f);
    axisB = fmaxf(0.25f * axisB, 0.01f);
}

// The gains and the matrix are both input and output. Every check that can fail comes before the
// first write through a pointer, so false leaves all the caller's values as they were.
bool CDualLEDsWhitePointProjector::WhitePointProject(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                     uint32_t f, float* gainR, float* gainB, float* flashGainR,
                                                     float* flashGainB, float* ccm, float* share) const {
    const sDualLEDsWhitePointProjectionConfig& k = *config;
    if (!Usable(*gainR) || !Usable(*gainB) || !Usable(axisA) || !Usable(axisB)) return false;
    const float raw[3] = {1 / *gainR, 1, 1 / *gainB};
    float x, y, L;
    if (!Chromaticity(k.rawToXyz, raw, &x, &y, &L)) return false;
    const float dx = x - centreX, dy = y - centreY;
    float u = cosTheta * dx - sinTheta * dy, v = sinTheta * dx + cosTheta * dy;
    // The axes are full lengths, hence the factor 4: with axisA 0.1 and v = 0, u = 0.06 gives 1.44
    // and is outside. A point inside is its own projection.
    if (((u / axisA) * (u / axisA) + (v / axisB) * (v / axisB)) * 4 > 1) {
        float best = 0, bu = u, bv = v;
        for (int s = 0; s < 12; ++s) {
            const float ax = axisA * kPolygon[s][0], ay = axisB * kPolygon[s][1];
            const float ex = axisA * kPolygon[s + 1][0] - ax, ey = axisB * kPolygon[s + 1][1] - ay;
            const float len = ex * ex + ey * ey;
            // The foot of the perpendicular, clamped to the edge's ends; an edge of no length
            // falls back to its start point.
            float t = len > 0 ? ((u - ax) * ex + (v - ay) * ey) / len : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            const float fx = ax + t * ex, fy = ay + t * ey;
            const float dist = (u - fx) * (u - fx) + (v - fy) * (v - fy);
            if (s == 0 || dist < best) best = dist, bu = fx, bv = fy;
        }
        u = bu, v = bv;
    }
    // Rotates back with the transposed matrix, which undoes the first rotation as long as cosTheta
    // and sinTheta form a unit pair.
    const float px = centreX + cosTheta * u + sinTheta * v, py = centreY - sinTheta * u + cosTheta * v;
    float E = Ratio(a, d, static_cast<float>(a > 1 ? a : 1));
    if (k.useAllLuxRatios) {
        const float E2 = Ratio(b, e, static_cast<float>(b > 1 ? b : 1));
        const float E3 = Ratio(c, f, c == 0 ? 0.2f : c == 1 ? 0.4f : static_cast<float>(c));
        E = fminf(E, fminf(E2, E3));
    }
    // The distance stays squared, so the distance curve's inputs are squared chromaticity units.
    const float W = (x - px) * (x - px) + (y - py) * (y - py);
    const float F = Curve(k.curves[kDistance], W), G = Curve(k.curves[kAmbient], E), H = Curve(k.curves[kExponent], E);
    // With strength 1, F 0.25, H 0.5 and G 0.8 the share is 0.4: the white point goes 40% of the
    // way to the projected point.
    const float I = strength * powf(F, H) * G;
    float fR, fB, sR, sB;
    const float sx = (1 - I) * x + I * px, sy = (1 - I) * y + I * py;
    if (!Finite(I) || !GainsOf(k.xyzToRaw, px, py, L, &fR, &fB) || !GainsOf(k.xyzToRaw, sx, sy, L, &sR, &sB))
        return false;
    if (k.blendFlashCcm) {
        float el[6];
        const float ix = px != 0 ? px : 1, iy = py != 0 ? py : 1;
        for (int i = 0; i < 6; ++i) {
            const float* q = k.flashCcmCoef[i];
            el[i] = q[0] + q[1] / ix + q[2] * px + q[3] / iy + q[4] * py;
        }
        // Each row's remaining element is 1 minus the other two, so every row sums to 1 and the
        // matrix leaves neutral grey neutral. Blending keeps that property if the incoming rows
        // also sum to 1.
        const float flash[9] = {el[0], el[1], 1 - el[0] - el[1], el[2], 1 - el[2] - el[3], el[3], 1 - el[4] - el[5],
                                el[4], el[5]};
        const float m = fminf(fmaxf(I, 0), kMaxCcmBlend);
        // All nine elements are checked before any is blended, otherwise a failure could leave the
        // caller's matrix half changed.
        for (int i = 0; i < 9; ++i)
            if (!Finite(flash[i])) return false;
        for (int i = 0; i < 9; ++i) ccm[i] = (1 - m) * ccm[i] + m * flash[i];
    }
    *share = I;
    *flashGainR = fR;
    *flashGainB = fB;
    *gainR = sR;
    *gainB = sB;
    return true;
}

// Solves gain = K x s + offset for s, for each LED, with the matching model's 16.16 coefficients.
// The ratios are inverted to gains first and back afterwards: with kRR 2, kBB 1 and no cross terms
// or offsets, led1RG 0.5 is gain 2, solves to 1 and is stored as 1. A pair with an unusable value
// stays as it was.
void calculateSTRBkeyFromWideCameraNew(const CAWBAFE& core, sPerModuleLEDCalibData* calib) {
    const awbmatch::Model& m = awbmatch::SelectModel(core, core.fileVersion[0][0]);
    const float oR = m.offsetR / 65536.0f, oB = m.offsetB / 65536.0f, kRR = m.kRR / 65536.0f, kRB = m.kRB / 65536.0f,
                kBR = m.kBR / 65536.0f, kBB = m.kBB / 65536.0f;
    float det = kRR * kBB - kRB * kBR;
    if (fabsf(det) < 0.001f) det = 1;
    const auto one = [&](float& rg, float& bg) {
        if (!Usable(rg) || !Usable(bg)) return;
        const float gR = 1 / rg - oR, gB = 1 / bg - oB;
        const float r = (kBB * gR - kRB * gB) / det, b = (-kBR * gR + kRR * gB) / det;
        if (Usable(r) && Usable(b)) rg = 1 / r, bg = 1 / b;
    };
    one(calib->led1RG, calib->led1BG);
    one(calib->led2RG, calib->led2BG);
}

// The calibration comes by value, so the corrections below do not reach the caller's copy.
bool ProjectFlashWP(CAWBAFE& core, CDualLEDsWhitePointProjector& projector, sFlashWPState& state, uint8_t channel,
                    float strength, float ledRatio, uint32_t type, sPerModuleLEDCalibData calib) {
    float ccm[9];
    for (int i = 0; i < 9; ++i) ccm[i] = static_cast<float>(core.ccm[i / 3][i % 3]) / 4096;
    if (calib.valid) {
        // This conversion must come before the bias factors, since it is not a plain scaling and
        // the order changes the result. A bias of 16384 is 1.0.
        if (channel == 1 || channel == 4) calculateSTRBkeyFromWideCameraNew(core, &calib);
        calib.led1RG *= core.sensorCalBias[2] / 16384.0f;
        calib.led1BG *= core.sensorCalBias[3] / 16384.0f;
        calib.led2RG *= core.sensorCalBias[0] / 16384.0f;
        calib.led2BG *= core.sensorCalBias[1] / 16384.0f;
    }
    projector.ParamInit(strength, ledRatio, type, &calib, &core.flashProjection);
    float gR = core.gainR, gB = core.gainB, fR = 0, fB = 0, share = 0;
    if (!projector.WhitePointProject(core.flashLux[0], core.flashLux[1], core.flashLux[2], core.luxLevel, core.luxP25,
                                     core.luxP75, &gR, &gB, &fR, &fB, ccm, &share)) {
        CLogger::Print("%s: flash white point not projected (gains %f %f): white point and CCM kept\n", core.Name(),
                       static_cast<double>(core.gainR), static_cast<double>(core.gainB));
        return false;
    }
    core.gainR = gR;
    core.gainB = gB;
    state.flashShare = share;
    // Type 10 updates the float gains and the flash state but leaves the core's fixed-point gains
    // and matrix alone.
    if (type != 10) {
        core.wbGain[0] = Gain12(gR);
        core.wbGain[1] = 4096;
        core.wbGain[2] = Gain12(gB);
        for (int i = 0; i < 9; ++i) {
            // Capped just below 4.0 in 4096ths; the lower test keeps the cast within the range of
            // int32_t.
            const float v = truncf(ccm[i] * 4096 + 0.5f);
            core.ccm[i / 3][i % 3] = v > 16383 ? 16383 : v < -2147483648.0f ? INT32_MIN : static_cast<int32_t>(v);
        }
    }
    state.flashWpGain[0] = Gain12(fR);
    state.flashWpGain[1] = 4096;
    state.flashWpGain[2] = Gain12(fB);
    if (type == 6) core.stable = 1;
    return true;
}

}  // namespace awbflash
