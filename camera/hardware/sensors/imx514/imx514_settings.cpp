/*
 * Builds ten configuration lists and two certificate streams at compile time and hands out
 * pointers into them. The family's Lists turns the rows into register writes, while Certificate
 * generates its stream from a seed. Callers get constant static storage, which they never free,
 * and take the lengths from kListWrites and kCertificateWrites.
 */
#include "camera/hardware/sensors/imx514/imx514_settings.h"

#include <array>

namespace {

using imx514cfg::kConfigs;
using imx514family::kListWrites;

// Rows, names and lists share one index, so a row may move only together with its name. The last
// two numbers centre the crop on 4032 x 3024: 3136 x 2352 gives (4032 - 3136) / 2 = 448 and (3024
// - 2352) / 2 = 336.
constexpr imx514family::sListRow kRows[kConfigs] = {
    {4032, 3024, 4712, 3608, false, false, 0, 0},   {3136, 2352, 4712, 3608, false, false, 448, 336},
    {4032, 2272, 4712, 3608, false, false, 0, 376}, {2016, 1136, 4944, 1720, true, false, 0, 376},
    {4032, 3024, 4712, 7216, false, true, 0, 0},    {3136, 2352, 4712, 7216, false, true, 448, 336},
    {4032, 2272, 4712, 7216, false, true, 0, 376},  {2016, 1512, 4944, 3440, true, false, 0, 0},
    {2016, 1512, 4944, 3440, true, true, 0, 0},     {2016, 1136, 4944, 3440, true, true, 0, 376},
};

constexpr const char* kNames[kConfigs] = {
    "IMX514_ES1_full_60fps",         "IMX514_ES1_portrait_60fps",  "IMX514_ES1_max16x9_60fps",
    "IMX514_ES1_bin16x9_120fps",     "IMX514_ES1_sifr_full_30fps", "IMX514_ES1_sifr_portrait_30fps",
    "IMX514_ES1_sifr_max16x9_30fps", "IMX514_ES1_bin4x3_60fps",    "IMX514_ES1_sifr_bin4x3_60fps",
    "IMX514_ES1_sifr_bin16x9_60fps",
};

// A binned mode writes 2 to the binning bytes.
constexpr std::array<imx514family::sList, kConfigs> kLists = imx514family::Lists(kRows, 2);
static_assert(kLists[0].n == kListWrites && kLists[9].n == kListWrites, "every configuration list has 106 writes");

// The certificate streams: runs of 128 consecutive registers, one run
// every 0x200 from 0x1200 (past the boot state and key registers
// 0x1300-0x13FF), the maker's values placeholders; the first run keeps the
// clock list's 0x1210 and 0x1211.
struct sCertificate {
    std::array<sSensorRegister, imx514cfg::kCertificateWrites> r{};
};

constexpr sCertificate Certificate(uint8_t seed) {
    sCertificate c;
    constexpr size_t n = imx514cfg::kCertificateWrites;
    // Two slots stay free for the closing writes. For i = 1452, 1452 / 128 = 11 with 44 left over,
    // so the register is 0x1200 + 0x1600 + 0x2C = 0x282C.
    for (size_t i = 0; i + 2 < n; ++i) {
        const auto reg = static_cast<uint16_t>(0x1200 + (i / 128) * 0x200 + i % 128);
        const uint16_t value = reg == 0x1210   ? 0x0C
                               : reg == 0x1211 ? 0
                                               : static_cast<uint16_t>((i * seed + seed) & 0xFF);
        c.r[i] = {reg, value};
    }
    c.r[n - 2] = {0x1103, 1};
    c.r[n - 1] = {0x1113, 1};
    return c;
}

constexpr sCertificate kCertTn = Certificate(3), kCertTy = Certificate(5);
static_assert(kCertTn.r[0].reg == 0x1200 && kCertTn.r[1452].reg == 0x282C, "the streams' first and last registers");

}  // namespace

namespace imx514cfg {

const sSensorRegister* Certificate(bool moduleTypeTN) { return moduleTypeTN ? kCertTn.r.data() : kCertTy.r.data(); }

// An index past the table gives a null pointer here, but the text "null" from ConfigName.
const sSensorRegister* ConfigList(uint32_t index) { return index < kConfigs ? kLists[index].r.data() : nullptr; }
const char* ConfigName(uint32_t index) { return index < kConfigs ? kNames[index] : "null"; }

}  // namespace imx514cfg
