/*
 * Steps one request through its passes: Start picks the first, each Next moves inFlight one on,
 * and Plan and PassHeight are plain lookups that touch no state.
 */
#include "camera/algorithms/depth/gdr_passes.h"

namespace gdr {

uint32_t sGdrSequence::Start(bool rotate) { return inFlight = rotate ? kRotation : kPrePass; }

uint32_t sGdrSequence::Next() {
    switch (inFlight) {
        case kRotation: return inFlight = kPrePass;
        case kPrePass: return inFlight = kQvga;
        case kQvga: return inFlight = kVga;
        case kVga: previous = true; return inFlight = kIdle;
        default: return inFlight = kIdle;
    }
}

sPassPlan Plan(uint32_t pass, bool temporal) {
    switch (pass) {
        case kRotation: return {1, 0, temporal};
        case kPrePass: return {0, temporal ? 7u : 8u, temporal};
        case kQvga: return {6, 15, temporal};
        case kVga: return {5, 16, temporal};
        default: return {0, 0, false};
    }
}

uint32_t PassHeight(uint32_t width, uint32_t height) {
    // Cross-multiplied in 64 bits, so nothing wraps: 640 x 480 gives 1280 < 1440, so 480; 1280 x
    // 720 gives 2560 against 2160, so 360.
    return height && 2 * uint64_t{width} < 3 * uint64_t{height} ? 480 : 360;
}

}  // namespace gdr
