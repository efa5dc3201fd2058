/*
 * Builds the IMX403's and IMX503's mode tables and register lists at compile time and hands them
 * out by mode or part variant. The row arrays feed both Modes, which makes the sensor
 * configurations, and ModeList, which makes the register writes, so a timing change in a row
 * reaches both. Entries then wraps the finished lists as pointer, count and name, with the common
 * list after the last mode. Those pointers refer to constants in this namespace, so they stay
 * valid for the whole run. Rows, windows, fine integration values and names are parallel arrays,
 * and inserting a mode means shifting them all, together with the mode numbers written into the
 * functions.
 */
#include "camera/hardware/sensors/imx343/imx503_settings.h"

#include <array>

#include "camera/hardware/sensors/imx343/imx343_regs.h"

namespace {

using namespace imx343reg;
using imx343cfg::sList;
using imx343cfg::sWindow;

// One mode's size, rates and timing, from which its configuration and its register list are both
// derived.
struct sRow {
    uint16_t width, height;
    uint8_t bin;
    // Rates are in 1/256 of a frame a second: 30717 is 119.99. The IMX503's mode 0 agrees, as 1.02
    // GHz over 2232 * 3808 is about 120.
    uint32_t maxRate, minRate;
    uint16_t totalH;
    uint32_t totalV;
    // The output's origin in the array, equal to the readout window's start plus its crop. The
    // IMX403's mode 7 starts at row 64 and crops 12, hence 76.
    uint16_t x, y;
};

// ---- the IMX403

constexpr sRow k403Rows[imx403cfg::kModes] = {
    {4224, 3176, 0, 15357, 256, 2532, 6716, 0, 0},   {4224, 6336, 0, 7672, 256, 2532, 13428, 0, 4},
    {4224, 2376, 0, 15357, 256, 2532, 6716, 0, 400}, {4224, 3176, 0, 7677, 512, 5936, 5728, 0, 0},
    {2112, 1188, 1, 61437, 256, 2476, 1716, 0, 400}, {4224, 2376, 0, 30717, 256, 2532, 3358, 0, 400},
    {2112, 1588, 1, 15357, 256, 2476, 6868, 0, 0},   {4224, 6048, 0, 7672, 256, 2532, 13428, 0, 76},
    {4032, 3024, 0, 15357, 256, 2532, 6716, 96, 80},
};
// The rows are inclusive: 400 to 2775 is 2376 lines. The last number is the crop at the top: mode
// 7 reads 3048 lines a readout and outputs 3024 of them, dropping 12 above and 12 below.
constexpr sWindow k403Readout[imx403cfg::kModes] = {
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 0, 3175, 0, 4},   {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 400, 2775, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 64, 3111, 0, 12}, {0, 4223, 80, 3111, 96, 0},
};
constexpr uint32_t k403Fine[imx403cfg::kModes] = {6496, 6496, 6496, 0, 6456, 6496, 6456, 6456, 6496};

// ---- the IMX503

