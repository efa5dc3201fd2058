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

#include "camera/foundation/device/image_sensor.h"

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

// The IMX353's register-setting table of an integrator (TN or MT), its
// revision, pixel clock and fab: `modes` mode lists (an index past them
// has none) and the common list; with the extra tuning list of the later
// versions and the banner's name.
inline constexpr uint32_t kEs1ModeWrites = 105, kEs1CommonWrites = 549, kEs2ModeWrites = 289, kEs2CommonWrites = 388;
struct sSettings {
    const sList* modes;
    uint32_t modeCount;
    sList common;
};
sSettings Imx353Settings(bool tn, bool es1, bool mhz801, bool fab3);
// The extra lists: 0 TN PSRR PRQ, 1 TNY, 2 TNN (15 writes), 3 MTY, 4 MTN (16).
enum class eExtra { TnPsrrPrq, Tny, Tnn, Mty, Mtn };
sList Imx353Extra(eExtra which);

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

// The IMX372's tables: eleven modes per pixel clock (6, 7 and 10 SIFR),
// their windows and fine integration, eight register-setting tables (the
// project version 16 or another, fab 3 or another, each clock: eleven
// mode lists of 275 writes, then the common list of 423) and the ten
// supply-rejection lists of 35 writes.
namespace imx372cfg {

inline constexpr uint32_t kModes = 11;
inline constexpr uint32_t kCommon = 11;
inline constexpr uint32_t kModeWrites = 275, kCommonWrites = 423, kPsrrWrites = 35, kPsrrLists = 10;
inline constexpr uint32_t kVersion801 = 0x040705, kVersion792 = 0x040704;

const sSensorConfigEntry* ModeTable(bool mhz801);
const imx353cfg::sWindow& Window(uint32_t mode);
uint32_t FineIntegration(uint32_t mode);
bool Sifr(uint32_t mode);
const imx353cfg::sList* Settings(bool versionG, bool fab3, bool mhz801);
enum class ePsrr { BrwNgk, BrwYgt, BrwYgtMektec, BrwYgtFujikura, BrxNgk, BrxYgt, MbyNgk, MbyYgt, MrzNgk, MrzYgt };
imx353cfg::sList Psrr(ePsrr which);

}  // namespace imx372cfg

// The IMX356A's register-setting tables: the IMX356's modes (entry 9
// repeating 6, entry 10 the common list) for fab 0 (ABN), 2 (ABD) and 3
// (ABY) at each clock, and its supply-rejection lists.
namespace imx356acfg {

inline constexpr uint32_t kModeWrites = 275, kCommonWrites = 423, kAbdModeWrites = 281, kAbdCommonWrites = 409;
inline constexpr uint32_t kCommon = 10;
// Null for another fab.
const imx353cfg::sList* Settings(uint32_t fab, bool mhz801);
uint32_t Version(uint32_t fab, bool mhz801);
enum class ePsrr { Abd, EdyNgk, EdyYgt };
imx353cfg::sList Psrr(ePsrr which);

}  // namespace imx356acfg
