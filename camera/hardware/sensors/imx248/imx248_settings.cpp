// The IMX248's start-up register list and its lens-shading factor tables.
#include "camera/hardware/sensors/imx248/image_sensor_imx248.h"

namespace imx248 {

extern const sSensorRegister kInitList[];
extern const uint32_t kInitListCount;

// Link timing, the 12 MHz input clock, gain 0, 836 integration lines, a
// 896-line frame of 1428-clock lines, the window and output 1296 x 736 in
// both contexts, RAW10, the PLL and the analog tuning.
const sSensorRegister kInitList[] = {
    {0x0114, 0x00}, {0x0119, 0x67}, {0x011B, 0x2F}, {0x011D, 0x57}, {0x011F, 0x2F}, {0x0121, 0x27}, {0x0123, 0x2F},
    {0x0124, 0x00}, {0x0125, 0xBF}, {0x0127, 0x27}, {0x0128, 0x00}, {0x012A, 0x0C}, {0x012B, 0x00}, {0x0157, 0x00},
    {0x015A, 0x03}, {0x015B, 0x44}, {0x0160, 0x03}, {0x0161, 0x80}, {0x0162, 0x05}, {0x0163, 0x94}, {0x0164, 0x00},
    {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x0F}, {0x0168, 0x00}, {0x0169, 0x00}, {0x016A, 0x02}, {0x016B, 0xDF},
    {0x016C, 0x05}, {0x016D, 0x10}, {0x016E, 0x02}, {0x016F, 0xE0}, {0x0170, 0x01}, {0x0171, 0x01}, {0x0172, 0x00},
    {0x0174, 0x00}, {0x0175, 0x00}, {0x017A, 0x00}, {0x017B, 0x00}, {0x017C, 0x00}, {0x017D, 0x00}, {0x017E, 0x05},
    {0x017F, 0x10}, {0x0180, 0x02}, {0x0181, 0xE0}, {0x018C, 0x0A}, {0x018D, 0x0A}, {0x0301, 0x05}, {0x0303, 0x02},
    {0x0304, 0x02}, {0x0305, 0x0C}, {0x0306, 0x00}, {0x0307, 0x20}, {0x0309, 0x0A}, {0x030B, 0x02}, {0x030C, 0x01},
    {0x030D, 0x68}, {0x454D, 0x4B}, {0x455E, 0x41}, {0x4756, 0x54}, {0x45AC, 0x02}, {0x45AF, 0x4B}, {0x45BA, 0x1E},
    {0x4797, 0x15}, {0x479F, 0x11}, {0x4712, 0x2D}, {0x4719, 0x03}, {0x471A, 0x3E}, {0x471B, 0x15}, {0x4751, 0xA1},
    {0x47AD, 0xC4}, {0x47D2, 0x07}, {0x4901, 0x36}, {0x4903, 0x34}, {0x4905, 0x74}, {0x4907, 0x6F}, {0x494F, 0x34},
    {0x452D, 0x02}, {0x4A43, 0xA4}, {0x4A6F, 0xA4}, {0x4A7D, 0xA4}, {0x61C5, 0x7C}, {0x625C, 0x02}, {0x625D, 0x49},
    {0x625E, 0x00}, {0x625F, 0xE7}, {0x6260, 0x7F}, {0xD256, 0x00}, {0xD257, 0x00},
};
const uint32_t kInitListCount = sizeof kInitList / sizeof kInitList[0];
static_assert(sizeof kInitList / sizeof kInitList[0] == 89, "the start-up list has 89 writes");

}  // namespace imx248

namespace {

using Plane = float[CImageSensorIMX248::kLscPlane];

// The module maker's factors: a radial fall-off from 1.0 at the centre to
// about 0.84 in the corners, with the two rows the module data give.
constexpr float Falloff(uint32_t node, float strength) {
    const float x = (static_cast<float>(node % 13) - 6.0f) / 6.0f, y = (static_cast<float>(node / 13) - 4.0f) / 4.0f;
    return 1.0f - strength * (x * x + y * y) / 2.0f;
}

struct sTables {
    Plane planes[4];
};

constexpr sTables Build() {
    sTables t{};
    constexpr float kStrength[4] = {0.16f, 0.15f, 0.14f, 0.16f};
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t k = 0; k < CImageSensorIMX248::kLscPlane; ++k) t.planes[p][k] = Falloff(k, kStrength[p]);
    constexpr float kRedRow0[13] = {0.9091f, 0.9394f, 0.9667f, 1.0072f, 1.0191f, 1.0056f, 1.011f,
                                    1.0057f, 0.9876f, 0.9784f, 0.95f,   0.9167f, 0.8933f};
    constexpr float kGreenRedRow4[13] = {0.9211f, 0.9371f, 0.9586f, 0.975f,  0.9826f, 0.9919f, 1.0f,
                                         0.9879f, 0.9782f, 0.9648f, 0.9461f, 0.9286f, 0.9083f};
    for (uint32_t c = 0; c < 13; ++c) {
        t.planes[1][c] = kRedRow0[c];
        t.planes[0][4 * 13 + c] = kGreenRedRow4[c];
    }
    return t;
}

constexpr sTables kFactors = Build();

}  // namespace

float CImageSensorIMX248::LscFactor(uint32_t plane, uint32_t node) {
    return plane < 4 && node < kLscPlane ? kFactors.planes[plane][node] : 1.0f;
}
