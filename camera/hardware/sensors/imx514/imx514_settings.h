// The IMX514's register lists: ten configuration lists built as
// the family builds them from this part's rows, and its certificate
// streams; the clock and master-sync lists and the default key are the
// family's.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx514/imx514_family_lists.h"

namespace imx514cfg {

inline constexpr uint32_t kConfigs = 10;
using imx514family::kClockWrites;
using imx514family::kListWrites;
using imx514family::kMasterSyncWrites;

const sSensorRegister* ConfigList(uint32_t index);
const char* ConfigName(uint32_t index);
using imx514family::ClockList;
using imx514family::MasterSync;
// The built-in certificate streams by module type, 1455 writes each from
// 0x1200 upward, closed by 0x1103 = 1 and 0x1113 = 1.
inline constexpr uint32_t kCertificateWrites = 1455;
const sSensorRegister* Certificate(bool moduleTypeTN);
using imx514family::DefaultKey;

}  // namespace imx514cfg