// Each row's frame length holds its stated rate at the 1.02 GHz clock:
// modes 6, 13, 16 and 20 once took 10216, 15470, 6432 and 3864 lines
// (29.72, 29.54, 66.6 and 118.3 frames a second for 29.99, 29.97, 59.99
// and 119.99).
constexpr sRow k503Rows[imx503cfg::kModes] = {
    {4224, 3176, 0, 30717, 112, 2232, 3808, 0, 0},   {4224, 6336, 0, 15357, 112, 2232, 7616, 0, 4},
    {4224, 3176, 0, 15357, 112, 2232, 7616, 0, 0},   {4224, 3176, 0, 15357, 75, 3360, 5060, 0, 0},
    {4224, 3176, 0, 15357, 75, 3360, 5060, 0, 0},    {4224, 6336, 0, 7677, 75, 3360, 10116, 0, 4},
    {4224, 3176, 0, 7677, 75, 3360, 10116, 0, 0},    {2112, 1188, 1, 61437, 105, 2380, 1784, 0, 400},
    {2112, 1188, 1, 30717, 112, 2232, 3808, 0, 400}, {4224, 3176, 0, 7677, 63, 3976, 8548, 0, 0},
    {2112, 1188, 1, 30717, 69, 3616, 2348, 0, 400},  {4224, 2376, 0, 30717, 112, 2232, 3808, 0, 400},
    {4224, 6048, 0, 15357, 112, 2232, 7616, 0, 76},  {4224, 6048, 0, 7672, 112, 2232, 15248, 0, 76},
    {4224, 2376, 0, 15357, 112, 2232, 7616, 0, 400}, {4224, 4768, 0, 15349, 112, 2232, 7616, 0, 396},
    {2112, 1512, 1, 15357, 105, 2380, 7144, 0, 76},  {4224, 6336, 0, 7677, 75, 3328, 10216, 0, 4},
    {4224, 6336, 0, 7677, 71, 3520, 9656, 0, 4},     {4224, 6352, 0, 7677, 38, 6720, 5060, 0, 0},
    {4032, 3024, 0, 30717, 112, 2232, 3808, 96, 80},
};
// For a binned mode the crop counts binned lines. Mode 16 reads rows 64 to 3111, 3048 lines or
// 1524 binned, and outputs 1512 after dropping 6 at each end; its row's origin is therefore 64 + 2
// * 6 = 76.
constexpr sWindow k503Readout[imx503cfg::kModes] = {
    {0, 4223, 0, 3175, 0, 0},   {0, 4223, 0, 3175, 0, 4},   {0, 4223, 0, 3175, 0, 0},   {0, 4223, 0, 3175, 0, 0},
    {0, 4223, 0, 3175, 0, 0},   {0, 4223, 0, 3175, 0, 4},   {0, 4223, 0, 3175, 0, 0},   {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 400, 2775, 0, 0}, {0, 4223, 0, 3175, 0, 0},   {0, 4223, 400, 2775, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 64, 3111, 0, 12}, {0, 4223, 64, 3111, 0, 12}, {0, 4223, 400, 2775, 0, 0}, {0, 4223, 384, 2791, 0, 12},
    {0, 4223, 64, 3111, 0, 6},  {0, 4223, 0, 3175, 0, 4},   {0, 4223, 0, 3175, 0, 4},   {0, 4223, 0, 6359, 0, 0},
    {0, 4223, 80, 3111, 96, 0},
};
constexpr uint32_t k503Fine[imx503cfg::kModes] = {5896,  5896, 10352, 10408, 10352, 8152,  10352,
                                                  6224,  8608, 5840,  11176, 5896,  5896,  5896,
                                                  10408, 5896, 11176, 9704,  10928, 10288, 5896};

// Modes whose row height counts two readouts, which ModeList halves for the output register. Mode
// 19 is as tall but is not one of them: its window covers rows 0 to 6359 in a single readout.
constexpr bool k503Sifr(uint32_t m) { return m == 1 || m == 5 || m == 12 || m == 13 || m == 15 || m == 17 || m == 18; }
// Modes that get side-band lists; SpdLists leaves the lists of the others empty.
constexpr bool k503Pd(uint32_t m) { return (m >= 1 && m <= 6) || (m >= 12 && m <= 18); }

// Turns a row into the configuration the sensor classes read. `m` is the place in the table and
// `index` the number the entry reports, which can differ.
constexpr sSensorConfigEntry Entry(const sRow& r, uint32_t id, uint32_t m, uint32_t index, const char* name) {
    sSensorConfigEntry e{};
    sCImageSensorConfig& c = e.config;
    c.sensorId = id;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 0x100;
    c.maxFrameRate = r.maxRate;
    c.minFrameRate = r.minRate;
    c.minIntegration = r.totalH;  // the line length, in pixel clocks
    c.frameLength = r.totalV;
    c.pixelClock = imx403cfg::kPixelClockHz;
    c.index = index;
    c.blackLevel = 0x40;
    c.settleCount = 5;
    c.laneCode = 2;  // three lanes
    c.readout[0] = r.x;
    c.readout[1] = r.y;
    c.link[0] = 0x041E;  // the flash clock code 0x0100041E
    c.link[1] = 0x0100;
    // Mode 9 is the one whose name says raw12.
    c.pixelFormat = id == 0x503 && m == 9 ? 2 : 1;
    // The id test matters here, since the IMX403 has a mode 8 as well and must not get the flag;
    // on the IMX503 it is the mode named mono.
    c.mode = id == 0x503 && m == 8 ? 1 : 0;
    e.name = name;
    return e;
}

