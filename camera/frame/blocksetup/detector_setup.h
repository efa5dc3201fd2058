// The vision pipe's keypoint detector as algorithm control sets it up for
// a frame: its source (the frame's picture, halved until a key's 11-bit
// coordinates reach every pixel), a 5 x 5 block grid centred on it, and
// the keypoint filter's last thresholds and shifts (every threshold 400
// and the shifts 9 and 5, the filter's reset values, before it gave any);
// and the configuration sequence each recent frame was set up with, which
// its record then carries to the filter.
#pragma once
#include <stdint.h>

namespace keypoint {

constexpr uint32_t kGrid = 5, kDefaultThreshold = 400, kDefaultResponseShift = 9, kDefaultKeyOutShift = 5;
constexpr uint32_t kMaxCoordinate = 2047, kMaxBlockW = 511, kMaxBlockH = 1023;

struct sDetectorSetup {
    bool valid;  // false for a picture the grid cannot cover
    uint32_t width, height, subsample;
    uint32_t startX, startY, blockW, blockH;
    uint16_t thresholds[kGrid][kGrid];  // [row][column]
    uint8_t responseShift, keyOutShift;
};

// `thresholds` and `shifts` are the filter's last configuration (row-major,
// then the response and key output shifts); null for none yet.
sDetectorSetup DetectorSetup(uint32_t width, uint32_t height, const uint16_t* thresholds, const uint8_t* shifts);

// The sequence of the configuration each of the last frames was set up
// with, by frame number.
class cFrameSequences {
public:
    static constexpr uint32_t kFrames = 16;
    void Set(uint32_t frame, uint32_t sequence);
    // False for a frame no longer (or never) held.
    bool Get(uint32_t frame, uint32_t* sequence) const;
    void Clear() { *this = cFrameSequences{}; }

private:
    struct sEntry {
        uint32_t frame, sequence;
        bool valid;
    };
    sEntry mEntries[kFrames] = {};
    uint32_t mNext = 0;
};

// The record's sequence word (byte 124 of `bytes` bytes); false when the
// record is too short for it.
bool StampSequence(uint8_t* record, uint32_t bytes, uint32_t sequence);

}  // namespace keypoint
