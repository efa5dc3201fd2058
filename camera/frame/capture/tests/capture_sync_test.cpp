// Master/slave synchronisation: a slave's frame length and exposure from
// its master's (the sync line's 3-line margin, the AE ratio, the frame's
// bound), and the multi-sync wrapper's properties (the sync modes reach
// the sensors, the ratio, the masters by channel, a streaming camera's
// interface kept) and its session status.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/frame/capture/tests/wrapper_command.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

// A sensor of a given clock, line and frame.
class CTimedSensor : public CImageSensorDummy {
public:
    CTimedSensor(uint32_t clockHz, uint32_t lineTicks, uint32_t lines, float minFrameUs = 0)
        : CImageSensorDummy("Timed", nullptr), mClock(clockHz), mLine(lineTicks), mLines(lines), mMin(minFrameUs) {}
    uint32_t MainClockGet() const override { return mClock; }
    uint32_t TotalHSizeGet() const override { return mLine; }
    uint32_t TotalVSizeGet() const override { return mLines; }
    float LineTimeGet() const override { return static_cast<float>(mLine) * 1e6f / static_cast<float>(mClock); }
    float MinFrameTimeGet(int32_t) const override { return mMin; }

private:
    uint32_t mClock, mLine, mLines;
    float mMin;
};

sAEMetaData MasterRecord(uint64_t exposure, uint16_t gain, uint32_t lines) {
    sAEMetaData m{};
    m.exposure = exposure;
    m.analogGain = gain;
    m.digitalGain = m.ispGain = 256;
    m.frameLength = lines;
    m.updateFlags = 0x5E;
    return m;
}

// The slave's frame: the master's frame time in the slave's lines, 3 fewer
// when the sync line paces it and 3 more when it runs free, at least the
// slave's shortest frame; the readout offset follows the length.
TEST(CaptureSync, ASlavesFrameIsTheMastersWithinTheSyncLinesMargin) {
    Camera rig;
    rig.run([&] {
        struct Case {
            uint32_t slaveClock, slaveLine;
            float minUs;
            bool paced;
            uint32_t lines;
        };
        // Master: 24 MHz, 800 ticks a line (33.3 us), 1000 lines (33.3 ms).
        const Case cases[] = {
            {24000000, 800, 0, true, 997},   {24000000, 800, 0, false, 1003},    {48000000, 800, 0, true, 1997},
            {12000000, 400, 0, false, 1003}, {25000000, 1000, 40000, true, 997}, {25000000, 1000, 40000, false, 1003},
        };
        for (const Case& c : cases) {
            CTimedSensor master(24000000, 800, 1000), slave(c.slaveClock, c.slaveLine, 1000, c.minUs);
            sAEMetaData s = MasterRecord(24000, 256, 1000);
            s.sifrReadoutOffset = 100;
            mssync::AdjustSlaveTiming(master, slave, c.paced, &s);
            EXPECT_EQ(s.frameLength, c.lines) << c.slaveClock << " " << c.minUs << " " << c.paced;
            EXPECT_EQ(s.exposure, static_cast<uint64_t>(static_cast<double>(c.slaveClock) / 24000000 * 24000))
                << c.slaveClock;
            EXPECT_EQ(s.sifrReadoutOffset, (100ull * c.lines + 500) / 1000);
        }
    });
}

// An AE ratio of 0.5 on a master at unity gain halves the slave's
// exposure at unity gain; above unity gain the gain takes it; a ratio of
// 2 on a long exposure is capped at the slave's frame with the gain
// making up the rest; the split ratio bounds the exposure's share.
TEST(CaptureSync, TheAeRatioScalesTheSlavesExposureWithinItsFrame) {
    Camera rig;
    rig.run([&] {
        struct Case {
            uint64_t exposure;
            uint16_t gain;
            float ratio, split;
            uint64_t slaveExposure;
            uint16_t slaveGain;
            bool camera1 = false;  // camera 1 is the frame master
        };
        const uint64_t frame = 1003ull * 800;  // the free-running slave's frame in ticks
        const Case cases[] = {
            {24000, 256, 0.5f, 1.0f, 12000, 256},
            {24000, 1024, 0.5f, 1.0f, 24000, 512},
            {24000, 256, 1.0f, 1.0f, 24000, 256},
            {600000, 256, 2.0f, 4.0f, frame, static_cast<uint16_t>(600000.0 * 2 / frame * 256)},
            {24000, 256, 2.0f, 1.0f, 24000, 512},
            {24000, 256, 2.0f, 2.0f, 48000, 256},
            // Camera 1 as frame master: up to 8.2 ms (196800 ticks) the
            // exposure takes the ratio, past it it stays and the gain takes it.
            {196800, 256, 2.0f, 1.0f, 393600, 256, true},
            {196801, 256, 2.0f, 1.0f, 196801, 512, true},
        };
        for (const Case& c : cases) {
            CTimedSensor master(24000000, 800, 1000), slave(24000000, 800, 1000);
            mssync::sMatchLimits limits;
            limits.splitRatio = c.split;
            limits.frameMasterIsCamera1 = c.camera1;
            sAEMetaData s{};
            mssync::ExposureMatching(master, slave, MasterRecord(c.exposure, c.gain, 1000), &s, c.ratio, false, limits);
            EXPECT_EQ(s.exposure, c.slaveExposure) << c.exposure << " x" << c.ratio;
            EXPECT_EQ(s.analogGain, c.slaveGain) << c.exposure << " x" << c.ratio;
            EXPECT_EQ(s.frameLength, 1003u);
        }
    });
}

// A master without a flicker word has no period to keep the exposure in;
// with one, the exposure is whole periods below its largest and the gain
// makes up what it lost; the largest gain caps the three stages' product.
TEST(CaptureSync, AntiFlickerNeedsTheMastersWordAndTheGainIsCapped) {
    Camera rig;
    rig.run([&] {
        CTimedSensor master(24000000, 800, 1000), slave(24000000, 800, 1000);
        mssync::sMatchLimits limits;
        limits.maxExposureUs = 25000;  // 600000 ticks
        sAEMetaData s{};
        mssync::ExposureMatching(master, slave, MasterRecord(500000, 256, 1000), &s, 1.0f, false, limits);
        EXPECT_EQ(s.exposure, 500000u);
        // A period of clock x 32768 / word: the word of 10 ms (240000 ticks).
        limits.flickerWord = 3276800;
        mssync::ExposureMatching(master, slave, MasterRecord(500000, 256, 1000), &s, 1.0f, false, limits);
        const uint64_t p = 24000000ull * 32768 / 3276800;
        EXPECT_EQ(s.exposure, p * 2);
        EXPECT_EQ(s.analogGain, static_cast<uint16_t>(256.0 * 500000 / (p * 2)));
        limits = {};
        limits.maxGain = 512;
        mssync::ExposureMatching(master, slave, MasterRecord(24000, 2048, 1000), &s, 1.0f, false, limits);
        EXPECT_EQ(s.analogGain, 512u);
        EXPECT_EQ(s.digitalGain, 256u);
        EXPECT_EQ(s.ispGain, 256u);
    });
}

