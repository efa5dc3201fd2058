#include "camera/hardware/sensors/imx514/imx514_settings.h"

#include <array>
#include <utility>

namespace {

using imx514cfg::kConfigs;
using imx514cfg::kListWrites;

struct sRow {
    uint16_t width, height;  // the stream's output (SIFR: one sub-frame)
    uint16_t lineLength, frameLength;
    bool binned, sifr;
    uint16_t x, y;
};

constexpr sRow kRows[kConfigs] = {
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

struct sList {
    std::array<sSensorRegister, kListWrites> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint32_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    constexpr void word(uint16_t reg, uint32_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
};

constexpr size_t kTuningWrites = 69;  // the maker's analog and readout block

constexpr sList List(uint32_t m) {
    const sRow& k = kRows[m];
    const uint32_t bin = k.binned ? 2 : 1;
    sList l;
    l.put(0x00A0, m + 1);
    l.word(0x0124, 0x0C00);
    l.put(0x0301, 0x08);
    l.put(0x0304, 0x01);
    l.word(0x0306, 0x00AA);
    for (size_t i = 0; i < kTuningWrites; ++i) l.put(static_cast<uint16_t>(0x3000 + 4 * i), 0);
    l.word(0x014E, k.sifr ? k.frameLength / 4 : 0);
    l.put(0x0155, 0);
    l.word(0x0156, k.frameLength);
    l.word(0x015A, k.lineLength);
    l.word(0x015C, k.x);
    l.word(0x015E, k.x + k.width * bin - 1);
    l.word(0x0164, k.y);
    l.word(0x0166, k.y + k.height * bin - 1);
    l.put(0x0170, k.binned ? 2 : 0);
    l.put(0x0171, k.binned ? 2 : 0);
    l.word(0x0178, k.width);
    l.word(0x017A, k.height);
    l.put(0x018A, k.sifr ? 4 : 0);
    l.word(0x018E, k.sifr ? k.frameLength / 2 : 0);
    l.word(0x0196, k.sifr ? k.frameLength / 8 : 0);
    l.word(0x0538, k.height);
    l.word(0x053A, k.width * 10 / 8);
    return l;
}

template <size_t... I>
constexpr std::array<sList, kConfigs> AllLists(std::index_sequence<I...>) {
    return {List(I)...};
}

constexpr std::array<sList, kConfigs> kLists = AllLists(std::make_index_sequence<kConfigs>{});
static_assert(kLists[0].n == kListWrites && kLists[9].n == kListWrites, "every configuration list has 106 writes");

constexpr sSensorRegister kClock[imx514cfg::kClockWrites] = {{0x1210, 0x0C}, {0x1211, 0x00}, {0x1103, 1}, {0x1113, 1}};

constexpr sSensorRegister kMasterSync[imx514cfg::kMasterSyncWrites] = {
    {0x0108, 2}, {0x0660, 4}, {0x0658, 0}, {0x0659, 7}, {0x06C0, 1}, {0x06C1, 0}, {0x06C2, 1},
    {0x06C5, 0}, {0x06C6, 0}, {0x06C7, 0}, {0x06C8, 0}, {0x06C9, 0}, {0x06CA, 0}, {0x06CB, 1},
    {0x06CC, 0}, {0x06CD, 0}, {0x06CE, 0}, {0x06CF, 5}, {0x0672, 1}};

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

// A placeholder of the default key's length: the product's key is not ours.
constexpr uint8_t kDefaultKey[64] = {
    0x51, 0x24, 0x6A, 0xD3, 0x1F, 0xA6, 0x3D, 0x88, 0xF1, 0x4C, 0x97, 0xC4, 0x79, 0xE2, 0x2E, 0xB5,
    0x60, 0x1B, 0x04, 0x3F, 0xAA, 0x75, 0xD8, 0x43, 0x8E, 0xF9, 0x24, 0x9F, 0xE6, 0x31, 0xCA, 0x57,
    0x6C, 0xB3, 0x28, 0xF7, 0x82, 0x1D, 0xA4, 0x7B, 0xD1, 0x4E, 0xBB, 0x66, 0x39, 0x00, 0x95, 0x2A,
    0xEF, 0x70, 0x47, 0xDC, 0x5B, 0xC6, 0x13, 0xAE, 0x81, 0x3C, 0xF5, 0x68, 0xB7, 0x2B, 0xE0, 0x7F,
};

}  // namespace

namespace imx514cfg {

const sSensorRegister* Certificate(bool moduleTypeTN) { return moduleTypeTN ? kCertTn.r.data() : kCertTy.r.data(); }
const uint8_t* DefaultKey() { return kDefaultKey; }

const sSensorRegister* ConfigList(uint32_t index) { return index < kConfigs ? kLists[index].r.data() : nullptr; }
const char* ConfigName(uint32_t index) { return index < kConfigs ? kNames[index] : "null"; }
const sSensorRegister* ClockList() { return kClock; }
const sSensorRegister* MasterSync() { return kMasterSync; }

}  // namespace imx514cfg
