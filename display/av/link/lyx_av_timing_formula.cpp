/*
 * Computes GTF and CVT timings from a size and refresh rate. Periods are in microseconds, so
 * pixels divided by a period give MHz. Each path estimates the line period, derives the blanking
 * from it and then rounds the clock to its step. Sync rates stay 0 in the result;
 * LyxAVComputeTimingRates can fill them from the clock and totals. The refresh rate is a divisor
 * and must not be 0.
 */
#include "display/av/link/lyx_av_timing_formula.h"

#include <math.h>

namespace {

constexpr double kCellGranularity = 8;
constexpr double kMinVSyncBackPorchUs = 550;
constexpr double kRBMinVBlankUs = 460;

void setAxis(LyxAVTimingAttributes& a, uint32_t active, uint32_t front, uint32_t sync, uint32_t back, uint32_t pol) {
    a.Active = active;
    a.FrontPorch = front;
    a.SyncWidth = sync;
    a.BackPorch = back;
    a.Total = active + front + sync + back;
    a.SyncPolarity = pol;
}

// Vertical sync width by picture aspect: 4:3, 16:9, 16:10, 5:4, 15:9, other.
uint32_t cvtVSyncWidth(uint32_t h, uint32_t v) {
    struct Aspect {
        uint32_t num, den, width;
    };
    static constexpr Aspect kAspects[] = {{4, 3, 4}, {16, 9, 5}, {16, 10, 6}, {5, 4, 7}, {15, 9, 7}};
    // Expects h already cut to a multiple of 8. For 1366 x 768, h is 1360, and 768 * 16 / 9 = 1365
    // also cuts to 1360, so the width is 5.
    for (const Aspect& a : kAspects)
        if ((v * a.num / a.den) / 8 * 8 == h) return a.width;
    return 10;
}

}  // namespace

LyxAVVideoTimingData LyxAVMakeGTFTiming(uint32_t hActive, uint32_t vActive, uint32_t refresh) {
    // Default parameters: C' = 30, M' = 300, one line of front porch, three of sync.
    LyxAVVideoTimingData t{};
    double h = round(hActive / kCellGranularity) * kCellGranularity;
    double hPeriodEst = (1e6 / refresh - kMinVSyncBackPorchUs) / (vActive + 1);
    double vSyncBP = round(kMinVSyncBackPorchUs / hPeriodEst);
    double totalLines = vActive + vSyncBP + 1;
    double vRateEst = 1e6 / hPeriodEst / totalLines;
    // Corrects the estimate for the rounded line count, so the refresh rate is met. 640 x 480 at
    // 60 Hz has 497 lines and a period near 33.5.
    double hPeriod = hPeriodEst / (refresh / vRateEst);
    double duty = 30 - 300 * hPeriod / 1000;
    // Rounding to 16 pixels keeps each half of the blanking on a whole 8-pixel cell; the back
    // porch takes one half, sync and front porch the other.
    double hBlank = round(h * duty / (100 - duty) / (2 * kCellGranularity)) * 2 * kCellGranularity;
    double totalPixels = h + hBlank;
    double hSync = round(0.08 * totalPixels / kCellGranularity) * kCellGranularity;
    double front = hBlank / 2 - hSync;
    setAxis(t.horizontal, uint32_t(h), uint32_t(front), uint32_t(hSync), uint32_t(hBlank / 2), 0);
    // vSyncBP includes the three sync lines, so they are subtracted here.
    setAxis(t.vertical, vActive, 1, 3, uint32_t(vSyncBP) - 3, 1);
    // Clock to 10 kHz.
    t.pixelClock = uint32_t(round(totalPixels / hPeriod * 100)) * 10000;
    return t;
}

LyxAVVideoTimingData LyxAVMakeCVTTiming(uint32_t hActive, uint32_t vActive, uint32_t refresh, uint32_t blanking,
                                        bool videoOptimized) {
    LyxAVVideoTimingData t{};
    double h = floor(hActive / kCellGranularity) * kCellGranularity;
    if (blanking == kLyxAVCVTStandard) {
        uint32_t vSync = cvtVSyncWidth(uint32_t(h), vActive);
        double hPeriodEst = (1e6 / refresh - kMinVSyncBackPorchUs) / (vActive + 3);
        double vSyncBP = floor(kMinVSyncBackPorchUs / hPeriodEst) + 1;
        // Guarantees a back porch of at least six lines and keeps the later subtraction of vSync
        // from wrapping.
        if (vSyncBP < vSync + 6) vSyncBP = vSync + 6;
        double duty = 30 - 300 * hPeriodEst / 1000;
        if (duty < 20) duty = 20;
        double hBlank = floor(h * duty / (100 - duty) / (2 * kCellGranularity)) * 2 * kCellGranularity;
        double totalPixels = h + hBlank;
        // Counts 0.25 MHz steps, rounded down: 1920 x 1080 at 60 Hz has 2576 pixels per line and
        // gives 692 steps, 173 MHz.
        double clockQuarters = floor(totalPixels / hPeriodEst / 0.25);
        double hSync = floor(totalPixels * 0.08 / kCellGranularity) * kCellGranularity;
        double back = hBlank / 2;
        setAxis(t.horizontal, uint32_t(h), uint32_t(hBlank - back - hSync), uint32_t(hSync), uint32_t(back), 0);
        setAxis(t.vertical, vActive, 3, vSync, uint32_t(vSyncBP) - vSync, 1);
        t.pixelClock = uint32_t(clockQuarters) * 250000;
        return t;
    }
    // Any blanking value other than standard or reduced 2 takes the first reduced form, where
    // videoOptimized has no effect.
    bool second = blanking == kLyxAVCVTReduced2;
    uint32_t vSync = second ? 8 : cvtVSyncWidth(uint32_t(h), vActive);
    uint32_t vFront = second ? 1 : 3;
    double hPeriodEst = (1e6 / refresh - kRBMinVBlankUs) / vActive;
    double vbi = floor(kRBMinVBlankUs / hPeriodEst) + 1;
    double minimum = vFront + vSync + 6;
    // With reduced 2 the minimum is 1 + 8 + 6 = 15 lines, so the vbi - 14 used for the front porch
    // is at least 1.
    if (vbi < minimum) vbi = minimum;
    double totalLines = vActive + vbi;
    double totalPixels = h + (second ? 80 : 160);
    double multiplier = second && videoOptimized ? 1000.0 / 1001.0 : 1.0;
    if (second) {
        // One-kilohertz steps; the front porch takes the spare lines.
        t.pixelClock = uint32_t(floor(refresh * totalLines * totalPixels / 1e3 * multiplier)) * 1000;
        setAxis(t.horizontal, uint32_t(h), 8, 32, 40, 1);
        setAxis(t.vertical, vActive, uint32_t(vbi) - 14, 8, 6, 0);
    } else {
        // 1920 x 1080 at 60 Hz has 1111 lines of 2080 pixels, 138.65 MHz, cut to 138.5 MHz.
        t.pixelClock = uint32_t(floor(refresh * totalLines * totalPixels / 1e6 / 0.25)) * 250000;
        setAxis(t.horizontal, uint32_t(h), 48, 32, 80, 1);
        setAxis(t.vertical, vActive, 3, vSync, uint32_t(vbi) - 3 - vSync, 0);
    }
    return t;
}
