// State the camera keeps for the whole firmware beside the environment:
// the host's two-slot clock store (written by the clock command and by
// reprocessed frames' metadata) and the raw-reprocessing switch.
#pragma once
#include <stdint.h>

struct sCispClockStore {
    uint64_t slots[2][2];
    uint8_t currentIndex;
    uint8_t writeIndex;  // 0xFF: nothing written yet
};

struct sCispRawReprocess {
    uint32_t on;
    uint16_t channel;  // 0xFFFF: any
};

inline sCispClockStore& CispClockStore() {
    static sCispClockStore store = {{{0, 0}, {0, 0}}, 0, 0xFF};
    return store;
}

inline sCispRawReprocess& CispRawReprocess() {
    static sCispRawReprocess state = {0, 0xFFFF};
    return state;
}