// Names are not unique: modes 11 and 14 repeat mode 0's, 12, 13 and 15 repeat mode 1's, and 16
// repeats mode 7's. A name in a log therefore doesn't identify the mode index.
constexpr const char* k503Names[imx503cfg::kModes] = {
    "Corlune_TN_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode3_13m60_sifrsbin_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode4a_13m60_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode4b_13m60_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode5_13m30_sifrs_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode6_13m30_sifrsbin_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode7_3m240_10b_raw10_1x_4p4_3l_b0111_fw",
    "Corlune_TN_0_mode8_3m120_10b_raw10_1x_4p6_3l_b0111_mono_fw",
    "Corlune_TN_0_mode9_13m30_12b_raw12_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode10_3m120_10b_spd_raw10_1x_4p4_3l_b0111_sdp12_fw",
    "Corlune_TN_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode7_3m240_10b_raw10_1x_4p4_3l_b0111_fw",
    "Corlune_TN_0_mode5_hs_10m60_sifrs_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TN_0_mode5_16x_13m30_sifrs_10b_spd_raw10_8x_9_3l_b0111_fw",
    "Corlune_TN_0_mode11_27m30_10b_raw10_1x_9_3l_b0111_fw_llpr",
    "Corlune_TN_0_mode1x_12m120_10b_raw10_1x_9_3l_b0111_fw",
};
// The TY table's names: the TN names with "TY" for "TN".
constexpr const char* k503TyNames[imx503cfg::kModes] = {
    "Corlune_TY_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode3_13m60_sifrsbin_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode4a_13m60_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode4b_13m60_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode5_13m30_sifrs_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode6_13m30_sifrsbin_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode7_3m240_10b_raw10_1x_4p4_3l_b0111_fw",
    "Corlune_TY_0_mode8_3m120_10b_raw10_1x_4p6_3l_b0111_mono_fw",
    "Corlune_TY_0_mode9_13m30_12b_raw12_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode10_3m120_10b_spd_raw10_1x_4p4_3l_b0111_sdp12_fw",
    "Corlune_TY_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode1_13m120_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode7_3m240_10b_raw10_1x_4p4_3l_b0111_fw",
    "Corlune_TY_0_mode5_hs_10m60_sifrs_10b_spd_raw10_1x_9_3l_b0111_fw",
    "Corlune_TY_0_mode5_16x_13m30_sifrs_10b_spd_raw10_8x_9_3l_b0111_fw",
    "Corlune_TY_0_mode11_27m30_10b_raw10_1x_9_3l_b0111_fw_llpr",
    "Corlune_TY_0_mode1x_12m120_10b_raw10_1x_9_3l_b0111_fw",
};

// The array's length sets the table's, so a row added without raising kModes fails to compile.
// IMX403 entries are named with the text "null", not a null pointer.
template <size_t N>
constexpr std::array<sSensorConfigEntry, N> Modes(const sRow (&rows)[N], uint32_t id) {
    std::array<sSensorConfigEntry, N> t{};
    // An entry reports its own position as its index, except the IMX503's mode 13, which reports
    // 1.
    for (uint32_t m = 0; m < N; ++m)
        t[m] = Entry(rows[m], id, m, id == 0x503 && m == 13 ? 1 : m, id == 0x503 ? k503Names[m] : "null");
    return t;
}

constexpr auto k403Table = Modes(k403Rows, 0x403);
constexpr auto k503Table = Modes(k503Rows, 0x503);