// The SIFR share of an exposure: whole units where it reaches one (the
// gain making up what a unit cut), blended below one, at most the largest
// exposure; the digital gain as the normal one's.
TEST(CaptureSync, TheSifrSplitTakesWholeUnitsUpToItsLargest) {
    struct Case {
        uint64_t exposure;
        uint16_t gain;
        uint64_t unit, largest;
        uint64_t sifrExposure;
        uint16_t sifrGain;
    };
    const Case cases[] = {
        {40000, 256, 1000, 1000000, 10000, 256},   // a quarter, whole units
        {40000, 1024, 1000, 1000000, 20000, 512},  // past unity gain the root of the share each way
        {40500, 256, 1000, 1000000, 10000, 259},   // a unit short, the gain makes it up
        {800, 256, 2000, 1000000, 200, 256},       // under half a unit: the share
        {1500, 256, 2000, 1000000, 937, 256},      // under a unit: blended
        {3000, 256, 2000, 1000000, 2000, 256},     // the share under a unit, the exposure over: one unit
        {40000, 1024, 1000, 15500, 15000, 682},    // whole units under the largest
        {40000, 1024, 1000, 700, 700, 14628},      // a largest under one unit
    };
    for (const Case& c : cases) {
        sAEMetaData s{};
        s.exposure = c.exposure, s.analogGain = c.gain, s.digitalGain = 300;
        mssync::SetSifrParam(&s, 0.25f, c.largest, c.unit);
        EXPECT_EQ(s.sifrExposure, c.sifrExposure) << c.exposure << " " << c.gain << " " << c.largest;
        EXPECT_EQ(s.sifrAnalogGain, c.sifrGain) << c.exposure << " " << c.gain << " " << c.largest;
        EXPECT_EQ(s.sifrDigitalGain, 300u);
    }
}

// A slave whose frames run SIFR ends its exposure before the readout window
// (16085 us below 59 fps, 7800 us from it) and its margin lines, the gain
// making up the rest, and splits it; a slave without SIFR carries the
// window's words with its normal gains and the master's units.
TEST(CaptureSync, ASifrSlavesExposureEndsBeforeItsReadoutWindow) {
    struct CSifrSensor : CTimedSensor {
        CSifrSensor(uint32_t sifr) : CTimedSensor(24000000, 800, 1000), mSifr(sifr) {}
        uint32_t IsSifrOnGet() const override { return mSifr; }
        uint32_t ExposureMarginLinesGet() const override { return 8; }
        uint32_t mSifr;
    };
    Camera rig;
    sAEMetaData split{}, slow{}, fast{};
    rig.run([&] {
        CTimedSensor master(24000000, 800, 1000);
        CSifrSensor sifr(1), plain(0);
        sAEMetaData m = MasterRecord(600000, 256, 1000);
        m.sifrRequest = 1;
        mssync::sMatchLimits limits;
        limits.frameRateQ8 = 30 * 256, limits.slaveSifr = true;
        mssync::ExposureMatching(master, sifr, m, &split, 1.0f, false, limits);
        limits.slaveSifr = false;
        mssync::ExposureMatching(master, plain, m, &slow, 1.0f, false, limits);
        limits.frameRateQ8 = 0x3B00;
        mssync::ExposureMatching(master, plain, m, &fast, 1.0f, false, limits);
    });
    // 482 lines of window, 8 margin lines, 1003 lines of frame: 513 lines.
    EXPECT_EQ(split.sifrReadoutOffset, 482u);
    EXPECT_EQ(split.exposure, 513u * 800);
    EXPECT_EQ(split.analogGain, static_cast<uint16_t>(256.0 * 600000 / (513 * 800)));
    EXPECT_EQ(split.sifrExposure, 149892u);
    EXPECT_EQ(split.sifrAnalogGain, 256u);
    EXPECT_EQ(slow.exposure, 600000u);
    EXPECT_EQ(slow.sifrReadoutOffset, 482u);
    EXPECT_EQ(slow.sifrExposure, 482u * 800 / 4);
    EXPECT_EQ(slow.sifrAnalogGain, slow.analogGain);
    EXPECT_EQ(slow.updateFlags, 0x5E);  // the master's units: no bracket or strobe run again
    EXPECT_EQ(fast.sifrReadoutOffset, 234u);
    EXPECT_EQ(fast.sifrExposure, 234u * 800 / 4);
}

// Three filters' signals and the wrapper's: more than the camera rig's
// small signal budget.
struct Rig : Camera {
    static constexpr sResourceConfiguration kPools = {64, 1024, 512, 1024, 512, 64, 32};
    Rig() { rig.poolConfig = kPools; }
};

template <typename F>
void OnKaltro(Rig& c, F body, uint64_t runUs = 4000000) {
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgs()[15] = static_cast<uint32_t>(kShared + 0x400);
            env->BootArgsCopied(64);
            FW_platformID = 0x100E3;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            auto* w = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncCams", nullptr, 40, 0, 3);
            w->Run(false);
            body(*w);
            delete w;
            delete sc;
            delete env;
            delete registry;
        },
        runUs);
}

// K86x's FrontRGB row names both a serial-link receiver and CSI-2 port 1:
// the member is given the serial link, and the IMX364 found there (a CSI-2
// part) the port's receiver too.
TEST(CaptureSync, ACsi2SensorOnARowNamingBothLinksGetsItsReceiver) {
    Rig c;
    c.board.wire_platform(2);
    bool serial = false, csi = false, sensor = false;
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            mapShared();
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 2;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            auto* w = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncCams", nullptr, 40, 0, 1);
            w->Run(false);
            const CImageSensor* s = w->Member(0) ? w->Member(0)->ImageSensorGet() : nullptr;
            sensor = s && s->InterfaceType() == 0;
            serial = w->Interface(0).serialLink != nullptr;
            csi = w->Interface(0).mipi != nullptr;
            delete w;
            delete sc;
            delete env;
            delete registry;
        },
        2000000);
    EXPECT_TRUE(sensor);
    EXPECT_TRUE(serial);
    EXPECT_TRUE(csi);
    EXPECT_EQ(Camera::count("IsAttached, sensor IMX364 discovered"), 1u);
}

