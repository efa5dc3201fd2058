// The motion classifier's 25 features (plain code), from the 100 Hz plain
// and the 50 Hz windowed spectra of 256-sample windows and
// the 50 Hz samples, and the peak finder they share. Features in order:
// 0 high-band level, 1 high-band axis contrast, 2 low-band level,
// 3 magnitude spread, 4 100 Hz peak magnitude sum, 5 peakiness, 6-11 band
// centres, levels and widths, 12 tilt spread, 13 mean relative drop,
// 14 50 Hz peak magnitude sum, 15-24 five (prominence, magnitude) pairs.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr size_t kMtqFeatures = 25, kMtqPeaks = 6, kMtqBins = 128;

struct MtqPeak {
    float frequency;
    float magnitude;
    float prominence;
};

struct MtqSpectralBand {
    uint32_t side;  // 0 a band, 1 the gap after it, 2 empty
    int32_t first, last;
    float level;
    float start, width, centre;  // Hz
};

// Peaks of `x` between fMin and fMax Hz, largest first, zeroed after the
// last kept one.
void mtq_find_peaks(MtqPeak out[kMtqPeaks], const float x[kMtqBins], float rate, float fMin, float fMax, float floor,
                    float minProminence);

// The view of a source ring the features read: its rate, timestamp and
// (for 50 Hz) its samples in time order.
struct MtqRingView {
    float rate;
    uint64_t timestamp;
    const float* x;
    const float* y;
    const float* z;
    size_t count;
};

class MtqClassifierFeatures {
public:
    bool acceptsRate(float rate) const { return rate == 50 || rate == 100; }
    bool wantsWindowed(float rate) const { return rate == 50; }
    void onSpectra(const MtqRingView& ring, const float* x, const float* y, const float* z, const float* sum);
    const float* features() const { return features_; }
    bool isReady() const { return ready_; }

private:
    void at100(const MtqRingView& ring, const float* sum);
    void at50(const MtqRingView& ring, const float* x, const float* y, const float* z, const float* sum);

    uint8_t ready_ = 0;
    float previous_[kMtqBins] = {};
    float features_[kMtqFeatures] = {};
    uint64_t previousTime_ = 0;
    bool havePrevious_ = false;
};
