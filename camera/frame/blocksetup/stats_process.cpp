/*
 * Decides which statistics work a finished preview or still step calls for, and posts the
 * resulting buffers to their consumers. The plan functions are pure and return bit masks, so the
 * caller carries out the work. Posting keeps its state in the caller's sStatPosts, whose sequence
 * and loss counts are updated without a lock here.
 */
#include "camera/frame/blocksetup/stats_process.h"

#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"

namespace ridez {

uint32_t PreviewStatPlan(uint32_t m, uint32_t k, bool held, bool tfEnabled, bool tnrAverage) {
    bool full = false;
    if (m == 0) {
        full = true;
    } else if (m == 2 || m == 3 || m == 5) {
        // Step 0 of these modes returns before the common kinds are added, so it holds or does
        // nothing else.
        if (k == 0) return held ? kHold : 0;
        full = k == 1;
    } else if (m == 4) {
        full = k == 1;
    }
    uint32_t plan = kHith | kDpc | kFeStats | kFd | kRegSum;
    if (full) plan |= kRgbHist | kBHist | (tfEnabled && tnrAverage ? kTnr : 0);
    return plan;
}

uint32_t StillStatPlan(uint32_t p, uint32_t i, uint32_t m, uint32_t k, const uint8_t passCount[5],
                       const uint8_t stepCount[6]) {
    // The range tests come first because they guard the array reads.
    const bool lastStep = m < 6 && k + 1 == stepCount[m];
    const bool lastPass = p < 5 && i + 1 == passCount[p];
    uint32_t plan = kFeStats | kBHist;
    if ((p == 4 && i == 2 && lastStep) || (p == 3 && i == 1 && lastStep) || (p == 2 && i == 2)) plan |= kHith;
    if (p == 2 ? i == 3 : lastPass && lastStep) plan |= kRgbHist;
    return plan;
}

uint32_t FdPeriod(bool skipEnabled, const uint8_t threshold[4], const uint8_t period[4], uint32_t faces) {
    if (!skipEnabled) return 1;
    for (uint32_t k = 0; k < 4; ++k)
        if (threshold[k] < faces) return period[k] ? period[k] : 1;
    return 1;
}

uint16_t TnrAverageMark(uint16_t word, uint32_t count, uint32_t frames) {
    if (word) return word;
    return count == frames ? 1 : 0;
}

bool StatPost(sStatPosts& s, CPipe* pipe, uint32_t output, int wait, uint32_t count, CBuffer* const* buffers,
              const sFrameInfo* info) {
    return StatPost(s, pipe, output, wait, count, buffers, info, info ? sizeof *info : 0);
}

bool StatPost(sStatPosts& s, CPipe* pipe, uint32_t output, int wait, uint32_t count, CBuffer* const* buffers,
              const void* trailer, uint32_t trailerBytes) {
    if (!pipe) return false;
    ruzMsg m;
    // The sequence number is used up even if the post then fails, so a lost message leaves a gap;
    // a missing pipe uses none.
    const bool built = m.SetBuffers(s.sequence++, count, buffers, trailer ? trailerBytes : 0, trailer);
    if (built && pipe->Post(&m, wait) == 0) return true;
    if (output < kStatOutputs) ++s.lost[output];
    return false;
}

uint32_t LostTotal(const sStatPosts& s) {
    uint32_t n = 0;
    for (uint32_t v : s.lost) n += v;
    return n;
}

}  // namespace ridez
