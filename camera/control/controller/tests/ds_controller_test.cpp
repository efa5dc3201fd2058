// The stream controller's base: common initialisation of the records and
// the dummy pool, the sensor-interface queues Setup sizes by data rate,
// and the channel numbers and interfaces past the six records it refuses.
#include <array>
#include <cstring>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/environment/environment.h"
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

// Image registration shares 40 frames a second: a slave takes its master's
// rate over its skipping ratio; a master with nothing held may pass the
// budget up to 60 in mode 2, scheme 1; a bypassed channel or mode 0 takes
// none. Every channel held the registration before, whatever its rate.
TEST(StreamController, RegistrationSharesItsBudgetOfFramesASecond) {
    struct Step {
        uint64_t ch;
        uint32_t masterFps, skip, mode;
        bool bypass, release;
        int result;
        uint32_t held, modeAfter, scheme;
    };
    constexpr Step steps[] = {
        {0, 60, 0, 1, false, false, 0, 60, 2, 1},  // a master alone past the budget
        {1, 60, 0, 1, false, false, -1, 0, 1, 0},  // its slave finds nothing free
        {0, 30, 0, 1, false, true, 0, 30, 1, 0},   // within the budget, held anew
        {1, 30, 3, 1, false, false, 0, 10, 1, 0},  // a slave keeping a third: 10
        {4, 30, 0, 1, false, false, -1, 0, 1, 0},  // the budget spent: 40 held
        {0, 61, 0, 1, false, true, -1, 0, 1, 0},   // 61 with 10 held elsewhere
        {1, 30, 1, 0, false, true, -1, 0, 0, 0},   // mode 0 takes none
        {1, 30, 1, 1, true, true, -1, 0, 1, 0},    // nor a bypassed channel
    };
    Camera c;
    std::vector<std::array<uint32_t, 4>> got;
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        FW_platformID = 226;  // Y62B: the rear cameras 0, 1 and 4 are one group
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        RatedMsc msc(6, false);
        sc->MasterChannelSet(0, 0);
        ASSERT_EQ(sc->MasterChannelGet(1), 0);
        ASSERT_EQ(sc->MasterChannelGet(4), 0);
        for (const Step& k : steps) {
            sDSCChannelInfo* r = msc.Channel(k.ch);
            if (k.release) msc.ReleaseRegistrationResource(k.ch);
            msc.Channel(0)->frameRate = k.masterFps << 8;
            r->frameSkipRatio = k.skip;
            r->registrationMode = k.mode;
            r->registrationScheme = 7;
            msc.SetRegistrationBypass(k.ch, k.bypass);
            const int res = msc.AcquireRegistrationResource(k.ch);
            got.push_back(
                {static_cast<uint32_t>(res), r->registrationRateHeld, r->registrationMode, r->registrationScheme});
        }
        delete sc;
        delete env;
    });
    ASSERT_EQ(got.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& k = steps[i];
        const uint32_t scheme = k.result == 0 ? k.scheme : 7;  // untouched when refused
        EXPECT_EQ(got[i], (std::array<uint32_t, 4>{static_cast<uint32_t>(k.result), k.held, k.modeAfter, scheme})) << i;
    }
}

}  // namespace
}  // namespace camtest
