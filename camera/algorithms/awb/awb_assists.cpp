// The white-balance core's assists as its frame step and the filter drive
// them: the photometer's measurements and daylight probability, and the
// main flash's white point.
#include <math.h>
#include <stdio.h>

#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

void CAWBAFERidez::PhotometerSample(const sFlickerResult& r) {
    SetFlickerDetectionResult(r);
    photometer.Select(FW_platformID);
    awbphoto::CAWBAFEPhotometerAssistOstrel::SetFlickerDetectionResult(&photometerMeta, r.status, r.value, r.words[0],
                                                                       r.words[1], r.words[2]);
}

// The frame's brightness is its AE lux; a negative or non-finite one
// counts as 0.
void CAWBAFERidez::PhotometerStep(float frameLux) {
    if (!flickerAwbEnable || !photometerMeta.newSample) return;
    const float l = isfinite(frameLux) && frameLux > 0 ? frameLux : 0;
    const float root = floorf(sqrtf(l) + 0.5f);
    photometerMeta.sqrtLux[photometerMeta.index % awbphoto::sPhotometerAWBMetadata::kSlots] =
        static_cast<uint16_t>(root > 65535 ? 65535 : root);
    photometerDaylight = photometer.updatePhotometerDetectionOutput(&photometerMeta);
    // Without a tuning set the measurement stays pending and produces
    // nothing: no line each frame for it.
    if (photometer.Mode() == 0) return;
    CLogger::Print("%s: photometer measurement %u (mode %u) at lux %.0f: daylight %.2f, stability %.2f, change %.2f\n",
                   Name(), static_cast<unsigned>(photometerMeta.count), static_cast<unsigned>(photometer.Mode()),
                   static_cast<double>(l), static_cast<double>(photometerDaylight),
                   static_cast<double>(photometerMeta.secondScore), static_cast<double>(photometerMeta.changeScore));
}

// Smoothing that started without daylight stays out of the way; once
// started in daylight the value follows the photometer at most r/60 a
// frame, and while it lags the white point moves slower (by how steady the
// grey-world gains are) unless the scene itself changed, which locks it
// out until smoothing restarts.
float CAWBAFERidez::SmoothDaylight(float D, float A, float r, float f) {
    auto& s = smoothing;
    const uint16_t before = s.smoothingFlags;
    const float G = daylight, step = r / 60;
    float c = 0;
    bool limited = false;
    moveStep = A;
    if (s.daylightAtStart < 0.001f) {
        s.smoothingFlags |= 1;
        s.slowFactor = 1;
        s.gwStdDev = 0;
    } else {
        s.smoothingFlags |= 2;
        if (D > G + step) {
            c = G + step, limited = true;
            s.smoothingFlags |= 4;
        } else if (D < G - step) {
            c = G - step, limited = true;
            s.smoothingFlags |= 8;
        } else if (D < step / 2) {
            s.daylightAtStart = 0;
        } else {
            c = D;
        }
        if (s.locked) {
            s.smoothingFlags |= 0x40;
        } else {
            GreyWorldSpread(fminf(f, 0.05f));
        }
        const bool moved = s.updateTotal > 2 &&
                           (s.gwStdDev > 0.05f || (s.meanLux >= 20 && fabsf(lux - s.meanLux) / s.meanLux > 0.15f));
        if (limited && !s.locked && moved) {
            s.locked = 1;
            s.slowFactor = 1;
            s.smoothingFlags |= 0x20;
        } else if (limited && !s.locked) {
            s.smoothingFlags |= 0x10;
            const float k = fminf(fmaxf(20 * s.gwStdDev, 0.125f), 1.0f);
            s.slowFactor = k;
            moveStep = A * k * k;
        }
    }
    // Lines where the value first lags the photometer's and where the
    // slow-down locks off, once each a smoothing run.
    constexpr uint16_t kLagging = 4 | 8, kLocked = 0x20;
    if ((s.smoothingFlags & kLagging) && !(before & kLagging))
        CLogger::Print("%s: daylight smoothing: %.3f toward %.2f by at most %.5f a frame, white point x step x%.3f\n",
                       Name(), static_cast<double>(c), static_cast<double>(D), static_cast<double>(step),
                       static_cast<double>(moveStep / A));
    if ((s.smoothingFlags & kLocked) && !(before & kLocked))
        CLogger::Print("%s: daylight smoothing: the scene moved, the white point's slow-down off\n", Name());
    COverlayService* o = COverlayService::instance;
    if (o && (o->Flags() & 1) && (o->Flags() & 0x8000)) {
        char line[64];
        snprintf(line, sizeof line, "DL:%u->%u%% upd=0.%03d GWstddev=0.%03d slow=%u%% flags=0x%x",
                 static_cast<unsigned>(D * 100), static_cast<unsigned>(c * 100), static_cast<int>(f * 1000),
                 static_cast<int>(s.gwStdDev * 1000), static_cast<unsigned>(s.slowFactor * 100),
                 static_cast<unsigned>(s.smoothingFlags));
        o->postMessage(line, 500);
    }
    return c;
}

// Running means of the grey-world gains and the lux, and the larger of
// the R and B gains' spreads.
void CAWBAFERidez::GreyWorldSpread(float u) {
    auto& s = smoothing;
    const float g[3] = {grayWorldGain[0] / 4096.0f, grayWorldGain[1] / 4096.0f, grayWorldGain[2] / 4096.0f};
    if (s.updateTotal == 0) {
        for (int i = 0; i < 3; ++i) {
            s.meanGain[i] = g[i];
            s.meanGainSq[i] = (g[i] + 0.002f) * (g[i] + 0.002f);
        }
        s.meanLux = lux;
    } else {
        for (int i = 0; i < 3; ++i) {
            s.meanGain[i] = (1 - u) * s.meanGain[i] + u * g[i];
            s.meanGainSq[i] = (1 - u) * s.meanGainSq[i] + u * g[i] * g[i];
        }
        s.meanLux = (1 - u) * s.meanLux + u * lux;
    }
    s.updateTotal += u;
    const auto spread = [&s](int i) { return sqrtf(fabsf(s.meanGainSq[i] - s.meanGain[i] * s.meanGain[i])); };
    s.gwStdDev = fmaxf(spread(0), spread(2));
}

bool CAWBAFERidez::ProjectFlash(float strength, float ledRatio, uint32_t type,
                                const awbflash::sPerModuleLEDCalibData& calib) {
    return awbflash::ProjectFlashWP(*this, projector, flashWp, channelByte, strength, ledRatio, type, calib);
}
