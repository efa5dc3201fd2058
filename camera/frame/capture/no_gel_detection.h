// CNoGelDetection: tells a stabiliser module whose damping gel is missing
// from the ringing of its position signal. Two rings of 16-bit position
// samples (one per axis) are walked for sign changes about each axis's
// mean; at each change the sample halfway since the last one counts as a
// ringing extreme when it lies more than 20 codes off the mean. Few
// extremes early mean a damped module (nothing to do); a count in the
// ringing band by the end means the gel is missing, and the stabiliser's
// model is to run its controller 0. It fires once.
#pragma once
#include <stddef.h>
#include <stdint.h>

class CNoGelDetection {
public:
    static constexpr uint32_t kRing = 240;
    // The walk's checkpoints and the band of a gel-less module's extremes.
    static constexpr uint32_t kEarlyIndex = 125, kLastIndex = 248, kDampedMost = 4;
    static constexpr uint32_t kRingingLeast = 23, kRingingMost = 54;
    static constexpr int32_t kExtremeCodes = 20;

    struct sCounts {
        uint32_t x = 0, y = 0;
        uint32_t stoppedAt = 0;  // the index the walk stopped after
    };

    // One sample of each axis into the rings (the oldest replaced).
    void Add(int16_t x, int16_t y);
    uint32_t Samples() const { return mSamples; }
    bool Done() const { return mDone; }
    // The samples a check needs more than (the detection frame count).
    void FramesSet(uint32_t frames) { mFrames = frames; }

    // The walk over the rings; its counts and where it stopped.
    sCounts Walk() const;
    // Whether the counts say the gel is missing.
    static bool Ringing(const sCounts& c);
    // The frame's check: only with more samples than the frame count and
    // not fired yet; true once when the gel is missing (the samples are
    // then forgotten).
    bool Check();

private:
    int16_t mX[kRing] = {}, mY[kRing] = {};
    uint32_t mSamples = 0, mFrames = 0;
    bool mDone = false;
};
