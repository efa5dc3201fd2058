// The IMX353's and the IMX356's tables: their mode tables (ten modes; the
// IMX353's ES1 table and each part's at the 801.6 and 792 MHz pixel
// clocks), their readout windows with digital crops, the IMX356's fine
// integration per mode, its register-setting tables (ten mode lists and
// the common list) and its supply-rejection lists per fab. The maker's
// tuning values are placeholders of the right length; the registers that
// set a mode's timing, windows and output carry the mode's values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/device/image_sensor.h"

namespace imx353cfg {

inline constexpr uint32_t kModes = 10;
inline constexpr uint16_t kLinkRates[4] = {31080, 30500, 30020, 29950};  // units of 200 kHz

enum class eTable { Es1, Mhz801, Mhz792 };

// A mode's readout window in the array, its digital crop and (IMX356) the
// readout window's alignment in lines.
struct sWindow {
    uint16_t x0, x1, y0, y1, cropX, cropY, spare, align;
};

struct sList {
    const sSensorRegister* list;
    size_t count;
};

const sSensorConfigEntry* Imx353Table(eTable table);
const sWindow& Imx353Window(uint32_t mode);

}  // namespace imx353cfg

namespace imx356cfg {

inline constexpr uint32_t kModes = 10;
inline constexpr uint32_t kCommon = 10;  // the table's entry after the modes
inline constexpr uint32_t kModeWrites = 281, kCommonWrites = 409, kPsrrWrites = 17;
inline constexpr uint32_t kVersion801 = 0x040206, kVersion792 = 0x040207;

const sSensorConfigEntry* ModeTable(bool mhz801);
const imx353cfg::sWindow& Window(uint32_t mode);
uint32_t FineIntegration(uint32_t mode);
// Entries 0-9 the modes (9 repeats 6's list), 10 the common list.
const imx353cfg::sList* Settings(bool mhz801);
// The supply-rejection list of a fab (0, 2 or 3); null for another fab.
const imx353cfg::sList* PsrrList(uint32_t fab);

}  // namespace imx356cfg
