/*
 * Builds the sensor's register lists and mode tables at compile time and hands out pointers to
 * that constant data. Each mode's row in kMain and its window in kCrop share an index; List and
 * Es2List turn the pair into a register list, and Entry joins a list with the record the driver
 * reads for that mode. The lists come from kMain even for the second table, which changes the
 * records but not the registers. The accessors at the end copy nothing, so their results stay
 * valid for the life of the program, and callers take most list lengths from the header's
 * constants.
 */
#include "camera/hardware/sensors/imx414/imx414_settings.h"

#include <array>

#include "camera/hardware/sensors/imx414/imx414_regs.h"

namespace {

using namespace imx414reg;
using imx414cfg::kListWrites;
using imx414cfg::kModes;

// maxRate is in 1/256 frames a second: 7672 is 29.97 and 15344 is 59.94. In modes 4 to 6 the
// height counts both exposures, twice the lines of one.
struct sRow {
    uint16_t width, height;
    uint8_t bin;
    uint32_t maxRate;
    uint16_t frameLength, offsetX, offsetY;
};

// With the 820.8 MHz pixel clock this gives about 212863 lines a second, so a frame of 7094 lines
// runs at 30.0 frames a second and one of 3548 at 60.0.
constexpr uint16_t kLineClocks = 3856;

// Mode 3 (the full frame at 59.96) takes 3550 lines: 7094 would run it at
// 30 frames a second, below the rate it states.
constexpr sRow kMain[kModes] = {
    {3392, 2324, 0, 7672, 7094, 80, 60},   {3392, 1908, 0, 7672, 7094, 80, 268}, {1696, 956, 1, 15344, 3548, 80, 264},
    {3392, 2324, 0, 15349, 3550, 80, 60},  {3392, 4640, 0, 7672, 7094, 80, 60},  {3392, 3816, 0, 7672, 7094, 80, 260},
    {1696, 1920, 1, 15344, 3548, 80, 260}, {1776, 1220, 1, 15344, 3548, 0, 0},   {3552, 2440, 0, 7672, 7094, 0, 0},
    {3392, 1908, 0, 15344, 3548, 80, 268},
};

// Both ends are inclusive, in array pixels before binning: 80 to 3471 is 3392 columns, which mode
// 2 bins to its 1696.
constexpr imx414cfg::sCrop kCrop[kModes] = {
    {80, 3471, 60, 2383, 0, 0}, {80, 3471, 268, 2175, 0, 0}, {80, 3471, 264, 2175, 0, 0}, {80, 3471, 60, 2383, 0, 0},
    {80, 3471, 60, 2379, 0, 0}, {80, 3471, 260, 2179, 0, 0}, {80, 3471, 260, 2179, 0, 0}, {0, 3551, 0, 2439, 0, 0},
    {0, 3551, 0, 2339, 0, 0},   {80, 3471, 268, 2175, 0, 0},
};

constexpr const char* kNames[kModes] = {
    "IMX414_ES1_mode0_8m30",       "IMX414_ES1_mode1_6m30",       "IMX414_ES1_mode2_bin60",
    "IMX414_ES1_mode3_8m60",       "IMX414_ES1_mode4_8m30_sifr",  "IMX414_ES1_mode5_6m30_sifr",
    "IMX414_ES1_mode6_bin60_sifr", "IMX414_ES1_mode7_bin60_full", "IMX414_ES1_mode8_9m30_full",
    "IMX414_ES1_mode9_6m60",
};

// Appends writes in the order they will be sent, with n as the next free slot. There is no range
// check at run time, but the lists are constant expressions, so a write past the end does not
// compile.
struct sList {
    std::array<sSensorRegister, kListWrites> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint16_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    // High byte first, in consecutive registers: word(0x0306, 0x00AB) writes 0x00 to 0x0306 and
    // 0xAB to 0x0307.
    constexpr void word(uint16_t reg, uint16_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
};

constexpr size_t kTuningWrites = 342;  // the maker's analog and readout block

// Each call makes the same writes in the same order, and the mode changes values alone. A write
// added under a condition would give the modes different lengths, while the tables state
// kListWrites for all of them.
constexpr sList List(uint32_t m) {
    const sRow& row = kMain[m];
    const imx414cfg::sCrop& c = kCrop[m];
    const bool sifr = m == 4 || m == 5 || m == 6;
    sList l;
    // First in the list, because this sequence opens the protected registers that later writes may
    // need.
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    // The addresses are 16 apart, from 0x4200 to 0x5750, so no two of these writes are neighbours.
    for (size_t i = 0; i < kTuningWrites; ++i) l.put(static_cast<uint16_t>(0x4200 + 16 * i), 0);
    for (uint16_t a = 0xDD66; a <= 0xDD68; ++a) l.put(a, 0);
    l.put(0x0301, 0x0A);
    l.put(kPllPreDivider, 0x01);
    l.word(0x0306, 0x00AB);
    l.word(kInputClock, 0x0C00);
    l.put(kAnalogGain, 0);
    l.word(kDigitalGain, 0x0100);
    // The low 16 bits of the 24-bit exposure that begins at 0x014D, set to half a frame: 3547
    // lines for a frame length of 7094. The frame length below is written the same way, one
    // register past its first.
    l.word(0x014E, row.frameLength / 2);
    l.word(0x0156, row.frameLength);
    l.word(kLineLength, kLineClocks);
    l.put(0x015C, c.xStart >> 8);
    l.put(0x015D, c.xStart);
    l.put(0x015E, c.xEnd >> 8);
    l.put(0x015F, c.xEnd);
    l.word(kStartRow, c.yStart);
    l.word(0x0166, c.yEnd);
    // The binning factor for each axis, 2 or 1.
    l.put(0x0170, row.bin ? 2 : 1);
    l.put(0x0171, row.bin ? 2 : 1);
    l.word(kOutputWidth, row.width);
    // The output size is that of one exposure: mode 4 states 4640 lines and writes 2320, which
    // matches its crop from row 60 to 2379.
    l.word(kOutputHeight, sifr ? row.height / 2 : row.height);
    l.put(kSifrSkip, sifr ? 4 : 0);
    // In mode 4 the second exposure's sub-frame is 7094 / 2 = 3547 lines and its exposure time
    // 7094 / 4 = 1773. Modes with a single exposure write 0 to both, so nothing remains from an
    // earlier mode.
    l.word(0x018E, sifr ? row.frameLength / 2 : 0);
    l.word(0x0196, sifr ? row.frameLength / 4 : 0);
    l.word(0x01F0, 0x0082);
    l.word(0x0580, 0x0001);
    l.put(0x0598, sifr ? 0 : 2);
    for (uint16_t a = 0x09F0; a <= 0x09F4; ++a) l.put(a, 0);
    l.word(0xB014, 0x0101);
    return l;
}

// The index pack expands to List(0) through List(9), so position in the array is the mode number.
template <size_t... I>
constexpr std::array<sList, kModes> AllLists(std::index_sequence<I...>) {
    return {List(I)...};
}

constexpr std::array<sList, kModes> kLists = AllLists(std::make_index_sequence<kModes>{});
// Checking the first and last list is enough as long as List has no conditional writes: the 342
// tuning writes and 53 others make 395.
static_assert(kLists[0].n == kListWrites && kLists[9].n == kListWrites, "every mode list has 395 writes");

// The second engineering sample's lists: the same mode registers, with
// the input clock and charge pump first and a shorter maker's block.
struct sEs2List {
    std::array<sSensorRegister, imx414cfg::kEs2ListWrites> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint16_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    constexpr void word(uint16_t reg, uint16_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
};

// Takes its rows and crops from the same tables as List, so a change to kMain or kCrop reaches
// both samples. A register added here must also be counted in kEs2ListWrites.
constexpr sEs2List Es2List(uint32_t m) {
    const sRow& row = kMain[m];
    const imx414cfg::sCrop& c = kCrop[m];
    const bool sifr = m == 4 || m == 5 || m == 6;
    sEs2List l;
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    // The clock is in 8.8 fixed point: 0x0C00 is 12 MHz.
    l.word(kInputClock, 0x0C00);
    // The odd addresses, 0x060D and 0x0611, are the charge pump registers and get 9; the even ones
    // get 0.
    for (uint16_t a : {0x060C, 0x060D, 0x0610, 0x0611}) l.put(a, a & 1 ? 0x09 : 0x00);
    l.put(kAnalogGain, 0);
    l.word(kDigitalGain, 0x0100);
    l.word(0x014E, row.frameLength / 2);
    l.word(0x0156, row.frameLength);
    l.word(kLineLength, kLineClocks);
    l.word(0x015C, c.xStart);
    l.word(0x015E, c.xEnd);
    l.word(kStartRow, c.yStart);
    l.word(0x0166, c.yEnd);
    l.put(0x0170, row.bin ? 2 : 1);
    l.put(0x0171, row.bin ? 2 : 1);
    l.word(kOutputWidth, row.width);
    l.word(kOutputHeight, sifr ? row.height / 2 : row.height);
    l.put(kSifrSkip, sifr ? 4 : 0);
    l.word(0x018E, sifr ? row.frameLength / 2 : 0);
    l.word(0x0196, sifr ? row.frameLength / 4 : 0);
    l.word(0x01F0, 0x0082);
    l.put(0x0598, sifr ? 0 : 2);
    // Thirteen registers four apart, 0x0749 to 0x0779; 0x077B breaks the step and is written on
    // its own.
    for (uint16_t i = 0; i < 13; ++i) l.put(static_cast<uint16_t>(0x0749 + 4 * i), 0);
    l.put(0x077B, 0);
    for (uint16_t a = 0x0902; a <= 0x090C; ++a) l.put(a, 0);
    for (uint16_t a = 0x09CE; a <= 0x09D9; ++a) l.put(a, 0);
    l.put(0x09E3, 0);
    l.put(0x0517, 0);
    return l;
}

template <size_t... I>
constexpr std::array<sEs2List, kModes> AllEs2Lists(std::index_sequence<I...>) {
    return {Es2List(I)...};
}

constexpr std::array<sEs2List, kModes> kEs2Lists = AllEs2Lists(std::make_index_sequence<kModes>{});
static_assert(kEs2Lists[0].n == imx414cfg::kEs2ListWrites && kEs2Lists[9].n == imx414cfg::kEs2ListWrites,
              "every second-sample list has 80 writes");

// The certificate streams: each register once from its first, every
// other one (a run of consecutive registers past the bus FIFO's 116 data
// bytes would not go out as one burst), the maker's values placeholders,
// closed by 0x1103 and 0x1113.
template <size_t N>
struct sCertificate {
    std::array<sSensorRegister, N> r{};
};

template <size_t N>
constexpr sCertificate<N> Certificate(uint16_t first, uint8_t seed) {
    sCertificate<N> c;
    // Stops two short of N to leave the last slots for the closing pair.
    for (size_t i = 0; i + 2 < N; ++i) {
        // The streams that start at an even address pass through 0x1210, at step 8 from 0x1200 and
        // step 6 from 0x1204. The odd ones step over it.
        const auto reg = static_cast<uint16_t>(first + 2 * i);
        // The stream keeps the clock list's 0x1210.
        c.r[i] = {reg, static_cast<uint16_t>(reg == 0x1210 ? 0x0C : (i * seed + seed) & 0xFF)};
    }
    c.r[N - 2] = {0x1103, 1};
    c.r[N - 1] = {0x1113, 1};
    return c;
}

// The lengths 2086 and 2157 appear again in Es2Certificate, which reports them to the caller, so
// both places must change together.
constexpr auto kCertFuse4Tn = Certificate<2086>(0x1200, 3);
constexpr auto kCertFuse4Ty = Certificate<2086>(0x1204, 5);
constexpr auto kCertFuse8Tn = Certificate<2157>(0x1201, 7);
constexpr auto kCertFuse8Ty = Certificate<2157>(0x1207, 11);
// Index 2083 is the last stream entry of a 2086-write list, and 2154 that of a 2157-write list,
// just ahead of the closing pair.
static_assert(kCertFuse4Ty.r[2083].reg < 0x2824 && kCertFuse8Ty.r[2154].reg < 0x2868, "the streams' last registers");

constexpr sSensorRegister kMasterSync[imx414cfg::kMasterSyncWrites] = {
    {0x0108, 0x02}, {0x0660, 0x04}, {0x0658, 0x00}, {0x0659, 0x07}, {0x06C0, 0x01}, {0x06C1, 0x00}, {0x06C2, 0x01},
    {0x06C5, 0x00}, {0x06C6, 0x00}, {0x06C7, 0x00}, {0x06C8, 0x00}, {0x06C9, 0x00}, {0x06CA, 0x00}, {0x06CB, 0x01},
    {0x06CC, 0x00}, {0x06CD, 0x00}, {0x06CE, 0x00}, {0x06CF, 0x05}, {0x0672, 0x01},
};

// Value-initialised first, so fields not set here are zero.
constexpr sCImageSensorConfig Record(const sRow& r, uint32_t list) {
    sCImageSensorConfig c{};
    c.sensorId = kIdentityValue;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 0x100;
    c.maxFrameRate = r.maxRate;
    // One frame a second, in the same 1/256 unit as the maximum rate.
    c.minFrameRate = 256;
    c.minIntegration = kLineClocks;  // the line length, in pixel clocks
    c.frameLength = r.frameLength;
    c.pixelClock = kPixelClockHz;
    c.index = list;
    c.blackLevel = 64;
    c.settleCount = 5;
    c.laneCode = 1;  // two lanes
    c.readout[0] = r.offsetX;
    c.readout[1] = r.offsetY;
    c.link[0] = 0x041E;  // clock divider: 1056 MHz / 4 / 30
    c.link[1] = 0x0100;
    c.pixelFormat = 1;
    return c;
}

// The list and the mode are separate because a row can use another row's registers: row 9 of the
// second table carries list 1 under its own name.
constexpr sSensorConfigEntry Entry(const sRow& r, uint32_t list, uint32_t mode) {
    return {Record(r, list), kLists[list].r.data(), kListWrites, kNames[mode]};
}

// The second table: the module's other readout offsets, and its row 5 a
// 16:9 crop of the full array.
constexpr sRow Second(uint32_t m) {
    // Starts from a copy of the main row, so modes 2, 6 and 7 pass through unchanged.
    sRow r = kMain[m];
    if (m == 0 || m == 3 || m == 4 || m == 8) r.offsetX = r.offsetY = 0;
    if (m == 1 || m == 9) r.offsetX = 0, r.offsetY = 208;
    // The comma keeps all three assignments under the condition. Only the record's height drops to
    // 1908; the register list already writes 3816 / 2 = 1908 output lines.
    if (m == 5) r.height = 1908, r.offsetX = 0, r.offsetY = 208;
    return r;
}

template <size_t... I>
constexpr std::array<sSensorConfigEntry, kModes> MainTable(std::index_sequence<I...>) {
    return {Entry(kMain[I], I, I)...};
}

template <size_t... I>
constexpr std::array<sSensorConfigEntry, kModes> SecondTable(std::index_sequence<I...>) {
    return {Entry(Second(I), I == 9 ? 1 : I, I)...};
}

constexpr std::array<sSensorConfigEntry, kModes> kMainTable = MainTable(std::make_index_sequence<kModes>{});
constexpr std::array<sSensorConfigEntry, kModes> kSecondTable = SecondTable(std::make_index_sequence<kModes>{});

// Closes with the same two writes, to 0x1103 and 0x1113, as the certificate streams.
constexpr sSensorRegister kClockList[imx414cfg::kClockWrites] = {
    {0x1210, 0x0C}, {0x1211, 0x00}, {0x1103, 0x01}, {0x1113, 0x01}};

// A placeholder of the default key's length: the product's key is not ours.
constexpr uint8_t kDefaultKey[64] = {
    0x41, 0x14, 0x5A, 0xC3, 0x0F, 0x96, 0x2D, 0x78, 0xE1, 0x3C, 0x87, 0xB4, 0x69, 0xD2, 0x1E, 0xA5,
    0x50, 0x0B, 0xF4, 0x2F, 0x9A, 0x65, 0xC8, 0x33, 0x7E, 0xE9, 0x14, 0x8F, 0xD6, 0x21, 0xBA, 0x47,
    0x5C, 0xA3, 0x18, 0xE7, 0x72, 0x0D, 0x94, 0x6B, 0xC1, 0x3E, 0xAB, 0x56, 0x29, 0xF0, 0x85, 0x1A,
    0xDF, 0x60, 0x37, 0xCC, 0x4B, 0xB6, 0x03, 0x9E, 0x71, 0x2C, 0xE5, 0x58, 0xA7, 0x1B, 0xD0, 0x6F,
};

}  // namespace

namespace imx414cfg {

const sSensorRegister* ClockList() { return kClockList; }

const uint8_t* DefaultKey() { return kDefaultKey; }

// An index past the last mode falls back to list 0, so the result is never null, unlike ModeList.
const sSensorRegister* Es2ModeList(uint32_t list) { return kEs2Lists[list < kModes ? list : 0].r.data(); }

// The caller must check for null: a fuse type other than 4 or 8 gives no list and a count of 0.
// The count pointer itself may be null.
const sSensorRegister* Es2Certificate(uint8_t fuseType, bool moduleTypeTN, uint32_t* count) {
    const sSensorRegister* list = nullptr;
    uint32_t n = 0;
    if (fuseType == 4) {
        list = moduleTypeTN ? kCertFuse4Tn.r.data() : kCertFuse4Ty.r.data();
        n = 2086;
    } else if (fuseType == 8) {
        list = moduleTypeTN ? kCertFuse8Tn.r.data() : kCertFuse8Ty.r.data();
        n = 2157;
    }
    if (count) *count = n;
    return list;
}

const sSensorRegister* ModeList(uint32_t list) { return list < kModes ? kLists[list].r.data() : nullptr; }
const sSensorRegister* MasterSync() { return kMasterSync; }
const sSensorConfigEntry* ModeTable(bool second) { return second ? kSecondTable.data() : kMainTable.data(); }
// Returns a reference, so an unknown mode has to resolve to something: it gets mode 0's window.
const sCrop& Crop(uint32_t mode) { return kCrop[mode < kModes ? mode : 0]; }

}  // namespace imx414cfg