// 1331 = 3 makes the hardware master's sensor drive the line (mode 1) and
// every other camera's follow it (mode 2); 2 ends it; another value is
// refused with its line. The ratio and the masters are named by channel;
// a channel the group does not hold changes nothing.
TEST(CaptureSync, TheSyncModePropertyPutsTheSlavesInSyncMode2) {
    Rig c;
    std::vector<uint32_t> on, off;
    uint32_t modeRead = 9, masterRead = 9;
    int state = -1, stateOff = -1;
    uint32_t modeAfterWrong = 9, hwAfterInvalid = 9;
    float ratio = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelWarning);
        EXPECT_EQ(WrapperCommand(w, 90, 4, 1333, 4), 0);  // channel 4 drives the line
        EXPECT_EQ(w.HardwareSyncMaster(), 2u);
        EXPECT_EQ(WrapperCommand(w, 90, 4, 1331, 3), 0);
        for (uint32_t i = 0; i < 3; ++i) on.push_back(w.Member(i)->ImageSensorGet()->SyncModeGet());
        state = w.MasterState();
        WrapperCommand(w, 91, 0, 1331, 0, &modeRead);
        WrapperCommand(w, 90, 1, 1334, 1);
        WrapperCommand(w, 91, 0, 1334, 0, &masterRead);
        WrapperCommand(w, 90, 4, 1332, 128);
        ratio = w.AeRatio(2);
        WrapperCommand(w, 90, 4, 1331, 5);
        modeAfterWrong = w.SyncMode();
        WrapperCommand(w, 90, 4, 1333, 2);
        hwAfterInvalid = w.HardwareSyncMaster();
        EXPECT_EQ(WrapperCommand(w, 90, 4, 1331, 2), 0);
        for (uint32_t i = 0; i < 3; ++i) off.push_back(w.Member(i)->ImageSensorGet()->SyncModeGet());
        stateOff = w.MasterState();
    });
    EXPECT_EQ(on, (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(state, CImageCaptureRidezMultiSyncCams::kMasterSynced);
    EXPECT_EQ(modeRead, 1u);
    EXPECT_EQ(masterRead, 1u);  // camera 1 is channel 1
    EXPECT_FLOAT_EQ(ratio, 0.5f);
    EXPECT_EQ(modeAfterWrong, 1u);
    EXPECT_EQ(hwAfterInvalid, 2u);
    EXPECT_EQ(off, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(stateOff, CImageCaptureRidezMultiSyncCams::kMasterIdle);
    EXPECT_EQ(Camera::count("wrong value ! "), 1u);
    EXPECT_EQ(Camera::count("invalid ch 2 in MultiSyncCams"), 1u);
    EXPECT_EQ(Camera::count("ISP_PROPERTY_IC_MASTER_SLAVE_AE_RATIO ch 4 = 0.500000"), 1u);
}

// The session status counts the streaming members, each with its channel;
// before a stream it counts none. 1288 re-selects an idle camera's sensor
// interface and is refused while the camera streams. A synchronised
// group's frames carry bit 31 in their sync tag.
TEST(CaptureSync, TheSessionStatusCountsTheStreamingMembers) {
    Rig c;
    uint16_t before = 9, during = 9;
    uint32_t channel = 9;
    int idleSif = 1, streamingSif = 0;
    int32_t sifAfter = -2;
    uint32_t tag = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        uint8_t status[180] = {};
        w.CmdSessionStatusGet(status);
        memcpy(&before, status + 8, 2);
        idleSif = WrapperCommand(w, 90, 4, 1288, 1);
        sifAfter = w.Member(2)->SifIndex();
        WrapperCommand(w, 90, 4, 1288, 0);
        w.ChannelStartAsync(2);
        w.WaitForAsyncStartDone(4);
        w.DbgLevelSet(kDbgLevelError);
        CImageCaptureCoreRidez* ic = w.Member(2);
        ic->CaptureStart(4);
        ic->StreamingStart(4);
        ZIV_scheduler_pause(200000);
        memset(status, 0, sizeof status);
        w.CmdSessionStatusGet(status);
        memcpy(&during, status + 8, 2);
        memcpy(&channel, status + 12, 4);
        streamingSif = WrapperCommand(w, 90, 4, 1288, 1);
        WrapperCommand(w, 90, 4, 1331, 3);
        ZIV_scheduler_pause(100000);
        tag = ic->SyncTag();
        WrapperCommand(w, 90, 4, 1331, 2);
        ic->CapturePrepareToStop(4);
        ic->WaitForFullStop(4, -1);
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(idleSif, 0);
    EXPECT_EQ(sifAfter, 1);
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(channel, 4u);
    EXPECT_EQ(streamingSif, -1);
    EXPECT_EQ(tag >> 31, 1u);
    EXPECT_NE(tag & 0xFFFFFFu, 0u);
}

std::string Issues(CImageCaptureRidezMultiSyncCams& w, uint32_t camera, int frames) {
    std::string s;
    for (int i = 0; i < frames; ++i) s += w.MemberIssues(w.Member(camera)) ? '1' : '0';
    return s;
}

// Synchronised, the frame master issues every frame and a follower one in
// its interval (3 by default, 1289 another; 0 is 3 again), the first after
// a change at once; the interval follows the frame master when it changes.
// Unsynchronised every camera issues every frame, and 1289 is not the
// group's.
TEST(CaptureSync, AFollowerIssuesOneFrameInItsInterval) {
    Rig c;
    std::string follower, master, one, two, three, switched, off;
    uint16_t intervalOff = 9;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        WrapperCommand(w, 90, 0, 1331, 3);
        follower = Issues(w, 1, 7);
        master = Issues(w, 0, 4);
        WrapperCommand(w, 90, 1, 1289, 1);
        one = Issues(w, 1, 3);
        WrapperCommand(w, 90, 4, 1289, 2);
        two = Issues(w, 2, 5);
        WrapperCommand(w, 90, 1, 1289, 0);
        three = Issues(w, 1, 4);
        WrapperCommand(w, 90, 1, 1334, 1);  // camera 1 does not stream: it leads at once
        switched = Issues(w, 0, 4) + "/" + Issues(w, 1, 2);
        WrapperCommand(w, 90, 0, 1331, 2);
        off = Issues(w, 0, 2) + Issues(w, 1, 2) + Issues(w, 2, 2);
        WrapperCommand(w, 90, 1, 1289, 5);
        intervalOff = w.AeInterval(1);
    });
    EXPECT_EQ(follower, "1001001");
    EXPECT_EQ(master, "1111");
    EXPECT_EQ(one, "111");
    EXPECT_EQ(two, "10101");
    EXPECT_EQ(three, "1001");
    EXPECT_EQ(switched, "1001/11");
    EXPECT_EQ(off, "111111");
    EXPECT_EQ(intervalOff, 1u);
}

// The frame-master byte each member's frames carry: synchronised, the
// frame master's 1 and the others' 0, following a switch of the frame
// master; unsynchronised every camera its own master; a filter that is no
// member has none.
TEST(CaptureSync, EachMembersFramesNameWhetherItIsTheFrameMaster) {
    Rig c;
    std::string synced, switched, off;
    int stranger = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        const auto marks = [&w] {
            std::string s;
            for (uint32_t i = 0; i < 3; ++i) s += static_cast<char>('0' + w.MemberFrameMaster(w.Member(i)));
            return s;
        };
        WrapperCommand(w, 90, 0, 1331, 3);
        synced = marks();
        WrapperCommand(w, 90, 1, 1334, 1);  // camera 1 does not stream: it leads at once
        switched = marks();
        WrapperCommand(w, 90, 0, 1331, 2);
        off = marks();
        stranger = w.MemberFrameMaster(nullptr);
    });
    EXPECT_EQ(synced, "100");
    EXPECT_EQ(switched, "010");
    EXPECT_EQ(off, "111");
    EXPECT_EQ(stranger, -1);
}

// While synchronised a follower's stream start waits for its leader's next
// frame (here none: the leader does not stream); unsynchronised again it
// starts on its own. A stop while it waits ends the wait.
TEST(CaptureSync, AFollowersStreamStartWaitsForItsLeader) {
    Rig c;
    bool waiting = false, streamingHeld = true, started = false, waitingAfter = true, stoppedWaiting = true;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        WrapperCommand(w, 90, 4, 1331, 3);
        w.ChannelStartAsync(2);
        w.WaitForAsyncStartDone(4);
        CImageCaptureCoreRidez* ic = w.Member(2);
        ic->CaptureStart(4);
        ic->StreamingStart(4);
        ZIV_scheduler_pause(200000);
        waiting = w.WaitsForLeader(2);
        streamingHeld = ic->StreamingStarted();
        WrapperCommand(w, 90, 4, 1331, 2);
        ZIV_scheduler_pause(100000);
        started = ic->StreamingStarted();
        waitingAfter = w.WaitsForLeader(2);
        ic->CapturePrepareToStop(4);
        ic->WaitForFullStop(4, -1);
        // Held again, then stopped before its leader came.
        WrapperCommand(w, 90, 4, 1331, 3);
        ic->CaptureStart(4);
        ic->StreamingStart(4);
        ZIV_scheduler_pause(100000);
        ic->CapturePrepareToStop(4);
        ic->WaitForFullStop(4, -1);
        stoppedWaiting = w.WaitsForLeader(2);
    });
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(streamingHeld);
    EXPECT_TRUE(started);
    EXPECT_FALSE(waitingAfter);
    EXPECT_FALSE(stoppedWaiting);
    EXPECT_EQ(Camera::count("ICWrapperMultiSyncCams: ch 4 starts with ch 0's next frame"), 2u);
}

