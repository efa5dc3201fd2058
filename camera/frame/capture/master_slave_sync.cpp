#include "camera/frame/capture/master_slave_sync.h"

#include <math.h>

#include "camera/foundation/device/image_sensor.h"

namespace mssync {

namespace {

uint16_t Gain16(double g) { return g >= 65535.0 ? 0xFFFF : g <= 0 ? 0 : static_cast<uint16_t>(g); }

// The SIFR readout offset (lines) of the slave's readout window; the rear
// pair's is the master's, rescaled with the frame.
uint32_t SifrOffset(const CImageSensor& slave, const sMatchLimits& limits, const sAEMetaData& s) {
    if (limits.rearPair) return s.sifrReadoutOffset;
    const double line = slave.LineTimeGet();
    const uint32_t window = limits.frameRateQ8 < kSifrWindowRateQ8 ? kSifrWindowSlowUs : kSifrWindowFastUs;
    return slave.SifrReadoutOffsetQuery(line > 0 ? static_cast<uint32_t>(window / line) : 0);
}

// A SIFR slave's exposure ends before its readout window (and the
// sensor's margin lines): a cut one in whole flicker periods where they
// are shorter, the gain making up the rest; then the split.
void SifrSplit(const CImageSensor& slave, uint64_t period, const sMatchLimits& limits, sAEMetaData* s) {
    const uint64_t lineLength = slave.TotalHSizeGet();
    const uint32_t w = SifrOffset(slave, limits, *s), k = limits.rearPair ? 0 : slave.ExposureMarginLinesGet();
    const uint64_t lines = s->frameLength > uint64_t{w} + k ? s->frameLength - w - k : 0;
    const uint64_t cap = lineLength * lines;
    if (s->exposure > cap) {
        uint64_t cut = cap;
        if (period && period < cut) cut = cut / period * period;
        if (cut) s->analogGain = Gain16(static_cast<double>(s->analogGain) * static_cast<double>(s->exposure) / cut);
        s->exposure = cut;
    }
    s->sifrReadoutOffset = w;
    SetSifrParam(s, kSifrShare, w > k ? lineLength * (w - k) : 0, period);
}

// A slave without SIFR still carries its words: the readout offset of the
// window, a quarter of its lines as the SIFR exposure, the normal gains.
// Its units stay the master's: marking every one would run the master's
// bracket and strobe again on each matched frame.
void SifrWordsWithout(const CImageSensor& slave, const sMatchLimits& limits, sAEMetaData* s) {
    const uint32_t w = SifrOffset(slave, limits, *s);
    s->sifrReadoutOffset = w;
    s->sifrExposure = uint64_t{w} * slave.TotalHSizeGet() / 4;
    s->sifrAnalogGain = s->analogGain, s->sifrDigitalGain = s->digitalGain, s->sifrIspGain = s->ispGain;
}

}  // namespace

// Without a flicker period the unit is one tick.
void SetSifrParam(sAEMetaData* s, float ratio, uint64_t maxExposure, uint64_t unit) {
    if (!unit) unit = 1;
    const double d = static_cast<double>(s->exposure) * s->analogGain / 256.0, e = d * ratio,
                 u = static_cast<double>(unit);
    double exposure;
    double gain = 256;
    if (e >= u) {
        const double root = sqrt(ratio), g = ratio / root * s->analogGain, h = root * g / 256.0;
        const uint64_t n = static_cast<uint64_t>(ceil((g < 256 ? h : root) * static_cast<double>(s->exposure) / u));
        uint64_t b = n * unit;
        if (e < static_cast<double>(b) && b >= unit) b -= unit;
        exposure = static_cast<double>(b);
        gain = b ? e * 256.0 / static_cast<double>(b) : 0;
    } else if (d < u) {
        const double half = static_cast<double>(unit / 2), o = (d - half) / (u - half);
        exposure = d < half ? e : o * d + (1 - o) * e;
    } else {
        exposure = u;
    }
    uint64_t sifr = static_cast<uint64_t>(exposure);
    if (sifr > maxExposure) {
        const uint64_t limit = maxExposure < unit ? maxExposure : maxExposure / unit * unit;
        gain = limit ? gain * static_cast<double>(sifr) / static_cast<double>(limit) : gain;
        sifr = limit;
    }
    s->sifrExposure = sifr;
    s->sifrAnalogGain = Gain16(gain);
    s->sifrDigitalGain = s->digitalGain;
}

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
    const uint64_t p = limits.flickerWord ? uint64_t{clock} * 32768u / limits.flickerWord : 0;
    if (p && limits.maxExposureUs && clock) {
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
    if (limits.slaveSifr && slave.IsSifrOnGet() && (m.sifrSkipRatio || m.sifrRequest)) SifrSplit(slave, p, limits, s);
    else SifrWordsWithout(slave, limits, s);
}

}  // namespace mssync
