// The optical-black readings the serial-link sensors share: the averages
// (signed 16-bit, big-endian; the all-colour one and four by colour,
// clamped to +/-64) and the sums (a 17-bit all-colour one, four 24-bit by
// colour, negative when their top bit is set). `read(reg, out, n)` is the
// driver's register read (0 when it succeeded); what a failed read leaves
// is 0.
#pragma once
#include <stdint.h>

#include "framework/log/logger.h"

struct sBlackLevelRegs {
    uint16_t all, byColour;  // the averages' registers (2 and 8 bytes)
    const char* clampLine;   // the clamp warning, with the colour and the value
};

template <class Read>
void ReadSensorBlackLevel(Read read, int dbgLevel, const char* source, const sBlackLevelRegs& regs, int32_t* avg,
                          int32_t* sums, bool readFirst, bool readFour, bool readSums) {
    if (!avg) return;
    for (int i = 0; i < 5; ++i) avg[i] = 0;
    if (sums)
        for (int i = 0; i < 5; ++i) sums[i] = 0;
    uint8_t b[15] = {};
    auto s16 = [](const uint8_t* p) { return static_cast<int32_t>(static_cast<int16_t>(p[0] << 8 | p[1])); };
    if (readFirst && read(regs.all, b, 2) == 0) avg[4] = s16(b);
    if (readFour && read(regs.byColour, b, 8) == 0) {
        avg[1] = s16(b);
        avg[0] = s16(b + 2);
        avg[3] = s16(b + 4);
        avg[2] = s16(b + 6);
    }
    for (int i = 0; i < 5; ++i) {
        if (avg[i] >= -64 && avg[i] <= 64) continue;
        if (dbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", source, 0, regs.clampLine, i, static_cast<int>(avg[i]));
        avg[i] = avg[i] < 0 ? -64 : 64;
    }
    if (!readSums || !sums) return;
    if (read(0x04B5, b, 3) == 0) {
        uint32_t v = uint32_t{b[0] & 1u} << 16 | uint32_t{b[1]} << 8 | b[2];
        if (b[0]) v |= 0xFFFF0000u;
        sums[4] = static_cast<int32_t>(v);
    }
    if (read(0x04DD, b, 15) == 0) {
        auto s24 = [](const uint8_t* p) {
            return p[0] & 0x80 ? -65536 + (p[1] << 8 | p[2]) : static_cast<int32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        };
        sums[1] = s24(b);
        sums[0] = s24(b + 4);
        sums[3] = s24(b + 8);
        sums[2] = s24(b + 12);
    }
}