// A streaming leader starts its waiting follower at its next frame; both
// then carry the group frame's counter and the count of cameras issuing it
// (the follower at interval 1: both, every frame), which the leader's
// frames alone advance. A frame master asked for while both stream takes
// over at the old one's frame done.
TEST(CaptureSync, TheLeadersNextFrameStartsItsFollowerMatched) {
    Rig c;
    bool waited = false, started = false;
    uint32_t leaderTag = 0, followerTag = 0, counter = 0, pendingMaster = 9, switchedMaster = 9;
    int leaderFrames = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        WrapperCommand(w, 90, 4, 1333, 4);
        WrapperCommand(w, 90, 4, 1334, 4);
        WrapperCommand(w, 90, 4, 1331, 3);
        WrapperCommand(w, 90, 0, 1289, 1);
        for (uint32_t m : {2u, 0u}) {
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
        }
        CImageCaptureCoreRidez* leader = w.Member(2);
        CImageCaptureCoreRidez* follower = w.Member(0);
        leader->CaptureStart(4);
        leader->StreamingStart(4);
        ZIV_scheduler_pause(100000);
        follower->CaptureStart(0);
        follower->StreamingStart(0);
        waited = w.WaitsForLeader(0) && !follower->StreamingStarted();
        ZIV_scheduler_pause(300000);
        started = follower->StreamingStarted();
        leaderTag = leader->SyncTag();
        followerTag = follower->SyncTag();
        leaderFrames = leader->FrameCount();
        counter = w.FrameCounter();
        // The follower asked to lead while both stream: at the leader's
        // next frame done.
        WrapperCommand(w, 90, 0, 1334, 0);
        pendingMaster = w.FrameMaster();
        ZIV_scheduler_pause(100000);
        switchedMaster = w.FrameMaster();
        for (auto [m, ch] : {std::pair{follower, 0}, std::pair{leader, 4}}) {
            m->CapturePrepareToStop(ch);
            m->WaitForFullStop(ch, -1);
        }
    });
    EXPECT_TRUE(waited);
    EXPECT_TRUE(started);
    EXPECT_EQ(Camera::count("started by its leader"), 1u);
    EXPECT_EQ(leaderTag, followerTag);
    EXPECT_EQ(leaderTag >> 24, 0x82u);  // synchronised, both cameras
    EXPECT_EQ(leaderTag & 0xFFFFFFu, counter);
    EXPECT_NEAR(static_cast<int>(counter), leaderFrames, 1);
    EXPECT_EQ(pendingMaster, 2u);
    EXPECT_EQ(switchedMaster, 0u);
}

// A frame master's result names each slave's exposure in the slave's own
// clock: the slave takes it, its residual gain on the digital one; an
// entry naming a channel the group does not hold is logged and dropped,
// and the slave is matched from the master's result by the AE ratio.
TEST(CaptureSync, AMastersSlaveEntryIsTheSlavesExposure) {
    Rig c;
    sICFrameAE taken{}, matched{}, master{};
    uint64_t entryTicks = 0, masterTicks = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        WrapperCommand(w, 90, 4, 1333, 4);
        WrapperCommand(w, 90, 4, 1334, 4);
        WrapperCommand(w, 90, 4, 1331, 3);
        WrapperCommand(w, 90, 0, 1289, 1);
        for (uint32_t m : {2u, 0u}) {
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
        }
        CImageCaptureCoreRidez* leader = w.Member(2);
        CImageCaptureCoreRidez* follower = w.Member(0);
        for (auto [m, ch] : {std::pair{leader, 4}, std::pair{follower, 0}}) {
            m->CaptureStart(ch);
            m->StreamingStart(ch);
            ZIV_scheduler_pause(100000);
        }
        ZIV_scheduler_pause(200000);
        const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
        const CImageSensor& ms = *leader->ImageSensorGet();
        const CImageSensor& ss = *follower->ImageSensorGet();
        masterTicks = uint64_t{120} * ms.TotalHSizeGet();
        entryTicks = uint64_t{200} * ss.TotalHSizeGet();
        auto feed = [&](uint64_t slaveChannel) {
            sAEMetaData r = MasterRecord(masterTicks, 256, ms.TotalVSizeGet());
            r.slaveCount = 1;
            sAEMetaData::sSlaveEntry& e = r.slaves[0];
            e.channel = slaveChannel;
            e.exposure = entryTicks;
            e.frameLength = ss.TotalVSizeGet();
            e.analogGain = 384;
            e.digitalGain = 256;
            e.residualGain = 512;
            CBuffer* b[1] = {pool.Get(0)};
            memcpy(b[0]->BlockAddress(0), &r, sizeof r);
            w.BufferProcessor(2 * CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);
            ZIV_scheduler_pause(400000);
        };
        feed(0);
        taken = follower->ExposureApplied();
        master = leader->ExposureApplied();
        feed(3);
        matched = follower->ExposureApplied();
        for (auto [m, ch] : {std::pair{follower, 0}, std::pair{leader, 4}}) {
            m->CapturePrepareToStop(ch);
            m->WaitForFullStop(ch, -1);
        }
    });
    const auto product = [](const sICFrameAE& f) {
        return static_cast<uint64_t>(f.analogGain) * f.digitalGain / 256 * f.ispGain / 256;
    };
    EXPECT_EQ(master.exposureTicks, masterTicks);
    EXPECT_EQ(product(master), 256u);
    EXPECT_EQ(taken.exposureTicks, entryTicks);
    EXPECT_NEAR(static_cast<double>(product(taken)), 768.0, 3.0);  // 1.5 x the residual 2.0
    EXPECT_GE(Camera::count("invalid ch 3 in MultiSyncCams"), 1u);
    // Matched from the master's 2400 us (within the follower's frame), not
    // the entry's 4000.
    EXPECT_NE(matched.exposureTicks, entryTicks);
    EXPECT_NEAR(static_cast<double>(matched.exposureUs), static_cast<double>(master.exposureUs),
                master.exposureUs * 0.15);
}

// Synchronised, the frame master's results with update flags wait for the
// group's next frame in a cache of three (a fourth is dropped with its
// line; one without flags goes on at once); every buffer goes back; the
// end of synchronisation empties the cache.
TEST(CaptureSync, TheFrameMastersResultsWaitInTheAeCache) {
    Rig c;
    uint32_t cached = 9, afterPlain = 9, afterOff = 9;
    int inPool = -1;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        WrapperCommand(w, 90, 0, 1331, 3);
        const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
        auto feed = [&](uint16_t flags) {
            sAEMetaData r{};
            r.updateFlags = flags;
            CBuffer* b[1] = {pool.Get(0)};
            memcpy(b[0]->BlockAddress(0), &r, sizeof r);
            w.BufferProcessor(0, 1, b, 0, nullptr);  // member 0's "AE2IC"
        };
        for (int i = 0; i < 4; ++i) feed(0x5E);
        cached = w.AeCached();
        feed(0);
        afterPlain = w.AeCached();
        inPool = pool.BufferInPoolGet();
        WrapperCommand(w, 90, 0, 1331, 2);
        afterOff = w.AeCached();
    });
    EXPECT_EQ(cached, 3u);
    EXPECT_EQ(afterPlain, 3u);
    EXPECT_EQ(inPool, 2);
    EXPECT_EQ(afterOff, 0u);
    EXPECT_EQ(Camera::count("AE cache pool is empty, drop AE update"), 1u);
}

