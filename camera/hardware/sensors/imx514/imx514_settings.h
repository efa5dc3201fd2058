// The IMX514's register lists: ten configuration lists of 106 writes (the
// same registers in the same order; 30 differ by mode), the clock list,
// the master-sync list and the certificate streams. The maker's tuning values are placeholders of the
// right length; the named registers carry their values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace imx514cfg {

inline constexpr uint32_t kConfigs = 10;
inline constexpr size_t kListWrites = 106;
inline constexpr size_t kClockWrites = 4;
inline constexpr size_t kMasterSyncWrites = 19;

const sSensorRegister* ConfigList(uint32_t index);
const char* ConfigName(uint32_t index);
const sSensorRegister* ClockList();
const sSensorRegister* MasterSync();
// The built-in certificate streams by module type, 1455 writes each from
// 0x1200 upward, closed by 0x1103 = 1 and 0x1113 = 1.
inline constexpr uint32_t kCertificateWrites = 1455;
const sSensorRegister* Certificate(bool moduleTypeTN);
// The built-in default key (64 bytes) the key block carries until the
// host gives its own.
const uint8_t* DefaultKey();

}  // namespace imx514cfg
