// State the camera keeps for the whole firmware beside the environment:
// the host's two-slot clock store (written by the clock command and by
// reprocessed frames' metadata) and the raw-reprocessing switch.
#pragma once
#include <stdint.h>

struct sCispClockStore {
    uint64_t slots[2][2];
    uint8_t currentIndex;
    uint8_t writeIndex;  // 0xFF: nothing written yet
    uint32_t guard;      // not 0: the pair is being read, nothing is written
};

struct sCispRawReprocess {
    uint32_t on;
    uint16_t channel;  // 0xFFFF: any
};

inline sCispClockStore& CispClockStore() {
    static sCispClockStore store = {{{0, 0}, {0, 0}}, 0, 0xFF, 0};
    return store;
}

// A clock pair into the slot after the current one (slot 0 first); false
// while the guard is held.
inline bool CispClockPut(uint64_t first, uint64_t second) {
    sCispClockStore& k = CispClockStore();
    if (k.guard) return false;
    const uint8_t slot = k.writeIndex == 0xFF ? 0 : (k.writeIndex & 1);
    k.slots[slot][0] = first;
    k.slots[slot][1] = second;
    k.currentIndex = slot;
    k.writeIndex = static_cast<uint8_t>(slot ^ 1);
    return true;
}

// The environment's clock value (the host's 64-bit clock word).
inline uint64_t& CispEnvClock() {
    static uint64_t clock = 0;
    return clock;
}

inline sCispRawReprocess& CispRawReprocess() {
    static sCispRawReprocess state = {0, 0xFFFF};
    return state;
}
