// The lens controller's per-frame host metadata: the sample logs handed to
// the host frame by frame (the samples up to the frame's end move into the
// section, thinned while a mode switch runs, and leave the log), and the
// frame's motion samples with their statistics (decimated to the log rate,
// aligned with the accelerometer samples, 110 at most).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/lens/lens_motion.h"

// Time-ordered records of `size` bytes, each led by its u64 ISP time.
class CLCSampleLog {
public:
    CLCSampleLog(uint32_t capacity, uint32_t size);
    ~CLCSampleLog();
    CLCSampleLog(const CLCSampleLog&) = delete;
    CLCSampleLog& operator=(const CLCSampleLog&) = delete;
    bool Valid() const { return mRecords != nullptr; }
    // False (nothing kept) when full.
    bool Append(const void* record);
    uint32_t Count() const { return mCount; }
    uint32_t Size() const { return mSize; }
    const uint8_t* Records() const { return mRecords; }
    // The first `n` records leave; the later ones move to the front.
    void Drop(uint32_t n);
    void Clear() { mCount = 0; }

private:
    uint8_t* mRecords;
    uint32_t mCapacity, mSize, mCount = 0;
};

// 0 and the index of the last record at or before ts; 1 (with a warning
// line under `name`) for no records or a first record after ts.
int FindLastSampleByTs(const char* name, uint16_t& index, uint64_t ts, const void* samples, uint16_t count,
                       uint8_t size);

inline constexpr uint32_t kHostLogSamples = 510, kHostMotionSamples = 110, kThinningFrom = 531;

// Moves the log's records up to `end` into `out` (room for 510), every
// step-th with thinning; returns the count written, or -1 (log untouched,
// a warning naming `what`) when no record is at or before `end`.
int LCMoveLogSamples(const char* name, const char* what, CLCSampleLog& log, uint64_t end, bool thinning, uint8_t* out);

// The frame's motion selection: [start, end) of ISP time, the frame number,
// the channel (its verbose flag), the log rate and thinning.
struct sLCMotionFrame {
    uint64_t start, end;
    uint32_t frame, channel;
    eRadezMotionRate logRate;
    bool thinning;
};
inline constexpr size_t kMotionStatsBytes = 32, kAbwcDebugBytes = 28;
// Writes the frame's motion samples (100 bytes each) and their debug
// records (28 bytes each) where given, adds them into the statistics
// section (32 bytes; its initial values already there) where given, sets
// `status` (the motion frame status) and returns the number written.
uint32_t LCUpdateMotionArray(const sLCMotionFrame& f, const CLCMotionDataRing* ring, uint8_t* stats, uint8_t* samples,
                             uint8_t* debug, uint8_t& status);
// The statistics section's version, valid byte and initial values.
void LCMotionStatsInit(uint8_t* stats);