// A register list of fixed capacity N, of which the first n entries are in use. Readers must go by
// n, because the rest are zero entries and not writes.
template <size_t N>
struct sListData {
    std::array<sSensorRegister, N> r{};
    size_t n = 0;
    // Keeps the low byte only. Once the list is full further writes are dropped without a sign, so
    // N has to cover the longest list built with it.
    constexpr void put(uint16_t reg, uint32_t value) {
        if (n < N) r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
    }
    // High byte first, at the lower address: 6716, or 0x1A3C, becomes 0x1A and then 0x3C. Bits
    // above the sixteenth are lost in put's mask.
    constexpr void word(uint16_t reg, uint32_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
    // The maker's tuning values up to `count` entries, in runs of 48 (a
    // bridged bus takes at most 62 data bytes a write).
    constexpr void fill(uint16_t first, uint8_t seed, size_t count) {
        // `count` is the list's total length, including what was put before, not the number to
        // add. Adding i / 48 skips one address after each 48 entries, which breaks the consecutive
        // run: entry 47 goes to first + 47, entry 48 to first + 49. The seed wraps at 256.
        for (uint16_t i = 0; n < count && n < N; ++i)
            put(static_cast<uint16_t>(first + i + i / 48), static_cast<uint8_t>(seed + i));
    }
};

// The line-length register holds twice the row's line length (the part
// counts at twice the pixel clock).
template <size_t N>
constexpr sListData<N> ModeList(const sRow& r, const sWindow& w, bool sifr, size_t count, uint8_t seed) {
    // The writes before the fill come to 20 entries, so a list of 125 gets 105 tuning values;
    // `count` must not be below 20 or the length will not match it.
    sListData<N> l;
    // The frame length takes three bytes, the top one here and the lower two in the word after it:
    // 15248 is sent as 0x00, 0x3B, 0x90.
    l.put(kFrameLength, r.totalV >> 16);
    l.word(static_cast<uint16_t>(kFrameLength + 1), r.totalV);
    // A line of 2232 pixel clocks is sent as 4464, or 0x1170.
    l.word(0x015A, 2u * r.totalH);
    l.word(kReadoutRows, w.y0);
    l.word(static_cast<uint16_t>(kReadoutRows + 2), w.y1);
    // The second readout's rows are written in every mode and equal the first's; whether there is
    // a second readout shows only in the output height and at 0x018E.
    l.word(kSifrRows, w.y0);
    l.word(static_cast<uint16_t>(kSifrRows + 2), w.y1);
    l.word(kOutputWidth, r.width);
    // The register takes one readout's height, so a row of 6336 sends 3168.
    l.word(kOutputHeight, sifr ? r.height / 2 : r.height);
    l.put(0x018D, 0);
    l.word(0x018E, sifr ? 0x0C70 : 0);
    l.fill(0x4000, seed, count);
    return l;
}

template <size_t N>
constexpr sListData<N> CommonList(uint16_t first, uint8_t seed, size_t count) {
    sListData<N> l;
    // The four access writes stay at the head of the list and count towards `count`: a list of 34
    // holds 30 tuning values after them.
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    l.fill(first, seed, count);
    return l;
}

// ModeN is the capacity for the longest mode list of the set; shorter lists leave their tail
// unused and carry a smaller n.
template <size_t Modes, size_t ModeN, size_t CommonN>
struct sTableData {
    std::array<sListData<ModeN>, Modes> modes{};
    sListData<CommonN> common{};
};

// ---- IMX403 tables: ES1 49 (mode 8: 51) and 475, TN 44 (46) and 240,
// TY 53 (55) and 231; rows 1 and 7 share one list

template <size_t ModeN, size_t CommonN>
constexpr sTableData<imx403cfg::kModes, ModeN, CommonN> Table403(size_t modeCount, size_t commonCount, uint8_t seed) {
    sTableData<imx403cfg::kModes, ModeN, CommonN> t;
    for (uint32_t m = 0; m < imx403cfg::kModes; ++m) {
        // Mode 7 sends mode 1's list, with that mode's rows 0 to 3175, while its configuration
        // still comes from its own row. ReadOutSizeSet works from the configuration: height 6048
        // halves to 3024, and with offset 76 that gives rows 64 to 3111, as in k403Readout[7].
        const uint32_t from = m == 7 ? 1 : m;
        t.modes[m] = ModeList<ModeN>(k403Rows[from], k403Readout[from], from == 1, modeCount + (m == 8 ? 2 : 0),
                                     static_cast<uint8_t>(seed + from));
    }
    t.common = CommonList<CommonN>(0x5000, seed, commonCount);
    return t;
}

// The template numbers are capacities and the arguments lengths: 49 entries a mode plus mode 8's
// two extra need 51. Raising a length without its capacity would cut the list short.
constexpr auto k403Es1 = Table403<51, 475>(49, 475, 0x10);
constexpr auto k403Tn = Table403<46, 240>(44, 240, 0x20);
constexpr auto k403Ty = Table403<55, 231>(53, 231, 0x30);
constexpr auto k403Pre = CommonList<imx403cfg::kEs1PreWrites>(0x6000, 0x40, imx403cfg::kEs1PreWrites);

// Wraps a table's lists without copying them, so `t` must outlive the result; pass only the
// constants of this namespace. The common list sits at index Modes, one past the last mode.
template <size_t Modes, class T>
constexpr std::array<sList, Modes + 1> Entries(const T& t, const char* const* names) {
    std::array<sList, Modes + 1> e{};
    for (uint32_t m = 0; m < Modes; ++m) e[m] = {t.modes[m].r.data(), t.modes[m].n, names ? names[m] : "null"};
    e[Modes] = {t.common.r.data(), t.common.n, "null"};
    return e;
}

const auto k403Es1Entries = Entries<imx403cfg::kModes>(k403Es1, nullptr);
const auto k403TnEntries = Entries<imx403cfg::kModes>(k403Tn, nullptr);
const auto k403TyEntries = Entries<imx403cfg::kModes>(k403Ty, nullptr);
const sList k403PreList = {k403Pre.r.data(), k403Pre.n, "null"};

// ---- IMX503 tables: TN 125 (mode 20: 126) and 457, TY 121 (122) and 461;
// table entry 13 holds mode 5's list

template <size_t ModeN, size_t CommonN>
constexpr sTableData<imx503cfg::kModes, ModeN, CommonN> Table503(size_t modeCount, size_t commonCount, uint8_t seed) {
    sTableData<imx503cfg::kModes, ModeN, CommonN> t;
    for (uint32_t m = 0; m < imx503cfg::kModes; ++m) {
        // A reused list takes its timing, window, readout kind and seed from the source row, so
        // modes 0, 11 and 14 send identical writes. The configurations are still built from each
        // mode's own row.
        const uint32_t from = m == 11 || m == 14 ? 0 : m == 12 || m == 15 ? 1 : m == 13 ? 5 : m == 16 ? 7 : m;
        t.modes[m] = ModeList<ModeN>(k503Rows[from], k503Readout[from], k503Sifr(from), modeCount + (m == 20 ? 1 : 0),
                                     static_cast<uint8_t>(seed + from));
    }
    t.common = CommonList<CommonN>(0x5000, seed, commonCount);
    return t;
}

constexpr auto k503Tn = Table503<126, 457>(125, 457, 0x50);
constexpr auto k503Ty = Table503<122, 461>(121, 461, 0x60);
constexpr auto k503StartFirst = CommonList<34>(0x6000, 0x70, 34);
// Tuning values only: unlike the first start list, this one has no access writes at its head.
constexpr auto k503StartSecond = [] {
    sListData<454> l;
    l.fill(0x6100, 0x71, 454);
    return l;
}();

const auto k503TnEntries = Entries<imx503cfg::kModes>(k503Tn, k503Names);
const auto k503TyEntries = Entries<imx503cfg::kModes>(k503Ty, k503TyNames);
const sList k503StartLists[2] = {{k503StartFirst.r.data(), k503StartFirst.n, "null"},
                                 {k503StartSecond.r.data(), k503StartSecond.n, "null"}};

// ---- the side band's lists: the longer line, 0x0169 and the part's
// phase-detection blocks on, and the luminance format (filled in at the
// enable, or the part would keep RAW12 under a RAW10 size); off, the
// mode's own line and the blocks off

constexpr uint16_t SpdLine(uint32_t m) { return m == 16 ? 0x1C40 : m == 18 ? 0x1B80 : m == 17 ? 0x1A00 : 0x1A40; }

// Fourteen places are enough: the longest list, the on list of modes 17 and 18, has 2 + 1 + 1 + 4
// + 3 = 11 writes.
struct sSpdLists {
    std::array<sListData<14>, imx503cfg::kModes> on{}, off{};
};

constexpr sSpdLists SpdLists() {
    sSpdLists s;
    for (uint32_t m = 0; m < imx503cfg::kModes; ++m) {
        // A skipped mode keeps n at 0, so sending its list writes nothing.
        if (!k503Pd(m)) continue;
        s.on[m].word(0x015A, SpdLine(m));
        s.on[m].put(0x0169, 1);
        // Only the on list touches 0x0255; the off list leaves that register as it is.
        s.on[m].put(0x0255, 0);
        const uint16_t own = m == 5 ? 0x1170 : static_cast<uint16_t>(2u * k503Rows[m].totalH);
        // Mode 1 goes from 0x1A40 back to 2 * 2232 = 0x1170. Mode 3's own line, 2 * 3360, is
        // already 0x1A40, so switching the side band leaves it unchanged.
        s.off[m].word(0x015A, own);
        s.off[m].put(0x0169, 0);
        // Both lists cover the same four registers, so whatever the on list enables the off list
        // disables; a register added here stays paired.
        for (uint16_t r : {uint16_t{0x4961}, uint16_t{0x4971}, uint16_t{0x49C0}, uint16_t{0x49CD}}) {
            s.on[m].put(r, 1);
            s.off[m].put(r, 0);
        }
        if (m == 17 || m == 18) {
            // The 24-bit value 4 at 0x03B1, the same in both lists. It is also what
            // UpdateQuietTime sends there when there is no second readout.
            for (sListData<14>* l : {&s.on[m], &s.off[m]}) {
                l->put(0x03B1, 0);
                l->word(0x03B2, 4);
            }
        }
    }
    return s;
}

constexpr sSpdLists kSpd = SpdLists();

template <class T>
constexpr std::array<sList, imx503cfg::kModes> SpdEntries(const T& lists) {
    // Empty lists still get a valid pointer, so the count and not the pointer tells whether a mode
    // has side-band writes.
    std::array<sList, imx503cfg::kModes> e{};
    for (uint32_t m = 0; m < imx503cfg::kModes; ++m) e[m] = {lists[m].r.data(), lists[m].n, "null"};
    return e;
}

const auto kSpdOn = SpdEntries(kSpd.on);
const auto kSpdOff = SpdEntries(kSpd.off);

}  // namespace

