// The device rows of the channel switch (sensor, LEDs and projector, the
// lens block's focus actuator, the lens controller's dynamic voltage, time
// of flight) against a capture
// filter written from the facade's layouts: each row at its least length
// reaches its capture command, one byte shorter nothing; the values the
// rows map or bound before anything is sent.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Records each command with its first argument word; the shading grid's
// table pointer gets a driver's whole 884 bytes.
class CDeviceIC : public CICBase {
public:
    explicit CDeviceIC(uint64_t ch) : CICBase("DeviceIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n, arg;
        std::memcpy(&n, cmd->msg.body, 4);
        uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        std::memcpy(&arg, a, 4);
        asked.push_back({n, arg});
        if (n == 146) {
            if (float* t = ptr<float>(a)) std::memcpy(t, temperatures, sizeof temperatures);
        }
        if (n == 65) {
            uint8_t* valid = ptr<uint8_t>(a);
            uint8_t* table = ptr<uint8_t>(a + 8);
            if (valid) *valid = 1;
            if (table) std::memset(table, 0x5A, 884);
        }
        return 0;
    }
    template <typename T>
    static T* ptr(const uint8_t* at) {
        T* p = nullptr;
        std::memcpy(&p, at, sizeof p);
        return p;
    }
    struct Asked {
        uint32_t opcode, arg;
    };
    float temperatures[7] = {};
    std::vector<Asked> asked;
};

class DeviceMsc : public CDSControllerRilo {
public:
    DeviceMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        for (uint64_t ch = 0; ch < 3; ++ch) Channel(ch)->hIC = &ic[ch];
    }
    ~DeviceMsc() override {
        for (uint64_t ch = 0; ch < 3; ++ch) Channel(ch)->hIC = nullptr;
    }
    int run(std::vector<uint8_t>& m, uint16_t* status = nullptr) {
        uint32_t r = 8;
        uint16_t s = 0;
        return ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), r, status ? *status : s, false);
    }
    CDeviceIC ic[3] = {CDeviceIC{0}, CDeviceIC{1}, CDeviceIC{2}};
};

std::vector<uint8_t> msg(uint16_t id, uint32_t bytes) {
    std::vector<uint8_t> m(bytes, 0);
    std::memcpy(&m[4], &id, 2);
    return m;
}
void put16(std::vector<uint8_t>& m, size_t at, uint16_t v) { std::memcpy(&m[at], &v, 2); }

