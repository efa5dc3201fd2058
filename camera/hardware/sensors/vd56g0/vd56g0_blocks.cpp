// The VD56G0's built-in data. The certificate and patch contents, the
// default host key and the key-derivation input are the maker's; these
// are this system's placeholders with the stated entry counts, windows,
// first bytes and terminators: a certificate starts with the DER sequence
// bytes 30 81 at 0x0900 and ends with 0x0100 = 0x04, a patch fills the
// window at 0x0C00 and ends with 0x0100 = 0x08, a final block is the one
// entry 0x0100 = 0x80.
#include <array>

#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"

namespace {

template <size_t N>
constexpr std::array<sSensorRegister, N> certificate(uint8_t seed) {
    std::array<sSensorRegister, N> a{};
    for (size_t i = 0; i + 1 < N; ++i) {
        const uint8_t v = i == 0 ? 0x30 : i == 1 ? 0x81 : static_cast<uint8_t>(i * 37 + seed);
        a[i] = {static_cast<uint16_t>(0x0900 + i), v};
    }
    a[N - 1] = {0x0100, 0x04};
    return a;
}

template <size_t N>
constexpr std::array<sSensorRegister, N> patch(uint8_t seed) {
    std::array<sSensorRegister, N> a{};
    for (size_t i = 0; i + 1 < N; ++i) a[i] = {static_cast<uint16_t>(0x0C00 + i), static_cast<uint8_t>(i * 53 + seed)};
    a[N - 1] = {0x0100, 0x08};
    return a;
}

constexpr sSensorRegister kClock[6] = {{0x0303, 0x02}, {0x0308, 0x6C}, {0x030A, 0x04},
                                       {0x0301, 0x0C}, {0x0302, 0x00}, {0x0100, 0x01}};
constexpr sSensorRegister kFinal[1] = {{0x0100, 0x80}};

constexpr auto kB0Cert = certificate<407>(1);
constexpr auto kB0Patch = patch<1667>(2);
constexpr auto kB2Cert0A = certificate<406>(3);
constexpr auto kB2Patch0A = patch<1331>(4);
constexpr auto kB2Cert = certificate<395>(5);
constexpr auto kB2Patch = patch<355>(6);
constexpr auto kBACert0A = certificate<413>(7);
constexpr auto kBACert = certificate<401>(8);
constexpr auto kBAPatch = patch<115>(9);

}  // namespace

CImageSensorVD56G0::sBlocks CImageSensorVD56G0::BuiltInBlocks(eRevision revision, uint8_t romVersion) {
    const bool rom0A = romVersion == 0x0A;
    switch (revision) {
        case eB0: return {{kClock, kB0Cert.data(), kB0Patch.data(), nullptr}, {6, 407, 1667, 0}};
        case eB2:
            return rom0A ? sBlocks{{kClock, kB2Cert0A.data(), kB2Patch0A.data(), kFinal}, {6, 406, 1331, 1}}
                         : sBlocks{{kClock, kB2Cert.data(), kB2Patch.data(), kFinal}, {6, 395, 355, 1}};
        case eBA:
            return rom0A ? sBlocks{{kClock, kBACert0A.data(), kBAPatch.data(), kFinal}, {6, 413, 115, 1}}
                         : sBlocks{{kClock, kBACert.data(), kBAPatch.data(), kFinal}, {6, 401, 115, 1}};
        default: return {{nullptr, nullptr, nullptr, nullptr}, {0, 0, 0, 0}};
    }
}

namespace vd56g0 {

// The mode streams: line length 0x0558, stream mode, readout window
// (0, 1104, 0, 1312), coarse 0x00ED, gain 0, frame length 0x07B4.
#define VD56G0_MODE_COMMON                                                                                          \
    {0x0120, 0x05}, {0x0121, 0x58}, {0x0122, 0x03}, {0x0123, 0x00}, {0x012D, 0x1A}, {0x0130, 0x14}, {0x0131, 0x1A}, \
        {0x0146, 0x00}, {0x0147, 0xED}, {0x014A, 0x00}, {0x015E, 0x07}, {0x015F, 0xB4}, {0x0160, 0x00},             \
        {0x0161, 0x00}, {0x0162, 0x04}, {0x0163, 0x50}, {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {           \
        0x0167, 0x20                                                                                                \
    }
extern const sSensorRegister kB0Mode[] = {VD56G0_MODE_COMMON, {0x030B, 0x12}};
extern const uint32_t kB0ModeCount = sizeof kB0Mode / sizeof kB0Mode[0];
extern const sSensorRegister kB2Mode[] = {VD56G0_MODE_COMMON, {0x0139, 0x08}, {0x013A, 0x00}, {0x0168, 0x01},
                                          {0x0190, 0x11},     {0x030D, 0x0C}, {0x030E, 0x0C}, {0x030B, 0x12}};
extern const uint32_t kB2ModeCount = sizeof kB2Mode / sizeof kB2Mode[0];
extern const sSensorRegister kBAMode[] = {VD56G0_MODE_COMMON, {0x0139, 0x00}, {0x013A, 0x00},
                                          {0x0168, 0x01},     {0x0190, 0x11}, {0x0304, 0x85},
                                          {0x0305, 0x00},     {0x0306, 0x00}, {0x030B, 0x12}};
extern const uint32_t kBAModeCount = sizeof kBAMode / sizeof kBAMode[0];
#undef VD56G0_MODE_COMMON
static_assert(sizeof kB0Mode / sizeof kB0Mode[0] == 21 && sizeof kB2Mode / sizeof kB2Mode[0] == 27 &&
                  sizeof kBAMode / sizeof kBAMode[0] == 28,
              "the mode streams' stated lengths");

extern const sSensorRegister kA0Clock[] = {{0x0301, 0x0C}, {0x0302, 0x00}, {0x0303, 0x02}, {0x0308, 0x6C},
                                           {0x0309, 0x01}, {0x030A, 0x04}, {0x0100, 0x01}};
extern const uint32_t kA0ClockCount = 7;
extern const sSensorRegister kA4Clock[] = {{0x0303, 0x02}, {0x0308, 0x6C}, {0x0309, 0x01}, {0x030A, 0x04},
                                           {0x0301, 0x0C}, {0x0302, 0x00}, {0x0100, 0x01}};
extern const uint32_t kA4ClockCount = 7;

// A test key and input of this system (the maker's defaults are not ours).
extern const uint8_t kDefaultHostKey[CImageSensorVD56G0::kKeyBytes] = {
    0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01, 0x12, 0x23,
    0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF1, 0x02, 0x13, 0x24, 0x35, 0x46, 0x57,
    0x68, 0x79, 0x8A, 0x9B, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF2, 0x03, 0x14, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7A};
extern const uint8_t kDefaultKdf[CImageSensorVD56G0::kKdfBytes] = {
    0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0xA5};

}  // namespace vd56g0
