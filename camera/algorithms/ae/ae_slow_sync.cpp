// The earlier slow-sync decision: a flash capture's background (the
// centre-weighted scene) and foreground (the cells the pre-flash lit, a
// bright flash-off neighbourhood counting less) each with its ambient
// light and flash difference; from them either a slow-sync split (a long
// exposure with the ambient light, the flash inside it), a fixed schedule
// of flash times by the foreground's ambient light, or an ordinary flash.
//
// A capture soon after the last over a like scene keeps its averages and
// its result near the last one's. The flash-falloff table is generated
// (below).
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// The report's markers of the paths that end the slow sync.
constexpr float kMarkNoFlash = 50001.0f, kMarkNoSlowSync = 100001.0f, kMarkLongFlash = 200001.0f,
                kMarkScheduleGap = 300001.0f, kMarkShortFlash = 500001.0f, kMarkSplitGap = 700001.0f;

// The falloff of the flash over the cells: the corner values and the
// least (at cell 11, 11) the tuning gives, a bowl of power 1.46 between
// them (its cell 8, 8 near the tuning's 0.9897).
constexpr float kCorners[4] = {1.6138f, 1.3507f, 1.4316f, 1.2026f};  // (0,0) (0,15) (15,0) (15,15)
constexpr float kLeast = 0.9196f, kBowl = 1.46f;
constexpr float kMostGain = 16.0f, kBoundGain = 96.0f;

float Falloff(uint32_t r, uint32_t c) {
    const float v = r / 15.0f, u = c / 15.0f;
    const float corner =
        (1 - v) * (1 - u) * kCorners[0] + (1 - v) * u * kCorners[1] + v * (1 - u) * kCorners[2] + v * u * kCorners[3];
    const float dr = r < 11 ? (11.0f - r) / 11.0f : (r - 11.0f) / 4.0f;
    const float dc = c < 11 ? (11.0f - c) / 11.0f : (c - 11.0f) / 4.0f;
    return kLeast + (corner - kLeast) * powf(dr > dc ? dr : dc, kBowl);
}

float Ramp(float x, float x0, float x1, float hi, float lo) {
    if (!(x > x0)) return hi;
    if (x >= x1) return lo;
    return hi + (x - x0) * (lo - hi) / (x1 - x0);
}

float Clamp(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

constexpr uint32_t kDebugMaps = 1u << 5, kDebugVerbose = 1u << 6;
constexpr uint64_t kLimitWindow = 72000000;  // time-code units
constexpr float kMostChange = 0.15f, kLeastChange = 0.1f;

}  // namespace

float CAEAFE::SlowSyncFalloff(uint32_t row, uint32_t column) { return Falloff(row, column); }

// Rows take the largest of the cell and the cells above and below it, then
// columns of that the largest of the cell and its left and right ones.
void CAEAFE::DilateFlashOff(const uint32_t in[kAvgGrid][kAvgGrid], uint32_t rows, uint32_t cols,
                            uint32_t out[kAvgGrid][kAvgGrid]) {
    rows = rows < kAvgGrid ? rows : kAvgGrid;
    cols = cols < kAvgGrid ? cols : kAvgGrid;
    uint32_t t[kAvgGrid][kAvgGrid];
    memcpy(t, in, sizeof t);
    for (uint32_t r = 1; r + 1 < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t a = in[r - 1][c] > in[r][c] ? in[r - 1][c] : in[r][c];
            t[r][c] = a > in[r + 1][c] ? a : in[r + 1][c];
        }
    memcpy(out, t, sizeof t);
    for (uint32_t c = 1; c + 1 < cols; ++c)
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t a = t[r][c - 1] > t[r][c] ? t[r][c - 1] : t[r][c];
            out[r][c] = a > t[r][c + 1] ? a : t[r][c + 1];
        }
}

