// The GDR processing filter's passes over one request: an optional
// rotation, the landscape pre-pass (with the previous frame as temporal
// input once there is one), the QVGA post-pass that delivers the refined
// disparity, and the VGA post-pass kept for the next frame; each pass's
// register-set type and trigger channel. A channel stop forgets the
// temporal input.
#pragma once
#include <stdint.h>

namespace gdr {

enum ePass : uint32_t { kRotation = 2, kPrePass = 0, kQvga = 3, kVga = 4, kIdle = 0xFF };

struct sPassPlan {
    uint32_t type;     // GDRPrepareCfgRidez's type
    uint32_t trigger;  // the DMA channel that starts it
    bool temporal;
};

struct sGdrSequence {
    bool previous = false;  // a previous frame is held (temporal input)
    uint32_t inFlight = kIdle;
    // The first pass of a request.
    uint32_t Start(bool rotate);
    // The pass after `done` completed; kIdle once the request is through
    // (its result kept as the next request's temporal input).
    uint32_t Next();
    void Stopped() { previous = false, inFlight = kIdle; }
};

sPassPlan Plan(uint32_t pass, bool temporal);

// Every pass works at 640 x this: 480 for outputs narrower than 3:2.
uint32_t PassHeight(uint32_t width, uint32_t height);

}  // namespace gdr
