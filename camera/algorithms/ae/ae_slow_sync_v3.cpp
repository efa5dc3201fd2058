// The later slow-sync decision: as the earlier one a background and a
// foreground with their ambient light and flash difference (a saturated
// flash-off cell counting a thousandth), blended with the previous
// capture's by how alike the two flash-off scenes are, then a dark, a
// corner or a normal case, the flash lengthened for a noisy pre-flash,
// and the setting brought inside the gain and flash bounds.
//
// The report is the earlier decision's (averages, nominators, gains or
// the marker of the path that ended it, the face's lux, the targets and
// the brightness reached) with the decision record beside it. Its traces
// print at the warning level.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// Turns the flash-off and pre-flash brightness maps into one flash time, exposure and gain, or
// leaves slow sync off. GetSlowSyncParametersV3() runs the whole decision in a single pass: lux
// per cell, weighted averages, targets, one of three cases, bounds, tone-mapping ratio, report.
// Its times are in pixel clock ticks and its working gains are multiples of 1x until the result is
// written in 1/256 steps. ssfPrev carries the averages and the setting from one capture to the
// next, so its fields have to be read before this capture's values replace them. The overlay and
// trace helpers only show what the decision left behind.
constexpr float kSnrTarget = 25.0f, kSnrNoModel = 30.0f;
constexpr uint64_t kWindowTicks = 144000000ull;
constexpr uint32_t kSaturated = 250;

// Falls in a straight line from hi at x0 to lo at x1 and is flat outside. Ramp3(10, 5, 15, 1.3,
// 1.0) gives 1.15. The negated test sends a NaN to hi.
float Ramp3(float x, float x0, float x1, float hi, float lo) {
    if (!(x > x0)) return hi;
    if (x >= x1) return lo;
    return hi + (x - x0) * (lo - hi) / (x1 - x0);
}

// A NaN fails both comparisons and comes back unchanged, so a caller that needs a number has to
// test for it.
float Within(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// Ticks to whole microseconds for the decision record. A zero clock, a negative or NaN time and a
// result too large for 32 bits all give 0.
uint32_t Us(float ticks, uint32_t clock) {
    const double us = clock ? static_cast<double>(ticks) * 1000000.0 / clock : 0.0;
    return us > 0 && us < 4294967295.0 ? static_cast<uint32_t>(us) : 0;
}

// The markers of the paths that end the decision, as the earlier one's.
constexpr float kNoStatistics = 50001.0f, kNoSlowSync = 100001.0f;

// How alike two maps are: |n Sxy - Sx Sy| / (sqrt(n Sxx - Sx^2) sqrt(n Syy - Sy^2)), 0 for a flat one.
float Correlation(const uint32_t a[kAvgGrid][kAvgGrid], const uint32_t b[kAvgGrid][kAvgGrid], uint32_t rows,
                  uint32_t cols) {
    // The sums are kept in double because the variances below are differences of large, nearly
    // equal products.
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const double x = a[r][c], y = b[r][c];
            n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
    const double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
    // A map without contrast would divide by zero; the 0 returned instead means that nothing of
    // the previous capture is blended in.
    if (!(vx > 0) || !(vy > 0)) return 0.0f;
    return Within(static_cast<float>(fabs(n * sxy - sx * sy) / (sqrt(vx) * sqrt(vy))), 0.0f, 1.0f);
}

}  // namespace

