// The motion state's sample views (plain code), built from its 100 Hz
// accelerometer rings once per batch of 32: the 50 Hz half-band copy, a
// 25 Hz copy, the magnitude ring, the copy rotated into the mounting frame
// (angles set by the quiescence machine), window and 16-sample statistics,
// the tilt ring, and the spectra it hands to its listeners.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/preprocess.h"
#include "alwayson/motion/core/stat_ring.h"

inline constexpr uint32_t kMtqViewSamples = 256, kMtqShortWindow = 16;
using MtqAxisRing = MtqStatRing<kMtqViewSamples>;
using MtqAxesRing = MtqTriaxialRing<kMtqViewSamples>;

// A spectrum listener is called for every source some listener accepted,
// so it ignores rates it does not handle. Its answers must not change
// within one distribution.
struct MtqSpectrumListener {
    virtual bool acceptsRate(uint32_t rate) = 0;
    // Four 128-bin spectra: x, y, z and their sum.
    virtual void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z,
                           const float* sum) = 0;
    virtual bool wantsWindowed(uint32_t rate) = 0;
    MtqSpectrumListener* next = nullptr;

protected:
    ~MtqSpectrumListener() = default;
};

struct MtqAxisStats {
    float mean;
    float variance;
};

class MtqSamplePreprocessor {
public:
    void start(const MtqAxesRing* source);
    void link(MtqSpectrumListener* listener);  // at the head of the list
    void preprocessBatch();
    void distributeSpectra();
    void refreshTilt();

    const MtqAxesRing* source = nullptr;
    MtqAxesRing ring50, ring25;
    MtqAxisRing magnitude, tilt;
    MtqAxisStats tiltStats = {};
    MtqAxisStats window[3] = {}, rotatedWindow[3] = {}, stats16[3] = {};
    MtqAxisRing rotated[3];
    // Written by the quiescence machine.
    float angleA = 0, angleB = 0, tiltAngle = 0;
    uint8_t rotate = 0;
    float tiltLevel = 0;
    int32_t sampleCounter = 0;
    uint64_t newest = 0;

private:
    void decimate(float out[3][kMtqBatch / 2]) const;
    void rotateNew(const float in[3][kMtqBatch / 2]);
    void shortStats();
    void spectra(const MtqAxesRing& ring, bool windowed);
    void deliver(const MtqAxesRing& ring, bool windowed);

    MtqSpectrumListener* listeners_ = nullptr;
    float spectra_[4][kMtqSpectrumBins] = {};  // static storage: the run loop's stack is small
};
