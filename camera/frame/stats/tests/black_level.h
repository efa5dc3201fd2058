// The sensor's 10-bit levels into the statistics pipe, as the stream
// controller programs them (black 64, white 1023): the black-level command
// for each of the four colour columns.
#pragma once
#include <string.h>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/foundation/records/stats_header.h"

namespace camtest {

inline void programTenBitLevels(CFEStatsDrvRidez& drv) {
    static _FE_3A_Stats_Ridez header;
    memset(&header, 0, sizeof header);
    festat::sStatCmdState st;
    festat::StateInit(st, &drv, &header, 0);
    for (uint32_t col = 0; col < 4; ++col) {
        uint8_t p[40] = {1};
        const uint16_t gain = 0x1000, bits = 10;
        const uint32_t words[5] = {64, 0, 0x1FBEF, 0xFF7F, 1023};
        memcpy(p + 4, &col, 4);
        memcpy(p + 8, &gain, 2);
        memcpy(p + 12, words, sizeof words);
        memcpy(p + 32, &bits, 2);
        festat::Execute(st, 24, sizeof p, p);
    }
}

}  // namespace camtest