// The four averages of the cells (columns in fours): the background's
// ambient light and flash difference weighed by the centre weights, the
// foreground's by how much the flash adds against the ambient light, a
// cell under a bright flash-off neighbourhood (past 850) counting less.
void CAEAFE::SlowSyncCellStatistics(sSlowSyncAverages* s) {
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    const uint32_t cols = (numTilesX < kAvgGrid ? numTilesX : kAvgGrid) / 4 * 4;
    uint32_t(&dilated)[kAvgGrid][kAvgGrid] = slowSyncOpenFlashOff;
    DilateFlashOff(flash.flashOffLuma, rows, cols, dilated);
    if (COverlayService* o = DebugOverlay(kDebugMaps | kDebugVerbose))
        o->setMap(aeChannel, "openFlashOff", dilated, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
                  eDebugOverlay_mapAutoGrey);
    if (debugFlags & kDebugVerbose)
        for (uint32_t r = 0; r < kAvgGrid; ++r) {
            const uint32_t* v = dilated[r];
            CLogger::Print("Row %d\t", static_cast<int>(r));
            for (uint32_t q = 0; q < 3; ++q)
                CLogger::Print("%d %d %d %d\t", static_cast<int>(v[4 * q]), static_cast<int>(v[4 * q + 1]),
                               static_cast<int>(v[4 * q + 2]), static_cast<int>(v[4 * q + 3]));
            CLogger::Print("%d %d %d %d\n", static_cast<int>(v[12]), static_cast<int>(v[13]), static_cast<int>(v[14]),
                           static_cast<int>(v[15]));
        }
    const uint16_t moff = flash.flashOff.modeFactor;
    double sw = 0, swD = 0, swL = 0, sf = 0, sfD = 0, sfL = 0;
    *s = {};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float off = ToLux(static_cast<float>(flash.flashOffLuma[r][c]), flash.flashOff, moff);
            const float pre = ToLux(static_cast<float>(lowResLuma[r][c]), flash.preflash, moff);
            slowSyncAmbientLux[r][c] = off;
            slowSyncPreflashLux[r][c] = pre;
            const float dr = pre - off, d = dr > 0 ? dr : 0.0f;
            if (d > s->maxDiff) s->maxDiff = d, s->maxRow = r, s->maxColumn = c;
            slowSyncOffOverFlash[r][c] = dr > 0 ? off / dr : 0.0f;
            const float w = centerWeightFDAE[r][c];
            if (fmaxf(0.1f * off, 8.0f) > Falloff(r, c) * d) ++s->weakCells;
            sw += w;
            swD += w * d;
            swL += w * off;
            const float penalised =
                dilated[r][c] > 850 ? d / (1.0f + 0.02f * (static_cast<float>(dilated[r][c]) - 850.0f)) : d;
            const float f = d > 0 ? penalised / (off + 5.0f) * w : 0.0f;
            slowSyncWeights[r][c] = static_cast<uint32_t>(f);
            sf += f;
            sfD += static_cast<double>(f) * d;
            sfL += static_cast<double>(f) * off;
        }
    const double sfa = sf < 0.001 ? 0.001 : sf;
    s->flashSum = static_cast<float>(sf);
    s->Ab = sw > 0 ? static_cast<float>(swL / sw) : 0.0f;
    s->Db = sw > 0 ? static_cast<float>(swD / sw) : 0.0f;
    s->Af = static_cast<float>(sfL / sfa);
    s->Df = static_cast<float>(sfD / sfa);
    SendMap("flashWeightMatrix", slowSyncWeights, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
            eDebugOverlay_mapAutoGrey);
}

