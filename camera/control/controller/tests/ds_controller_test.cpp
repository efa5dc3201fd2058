// The stream controller's base: common initialisation of the records and
// the dummy pool, the sensor-interface queues Setup sizes by data rate,
// and the channel numbers and interfaces past the six records it refuses.
#include <cstring>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/dynamic_pool.h"

namespace camtest {
namespace {

// The Rilo layer with the data rates a test gives.
class RatedMsc : public CDSControllerRilo {
public:
    RatedMsc(uint64_t channels, bool print)
        : CDSControllerRilo("MSC", nullptr, false, nullptr, channels, print, false) {
        CommonInitialization();
    }
    int MaxDataRateGet(uint32_t, uint32_t, uint64_t* out) override {
        std::memcpy(out, rates, sizeof rates);
        return 0;
    }
    void size(uint32_t mask) { sifQueuesSize(mask, rates); }
    uint64_t rates[kSifInterfaces] = {};
};

TEST(StreamController, CommonInitializationLaysEveryChannelsDefaults) {
    Camera c;
    bool dummy = false;
    sDSCChannelInfo r2 = {};
    bool pools = false;
    c.run([&] {
        RatedMsc msc(6, false);
        dummy = CObject::GetByName("MSCBPDummy") != nullptr;
        r2 = *msc.Channel(2);
        pools = r2.bufferPools != nullptr && msc.Channel(6) == nullptr;
    });
    EXPECT_TRUE(dummy);
    EXPECT_TRUE(pools);
    EXPECT_EQ(r2.channel, 2u);
    EXPECT_EQ(r2.configIndex, 0xFFFFu);
    EXPECT_EQ(r2.resetConfigIndex, 0xFFFFu);
    EXPECT_EQ(r2.rawFormat, 3u);
    EXPECT_EQ(r2.rawPackType, 1u);
    EXPECT_EQ(r2.aeMaxGain, 4096u);
    EXPECT_EQ(r2.vioMode, 2048);
    EXPECT_EQ(r2.recycleEmptyOnly, 1);
    EXPECT_EQ(r2.auxPyramidLevels, 4);
    EXPECT_EQ(r2.faceDetectCapacity, 10u);
    EXPECT_EQ(r2.faceDetectConfig, 10u);
    EXPECT_EQ(r2.faceDetectEnableMask, 1u);
    EXPECT_EQ(r2.ltmEnable, 1);
    EXPECT_EQ(r2.previewStream, 1u);
}

// q = round(rate x 0.8 / 8 / 1e6 x 80 / 2^14): 0 raised to 1 with a line,
// 15 and more reported and still requested.
TEST(StreamController, SetupSizesTheSensorInterfaceQueuesByDataRate) {
    Camera c;
    uint32_t q[6] = {};
    uint64_t owned[6] = {};
    c.run([&] {
        auto* rm = new CIspRTResourceManagerRidez("MSCResourceMgr", nullptr);
        RatedMsc msc(6, false);
        msc.rates[0] = 0;
        msc.rates[1] = 4096000000ull;   // 2 queues
        msc.rates[3] = 40000000000ull;  // 19.5: 20 queues
        msc.size(0x0B);
        for (uint32_t i = 0; i < 6; ++i) {
            q[i] = msc.SifQueues(i);
            owned[i] = rm->SIFQueueGet(i);
        }
        delete rm;
    });
    EXPECT_EQ(q[0], 1u);
    EXPECT_EQ(q[1], 2u);
    EXPECT_EQ(q[2], 0u);  // not in the mask
    EXPECT_EQ(q[3], 20u);
    EXPECT_EQ(Camera::count("SIF data rate low - 0\n"), 1u);
    EXPECT_EQ(Camera::count("ch3: sif -1, num of queues size 20 datarate 40000000000"), 1u);
    EXPECT_EQ(Camera::count("ch1: SIF -1 (MIPI) - maxDataRate 4096000000 Qnum 2"), 1u);
    EXPECT_NE(owned[1], 0u);
    EXPECT_EQ(CDSControllerBase::SifQueueCount(0), 0u);
    EXPECT_EQ(CDSControllerBase::SifQueueCount(3072000000ull), 2u);  // 1.5 rounds up
}

// Interfaces and channels past the six records are refused with a line.
TEST(StreamController, InterfacesAndChannelsPastTheSixAreRefused) {
    Camera c;
    uint32_t sixth = 9;
    c.run([&] {
        RatedMsc msc(6, true);
        msc.size(0xC1);  // interface 0, then 6 and 7
        sixth = msc.SifQueues(6);
        msc.ChannelCommonInit(6);
        msc.ChannelCommonInit(~0ull);
        EXPECT_EQ(msc.NotificationPipeInstall(6, nullptr), -1);
        EXPECT_EQ(msc.NotificationAckProcess(7, 2), 0);
    });
    EXPECT_EQ(sixth, 0u);
    EXPECT_EQ(Camera::count("SIF mask 0xc1 names interfaces past the 6, ignored"), 1u);
    EXPECT_EQ(Camera::count("Qnum"), 1u);  // interface 0 only
    EXPECT_EQ(Camera::count("past the 6 records, not initialised"), 2u);
}

TEST(StreamController, FlowTypePrintAndNotificationsWithoutAFlow) {
    Camera c;
    sDSCChannelInfo info = {};
    int ack = 9, command = 0;
    uint16_t status = 0;
    c.run([&] {
        RatedMsc quiet(1, false);
        info.secondaryStatAF = 1;
        EXPECT_EQ(quiet.DetermineFlowType(&info), 0);
        fwtest::gPrinted.clear();
        quiet.Print("quiet %d\n", 1);
        ack = quiet.NotificationAckProcess(0, 1);
        uint8_t m[12] = {0, 0, 0, 0, 0x14, 0x01};
        uint32_t reply = 8;
        command = quiet.ChannelCommand(m, sizeof m, reply, status, false);
        RatedMsc loud(1, true);
        loud.Print("loud %d\n", 2);
    });
    EXPECT_EQ(info.flowConnection, 3u);
    EXPECT_EQ(info.secondaryStatAF, 0);
    EXPECT_EQ(Camera::count("quiet 1"), 0u);
    EXPECT_EQ(Camera::count("loud 2"), 1u);
    EXPECT_EQ(ack, 0);
    EXPECT_EQ(command, -1);
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x114: UNKNOWN COMMAND"), 1u);
}

}  // namespace
}  // namespace camtest