// Opcode 220 names the next frame master (at once, nothing streaming) and
// each listed slave's interval; a master the group does not hold refuses
// the whole, a slave it does not hold is dropped; only three entries are
// read. Opcode 222 ends a camera's capture; the last one's ends the
// synchronisation, every sensor alone again.
TEST(CaptureSync, MasterSlaveParametersAndTheLastCapturesStopEndTheGroup) {
    Rig c;
    int refused = 0;
    uint32_t master = 9, interval1 = 9, interval2 = 9, modeAfterFirst = 9, modeAfterLast = 9;
    std::string issues;
    std::vector<uint32_t> sensors;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        WrapperCommand(w, 90, 0, 1331, 3);
        auto params = [&](uint8_t masterChannel, std::vector<std::pair<uint8_t, uint16_t>> slaves) {
            uint8_t p[160] = {};
            p[16] = masterChannel;
            p[24] = static_cast<uint8_t>(slaves.size());
            for (size_t k = 0; k < slaves.size(); ++k) {
                p[28 + 16 * k] = slaves[k].first;
                memcpy(p + 28 + 16 * k + 8, &slaves[k].second, 2);
            }
            return w.CmdProcessor(220, 100, 0, p);
        };
        refused = params(2, {{0, 5}});
        params(4, {{0, 2}, {3, 7}, {1, 4}, {1, 9}});  // channel 3 is none; the fourth is not read
        master = w.FrameMaster();
        issues = Issues(w, 0, 3) + "/" + Issues(w, 1, 5) + "/" + Issues(w, 2, 2);
        interval1 = w.AeInterval(1);
        interval2 = w.AeInterval(2);
        for (uint8_t ch : {0, 4}) {
            uint8_t p[160] = {};
            p[0] = ch;
            w.CmdProcessor(7, 24, 0, p);
        }
        uint8_t stop[160] = {};
        w.CmdProcessor(222, 24, 0, stop);
        modeAfterFirst = w.SyncMode();
        stop[0] = 4;
        w.CmdProcessor(222, 24, 0, stop);
        modeAfterLast = w.SyncMode();
        for (uint32_t i = 0; i < 3; ++i) sensors.push_back(w.Member(i)->ImageSensorGet()->SyncModeGet());
    });
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(master, 2u);
    EXPECT_EQ(issues, "101/10001/11");
    EXPECT_EQ(interval1, 4u);
    EXPECT_EQ(interval2, 1u);
    EXPECT_EQ(modeAfterFirst, 1u);
    EXPECT_EQ(modeAfterLast, 0u);
    EXPECT_EQ(sensors, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Camera::count("invalid ch 2 in MultiSyncCams"), 1u);
    EXPECT_EQ(Camera::count("invalid ch 3 in MultiSyncCams"), 1u);
}

// 1351's mask (0 gives every channel) makes a slave in it issue every
// frame while the frame master's flash capture runs, and only then; a
// slave outside it keeps its interval; 222 clears the mask. 1348 is the
// named camera's immediate-apply byte; 1349 names the statistics master:
// the group master of the channel named, or the configurator's own in its
// statistics-master mode.
TEST(CaptureSync, TheGroupsFlashMaskStatisticsMasterAndImmediateApply) {
    Rig c;
    std::string before, flashAll, flashOther, flashFour, after;
    uint32_t maskAll = 0, maskCleared = 9, statsNamed = 9, statsOwn = 9, statsExpected = 8;
    bool immediate = false, immediateOff = true;
    int refused = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.ChannelStartAsync(0);  // its set-up makes its flash sequence
        w.WaitForAsyncStartDone(0);
        w.DbgLevelSet(kDbgLevelWarning);
        WrapperCommand(w, 90, 0, 1331, 3);
        WrapperCommand(w, 90, 0, 1351, 0);
        maskAll = w.ForcedIntervalMask();
        before = Issues(w, 1, 4);
        CCaptureFlash* f = w.Member(0)->Flash();
        ASSERT_NE(f, nullptr);
        f->Post(CCaptureFlash::evRequest);
        f->Post(CCaptureFlash::evFrameDone);
        ASSERT_TRUE(f->FlashCapture());
        flashAll = Issues(w, 1, 4);
        WrapperCommand(w, 90, 0, 1351, 1u << 4);  // the channel-4 camera only
        flashOther = Issues(w, 1, 3);
        flashFour = Issues(w, 2, 3);
        f->Post(CCaptureFlash::evReset);
        after = Issues(w, 2, 4);
        WrapperCommand(w, 222, 4, 0, 0);
        maskCleared = w.ForcedIntervalMask();

        WrapperCommand(w, 90, 4, 1348, 7);
        immediate = w.Member(2)->ImmediateApply();
        WrapperCommand(w, 90, 4, 1348, 0);
        immediateOff = w.Member(2)->ImmediateApply();
        refused = WrapperCommand(w, 90, 2, 1348, 1);  // channel 2 is not the group's

        CSystemConfigurator* sc = CSystemConfigurator::instance;
        const int32_t m = sc->MasterChannelGet(1);
        statsExpected = m == 4 ? 2u : static_cast<uint32_t>(m);
        WrapperCommand(w, 90, 0, 1349, 1);
        statsNamed = w.StatsMaster();
        sc->StatsMasterModeSet(1);
        sc->StatsMasterSet(4);
        WrapperCommand(w, 90, 0, 1349, 1);
        statsOwn = w.StatsMaster();
        sc->StatsMasterModeSet(0);
        WrapperCommand(w, 90, 0, 1331, 2);
    });
    EXPECT_EQ(maskAll, 255u);
    EXPECT_EQ(before, "1001");
    EXPECT_EQ(flashAll, "1111");
    EXPECT_EQ(flashOther, "100");  // back to its interval: the change issues, then two skip
    EXPECT_EQ(flashFour, "111");
    EXPECT_EQ(after, "1001");
    EXPECT_EQ(maskCleared, 0u);
    EXPECT_TRUE(immediate);
    EXPECT_FALSE(immediateOff);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(statsNamed, statsExpected);
    EXPECT_EQ(statsOwn, 2u);
}

// A sensor with a distortion record (or, failing, a partial one or none)
// and, if asked, extrinsics.
class CCalibratedSensor : public CImageSensorDummy {
public:
    CCalibratedSensor(uint32_t version, bool readOk, bool extrinsics)
        : CImageSensorDummy("Calibrated", nullptr), mVersion(version), mOk(readOk), mExt(extrinsics) {}
    uint32_t DistCalDataGet(void* out) override {
        auto* d = static_cast<sDistortionCalData*>(out);
        d->version = mVersion;
        d->efl = 4.2;
        d->pixSize_um = 1.0;
        return mOk ? 0 : 1;
    }
    uint32_t ExtBaseCalDataGet(void*) override { return mExt ? 0 : 1; }

private:
    uint32_t mVersion;
    bool mOk, mExt;
};

