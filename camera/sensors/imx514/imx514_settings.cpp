/*
 * Builds the sensor's register lists at compile time and hands them out as plain pointers. List()
 * turns one geometry row of kRows into a full write list, AllLists() runs it for each index, and
 * the results are constants that stay valid for the whole program. Row, name and list share one
 * index, so a mode has to take the same place in kRows and kNames.
 */
#include "camera/sensors/imx514/imx514_settings.h"

#include <array>
#include <utility>

namespace {

using imx514cfg::kConfigs;
using imx514cfg::kListWrites;

// x and y are the window's start in unbinned pixels, for binned rows too: 2016x1136 at y 376
// covers sensor rows 376 to 2647.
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
    "IMX514_ES1_full_60fps",         "IMX514_ES1_portrait_60fps",      "IMX514_ES1_max16x9_60fps",
    "IMX514_ES1_bin16x9_120fps",     "IMX514_ES1_sifr_full_30fps",     "IMX514_ES1_sifr_portrait_30fps",
    "IMX514_ES1_sifr_max16x9_30fps", "IMX514_ES1_bin4x3_60fps",        "IMX514_ES1_sifr_bin4x3_60fps",
    "IMX514_ES1_sifr_bin16x9_60fps",
};

struct sList {
    std::array<sSensorRegister, kListWrites> r{};
    size_t n = 0;
    // Keeps the low byte only, which lets word() pass its value unmasked. A put past kListWrites
    // stops the build, as the lists are constant expressions.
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
    // The SIFR values are fractions of the frame length: 7216 lines give 1804 here, 3608 at 0x018E
    // and 902 at 0x0196.
    l.word(0x014E, k.sifr ? k.frameLength / 4 : 0);
    l.put(0x0155, 0);
    l.word(0x0156, k.frameLength);
    l.word(0x015A, k.lineLength);
    l.word(0x015C, k.x);
    // The end address is inclusive and unbinned: the second row gives 448 + 3136 - 1 = 3583.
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
// List() makes the same puts whatever the mode, so two lists stand for all ten.
static_assert(kLists[0].n == kListWrites && kLists[9].n == kListWrites, "every configuration list has 106 writes");

constexpr sSensorRegister kClock[imx514cfg::kClockWrites] = {{0x1210, 0x0C}, {0x1211, 0x00}, {0x1103, 1}, {0x1113, 1}};

constexpr sSensorRegister kMasterSync[imx514cfg::kMasterSyncWrites] = {
    {0x0108, 2}, {0x0660, 4}, {0x0658, 0}, {0x0659, 7}, {0x06C0, 1}, {0x06C1, 0}, {0x06C2, 1},
    {0x06C5, 0}, {0x06C6, 0}, {0x06C7, 0}, {0x06C8, 0}, {0x06C9, 0}, {0x06CA, 0}, {0x06CB, 1},
    {0x06CC, 0}, {0x06CD, 0}, {0x06CE, 0}, {0x06CF, 5}, {0x0672, 1}};

}  // namespace

namespace imx514cfg {

const sSensorRegister* ConfigList(uint32_t index) { return index < kConfigs ? kLists[index].r.data() : nullptr; }
// An index out of range gives the text "null", where ConfigList() gives a null pointer.
const char* ConfigName(uint32_t index) { return index < kConfigs ? kNames[index] : "null"; }
const sSensorRegister* ClockList() { return kClock; }
const sSensorRegister* MasterSync() { return kMasterSync; }

}  // namespace imx514cfg