TEST(DeviceRows, EachRowAtItsLengthReachesItsCaptureCommandAndNothingShorter) {
    struct Row {
        uint16_t id;
        uint32_t bytes, opcode;
    };
    // Where a row's values select (a colour mode, counts) the zeros of
    // the message are valid.
    const Row rows[] = {
        {0x504, 14, 30},     {0x505, 206, 40},   {0x508, 14, 65},    {0x509, 12, 71},   {0x50A, 12, 72},
        {0x50B, 16, 76},     {0x50C, 14, 84},    {0x50D, 14, 85},    {0x50E, 13, 138},  {0x510, 22, 156},
        {0x511, 169, 65},    {0x512, 13, 73},    {0x513, 14, 74},    {0x514, 13, 75},   {0x515, 12, 162},
        {0x516, 12, 161},    {0x518, 16, 47},    {0x51D, 132, 78},   {0x51E, 13, 218},  {0x604, 15, 34},
        {0x605, 14, 79},     {0x606, 16, 80},    {0x60A, 13, 38},    {0x60B, 16, 33},   {0x60C, 12, 35},
        {0x60F, 14, 157},    {0x610, 14, 158},   {0x611, 18, 159},   {0x612, 16, 173},  {0x613, 40, 146},
        {0x614, 18, 180},    {0x615, 16, 181},   {0x616, 16, 174},   {0x617, 16, 175},  {0x618, 16, 176},
        {0x619, 20, 177},    {0x61A, 16, 178},   {0x629, 24, 229},   {0x62A, 24, 228},  {0x3300, 2066, 204},
        {0x3301, 2072, 205}, {0x3302, 184, 206}, {0x3303, 110, 207}, {0x3304, 17, 208}, {0x3306, 32, 210},
        {0x700, 16, 12},     {0x701, 16, 13},    {0x704, 13, 11},    {0x705, 13, 13},   {0x706, 14, 170},
        {0x708, 13, 137},    {0x709, 14, 13},    {0x70A, 20, 163},   {0x70B, 16, 166},  {0x70C, 16, 170},
        {0x70D, 18, 171},
    };
    Camera c;
    std::vector<int> full, shorter;
    std::vector<std::vector<uint32_t>> reached, reachedShort;
    c.run(
        [&] {
            DeviceMsc msc;
            for (const Row& r : rows) {
                for (bool cut : {false, true}) {
                    std::vector<uint8_t> m = msg(r.id, r.bytes - (cut ? 1 : 0));
                    msc.ic[0].asked.clear();
                    (cut ? shorter : full).push_back(msc.run(m));
                    std::vector<uint32_t> ops;
                    for (const auto& a : msc.ic[0].asked) ops.push_back(a.opcode);
                    (cut ? reachedShort : reached).push_back(ops);
                }
            }
        },
        4000000);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(full[i], 0) << std::hex << rows[i].id;
        EXPECT_EQ(reached[i], (std::vector<uint32_t>{rows[i].opcode})) << std::hex << rows[i].id;
        EXPECT_EQ(shorter[i], -1) << std::hex << rows[i].id;
        EXPECT_TRUE(reachedShort[i].empty()) << std::hex << rows[i].id;
    }
}