// A camera's start hands the distortion model its calibration; the
// tele-wide pair comes once both wide and tele have started, the
// wide-super-wide one only with the super-wide started too (whose record
// read fails: the pair still comes with both cameras started).
TEST(CaptureSync, StartedCamerasGiveTheDistortionModelItsLensPairs) {
    Rig c;
    bool teleWideAfterWide = true, teleWide = false, wideSwideBefore = true, wideSwide = false;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        CCalibratedSensor wide(0xC306, true, false), tele(0xC306, true, true), swide(0, false, false);
        CCalibratedSensor* sensors[3] = {&wide, &tele, &swide};
        for (uint32_t m = 0; m < 3; ++m)
            w.Member(m)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(sensors[m]));
        auto start = [&](uint32_t m) {
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
            ZIV_scheduler_pause(1000);
        };
        start(0);
        teleWideAfterWide = dist->Pair(LENS_PAIR_TELE_WIDE) && !dist->Placeholder();
        start(1);
        teleWide = dist->Pair(LENS_PAIR_TELE_WIDE) != nullptr && !dist->Placeholder();
        wideSwideBefore = dist->Pair(LENS_PAIR_WIDE_SWIDE) != nullptr;
        start(2);
        wideSwide = dist->Pair(LENS_PAIR_WIDE_SWIDE) != nullptr;
        for (uint32_t m = 0; m < 3; ++m) w.ChannelStop(m, -1);
        for (uint32_t m = 0; m < 3; ++m) w.Member(m)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    EXPECT_FALSE(teleWideAfterWide);
    EXPECT_TRUE(teleWide);
    EXPECT_FALSE(wideSwideBefore);
    EXPECT_TRUE(wideSwide);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A wide camera without a distortion record leaves the model's stand-in
// for pair 0 in place (the zoom's lookups find a model through it).
TEST(CaptureSync, AStartWithoutADistortionRecordKeepsTheStandInPair) {
    Rig c;
    bool standIn = false, model = false;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelError);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        CCalibratedSensor wide(0, false, false);
        w.Member(0)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(&wide));
        w.ChannelStartAsync(0);
        w.WaitForAsyncStartDone(0);
        ZIV_scheduler_pause(1000);
        standIn = dist->Placeholder();
        model = dist->Pair(LENS_PAIR_TELE_WIDE) != nullptr;
        w.ChannelStop(0, -1);
        w.Member(0)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    EXPECT_TRUE(standIn);
    EXPECT_TRUE(model);
}

}  // namespace
}  // namespace camtest

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/frame/capture/dist_replies.h"

namespace camtest {
namespace {

void PutDouble(void* base, size_t at, double v) { memcpy(static_cast<uint8_t*>(base) + at, &v, sizeof v); }
double GetDouble(const void* base, size_t at) {
    double v;
    memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof v);
    return v;
}
float GetFloat(const void* base, size_t at) {
    float v;
    memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof v);
    return v;
}

// The pair's [R | t] fills the reply's last twelve words, row by row, and
// nothing past them.
TEST(DistReplies, TheStaticExtrinsicsFillTheLastTwelveWords) {
    auto* st = new sDistStatic{};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 4; ++c) st->ext[r][c] = 0.001 * static_cast<double>(4 * r + c + 1);
    int32_t w[dist_replies::kInfoWords + 1];
    for (int32_t& x : w) x = 99;
    dist_replies::InfoFromStatic(*st, w);
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(w[dist_replies::kInfoStaticAt + k], int32_t(1000 * (k + 1))) << k;
    EXPECT_EQ(w[dist_replies::kInfoStaticAt - 1], 99);
    EXPECT_EQ(w[dist_replies::kInfoWords], 99);  // the word after the reply
    delete st;
}

// Each layout's values land in their words: the compact one fills 0-5
// and 7-38, the older one 0-5 and the four sets of seven after an empty
// constant term; the temperature word is the same in both.
TEST(DistReplies, TheInformationWordsFollowTheRecordsLayout) {
    auto* rec = new sDistortionCalData{};
    rec->version = kDistCompact;
    for (size_t k = 0; k < 32; ++k)
        PutDouble(rec, offsetof(sDistortionCompact, baseInverseCoef) + 8 * k, 0.001 * (k + 1));
    PutDouble(rec, offsetof(sDistortionCompact, efl), 4.25);
    PutDouble(rec, offsetof(sDistortionCompact, dis_oc_y), -0.5);
    PutDouble(rec, 1724, 36.5);
    int32_t w[dist_replies::kInfoWords] = {};
    dist_replies::InfoFromRecord(*rec, w);
    EXPECT_EQ(w[0], 4250000);
    EXPECT_EQ(w[5], -500000);
    EXPECT_EQ(w[6], 36500000);
    EXPECT_EQ(w[7], 1000);
    EXPECT_EQ(w[38], 32000);

    // The older layout at the record's bytes (its doubles packed after the
    // version word): the focal length and centres from byte 20, then four
    // sets of seven from 68, 124, 180 and 236; every word its own value.
    memset(rec, 0, sizeof *rec);
    rec->version = 0xC302;
    PutDouble(rec, 4, 111.0);  // the reprojection errors are not sent
    PutDouble(rec, 12, 222.0);
    for (size_t k = 0; k < 6; ++k) PutDouble(rec, 20 + 8 * k, 0.5 * static_cast<double>(k + 1));
    const size_t sets[4] = {68, 124, 180, 236};
    for (size_t s = 0; s < 4; ++s)
        for (size_t k = 0; k < 7; ++k) PutDouble(rec, sets[s] + 8 * k, static_cast<double>(10 * (s + 1) + k) / 1000.0);
    PutDouble(rec, 1724, 20.0);
    for (int32_t& x : w) x = 99;
    dist_replies::InfoFromRecord(*rec, w);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(w[k], int32_t(500000 * (k + 1))) << k;
    EXPECT_EQ(w[6], 20000000);
    for (size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(w[7 + 8 * s], 0) << "set " << s << " has no constant term";
        for (size_t k = 0; k < 7; ++k) EXPECT_EQ(w[8 + 8 * s + k], int32_t(1000 * (10 * (s + 1) + k))) << s << " " << k;
    }
    EXPECT_EQ(w[39], 99);  // the static words are not the record's
    // The record's named fields are those bytes.
    EXPECT_EQ(rec->efl, 0.5);
    EXPECT_EQ(rec->dynamicApproxCoef[6], 0.046);
    // A module's wild value saturates its word.
    rec->efl = 1e9;
    dist_replies::InfoFromRecord(*rec, w);
    EXPECT_EQ(w[0], INT32_MAX);
    delete rec;
}