// The averages against the last capture's: soon after it (72,000,000
// time-code units), with no face new since and a scene changed little in
// 4 x 4 blocks of cells (e1 for the ambient light, e2 for the pre-flash,
// both at most 0.15), each stays within (1 +- m) of the last's, m at least
// 0.1. Whether limited or not they become the last capture's. True when
// the limit applied.
bool CAEAFE::SlowSyncLimitAverages(bool face, float& Ab, float& Db, float& Af, float& Df) {
    sSlowSyncEarlier& p = ssfEarlier;
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    const uint32_t cols = (numTilesX < kAvgGrid ? numTilesX : kAvgGrid) / 4 * 4;
    const uint64_t now = IspTimeCodeGet();
    bool limited = false;
    // The first capture has nothing to keep near.
    if (p.valid && now - p.time < kLimitWindow && !(face && !p.face) && !(debugFlags & kDebugVerbose) && !p.skip &&
        rows && cols) {
        double s1 = 0, s2 = 0;
        for (uint32_t br = 0; br < rows; br += 4)
            for (uint32_t bc = 0; bc < cols; bc += 4) {
                double d1 = 0, d2 = 0;
                for (uint32_t r = br; r < br + 4 && r < rows; ++r)
                    for (uint32_t c = bc; c < bc + 4; ++c) {
                        d1 += p.offLux[r][c] - slowSyncAmbientLux[r][c];
                        d2 += p.preLux[r][c] - slowSyncPreflashLux[r][c];
                    }
                s1 += fabs(d1);
                s2 += fabs(d2);
            }
        const double n = static_cast<double>(rows) * cols;
        p.e1 = static_cast<float>(s1 / n / fmax(p.Ab, 1.0));
        p.e2 = static_cast<float>(s2 / n / fmax(p.Ab + p.Db, 1.0));
        if (p.e1 <= kMostChange && p.e2 <= kMostChange) {
            const float m1 = fmaxf(p.e1, kLeastChange), m2 = fmaxf(sqrtf(p.e1 * p.e1 + p.e2 * p.e2), kLeastChange);
            Ab = Clamp(Ab, (1 - m1) * p.Ab, (1 + m1) * p.Ab);
            Af = Clamp(Af, (1 - m1) * p.Af, (1 + m1) * p.Af);
            Db = Clamp(Db, (1 - m2) * p.Db, (1 + m2) * p.Db);
            Df = Clamp(Df, (1 - m2) * p.Df, (1 + m2) * p.Df);
            limited = true;
        }
    }
    if (!limited) p.face = face;
    p.valid = 1;
    p.Ab = Ab, p.Db = Db, p.Af = Af, p.Df = Df;
    memcpy(p.offLux, slowSyncAmbientLux, sizeof p.offLux);
    memcpy(p.preLux, slowSyncPreflashLux, sizeof p.preLux);
    p.time = now;
    p.skip = 0;
    SendMap("AmbLuxPreCap", slowSyncAmbientLux, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genFloat,
            eDebugOverlay_mapPlain);
    return limited;
}

// Under debug bit 6 the averages, the largest flash difference and both
// lux maps.
void CAEAFE::SlowSyncTrace(const sSlowSyncAverages& s, float Ab, float Db, float Af, float Df) const {
    if (!(debugFlags & kDebugVerbose)) return;
    CLogger::Print("weightedAveFlashOffLux %f weightedAveDiff %f\n", Af, Df);
    CLogger::Print("aveFlashOffLux %f aveDiff %f\n", Ab, Db);
    CLogger::Print("aveBrightnessFlashOff %f aveBrightnessPreflash %f matrix %d\n",
                   static_cast<double>(flash.flashOff.sceneBrightness),
                   static_cast<double>(flash.preflash.sceneBrightness), static_cast<int>(tilesMatrixMetaData));
    CLogger::Print("maxDiff %f location %d %d aveDiff %f aveFlashOffLux %f\n", s.maxDiff, static_cast<int>(s.maxRow),
                   static_cast<int>(s.maxColumn), Db, Ab);
    const auto rowsOf = [&](const char* title, const float m[kAvgGrid][kAvgGrid]) {
        CLogger::Print("%s", title);
        for (uint32_t r = 0; r < kAvgGrid; ++r) {
            for (uint32_t c = 0; c < kAvgGrid; ++c) CLogger::Print("%.1f ", static_cast<double>(m[r][c]));
            CLogger::Print("\n");
        }
    };
    rowsOf("preflash1: avgWindowEvalBrightness=\n", slowSyncPreflashLux);
    rowsOf("flashoff1: tileBrightnessFlashOff=\n", slowSyncAmbientLux);
}