// The pre-flash's SNR (dB) at brightness x through the applied frame's
// gains, by the channel's sensor noise model: shot noise of the signal in
// electrons and the read noise blended from the low-gain to the high-gain
// value between 1x and 8x analogue gain. Without a model (or a slot that
// holds none, all words 0) 30 dB; a signal of nothing has no SNR to speak
// of and takes the floor the comparisons read as noisy.
float CAEAFE::getPreflashSNR(float x) const {
    constexpr float kFixed = 65536.0f, kNoConversion = 0.125f, kNoSignalSnr = -100.0f;
    const CNoiseModel* nm = CNoiseModel::instance;
    const sNoiseModelSlot* slot = nm && aeChannel < CNoiseModel::kSlots ? nm->SensorNoiseModelGet(aeChannel) : nullptr;
    const uint32_t* w = slot ? slot->model[0].words : nullptr;
    if (!w || !(w[1] | w[2] | w[3])) return kSnrNoModel;
    const sAEMetaData* m = aeInput ? aeInput->applied : nullptr;
    // Gains are in 1/256 steps, 256 being 1x, and a missing frame or a zero gain counts as 1x so
    // that the division below stays defined.
    const float a = m && m->analogGain ? m->analogGain : 256.0f, i = m && m->ispGain ? m->ispGain : 256.0f,
                g = m && m->digitalGain ? m->digitalGain : 256.0f;
    const float K = w[1] ? w[1] / kFixed : kNoConversion, high = w[2] / kFixed, low = w[3] / kFixed;
    // Dividing by all three gains and then by the conversion factor K takes the brightness back to
    // electrons at the sensor.
    const float signal = x / (a / 256 * (i / 256) * (g / 256)) / K;
    // The two weights add up to 7a, so the blend meets low at 256 and high at 2048 without a step.
    // At a = 512 it is (1536 low + 2048 high) / 3584, about 43% low and 57% high.
    const float n = a < 256 ? low : a <= 2048 ? ((2048 - a) * low + (8 * a - 2048) * high) / (7 * a) : high;
    // Shot noise variance equals the signal, so it adds to the squared read noise under the root.
    // With 100 electrons and no read noise the SNR is 20 log10(100 / 10) = 20 dB.
    const float snr = signal > 0 ? 20 * log10f(signal / sqrtf(signal + n * n)) : kNoSignalSnr;
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("ssf3: snr %f \n", snr);
    return isfinite(snr) ? snr : kNoSignalSnr;
}

