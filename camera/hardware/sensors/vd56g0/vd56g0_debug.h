// What the VD56G0 and the VD56G2 share of their diagnostics: the status
// registers as eight-byte lines, the module record's print with its bar
// code, and the key report's lines.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace vd56g0 {

// Eight bytes a line, a pause after every four lines so the log keeps up;
// `read(register, bytes, count)` reads the sensor (a failed read prints
// zeros).
template <class Read>
void StatusRegistersPrint(Read read) {
    static constexpr uint16_t kRows[] = {0x0000, 0x0020, 0x00A0, 0x00A8, 0x00B0, 0x00B8, 0x00F0, 0x0008, 0x0010,
                                         0x0018, 0x0028, 0x0030, 0x0038, 0x0040, 0x0048, 0x0050, 0x0058, 0x0060,
                                         0x0068, 0x0070, 0x0078, 0x0080, 0x0088, 0x0090, 0x0098, 0x00C0, 0x00C8};
    static constexpr uint16_t kBlocks[][2] = {{0x0000, 0x00E0}, {0x0790, 0x07F0}};
    unsigned lines = 0;
    auto line = [&](uint16_t reg, const uint8_t* b) {
        CLogger::Print("%04x : %02x %02x %02x %02x %02x %02x %02x %02x\n", reg, b[0], b[1], b[2], b[3], b[4], b[5],
                       b[6], b[7]);
        if (++lines % 4 == 0) ZIV_scheduler_pause(5000);
    };
    for (uint16_t r : kRows) {
        uint8_t b[8] = {};
        read(r, b, 8);
        line(r, b);
    }
    for (const auto& range : kBlocks)
        for (uint16_t r = range[0]; r < range[1]; r = static_cast<uint16_t>(r + 32)) {
            uint8_t b[32] = {};
            read(r, b, sizeof b);
            for (uint16_t i = 0; i < 32; i += 8) line(static_cast<uint16_t>(r + i), b + i);
        }
}

// The module record as the NVM gave it (`early`: the layout of versions
// 0xAB and 0xAC); the bar code (NVM 452-455, most significant first) is
// the answer, nothing for a build of 0x50.
unsigned long long ModuleRecordPrint(const sCImageSensorModuleInfo& m, const uint8_t* nvm, bool early);

// The sensor's 56-byte key and, from its 8-byte status, the NVM revision
// and the three check-value bytes; `sensor` names it in both headings.
void KeyReportPrint(const char* sensor, const uint8_t* key, const uint8_t* status);

}  // namespace vd56g0