// A limited capture's result stays near the last one's: another slow-sync
// state takes the last result whole, the same one keeps each value within
// (1 +- m) of the last's, m the larger change measure, at least 0.1.
void CAEAFE::SlowSyncBlendResult(uint8_t& flag, float& exposure, float& flashTime, sSlowSyncResult* out) {
    const sSlowSyncEarlier& p = ssfEarlier;
    if (flag != p.flag) {
        flag = p.flag;
        out->gain = p.gain;
        exposure = p.exposure;
        flashTime = p.flash;
        out->ltmRatio = p.ltm;
        return;
    }
    const float m = fmaxf(fmaxf(p.e1, p.e2), kLeastChange);
    const int32_t lo = static_cast<int32_t>((1 - m) * p.gain), hi = static_cast<int32_t>((1 + m) * p.gain);
    out->gain = out->gain < lo ? lo : out->gain > hi ? hi : out->gain;
    flashTime = Clamp(flashTime, (1 - m) * p.flash, (1 + m) * p.flash);
    exposure = Clamp(exposure, (1 - m) * p.exposure, (1 + m) * p.exposure);
    out->ltmRatio = Clamp(out->ltmRatio, (1 - m) * p.ltm, (1 + m) * p.ltm);
}

// A cell's flash ratio R (its flash-off light over the flash's, 10,000
// where the flash added none) gives the flash's share 1024 / (m R + 1),
// rounded.
void CAEAFE::FlashMix(float m, float pr) {
    constexpr float kNoFlash = 10000.0f;
    memset(flashMixMatrix, 0, sizeof flashMixMatrix);
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid,
                   cols = numTilesX < kAvgGrid ? numTilesX : kAvgGrid;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float k = slowSyncOffOverFlash[r][c];
            const float R = k > 0 && pr > 0 ? k / pr : kNoFlash;
            const float v = 1024.0f / (m * R + 1.0f) + 0.5f;
            flashMixMatrix[r][c] = static_cast<uint16_t>(v >= 0 && v <= 1024.5f ? v : 0);
        }
}

// Light x ticks to the EIT (or gain) that reaches target T, and back.
float CAEAFE::SlowSyncEIT(float T, float light, bool gain) const {
    const float mpre = flash.preflash.modeFactor / 256.0f;
    const uint32_t t =
        static_cast<uint32_t>((static_cast<uint64_t>(T > 0 ? static_cast<uint32_t>(T) : 0) << (luxS & 31)) * luxK);
    float div = light * 100000.0f;
    if (gain) div = (light > 0.000001f ? light : 0.000001f) * 100000.0f;
    else if (light == 0) div = 0.1f;
    return mpre * static_cast<float>(t) * static_cast<float>(pixelClock) / div;
}

float CAEAFE::SlowSyncBright(float light, float g) const {
    const float mpre = flash.preflash.modeFactor ? flash.preflash.modeFactor / 256.0f : 1.0f;
    const float v = (1.0f / mpre) * (g * light * 100000.0f / static_cast<float>(pixelClock ? pixelClock : 1)) /
                    static_cast<float>(luxK ? luxK : 1);
    const float r = v + 0.5f;
    // Held inside the integer's range before the truncation.
    const int32_t t = r >= 2147483520.0f ? 2147483520 : r > -2147483520.0f ? static_cast<int32_t>(r) : -2147483520;
    return static_cast<float>(t >> (luxS & 31));
}

float CAEAFE::SlowSyncTableExposure(float eit) {
    EITUpdateParams scratch = curExpParams;
    const EITUpdateParams keep = curExpParams;
    const uint64_t e = eit > 0 && eit < 1.8e19f ? static_cast<uint64_t>(eit) : 0;
    SetParamsToMeetTargetEIT(e, BracketTable(0), &scratch, true, true);
    curExpParams = keep;
    return static_cast<float>(scratch.exposure);
}

