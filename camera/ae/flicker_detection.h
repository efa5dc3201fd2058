// CFlickerDetection: the flicker detector of one exposure channel. It
// stands in until its own work comes: it keeps what it is given (its
// mode, threshold and the last bins' shape) and detects
// nothing, answering 0 Hz, which leaves the filter's frequency as it is.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct sAEMetaData;

class CFlickerDetection : public CObject {
public:
    static constexpr uint32_t kBins = 32;

    CFlickerDetection(const char* name, CObject* parent, int antiFlickeringMode, int threshold)
        : CObject(name, parent), mMode(antiFlickeringMode), mThreshold(threshold) {}
    // The detected frequency in whole hertz; 0: none detected.
    uint32_t Process(const uint32_t* bins, uint32_t count, uint32_t samples, const sAEMetaData*,
                     uint32_t photometerHz) {
        ++mRuns;
        mLastCount = bins ? count : 0;
        mLastSamples = samples;
        mPhotometerHz = photometerHz;
        return 0;
    }

    // The exposure boundaries' clock and line length, which the detector's
    // sampling rate follows.
    void Config(uint32_t clock, uint32_t lineLength) {
        mClock = clock;
        mLineLength = lineLength;
    }
    uint32_t Clock() const { return mClock; }
    uint32_t LineLength() const { return mLineLength; }

    int Mode() const { return mMode; }
    int Threshold() const { return mThreshold; }
    uint32_t Runs() const { return mRuns; }
    uint32_t LastSamples() const { return mLastSamples; }
    uint32_t LastCount() const { return mLastCount; }

private:
    int mMode, mThreshold;
    uint32_t mRuns = 0, mLastCount = 0, mLastSamples = 0, mPhotometerHz = 0, mClock = 0, mLineLength = 0;
};
