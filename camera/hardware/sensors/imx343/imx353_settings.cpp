#include "camera/hardware/sensors/imx343/imx353_settings.h"

#include <array>

#include "camera/hardware/sensors/imx343/imx343_regs.h"

namespace {

using namespace imx343reg;
using imx353cfg::kModes;

struct sRow {
    uint16_t width, height;
    uint8_t bin;
    uint16_t x, y;
};

struct sTiming {
    uint16_t lineLength, frameLength;
    uint32_t maxRate, minRate;
};

constexpr sSensorConfigEntry Entry(uint32_t id, const sRow& r, const sTiming& t, uint32_t clock, uint32_t index) {
    sSensorConfigEntry e{};
    sCImageSensorConfig& c = e.config;
    c.sensorId = id;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 0x100;
    c.maxFrameRate = t.maxRate;
    c.minFrameRate = t.minRate;
    c.minIntegration = t.lineLength;  // the line length, in pixel clocks
    c.frameLength = t.frameLength;
    c.pixelClock = clock;
    c.index = index;
    c.blackLevel = 16;
    c.settleCount = 5;
    c.laneCode = 1;  // two lanes
    c.readout[0] = r.x;
    c.readout[1] = r.y;
    c.link[0] = 0x041E;  // the clock code 0x0100041E: 1056 MHz / 4 / 30
    c.link[1] = 0x0100;
    c.pixelFormat = 1;
    return e;
}

constexpr uint32_t k801 = 801600000u, k792 = 792000000u;

// ---- the IMX353 (851)

constexpr sRow k353Rows[kModes] = {
    {4224, 3024, 0, 0, 0},   {4032, 3024, 0, 96, 0},  {4224, 2376, 0, 0, 324}, {2112, 1188, 1, 0, 322},
    {4224, 2376, 0, 0, 324}, {4224, 2376, 0, 0, 324}, {4032, 3024, 0, 96, 0},  {4224, 2376, 0, 0, 324},
    {2112, 1512, 1, 0, 0},   {4224, 6048, 0, 0, 0},
};
constexpr uint32_t k353MinRates[kModes] = {768, 768, 768, 1536, 1280, 1280, 768, 1280, 1536, 768};

constexpr sTiming k353Es1[kModes] = {
    {4192, 3184, 15344, 0}, {4192, 3184, 15344, 0}, {4192, 3184, 15344, 0}, {2216, 1504, 61378, 0},
    {2592, 2576, 30689, 0}, {2496, 2676, 30689, 0}, {4128, 6472, 7672, 0},  {2496, 5352, 15344, 0},
    {2216, 6028, 15344, 0}, {4128, 6396, 7677, 0},
};
constexpr sTiming k353Mhz801[kModes] = {
    {4128, 3236, 15362, 0}, {4128, 3236, 15362, 0}, {4128, 3236, 15362, 0}, {2216, 1508, 61409, 0},
    {2592, 2576, 30735, 0}, {2496, 2676, 30725, 0}, {4128, 6472, 7682, 0},  {2496, 5352, 15375, 0},
    {2216, 6028, 15362, 0}, {4128, 6396, 7677, 0},
};
constexpr sTiming k353Mhz792[kModes] = {
    {4128, 3198, 15357, 0}, {4128, 3198, 15357, 0}, {4128, 3198, 15357, 0}, {2216, 1488, 61488, 0},
    {2592, 2544, 30748, 0}, {2496, 2644, 30725, 0}, {4128, 6396, 7677, 0},  {2496, 5288, 15362, 0},
    {2216, 5956, 15362, 0}, {4128, 6396, 7677, 0},
};

constexpr std::array<sSensorConfigEntry, kModes> Imx353(imx353cfg::eTable table) {
    std::array<sSensorConfigEntry, kModes> t{};
    const bool es1 = table == imx353cfg::eTable::Es1, m792 = table == imx353cfg::eTable::Mhz792;
    for (uint32_t m = 0; m < kModes; ++m) {
        sTiming timing = (es1 ? k353Es1 : m792 ? k353Mhz792 : k353Mhz801)[m];
        timing.minRate = k353MinRates[m];
        sRow row = k353Rows[m];
        if (m792 && m == 6) row.height = 6048;
        if (m792 && m == 7) row.height = 4752;
        t[m] = Entry(851, row, timing, m792 ? k792 : k801, es1 && m == 8 ? 3 : m);
    }
    return t;
}

constexpr auto k353Es1Table = Imx353(imx353cfg::eTable::Es1), k353801Table = Imx353(imx353cfg::eTable::Mhz801),
               k353792Table = Imx353(imx353cfg::eTable::Mhz792);

constexpr imx353cfg::sWindow k353Windows[kModes] = {
    {0, 4223, 0, 3023, 0, 0, 0, 4},   {96, 4127, 0, 3023, 0, 0, 0, 4},  {0, 4223, 324, 2699, 0, 0, 0, 4},
    {0, 4223, 320, 2703, 0, 2, 0, 4}, {0, 4223, 320, 2703, 0, 4, 0, 4}, {0, 4223, 320, 2703, 0, 4, 0, 4},
    {96, 4127, 0, 3023, 0, 0, 0, 4},  {0, 4223, 320, 2703, 0, 4, 0, 4}, {0, 4223, 0, 3023, 0, 0, 0, 4},
    {0, 4223, 0, 3023, 0, 0, 0, 4},
};

// ---- the IMX356 (854)

constexpr sRow k356Rows[kModes] = {
    {4224, 3024, 0, 0, 0},   {4032, 3024, 0, 96, 0},  {4224, 2376, 0, 0, 324}, {2112, 1188, 1, 0, 324},
    {4224, 2376, 0, 0, 324}, {4224, 2376, 0, 0, 324}, {4032, 3024, 0, 96, 0},  {4224, 4768, 0, 0, 320},
    {2112, 1512, 1, 0, 0},   {4224, 6048, 0, 0, 0},
};
constexpr sTiming k356Mhz801[kModes] = {
    {4128, 3236, 15362, 190}, {4128, 3236, 15362, 190}, {4128, 3236, 15362, 190}, {2216, 1508, 61409, 354},
    {2592, 2576, 30735, 303}, {2496, 2676, 30725, 314}, {4128, 6472, 7682, 190},  {2496, 5352, 15375, 314},
    {2216, 5956, 15362, 354}, {4128, 6472, 7677, 190},
};
constexpr sTiming k356Mhz792[kModes] = {
    {4128, 3198, 15362, 188}, {4128, 3198, 15362, 188}, {4128, 3198, 15362, 188}, {2216, 1488, 61409, 350},
    {2592, 2544, 30735, 299}, {2496, 2644, 30725, 310}, {4128, 6396, 7682, 188},  {2496, 5288, 15375, 310},
    {2216, 5956, 15362, 350}, {4128, 6396, 7677, 188},
};

constexpr std::array<sSensorConfigEntry, kModes> Imx356(bool mhz801) {
    std::array<sSensorConfigEntry, kModes> t{};
    for (uint32_t m = 0; m < kModes; ++m)
        t[m] = Entry(854, k356Rows[m], (mhz801 ? k356Mhz801 : k356Mhz792)[m], mhz801 ? k801 : k792, m);
    return t;
}

constexpr auto k356801Table = Imx356(true), k356792Table = Imx356(false);

constexpr imx353cfg::sWindow k356Windows[kModes] = {
    {0, 4223, 0, 3023, 0, 0, 4, 4},    {96, 4127, 0, 3023, 0, 0, 4, 4},   {0, 4223, 324, 2699, 0, 0, 4, 4},
    {0, 4223, 320, 2703, 0, 2, 8, 16}, {0, 4223, 320, 2703, 0, 4, 4, 16}, {0, 4223, 320, 2703, 0, 4, 4, 16},
    {96, 4127, 0, 3023, 0, 0, 4, 16},  {0, 4223, 320, 2703, 0, 0, 4, 16}, {0, 4223, 0, 3023, 0, 0, 4, 4},
    {0, 4223, 0, 3023, 0, 0, 4, 16},
};

constexpr uint32_t k356Fine[kModes] = {724, 724, 724, 366, 0, 0, 724, 0, 366, 724};

// ---- the IMX356's register-setting lists

template <size_t N>
struct sListData {
    std::array<sSensorRegister, N> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint32_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    constexpr void word(uint16_t reg, uint32_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
    // The maker's tuning values to the end of the list, in runs of 48 (a
    // bridged bus takes at most 62 data bytes a write).
    constexpr void fill(uint16_t first, uint8_t seed) {
        for (uint16_t i = 0; n < N; ++i) put(static_cast<uint16_t>(first + i + i / 48), static_cast<uint8_t>(seed + i));
    }
};

// A mode's timing, windows and output; a SIFR mode sends half its rows in
// each readout.
template <size_t N>
constexpr sListData<N> PartModeList(const sRow& r, const sTiming& t, const imx353cfg::sWindow& w, bool sifr,
                                    uint8_t seed) {
    sListData<N> l;
    l.put(kFrameLength, t.frameLength >> 16);
    l.word(static_cast<uint16_t>(kFrameLength + 1), t.frameLength);
    l.word(0x015A, t.lineLength);
    l.word(kStartColumn, w.x0);
    l.word(static_cast<uint16_t>(kStartColumn + 2), w.x1);
    for (uint16_t at : {uint16_t{kReadoutRows}, uint16_t{kSifrRows}}) {
        l.word(at, w.y0);
        l.word(static_cast<uint16_t>(at + 2), w.y1);
    }
    l.word(0x0174, w.cropX);
    l.word(0x0176, w.cropY);
    l.word(kOutputWidth, r.width);
    l.word(kOutputHeight, sifr ? r.height / 2 : r.height);
    l.put(0x018D, 0);
    l.word(0x018E, r.bin ? 0x10 : 0x20);
    l.fill(0x4000, seed);
    return l;
}

// The IMX356's: 7 and 9 its SIFR modes.
template <size_t N>
constexpr sListData<N> ModeList(bool mhz801, uint32_t m) {
    return PartModeList<N>(k356Rows[m], (mhz801 ? k356Mhz801 : k356Mhz792)[m], k356Windows[m], m == 7 || m == 9,
                           static_cast<uint8_t>(0x30 + m));
}

// The pixel clock's PLL word (units of 4.8 MHz: 167 or 165) after the
// access sequence.
template <size_t N>
constexpr sListData<N> CommonList(bool mhz801, uint8_t seed) {
    sListData<N> l;
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    l.word(0x0306, mhz801 ? k801 / 4800000u : k792 / 4800000u);
    l.fill(0x5000, seed);
    return l;
}

struct sTableData {
    std::array<sListData<imx356cfg::kModeWrites>, kModes> modes{};
    sListData<imx356cfg::kCommonWrites> common{};
};

constexpr sTableData TableData(bool mhz801) {
    sTableData t;
    for (uint32_t m = 0; m < kModes; ++m) t.modes[m] = ModeList<imx356cfg::kModeWrites>(mhz801, m == 9 ? 6 : m);
    t.common = CommonList<imx356cfg::kCommonWrites>(mhz801, mhz801 ? 0x11 : 0x12);
    return t;
}

constexpr sTableData kMtpn = TableData(true), kMtpn198 = TableData(false);

std::array<imx353cfg::sList, kModes + 1> Entries(const sTableData& t) {
    std::array<imx353cfg::sList, kModes + 1> e{};
    for (uint32_t m = 0; m < kModes; ++m) e[m] = {t.modes[m].r.data(), t.modes[m].n};
    e[kModes] = {t.common.r.data(), t.common.n};
    return e;
}

const auto kMtpnEntries = Entries(kMtpn), kMtpn198Entries = Entries(kMtpn198);

constexpr uint16_t kPsrrRegs[imx356cfg::kPsrrWrites] = {0x4905, 0x448A, 0x48CB, 0x448E, 0x4915, 0x44A2,
                                                        0x48DB, 0x44A6, 0x4925, 0x492D, 0x44BA, 0x44C6,
                                                        0x48EB, 0x44BE, 0x44CA, 0xD945, 0xD946};

constexpr std::array<sSensorRegister, imx356cfg::kPsrrWrites> Psrr(uint8_t seed) {
    std::array<sSensorRegister, imx356cfg::kPsrrWrites> l{};
    for (uint32_t i = 0; i < imx356cfg::kPsrrWrites; ++i)
        l[i] = {kPsrrRegs[i], static_cast<uint16_t>((seed + 3 * i) & 0xFF)};
    return l;
}

constexpr auto kPsrrN = Psrr(0x40), kPsrrO = Psrr(0x44), kPsrrY = Psrr(0x48);
const imx353cfg::sList kPsrr[3] = {
    {kPsrrN.data(), kPsrrN.size()}, {kPsrrO.data(), kPsrrO.size()}, {kPsrrY.data(), kPsrrY.size()}};

// ---- the IMX353's register-setting lists

// A mode's timing, windows and output for one of the IMX353's tables (0
// ES1, 1 801.6 MHz, 2 792 MHz); mode 9 is its SIFR mode.
template <size_t N>
constexpr sListData<N> Imx353ModeList(uint32_t table, uint32_t m) {
    const sRow& r = k353Rows[m];
    const sTiming& t = (table == 0 ? k353Es1 : table == 2 ? k353Mhz792 : k353Mhz801)[m];
    const imx353cfg::sWindow& w = k353Windows[m];
    sListData<N> l;
    l.put(kFrameLength, t.frameLength >> 16);
    l.word(static_cast<uint16_t>(kFrameLength + 1), t.frameLength);
    l.word(0x015A, t.lineLength);
    l.word(kStartColumn, w.x0);
    l.word(static_cast<uint16_t>(kStartColumn + 2), w.x1);
    for (uint16_t at : {uint16_t{kReadoutRows}, uint16_t{kSifrRows}}) {
        l.word(at, w.y0);
        l.word(static_cast<uint16_t>(at + 2), w.y1);
    }
    l.word(kOutputWidth, r.width);
    l.word(kOutputHeight, m == 9 ? r.height / 2 : r.height);
    l.fill(0x4000, static_cast<uint8_t>(0x60 + 16 * table + m));
    return l;
}

template <size_t ModeN, size_t CommonN, size_t Modes>
struct s353Table {
    std::array<sListData<ModeN>, Modes> modes{};
    sListData<CommonN> common{};
};

// `repeat3` the ES1 TN table's entry 8 (entry 3's list).
template <size_t ModeN, size_t CommonN, size_t Modes>
constexpr s353Table<ModeN, CommonN, Modes> Imx353TableData(uint32_t table, uint8_t seed, bool repeat3) {
    s353Table<ModeN, CommonN, Modes> t;
    for (uint32_t m = 0; m < Modes; ++m) t.modes[m] = Imx353ModeList<ModeN>(table, repeat3 && m == 8 ? 3 : m);
    t.common = CommonList<CommonN>(table != 2, seed);
    return t;
}

using imx353cfg::kEs1CommonWrites;
using imx353cfg::kEs1ModeWrites;
using imx353cfg::kEs2CommonWrites;
using imx353cfg::kEs2ModeWrites;
constexpr auto kMtEs1 = Imx353TableData<kEs1ModeWrites, kEs1CommonWrites, 8>(0, 0x21, false);
constexpr auto kTnEs1 = Imx353TableData<kEs1ModeWrites, kEs1CommonWrites, 9>(0, 0x22, true);
constexpr auto kMty = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 10>(1, 0x23, false);
constexpr auto kMtn = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 10>(1, 0x24, false);
constexpr auto kMty198 = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 10>(2, 0x25, false);
constexpr auto kMtn198 = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 10>(2, 0x26, false);
constexpr auto kTny = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 9>(1, 0x27, false);
constexpr auto kTnn = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 9>(1, 0x28, false);
constexpr auto kTny198 = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 9>(2, 0x29, false);
constexpr auto kTnn198 = Imx353TableData<kEs2ModeWrites, kEs2CommonWrites, 9>(2, 0x2A, false);

template <class T>
std::array<imx353cfg::sList, 10> ModeEntries(const T& t) {
    std::array<imx353cfg::sList, 10> e{};
    for (size_t m = 0; m < t.modes.size(); ++m) e[m] = {t.modes[m].r.data(), t.modes[m].n};
    return e;
}

const auto kMtEs1Modes = ModeEntries(kMtEs1), kTnEs1Modes = ModeEntries(kTnEs1), kMtyModes = ModeEntries(kMty),
           kMtnModes = ModeEntries(kMtn), kMty198Modes = ModeEntries(kMty198), kMtn198Modes = ModeEntries(kMtn198),
           kTnyModes = ModeEntries(kTny), kTnnModes = ModeEntries(kTnn);

constexpr uint16_t kExtraRegs[16] = {0x4905, 0x448A, 0x48CB, 0x448E, 0x4915, 0x44A2, 0x48DB, 0x44A6,
                                     0x4925, 0x492D, 0x44BA, 0x44C6, 0x48EB, 0x44BE, 0x44CA, 0xD945};
constexpr uint8_t kExtraValues[5][16] = {
    {0x49, 0x0F, 0x1C, 0x0D, 0x46, 0x0D, 0x1D, 0x0D, 0x57, 0x57, 0x0E, 0x0E, 0x1C, 0x0D, 0x0D},
    {0x51, 0x0C, 0x16, 0x0B, 0x4F, 0x09, 0x19, 0x0B, 0x53, 0x53, 0x0F, 0x0F, 0x1C, 0x12, 0x12},
    {0x44, 0x0C, 0x16, 0x0B, 0x42, 0x09, 0x19, 0x0B, 0x53, 0x53, 0x0F, 0x0F, 0x1C, 0x12, 0x12},
    {0x4C, 0x0F, 0x1C, 0x0D, 0x47, 0x0C, 0x1D, 0x0E, 0x52, 0x52, 0x0C, 0x0C, 0x1C, 0x0D, 0x0D, 0x0E},
    {0x40, 0x0B, 0x1C, 0x0A, 0x3D, 0x08, 0x1D, 0x0A, 0x52, 0x52, 0x0C, 0x0C, 0x1C, 0x0D, 0x0D, 0x0E},
};

constexpr std::array<std::array<sSensorRegister, 16>, 5> Extras() {
    std::array<std::array<sSensorRegister, 16>, 5> e{};
    for (size_t l = 0; l < 5; ++l)
        for (size_t i = 0; i < 16; ++i) e[l][i] = {kExtraRegs[i], kExtraValues[l][i]};
    return e;
}
constexpr auto kExtras = Extras();

}  // namespace

namespace imx353cfg {

const sSensorConfigEntry* Imx353Table(eTable table) {
    switch (table) {
        case eTable::Es1: return k353Es1Table.data();
        case eTable::Mhz801: return k353801Table.data();
        case eTable::Mhz792: return k353792Table.data();
    }
    return k353792Table.data();
}

const sWindow& Imx353Window(uint32_t mode) { return k353Windows[mode < kModes ? mode : 0]; }

// A TN ES2 module takes the non-198 mode lists whatever the clock, the
// common list of its clock's table.
sSettings Imx353Settings(bool tn, bool es1, bool mhz801, bool fab3) {
    if (es1) {
        if (tn) return {kTnEs1Modes.data(), 9, {kTnEs1.common.r.data(), kTnEs1.common.n}};
        return {kMtEs1Modes.data(), 8, {kMtEs1.common.r.data(), kMtEs1.common.n}};
    }
    if (tn) {
        const auto& common = mhz801 ? (fab3 ? kTny.common : kTnn.common) : (fab3 ? kTny198.common : kTnn198.common);
        return {fab3 ? kTnyModes.data() : kTnnModes.data(), 9, {common.r.data(), common.n}};
    }
    if (mhz801) {
        const auto& t = fab3 ? kMty : kMtn;
        return {fab3 ? kMtyModes.data() : kMtnModes.data(), 10, {t.common.r.data(), t.common.n}};
    }
    const auto& t = fab3 ? kMty198 : kMtn198;
    return {fab3 ? kMty198Modes.data() : kMtn198Modes.data(), 10, {t.common.r.data(), t.common.n}};
}

sList Imx353Extra(eExtra which) {
    const size_t i = static_cast<size_t>(which);
    return {kExtras[i].data(), i >= 3 ? size_t{16} : size_t{15}};
}

}  // namespace imx353cfg

namespace imx356cfg {

const sSensorConfigEntry* ModeTable(bool mhz801) { return mhz801 ? k356801Table.data() : k356792Table.data(); }
const imx353cfg::sWindow& Window(uint32_t mode) { return k356Windows[mode < kModes ? mode : 0]; }
uint32_t FineIntegration(uint32_t mode) { return mode < kModes ? k356Fine[mode] : 0; }
const imx353cfg::sList* Settings(bool mhz801) { return mhz801 ? kMtpnEntries.data() : kMtpn198Entries.data(); }

const imx353cfg::sList* PsrrList(uint32_t fab) {
    switch (fab) {
        case 0: return &kPsrr[0];
        case 2: return &kPsrr[1];
        case 3: return &kPsrr[2];
        default: return nullptr;
    }
}

}  // namespace imx356cfg

// ---- the IMX372 (882): the IMX356's rows but 6 (a full-height SIFR mode
// from column 0) and 8's frame length at 801.6 MHz, and two more rows

namespace {

constexpr uint32_t k372Modes = imx372cfg::kModes;

constexpr std::array<sRow, k372Modes> Imx372Rows() {
    std::array<sRow, k372Modes> r{};
    for (uint32_t m = 0; m < kModes - 1; ++m) r[m] = k356Rows[m];
    r[6] = {4224, 6048, 0, 0, 0};
    r[9] = {4224, 3024, 0, 0, 0};
    r[10] = {4224, 6048, 0, 0, 0};
    return r;
}
constexpr auto k372Rows = Imx372Rows();

constexpr std::array<sTiming, k372Modes> Imx372Timing(bool mhz801) {
    std::array<sTiming, k372Modes> t{};
    for (uint32_t m = 0; m < kModes - 1; ++m) t[m] = (mhz801 ? k356Mhz801 : k356Mhz792)[m];
    t[6] = {4128, static_cast<uint16_t>(mhz801 ? 6472 : 6396), 7682, mhz801 ? 190u : 188u};
    if (mhz801) t[8].frameLength = 6028;
    t[9] = {2496, static_cast<uint16_t>(mhz801 ? 5352 : 5288), mhz801 ? 7677u : 15344u, mhz801 ? 314u : 310u};
    t[10] = {2496, static_cast<uint16_t>(mhz801 ? 10704 : 10576), 7682, mhz801 ? 314u : 310u};
    return t;
}
constexpr auto k372Mhz801 = Imx372Timing(true), k372Mhz792 = Imx372Timing(false);

constexpr std::array<imx353cfg::sWindow, k372Modes> Imx372Windows() {
    std::array<imx353cfg::sWindow, k372Modes> w{};
    for (uint32_t m = 0; m < kModes - 1; ++m) w[m] = k356Windows[m];
    w[6] = {0, 4223, 0, 3023, 0, 0, 4, 16};
    w[9] = {0, 4223, 0, 3023, 0, 0, 4, 4};
    w[10] = {0, 4223, 0, 3023, 0, 0, 4, 16};
    return w;
}
constexpr auto k372Windows = Imx372Windows();

constexpr uint32_t k372Fine[k372Modes] = {724, 724, 724, 366, 0, 0, 724, 0, 366, 0, 0};

// Rows 9 and 10 start init list 10 (9 for row 9 at 792 MHz).
constexpr std::array<sSensorConfigEntry, k372Modes> Imx372(bool mhz801) {
    std::array<sSensorConfigEntry, k372Modes> t{};
    for (uint32_t m = 0; m < k372Modes; ++m) {
        const uint32_t index = m < 9 ? m : (m == 9 && !mhz801) ? 9 : 10;
        t[m] = Entry(882, k372Rows[m], (mhz801 ? k372Mhz801 : k372Mhz792)[m], mhz801 ? k801 : k792, index);
    }
    return t;
}
constexpr auto k372801Table = Imx372(true), k372792Table = Imx372(false);

bool sifr372(uint32_t m) { return m == 6 || m == 7 || m == 10; }

struct s372Table {
    std::array<sListData<imx372cfg::kModeWrites>, k372Modes> modes{};
    sListData<imx372cfg::kCommonWrites> common{};
};

constexpr s372Table Imx372TableData(bool mhz801, uint8_t seed) {
    s372Table t;
    for (uint32_t m = 0; m < k372Modes; ++m)
        t.modes[m] =
            PartModeList<imx372cfg::kModeWrites>(k372Rows[m], (mhz801 ? k372Mhz801 : k372Mhz792)[m], k372Windows[m],
                                                 m == 6 || m == 7 || m == 10, static_cast<uint8_t>(seed + m));
    t.common = CommonList<imx372cfg::kCommonWrites>(mhz801, seed);
    return t;
}

// L / G (project version 16), N / Y (fab 3), each at both clocks.
constexpr s372Table k372Tables[8] = {Imx372TableData(true, 0x50), Imx372TableData(false, 0x58),
                                     Imx372TableData(true, 0x60), Imx372TableData(false, 0x68),
                                     Imx372TableData(true, 0x70), Imx372TableData(false, 0x78),
                                     Imx372TableData(true, 0x80), Imx372TableData(false, 0x88)};

std::array<imx353cfg::sList, k372Modes + 1> Entries372(const s372Table& t) {
    std::array<imx353cfg::sList, k372Modes + 1> e{};
    for (uint32_t m = 0; m < k372Modes; ++m) e[m] = {t.modes[m].r.data(), t.modes[m].n};
    e[k372Modes] = {t.common.r.data(), t.common.n};
    return e;
}

const std::array<imx353cfg::sList, k372Modes + 1> k372Entries[8] = {
    Entries372(k372Tables[0]), Entries372(k372Tables[1]), Entries372(k372Tables[2]), Entries372(k372Tables[3]),
    Entries372(k372Tables[4]), Entries372(k372Tables[5]), Entries372(k372Tables[6]), Entries372(k372Tables[7])};

constexpr std::array<sSensorRegister, imx372cfg::kPsrrWrites> Psrr372(uint8_t seed) {
    std::array<sSensorRegister, imx372cfg::kPsrrWrites> l{};
    for (uint32_t i = 0; i < imx372cfg::kPsrrWrites; ++i)
        l[i] = {static_cast<uint16_t>(i < imx356cfg::kPsrrWrites ? kPsrrRegs[i] : 0x4A00 + i),
                static_cast<uint16_t>((seed + 5 * i) & 0xFF)};
    return l;
}

constexpr std::array<sSensorRegister, imx372cfg::kPsrrWrites> k372Psrr[imx372cfg::kPsrrLists] = {
    Psrr372(0x10), Psrr372(0x14), Psrr372(0x18), Psrr372(0x1C), Psrr372(0x20),
    Psrr372(0x24), Psrr372(0x28), Psrr372(0x2C), Psrr372(0x30), Psrr372(0x34)};

}  // namespace

namespace imx372cfg {

const sSensorConfigEntry* ModeTable(bool mhz801) { return mhz801 ? k372801Table.data() : k372792Table.data(); }
const imx353cfg::sWindow& Window(uint32_t mode) { return k372Windows[mode < kModes ? mode : 0]; }
uint32_t FineIntegration(uint32_t mode) { return mode < kModes ? k372Fine[mode] : 0; }
bool Sifr(uint32_t mode) { return sifr372(mode); }

const imx353cfg::sList* Settings(bool versionG, bool fab3, bool mhz801) {
    return k372Entries[(versionG ? 4 : 0) + (fab3 ? 2 : 0) + (mhz801 ? 0 : 1)].data();
}

imx353cfg::sList Psrr(ePsrr which) {
    const auto& l = k372Psrr[static_cast<uint32_t>(which)];
    return {l.data(), l.size()};
}

}  // namespace imx372cfg

// ---- the IMX356A: the IMX356's modes with a table per fab

namespace {

template <size_t ModeN, size_t CommonN>
struct s356aTable {
    std::array<sListData<ModeN>, kModes> modes{};
    sListData<CommonN> common{};
};

template <size_t ModeN, size_t CommonN>
constexpr s356aTable<ModeN, CommonN> Imx356aTableData(bool mhz801, uint8_t seed) {
    s356aTable<ModeN, CommonN> t;
    for (uint32_t m = 0; m < kModes; ++m) {
        const uint32_t l = m == 9 ? 6 : m;
        t.modes[m] = PartModeList<ModeN>(k356Rows[l], (mhz801 ? k356Mhz801 : k356Mhz792)[l], k356Windows[l],
                                         l == 7 || l == 9, static_cast<uint8_t>(seed + l));
    }
    t.common = CommonList<CommonN>(mhz801, seed);
    return t;
}

using imx356acfg::kAbdCommonWrites;
using imx356acfg::kAbdModeWrites;
using imx356acfg::kCommonWrites;
using imx356acfg::kModeWrites;
constexpr auto kAbn = Imx356aTableData<kModeWrites, kCommonWrites>(true, 0xA0);
constexpr auto kAbn198 = Imx356aTableData<kModeWrites, kCommonWrites>(false, 0xA8);
constexpr auto kAbd = Imx356aTableData<kAbdModeWrites, kAbdCommonWrites>(true, 0xB0);
constexpr auto kAbd198 = Imx356aTableData<kAbdModeWrites, kAbdCommonWrites>(false, 0xB8);
constexpr auto kAby = Imx356aTableData<kModeWrites, kCommonWrites>(true, 0xC0);
constexpr auto kAby198 = Imx356aTableData<kModeWrites, kCommonWrites>(false, 0xC8);

template <class T>
std::array<imx353cfg::sList, kModes + 1> Entries356a(const T& t) {
    std::array<imx353cfg::sList, kModes + 1> e{};
    for (uint32_t m = 0; m < kModes; ++m) e[m] = {t.modes[m].r.data(), t.modes[m].n};
    e[kModes] = {t.common.r.data(), t.common.n};
    return e;
}

const std::array<imx353cfg::sList, kModes + 1> k356aEntries[6] = {Entries356a(kAbn), Entries356a(kAbn198),
                                                                  Entries356a(kAbd), Entries356a(kAbd198),
                                                                  Entries356a(kAby), Entries356a(kAby198)};

constexpr std::array<sSensorRegister, imx372cfg::kPsrrWrites> kEdyNgk = Psrr372(0x3C), kEdyYgt = Psrr372(0x40);
constexpr auto kAbdPsrr = Psrr(0x4C);

}  // namespace

namespace imx356acfg {

const imx353cfg::sList* Settings(uint32_t fab, bool mhz801) {
    const int t = fab == 0 ? 0 : fab == 2 ? 2 : fab == 3 ? 4 : -1;
    return t < 0 ? nullptr : k356aEntries[t + (mhz801 ? 0 : 1)].data();
}

uint32_t Version(uint32_t fab, bool mhz801) {
    if (fab == 2) return mhz801 ? 0x040501 : 0x040500;
    return mhz801 ? 0x040703 : 0x040702;
}

imx353cfg::sList Psrr(ePsrr which) {
    switch (which) {
        case ePsrr::Abd: return {kAbdPsrr.data(), kAbdPsrr.size()};
        case ePsrr::EdyNgk: return {kEdyNgk.data(), kEdyNgk.size()};
        case ePsrr::EdyYgt: return {kEdyYgt.data(), kEdyYgt.size()};
    }
    return {nullptr, 0};
}

}  // namespace imx356acfg