// The schedule by the foreground's ambient light A_f: the flash's multiple
// m of the shortest flash and the target's factor, and the flash
// difference's q.
void CAEAFE::SlowSyncSchedule(float Af, float Df, float* m, float* targetFactor, float* q) {
    if (Af < 1) *m = 4.0f, *targetFactor = 1.1f;
    else if (Af < 3) *m = 4.0f - 1.25f * (Af - 1), *targetFactor = 1.1f - 0.04f * (Af - 1);
    else if (Af < 5) *m = 1.5f - 0.25f * (Af - 3), *targetFactor = 1.02f - 0.01f * (Af - 3);
    else *m = 1.0f, *targetFactor = 1.0f;
    *q = Df < 30 ? 1.0f : Df < 60 ? 1.0f - 0.75f * (Df - 30) / 30 : 0.25f;
}

void CAEAFE::GetSlowSyncParameters(const sSlowSyncArgs& a, sSlowSyncResult* out) {
    if (!out) return;
    const float pr = a.powerRatio, ms = pixelClock * 0.001f;
    const float Fmin = a.lowerLimitMainFlashDuration, Fmax = a.maxMainFlashDuration, Emax = a.maxExposureDurationLimit;
    const float gap = a.minGap;
    // The lux curve holds 1 to 4 points; outside them there is no target.
    if (luxTargetCurve.count < 1 || luxTargetCurve.count > 4) {
        out->slowSync = 0;
        out->ltmRatio = 1.0f;
        return;
    }
    const float Ylast = luxTargetCurve.y[luxTargetCurve.count - 1];
    if (COverlayService* o = DebugOverlay(kDebugMaps | kDebugVerbose))
        o->setMap(aeChannel, "BrFlashOff", flash.flashOffLuma, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
                  eDebugOverlay_mapAutoGrey);
    float* R = slowSyncReport.r;
    R[6] = R[7] = -1.0f;
    sSlowSyncAverages s;
    SlowSyncCellStatistics(&s);
    slowSyncStats = s;
    float Ab = s.Ab, Db = s.Db, Af = s.Af, Df = s.Df;
    out->ltmRatio = 1.0f;
    float v = 0, d = 0;
    if (a.face) {
        d = fmaxf(a.facePreFlashLux - a.faceFlashOffLux, 0.0f);
        v = fminf(5.0f * a.faceWeight, 1.0f);
        Db = d * v + (1 - v) * Db;
        Df = d * v + (1 - v) * Df;
        Ab = v * a.faceFlashOffLux + (1 - v) * Ab;
        Af = Clamp(v * a.faceFlashOffLux + (1 - v) * Af, a.faceFlashOffLux / 2, 2 * a.faceFlashOffLux);
        if (d > 0) Df = Clamp(Df, d / 2, 2 * d);
    }
    R[8] = a.face ? a.faceFlashOffLux : -1.0f;
    R[9] = a.face ? a.facePreFlashLux : -1.0f;
    const bool limited = SlowSyncLimitAverages(a.face, Ab, Db, Af, Df);
    SlowSyncTrace(s, Ab, Db, Af, Df);
    const float S = Af + Df;
    float k1 = 1.0f, k2 = 1.0f;
    if (!a.face) {
        k1 = Ramp(S, 5, 15, 1.3f, 1.0f);
    } else {
        k1 = Ramp(S, 3, 6, 1.3f, 1.0f);
        const float fd = a.facePreFlashLux - a.faceFlashOffLux;
        k2 = static_cast<int32_t>(fd) == 0 ? 0.7f : Ramp(fd, 10, 20, 1.0f, 0.7f);
    }
    // The lux curve's last target (at most 65535) first, then the whole part.
    const float Tf = truncf(fminf(k1 * static_cast<float>(a.foregroundTargetBase) * k2, Ylast));
    const float Tb = truncf(fminf(k1 * static_cast<float>(a.backgroundTargetBase) * k2, Ylast));
    const float E = fminf(SlowSyncTableExposure(SlowSyncEIT(Tb, Ab, false)), Emax);
    uint8_t flag = 1;
    float exposure = 0, flashTime = 0, g = kMostGain;
    float luxWeight = 0, gainTemp = 0;
    bool ordinary = false, fromDecision = false, bounded = false;
    if (!(s.flashSum > 0)) {
        flag = 0;
        ordinary = true;
        R[7] = kMarkNoFlash;
        R[0] = R[1] = R[2] = R[3] = -1.0f;
    } else {
        const float expNom = Ab * Tf - Af * Tb, flashNom = (Df * Tb - Db * Tf) * pr;
        const float values[6] = {Db, Ab, Df, Af, expNom, flashNom};
        memcpy(R, values, sizeof values);
        gainTemp = SlowSyncEIT(Tf, (gap + Fmin) * Ab, true);
        luxWeight = Ab >= 1024 ? 1.0f : Ab > 256 ? log2f(Ab / 256) / 2 : 0.0f;
        float flatWeight = 0;
        if (!a.face && Ab < 15 && Db > 10) {
            flatWeight = Clamp((Db / fmaxf(Df / Db - 1, 1.0f) - 10) / 10, 0, 1);
            if (Ab > 10) flatWeight *= (15 - Ab) / 5;
        }
        slowSyncWeights2[0] = luxWeight;
        slowSyncWeights2[1] = flatWeight;
        if (gainTemp < 1 || luxWeight == 1 || flatWeight == 1 || !(expNom < flashNom) || flashNom < 0) {
            flag = 0;
            ordinary = true;
            fromDecision = true;
            R[6] = 0;
            R[7] = kMarkNoSlowSync;
        } else {
            const float ratio = expNom > 0 && flashNom > 0 ? expNom / flashNom : Fmin / E;
            float W = flatWeight + (luxWeight + ratio * (1 - luxWeight)) * (1 - flatWeight);
            if (expNom >= 0 && W > Fmin / E) {
                W = fminf(W, 1.0f);
                const float L = Ab + Db * W * pr;
                const float Eb = SlowSyncEIT(Tb, L, false);
                exposure = SlowSyncTableExposure(Eb);
                flashTime = W * exposure;
                if (flashTime <= Fmax) {
                    g = exposure > 0 ? Eb / exposure : kMostGain;
                    if (g >= kMostGain && Df != 0) {
                        const float mpre = flash.preflash.modeFactor / 256.0f;
                        const uint32_t t = static_cast<uint32_t>(
                            (static_cast<uint64_t>(static_cast<uint32_t>(Tf)) << (luxS & 31)) * luxK);
                        flashTime = (mpre * t * pixelClock / 1600000.0f - Af * exposure) / (Df * pr);
                        g = kMostGain;
                        if (!(flashTime <= Fmax)) {
                            flashTime = Fmax;
                            g = SlowSyncEIT(Tf, Df * pr * Fmax + Af * exposure, true);
                        }
                    } else if (g >= kMostGain) {
                        flashTime = Fmax;
                        g = SlowSyncEIT(Tf, Df * pr * Fmax + Af * exposure, true);
                    }
                } else {
                    flashTime = Fmax;
                    g = SlowSyncEIT(Tf, Df * pr * Fmax + Af * exposure, true);
                }
                if (flashTime < ms) {
                    flag = 0, ordinary = true;
                    R[7] = kMarkShortFlash;
                } else if (exposure - flashTime < gap) {
                    flag = 0, ordinary = true;
                    R[6] = 0;
                    R[7] = kMarkSplitGap;
                }
            } else {
                float m = 1, tf = 1, q = 1;
                SlowSyncSchedule(Af, Df, &m, &tf, &q);
                const float Tp = static_cast<float>(static_cast<int32_t>(tf * Tf));
                flashTime = m * q * Fmin;
                exposure = E;
                const float gF = SlowSyncEIT(Tp, Af * exposure + Df * pr * flashTime, true);
                const float gB = SlowSyncEIT(Tb, Ab * exposure + Db * pr * flashTime, true);
                g = fminf(0.75f * gF + 0.25f * gB, 1.2f * gF);
                R[6] = gF * 1000, R[7] = gB * 1000;
                if (g > kMostGain) {
                    g = kMostGain;
                    const float X = SlowSyncBright(Af * exposure, kMostGain);
                    flashTime = SlowSyncEIT(Tp - X, Df * pr, false) / kMostGain;
                    if (flashTime > Fmax) flag = 0, R[7] = kMarkLongFlash;
                } else if (g < 1) {
                    flashTime *= g;
                    exposure *= g;
                    g = 1;
                    if (flashTime < ms) {
                        flashTime = ms;
                        exposure = SlowSyncEIT(Tp - SlowSyncBright(ms * Df * pr, 1), Af, false);
                    }
                }
                if (flag && exposure - flashTime < gap) flag = 0, R[7] = kMarkScheduleGap;
                if (!flag) ordinary = true;
            }
            bounded = flag != 0;
        }
    }
    if (ordinary) {
        out->flashLux = Af + Df * pr;
        out->foregroundTarget = Tf;
        flag = 0;
        const bool allowed = (fromDecision ? luxWeight != 1 && gainTemp >= 1 : true);
        if (allowed) {
            exposure = SlowSyncTableExposure(SlowSyncEIT(Tf, Af + Df * pr, false));
            flashTime = fminf(exposure, Fmax);
            if (exposure - flashTime < gap) exposure = flashTime + gap;
            if (flashTime >= ms) {
                flag = 1;
                g = SlowSyncEIT(Tf, Df * pr * flashTime + Af * exposure, true);
                bounded = true;
            }
        }
    }
    if (bounded) {
        exposure = fminf(exposure, Emax);
        if (exposure - flashTime < gap) exposure = flashTime + gap;
        flashTime = fmaxf(fminf(flashTime, Fmax), ms);
        g = fminf(g, kBoundGain);
        out->gain = static_cast<int32_t>(g * 256 + 0.5f);
        if (v > 0) {
            const float Bf = SlowSyncBright(d * pr * flashTime + a.faceFlashOffLux * exposure, g);
            if (Bf < 0.9f * Tf) out->ltmRatio = Bf > 0 ? fminf(0.9f * Tf / Bf, 3.0f) : 3.0f;
        }
        const float Bb = fmaxf(SlowSyncBright(Db * pr * flashTime + Ab * exposure, g), 1.0f);
        out->ltmRatio = fmaxf(out->ltmRatio, Clamp(Tb / Bb, 1, 4));
    }
    if (limited) {
        SlowSyncBlendResult(flag, exposure, flashTime, out);
        if (exposure - flashTime < gap) exposure = flashTime + gap;
    }
    if (flag) {
        flashTime = fmaxf(fminf(flashTime, Fmax), ms);
        exposure = fminf(exposure, Emax);
        // The gap holds within the longest exposure where it can; a flash
        // is never cut below 1 ms for it.
        if (exposure < flashTime + gap) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print(
                    "Flash setting: min gap requirement violation, exposure %f flash %f, minGap %f, "
                    "maxExposureDurationLimit %f, maxMainFlashDuration %f, lowerLimitMainFlashDuration %f\n",
                    exposure, flashTime, gap, Emax, Fmax, Fmin);
            const float f2 = exposure - gap;
            if (flashTime + gap < Emax) exposure = flashTime + gap;
            else if (f2 > ms && f2 < Fmax) flashTime = f2;
            else if (flashTime + gap == Emax) exposure = flashTime + gap;
        }
    }
    ssfEarlier.flag = flag;
    ssfEarlier.gain = static_cast<uint16_t>(out->gain & 0xFFFF);
    ssfEarlier.exposure = exposure, ssfEarlier.flash = flashTime, ssfEarlier.ltm = out->ltmRatio;
    out->slowSync = flag;
    out->exposure = exposure;
    out->flashTime = flashTime;
    // The block: the two targets and the brightness each part reaches.
    float* B = slowSyncReport.block;
    B[0] = Tf, B[1] = Tb;
    B[2] = v > 0 ? SlowSyncBright(d * pr * flashTime + a.faceFlashOffLux * exposure, g) : -1.0f;
    B[3] = flag ? SlowSyncBright(Df * pr * flashTime + Af * exposure, g) : -1.0f;
    B[4] = flag ? SlowSyncBright(Db * pr * flashTime + Ab * exposure, g) : -1.0f;
    slowSyncReport.flashTime = flashTime, slowSyncReport.exposure = exposure, slowSyncReport.gain = out->gain;
    const float r = flag && flashTime > 0 ? exposure / flashTime : 1.0f;
    out->sceneLux = Ab + Db * pr / r;
    FlashMix(r, pr);
    SendMap("flashMixPerc", flashMixMatrix, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU16,
            eDebugOverlay_mapAutoColour);
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("bounded flash %f exposure %f flashGain %f gain %d isSlowSync %d\n", flashTime, exposure, g,
                       static_cast<int>(out->gain), static_cast<int>(flag));
}

