// The IMX414's register lists and mode tables: ten mode lists of 395
// writes (the same registers in the same order; 22 entries differ), the
// master-sync list and the two mode tables. The maker's tuning values are
// placeholders of the right length; the named registers carry their values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace imx414cfg {

inline constexpr uint32_t kModes = 10;
inline constexpr size_t kListWrites = 395;
inline constexpr size_t kMasterSyncWrites = 19;
inline constexpr uint32_t kVersion = 0x000104;  // 0.1.4
inline constexpr uint32_t kClockWrites = 4;

struct sCrop {
    uint16_t xStart, xEnd, yStart, yEnd, digitalX, digitalY;
};

const sSensorRegister* ModeList(uint32_t list);
// The second engineering sample's lists: the access code, the 12 MHz input
// clock and the charge pump, then the mode's registers (its 22 differing
// entries the main lists' values).
inline constexpr size_t kEs2ListWrites = 80;
inline constexpr uint32_t kEs2Version = 0x000102;  // 0.1.2
const sSensorRegister* Es2ModeList(uint32_t list);
// Its built-in certificate streams by fuse type (4: 2086 writes, 8: 2157)
// and module type; null for another fuse type.
const sSensorRegister* Es2Certificate(uint8_t fuseType, bool moduleTypeTN, uint32_t* count);
const sSensorRegister* MasterSync();
// The main table, or the second one a module's NVM selects.
const sSensorConfigEntry* ModeTable(bool second);
const sCrop& Crop(uint32_t mode);
const sSensorRegister* ClockList();
// The built-in 64-byte key the key block carries until the host gives its own.
const uint8_t* DefaultKey();

}  // namespace imx414cfg
