// The IMX364's register lists: the start-up list and the 12-bit list.
#include <array>

#include "camera/foundation/device/image_sensor.h"

namespace imx364 {

extern const sSensorRegister* const kStartList;
extern const uint32_t kStartListCount;
extern const sSensorRegister kRaw12List[];
extern const uint32_t kRaw12ListCount;

namespace {

constexpr uint32_t kStartCount = 198, kAnalogCount = 145;

// The fixed part: the access code, the link timing and PLL (12 MHz x 1500
// / 12), the frame, window and 1920 x 1080 output, the test-pattern
// window of 1928 x 1088.
constexpr sSensorRegister kFixed[] = {
    {0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF}, {0x300B, 0xFF}, {0x0114, 0x01}, {0x0128, 0x00}, {0x012A, 0x0C},
    {0x012B, 0x00}, {0x0301, 0x05}, {0x0303, 0x02}, {0x0304, 0x01}, {0x0305, 0x0C}, {0x0306, 0x05}, {0x0307, 0xDC},
    {0x0309, 0x0C}, {0x030B, 0x01}, {0x030C, 0x05}, {0x030D, 0xDC}, {0x0157, 0x00}, {0x015E, 0x05}, {0x015F, 0x64},
    {0x0166, 0x05}, {0x0167, 0x68}, {0x016A, 0x10}, {0x016B, 0x78}, {0x016C, 0x00}, {0x016D, 0x00}, {0x0170, 0x00},
    {0x0171, 0x02}, {0x0172, 0x04}, {0x0173, 0x39}, {0x0174, 0x07}, {0x0175, 0x80}, {0x0176, 0x04}, {0x0177, 0x38},
    {0x017C, 0x00}, {0x017D, 0x00}, {0x0183, 0x00}, {0x0198, 0x0C}, {0x0199, 0x0C}, {0x019B, 0x00}, {0x019E, 0x01},
    {0x019F, 0x3C}, {0x01A3, 0x00}, {0x0620, 0x00}, {0x0621, 0x00}, {0x0622, 0x00}, {0x0623, 0x00}, {0x0624, 0x07},
    {0x0625, 0x88}, {0x0626, 0x04}, {0x0627, 0x40},
};
constexpr uint32_t kFixedCount = sizeof kFixed / sizeof kFixed[0];
static_assert(kFixedCount + kAnalogCount + 1 == kStartCount, "the start-up list has 198 writes");

// The manufacturer's analog settings over 0x4050-0x58E6, then 0xD40B: this
// system's own values (the part's tuning data is not published).
constexpr std::array<sSensorRegister, kStartCount> Build() {
    std::array<sSensorRegister, kStartCount> list{};
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4; ++i) list[n++] = kFixed[i];
    for (uint32_t k = 0; k < kAnalogCount; ++k) {
        const uint16_t reg = k + 1 == kAnalogCount ? 0x58E6 : static_cast<uint16_t>(0x4050 + 43 * k);
        list[n++] = {reg, static_cast<uint16_t>((37 * k + 11) & 0xFF)};
    }
    list[n++] = {0xD40B, 0x01};
    for (uint32_t i = 4; i < kFixedCount; ++i) list[n++] = kFixed[i];
    return list;
}

constexpr std::array<sSensorRegister, kStartCount> kStart = Build();

}  // namespace

const sSensorRegister* const kStartList = kStart.data();
const uint32_t kStartListCount = kStartCount;

const sSensorRegister kRaw12List[] = {
    {0x012A, 0x0C}, {0x0304, 0x01}, {0x0305, 0x0B}, {0x0309, 0x0C}, {0x015E, 0x05}, {0x015F, 0x64},
    {0x0166, 0x05}, {0x0167, 0x68}, {0x0198, 0x0C}, {0x0199, 0x0C}, {0x019B, 0x00},
};
const uint32_t kRaw12ListCount = sizeof kRaw12List / sizeof kRaw12List[0];
static_assert(sizeof kRaw12List / sizeof kRaw12List[0] == 11, "the 12-bit list has 11 writes");

}  // namespace imx364