// Slow sync is weighed when the channel's sensor tuning supports it, the
// frame pairs the exposure loop (both pairing flags) and the host switched
// it on. The decision is kept; the main flash's exposure does not take it
// yet.
void CAEAFE::SlowSyncStep(float a, float b, uint32_t flashTimeUs) {
    CTuningParamService* ts = CTuningParamService::instance;
    CSensorTuningParam* t = ts ? ts->ChannelParam(aeChannel) : nullptr;
    if (!slowSyncFlash || !aeInput || !aeInput->aeLoop || !aeInput->teleMatching || !t || !t->IsSlowSyncSupported()) {
        flash.slowSyncInUse = 0;
        return;
    }
    const sFlashAEParams& C = flash.preflash;
    sSlowSyncArgs args{};
    args.powerRatio = a * b;
    args.backgroundTargetBase = args.foregroundTargetBase = C.nonFilter.aeTarget;
    args.face = C.nonFilter.faceWeight > 0;
    if (args.face) {
        args.faceFlashOffLux =
            ToLux(static_cast<float>(flash.flashOff.nonFilter.faceAverage), flash.flashOff, flash.flashOff.modeFactor);
        args.facePreFlashLux = ToLux(static_cast<float>(C.nonFilter.faceAverage), C, C.modeFactor);
        args.facePreFlashBrightness = static_cast<float>(C.nonFilter.faceAverage);
    }
    args.faceWeight = C.nonFilter.faceWeight / 1024.0f;
    args.minGap = static_cast<float>(static_cast<uint64_t>(pixelClock) * (flashTimeUs + 4600ull) / 1000000);
    args.maxMainFlashDuration = static_cast<float>(flash.params[5]);
    args.lowerLimitMainFlashDuration = pixelClock * 16 / 1000.0f;
    args.maxExposureDurationLimit = pixelClock * 250 / 1000.0f;
    sSlowSyncResult r{};
    r.foregroundTarget = -1;
    if (slowSyncAlgorithm) GetSlowSyncParametersV3(args, &r);
    else GetSlowSyncParameters(args, &r);
    slowSyncResult = r;
    flash.slowSyncInUse = r.slowSync;
    flash.ltmRatio = r.ltmRatio;
    if (!r.slowSync && r.foregroundTarget >= 0) {
        flash.target = static_cast<uint32_t>(r.foregroundTarget);
        flash.predicted = r.flashLux;
    }
}

}  // namespace aecore
