/*
 * Builds the mode tables and register lists from a few compact tables and picks the set that suits
 * a given part. Geometry, timing and windows are indexed by mode number; Entry turns them into
 * configuration rows and ModeList into register writes, so both views of a mode come from the same
 * numbers. Entries then wraps the lists as pointer, count and name. At run time ModeTable and
 * Settings choose among this constant data by part kind, sample, clock, build and revision, and
 * hand out pointers into it, which callers must not free.
 */
#include "camera/hardware/sensors/imx343/imx343_settings.h"

#include <array>

#include "camera/hardware/sensors/imx343/imx343_regs.h"

namespace {

using namespace imx343reg;
using imx343cfg::kModes;

struct sRow {
    uint16_t width, height;
    uint8_t bin;
    // In 1/256 frames per second, like maxRate: 768 is 3 fps.
    uint32_t minRate;
    uint16_t x, y;
};

// The position in the array is the mode number. kTiming, kWindows and kNames follow the same
// order, so a mode has to be added or moved in each of them together.
constexpr sRow kRows[kModes] = {
    {4224, 3024, 0, 768, 0, 0},    {4032, 3024, 0, 768, 96, 0},   {4224, 2376, 0, 768, 0, 324},
    {2112, 1188, 1, 1536, 0, 322}, {4224, 2376, 0, 1280, 0, 324}, {4224, 2376, 0, 1280, 0, 324},
    {4032, 3024, 0, 768, 96, 0},   {4224, 2376, 0, 1280, 0, 324}, {2112, 1512, 1, 1536, 0, 0},
};

struct sTiming {
    uint16_t lineLength, frameLength;
    // The pixel clock over line length times frame length, in 1/256 fps. Mode 0 at 801.6 MHz:
    // 801600000 / (4128 * 3236) is about 60.008, times 256 gives 15362.
    uint32_t maxRate;
};

// ES1, 801.6 MHz, 792 MHz.
constexpr sTiming kTiming[3][kModes] = {
    {{4192, 3184, 15344},
     {4192, 3184, 15344},
     {4192, 3184, 15344},
     {2216, 1504, 61378},
     {2592, 2576, 30689},
     {2496, 2676, 30689},
     {4128, 6472, 7672},
     {2496, 5352, 15344},
     {2216, 5956, 15344}},
    {{4128, 3236, 15362},
     {4128, 3236, 15362},
     {4128, 3236, 15362},
     {2216, 1508, 61409},
     {2592, 2576, 30735},
     {2496, 2676, 30725},
     {4128, 6472, 7682},
     {2496, 5352, 15375},
     {2216, 6028, 15362}},
    {{4128, 3198, 15357},
     {4128, 3198, 15357},
     {4128, 3198, 15357},
     {2216, 1488, 61488},
     {2592, 2544, 30748},
     {2496, 2644, 30725},
     {4128, 6396, 7677},
     {2496, 5288, 15362},
     {2216, 5956, 15362}},
};

// Column and row bounds are inclusive, and the crop comes off both sides after binning. Mode 3
// reads rows 320 to 2703, which is 2384 rows, or 1192 when binned; a crop of 2 at each side leaves
// the 1188 of kRows.
constexpr imx343cfg::sWindow kWindows[kModes] = {
    {0, 4223, 0, 3023, 0, 0},   {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 0},
    {0, 4223, 320, 2703, 0, 2}, {0, 4223, 320, 2703, 0, 4}, {0, 4223, 320, 2703, 0, 4},
    {96, 4127, 0, 3023, 0, 0},  {0, 4223, 320, 2703, 0, 4}, {0, 4223, 0, 3023, 0, 0},
};

constexpr sSensorConfigEntry Entry(uint32_t table, uint32_t m) {
    const sRow& r = kRows[m];
    const sTiming& t = kTiming[table][m];
    sSensorConfigEntry e{};
    sCImageSensorConfig& c = e.config;
    c.sensorId = 0x343;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 0x100;
    c.maxFrameRate = t.maxRate;
    c.minFrameRate = r.minRate;
    c.minIntegration = t.lineLength;  // the line length, in pixel clocks
    c.frameLength = t.frameLength;
    // Table 2 alone runs at 792 MHz; the ES1 table shares the 801.6 MHz clock with table 1.
    c.pixelClock = table == 2 ? imx343cfg::kPixelClock792Hz : imx343cfg::kPixelClockHz;
    c.index = m;
    c.blackLevel = 0x10;
    c.settleCount = 5;
    c.laneCode = 1;  // two lanes
    c.readout[0] = r.x;
    c.readout[1] = r.y;
    c.link[0] = 0x041E;  // the flash clock code 0x0100041E: 8.8 MHz
    c.link[1] = 0x0100;
    c.pixelFormat = 1;
    return e;
}

constexpr std::array<sSensorConfigEntry, kModes> Table(uint32_t table) {
    std::array<sSensorConfigEntry, kModes> t{};
    for (uint32_t m = 0; m < kModes; ++m) t[m] = Entry(table, m);
    return t;
}

// The argument is the first index of kTiming, and Entry also tests it for the clock, so these
// numbers and the order of kTiming belong together.
constexpr auto kEs1Table = Table(0), k801Table = Table(1), k792Table = Table(2);

template <size_t N>
struct sListData {
    // N is the full length of the list and n the number of writes so far. put does not check the
    // bound, but these lists are built as constants, so running past N fails to compile.
    std::array<sSensorRegister, N> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint32_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    // High byte first, at the lower address: a width of 4224 (0x1080) puts 0x10 at reg and 0x80 at
    // reg + 1.
    constexpr void word(uint16_t reg, uint32_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
    // The maker's tuning values to the end of the list, in runs of 64
    // registers (a longer run would outgrow the bus's FIFO as one burst).
    constexpr void fill(uint16_t first, uint8_t seed) {
        // The i / 64 term skips one address after each 64 writes, which breaks the run: from
        // 0x4000, write 63 goes to 0x403F and write 64 to 0x4041. The value wraps at 256.
        for (uint16_t i = 0; n < N; ++i) put(static_cast<uint16_t>(first + i + i / 64), static_cast<uint8_t>(seed + i));
    }
};

// Places 28 fixed writes first, then lets fill use up the rest, so N must be at least 28.
template <size_t N>
constexpr sListData<N> ModeList(uint32_t table, uint32_t m, uint8_t seed) {
    const sRow& r = kRows[m];
    const sTiming& t = kTiming[table][m];
    const imx343cfg::sWindow& w = kWindows[m];
    sListData<N> l;
    // The frame length takes three bytes, high byte first: 6472 goes out as 0x00, 0x19, 0x48. The
    // first is zero here because sTiming holds 16 bits.
    l.put(kFrameLength, t.frameLength >> 16);
    l.word(static_cast<uint16_t>(kFrameLength + 1), t.frameLength);
    l.word(imx343cfg::kLineLengthRegister, t.lineLength);
    l.word(kStartColumn, w.x0);
    l.word(static_cast<uint16_t>(kStartColumn + 2), w.x1);
    // The normal and the SIFR readout get the same row window.
    for (uint16_t at : {uint16_t{kReadoutRows}, uint16_t{kSifrRows}}) {
        l.word(at, w.y0);
        l.word(static_cast<uint16_t>(at + 2), w.y1);
    }
    l.word(0x0174, w.cropX);
    l.word(0x0176, w.cropY);
    l.word(kOutputWidth, r.width);
    l.word(kOutputHeight, r.height);
    l.put(0x018D, 0);
    l.word(0x018E, r.bin ? 0x10 : 0x20);
    l.fill(0x4000, seed);
    return l;
}

template <size_t N>
constexpr sListData<N> CommonList(uint8_t seed) {
    sListData<N> l;
    // The access sequence must come before the fill and keep its order: the first two writes go to
    // the same register, 0x05 and then 0x0C.
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    l.fill(0x5000, seed);
    return l;
}

// One register-setting table: nine mode lists and the common list.
template <size_t ModeN, size_t CommonN>
struct sTableData {
    std::array<sListData<ModeN>, kModes> modes{};
    sListData<CommonN> common{};
};

template <size_t ModeN, size_t CommonN>
constexpr sTableData<ModeN, CommonN> TableData(uint32_t table, uint8_t seed) {
    sTableData<ModeN, CommonN> t;
    // Each mode's seed is the table's seed plus the mode number, so a table with seed 3 gives its
    // modes 3 to 11.
    for (uint32_t m = 0; m < kModes; ++m) t.modes[m] = ModeList<ModeN>(table, m, static_cast<uint8_t>(seed + m));
    t.common = CommonList<CommonN>(seed);
    return t;
}

using tEs1 = sTableData<imx343cfg::kEs1ModeWrites, imx343cfg::kEs1CommonWrites>;
using tEs2 = sTableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>;

// The first argument picks the timing: 0 for ES1, 1 for 801.6 MHz and 2 for 792 MHz, the last used
// by the names ending in 198. These objects need static storage because Entries keeps pointers
// into them.
constexpr tEs1 kKyEs1 = TableData<imx343cfg::kEs1ModeWrites, imx343cfg::kEs1CommonWrites>(0, 1);
constexpr tEs1 kWyEs1 = TableData<imx343cfg::kEs1ModeWrites, imx343cfg::kEs1CommonWrites>(0, 2);
constexpr tEs2 kKyE = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(1, 3);
constexpr tEs2 kKyE198 = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(2, 4);
constexpr tEs2 kKyF = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(1, 5);
constexpr tEs2 kKyF198 = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(2, 6);
constexpr tEs2 kWyEs2 = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(1, 7);
constexpr tEs2 kWyEs2198 = TableData<imx343cfg::kEs2ModeWrites, imx343cfg::kEs2CommonWrites>(2, 8);

// Entries 0-8 the modes (an ES1 table's entry 8 is its entry 3's list),
// 9 the common list.
template <class T>
constexpr std::array<imx343cfg::sList, kModes + 1> Entries(const T& t, bool es1, const char* const* names) {
    std::array<imx343cfg::sList, kModes + 1> e{};
    for (uint32_t m = 0; m < kModes; ++m) {
        const auto& l = t.modes[es1 && m == 8 ? 3 : m];
        e[m] = {l.r.data(), l.n, names[m]};
    }
    e[kModes] = {t.common.r.data(), t.common.n, names[kModes]};
    return e;
}

constexpr const char* kNames[kModes + 1] = {
    "mode0_4224x3024",      "mode1_4032x3024", "mode2_4224x2376", "mode3_2112x1188_bin", "mode4_4224x2376_pipe",
    "mode5_4224x2376_pipe", "mode6_4032x3024", "mode7_4224x2376", "mode8_2112x1512_bin", "common"};

const auto kKyEs1Entries = Entries(kKyEs1, true, kNames);
const auto kWyEs1Entries = Entries(kWyEs1, true, kNames);
const auto kKyEEntries = Entries(kKyE, false, kNames);
const auto kKyE198Entries = Entries(kKyE198, false, kNames);
const auto kKyFEntries = Entries(kKyF, false, kNames);
const auto kKyF198Entries = Entries(kKyF198, false, kNames);
const auto kWyEs2Entries = Entries(kWyEs2, false, kNames);
const auto kWyEs2198Entries = Entries(kWyEs2198, false, kNames);

constexpr uint16_t kPatchRegs[15] = {0x4905, 0x448A, 0x48CB, 0x448E, 0x4915, 0x44A2, 0x48DB, 0x44A6,
                                     0x4925, 0x492D, 0x44BA, 0x44C6, 0x48EB, 0x44BE, 0x44CA};
constexpr uint8_t kPatchKyE[15] = {0x3B, 0x0D, 0x1C, 0x0F, 0x39, 0x0C, 0x1E, 0x10,
                                   0x46, 0x46, 0x0B, 0x0B, 0x1D, 0x13, 0x13};
constexpr uint8_t kPatchKyF[15] = {0x3C, 0x0F, 0x1D, 0x0A, 0x3A, 0x0E, 0x1E, 0x0D,
                                   0x4A, 0x4A, 0x0E, 0x0E, 0x1D, 0x0F, 0x0F};
constexpr uint8_t kPatchWy[15] = {0x3D, 0x0E, 0x1D, 0x0B, 0x3C, 0x0C, 0x1F, 0x0D,
                                  0x47, 0x47, 0x0B, 0x09, 0x1B, 0x08, 0x08};

// The array has 16 slots in both cases. Without the clip write the last one stays zero, so the
// list built on it must give a count of 15 to keep that slot from being sent.
constexpr std::array<sSensorRegister, 16> Patch(const uint8_t (&values)[15], bool withClip) {
    std::array<sSensorRegister, 16> p{};
    for (int i = 0; i < 15; ++i) p[i] = {kPatchRegs[i], values[i]};
    if (withClip) p[15] = {0xD945, 0x40};
    return p;
}

constexpr auto kPatchKyEList = Patch(kPatchKyE, false), kPatchKyFList = Patch(kPatchKyF, false),
               kPatchWyList = Patch(kPatchWy, true);
// Settings indexes this array with the integer value of eKind, so the order here has to match that
// enum.
const imx343cfg::sList kPatches[3] = {{kPatchKyEList.data(), 15, "KYE_patch"},
                                      {kPatchKyFList.data(), 15, "KYF_patch"},
                                      {kPatchWyList.data(), 16, "WY_ES2_patch"}};

// One byte each for minor and patch, below the major number: 3, 4, 2 becomes 0x030402.
constexpr uint32_t Version(uint32_t major, uint32_t minor, uint32_t patch) { return major << 16 | minor << 8 | patch; }

}  // namespace

namespace imx343cfg {

const sSensorConfigEntry* ModeTable(eTable table) {
    switch (table) {
        case eTable::Es1: return kEs1Table.data();
        case eTable::Mhz801: return k801Table.data();
        case eTable::Mhz792: return k792Table.data();
    }
    // Reached by a value outside the enum, which gets the 792 MHz table.
    return k792Table.data();
}

// A mode number out of range gets mode 0's window, so the reference is valid for any argument.
const sWindow& Window(uint32_t mode) { return kWindows[mode < kModes ? mode : 0]; }

// An ES1 part is settled at once: it gets no patch, and clock, build and revision play no part.
// Otherwise kind and clock choose the table, while build and revision decide whether a patch goes
// with it.
sSettings Settings(eKind kind, bool es1, bool mhz801, uint8_t build, uint8_t revision) {
    const bool ky = kind != eKind::Wy;
    if (es1)
        return {ky ? kKyEs1Entries.data() : kWyEs1Entries.data(), nullptr, Version(0, 9, 9), ky ? "KY ES1" : "WY ES1"};
    const bool early = build <= 47;
    bool later = false;
    const sList* table = nullptr;
    const char* label = nullptr;
    uint32_t major = 3, minor = 2;
    switch (kind) {
        case eKind::KyE:
            // Besides revisions above 41, 36 and 37 (0x24, 0x25) also take the patch; 38 to 41 do
            // not. A build above 47 rules it out for each kind.
            later = early && (revision > 41 || revision == 0x24 || revision == 0x25);
            table = mhz801 ? kKyEEntries.data() : kKyE198Entries.data();
            label = "KYE ES2";
            break;
        case eKind::KyF:
            later = early && revision > 45;
            table = mhz801 ? kKyFEntries.data() : kKyF198Entries.data();
            label = "KYF ES2";
            break;
        case eKind::Wy:
            later = early && revision > 39;
            table = mhz801 ? kWyEs2Entries.data() : kWyEs2198Entries.data();
            label = "WY ES2";
            minor = 4;
            break;
    }
    const uint32_t step = mhz801 ? 0 : 2;
    const sList* patch = later ? &kPatches[static_cast<int>(kind)] : nullptr;
    // The version follows the patch choice, with a last digit of 2 at 792 MHz. A Wy part of build
    // 47 and revision 40 at 792 MHz gets its patch and 3.4.2; at revision 39 it gets no patch and
    // 2.7.2.
    return {table, patch, later ? Version(major, minor, step) : Version(2, 7, step), label};
}

}  // namespace imx343cfg
