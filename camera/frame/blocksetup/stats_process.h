// Post-processing of a finished request's statistics: which kinds a preview
// or still completion handles (by its pass and step), the face-detection
// output period, the TNR-average mark, and the statistics posts. A post to
// the exposure or focus filter waits at most a frame time (one task serves
// every channel: an unbounded wait would stall them all); every post that
// fails is counted by output.
#pragma once
#include <stdint.h>

class CPipe;
class CBuffer;

namespace ridez {

// The kinds of a plan, one bit each.
constexpr uint32_t kHith = 1u << 0, kRgbHist = 1u << 1, kDpc = 1u << 2, kTnr = 1u << 3, kFeStats = 1u << 4,
                   kFd = 1u << 5, kBHist = 1u << 6, kRegSum = 1u << 7, kHold = 1u << 8;

// Bundle positions.
constexpr uint32_t kBundle = 11, kBundleHith = 0, kBundleDpc = 1, kBundleFe = 3, kBundleFd = 5, kBundleKey = 9,
                   kBundleHeld = 10;

// What a preview completion does, from its step mode and index; buffer 10's
// presence decides whether a holding step holds.
uint32_t PreviewStatPlan(uint32_t stepMode, uint32_t stepIndex, bool held, bool tfEnabled, bool tnrAverage);
// A still completion, from its pass and step (counts per mode given).
uint32_t StillStatPlan(uint32_t passMode, uint32_t passIndex, uint32_t stepMode, uint32_t stepIndex,
                       const uint8_t passCount[5], const uint8_t stepCount[6]);

// The face-detection output period: the first period whose threshold is
// below the face count, else 1.
uint32_t FdPeriod(bool skipEnabled, const uint8_t threshold[4], const uint8_t period[4], uint32_t faces);

// The host's TNR-average-complete word after an averaged frame: left once
// set, else 1 when the count reaches the frames to average.
uint16_t TnrAverageMark(uint16_t word, uint32_t count, uint32_t frames);

// The message's frame information behind the buffers.
struct sFrameInfo {
    uint32_t frame;
    uint16_t width, height;
    uint8_t route;
    uint8_t pad[3];
};
static_assert(sizeof(sFrameInfo) == 12);

constexpr uint32_t kStatOutputs = 17;

// Per channel: lost posts by output, and the message sequence.
struct sStatPosts {
    uint32_t sequence;
    uint32_t lost[kStatOutputs];
};

// True once posted. No pipe is no post; a refused one (full past its wait,
// or more buffers than a message holds) counts as lost. `wait` in time-out
// units: 0 for the outputs that never wait.
bool StatPost(sStatPosts& s, CPipe* pipe, uint32_t output, int wait, uint32_t count, CBuffer* const* buffers,
              const sFrameInfo* info);
// The same with a trailer of its own.
bool StatPost(sStatPosts& s, CPipe* pipe, uint32_t output, int wait, uint32_t count, CBuffer* const* buffers,
              const void* trailer, uint32_t trailerBytes);
uint32_t LostTotal(const sStatPosts& s);

}  // namespace ridez
