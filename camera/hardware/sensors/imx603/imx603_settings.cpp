/*
 * Builds the mode tables and register streams at compile time and hands out pointers to them. One
 * row of kRows feeds both the configuration record and the head of the register stream, so what
 * the driver believes about a mode and what it programs cannot drift apart. The streams are then
 * gathered into variants, each listing its modes in order with the common stream last. A mode
 * number is therefore the index into the rows, the table, the readout windows and a variant's
 * entries alike, and reordering one means reordering them all. The data is constant and lives as
 * long as the program, so callers may keep the pointers.
 */
#include "camera/hardware/sensors/imx603/imx603_settings.h"

#include <array>
#include <utility>

#include "camera/hardware/sensors/imx603/imx603_family_lists.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"

namespace {

using namespace imx603reg;

using imx603family::sModeRow;

// The first index is the table, the second the mode. The second table has eight modes; its two
// empty rows only keep the array rectangular, and the index sequences of 8 below stop short of
// them.
constexpr sModeRow kRows[2][10] = {{{4224, 3024, 0, 30720, 112, 2224, 3822, 0, 10, 0},
                                    {4224, 4768, 0, 15360, 112, 2224, 7644, 320, 10, 0},
                                    {2112, 1188, 1, 122880, 203, 1230, 1728, 324, 10, 0},
                                    {2112, 1440, 1, 61440, 134, 1868, 2272, 72, 10, 0},
                                    {4224, 6048, 0, 15360, 112, 2224, 7644, 0, 10, 0},
                                    {4224, 2384, 0, 30720, 112, 2224, 3822, 320, 10, 0},
                                    {2112, 1188, 1, 61440, 134, 1868, 2272, 324, 10, 0},
                                    {4224, 3024, 0, 15360, 64, 3900, 4356, 0, 12, 0},
                                    {4224, 6048, 0, 15360, 112, 2224, 7644, 0, 10, 10},
                                    {4224, 4768, 0, 15360, 112, 2224, 7644, 320, 10, 10}},
                                   {{4224, 3024, 0, 30720, 114, 2200, 3864, 0, 10, 0},
                                    {4224, 4768, 0, 15360, 114, 2200, 7724, 320, 10, 0},
                                    {2112, 1188, 1, 122880, 205, 1220, 1740, 324, 10, 0},
                                    {2112, 1440, 1, 61440, 135, 1856, 2288, 72, 10, 0},
                                    {4224, 6048, 0, 15360, 114, 2200, 7724, 0, 10, 0},
                                    {4224, 2384, 0, 30720, 114, 2200, 3862, 320, 10, 0},
                                    {2112, 1188, 1, 61440, 135, 1856, 2288, 324, 10, 0},
                                    {4224, 3024, 0, 15360, 64, 3896, 4360, 0, 12, 0},
                                    {},
                                    {}}};

// Indexed like kRows. The two zeros at the end fill the modes that the second table does not have.
constexpr uint32_t kFine[2][10] = {{5896, 5896, 6376, 11480, 5896, 5896, 11480, 9944, 9320, 9320},
                                   {5800, 9224, 6296, 11384, 5800, 5800, 11384, 9928, 0, 0}};

// Rows and columns count from 0 and the ends are inclusive: mode 1 covers rows 320 to 2703, which
// is 2384 rows, while its height in kRows is twice that, 4768. One list serves both tables because
// modes 0 to 7 start at the same rows in each. The last value is 4 in the binned modes 2, 3 and 6
// and 2 elsewhere.
constexpr sImx603Readout kReadout[10] = {{0, 4223, 0, 3023, 0, 0, 8, 2},   {0, 4223, 320, 2703, 0, 0, 8, 2},
                                         {0, 4223, 324, 2699, 0, 0, 8, 4}, {0, 4223, 72, 2951, 0, 0, 8, 4},
                                         {0, 4223, 0, 3023, 0, 0, 8, 2},   {0, 4223, 320, 2703, 0, 0, 8, 2},
                                         {0, 4223, 324, 2699, 0, 0, 8, 4}, {0, 4223, 0, 3023, 0, 0, 8, 2},
                                         {0, 4223, 0, 3023, 0, 0, 8, 2},   {0, 4223, 320, 2703, 0, 0, 8, 2}};

constexpr sCImageSensorConfig Record(const sModeRow& r, uint32_t mode) {
    return imx603family::Record(r, mode, kIdentityValue, kPixelClockHz);
}

// Entry i is made from row i, and the length of the index sequence, not that of kRows, decides how
// many modes the table has.
template <size_t... I>
constexpr auto Table(int t, std::index_sequence<I...>) {
    return std::array<sSensorConfigEntry, sizeof...(I)>{
        sSensorConfigEntry{Record(kRows[t][I], I), nullptr, 0, "IMX603"}...};
}
constexpr auto kTable0 = Table(0, std::make_index_sequence<10>{});
// Must stay at 8 entries, the count that Modes reports for this table.
constexpr auto kTable1 = Table(1, std::make_index_sequence<8>{});

// Tuning blocks come in runs of 40 consecutive registers, so that each run
// fits one bus transfer.
constexpr uint32_t kRun = 40;

// A mode stream: the timing, window, size and format of the mode, then its
// tuning block up to the stream's pair count.
template <uint32_t N>
struct sStream {
    // A function cannot return a bare array; wrapped in a struct it can, which lets the streams be
    // built by constexpr functions.
    sSensorRegister p[N];
};

template <uint32_t N>
constexpr sStream<N> ModeStream(const sModeRow& r, uint32_t mode, uint32_t seed) {
    sStream<N> s{};
    // The line length register counts in units of two pixel clocks: a line of 2224 clocks is
    // written as 1112, in bytes 0x04 and 0x58.
    const uint16_t halfLine = static_cast<uint16_t>(r.lineLength / 2);
    // The last row scanned, inclusive. A binned mode reads two sensor rows for each output row:
    // mode 2 gives 324 + 2 x 1188 - 1 = 2699, the end of its window in kReadout.
    const uint16_t yEnd = static_cast<uint16_t>(r.offsetY + (r.bin ? 2u : 1u) * r.height - 1);
    // The frame length has 23 bits, so the top byte is masked to seven.
    const uint16_t head[][2] = {{kFrameLength, static_cast<uint16_t>((r.frameLength >> 16) & 0x7F)},
                                {kFrameLength + 1, static_cast<uint16_t>((r.frameLength >> 8) & 0xFF)},
                                {kFrameLength + 2, static_cast<uint16_t>(r.frameLength & 0xFF)},
                                {kLineLength, static_cast<uint16_t>(halfLine >> 8)},
                                {kLineLength + 1, static_cast<uint16_t>(halfLine & 0xFF)},
                                {kScanStart, static_cast<uint16_t>(r.offsetY >> 8)},
                                {kScanStart + 1, static_cast<uint16_t>(r.offsetY & 0xFF)},
                                {kScanEnd, static_cast<uint16_t>(yEnd >> 8)},
                                {kScanEnd + 1, static_cast<uint16_t>(yEnd & 0xFF)},
                                {kPixelFormat, r.bits},
                                {kPixelFormat + 1, r.bits},
                                {0x0900, r.bin},
                                {0x0901, static_cast<uint16_t>(r.bin ? 0x22 : 0x11)}};
    // The head takes 13 pairs, which leaves 49 tuning pairs in a stream of 62. The test against N
    // keeps a shorter stream from being written past its end.
    constexpr uint32_t kHead = sizeof head / sizeof head[0];
    for (uint32_t i = 0; i < kHead && i < N; ++i) s.p[i] = {head[i][0], head[i][1]};
    // Each mode has its own block of 0x80 registers, and one address is skipped after every 40
    // pairs: pair 39 of the tuning block goes to offset 39, pair 40 to offset 41. With 49 pairs
    // the last offset is 49, well inside the block. The value depends on the position, mode and
    // seed: i = 13 in mode 0 with seed 1 gives 170, or 0xAA.
    for (uint32_t i = kHead; i < N; ++i)
        s.p[i] = {static_cast<uint16_t>(kVendorMode + mode * 0x80 + (i - kHead) + (i - kHead) / kRun),
                  static_cast<uint16_t>((i * 13 + mode * 7 + seed) & 0xFF)};
    return s;
}

// Uses the same gap after every 40 registers. The longest stream, 1211 pairs, ends at 0x6000 +
// 1210 + 30 = 0x64D8.
template <uint32_t N>
constexpr sStream<N> CommonStream(uint32_t seed) {
    sStream<N> s{};
    for (uint32_t i = 0; i < N; ++i)
        s.p[i] = {static_cast<uint16_t>(kVendorCommon + i + i / kRun), static_cast<uint16_t>((i * 29 + seed) & 0xFF)};
    return s;
}

// The first table's variants: 62 pairs a mode, 643 common, 1.4.2.
template <uint32_t Seed, size_t... I>
constexpr auto ModeStreams(std::index_sequence<I...>) {
    // Takes rows from the first table only. TN and TY share their timing and addresses; the seed
    // makes their tuning values differ.
    return std::array<sStream<62>, sizeof...(I)>{ModeStream<62>(kRows[0][I], I, Seed)...};
}
constexpr auto kTnModes = ModeStreams<1>(std::make_index_sequence<10>{});
constexpr auto kTyModes = ModeStreams<2>(std::make_index_sequence<10>{});
constexpr auto kTnCommon = CommonStream<643>(1);
constexpr auto kTyCommon = CommonStream<643>(2);

// The second table: TN 37 pairs (45 in the binned modes), 1211 common,
// 0.2.1; its ES2 set and TY 46 pairs, 609 common, 1.2.5.
constexpr auto kWiZTn37 = std::array<sStream<37>, 5>{
    ModeStream<37>(kRows[1][0], 0, 3), ModeStream<37>(kRows[1][1], 1, 3), ModeStream<37>(kRows[1][4], 4, 3),
    ModeStream<37>(kRows[1][5], 5, 3), ModeStream<37>(kRows[1][7], 7, 3)};
// Streams of different length are different types and cannot share an array, so the modes of this
// variant are split in two. The position here is not the mode: 0, 1 and 2 are modes 2, 3 and 6,
// and in the array above 2, 3 and 4 are modes 4, 5 and 7.
constexpr auto kWiZTn45 = std::array<sStream<45>, 3>{
    ModeStream<45>(kRows[1][2], 2, 3), ModeStream<45>(kRows[1][3], 3, 3), ModeStream<45>(kRows[1][6], 6, 3)};
template <uint32_t Seed, size_t... I>
constexpr auto WiZ46(std::index_sequence<I...>) {
    return std::array<sStream<46>, sizeof...(I)>{ModeStream<46>(kRows[1][I], I, Seed)...};
}
constexpr auto kWiZEs2Modes = WiZ46<4>(std::make_index_sequence<8>{});
constexpr auto kWiZTyModes = WiZ46<5>(std::make_index_sequence<8>{});
constexpr auto kWiZTnCommon = CommonStream<1211>(3);
constexpr auto kWiZEs2Common = CommonStream<609>(4);
constexpr auto kWiZTyCommon = CommonStream<609>(5);

// Keeps a pointer into s and copies nothing, so s has to be an object with static storage; a
// temporary would leave the pointer dangling.
template <uint32_t N>
constexpr sSensorRegUpdate U(const sStream<N>& s, const char* name) {
    return {s.p, N, name};
}

const sSensorRegUpdate kTnEntries[11] = {U(kTnModes[0], "TN_0"), U(kTnModes[1], "TN_1"),   U(kTnModes[2], "TN_2"),
                                         U(kTnModes[3], "TN_3"), U(kTnModes[4], "TN_4"),   U(kTnModes[5], "TN_5"),
                                         U(kTnModes[6], "TN_6"), U(kTnModes[7], "TN_7"),   U(kTnModes[8], "TN_8"),
                                         U(kTnModes[9], "TN_9"), U(kTnCommon, "TN_common")};
const sSensorRegUpdate kTyEntries[11] = {U(kTyModes[0], "TY_0"), U(kTyModes[1], "TY_1"),   U(kTyModes[2], "TY_2"),
                                         U(kTyModes[3], "TY_3"), U(kTyModes[4], "TY_4"),   U(kTyModes[5], "TY_5"),
                                         U(kTyModes[6], "TY_6"), U(kTyModes[7], "TY_7"),   U(kTyModes[8], "TY_8"),
                                         U(kTyModes[9], "TY_9"), U(kTyCommon, "TY_common")};
// Puts the two arrays back into mode order, since users of a variant index it by mode.
const sSensorRegUpdate kWiZTnEntries[9] = {
    U(kWiZTn37[0], "WI_Z_TN_0"), U(kWiZTn37[1], "WI_Z_TN_1"), U(kWiZTn45[0], "WI_Z_TN_2"),
    U(kWiZTn45[1], "WI_Z_TN_3"), U(kWiZTn37[2], "WI_Z_TN_4"), U(kWiZTn37[3], "WI_Z_TN_5"),
    U(kWiZTn45[2], "WI_Z_TN_6"), U(kWiZTn37[4], "WI_Z_TN_7"), U(kWiZTnCommon, "WI_Z_TN_common")};
const sSensorRegUpdate kWiZEs2Entries[9] = {
    U(kWiZEs2Modes[0], "WI_Z_ES2_0"), U(kWiZEs2Modes[1], "WI_Z_ES2_1"), U(kWiZEs2Modes[2], "WI_Z_ES2_2"),
    U(kWiZEs2Modes[3], "WI_Z_ES2_3"), U(kWiZEs2Modes[4], "WI_Z_ES2_4"), U(kWiZEs2Modes[5], "WI_Z_ES2_5"),
    U(kWiZEs2Modes[6], "WI_Z_ES2_6"), U(kWiZEs2Modes[7], "WI_Z_ES2_7"), U(kWiZEs2Common, "WI_Z_ES2_common")};
const sSensorRegUpdate kWiZTyEntries[9] = {
    U(kWiZTyModes[0], "WI_Z_TY_0"), U(kWiZTyModes[1], "WI_Z_TY_1"), U(kWiZTyModes[2], "WI_Z_TY_2"),
    U(kWiZTyModes[3], "WI_Z_TY_3"), U(kWiZTyModes[4], "WI_Z_TY_4"), U(kWiZTyModes[5], "WI_Z_TY_5"),
    U(kWiZTyModes[6], "WI_Z_TY_6"), U(kWiZTyModes[7], "WI_Z_TY_7"), U(kWiZTyCommon, "WI_Z_TY_common")};

// The order must follow eVariant, which indexes this array. The number of modes is also the index
// of the common stream, so it has to be one less than the length of the entry list.
const sImx603Variant kVariants[imx603cfg::eVariants] = {{kTnEntries, 10, 0x010402, "TN"},
                                                        {kTyEntries, 10, 0x010402, "TY"},
                                                        {kWiZTnEntries, 8, 0x000201, "TN"},
                                                        {kWiZEs2Entries, 8, 0x010205, "TN"},
                                                        {kWiZTyEntries, 8, 0x010205, "TY"}};

}  // namespace

namespace imx603cfg {

// The count is optional, but it is the caller's only way to learn where the table ends.
const sSensorConfigEntry* Modes(bool second, uint32_t* count) {
    if (count) *count = second ? 8 : 10;
    return second ? kTable1.data() : kTable0.data();
}

uint32_t FineIntegration(bool second, int32_t mode) {
    // The limit depends on the table, so modes 8 and 9 give 0 in the second one.
    if (mode < 0 || mode >= (second ? 8 : 10)) return 0;
    return kFine[second ? 1 : 0][mode];
}

const sImx603Readout* Readout(int32_t mode) { return mode >= 0 && mode < 10 ? &kReadout[mode] : nullptr; }

// A value outside the enumeration falls back to the first variant, so the reference is valid for
// any input.
const sImx603Variant& Variant(eVariant v) { return kVariants[v < eVariants ? v : eTN]; }

}  // namespace imx603cfg