// Works in place on out and slowSyncReport. Slow sync counts as off until the very end, so each
// early return leaves out->slowSync at 0, and the fields of out not yet written keep the caller's
// values.
void CAEAFE::GetSlowSyncParametersV3(const sSlowSyncArgs& a, sSlowSyncResult* out) {
    if (!out) return;
    const float pr = a.powerRatio, ms = pixelClock * 0.001f;
    const float Fmin = a.lowerLimitMainFlashDuration, Fmax = a.maxMainFlashDuration, Emax = a.maxExposureDurationLimit;
    const float gap = a.minGap;
    out->slowSync = 0;
    // The last point of the curve is read next, so a count outside 1 to 4 ends the call before the
    // report or ssfPrev is touched.
    if (luxTargetCurve.count < 1 || luxTargetCurve.count > 4) return;
    const float Ylast = luxTargetCurve.y[luxTargetCurve.count - 1];
    sSlowSyncReport& rep = slowSyncReport;
    float* R = rep.r;
    float* B = rep.block;
    // Fields that a path doesn't reach keep -1 in the report, which tells them apart from a
    // computed 0.
    R[6] = R[7] = -1.0f;
    R[8] = a.face ? a.faceFlashOffLux : -1.0f;
    R[9] = a.face ? a.facePreFlashLux : -1.0f;
    for (int k = 0; k < 5; ++k) B[k] = -1.0f;
    uint32_t* dr = rep.decision;
    memset(dr, 0, sizeof rep.decision);
    dr[3] = Us(gap, pixelClock), dr[4] = Us(Fmax, pixelClock), dr[5] = Us(Fmin, pixelClock);
    dr[6] = Us(Emax, pixelClock);
    // The tile counts are clamped to the grid because they index arrays of kAvgGrid by kAvgGrid.
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid,
                   cols = numTilesX < kAvgGrid ? numTilesX : kAvgGrid;
    double Sf = 0, SfD = 0, SfL = 0, SD = 0, SL = 0, Sw = 0, Ss = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float off =
                ToLux(static_cast<float>(flash.flashOffLuma[r][c]), flash.flashOff, flash.flashOff.modeFactor);
            const float pre = ToLux(static_cast<float>(lowResLuma[r][c]), flash.preflash, flash.preflash.modeFactor);
            // A cell that got darker under the pre-flash has no flash light to speak of and counts
            // as 0, not as a negative difference.
            const float D = pre > off ? pre - off : 0.0f;
            const bool counted = flash.highlightsKept && flash.flashOffHighlights[r][c] >= tilePixels16;
            // A saturated flash-off cell hides its true ambient light, so its flash difference
            // says little. It keeps a thousandth of its weight rather than none, which also keeps
            // s usable as a divisor below.
            const float s = flash.flashOffLuma[r][c] > kSaturated && !counted ? 0.001f : 1.0f;
            const float w = centerWeightFDAE[r][c];
            slowSyncOffOverFlash[r][c] = D > 0 ? off / (s * D) : 0.0f;
            slowSyncAmbientLux[r][c] = off;
            slowSyncWeights[r][c] = 0;
            if (D > 0) {
                // The foreground weight grows with the flash light relative to the ambient light,
                // which picks out near objects. The 5 keeps very dark cells from dominating: D =
                // 20, off = 5, w = 10 gives 20 / 10 * 10 = 20.
                const float f = s * (D / (off + 5)) * w;
                slowSyncWeights[r][c] = static_cast<uint32_t>(f);
                Sf += f, SfD += static_cast<double>(D) * f, SfL += static_cast<double>(off) * f;
            }
            // Ambient light is summed with the full weight w even for saturated cells; only the
            // flash difference is scaled by s, hence the two divisors Sw and Ss.
            SD += s * D * w, SL += off * w, Sw += w, Ss += s * w;
        }
    // Any of these sums can be the divisor of an average, so one near zero ends the decision.
    // ssfPrev stays as it was, and the next capture can still compare with the older one.
    if (Ss <= 0.001 || Sf <= 0.001 || Sw <= 0.001) {
        R[7] = kNoStatistics;
        R[0] = R[1] = R[2] = R[3] = -1.0f;
        return;
    }
    float Db = static_cast<float>(SD / Ss), Df = static_cast<float>(SfD / Sf), Af = static_cast<float>(SfL / Sf),
          Ab = static_cast<float>(SL / Sw);
    // Taken before the face and the previous capture are mixed in, so it describes this scene's
    // weighted cells alone.
    out->flashLux = Af + Df * pr;
    float d = 0;
    const bool trace = DbgLevel() >= kDbgLevelWarning;
    if (a.face) {
        d = fmaxf(a.facePreFlashLux - a.faceFlashOffLux, 0.0f);
        // The face pulls the foreground five times as hard as the background, up to 90%. A face
        // weight of 0.1 gives v = 0.5 for the foreground and 0.1 for the background.
        const float v = fminf(5 * a.faceWeight, 0.9f), fw = a.faceWeight;
        if (trace)
            CLogger::Print("ssf3: faceWeight %f facePreFlashLux %f faceFlashOffLux %f\n", fw, a.facePreFlashLux,
                           a.faceFlashOffLux);
        Db = d * fw + (1 - fw) * Db;
        Ab = a.faceFlashOffLux * fw + (1 - fw) * Ab;
        Df = d * v + (1 - v) * Df;
        // The foreground stays within half and double the face's own flash difference. With d = 0
        // the clamp would force Df to 0, so it is left out.
        if (d > 0) Df = Within(Df, d / 2, 2 * d);
        Af = Within(v * a.faceFlashOffLux + (1 - v) * Af, a.faceFlashOffLux / 2, 2 * a.faceFlashOffLux);
    }
    // Two captures close in time over a like scene share their averages.
    const uint64_t now = IspTimeCodeGet();
    float corr = 0;
    // The unsigned difference becomes huge if the stored time lies ahead, which also rules the
    // previous capture out. A capture with a face is not blended with one that had none, as the
    // face moved its averages.
    const bool near = ssfPrev.valid && now - ssfPrev.time < kWindowTicks && !ssfPrev.skip && !(a.face && !ssfPrev.face);
    if (near) {
        corr = Correlation(flash.flashOffLuma, ssfPrev.tiles, rows, cols);
        if (trace) {
            CLogger::Print("ssf3: corr %f aveFlashOffLuxPrevCapture %f aveFlashOffLux %f\n", corr, ssfPrev.Ab, Ab);
            CLogger::Print("ssf3: weightedAveFlashOffLuxPrevCapture %f weightedAveFlashOffLux %f\n", ssfPrev.Af, Af);
            CLogger::Print("ssf3: aveDiffPrevCapture %f aveDiff %f\n", ssfPrev.Db, Db);
            CLogger::Print("ssf3: weightedAveDiffPrevCapture %f weightedAveDiff %f\n", ssfPrev.Df, Df);
        }
        // With corr = 0.8, a present 10 lux and a previous 20 lux become 0.2 * 10 + 0.8 * 20 = 18
        // lux.
        Ab = (1 - corr) * Ab + corr * ssfPrev.Ab;
        Db = (1 - corr) * Db + corr * ssfPrev.Db;
        Af = (1 - corr) * Af + corr * ssfPrev.Af;
        Df = (1 - corr) * Df + corr * ssfPrev.Df;
    }
    // The blended averages are stored, so a run of like captures carries its history along.
    // resultValid, flag and the stored setting still belong to the previous capture here, and the
    // blend near the end relies on that.
    ssfPrev.valid = 1;
    ssfPrev.Ab = Ab, ssfPrev.Db = Db, ssfPrev.Af = Af, ssfPrev.Df = Df;
    ssfPrev.face = a.face;
    ssfPrev.time = now;
    ssfPrev.skip = 0;
    memcpy(ssfPrev.tiles, flash.flashOffLuma, sizeof ssfPrev.tiles);
    slowSyncStats = {Ab, Db, Af, Df, static_cast<float>(Sf), 0, 0, 0, 0};
    // With a face its pre-flash brightness takes up to the whole share.
    const float k = fminf(truncf(4 * a.faceWeight * 1024), 1024.0f);
    const float x = a.face ? (flash.preflash.sceneBrightness * (1024 - k) + a.facePreFlashBrightness * k) / 1024
                           : static_cast<float>(flash.preflash.sceneBrightness);
    const float snr = getPreflashSNR(x);
    const float S = Af + Df;
    float k1 = 1, k2 = 1;
    if (!a.face) {
        // Where ambient and pre-flash light together are weak, both targets are raised by up to
        // 30%; at 10 lux the factor is 1.15.
        k1 = Ramp3(S, 5, 15, 1.3f, 1.0f);
    } else {
        k1 = Ramp3(S, 3, 6, 1.3f, 1.0f);
        const float fd = a.facePreFlashLux - a.faceFlashOffLux;
        // A face that gained or lost less than 1 lux lowers the targets to 0.7. Otherwise they are
        // lowered only as the gain goes from 10 to 20 lux.
        k2 = static_cast<int32_t>(fd) == 0 ? 0.7f : Ramp3(d, 10, 20, 1.0f, 0.7f);
    }
    const float Tb = fminf(k1 * k2 * a.backgroundTargetBase, Ylast),
                Tf = fminf(k1 * k2 * a.foregroundTargetBase, Ylast);
    // The exposure that brings the background to its target by ambient light alone, capped by the
    // caller's limit. The cases below use it as their longest exposure.
    const float Elim = fminf(SlowSyncTableExposure(SlowSyncEIT(Tb, Ab, false)), Emax);
    // Solving Af*e + pr*Df*f = Tf and Ab*e + pr*Db*f = Tb, each up to a common gain, gives f/e =
    // expNom / flashNom. With Tf = 120, Tb = 90, Af = 5, Ab = 10, Df = 20, Db = 5 and pr = 2 that
    // is 750 / 2400 = 0.31 of the exposure under flash.
    const float expNom = Tf * Ab - Tb * Af, flashNom = (Tb * Df - Tf * Db) * pr;
    float rel = flashNom != 0 ? expNom / flashNom : 1.0f;
    if (trace)
        CLogger::Print("ssf3: flashNominate %f, exposureNominate %f, relativeEITRatio %f\n", flashNom, expNom, rel);
    // The flash can't burn longer than the exposure, so the ratio ends at 1.
    rel = fminf(rel, 1.0f);
    if (trace) CLogger::Print("ssf3: relativeEITRatio after bounding %f \n", rel);
    R[0] = Db, R[1] = Ab, R[2] = Df, R[3] = Af, R[4] = expNom, R[5] = flashNom;
    B[0] = Tf, B[1] = Tb;
    dr[7] = Bits(expNom), dr[8] = Bits(flashNom), dr[12] = Bits(snr), dr[13] = Bits(corr), dr[15] = Bits(rel);
    // The missing decibels as an amplitude ratio: an SNR of 19 dB gives q of about 2 and a factor
    // of about 1, which doubles the flash time. The factor stops at 2, three times the flash time.
    const float q = powf(10.0f, (kSnrTarget - snr) / 20);
    float snrFactor = q < 1 ? 0.0f : q <= 3 ? q - 1 : 2.0f;
    // A foreground that already gets much flash light needs less lengthening: at Df = 20 half the
    // factor is left, from 30 none.
    const float snrScale = Df <= 10 ? 1.0f : Df < 30 ? 1 - (Df - 10) / 20 : 0.0f;
    snrFactor *= snrScale;
    if (trace) CLogger::Print("ssf3: snrFactor %f, snrDiff %f, snrScale %f\n", snrFactor, kSnrTarget - snr, snrScale);
    // The gain that would reach the foreground target with ambient light in the shortest flash
    // time plus the gap. Below 1 the ambient light is enough without slow sync.
    const float gainTemp = SlowSyncEIT(Tf, Ab, false) / (Fmin + gap);
    const float luxWeight = Af > 256 && Af < 1024 ? log2f(Ab / 256) / 2 : 0.0f;
    float flatWeight = 0;
    if (!a.face && Ab < 15 && Db > 10) {
        // Grows when the flash reaches a dark background about as well as the foreground. Db = 15
        // and Df = 18 give (15 - 10) / 10 = 0.5; with Ab = 12 the next line scales that by 3/5 to
        // 0.3.
        flatWeight = Within((Db / fmaxf(Df / Db - 1, 1.0f) - 10) / 10, 0, 1);
        if (Ab > 10) flatWeight *= (15 - Ab) / 5;
    }
    dr[9] = Bits(luxWeight), dr[10] = Bits(flatWeight);
    if (trace) {
        CLogger::Print("ssf3: snrFactor %f, luxWeight %f, flatWeight %f, relativeEITRatio %f\n", snrFactor, luxWeight,
                       flatWeight, rel);
        CLogger::Print("ssf3: foregroundBrightnessTarget %f, backgroundBrightnessTarget %f\n", Tf, Tb);
        CLogger::Print("ssf3: foregroundAmbientLux %f, backgroundAmbientLux %f\n", Af, Ab);
        // No binning gain on the main flash here: its inverse is 1.
        CLogger::Print(
            "ssf3: foregroundLuxDiff %f, backgroundLuxDiff %f, powerRatio %f, snrFactor %f, mainFlashBinningInvGain "
            "%f\n",
            Df, Db, pr, snrFactor, 1.0);
    }
    // The negated test also takes a NaN down this path. Clearing flag keeps the next capture from
    // blending with a setting that was never made, while the averages stored above remain usable.
    if (!(gainTemp >= 1) || luxWeight == 1) {
        R[6] = 0;
        R[7] = kNoSlowSync;
        dr[11] = Bits(-1.0f);
        if (trace) CLogger::Print("ssf3: gainTemp %f, backlit %f, luxWeight%f\n", gainTemp, flatWeight, luxWeight);
        ssfPrev.resultValid = 1;
        ssfPrev.flag = 0;
        FlashMix(1.0f, pr);
        SendSlowSyncMaps();
        if (trace) TraceSlowSyncV3(out->flashTime, out->exposure, out->gain / 256.0f, out->gain, false);
        return;
    }
    // Each weight pulls the flash share from rel toward 1. With rel = 0.4, luxWeight = 0 and
    // flatWeight = 0.5 it becomes 0.5 + 0.4 * 0.5 = 0.7.
    const float W = flatWeight + (luxWeight + rel * (1 - luxWeight)) * (1 - flatWeight);
    int type = 2;
    float flashTime = 0, exposure = 0;
    // With almost no ambient light the ratio above has no firm ground, so the flash is sized for
    // the foreground alone and the exposure runs to its limit.
    if (Ab < 1.1f || Af < 1.1f) {
        type = 0;
        flashTime = fminf((snrFactor + 1) * SlowSyncTableExposure(SlowSyncEIT(Tf, pr * Df + Af, false)), Fmax);
        exposure = Elim;
    } else if (!(expNom > 0 && flashNom > 0)) {
        type = 1;
        flashTime = fminf((snrFactor + 1) * SlowSyncTableExposure(SlowSyncEIT(Tf, pr * Df + Af, false)), Fmax);
        const float E = (pr * Df + Af) * flashTime;
        exposure = fmaxf(fminf(Ab > 0 ? (E - pr * Db * flashTime) / Ab : Elim, Elim), flashTime + gap);
    } else {
        // Keeps the flash from falling below its shortest time even when the exposure is at its
        // longest.
        const float minRatio = Elim > 0 ? Fmin / Elim : 1.0f;
        if (trace) CLogger::Print("ssf3: minRatio %f\n", minRatio);
        const float ratio = fminf(fmaxf(minRatio, W), 1.0f);
        // The exposure the background needs when the flash burns for the given share of it. A
        // share of 0.5 and a result of 20 ms make a 10 ms flash.
        const float fb = (snrFactor + 1) * SlowSyncTableExposure(SlowSyncEIT(Tb, ratio * pr * Db + Ab, false));
        flashTime = fminf(ratio * fb, Fmax);
        exposure = fminf(Elim, fb);
    }
    dr[11] = Bits(static_cast<float>(type));
    dr[14] = Bits(W);
    float gf = 0, gb = 0;
    // Leaves the separate foreground and background gains in gf and gb besides returning their
    // mix. The background counts for at most 1%, and its gain is held to three times the
    // foreground's so that a dark background can't run away with the result.
    const auto gainFor = [&](float e, float f) {
        gf = SlowSyncEIT(Tf, Af * e + pr * Df * f, true);
        gb = fminf(SlowSyncEIT(Tb, Ab * e + pr * Db * f, true), 3 * gf);
        const float m = Df <= 2 ? 0.99f : Df <= 25 ? 0.99f + (Df - 2) * 0.01f / 23 : 1.0f;
        return gf * m + gb * (1 - m);
    };
    float g = gainFor(exposure, flashTime);
    if (trace) {
        static const char* const kCases[] = {"ssf3: total dark case, flashTime %f exposureTime %f, gain %f\n",
                                             "ssf3: corn case, flashTime %f exposureTime %f, gain %f\n",
                                             "ssf3: normal case, flashTime %f exposureTime %f, gain %f\n"};
        CLogger::Print(kCases[type], flashTime, exposure, g);
        CLogger::Print("%s: Before rectify: flashGain %f, exposureTime %f, flashTime %f\n", Name(), g, exposure,
                       flashTime);
    }
    // Inside the bounds: gain 1x to 16x, flash 1 ms to the longest.
    if (g < 1) {
        flashTime *= g;
        if (type != 0) exposure *= g;
        g = 1;
    } else if (g > 16) {
        g = 16;
        exposure = fminf(exposure, Elim);
        // At the highest gain the ambient light covers part of the target and the flash is resized
        // for the rest. If nothing is missing, the flash time stays.
        const float lack = Tf - SlowSyncBright(Af * exposure, 16);
        flashTime = lack > 0 && Df > 0 ? SlowSyncEIT(lack, pr * Df, false) / 16 : flashTime;
    }
    if (flashTime < ms) {
        flashTime = ms;
        g = Within(gainFor(exposure, flashTime), 1, 16);
    } else if (flashTime > Fmax) {
        const float keep = flashTime > 0 ? exposure / flashTime : 1;
        flashTime = Fmax;
        if (type == 2 && exposure < Elim) exposure = flashTime * keep;
        g = Within(gainFor(exposure, flashTime), 1, 16);
    }
    // The outer maximum wins over Elim: the flash and the gap have to fit inside the exposure.
    exposure = fmaxf(fminf(exposure, Elim), flashTime + gap);
    if (!(g >= 1)) g = 1;  // a number too, for the gain word
    if (g > 16) g = 16;
    if (trace)
        CLogger::Print("%s: After rectify: flashGain %f, exposureTime %f, flashTime %f\n", Name(), g, exposure,
                       flashTime);
    float ltm = 1;
    if (a.face) {
        const float Bf = SlowSyncBright(d * pr * flashTime + a.faceFlashOffLux * exposure, g);
        // A face within 90% of its target needs no lift. With Tf = 100 and Bf = 45 the ratio is 90
        // / 45 = 2, and it ends at 3.
        ltm = Bf >= 0.9f * Tf ? 1.0f : Bf > 0 ? fminf(3.0f, 0.9f * Tf / Bf) : 3.0f;
        if (a.faceWeight > 0) B[2] = Bf;
    }
    const float Bb = SlowSyncBright(Db * pr * flashTime + Ab * exposure, g);
    // The larger need of face and background decides, the background's being held between 1 and 4.
    ltm = fmaxf(ltm, Within(Bb > 0 ? Tb / Bb : 4.0f, 1, 4));
    if (trace) CLogger::Print("ssf3: ltmAdjustmentRatio %f\n", ltm);
    // Like scenes keep the previous setting by their likeness.
    if (near && ssfPrev.resultValid && ssfPrev.flag) {
        // The curve is continuous: a likeness of 0.3 keeps nothing, 0.5 keeps 0.1, 0.9 keeps 0.82
        // and 1 keeps the previous setting whole.
        const float wc = corr <= 0.3f ? 0.0f : corr <= 0.5f ? (corr - 0.3f) * 0.5f : 0.1f + (corr - 0.5f) * 1.8f;
        if (trace) CLogger::Print("ssf3: corr for weight %f\n", wc);
        g = (1 - wc) * g + wc * ssfPrev.gain;
        flashTime = (1 - wc) * flashTime + wc * ssfPrev.flash;
        exposure = (1 - wc) * exposure + wc * ssfPrev.exposure;
        ltm = (1 - wc) * ltm + wc * ssfPrev.ltm;
    }
    ssfPrev.resultValid = 1;
    ssfPrev.flag = 1;
    // The blended setting is stored after the blend has read the old one, so it becomes the base
    // for the next like capture.
    ssfPrev.gain = g, ssfPrev.flash = flashTime, ssfPrev.exposure = exposure, ssfPrev.ltm = ltm;
    out->slowSync = 1;
    out->flashTime = flashTime;
    out->exposure = exposure;
    // Rounded to 1/256 steps: 2.5x becomes 640.
    out->gain = static_cast<int32_t>(fminf(g, 16.0f) * 256 + 0.5f);
    // Called for gf and gb only, which the bounds and the blend have left out of date. The
    // returned gain is dropped because g is final.
    gainFor(exposure, flashTime);
    R[6] = gf * 1000, R[7] = gb * 1000;
    B[3] = SlowSyncBright(Df * pr * flashTime + Af * exposure, g);
    B[4] = SlowSyncBright(Db * pr * flashTime + Ab * exposure, g);
    rep.flashTime = flashTime, rep.exposure = exposure, rep.gain = out->gain;
    dr[0] = 1;
    out->ltmRatio = ltm;
    out->foregroundTarget = Tf;
    const float m = flashTime > 0 ? exposure / flashTime : 1.0f;
    // Flash light spread over the whole exposure: an exposure of 40 ms with a 10 ms flash makes m
    // = 4, so a quarter of the flash lux counts.
    out->sceneLux = Ab + Db * pr / m;
    FlashMix(m, pr);
    SendSlowSyncMaps();
    if (trace) {
        CLogger::Print("ssf3: flash %f exposure %f gain %f minGap %f, slowSyncFlag %d\n", flashTime, exposure, g, gap,
                       1);
        TraceSlowSyncV3(flashTime, exposure, g, out->gain, true);
    }
}