// The host's axes: four doubles for the flat formats, four more for the
// pairs format, four floats for any other.
TEST(DistReplies, TheExtrinsicAxesFlipByFormat) {
    struct Case {
        uint32_t version;
        bool doubles, pairs;
    };
    for (const Case& c :
         {Case{0x6550, true, false}, Case{0x9010, true, false}, Case{0x9020, true, false}, Case{0xC300, true, false},
          Case{0x9030, true, true}, Case{0xC400, false, false}, Case{0x1234, false, false}}) {
        sExtBaseCalData e{};
        e.version = c.version;
        for (size_t at = 4; at + 8 <= sizeof e; at += 8) PutDouble(&e, at, 1.0);
        const sExtBaseCalData before = e;
        dist_replies::ExtrinsicAxesFlip(e);
        if (c.doubles) {
            for (size_t at : {4u, 12u, 28u, 36u}) EXPECT_EQ(GetDouble(&e, at), -1.0) << std::hex << c.version << at;
            for (size_t at : {76u, 84u, 100u, 108u}) EXPECT_EQ(GetDouble(&e, at), c.pairs ? -1.0 : 1.0) << at;
            EXPECT_EQ(GetDouble(&e, 20), 1.0);
        } else {
            for (size_t at : {4u, 8u, 16u, 20u})
                EXPECT_EQ(GetFloat(&e, at), -GetFloat(&before, at)) << std::hex << c.version << at;
            EXPECT_EQ(GetFloat(&e, 12), GetFloat(&before, 12));
        }
    }
    EXPECT_FLOAT_EQ(dist_replies::BinnedCentre(2100.0f, 4000, true), 2050.0f);
    EXPECT_FLOAT_EQ(dist_replies::BinnedCentre(1900.0f, 4000, true), 1950.0f);
    EXPECT_FLOAT_EQ(dist_replies::BinnedCentre(1900.0f, 4000, false), 1900.0f);
}

// A module of a given record, second set and extrinsics, in a 1080p
// configuration (binned horizontally when asked).
class CModuleSensor : public CImageSensorDummy {
public:
    CModuleSensor(bool first, bool second, bool binned)
        : CImageSensorDummy("Module", nullptr), mFirst(first), mSecond(second), mBinned(binned) {}
    uint32_t DistCalDataGet(void* out) override { return Fill(out, mFirst, 4.2); }
    uint32_t DistOverlayCalDataGet(void* out) override { return Fill(out, mSecond, 5.1); }
    uint32_t ExtBaseCalDataGet(void* out) override {
        auto* e = static_cast<sExtBaseCalData*>(out);
        memset(e, 0, sizeof *e);
        e->version = kExtPairs;
        PutDouble(e, 4, 0.5);
        PutDouble(e, 76, 0.25);
        return 0;
    }
    uint32_t ConfigGet(int16_t, sCImageSensorConfig* c) override {
        *c = sCImageSensorConfig{};
        c->width = 1920, c->height = 1080;
        c->binH = mBinned ? 1 : 0;
        return 0;
    }

private:
    static uint32_t Fill(void* out, bool ok, double efl) {
        auto* d = static_cast<sDistortionCompact*>(out);
        memset(d, 0, sizeof *d);
        if (!ok) return 1;
        d->version = kDistCompact;
        d->efl = efl, d->radius = 3.0, d->pixelSize = 1.0;
        d->baseInverseCoef[0] = 0.125;
        return 0;
    }
    bool mFirst, mSecond, mBinned;
};

struct Info {
    int32_t w[dist_replies::kInfoWords];
};

int InfoCommand(CImageCaptureMultiCamWrapper& w, int64_t channel, uint32_t type, Info& out) {
    for (int32_t& x : out.w) x = 77;
    uint8_t p[40] = {};
    memcpy(p, &channel, sizeof channel);
    void* reply = out.w;
    memcpy(p + 16, &reply, sizeof reply);
    memcpy(p + 24, &type, sizeof type);
    return w.CmdProcessor(179, 36, 0, p);
}

struct Data {
    alignas(8) uint8_t cal[1768], params[dist_replies::kParamsBytes], ext[384];
};

int DataCommand(CImageCaptureMultiCamWrapper& w, int64_t channel, uint32_t type, Data& d) {
    memset(&d, 0x55, sizeof d);
    uint8_t* blocks[3] = {d.cal, d.params, d.ext};
    uint8_t p[40] = {};
    memcpy(p, &channel, sizeof channel);
    void* b = blocks;
    memcpy(p + 16, &b, sizeof b);
    memcpy(p + 24, &type, sizeof type);
    return w.CmdProcessor(184, 36, 0, p);
}

// The distortion replies of the rear group: a started wide and tele give
// the record's words, the tele-wide pair's [R | t] and, in the data reply,
// the record, the flipped extrinsics and the binned optical centre; a
// channel the group does not hold, an unknown type and a failed read
// answer -1 with a zeroed reply.
TEST(CaptureSync, TheDistortionRepliesOfTheRearGroup) {
    Rig c;
    int okInfo = 9, outside = 9, badType = 9, noSecond = 9, okData = 9, overlayNoPair = 9;
    Info info{}, outsideInfo{}, badInfo{}, noSecondInfo{};
    Data data{};
    float centreX = 0, centreY = 0;
    uint32_t width = 0;
    sDistortionParams raw{};
    Info teleInfo{};
    int swideSecond = 9;
    size_t swideWarned = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelWarning);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        CModuleSensor wide(true, true, true), tele(true, false, false), swide(true, false, false);
        CModuleSensor* sensors[3] = {&wide, &tele, &swide};
        for (uint32_t m = 0; m < 3; ++m)
            w.Member(m)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(sensors[m]));
        // Before the pairs no overlay centre can be given.
        overlayNoPair = DataCommand(w, 0, 1, data);
        for (uint32_t m = 0; m < 2; ++m) {
            WrapperCommand(w, 4, w.ChannelOfCamera(m), 0, 0);  // configuration 0: the model's sensor size
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
            ZIV_scheduler_pause(1000);
        }
        okInfo = InfoCommand(w, 0, 0, info);
        // The tele's [R | t] in the pair (no rotation, no offset here).
        InfoCommand(w, 1, 0, teleInfo);
        outside = InfoCommand(w, 2, 0, outsideInfo);
        badType = InfoCommand(w, 0, 7, badInfo);
        noSecond = InfoCommand(w, 1, 1, noSecondInfo);
        // The super-wide's missing second set only warns.
        const size_t warnedBefore = Camera::count("WRN: CImageCaptureRidezMultiSyncCams");
        swideSecond = DataCommand(w, 4, 1, data);
        swideWarned = Camera::count("WRN: CImageCaptureRidezMultiSyncCams") - warnedBefore;
        okData = DataCommand(w, 0, 0, data);
        sDistortionParams pr;
        memcpy(&pr, data.params, sizeof pr);
        centreX = pr.principal[0], centreY = pr.principal[1], width = pr.sensorWidth;
        uint32_t role = 1, pair = dist->GetFirstPairByCamLensType(0, 1, true);
        if (pair == kDistNone) role = 0, pair = dist->GetFirstPairByCamLensType(0, 0, true);
        dist->GetDistortionParams(pair, role, &raw, kDistNone);
        for (uint32_t m = 0; m < 2; ++m) w.ChannelStop(m, -1);
        for (uint32_t m = 0; m < 3; ++m) w.Member(m)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    EXPECT_EQ(overlayNoPair, -1);  // the stand-in pair has no overlay
    EXPECT_EQ(Camera::count("Get param failed (overlay)"), 1u);
    EXPECT_EQ(okInfo, 0);
    EXPECT_EQ(info.w[0], 4200000);
    EXPECT_EQ(info.w[1], 3000000);
    EXPECT_EQ(info.w[7], 125000);
    for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(teleInfo.w[dist_replies::kInfoStaticAt + 4 * r + k], r == k ? 1000000 : 0) << r << k;
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(Camera::count("Camera 2147483647 out of range"), 1u);
    for (int32_t x : outsideInfo.w) EXPECT_EQ(x, 0);
    EXPECT_EQ(badType, -1);
    EXPECT_EQ(Camera::count("Invalid type: 7"), 1u);
    for (int32_t x : badInfo.w) EXPECT_EQ(x, 0);
    EXPECT_EQ(noSecond, -1);
    EXPECT_EQ(Camera::count("Distortion get fail; 1; Module"), 1u);
    for (int32_t x : noSecondInfo.w) EXPECT_EQ(x, 0);
    EXPECT_EQ(swideSecond, -1);
    EXPECT_GE(swideWarned, 1u);
    EXPECT_EQ(okData, 0);
    EXPECT_EQ(GetDouble(data.cal, offsetof(sDistortionCompact, efl)), 4.2);
    EXPECT_EQ(GetDouble(data.ext, 4), -0.5);
    EXPECT_EQ(GetDouble(data.ext, 76), -0.25);
    // Binned across, not down: only the centre's x moves towards the middle.
    EXPECT_EQ(width, 1920u);
    EXPECT_NE(raw.principal[0], 960.0f);
    EXPECT_FLOAT_EQ(centreX, 960.0f + (raw.principal[0] - 960.0f) / 2.0f);
    EXPECT_FLOAT_EQ(centreY, raw.principal[1]);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A capture start begins its camera's pair model afresh (the super-wide
