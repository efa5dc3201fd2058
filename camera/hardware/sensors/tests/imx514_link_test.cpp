// The IMX514's link training against its chip model: the fast training a
// receiver paces on a board without AUX, its refusals, the full training
// that needs an AUX channel, and the link rates it reports.
#include <algorithm>
#include <vector>

#include "camera/foundation/device/camera_link.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx514_sensor.h"
#include "sim/devices/serial_link_receiver.h"

namespace camtest {
namespace {

using Chip = sim::Imx514Sensor;
using Sensor = CImageSensorIMX514;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = {})
        : SensorRig(c, sim::imx514::kAddress, std::move(connect)) {}
};

Sensor* attach(CSMBusController* bus) { return Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0); }

// A receiver whose polls answer as told.
class CTestLink : public CLPDP {
public:
    CTestLink() : CLPDP("LPDP", nullptr, nullptr) {}
    uint32_t DPRXCLaneClockRecoveryDonePoll(uint64_t, uint8_t lanes, uint32_t) const override {
        seenLanes = lanes;
        return recovery;
    }
    uint32_t DPRXCLaneLinkTrainDonePoll(uint64_t, uint8_t, uint32_t) const override { return train; }
    uint32_t DPRXCInterLaneAlignDonePoll(uint64_t, uint32_t) const override { return align; }
    uint32_t recovery = 0, train = 0, align = 0;
    mutable uint8_t seenLanes = 0;
};

void auxLessThreeLanes(sConnectivity& k) {
    k.AUX = -2;
    for (int32_t& l : k.lanes) l = -1;
    k.lanes[0] = 0, k.lanes[1] = 1, k.lanes[4] = 2;
    k.laneSwapPolarity = 0x5;
}

TEST(Imx514Link, FastTrainingWithoutAuxFollowsTheReceiversPolls) {
    struct Case {
        uint32_t recovery, train, align, result;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "IMX514 Man Fast Link Training Passed: 0x4d"},
        {7, 0, 0, 7, "DPRX lane clock recovery poll timed out after 5 ms"},
        {0, 6, 0, 6, "DPRX lane link train done poll timed out after 2 ms"},
        {0, 0, 5, 5, "DPRX interlane align done poll timed out after 5 ms"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, auxLessThreeLanes);
        uint32_t result = 99;
        uint8_t lanes = 0;
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->DbgLevelSet(20);
            ASSERT_EQ(s->ConfigSet(0), 0u);
            EXPECT_TRUE(s->AuxLess());
            CTestLink rx;
            rx.recovery = k.recovery, rx.train = k.train, rx.align = k.align;
            result = s->FastLinkTraining(&rx);
            lanes = rx.seenLanes;
            delete s;
        });
        EXPECT_EQ(result, k.result) << k.line;
        EXPECT_EQ(lanes, 3);
        // The board's lane count, then the setup list's two lanes.
        const std::vector<uint8_t> laneWrites = r.chip.written_to(0x0511);
        ASSERT_GE(laneWrites.size(), 2u);
        EXPECT_EQ(laneWrites[laneWrites.size() - 2], 0x83);
        EXPECT_EQ(laneWrites.back(), 0x82);
        EXPECT_EQ(r.chip.written_to(0x05D4), std::vector<uint8_t>{5});
        EXPECT_EQ(r.chip.link_up(), k.result == 0) << k.line;
        EXPECT_EQ(r.chip.written_to(0x05ED), std::vector<uint8_t>{0x3C});  // the AUX-less list
        // The AUX-less list whole, in its order.
        const sim::RegisterWrites auxLess = {
            {0x052C, 0x20}, {0x052D, 7},    {0x051D, 0}, {0x05EC, 1}, {0x05ED, 0x3C}, {0x0554, 4}, {0x0555, 0x65},
            {0x0560, 4},    {0x0561, 0x65}, {0x0524, 1}, {0x0525, 1}, {0x0500, 1},    {0x0510, 1}};
        EXPECT_NE(std::search(r.chip.log().begin(), r.chip.log().end(), auxLess.begin(), auxLess.end()),
                  r.chip.log().end())
            << k.line;
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        EXPECT_EQ(Camera::count("***** IMX514: Using AUX-LESS LPDP configuration *****"), 1u);
        EXPECT_EQ(Camera::count("FastLinkTraining: Swap Pol: 0x5,  Line: 2976"), 1u);
    }
}

// With no receiver's AUX channel behind the part, the full training logs
// the missing AUX and dumps the status, yet answers 0; a transfer of more
// than the window's 15 bytes moves nothing.
TEST(Imx514Link, FullTrainingWithoutAnAuxChannelReportsAndGoesOn) {
    Camera c;
    Rig r(c);
    uint32_t result = 99;
    int32_t longRead = 0;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        EXPECT_FALSE(s->AuxLess());
        result = s->LpdpLinkTraining();
        r.chip.set_reg(sim::imx514::kAuxReady, 1);
        uint8_t buffer[16] = {};
        longRead = s->LPDPAuxRead(0x202, 16, buffer);
        delete s;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(longRead, -1);
    EXPECT_EQ(Camera::count("IMX514 LPDP FL No AuxReady():0 IMX514_OPERATION_MODE:"), 1u);
    EXPECT_EQ(Camera::count("\nstatus dump:"), 1u);
    EXPECT_EQ(r.chip.written_to(0x0658).back(), 2);  // an early module's fix-up
    EXPECT_TRUE(r.chip.written_to(0x05E3).empty());
}

TEST(Imx514Link, AuxWritesLandAtTheirDpcdAddressesWithTheirLengthAlone) {
    Camera c;
    Rig r(c);
    sim::SerialLinkReceiver rx;
    sim::SerialLinkReceiver::Port port(rx, 0);
    r.chip.set_link(&port);
    uint8_t data[16];
    for (uint8_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    int32_t answers[3] = {9, 9, 9};
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        r.chip.set_reg(sim::imx514::kAuxReady, 1);
        answers[0] = s->LPDPAuxWrite(0x00102, 4, data);
        answers[1] = s->LPDPAuxWrite(0x10300, 15, data);
        answers[2] = s->LPDPAuxWrite(0x00400, 16, data);  // past the bridge's 15
        delete s;
    });
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], -1);
    using Rx = sim::SerialLinkReceiver;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rx.reg(Rx::dpcd(0, 0x102 + i)), data[i]) << i;
    EXPECT_EQ(rx.reg(Rx::dpcd(0, 0x106)), 0u);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(rx.reg(Rx::dpcd(0, 0x10300 + i)), data[i]) << i;
    EXPECT_EQ(rx.reg(Rx::dpcd(0, 0x400)), 0u);
    // The data registers past a transfer's length are left alone.
    EXPECT_TRUE(r.chip.written_to(0x05F0 + 15).empty());
}

TEST(Imx514Link, RatesAreTheTablesOrTheOverride) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        EXPECT_EQ(s->LpdpFreq(0), 6600000000ull);
        EXPECT_EQ(s->LpdpFreq(5), 6560000000ull);
        EXPECT_EQ(s->MipiFreq(3), 3185000000u);
        s->MipiFreqConfigSet(5000);
        EXPECT_EQ(s->LpdpFreq(6), 1000000000ull);
        delete s;
    });
    EXPECT_EQ(Camera::count("LpdpFreqGet: Invalid out of bound index 6"), 1u);
}

}  // namespace
}  // namespace camtest