// The host's order of a projector's readings, in hundredths; a driver's
// raw value past a word (or no number) saturates instead of wrapping.
TEST(DeviceRows, ProjectorTemperaturesAnswerInTheHostsOrderAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float readings[7] = {nan, 1e12f, -1e12f, 25.5f, 36.5f, -40.25f, 1e30f};
    const int32_t want[7] = {INT32_MAX, INT32_MIN, 0, 3650, -4025, 2550, INT32_MAX};
    Camera c;
    int32_t got[7] = {};
    c.run(
        [&] {
            DeviceMsc msc;
            std::memcpy(msc.ic[0].temperatures, readings, sizeof readings);
            std::vector<uint8_t> m = msg(0x613, 40);
            msc.run(m);
            std::memcpy(got, &m[12], sizeof got);
        },
        4000000);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(DeviceRows, BinningValuesMapToTheirTypes) {
    const std::pair<uint16_t, uint32_t> cases[] = {{3, 2}, {4, 1},  {5, 1}, {6, 1},     {7, 4},
                                                   {9, 4}, {10, 2}, {0, 2}, {0xFFFF, 2}};
    Camera c;
    std::vector<uint32_t> types;
    c.run([&] {
        DeviceMsc msc;
        for (const auto& k : cases) {
            std::vector<uint8_t> m = msg(0x50D, 14);
            put16(m, 12, k.first);
            msc.ic[0].asked.clear();
            msc.run(m);
            types.push_back(msc.ic[0].asked.empty() ? 99 : msc.ic[0].asked[0].arg);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(types[i], cases[i].second) << cases[i].first;
}

// Counted tables must lie in the message; a torch colour mode past 3 and
// a sensor install the capture refuses change nothing.
TEST(DeviceRows, CountsPastTheMessageAndModesPastTheirRangeSendNothing) {
    struct Case {
        uint16_t id;
        uint32_t bytes, countAt;
        uint16_t count;
        int result;
    };
    const Case cases[] = {
        {0x505, 206, 12, 64, 0},        {0x505, 206, 12, 65, -1},             // 64 addresses and values at most
        {0x614, 18 + 14 * 3, 16, 3, 0}, {0x614, 18 + 14 * 3 - 1, 16, 3, -1},  // colour rows of 14 bytes
        {0x615, 16 + 6 * 4, 14, 4, 0},  {0x615, 16 + 6 * 4 - 1, 14, 4, -1},   // luminance rows of 6
        {0x606, 16, 12, 4, 0},                                                // mode 4: nothing, answered 0
    };
    Camera c;
    std::vector<int> results;
    std::vector<size_t> sent;
    c.run([&] {
        DeviceMsc msc;
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(k.id, k.bytes);
            put16(m, k.countAt, k.count);
            msc.ic[0].asked.clear();
            results.push_back(msc.run(m));
            sent.push_back(msc.ic[0].asked.size());
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(sent[i], cases[i].result == 0 && cases[i].id != 0x606 ? 1u : 0u) << i;
    }
}

// A driver writes its whole shading table through the row's pointer: the
// message keeps its other bytes.
TEST(DeviceRows, ShadingGridTableGoesToScratchNotPastTheMessage) {
    Camera c;
    std::vector<uint8_t> info(64, 0xEE), grid(256, 0xEE);
    c.run([&] {
        DeviceMsc msc;
        info = msg(0x508, 64);
        std::memset(info.data() + 14, 0xEE, 50);
        msc.run(info);
        grid = msg(0x511, 256);
        std::memset(grid.data() + 169, 0xEE, 87);
        msc.run(grid);
    });
    EXPECT_EQ(info[12], 1);     // valid
    EXPECT_EQ(info[13], 0x5A);  // the table's first byte
    for (size_t i = 14; i < info.size(); ++i) EXPECT_EQ(info[i], 0xEE) << i;
    EXPECT_EQ(grid[12], 1);
    EXPECT_EQ(grid[168], 0x5A);
    for (size_t i = 169; i < grid.size(); ++i) EXPECT_EQ(grid[i], 0xEE) << i;
}

// The two time-of-flight settings sent on one channel reach every
// channel's capture.
TEST(DeviceRows, TimeOfFlightControlReachesEveryChannel) {
    Camera c;
    std::vector<size_t> control, swap;
    int results[2] = {-9, -9};
    c.run([&] {
        DeviceMsc msc;  // channels 3-5 have no capture facade
        std::vector<uint8_t> m = msg(0x3307, 21);
        m[8] = 1;  // sent on channel 1
        results[0] = msc.run(m);
        for (auto& ic : msc.ic) control.push_back(ic.asked.size()), ic.asked.clear();
        std::vector<uint8_t> p = msg(0x3308, 18);
        results[1] = msc.run(p);
        for (auto& ic : msc.ic) swap.push_back(ic.asked.size());
    });
    EXPECT_EQ(control, (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(swap, (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
}

// The calibration shift moves the native limits the host set, each kept
// to 16 bits; a shift of 32 or more is refused before anything is sent.
TEST(DeviceRows, FocusCalibrationShiftMovesTheNativeLimits) {
    struct Case {
        uint8_t lo, hi;
        int result;
        uint32_t sent;  // the limits' word at the capture, 0 for none
    };
    const Case cases[] = {{4, 12, 0, 0x4000u << 16 | 0x120u},
                          {0, 0, 0, 0x34u << 16 | 0x12u},
                          {31, 1, 0, 0x68u << 16},
                          {32, 0, -1, 0},
                          {0, 40, -1, 0}};
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> sent;
    c.run([&] {
        DeviceMsc msc;
        std::vector<uint8_t> n = msg(0x70C, 16);
        put16(n, 12, 0x12);
        put16(n, 14, 0x34);
        msc.run(n);
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(0x706, 14);
            m[12] = k.lo, m[13] = k.hi;
            msc.ic[0].asked.clear();
            results.push_back(msc.run(m));
            sent.push_back(msc.ic[0].asked.empty() ? 0 : msc.ic[0].asked[0].arg);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(sent[i], cases[i].sent) << i;
    }
}

}  // namespace
}  // namespace camtest
