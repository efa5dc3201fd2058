// The IMX590's register streams. Their values are the maker's; these are
// this system's, with the stated lengths and first and last rows: the
// common start stream (30 entries) opens the maker's registers and ends
// with 0xD213 = 0; the short start stream has 6 entries, the common run
// stream 15; the default bank stream (50) opens a transfer to bank 0,
// fills the bank's first bytes and closes without a checksum. The bank
// image streams (491 and 459 entries) do the same with a whole spot grid
// (12 x 12 spots that keep the bank check's ranges and spacings, the
// reference spots at X 100) and the bank's further registers after it,
// each image its own. The revision streams (1,578 entries for ES2
// and ES2.1, 1,763 for ES3) write runs of consecutive registers from
// 0x3E24 and from 0x6000, clear of the registers the driver itself uses.
// The link stream is the one the sensor's documentation lists, in its AUX
// and AUX-less forms.
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"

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
    for (size_t i = 0; i < 42; ++i)
        s.r[4 + i] = {static_cast<uint16_t>(0x0300 + i), static_cast<uint16_t>(i * 3 & 0xFF)};
    for (size_t i = 0; i < 4; ++i) s.r[46 + i] = {static_cast<uint16_t>(0x01FC + i), end[i]};
    return s;
}

// The start stream of init index 3: the common one's form, two more
// fields.
constexpr Stream<32> altStart() {
    Stream<32> s{};
    s.r[0] = {0x30EB, 0x05};
    s.r[1] = {0x30EB, 0x0C};
    s.r[2] = {0x300A, 0x6C};
    s.r[3] = {0x300B, 0x5F};
    for (size_t i = 4; i < 31; ++i)
        s.r[i] = {static_cast<uint16_t>(0xD200 + i - 4), static_cast<uint16_t>((i * 5) & 0x3F)};
    s.r[31] = {0xD213, 0x00};
    return s;
}

// A bank image of N - 8 bytes from 0x0300 inside the transfer bracket to
// bank 0 (no source, no checksum).
template <size_t N>
constexpr Stream<N> bankImage(uint8_t seed) {
    Stream<N> s{};
    const uint8_t start[4] = {0x01, 0x00, 0x00, 0x04}, end[4] = {0x02, 0x01, 0x00, 0x00};
    constexpr size_t kBytes = N - 8, kSpots = 144, kSpy = 2 + kSpots, kRefX = 2 + 0x1B0;
    for (size_t i = 0; i < 4; ++i) s.r[i] = {static_cast<uint16_t>(0x01FC + i), start[i]};
    for (size_t i = 0; i < kBytes; ++i) {
        uint16_t v = static_cast<uint16_t>((i * 11 + seed) & 0xFF);
        if (i < 2) v = 0;
        else if (i < kSpy) v = static_cast<uint16_t>(7 * ((i - 2) % 12) + 14);
        else if (i < kSpy + kSpots) v = static_cast<uint16_t>(9 * ((i - kSpy) / 12) + 10);
        else if (i == kRefX || i == kRefX + 1) v = 100;
        s.r[4 + i] = {static_cast<uint16_t>(0x0300 + i), v};
    }
    for (size_t i = 0; i < 4; ++i) s.r[N - 4 + i] = {static_cast<uint16_t>(0x01FC + i), end[i]};
    return s;
}

template <size_t N>
constexpr Stream<N> revision(uint8_t seed) {
    Stream<N> s{};
    constexpr size_t kLow = 0x4000 - 0x3E24;  // up to 0x3FFF, then from 0x6000
    const uint16_t first[3] = {0x00, 0x18, 0x30};
    for (size_t i = 0; i < N; ++i) {
        const uint16_t reg = static_cast<uint16_t>(i < kLow ? 0x3E24 + i : 0x6000 + (i - kLow));
        s.r[i] = {reg, i < 3 ? first[i] : static_cast<uint16_t>((i * 7 + seed) & 0xFF)};
    }
    return s;
}

constexpr auto kCommonStartStream = commonStart();
constexpr auto kDefaultBankStream = defaultBank();
constexpr auto kAltStartStream = altStart();
constexpr auto kBankImageStream = bankImage<491>(0x21);
constexpr auto kAltBankImageStream = bankImage<459>(0x53);
constexpr auto kRevisionEs2Stream = revision<1578>(0x02);
constexpr auto kRevisionEs3Stream = revision<1763>(0x03);

}  // namespace

extern const sSensorRegister* const kCommonStartList = kCommonStartStream.r;
extern const sSensorRegister kLink[] = {{0x0250, 1},    {0x02EC, 0},    {0x02ED, 0x36}, {0x022C, 0x01}, {0x0211, 0x80},
                                        {0x0218, 0x0C}, {0x0219, 0x0C}, {0x0251, 0x02}, {0x0254, 0x04}, {0x0255, 0x65},
                                        {0x0256, 0x03}, {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02}, {0x0260, 0x04},
                                        {0x0261, 0x65}, {0x0262, 0x03}, {0x0263, 0xE8}, {0xD2B1, 0x01}, {0x0224, 0x01},
                                        {0x0225, 0x01}, {0x0200, 0x01}};
extern const sSensorRegister kLinkAuxLess[] = {
    {0x0250, 1},    {0x02EC, 1},    {0x02ED, 0x3C}, {0x022C, 0x00}, {0x0211, 0x80}, {0x0218, 0x0C},
    {0x0219, 0x0C}, {0x0251, 0x02}, {0x0254, 0x04}, {0x0255, 0x65}, {0x0256, 0x03}, {0x0257, 0xE8},
    {0x0264, 0x3E}, {0x0267, 0x02}, {0x0260, 0x04}, {0x0261, 0x65}, {0x0262, 0x03}, {0x0263, 0xE8},
    {0xD2B1, 0x01}, {0x0224, 0x01}, {0x0225, 0x01}, {0x0200, 0x01}};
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
extern const sSensorStream kAltStart = {kAltStartStream.r, 32};
extern const sSensorStream kBankImage = {kBankImageStream.r, 491};
extern const sSensorStream kAltBankImage = {kAltBankImageStream.r, 459};
extern const sSensorStream kRevisionEs2 = {kRevisionEs2Stream.r, 1578};
extern const sSensorStream kRevisionEs3 = {kRevisionEs3Stream.r, 1763};
static constexpr sSensorRegister kPattern5Entries[] = {{0xB901, 1}, {0xB902, 2}, {0xB903, 1}};
static constexpr sSensorRegister kIndex1Entries[] = {{0x4844, 1}, {0x484B, 0x2E}, {0x484D, 0x0A}, {0x4920, 0x10}};
static constexpr sSensorRegister kEs3Entries[] = {{0x492C, 6}, {0x4933, 7}, {0x40D1, 6}, {0x4409, 0},
                                                  {0x440A, 0}, {0x440B, 0}, {0x4408, 0}};
extern const sSensorStream kPattern5 = {kPattern5Entries, 3};
extern const sSensorStream kIndex1Tail = {kIndex1Entries, 4};
extern const sSensorStream kEs3 = {kEs3Entries, 7};
static_assert(sizeof kLink / sizeof kLink[0] == 22 && sizeof kLinkAuxLess / sizeof kLinkAuxLess[0] == 22,
              "the link stream's 22 entries");

}  // namespace imx590
