// The IMX590's register streams. Their values are the maker's; these are
// this system's, with the stated lengths and first and last rows: the
// common start stream (30 entries) opens the maker's registers and ends
// with 0xD213 = 0; the short start stream has 6 entries, the common run
// stream 15; the default bank stream (50) opens a transfer to bank 0,
// fills the bank's first bytes and closes without a checksum. The link
// stream is the one the sensor's documentation lists, in its AUX and
// AUX-less forms.
#include "camera/device/image_sensor.h"

namespace imx590 {
namespace {

template <size_t N>
struct Stream {
    sSensorRegister r[N];
};

constexpr Stream<30> commonStart() {
    Stream<30> s{};
    s.r[0] = {0x30EB, 0x05};
    s.r[1] = {0x30EB, 0x0C};
    s.r[2] = {0x300A, 0x6C};
    s.r[3] = {0x300B, 0x5F};
    for (size_t i = 4; i < 29; ++i) s.r[i] = {static_cast<uint16_t>(0xD200 + i - 4), static_cast<uint16_t>(i & 0x3F)};
    s.r[29] = {0xD213, 0x00};
    return s;
}

constexpr Stream<50> defaultBank() {
    Stream<50> s{};
    const uint8_t start[4] = {0x01, 0x00, 0x00, 0x04}, end[4] = {0x02, 0x01, 0x00, 0x00};
    for (size_t i = 0; i < 4; ++i) s.r[i] = {static_cast<uint16_t>(0x01FC + i), start[i]};
    for (size_t i = 0; i < 42; ++i) s.r[4 + i] = {static_cast<uint16_t>(0x0300 + i), static_cast<uint16_t>(i * 3 & 0xFF)};
    for (size_t i = 0; i < 4; ++i) s.r[46 + i] = {static_cast<uint16_t>(0x01FC + i), end[i]};
    return s;
}

constexpr auto kCommonStartStream = commonStart();
constexpr auto kDefaultBankStream = defaultBank();

}  // namespace

extern const sSensorRegister* const kCommonStartList = kCommonStartStream.r;
extern const sSensorRegister kLink[] = {
    {0x0250, 1},    {0x02EC, 0},    {0x02ED, 0x36}, {0x022C, 0x01}, {0x0211, 0x80}, {0x0218, 0x0C}, {0x0219, 0x0C},
    {0x0251, 0x02}, {0x0254, 0x04}, {0x0255, 0x65}, {0x0256, 0x03}, {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02},
    {0x0260, 0x04}, {0x0261, 0x65}, {0x0262, 0x03}, {0x0263, 0xE8}, {0xD2B1, 0x01}, {0x0224, 0x01}, {0x0225, 0x01},
    {0x0200, 0x01}};
extern const sSensorRegister kLinkAuxLess[] = {
    {0x0250, 1},    {0x02EC, 1},    {0x02ED, 0x3C}, {0x022C, 0x00}, {0x0211, 0x80}, {0x0218, 0x0C}, {0x0219, 0x0C},
    {0x0251, 0x02}, {0x0254, 0x04}, {0x0255, 0x65}, {0x0256, 0x03}, {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02},
    {0x0260, 0x04}, {0x0261, 0x65}, {0x0262, 0x03}, {0x0263, 0xE8}, {0xD2B1, 0x01}, {0x0224, 0x01}, {0x0225, 0x01},
    {0x0200, 0x01}};
extern const uint32_t kLinkCount = 22;
extern const sSensorRegister kShortStart[] = {{0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0x6C},
                                              {0x300B, 0x5F}, {0x30EB, 0x05}, {0x30EB, 0x09}};
extern const uint32_t kShortStartCount = 6;
extern const sSensorRegister kCommonRun[] = {{0x0022, 0x01}, {0x0124, 0x01}, {0x0218, 0x0C}, {0x0214, 0x18},
                                             {0x0215, 0x00}, {0x0216, 0x10}, {0x0217, 0x00}, {0x021A, 0x01},
                                             {0x021B, 0x00}, {0x0230, 0x02}, {0x0231, 0x00}, {0x0240, 0x01},
                                             {0x0241, 0x00}, {0x0108, 0x01}, {0x4005, 0x00}};
extern const uint32_t kCommonRunCount = 15;
extern const sSensorRegister* const kDefaultBankList = kDefaultBankStream.r;
extern const uint32_t kCommonStartCount = 30, kDefaultBankCount = 50;
static_assert(sizeof kLink / sizeof kLink[0] == 22 && sizeof kLinkAuxLess / sizeof kLinkAuxLess[0] == 22,
              "the link stream's 22 entries");

}  // namespace imx590
