// The patch values the host loader may set before start (tag-length-value
// records in the kernel's patch section), read once where they are used.
#pragma once
#include <stdint.h>

struct QelPatchValues {
    uint32_t accelThirdBuffer;  // 'aclH': size of the "accel" endpoint's third buffer
    uint8_t calibration;        // 'nCal'
    uint32_t napEnable;         // 'napE': withdraw the start-up's nap prevention
    uint32_t basebandOn;        // 'bbOn'
    uint32_t rawI2c;            // 'ri2c'
    uint64_t textBase;          // 'EC0p': DRAM-resident text
    uint64_t dataBase;          // 'ED0p': DRAM-resident data
    uint32_t boardVariant;      // 'brdV'
    uint32_t platformFlags;     // 'pltF'
};

QelPatchValues Qel_patch_values();
// The platform flag: the first byte of 'pltF', non-zero = set.
bool Qel_platform_flag();
// The audio service's debug word ('adbg'); bit 31 is the unstable "zombie" mode.
uint32_t Qel_audio_debug_word();
