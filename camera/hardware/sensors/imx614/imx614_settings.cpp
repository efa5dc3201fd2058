#include "camera/hardware/sensors/imx614/imx614_settings.h"

#include <array>
#include <utility>

namespace {

using imx614cfg::kConfigs;
using imx614cfg::kListWrites;

struct sRow {
    uint16_t width, height;  // the stream's output (SIFR: one sub-frame)
    uint16_t lineLength, frameLength;
    bool binned, sifr;
    uint16_t x, y;
};

constexpr sRow kRows[kConfigs] = {
    {3744, 3024, 4712, 7216, false, false, 144, 0},
    {3744, 3024, 4712, 3608, false, false, 144, 0},
    {1856, 1512, 4994, 1704, true, false, 160, 0},
    {3744, 3024, 4712, 7216, false, true, 144, 0},
};

constexpr const char* kNames[kConfigs] = {
    "IMX614_ES1_torvel",
    "IMX614_ES1_no_sifr_1080p_60fps",
    "IMX614_ES1_slo_mo_1080p_120fps",
    "IMX614_ES1_sifr_1080p_30fps",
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
    l.put(0x0170, k.binned ? 1 : 0);
    l.put(0x0171, k.binned ? 1 : 0);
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
static_assert(kLists[0].n == kListWrites && kLists[3].n == kListWrites, "every configuration list has 106 writes");

constexpr sSensorRegister kClock[imx614cfg::kClockWrites] = {{0x1210, 0x0C}, {0x1211, 0x00}, {0x1103, 1}, {0x1113, 1}};

constexpr sSensorRegister kMasterSync[imx614cfg::kMasterSyncWrites] = {
    {0x0108, 2}, {0x0660, 4}, {0x0658, 0}, {0x0659, 7}, {0x06C0, 1}, {0x06C1, 0}, {0x06C2, 1},
    {0x06C5, 0}, {0x06C6, 0}, {0x06C7, 0}, {0x06C8, 0}, {0x06C9, 0}, {0x06CA, 0}, {0x06CB, 1},
    {0x06CC, 0}, {0x06CD, 0}, {0x06CE, 0}, {0x06CF, 5}, {0x0672, 1}};

// The certificate stream: 16 writes from 0x1200, 1046 from 0x2000 and 392
// from 0x2424 (the maker's values placeholders), closed by 0x1103 = 1 and
// 0x1113 = 1.
struct sCertificate {
    std::array<sSensorRegister, imx614cfg::kCertificateWrites> r{};
};

constexpr sCertificate MakeCertificate() {
    sCertificate c;
    size_t n = 0;
    auto run = [&](uint16_t first, size_t count) {
        for (size_t i = 0; i < count; ++i, ++n)
            c.r[n] = {static_cast<uint16_t>(first + i), static_cast<uint16_t>((n * 7 + 3) & 0xFF)};
    };
    run(0x1200, 16);
    run(0x2000, 1046);
    run(0x2424, 392);
    c.r[n++] = {0x1103, 1};
    c.r[n++] = {0x1113, 1};
    return c;
}

constexpr sCertificate kCert = MakeCertificate();
static_assert(kCert.r[1061].reg == 0x2415 && kCert.r[1453].reg == 0x25AB && kCert.r[1455].reg == 0x1113,
              "the stream's runs end where the part's regions do");

// A placeholder of the default key's length: the product's key is not ours.
constexpr uint8_t kDefaultKey[64] = {
    0x51, 0x24, 0x6A, 0xD3, 0x1F, 0xA6, 0x3D, 0x88, 0xF1, 0x4C, 0x97, 0xC4, 0x79, 0xE2, 0x2E, 0xB5,
    0x60, 0x1B, 0x04, 0x3F, 0xAA, 0x75, 0xD8, 0x43, 0x8E, 0xF9, 0x24, 0x9F, 0xE6, 0x31, 0xCA, 0x57,
    0x6C, 0xB3, 0x28, 0xF7, 0x82, 0x1D, 0xA4, 0x7B, 0xD1, 0x4E, 0xBB, 0x66, 0x39, 0x00, 0x95, 0x2A,
    0xEF, 0x70, 0x47, 0xDC, 0x5B, 0xC6, 0x13, 0xAE, 0x81, 0x3C, 0xF5, 0x68, 0xB7, 0x2B, 0xE0, 0x7F,
};

}  // namespace

namespace imx614cfg {

const sSensorRegister* Certificate() { return kCert.r.data(); }
const uint8_t* DefaultKey() { return kDefaultKey; }

const sSensorRegister* ConfigList(uint32_t index) { return index < kConfigs ? kLists[index].r.data() : nullptr; }
const char* ConfigName(uint32_t index) { return index < kConfigs ? kNames[index] : "null"; }
const sSensorRegister* ClockList() { return kClock; }
const sSensorRegister* MasterSync() { return kMasterSync; }

}  // namespace imx614cfg
