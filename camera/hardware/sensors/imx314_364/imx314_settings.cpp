// The IMX314's register lists of both revisions.
#include <array>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/sensor_list_builder.h"

namespace imx314 {

// A view that owns nothing: entries points into an array of static storage, so a List can be
// copied and kept for the whole run, and count is the number of byte writes.
struct List {
    const sSensorRegister* entries;
    uint32_t count;
};
// Namespace-scope constants are private to their file by default; this earlier extern declaration
// gives the definitions below external linkage.
extern const List kEs1Common, kEs1Mode, kWindowA, kWindowB, kWindowC, kFullHeight, kBinned, kEs2Common;

namespace {

// A 16-bit value as its two byte writes, high byte first.
#define W16(reg, v) \
    {reg, ((v) >> 8) & 0xFF}, { (reg) + 1, (v)&0xFF }

// ES1: 29 analog writes, the link timing and PLL (divider 11, 1464 ...
// 0x05B8), the full window 0-3855 x 0-2339 and the pattern window.
constexpr std::array<sSensorRegister, 30> kEs1Fixed = {{
    {0x0114, 0x01},    {0x0301, 0x05},    {0x0303, 0x02},    {0x0304, 0x01},      {0x0305, 0x0B}, {0x0306, 0x05},
    {0x0307, 0xB8},    {0x0309, 0x0A},    {0x030B, 0x01},    W16(0x030C, 0x05B8), {0x0157, 0x00}, W16(0x016C, 0),
    W16(0x016E, 3855), W16(0x0170, 0),    W16(0x0172, 2339), {0x0183, 0x00},      {0x01A3, 0x00}, W16(0x0620, 0),
    W16(0x0622, 0),    W16(0x0624, 3856), W16(0x0626, 2340),
}};
// The counts add up as 1 + 27 + 1 + 30 = 59. A W16 fills two elements, and std::array pads missing
// initialisers with zero entries without complaint, so the declared 30 must follow each change to
// kEs1Fixed.
constexpr auto kEs1CommonList = SensorListJoin(
    SensorListJoin(std::array<sSensorRegister, 1>{{{0x45AD, 0x31}}}, SensorListFiller<27>(0x4D17, 0x4E62, 0x5B)),
    SensorListJoin(std::array<sSensorRegister, 1>{{{0x5841, 0x04}}}, kEs1Fixed));
static_assert(kEs1CommonList.size() == 59, "the ES1 common list has 59 writes");

constexpr sSensorRegister kEs1ModeList[] = {
    {0x0309, 0x0A},    W16(0x015E, 0x09E0), W16(0x0166, 0x09E4), W16(0x016A, 0x1200), W16(0x0174, 3856),
    W16(0x0176, 2340), W16(0x5856, 3856),   W16(0x018A, 3856),   W16(0x018C, 2340),   W16(0x017C, 0),
    {0x0183, 0x00},    W16(0x0198, 0x0A0A), {0x019B, 0x00},      W16(0x019E, 0x013C), {0xD586, 0x20},
};
static_assert(sizeof kEs1ModeList / sizeof kEs1ModeList[0] == 26, "the ES1 mode list has 26 writes");

// Width and height each go to two register pairs, which must agree. The column end at 0x016E is
// not written, so the common list's 3855 stays. Each x centres its width in 3856 columns: (3856 -
// 3120) / 2 = 368 for the first window.
#define WINDOW(x, y, yEnd, w, h, crop)                                                                     \
    {                                                                                                      \
        W16(0x016C, x), W16(0x0170, y), W16(0x0172, yEnd), W16(0x0174, w), W16(0x0176, h), W16(0x018A, w), \
            W16(0x018C, h), W16(0x0188, crop)                                                              \
    }
constexpr sSensorRegister kWindowAList[] = WINDOW(368, 0, 2339, 3120, 2336, 2);
constexpr sSensorRegister kWindowBList[] = WINDOW(8, 88, 2255, 3840, 2160, 0);
constexpr sSensorRegister kWindowCList[] = WINDOW(384, 0, 2331, 3088, 2320, 10);
#undef WINDOW
// One check covers the three windows, since the same macro builds them; the literal 16 in their
// List definitions relies on it.
static_assert(sizeof kWindowAList / sizeof kWindowAList[0] == 16, "a window list has 16 writes");

// Names the same registers as kBinnedList in the same order, so sending either list fully replaces
// the other. Keep them paired: a register added to one only would keep its value after a change
// back.
constexpr sSensorRegister kFullHeightList[] = {
    W16(0x015E, 0x09DC), W16(0x0166, 0x09E0), W16(0x0176, 2340), W16(0x018C, 2340), W16(0x0626, 2340), {0x017D, 0},
};
// Half the full-height figures: 2528 / 2 = 1264 (0x04F0) lines of frame and 2340 / 2 = 1170 rows,
// with the integration again 4 lines below the frame length.
constexpr sSensorRegister kBinnedList[] = {
    W16(0x015E, 0x04EC), W16(0x0166, 0x04F0), W16(0x0176, 1170), W16(0x018C, 1170), W16(0x0626, 1170), {0x017D, 1},
};
static_assert(sizeof kFullHeightList / sizeof kFullHeightList[0] == 11, "the full-height list has 11 writes");
static_assert(sizeof kBinnedList / sizeof kBinnedList[0] == 11, "the binned list has 11 writes");

// ES2: the access code with 0x300B, 107 analog writes, the link timing and
// PLL (divider 12, 1596 ... 0x063C), the 4616-clock line, the full window
// 3856 wide, RAW10 and the pattern window.
constexpr std::array<sSensorRegister, 37> kEs2Fixed = {{
    {0x30EB, 0x05},      {0x30EB, 0x0C},    {0x300A, 0xFF}, {0x300B, 0xFF},      {0x0114, 0x01},
    {0x0301, 0x05},      {0x0303, 0x02},    {0x0304, 0x01}, {0x0305, 0x0C},      {0x0306, 0x06},
    {0x0307, 0x3C},      {0x0309, 0x0A},    {0x030B, 0x01}, W16(0x030C, 0x063C), W16(0x016A, 0x1208),
    W16(0x016C, 0),      W16(0x016E, 3855), W16(0x0170, 0), W16(0x0172, 2339),   W16(0x0174, 3856),
    W16(0x0198, 0x0A0A), W16(0x0620, 0),    W16(0x0622, 0), W16(0x0624, 3856),   W16(0x0626, 2340),
}};
// The first four fixed entries, the access code, are pulled to the front because they must precede
// the manufacturer registers that follow.
constexpr auto kEs2CommonList = SensorListJoin(
    SensorListJoin(std::array<sSensorRegister, 4>{{kEs2Fixed[0], kEs2Fixed[1], kEs2Fixed[2], kEs2Fixed[3]}},
                   SensorListFiller<105>(0x4089, 0x4E97, 0x3D)),
    std::array<sSensorRegister, 2>{{{0x5841, 0x04}, {0xD40B, 0x01}}});
// Takes up kEs2Fixed where the four access entries end: 37 - 4 = 33, the last index read being 36.
// The total is then 4 + 105 + 2 + 33 = 144.
constexpr std::array<sSensorRegister, 33> kEs2Rest = [] {
    std::array<sSensorRegister, 33> r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = kEs2Fixed[4 + i];
    return r;
}();
constexpr auto kEs2All = SensorListJoin(kEs2CommonList, kEs2Rest);
static_assert(kEs2All.size() == 144, "the ES2 common list has 144 writes");

#undef W16

}  // namespace

// The arrays are compile-time constants, so the pointers and counts here need no run-time
// initialisation.
const List kEs1Common = {kEs1CommonList.data(), static_cast<uint32_t>(kEs1CommonList.size())};
const List kEs1Mode = {kEs1ModeList, sizeof kEs1ModeList / sizeof kEs1ModeList[0]};
const List kWindowA = {kWindowAList, 16};
const List kWindowB = {kWindowBList, 16};
const List kWindowC = {kWindowCList, 16};
const List kFullHeight = {kFullHeightList, 11};
const List kBinned = {kBinnedList, 11};
const List kEs2Common = {kEs2All.data(), static_cast<uint32_t>(kEs2All.size())};

}  // namespace imx314
