// The IMX303's register lists: each revision's common list, its mode lists
// (the frame length, line length, readout window and output size of each
// row) and revision 1's tail.
#include <array>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/sensor_list_builder.h"

namespace imx303 {

struct List {
    const sSensorRegister* entries;
    uint32_t count;
};
extern const List kCommonEs1, kCommonLater, kTailEs1, kModesEs1[7], kModesLater[8];

namespace {

constexpr std::array<sSensorRegister, 4> kAccess = {{{0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF}, {0x300B, 0xFF}}};
constexpr std::array<sSensorRegister, 2> kSecondLevel = {{{0x30EB, 0x05}, {0x30EB, 0x09}}};

constexpr auto kCommonEs1List = SensorListJoin(kAccess, SensorListFiller<278>(0x3000, 0x9FFF, 0x2B));
constexpr auto kCommonLaterList = SensorListJoin(kAccess, SensorListFiller<295>(0x3000, 0x9FFF, 0x47));
constexpr auto kTailEs1List = SensorListJoin(
    SensorListJoin(kAccess, kSecondLevel),
    SensorListJoin(SensorListFiller<36>(0xDE00, 0xDE8C, 0x19), SensorListFiller<36>(0xF000, 0xF08C, 0x61)));
static_assert(kCommonEs1List.size() == 282 && kCommonLaterList.size() == 299 && kTailEs1List.size() == 78,
              "the common lists have 282 and 299 writes, revision 1's tail 78");

// A row's timing, window and output as byte writes, high byte first.
struct Mode {
    uint16_t frame, line, xStart, xEnd, yStart, yEnd, y2Start, y2End, width, height;
};
constexpr std::array<sSensorRegister, 20> Timing(const Mode& m) {
    const uint16_t regs[10] = {0x0156, 0x015A, 0x015C, 0x015E, 0x0160, 0x0162, 0x0164, 0x0166, 0x0178, 0x017A};
    const uint16_t values[10] = {m.frame, m.line,    m.xStart, m.xEnd,  m.yStart,
                                 m.yEnd,  m.y2Start, m.y2End,  m.width, m.height};
    std::array<sSensorRegister, 20> out{};
    for (size_t i = 0; i < 10; ++i) {
        out[2 * i] = {regs[i], static_cast<uint16_t>(values[i] >> 8)};
        out[2 * i + 1] = {static_cast<uint16_t>(regs[i] + 1), static_cast<uint16_t>(values[i] & 0xFF)};
    }
    return out;
}

template <size_t N>
constexpr std::array<sSensorRegister, N> ModeList(const Mode& m, uint32_t seed) {
    return SensorListJoin(Timing(m), SensorListFiller<N - 20>(0x3100, 0x3FFF, seed));
}

constexpr Mode kEs1[7] = {
    {6048, 4416, 0, 4095, 0, 3071, 0, 3071, 4096, 3072},     {6048, 4416, 32, 4063, 24, 3047, 24, 3047, 4032, 3024},
    {3024, 4416, 0, 4095, 384, 2687, 384, 2687, 4096, 2304}, {1440, 2320, 0, 4095, 384, 2687, 384, 2687, 2048, 1152},
    {3760, 7104, 32, 4063, 24, 3047, 24, 3047, 4032, 3024},  {1520, 4416, 0, 4095, 384, 2687, 384, 2687, 2048, 1152},
    {3248, 4416, 32, 4063, 24, 3047, 24, 3047, 4032, 3024}};
constexpr Mode kLater[8] = {
    {6384, 8376, 0, 4095, 0, 3071, 0, 3071, 4096, 3072},     {6384, 8376, 32, 4063, 24, 3047, 24, 3047, 4032, 3024},
    {3192, 8376, 0, 4095, 384, 2687, 384, 2687, 4096, 2304}, {1504, 4432, 0, 4095, 384, 2687, 384, 2687, 2048, 1152},
    {7530, 7104, 32, 4095, 24, 3047, 24, 3047, 4032, 3024},  {1592, 8376, 0, 4095, 384, 2687, 384, 2687, 2048, 1152},
    {3248, 8376, 32, 4095, 24, 3047, 24, 3047, 4032, 3024},  {3192, 8376, 32, 4095, 24, 3047, 24, 3047, 4032, 3024}};

constexpr auto kEs1Mode0 = ModeList<87>(kEs1[0], 3), kEs1Mode1 = ModeList<87>(kEs1[1], 5),
               kEs1Mode2 = ModeList<87>(kEs1[2], 7), kEs1Mode3 = ModeList<87>(kEs1[3], 11),
               kEs1Mode4 = ModeList<87>(kEs1[4], 13), kEs1Mode5 = ModeList<87>(kEs1[5], 17),
               kEs1Mode6 = ModeList<87>(kEs1[6], 19);
constexpr auto kLaterMode0 = ModeList<77>(kLater[0], 23);
constexpr auto kLaterMode1 = ModeList<78>(kLater[1], 29);
constexpr auto kLaterMode2 = ModeList<78>(kLater[2], 31);
constexpr auto kLaterMode3 = ModeList<82>(kLater[3], 37);
constexpr auto kLaterMode4 = ModeList<78>(kLater[4], 41);
constexpr auto kLaterMode5 = ModeList<82>(kLater[5], 43);
constexpr auto kLaterMode6 = ModeList<78>(kLater[6], 47);
constexpr auto kLaterMode7 = ModeList<78>(kLater[7], 53);

template <size_t N>
constexpr List Of(const std::array<sSensorRegister, N>& a) {
    return {a.data(), static_cast<uint32_t>(N)};
}

}  // namespace

const List kCommonEs1 = Of(kCommonEs1List);
const List kCommonLater = Of(kCommonLaterList);
const List kTailEs1 = Of(kTailEs1List);
const List kModesEs1[7] = {Of(kEs1Mode0), Of(kEs1Mode1), Of(kEs1Mode2), Of(kEs1Mode3),
                           Of(kEs1Mode4), Of(kEs1Mode5), Of(kEs1Mode6)};
const List kModesLater[8] = {Of(kLaterMode0), Of(kLaterMode1), Of(kLaterMode2), Of(kLaterMode3),
                             Of(kLaterMode4), Of(kLaterMode5), Of(kLaterMode6), Of(kLaterMode7)};

}  // namespace imx303
