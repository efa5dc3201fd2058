// The host's component commands on this generation: ids 1-45 name one ISP
// block each. An enable becomes the block's bypass (or enable) operation,
// repeated on raw scaler 1 when both scalers run, and updates the flag that
// the block's set-up reads; a region is kept as corners, each modulo 65536.
// Until the block drivers exist their operations are recorded here.
#pragma once
#include <stdint.h>

namespace ridez {

constexpr uint32_t kComponents = 46, kRegionFirst = 4, kRegionLast = 42;

struct sRect {
    uint32_t x, y, width, height;
};

struct sCorners {
    uint32_t x0, y0, x1, y1;
};

// What the component commands leave: flags the set-ups read, the regions,
// and the last operation each driver was given (bypass = !enable where
// the operation is a bypass), per raw scaler.
struct sComponentState {
    bool dualRawScaler;
    uint8_t pdpComponentEnabled, blcEnabled, pdcEnabled, rnfEnabled, rvfEnabled, hrdEnabled, lscEnabled, carEnabled;
    uint8_t ltmGamma1Bypassed, goc1Bypassed, gammaBypassed, bhistEnabled, mbnrEnabled[3];
    uint16_t hithLocalHistEnable, hithGlobalHistEnable;
    uint8_t applied[kComponents][2];  // 0 untouched, 1 off, 2 on (the enable given)
    sCorners region[kComponents][2];
};

void EnableComponent(sComponentState& s, uint32_t id, bool enable);
void SetComponentRegion(sComponentState& s, uint32_t id, const sRect& rect);
// Answers the stored corners (raw scaler 1's when both run); false when
// the id has no region.
bool GetComponentRegion(const sComponentState& s, uint32_t id, sCorners& out);

}  // namespace ridez
