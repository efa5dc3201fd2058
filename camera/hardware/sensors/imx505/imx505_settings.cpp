/*
 * Builds the register lists and configuration records of the eight modes at compile time, from one
 * row of kRows and one of kWindows per mode. ModeList turns such a pair into register writes, and
 * CommonList holds the writes the modes share. The mode lists count on the common list having been
 * sent first, because they write just the low byte of some two-byte values. The accessors at the
 * end hand out pointers into constant tables, indexed by mode number.
 */
#include "camera/hardware/sensors/imx505/imx505_settings.h"

#include <array>

#include "camera/hardware/sensors/imx405/imx405_family_lists.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"

namespace {

using namespace imx505reg;

// The last number of a row and firstRow in kWindows must agree: add 184 and round down to 16. Mode
// 2 gives 236 + 184 = 420, hence 416; mode 7 gives 24 + 184 = 208.
constexpr imx405family::sModeRow kRows[imx505cfg::kModes] = {
    {4160, 2808, 0, 15360, 256, 4712, 3608, 0, 0},   {3840, 2808, 0, 15360, 256, 4712, 3608, 160, 0},
    {4160, 2336, 0, 15360, 256, 4712, 3608, 0, 236}, {2080, 1168, 1, 61440, 512, 2556, 1664, 0, 236},
    {3840, 5600, 0, 7680, 256, 4712, 7216, 160, 4},  {4160, 4672, 0, 7680, 256, 4712, 7216, 0, 236},
    {1920, 1404, 1, 15360, 512, 2556, 6648, 160, 0}, {3840, 2760, 0, 15344, 256, 4712, 3608, 160, 24},
};

// Each mode's window on the array: columns, rows (both windows), crop row.
struct sWindow {
    uint16_t firstColumn, lastColumn, firstRow, lastRow, cropRow;
};
// First and last are inclusive. Mode 0 reads 2999 - 176 + 1 = 2824 rows for an output of 2808, and
// its crop row of 8 skips half of the 16 spare ones.
constexpr sWindow kWindows[imx505cfg::kModes] = {
    {32, 4191, 176, 2999, 8}, {192, 4031, 176, 2999, 8}, {32, 4191, 416, 2759, 4},  {32, 4191, 416, 2759, 4},
    {32, 4191, 176, 2999, 8}, {32, 4191, 416, 2759, 4},  {192, 4031, 176, 2999, 8}, {0, 4223, 208, 2967, 8},
};

// Indexed by mode, with the common list's name in the extra slot at the end.
constexpr const char* kNames[imx505cfg::kModes + 1] = {"Pellorin_mode0_12m60_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode1_11m60_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode2_10m60_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode3_2m240_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode4_11m30_sifrs_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode5_10m30_sifrs_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode6_3m60_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_mode0_FULL_10m60_10b_raw10_1x_6p1_2l",
                                                       "Pellorin_common"};

constexpr sCImageSensorConfig Record(const imx405family::sModeRow& r, uint32_t index) {
    return imx405family::Record(r, index, kIdentityValue, kPixelClockHz);
}

template <size_t N>
using sList = imx405family::sList<N>;

constexpr size_t kModeMax = 56, kCommonMax = 160;

constexpr sList<kModeMax> ModeList(uint32_t m) {
    const imx405family::sModeRow& r = kRows[m];
    const sWindow& w = kWindows[m];
    const bool binned = r.bin != 0;
    const bool sifr = m == 4 || m == 5;
    const bool full = m == 7;
    sList<kModeMax> l;
    l.put(kAnalogGain, 0);
    // Writes 0x00C0, column 192, to 0x0174 and 0x0175 and zero to the row pair. The other modes
    // write the low bytes alone, as the common list has already cleared 0x0174 and 0x0176.
    if (full)  // the full-array mode sets its crop here, in place of the later writes
        for (uint16_t a = 0x0174; a <= 0x0177; ++a) l.put(a, a == 0x0175 ? 0xC0 : 0);
    l.word(kIntegration, binned ? 8 : 4);
    l.word(kFrameLength, r.frameLength);
    l.word(kLineLength, r.lineLength);
    // The high byte at 0x015C comes from the common list as 0, so firstColumn must stay below 256;
    // the largest here is 192.
    l.put(0x015D, static_cast<uint16_t>(w.firstColumn & 0xFF));
    l.word(0x015E, w.lastColumn);
    // Both windows start out with the same rows, as they do when ReadOutSizeSet restores the
    // mode's own window.
    for (uint16_t at : {uint16_t{kRowStart}, uint16_t{kSecondWindow}}) {
        l.word(at, w.firstRow);
        l.word(static_cast<uint16_t>(at + 2), w.lastRow);
    }
    l.put(0x0170, binned);
    l.put(0x0171, binned);
    if (!full) l.put(0x0177, w.cropRow);
    l.word(kOutputWidth, r.width);
    l.word(kOutputHeight, r.height);
    l.put(kSifrEnable, sifr ? 4 : 0);
    l.put(0x018B, sifr ? 0 : 2);
    l.put(0x018F, binned ? 0x10 : 0x20);
    l.put(0x01F0, 0x82);
    l.word(kLinkFreq, 0x7724);
    if (!full) {
        l.put(0x0175, m == 4 ? 0xA0 : 0);
        l.put(0x0177, w.cropRow);
    }
    l.put(0x0552, 2);
    l.put(kAlpmEnable, 1);
    l.put(0x0133, 1);
    // Signed 24-bit value: mode 2's -8 is sent as 0xFFFFF8 in three registers. Binned modes 3 and
    // 6 take 0x28 before the mode is looked at.
    const int32_t position = binned ? 0x28 : m == 2 ? -8 : 8;
    l.triple(0x03B1, static_cast<uint32_t>(position) & 0xFFFFFF);
    l.triple(0x03C1, static_cast<uint32_t>(position) & 0xFFFFFF);
    l.put(0x03B7, binned ? 0x68 : 0x48);
    l.word(0x03C6, m == 2 ? 0x0990 : m == 3 ? 0x09A8 : m == 5 ? 0x0980 : m == 6 ? 0x0B88 : 0x0B60);
    l.put(0x01D2, 0);
    l.put(0x01DD, 0);
    l.put(0x01DE, 0);
    return l;
}

constexpr sList<kCommonMax> CommonList() {
    sList<kCommonMax> l;
    // The access sequence has to stay in its order at the head of the list.
    for (int i = 0; i < 4; ++i) l.put(kAccessRegs[i], kAccessSequence[i]);
    for (uint16_t a : {0x014D, 0x015C, 0x0168, 0x0169, 0x016E, 0x0188, 0x01D0, 0x01DC}) l.put(a, 0);
    l.put(0x018E, 0x0D);
    l.fill(0x4500, 60, 1);
    l.fill(0x6200, 10, 1);
    l.put(0x6407, 0);
    l.fill(0x7500, 10, 1);
    l.fill(0xDA00, 10, 1);
    // These are the 12 MHz settings; InputClockFreqSet replaces them on a 24 MHz board.
    l.word(kInputClock, 0x0C00);
    l.put(kPllPreDivider, 1);
    l.word(0x0306, 0x00AA);
    l.put(0x0303, 1);
    l.put(0x0301, 8);
    l.put(0x0174, 0);
    l.put(0x0176, 0);
    l.put(0x0155, 0);
    l.word(0x01CC, 0x0040);
    l.put(0x0511, 0x82);
    l.put(0x05D0, 0);
    l.put(0x05D1, 1);
    l.put(0x05D4, 0);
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
    l.put(kSifrSkip, 1);
    l.put(0x01D1, 0x10);
    l.put(0x0580, 1);
    l.word(0x0590, 0x0030);
    l.put(0x0598, 1);
    l.word(0x05A8, 0x0030);
    l.put(0x4402, 2);
    l.put(0x0524, 1);
    l.put(0x0525, 1);
    return l;
}

template <size_t... I>
constexpr auto ModeLists(std::index_sequence<I...>) {
    return std::array<sList<kModeMax>, sizeof...(I)>{ModeList(I)...};
}

constexpr auto kModeLists = ModeLists(std::make_index_sequence<imx505cfg::kModes>{});
constexpr auto kCommonList = CommonList();
// Lengths count single registers: a word adds two and a triple three. Modes 0 to 6 take the same
// path through ModeList and so have 48 each; mode 7 adds four crop writes and drops three, giving
// 49. A write added to a list needs its number changed here.
static_assert(kCommonList.n == 150, "the common list's length");
static_assert(kModeLists[0].n == 48 && kModeLists[6].n == 48 && kModeLists[7].n == 49, "the mode lists' lengths");

template <size_t... I>
constexpr auto Entries(std::index_sequence<I...>) {
    return std::array<sSensorConfigEntry, sizeof...(I)>{
        sSensorConfigEntry{Record(kRows[I], I), nullptr, 0, kNames[I]}...};
}
constexpr auto kEntries = Entries(std::make_index_sequence<imx505cfg::kModes>{});

// The entries point into kModeLists and kCommonList, which therefore must be static objects and
// not temporaries. The common list sits at index kModes, behind the eight modes.
template <size_t... I>
constexpr auto MakeTable(std::index_sequence<I...>) {
    return std::array<sImx505List, imx505cfg::kModes + 1>{
        sImx505List{kModeLists[I].r.data(), kModeLists[I].n, kNames[I]}...,
        sImx505List{kCommonList.r.data(), kCommonList.n, kNames[imx505cfg::kModes]}};
}
constexpr auto kTable = MakeTable(std::make_index_sequence<imx505cfg::kModes>{});

}  // namespace

namespace imx505cfg {

const sImx505List* Table() { return kTable.data(); }
// An index out of range gets mode 0's record, so callers that must tell a bad mode apart have to
// check it themselves.
const sCImageSensorConfig& Mode(uint32_t index) { return kEntries[index < kModes ? index : 0].config; }
const sSensorConfigEntry* ModeTable() { return kEntries.data(); }

}  // namespace imx505cfg
