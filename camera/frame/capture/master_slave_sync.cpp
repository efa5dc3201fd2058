#include "camera/frame/capture/master_slave_sync.h"

#include <math.h>

#include "camera/foundation/device/image_sensor.h"

namespace mssync {

namespace {

uint16_t Gain16(double g) { return g >= 65535.0 ? 0xFFFF : g <= 0 ? 0 : static_cast<uint16_t>(g); }

}  // namespace

void AdjustSlaveTiming(const CImageSensor& master, const CImageSensor& slave, bool hardwarePaced, sAEMetaData* s) {
    const uint32_t masterClock = master.MainClockGet(), slaveClock = slave.MainClockGet();
    const double r = masterClock && slaveClock ? static_cast<double>(slaveClock) / masterClock : 1.0;
    s->exposure = static_cast<uint64_t>(r * static_cast<double>(s->exposure));
    if (s->sifrExposure) s->sifrExposure = static_cast<uint64_t>(r * static_cast<double>(s->sifrExposure));
    const uint32_t masterLines = s->frameLength ? s->frameLength : master.TotalVSizeGet();
    double t = static_cast<double>(master.LineTimeGet()) * master.FrameSizeRound(masterLines);
    const double least = slave.MinFrameTimeGet(slave.CurrentConfigGet());
    if (t <= least) t = least;
    const double line = slave.LineTimeGet();
    if (line <= 0) return;
    const uint32_t old = s->frameLength;
    uint32_t lines;
    if (hardwarePaced) {
        const double whole = floor(t / line);
        lines = slave.FrameSizeRound(whole > kSyncLineMargin ? static_cast<uint32_t>(whole) - kSyncLineMargin : 0);
    } else {
        lines = slave.FrameSizeRound(static_cast<uint32_t>(ceil(t / line))) + kSyncLineMargin;
    }
    s->frameLength = lines;
    s->sifrReadoutOffset = old ? static_cast<uint32_t>((uint64_t{s->sifrReadoutOffset} * lines + old / 2) / old) : 0;
}

void ExposureMatching(const CImageSensor& master, const CImageSensor& slave, const sAEMetaData& m, sAEMetaData* s,
                      float ratio, bool hardwarePaced, const sMatchLimits& limits) {
    if (!(ratio > 0)) ratio = 1.0f;
    *s = m;
    AdjustSlaveTiming(master, slave, hardwarePaced, s);
    const uint32_t clock = slave.MainClockGet();
    const uint64_t frame = uint64_t{s->frameLength} * slave.TotalHSizeGet();
    const double masterGain = m.analogGain;
    if (ratio < 1.0f) {
        const double g = masterGain * ratio;
        if (g <= 255.0) {
            // Below unity gain the exposure takes the ratio instead.
            s->analogGain = 256;
            s->exposure = static_cast<uint64_t>(static_cast<double>(s->exposure) / 256.0 * masterGain * ratio);
        } else {
            s->analogGain = Gain16(g);
        }
    } else {
        const uint64_t before = s->exposure;
        uint64_t after;
        const uint64_t longExposure = uint64_t{clock} * kLongExposureUs / 1000000u;
        if (limits.frameMasterIsCamera1 && before > longExposure) after = before;
        else
            after = static_cast<uint64_t>(
                static_cast<double>(before) *
                (limits.frameMasterIsCamera1 ? ratio : (limits.splitRatio < ratio ? limits.splitRatio : ratio)));
        if (frame && after > frame) after = frame;
        s->exposure = after;
        if (after)
            s->analogGain = Gain16(static_cast<double>(before) * ratio / static_cast<double>(after) * masterGain);
    }
    // Anti-flicker: the exposure in whole flicker periods below its largest;
    // a master without a flicker word has no period to keep.
    if (limits.flickerWord && limits.maxExposureUs && clock) {
        const uint64_t p = uint64_t{clock} * 32768u / limits.flickerWord;
        uint64_t c = uint64_t{limits.maxExposureUs} * clock / 1000000u;
        if (s->exposure < c) c = s->exposure;
        if (p && p < c) c = p * static_cast<uint64_t>(static_cast<double>(c) / static_cast<double>(p) + 0.025);
        if (c && c < s->exposure) {
            s->analogGain = Gain16(static_cast<double>(s->analogGain) * static_cast<double>(s->exposure) / c);
            s->exposure = c;
        }
    }
    if (limits.maxGain) {
        const uint64_t product = (uint64_t{s->digitalGain} * s->analogGain / 256) * s->ispGain >> 8;
        if (product > limits.maxGain) {
            s->analogGain = Gain16(limits.maxGain);
            s->digitalGain = s->ispGain = 256;
        }
    }
}

}  // namespace mssync
