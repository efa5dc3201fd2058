/*
 * Builds the register lists and mode records of the sensor at compile time and hands out pointers
 * to them. Each row of kRows feeds both a configuration record and, through ModeList, one write
 * list for ES1 parts and one for the later ones. CommonList and PatchList add the writes that do
 * not depend on the mode. Table joins the lists with their names, and the accessors at the end
 * pick the set for the part. Everything is constant, so callers may keep the pointers and need no
 * locking.
 */
#include "camera/hardware/sensors/imx405/imx405_settings.h"

#include <array>

#include "camera/hardware/sensors/imx405/imx405_family_lists.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"

namespace {

using namespace imx405reg;

// Every mode's slowest rate is 1 frame a second.
constexpr imx405family::sModeRow kRows[imx405cfg::kModes] = {
    {4224, 3176, 0, 15344, 256, 4712, 3608, 0, 0},   {4224, 3176, 0, 7672, 256, 4712, 7216, 0, 0},
    {4224, 2376, 0, 15344, 256, 4712, 3608, 0, 400}, {4224, 2376, 0, 7672, 256, 4712, 7216, 0, 400},
    {4224, 6336, 0, 7672, 256, 4712, 7216, 0, 4},    {4224, 4768, 0, 7672, 256, 4712, 7216, 0, 396},
    {2112, 1188, 1, 61440, 256, 2556, 1664, 0, 400}, {2112, 1588, 1, 30720, 256, 2556, 3328, 0, 0},
    {4032, 3024, 0, 15344, 256, 4712, 3608, 96, 80},
};

// The first row is for ES1 parts, the second for the later ones, and the last name in each belongs
// to the common list. The order must match kRows, since names and lists are joined by index alone.
constexpr const char* kNames[2][imx405cfg::kModes + 1] = {
    {"Dornal_mode0_13m60_10b_raw10_1x_6_2l", "Dornal_mode1_13m30_10b_raw10_1x_6_2l",
     "Dornal_mode2_10m60_10b_raw10_1x_6_2l", "Dornal_mode3_10m30_10b_raw10_1x_6_2l",
     "Dornal_mode4_12m30_sifrs_10b_raw10_1x_6_2l", "Dornal_mode5_10m30_sifrs_10b_raw10_1x_6_2l",
     "Dornal_mode6_3m240_10b_raw10_1x_6_2l", "Dornal_mode7_3m120_10b_raw10_1x_6p1_2l",
     "Dornal_mode8_12m60_10b_raw10_1x_6_2l", "Dornal_common"},
    {"Dornal_ES2_mode0_13m60_10b_raw10_1x_6p1_2l", "Dornal_ES2_mode1_13m30_10b_raw10_1x_6p1_2l",
     "Dornal_ES2_mode2_10m60_10b_raw10_1x_6p1_2l", "Dornal_ES2_mode3_10m30_10b_raw10_1x_6p1_2l",
     "Dornal_ES2_mode4_13m30_sifrs_10b_raw10_1x_6p1_2l", "Dornal_ES2_mode5_10m30_sifrs_10b_raw10_1x_6p1_2l",
     "Dornal_ES2_mode6_3m240_10b_raw10_1x_6p1_2l", "Dornal_ES2_mode7_3m120_10b_raw10_1x_6p1_2l",
     "Dornal_ES2_mode8_12m60_10b_raw10_1x_6p1_2l", "Dornal_ES2_common"},
};

constexpr sCImageSensorConfig Record(const imx405family::sModeRow& r, uint32_t index) {
    return imx405family::Record(r, index, kIdentityValue, kPixelClockHz);
}

template <size_t N>
using sList = imx405family::sList<N>;

// The first two are capacities with some room left: the longest mode list has 62 writes and the
// longer common list 167. The patch fills its list exactly.
constexpr size_t kModeMax = 64, kCommonMax = 176, kPatchWrites = 248;

// Builds one mode's writes from its row in kRows plus the choices by mode number: 4 and 5 have two
// readouts, 6 and 7 are binned. A mode added or moved in kRows needs these comparisons changed
// too.
constexpr sList<kModeMax> ModeList(uint32_t m, bool es1) {
    const imx405family::sModeRow& r = kRows[m];
    const bool binned = r.bin != 0;
    const bool sifr = m == 4 || m == 5;
    sList<kModeMax> l;
    l.put(kAnalogGain, 0);
    // This and the frame length below fill only the low 16 bits of 24-bit values. Their high
    // bytes, 0x014D and 0x0155, are zeroed by the common list.
    l.word(kIntegration, binned ? 8 : 4);
    l.word(kFrameLength, r.frameLength);
    l.word(kLineLength, r.lineLength);
    l.put(0x015D, 0);
    l.put(0x015F, 0x7F);
    const uint16_t first = (m == 2 || m == 3 || m == 5 || m == 6) ? 0x0190 : 0;
    // Last lines are inclusive: 0x0190 to 0x0AD7 is 400 to 2775, or 2376 lines, and 0 to 0x0C67 is
    // 3176 lines.
    const uint16_t last = m == 6 ? 0x0ADF : first ? 0x0AD7 : 0x0C67;
    // Both readout windows get the same first and last line, in the single-readout modes too.
    for (uint16_t at : {uint16_t{kRowStart}, uint16_t{0x0164}}) {
        l.word(at, first);
        l.word(static_cast<uint16_t>(at + 2), last);
    }
    l.put(0x0170, binned);
    l.put(0x0171, binned);
    if (m == 8) {
        l.put(0x0175, 0x60);
        l.put(0x0177, 0x50);
    }
    l.word(kOutputWidth, r.width);
    l.word(kOutputHeight, r.height);
    l.put(kSifrEnable, sifr ? 4 : 0);
    l.put(0x018B, sifr ? 0 : 2);
    l.put(0x018F, binned ? 0x10 : 0x20);
    l.put(0x01F0, 0x82);
    // In units of 200 kHz, 0x7530 is 30000, or 6 GHz, and 0x7724 is 30500, or 6.1 GHz. Mode 7
    // takes the higher rate on ES1 parts as well.
    l.word(kLinkFreq, es1 && m != 7 ? 0x7530 : 0x7724);
    // Sixteen writes more than for the later parts: one word counted as two, ten odd registers and
    // four single ones. The length checks below depend on this.
    if (es1) {
        l.word(0xD874, 0);
        for (uint16_t a = 0xDA01; a <= 0xDA13; a += 2) l.put(a, 0);
        for (uint16_t a = 0x0174; a <= 0x0177; ++a) l.put(a, 0);
    }
    l.put(0x0552, 2);
    l.put(kAlpmEnable, 1);
    l.put(0x0133, 1);
    // The position may be negative, and the mask cuts it to the register's 24 bits: -8 is sent as
    // 0xFFFFF8.
    const int32_t position = binned ? 0x28 : (m == 2 || m == 3) ? -8 : 8;
    l.triple(0x03B1, static_cast<uint32_t>(position) & 0xFFFFFF);
    l.triple(0x03C1, static_cast<uint32_t>(position) & 0xFFFFFF);
    l.put(0x03B7, binned ? 0x68 : 0x48);
    l.word(0x03C6, 0);
    l.put(0x01D2, 0);
    l.put(0x01DD, 0);
    l.put(0x01DE, 0);
    return l;
}

constexpr sList<kCommonMax> CommonList(bool es1) {
    sList<kCommonMax> l;
    // The access sequence comes first because it opens the protected registers; it writes 0x30EB
    // twice, so its order and the repeat both matter.
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    for (uint16_t a : {0x014D, 0x015C, 0x0168, 0x0169, 0x016E, 0x0188, 0x01D0, 0x01DC}) l.put(a, 0);
    l.put(0x015E, 0x10);
    l.put(0x018E, 0x0D);
    // The ES1 fill is 16 writes longer, while the other parts get four extra writes at the end.
    // That makes the difference between 167 and 155.
    l.fill(0x4500, es1 ? 106 : 90, 2);
    // The clock is in MHz as 8.8 fixed point, so 0x0C00 is 12 MHz.
    l.word(kInputClock, 0x0C00);
    l.put(kPllPreDivider, 1);
    l.word(0x0306, 0x00AA);
    l.put(0x0303, 1);
    l.put(0x0301, 8);
    l.put(0x0155, 0);
    l.word(0x01CC, 0x0040);
    l.put(0x0511, 0x82);
    l.put(0x0514, 0x18);
    for (uint16_t a = 0x05D0; a <= 0x05D4; ++a) l.put(a, 0);
    l.put(0x0551, 0);
    l.put(0x0567, 2);
    l.put(0x0564, 0x3E);
    for (uint16_t a : {0x0554, 0x0556, 0x0560, 0x0562}) l.word(a, 0x03E8);
    l.put(0x0132, 1);
    l.word(0x03B5, 0);
    l.put(0x03C5, 0);
    l.put(kLinkPower, 0);
    l.put(0x0106, 1);
    l.put(0x0107, 0);
    l.put(0xD705, 8);
    l.put(0x0111, 1);
    l.put(0x01D1, 0x10);
    l.put(0x0580, 1);
    l.word(0x0590, 0x0030);
    l.put(0x0598, 1);
    l.word(0x05A8, 0x0030);
    l.put(0x4402, 2);
    l.put(0x0524, 1);
    l.put(0x0525, 1);
    if (!es1)
        for (uint16_t a = 0x0174; a <= 0x0177; ++a) l.put(a, 0);
    return l;
}

constexpr sList<kPatchWrites> PatchList() {
    sList<kPatchWrites> l;
    for (uint16_t a = 0x3E18; a <= 0x3E1A; ++a) l.put(a, 0);
    l.put(0x6401, 1);
    l.put(0x6400, 1);
    l.put(0x6200, 1);
    l.word(0x6206, 0x1000);
    // All 225 zeros go to the same register; the address must not advance with the count.
    for (int i = 0; i < 225; ++i) l.put(0x620B, 0);
    l.put(0x6143, 0);
    for (uint16_t a = 0x6100; a <= 0x6107; ++a) l.put(a, 0);
    // The three switches set to 1 at the start go back to 0 once the data is written.
    l.put(0x6200, 0);
    l.put(0x6401, 0);
    l.put(0x6400, 0);
    for (uint16_t a = 0x3E18; a <= 0x3E1A; ++a) l.put(a, 0);
    return l;
}

template <size_t... I>
constexpr auto ModeLists(bool es1, std::index_sequence<I...>) {
    return std::array<sList<kModeMax>, sizeof...(I)>{ModeList(I, es1)...};
}

// Index 0 is ES1 and index 1 the later parts, as in kNames and kCommonLists; Table uses one index
// for all three.
constexpr auto kModeLists = std::array{ModeLists(true, std::make_index_sequence<imx405cfg::kModes>{}),
                                       ModeLists(false, std::make_index_sequence<imx405cfg::kModes>{})};
constexpr auto kCommonLists = std::array{CommonList(true), CommonList(false)};
constexpr auto kPatch = PatchList();
// A word counts as two writes. Adding or removing a write on purpose means changing these numbers
// too. Modes 1 to 7 have as many writes as mode 0, and mode 8 has two more for its crop.
static_assert(kCommonLists[0].n == 167 && kCommonLists[1].n == 155, "the common lists' lengths");
static_assert(kModeLists[0][0].n == 60 && kModeLists[0][8].n == 62, "the ES1 mode lists' lengths");
static_assert(kModeLists[1][0].n == 44 && kModeLists[1][8].n == 46, "the ES2 mode lists' lengths");
static_assert(kPatch.n == kPatchWrites, "the patch list's length");

template <size_t... I>
constexpr auto Entries(std::index_sequence<I...>) {
    // The records carry the second row's names whichever part is fitted, and no register list;
    // those come from Table.
    return std::array<sSensorConfigEntry, sizeof...(I)>{
        sSensorConfigEntry{Record(kRows[I], I), nullptr, 0, kNames[1][I]}...};
}
constexpr auto kEntries = Entries(std::make_index_sequence<imx405cfg::kModes>{});

template <size_t... I>
constexpr auto Table(int t, std::index_sequence<I...>) {
    // The entries point into the static lists above, so they stay valid as long as the program
    // runs. The common list follows the modes, at index kModes.
    return std::array<sImx405List, imx405cfg::kModes + 1>{
        sImx405List{kModeLists[t][I].r.data(), kModeLists[t][I].n, kNames[t][I]}...,
        sImx405List{kCommonLists[t].r.data(), kCommonLists[t].n, kNames[t][imx405cfg::kModes]}};
}
constexpr auto kTables = std::array{Table(0, std::make_index_sequence<imx405cfg::kModes>{}),
                                    Table(1, std::make_index_sequence<imx405cfg::kModes>{})};
constexpr sImx405List kPatchEntry = {kPatch.r.data(), kPatch.n, "Dornal_patch"};

}  // namespace

namespace imx405cfg {

const sImx405List* Table(bool es1) { return kTables[es1 ? 0 : 1].data(); }
const sImx405List& Patch() { return kPatchEntry; }
// An index out of range gives mode 0 rather than an error, so a caller that must tell them apart
// has to check it first.
const sCImageSensorConfig& Mode(uint32_t index) { return kEntries[index < kModes ? index : 0].config; }
const sSensorConfigEntry* ModeTable() { return kEntries.data(); }

}  // namespace imx405cfg
