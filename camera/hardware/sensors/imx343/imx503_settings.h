// The tables of the IMX403 and of the IMX503 built on it: their mode
// tables, readout windows, fine integration, link-rate codes of the two
// agile sets and register-setting tables (ES1, ES2 TN and ES2 TY for the
// IMX403; TN and TY with two start-up lists for the IMX503), and the
// IMX503's split phase-detection lists. The maker's tuning values are
// placeholders of the right length; the registers that set a mode's
// timing, windows and output carry the mode's values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx343/imx343_settings.h"

namespace imx403cfg {

inline constexpr uint32_t kModes = 9, kCommon = 9;
inline constexpr uint32_t kPixelClockHz = 1020000000u;
inline constexpr uint32_t kVersionEs1 = 0x030300, kVersionEs2 = 0x100000;
inline constexpr uint32_t kEs1PreWrites = 466;
inline constexpr uint16_t kFreq[6] = {37550, 37820, 38200, 38500, 39130, 39240};
inline constexpr uint16_t kFreq2[7] = {20730, 20890, 20180, 20380, 20630, 20920, 19910};

enum class eTable { Es1, Tn, Ty };

const sSensorConfigEntry* ModeTable();
const imx343cfg::sWindow& Readout(uint32_t mode);  // mode 0 past the table
uint32_t FineIntegration(uint32_t mode);           // 0 past the table
bool Sifr(uint32_t mode);
// Entries 0-8 the modes, 9 the common list.
const imx343cfg::sList* Table(eTable table);
const imx343cfg::sList& Es1Pre();

}  // namespace imx403cfg

namespace imx503cfg {

inline constexpr uint32_t kModes = 21, kCommon = 21;
inline constexpr uint32_t kVersion = 0x180000;
inline constexpr uint16_t kFreq[6] = {43000, 43250, 43600, 44000, 44800, 43030};
inline constexpr uint16_t kFreq2[6] = {20750, 21650, 20900, 21500, 21750, 21100};

const sSensorConfigEntry* ModeTable();
const imx343cfg::sWindow& Readout(uint32_t mode);
uint32_t FineIntegration(uint32_t mode);
bool Sifr(uint32_t mode);
bool Binned(uint32_t mode);
// Modes 1-6 and 12-18 carry the split phase-detection side band.
bool SplitPd(uint32_t mode);
// Entries 0-20 the modes, 21 the common list; TY for a non-zero variant.
const imx343cfg::sList* Table(bool ty);
const imx343cfg::sList& StartFirst();   // 34 writes
const imx343cfg::sList& StartSecond();  // 454 writes
// The side band's lists of a mode (empty for a mode without it).
const imx343cfg::sList& SplitPdEnable(uint32_t mode);
const imx343cfg::sList& SplitPdDisable(uint32_t mode);

}  // namespace imx503cfg