// is lens 1 of the wide-super-wide pair), and names the pair while it is
// not made. A configuration gives the pair its lens's size.
TEST(CaptureSync, ACaptureStartResetsTheCamerasPairModel) {
    Rig c;
    float scaleBefore = 0, scaleAfter = 0;
    uint16_t sequenceAfter = 9;
    uint32_t width = 0;
    size_t missingBefore = 9;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelWarning);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        // The super-wide's start without its sensor (a capture start
        // needs no sensor to reach the model).
        WrapperCommand(w, 7, 4, 0, 0);
        missingBefore = Camera::count("Reset: Pair 1 WideSWide not instantiated");
        CModuleSensor wide(true, false, false), swide(true, false, false);
        const uint32_t members[2] = {0, 2};
        CModuleSensor* sensors[2] = {&wide, &swide};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t m = members[k];
            w.Member(m)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(sensors[k]));
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
            ZIV_scheduler_pause(1000);
        }
        WrapperCommand(w, 4, 4, 0, 0);
        w.Member(2)->AttachDevice(eDeviceImageSensor, nullptr);
        CDistDrv* pair = dist->Pair(LENS_PAIR_WIDE_SWIDE);
        sDistortion d{};
        if (pair) {
            pair->UpdatePrincipalOffsetAndPFLScale(1.0f, 2.0f, 3.0f, 7, 1);
            pair->GetDistortionParams(1, &d);
            scaleBefore = d.flScale;
            WrapperCommand(w, 7, 4, 0, 0);
            pair->GetDistortionParams(1, &d);
            scaleAfter = d.flScale, sequenceAfter = d.frameSequence, width = d.sensorWidth;
        }
        w.ChannelStop(0, -1);
        w.ChannelStop(2, -1);
        w.Member(0)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    EXPECT_EQ(missingBefore, 1u);
    EXPECT_NE(scaleBefore, 1.0f);
    EXPECT_EQ(scaleAfter, 1.0f);
    EXPECT_EQ(sequenceAfter, 0u);
    EXPECT_EQ(width, 1920u);
}

// Synchronised, a frame master's frame end before any frame start of its
// stream is dropped with its line.
TEST(CaptureSync, AFrameEndWithoutAFrameStartIsDropped) {
    Rig c;
    int r = 9;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelWarning);
        WrapperCommand(w, 90, 0, 1331, 3);
        r = w.SignalProcessor(w.Member(0)->Signal(sigFrameDone));
        WrapperCommand(w, 90, 0, 1331, 2);
        w.SignalProcessor(w.Member(0)->Signal(sigFrameDone));
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Camera::count("Spurious FVSync irq without RVSync, ignore!!"), 1u);
}

}  // namespace
}  // namespace camtest

#include "camera/foundation/records/frame_meta.h"

namespace camtest {
namespace {

// Each frame's distortion blocks: the camera's own model (a super-wide
// frame processed at half its sensor's width is scaled by 2 in it) and the
// model of the pair linking it to the frame master: with the wide leading
// the super-wide carries the wide-super-wide pair as its lens 1 and the
// wide none; with the super-wide leading the wide carries that pair as
// lens 0; with the tele leading the wide's pair (tele-wide) is not made,
// and the super-wide still carries its own pair with the wide as lens 1.
TEST(CaptureSync, EachFrameCarriesTheDistortionOfItsPairToTheFrameMaster) {
    Rig c;
    struct Seen {
        uint8_t own, pairValid, pair, role;
        float scale;
    };
    std::vector<Seen> seen;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        w.DbgLevelSet(kDbgLevelWarning);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        CModuleSensor wide(true, false, false), swide(true, false, false);
        const uint32_t members[2] = {0, 2};
        CModuleSensor* sensors[2] = {&wide, &swide};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t m = members[k];
            w.Member(m)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(sensors[k]));
            WrapperCommand(w, 4, w.ChannelOfCamera(m), 0, 0);
            w.ChannelStartAsync(m);
            w.WaitForAsyncStartDone(w.ChannelOfCamera(m));
            ZIV_scheduler_pause(1000);
        }
        auto* rec = new sMetaData{};
        auto frame = [&](uint32_t camera, uint16_t width) {
            memset(rec, 0, sizeof *rec);
            rec->width = width, rec->height = 540;
            w.DistortionMetaWrite(camera, rec);
            seen.push_back({rec->distortion.valid, rec->pairDistortion.valid, rec->pairDistortion.pair,
                            rec->pairDistortion.role, rec->distortion.scale});
        };
        frame(2, 960);
        frame(0, 1920);
        WrapperCommand(w, 90, 4, 1334, 4);  // the super-wide leads (nothing streams: at once)
        frame(0, 1920);
        frame(2, 960);
        WrapperCommand(w, 90, 1, 1334, 1);
        frame(0, 1920);
        frame(2, 960);
        delete rec;
        w.ChannelStop(0, -1);
        w.ChannelStop(2, -1);
        for (uint32_t m : members) w.Member(m)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].own, 1);
    EXPECT_FLOAT_EQ(seen[0].scale, 2.0f);
    EXPECT_EQ(seen[0].pairValid, 1);
    EXPECT_EQ(seen[0].pair, LENS_PAIR_WIDE_SWIDE);
    EXPECT_EQ(seen[0].role, 1);
    EXPECT_EQ(seen[1].own, 1);
    EXPECT_EQ(seen[1].pairValid, 0);
    EXPECT_EQ(seen[2].pairValid, 1);
    EXPECT_EQ(seen[2].pair, LENS_PAIR_WIDE_SWIDE);
    EXPECT_EQ(seen[2].role, 0);
    EXPECT_EQ(seen[3].pairValid, 1);
    EXPECT_EQ(seen[3].role, 1);
    EXPECT_EQ(seen[4].pairValid, 0);
    EXPECT_EQ(seen[5].pairValid, 1);  // the super-wide's link to a leading tele: its own pair
    EXPECT_EQ(seen[5].pair, LENS_PAIR_WIDE_SWIDE);
    EXPECT_EQ(seen[5].role, 1);
    EXPECT_EQ(Camera::count("GetDistortionParams: Pair 0 TeleWide not instantiated Type 1"), 1u);
}

}  // namespace
}  // namespace camtest
