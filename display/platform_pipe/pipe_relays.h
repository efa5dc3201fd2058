// The settings the host relays through the pipe to the colour blocks (PCC,
// colour manager, panel response, timing generator) and the pipe's own
// small settings. No register of those blocks is known to carry them, so
// the pipe keeps what each takes, with its dirty bits.
#pragma once
#include <stdint.h>

namespace pipe_relays {

struct Relays {
    uint32_t pccValue = 0, pccSetting = 0, cmValue = 0, prcValue = 0;
    uint32_t cmModeA = 0, cmMode = 0;
    uint16_t cmDirty = 0;  // bits 0, 1, 2 and 8
    bool cmMode1 = false;
    uint32_t vftgValue = 0;
    uint16_t vftgDirty = 0;  // bit 7
    uint32_t pccCommits = 0;
    uint32_t stageValue = 0, refreshFloor = 0;
    float prcFloat = 0;  // "A005", to the PRC block and the colour manager
};

// Ten constants whose reader is the host's.
constexpr uint32_t kFixedTable[10] = {0, 2, 3, 6, 7, 4, 5, 9, 10, 15};

}  // namespace pipe_relays
