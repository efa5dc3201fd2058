// The IMX343 family's tables: the three mode tables (ES1, and the ES2
// part's at the 801.6 and 792 MHz pixel clocks), the readout windows, the
// link rates and the register-setting tables by module kind, revision and
// pixel clock with their late-module patches and versions. The maker's
// tuning values are placeholders of the right length; the registers that
// set a mode's timing, windows and output carry the mode's values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace imx343cfg {

inline constexpr uint32_t kModes = 9;
inline constexpr uint32_t kCommon = 9;  // the table's entry after the modes
inline constexpr uint32_t kEs1ModeWrites = 98, kEs1CommonWrites = 556;
inline constexpr uint32_t kEs2ModeWrites = 274, kEs2CommonWrites = 403;
inline constexpr uint32_t kPixelClockHz = 801600000u, kPixelClock792Hz = 792000000u;
inline constexpr uint16_t kLinkRates[4] = {31080, 30500, 30020, 29950};  // units of 200 kHz
inline constexpr uint16_t kLineLengthRegister = 0x015A;

enum class eTable { Es1, Mhz801, Mhz792 };
enum class eKind { KyE, KyF, Wy };

struct sList {
    const sSensorRegister* list;
    size_t count;
    const char* name;
};

// A mode's readout window in the array and its digital crop.
struct sWindow {
    uint16_t x0, x1, y0, y1, cropX, cropY;
};

struct sSettings {
    const sList* table;  // entries 0-8 the modes, 9 the common list
    const sList* patch;  // null: none for this module
    uint32_t version;
    const char* label;  // "KY ES1", "KYE ES2" ...
};

const sSensorConfigEntry* ModeTable(eTable table);
const sWindow& Window(uint32_t mode);
// The table of the module kind for the revision and pixel clock; a later
// module (its build and revision bytes) takes the patch and the later
// version.
sSettings Settings(eKind kind, bool es1, bool mhz801, uint8_t buildByte, uint8_t revisionByte);

}  // namespace imx343cfg