// Under debug bit 5 the flash-off brightness, the cells' flash weights,
// their ambient lux and the flash mix are shown on the overlay, each as
// the earlier decision shows it.
void CAEAFE::SendSlowSyncMaps() {
    // The arrays are kAvgGrid wide whatever part is in use, so the full width is passed along with
    // the used columns and rows.
    const int rows = static_cast<int>(numTilesY < kAvgGrid ? numTilesY : kAvgGrid),
              cols = static_cast<int>(numTilesX < kAvgGrid ? numTilesX : kAvgGrid), g = kAvgGrid;
    SendMap("BrFlashOff", flash.flashOffLuma, g, cols, rows, eDebugOverlay_genU32, eDebugOverlay_mapAutoGrey);
    SendMap("flashWeightMatrix", slowSyncWeights, g, cols, rows, eDebugOverlay_genU32, eDebugOverlay_mapAutoGrey);
    SendMap("AmbLuxPreCap", slowSyncAmbientLux, g, cols, rows, eDebugOverlay_genFloat, eDebugOverlay_mapPlain);
    SendMap("flashMixPerc", flashMixMatrix, g, cols, rows, eDebugOverlay_genU16, eDebugOverlay_mapAutoColour);
}

// The decision's last line, the exposure in milliseconds.
void CAEAFE::TraceSlowSyncV3(float flashTime, float exposure, float gain, int32_t finalGain, bool slowSync) const {
    const double ms = pixelClock ? static_cast<double>(exposure) * 1000.0 / pixelClock : 0.0;
    CLogger::Print("ssf v3: flash %f exposure %f gain %f final gain %d, slowSyncFlag %d\n",
                   static_cast<double>(flashTime), ms, static_cast<double>(gain), static_cast<int>(finalGain),
                   slowSync ? 1 : 0);
}

}  // namespace aecore