namespace imx403cfg {

// Points at the first of kModes entries and checks nothing; the caller keeps its index below
// kModes.
const sSensorConfigEntry* ModeTable() { return k403Table.data(); }
// A mode past the table gets mode 0's window, so the reference is valid for any argument.
const sWindow& Readout(uint32_t mode) { return k403Readout[mode < kModes ? mode : 0]; }
// Past the table the answer is 0, which is also mode 3's own value, so 0 alone doesn't mean a bad
// mode.
uint32_t FineIntegration(uint32_t mode) { return mode < kModes ? k403Fine[mode] : 0; }
bool Sifr(uint32_t mode) { return mode == 1 || mode == 7; }
// The result has kModes + 1 entries, the common list at index 9. Any value other than Es1 and Ty
// gets the TN table.
const sList* Table(eTable table) {
    return table == eTable::Es1  ? k403Es1Entries.data()
           : table == eTable::Ty ? k403TyEntries.data()
                                 : k403TnEntries.data();
}
const sList& Es1Pre() { return k403PreList; }

}  // namespace imx403cfg

namespace imx503cfg {

const sSensorConfigEntry* ModeTable() { return k503Table.data(); }
const sWindow& Readout(uint32_t mode) { return k503Readout[mode < kModes ? mode : 0]; }
uint32_t FineIntegration(uint32_t mode) { return mode < kModes ? k503Fine[mode] : 0; }
bool Sifr(uint32_t mode) { return mode < kModes && k503Sifr(mode); }
// Has to list the same modes as the rows with `bin` set, which are 7, 8, 10 and 16.
bool Binned(uint32_t mode) { return mode == 7 || mode == 8 || mode == 10 || mode == 16; }
bool SplitPd(uint32_t mode) { return mode < kModes && k503Pd(mode); }
// Twenty-two entries: modes 0 to 20, then the common list at index 21.
const sList* Table(bool ty) { return ty ? k503TyEntries.data() : k503TnEntries.data(); }
const sList& StartFirst() { return k503StartLists[0]; }
const sList& StartSecond() { return k503StartLists[1]; }
// A mode past the table falls back to mode 0, which has no side band, so its list is empty and
// nothing is sent.
const sList& SplitPdEnable(uint32_t mode) { return kSpdOn[mode < kModes ? mode : 0]; }
const sList& SplitPdDisable(uint32_t mode) { return kSpdOff[mode < kModes ? mode : 0]; }

}  // namespace imx503cfg
