// What the white-balance filter does for one channel and one statistics
// message: the flash state (off) and frame rate of the frame, SetStats,
// Process and GetMetaData on the channel's core, whose record goes to
// image capture ("AWB2IC") and algorithm control ("AWB2Algo").
//
// The statistics colour configuration of this system: luma is the second
// channel, chroma the log2 ratios R/Y and B/Y, 8 bins per octave around
// the neutral bin 15.5.
#pragma once
#include <stdint.h>

#include "camera/algorithms/awb/awb_ridez.h"

struct sMetaData;

class CAWBChannel {
public:
    static constexpr uint16_t kDefaultFrameRate = 30 * 256;
    static void SystemColourConfig(sAWBCSCCopy* csc, sAWBColorHistCopy* hist);

    CAWBChannel(const char* name, CObject* parent);
    void StreamStart() {
        core.MinimalReset();
        previousSeen = false;
    }
    // The system's statistics colour configuration into the core.
    void Configure();
    // false (nothing to post) for a missing record or metadata.
    // `hold`: the core keeps its gains (no Process) and the record's update
    // word is 0.
    // `flashOffLux`: a main-flash frame, with the lux levels of the scene
    // before the flash (level, 25th and 75th percentile).
    // `shared`: the frame's host white-balance section (kSharedAWBBytes of
    // room), null without one.
    bool Frame(const uint8_t* stats, uint32_t statsBytes, const sMetaData* meta, sAWBMetaData* out, bool hold = false,
               const uint32_t* flashOffLux = nullptr, uint8_t* shared = nullptr);
    // Frame in two halves, for a caller with work between the core's
    // inputs and its step: Inputs is false (nothing to step) where Frame is.
    bool Inputs(const uint8_t* stats, uint32_t statsBytes, const sMetaData* meta, sAWBMetaData* out,
                const uint32_t* flashOffLux);
    void Step(const sMetaData& meta, sAWBMetaData* out, bool hold, const uint32_t* flashOffLux, uint8_t* shared);
    // The LED types whose main flash is projected.
    static bool ProjectedLED(uint32_t type);

    CAWBAFERidez core;
    uint32_t frames = 0, refused = 0, projected = 0;

private:
    // The last frame this channel's white balance ran on since its start.
    uint32_t previousFrame = 0;
    bool previousSeen = false;

    void MainFlashWhitePoint(const sMetaData& meta);
    void FlashResult(sAWBMetaData* out, uint8_t* shared) const;
};
