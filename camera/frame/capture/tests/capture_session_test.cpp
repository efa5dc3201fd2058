// A stream of channel 4 on the Kaltro board (0x100E3), as the channel
// lifecycle drives it: the multi-sync wrapper installs its cameras, channel
// 4 finds the simulated sensor behind the bridge chip on bus 5, and the
// capture commands start it through CSI-2 port 0 and sensor interface 0.
// The checks are the models' records: the PHY's test writes, the
// receiver's and the interface's registers, the sensor's frames.
#include <string.h>

#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/mipi_csi2.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"
#include "framework/statemachine/fsm.h"
#include "sim/devices/serial_link_receiver.h"
#include "sim/devices/sim_sensor_regs.h"

namespace camtest {
namespace {

constexpr uint32_t kKaltro = 0x100E3;
constexpr uint64_t kChannel = 4;
constexpr uint32_t kMember = 2;  // channel 4 is the wrapper's third camera
constexpr uint64_t kFrameUs = 40000;

// Three filters' signals and the wrapper's: more than the camera rig's
// small signal budget.
struct Rig : Camera {
    static constexpr sResourceConfiguration kPools = {64, 1024, 512, 1024, 512, 64, 32};
    Rig() { rig.poolConfig = kPools; }
};

// The configurator of a bridge board (`platform`) with the SPMI descriptor
// the host gives there, then the rear wrapper run; `body` gets the wrapper.
template <typename F>
void OnBridgeBoard(Rig& c, uint32_t platform, F body, uint64_t runUs = 6000000) {
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgs()[15] = static_cast<uint32_t>(kShared + 0x400);
            env->BootArgsCopied(64);
            FW_platformID = platform;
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

template <typename F>
void OnKaltro(Rig& c, F body, uint64_t runUs = 6000000) {
    OnBridgeBoard(c, kKaltro, body, runUs);
}

// The frame states the filter passes through, sampled every millisecond.
std::vector<uint32_t> Watch(const CImageCaptureCore& ic, uint64_t us) {
    std::vector<uint32_t> seen;
    for (uint64_t t = 0; t < us; t += 1000) {
        const uint32_t s = ic.FrameState();
        if (seen.empty() || seen.back() != s) seen.push_back(s);
        ZIV_scheduler_pause(1000);
    }
    return seen;
}

void StartChannel(CImageCaptureMultiCamWrapper& w) {
    w.ChannelStartAsync(kMember);
    w.WaitForAsyncStartDone(kChannel);
}

// The channel started and its member's capture streaming, errors logged
// only; null without the member.
CImageCaptureCoreRidez* StartStreaming(CImageCaptureRidezMultiSyncCams& w) {
    StartChannel(w);
    w.DbgLevelSet(kDbgLevelError);
    CImageCaptureCoreRidez* ic = w.Member(kMember);
    if (!ic) return nullptr;
    ic->CaptureStart(kChannel);
    ic->StreamingStart(kChannel);
    return ic;
}

TEST(CaptureSession, ChannelFourFindsTheSensorBehindTheBridge) {
    Rig c;
    bool sim = false, others = true;
    int32_t sif = -2;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        ASSERT_EQ(w.MemberCount(), 3u);
        CImageCaptureCoreRidez* ic = w.Member(kMember);
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->Channel(), kChannel);
        sim = ic->ImageSensorGet() && ic->ImageSensorGet()->IDGet() == simsensor::kChipIdValue;
        sif = ic->SifIndex();
        // Channel 0's bus (4) has nothing at the sensor's address: Kaltro's
        // list ends with the placeholder.
        others = w.Member(0)->ImageSensorGet() && w.Member(0)->ImageSensorGet()->IDGet() == 0xBEEF;
        EXPECT_EQ(w.MapToRCAMId(4), 2);
        EXPECT_EQ(w.MapToRCAMId(2), -1);
        EXPECT_NE(w.Interface(kMember).mipi, nullptr);
        EXPECT_EQ(w.Interface(0).mipi, nullptr);  // a serial-link channel
    });
    EXPECT_TRUE(sim);
    EXPECT_TRUE(others);
    EXPECT_EQ(sif, 0);
}

// What the stream controller reads of the sensor: the hardware
// information (sensor data at 0, first-pixel type u16 at 10, gain factors
// 2 x u16 at 16, the absolute-calibration byte at 24, the sensor id u32
// at 28) and configuration 0's raw levels (format u32 at 24, black u16 at
// 28, white u32 at 32).
TEST(CaptureSession, TheRecordsNameTheSensorsMosaicGainsAndLevels) {
    Rig c;
    uint8_t hw[256], cfg[512] = {}, withLens[256] = {};
    uint32_t hwResult = 1, cfgResult = 1;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(kMember);
        ASSERT_NE(ic, nullptr);
        hwResult = ic->HwInfoGet(kChannel, reinterpret_cast<sCICHwInfo*>(hw), false);
        ic->LensControllerFocusSet(true);
        ic->HwInfoGet(kChannel, reinterpret_cast<sCICHwInfo*>(withLens), false);
        ic->LensControllerFocusSet(false);
        cfgResult = ic->ConfigurationGet(kChannel, 0, reinterpret_cast<sCICConfigurationGet*>(cfg), 0);
    });
    auto u16 = [](const uint8_t* p, uint32_t at) { return static_cast<uint32_t>(p[at] | p[at + 1] << 8); };
    auto u32 = [&](const uint8_t* p, uint32_t at) { return u16(p, at) | u16(p, at + 2) << 16; };
    EXPECT_EQ(hwResult, 0u);
    EXPECT_EQ(hw[0], 1);
    EXPECT_EQ(u16(hw, 10), 1u);  // GRBG: Gr first
    EXPECT_EQ(u16(hw, 16), 0x4000u);
    EXPECT_EQ(u16(hw, 18), 0x4000u);
    EXPECT_EQ(hw[24], 1);
    EXPECT_EQ(u32(hw, 28), static_cast<uint32_t>(simsensor::kChipIdValue));
    // The focus actuator's bit (u32 at 76): none here, one where the lens
    // controller drives the channel's actuator.
    EXPECT_EQ(u32(hw, 76), 0u);
    EXPECT_EQ(u32(withLens, 76), 1u);
    EXPECT_EQ(cfgResult, 0u);
    EXPECT_EQ(u32(cfg, 12), 640u);
    EXPECT_EQ(u32(cfg, 24), 1u);  // RAW10
    EXPECT_EQ(u16(cfg, 28), 64u);
    EXPECT_EQ(u32(cfg, 32), 1023u);
}

struct Stream {
    std::vector<uint32_t> states, stopStates;
    uint32_t rate = 0, frames = 0, stateAfterStop = 0, stateAtStop = 0, sifFormat = 0, rxFormat = 0, rxSize = 0;
    int32_t frameCount = -2;
    uint32_t meta = 0, sensorCounter = 0, sentAtQuery = 0, infoClock = 0, infoRate = 0;
    int32_t infoFrames = -2;
    std::vector<std::pair<uint32_t, uint32_t>> phy;
};

// Start, frames for `us`, stop and the full-stop wait.
Stream RunStream(Rig& c, CImageCaptureMultiCamWrapper& w, uint64_t us) {
    Stream s;
    CImageCaptureCoreRidez* ic = w.Member(kMember);
    if (!ic) return s;
    c.board.csi(0).clear_test_writes();
    EXPECT_EQ(ic->CaptureStart(kChannel), 0u);
    EXPECT_EQ(ic->StreamingStart(kChannel), 0u);
    s.rate = ic->FrameRateQ8();
    s.phy = c.board.csi(0).test_writes();
    s.rxFormat = c.board.csi(0).ctrl(0x28) & 0xFF;
    s.rxSize = c.board.csi(0).ctrl(0x30);
    s.sifFormat = (c.board.isp().reg(0x48034) >> 8) & 0xF;  // SIF 0, bank 1 (channel 4's first window)
    s.states = Watch(*ic, us);
    s.meta = static_cast<uint32_t>(ic->MetaDataSizeGet(kChannel));
    uint32_t counter = 0;
    ic->SensorFrameCntGet(kChannel, reinterpret_cast<sCICSensorFrameCnt*>(&counter));
    s.sensorCounter = counter;
    s.sentAtQuery = c.board.csi_sensor().frames_sent();
    uint8_t info[20] = {};
    ic->InfoGet(kChannel, reinterpret_cast<sCICInfo*>(info));
    memcpy(&s.infoFrames, info, 4);
    memcpy(&s.infoClock, info + 4, 4);
    memcpy(&s.infoRate, info + 12, 4);
    EXPECT_EQ(ic->CapturePrepareToStop(kChannel), 0u);
    s.stateAtStop = ic->FrameState();
    EXPECT_EQ(ic->WaitForFullStop(kChannel, -1), 0u);
    s.stateAfterStop = ic->FrameState();
    // The full stop's answer finds the machine where the stop ended.
    EXPECT_EQ(ic->Machine().State(), CCaptureMachine::kStateIdle);
    s.frames = c.board.csi_sensor().frames_sent();
    s.frameCount = ic->FrameCount();
    return s;
}

TEST(CaptureSession, AStartProgramsTheLinkAndFramesMoveTheStates) {
    Rig c;
    Stream s;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        StartChannel(w);
        s = RunStream(c, w, 5 * kFrameUs - kFrameUs / 2);  // the stop between two frames
    });
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    ASSERT_GE(s.phy.size(), 6u);
    EXPECT_EQ(W(s.phy.begin(), s.phy.begin() + 6),
              (W{{0x002, 5}, {0x001, 0x20}, {0x0E0, 0x88}, {0x0E1, 0x01}, {0x607, 0x3F}, {0x807, 0x3F}}));
    EXPECT_EQ(s.rxFormat, 1u);
    EXPECT_EQ(s.rxSize, 480u << 16 | 640u);
    EXPECT_EQ(s.sifFormat, 1u);
    EXPECT_EQ(s.rate, 6400u);
    EXPECT_EQ(s.meta, 17308u);
    // The sensor's own frame counter, read over the bridged bus, and the
    // filter's information record.
    EXPECT_EQ(s.sensorCounter, s.sentAtQuery & 0xFF);
    EXPECT_EQ(static_cast<uint32_t>(s.infoFrames + 1), s.sentAtQuery);
    EXPECT_EQ(s.infoClock, 24000000u);
    EXPECT_EQ(s.infoRate, 0u);  // the rate is the current frame record's, and no record pool is bound here
    // Started, then each frame: readout, done.
    ASSERT_GE(s.states.size(), 5u);
    EXPECT_EQ(s.states[0], 1u);
    for (size_t i = 1; i < s.states.size(); ++i) EXPECT_EQ(s.states[i], i % 2 ? 2u : 3u) << i;
    EXPECT_EQ(s.stateAtStop, 4u);
    EXPECT_EQ(s.stateAfterStop, 5u);
    EXPECT_GE(s.frames, 5u);
    EXPECT_EQ(static_cast<uint32_t>(s.frameCount + 1), s.frames);
    EXPECT_EQ(Camera::count("Sensor frm cnt: " + std::to_string(s.frames) + "\n"), 1u);
    EXPECT_EQ(Camera::count("Frame done timeout"), 0u);
}

// Each frame is a rising sync and a frame end to the main machine, a
// collected DMA a DMA done; the stop takes it back to idle and `info`
// counts them.
TEST(CaptureSession, EveryFramePostsItsSyncFrameEndAndDmaDoneToTheMachine) {
    Rig c;
    uint32_t sync = 0, end = 0, dma = 0, starts = 0, stops = 0;
    int stateStreaming = -2, stateStopped = -2, sideFlash = -2, sideReplay = -2;
    std::string info;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = StartStreaming(w);
        ASSERT_NE(ic, nullptr);
        ZIV_scheduler_pause(6 * kFrameUs + kFrameUs / 2);
        stateStreaming = ic->Machine().State();
        ic->CapturePrepareToStop(kChannel);
        ic->WaitForFullStop(kChannel, -1);
        ZIV_scheduler_pause(2 * kFrameUs);
        const CCaptureMachine& m = ic->Machine();
        stateStopped = m.State();
        sync = m.EventCount(CCaptureMachine::evFrameStart);
        end = m.EventCount(CCaptureMachine::evFrameEnd);
        dma = m.EventCount(CCaptureMachine::evDmaDone);
        starts = m.EventCount(CCaptureMachine::evStreamingStarted);
        stops = m.EventCount(CCaptureMachine::evStop);
        sideFlash = ic->SideMachines().State(CCaptureSideMachines::eFlash);
        sideReplay = ic->SideMachines().State(CCaptureSideMachines::eReplay);
        fwtest::gPrinted.clear();
        ic->Info();
        info = fwtest::gPrinted;
    });
    EXPECT_EQ(sideFlash, 0);
    EXPECT_EQ(sideReplay, 0);
    EXPECT_NE(info.find("side machines: FSMFlash 0/0"), std::string::npos) << info;
    EXPECT_GE(sync, 6u);
    EXPECT_GE(end + 1, sync);
    EXPECT_LE(end, sync + 1);
    EXPECT_GE(dma, 1u);  // only frames whose DMAs were collected
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(stops, 1u);
    EXPECT_NE(stateStreaming, CCaptureMachine::kStateIdle);
    EXPECT_NE(stateStreaming, -1);
    EXPECT_EQ(stateStopped, CCaptureMachine::kStateIdle);
    EXPECT_NE(info.find("FSM: state 15"), std::string::npos) << info;
    EXPECT_NE(info.find(" 32:" + std::to_string(sync)), std::string::npos) << info;
    EXPECT_NE(info.find(" 19:" + std::to_string(end)), std::string::npos) << info;
}

TEST(CaptureSession, ASecondStartRunsAgain) {
    Rig c;
    Stream a, b;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        StartChannel(w);
        a = RunStream(c, w, 3 * kFrameUs - kFrameUs / 2);
        b = RunStream(c, w, 3 * kFrameUs - kFrameUs / 2);
    });
    EXPECT_EQ(a.stateAfterStop, 5u);
    EXPECT_EQ(b.stateAfterStop, 5u);
    ASSERT_GE(b.states.size(), 3u);
    EXPECT_EQ(b.states[0], 1u);
    EXPECT_EQ(b.states[1], 2u);
    EXPECT_EQ(static_cast<uint32_t>(b.frameCount + 1), b.frames);  // counted from 0 again
}

TEST(CaptureSession, AStopBeforeAnyFrameEndsAtOnce) {
    Rig c;
    uint32_t state = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        StartChannel(w);
        CImageCaptureCoreRidez* ic = w.Member(kMember);
        ASSERT_NE(ic, nullptr);
        ic->CaptureStart(kChannel);
        // No stream start: the sensor never sends.
        ic->CapturePrepareToStop(kChannel);
        state = ic->FrameState();
        ic->WaitForFullStop(kChannel, -1);
    });
    EXPECT_EQ(state, 5u);
}

// A stop less than 0.3 s after the streaming start is told at the
// warning level, unless the next start's exposure information carries
// index 2; a longer stream is not.
TEST(CaptureSession, AStopSoonAfterTheStreamingStartIsToldUnlessItsIndexIsTwo) {
    const struct {
        uint64_t us;
        uint32_t index;
        size_t told;
    } cases[] = {{3 * kFrameUs, 0, 1}, {3 * kFrameUs, 2, 0}, {9 * kFrameUs, 0, 0}};
    for (const auto& k : cases) {
        Rig c;
        OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
            CImageCaptureCoreRidez* ic = StartStreaming(w);
            ASSERT_NE(ic, nullptr);
            ic->DbgLevelSet(kDbgLevelWarning);
            // For the next start: exposure 8000 us, 30 fps, the index third.
            uint32_t info[4] = {2u << 28 | 0x100, 30u << 16 | 8000, k.index, 0};
            ic->DataProcessor(0, sizeof info, info);
            ZIV_scheduler_pause(k.us);
            ic->CapturePrepareToStop(kChannel);
            ic->WaitForFullStop(kChannel, -1);
        });
        EXPECT_EQ(Camera::count(": very short start-stop duraton  ("), k.told) << k.us << " " << k.index;
        EXPECT_EQ(Camera::count(" seconds, fc "), k.told);
    }
}

// Frames that stop coming while a stop waits for its frame end: the
// frame-done watchdog completes the stop, and the full-stop wait returns.
TEST(CaptureSession, AStopWhoseFramesNoLongerComeEndsAtTheWatchdog) {
    Rig c;
    uint32_t atStop = 0, after = 0, waited = 9;
    int machineAtStop = -2, machineAfter = -2;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = StartStreaming(w);
        ASSERT_NE(ic, nullptr);
        ZIV_scheduler_pause(3 * kFrameUs);
        // The link goes down: no frame reaches the interface any more.
        c.board.csi_phy().poke(0x08, 0);
        ZIV_scheduler_pause(kFrameUs);
        ic->CapturePrepareToStop(kChannel);
        atStop = ic->FrameState();
        machineAtStop = ic->Machine().State();
        waited = ic->WaitForFullStop(kChannel, 2000);
        after = ic->FrameState();
        machineAfter = ic->Machine().State();
    });
    EXPECT_EQ(atStop, 4u);
    EXPECT_NE(machineAtStop, CCaptureMachine::kStateIdle);
    EXPECT_EQ(machineAfter, CCaptureMachine::kStateIdle);  // the time-out ended the machine's stop too
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(after, 5u);
    EXPECT_EQ(Camera::count("Frame done timeout! rvsync"), 1u);
    EXPECT_EQ(Camera::count("Aborting @"), 1u);
    // The time-out's sensor report and one stop: the machine's end of the
    // stop and the filter's do not both stop the sensor.
    EXPECT_EQ(Camera::count("Sensor frm cnt: "), 2u);
    // The wrapper names the member and dumps what its sensor saw.
    EXPECT_EQ(Camera::count("ch 4 Frame done timeout! frameCount = "), 1u);
    EXPECT_GE(Camera::count("[RVSync] \t->         ts: ["), 1u);
}

// With errors handled, frames that stop coming mid-stream restart the
// stream at the time-out; a link that stays down sends no frame after it
// either, and the host's stop still ends at the watchdog, in idle.
TEST(CaptureSession, ALinkThatStaysDownWithErrorsHandledRestartsOnceAndTheStopStillEnds) {
    Rig c;
    uint32_t waited = 9, recoveries = 9;
    int machineAfter = -2;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = StartStreaming(w);
        ASSERT_NE(ic, nullptr);
        ic->PropertyAccess(0x500, 1, true);
        ZIV_scheduler_pause(3 * kFrameUs);
        c.board.csi_phy().poke(0x08, 0);
        ZIV_scheduler_pause(8 * kFrameUs);
        recoveries = ic->MipiRecoveryCount();
        ic->CapturePrepareToStop(kChannel);
        waited = ic->WaitForFullStop(kChannel, 2000);
        machineAfter = ic->Machine().State();
    });
    EXPECT_EQ(recoveries, 1u);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(machineAfter, CCaptureMachine::kStateIdle);
}

// An error of the interface's input mid-stream reaches the filter through
// the line's dispatch: counted and logged with its status, and the frames
// go on.
TEST(CaptureSession, AnInterfaceErrorMidStreamIsCountedAndTheStreamGoesOn) {
    Rig c;
    uint32_t errors = 9, before = 0, after = 0;
    bool raised = false;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = StartStreaming(w);
        ASSERT_NE(ic, nullptr);
        ZIV_scheduler_pause(2 * kFrameUs + kFrameUs / 2);
        raised = c.board.sifs().inject_error(0, 1u << 6);
        before = static_cast<uint32_t>(ic->FrameCount());
        ZIV_scheduler_pause(2 * kFrameUs);
        after = static_cast<uint32_t>(ic->FrameCount());
        errors = ic->SifErrorCount();
        ic->CapturePrepareToStop(kChannel);
        ic->WaitForFullStop(kChannel, -1);
    });
    EXPECT_TRUE(raised);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(Camera::count("ch 4: SIF errors: Irq=0x40"), 1u);
    EXPECT_EQ(after, before + 2);
}

// A MIPI error (property 0x501) marks the frame; the receiver reports its
// error words only while the debug-control word's low four bits ask for it.
TEST(CaptureSession, TheReceiverReportsMipiErrorsOnlyWhenTheDebugControlAsks) {
    for (const uint32_t control : {0u, 1u, 0x10u}) {
        Rig c;
        OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
            StartChannel(w);
            CImageCaptureCoreRidez* ic = w.Member(kMember);
            ASSERT_NE(ic, nullptr);
            ASSERT_NE(w.Interface(kMember).mipi, nullptr);
            w.Interface(kMember).mipi->DbgLevelSet(kDbgLevelError);
            ic->PropertyAccess(0x500, control, true);
            ic->PropertyAccess(0x501, 0, true);
            ZIV_scheduler_pause(1000);
        });
        EXPECT_EQ(Camera::count("MIPI error ("), control == 1 ? 1u : 0u) << control;
    }
}

constexpr int kFrameProcessed = 37;

// With errors handled, a MIPI error mid-stream restarts the stream at the
// next frame end: the frame in flight is lost, the sensor stopped and
// started again on its configuration, and after two frame ends the frames
// are processed again. Without handling the error is only marked.
TEST(CaptureSession, AMipiErrorWithErrorsHandledRestartsTheStreamAndTheFramesGoOn) {
    for (const uint32_t control : {0u, 1u}) {
        Rig c;
        uint32_t recoveries = 9, machineRecoveries = 9, sentBefore = 0, sentAfter = 0;
        int stateAfter = -1;
        OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
            CImageCaptureCoreRidez* ic = StartStreaming(w);
            ASSERT_NE(ic, nullptr);
            ic->PropertyAccess(0x500, control, true);
            ZIV_scheduler_pause(3 * kFrameUs + kFrameUs / 2);
            ic->PropertyAccess(0x501, 0, true);
            ZIV_scheduler_pause(4 * kFrameUs);
            sentBefore = ic->Machine().EventCount(kFrameProcessed);
            ZIV_scheduler_pause(4 * kFrameUs);
            sentAfter = ic->Machine().EventCount(kFrameProcessed);
            recoveries = ic->MipiRecoveryCount();
            machineRecoveries = ic->Machine().Recoveries();
            stateAfter = ic->Machine().State();
            ic->CapturePrepareToStop(kChannel);
            ic->WaitForFullStop(kChannel, -1);
        });
        EXPECT_EQ(recoveries, control) << control;
        EXPECT_EQ(machineRecoveries, control) << control;
        EXPECT_EQ(Camera::count("Perform error recovery (1)"), control) << control;
        // The restart's stop and the last one.
        EXPECT_EQ(Camera::count("Sensor frm cnt: "), 1u + control) << control;
        EXPECT_GE(sentAfter, sentBefore + 3) << control;
        EXPECT_NE(stateAfter, 13) << control;
        EXPECT_NE(stateAfter, 14) << control;
    }
}

// An error the receiver reports at a frame's start is a link error while
// errors are handled: the stream restarts at the next frame end. Not
// handled, it is only counted.
TEST(CaptureSession, AReceiverErrorAtAFramesStartIsALinkErrorWhileErrorsAreHandled) {
    for (const uint32_t control : {0u, 1u}) {
        Rig c;
        uint32_t recoveries = 9, linkErrors = 9;
        OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
            CImageCaptureCoreRidez* ic = StartStreaming(w);
            ASSERT_NE(ic, nullptr);
            ic->PropertyAccess(0x500, control, true);
            ZIV_scheduler_pause(3 * kFrameUs + kFrameUs / 2);
            c.board.csi(0).inject(0, 1u << 4);
            ZIV_scheduler_pause(4 * kFrameUs);
            recoveries = ic->MipiRecoveryCount();
            linkErrors = ic->Machine().EventCount(CCaptureMachine::evLinkError);
            ic->CapturePrepareToStop(kChannel);
            ic->WaitForFullStop(kChannel, -1);
        });
        EXPECT_EQ(linkErrors, control) << control;
        EXPECT_EQ(recoveries, control) << control;
    }
}

// The group's out-of-sync restart starts the configuration again without a
// stop: the sensor is not stopped, and the frames go on.
TEST(CaptureSession, AnOutOfSyncRestartStartsAgainWithoutAStopAndTheFramesGoOn) {
    Rig c;
    uint32_t before = 0, after = 0;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = StartStreaming(w);
        ASSERT_NE(ic, nullptr);
        ZIV_scheduler_pause(3 * kFrameUs + kFrameUs / 2);
        ic->OutOfSyncErrorRecoverStart();
        ZIV_scheduler_pause(2 * kFrameUs);
        before = ic->Machine().EventCount(kFrameProcessed);
        ZIV_scheduler_pause(4 * kFrameUs);
        after = ic->Machine().EventCount(kFrameProcessed);
        ic->CapturePrepareToStop(kChannel);
        ic->WaitForFullStop(kChannel, -1);
    });
    EXPECT_EQ(Camera::count("Perform error recovery start fc("), 1u);
    EXPECT_EQ(Camera::count("Sensor frm cnt: "), 1u);  // the last stop alone
    EXPECT_GE(after, before + 3);
}

// The stop switches a compressed raw output off with its compression, a
// plain one with its enable (and the pixel path's output with it).
TEST(CaptureSession, TheStopSwitchesTheRawOutputOffAsItWasConfigured) {
    for (const bool compressed : {false, true}) {
        Rig c;
        uint8_t cmpAfter = 9;
        bool enabledAfter = true;
        OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
            StartChannel(w);
            CImageCaptureCoreRidez* ic = w.Member(kMember);
            ASSERT_NE(ic, nullptr);
            EXPECT_EQ(
                ic->SensorInterfaceConfig(kChannel, kFEPixel14, static_cast<eFEPixelPackType>(0), compressed, false),
                0u);
            EXPECT_EQ(ic->CaptureStart(kChannel), 0u);
            EXPECT_EQ(ic->StreamingStart(kChannel), 0u);
            auto* dma = static_cast<CDMADrvRidezDst*>(ic->SensorInterface()->OutputDMAGet());
            ZIV_scheduler_pause(kFrameUs);
            dma->CmpEnable(true);  // as a compressed arm leaves it
            ic->CapturePrepareToStop(kChannel);
            ic->WaitForFullStop(kChannel, -1);
            dma->CmpEnableGet(&cmpAfter);
            enabledAfter = dma->Enabled();
        });
        EXPECT_EQ(cmpAfter, compressed ? 0 : 1) << compressed;
        EXPECT_FALSE(enabledAfter) << compressed;
    }
}

// K71x's front camera, channel 2: the IMX414 on bus 0 behind ISP GPIO line
// 4, its two lanes through receiver controller 2 and back end 2 into SIF 2,
// hosted here by a wrapper of the front pair's channels.
constexpr uint32_t kK71x = 0xE4;
constexpr uint64_t kFront = 2;
constexpr uint64_t kFrontFrameUs = 33333;

// K71x's configurator, then a wrapper `name` of `members` cameras from
// channel `base` run; `body` gets the wrapper.
template <typename F>
void OnK71x(Rig& c, const char* name, uint64_t base, uint32_t members, F body, uint64_t runUs = 6000000,
            CLensService** lens = nullptr) {
    c.board.wire_platform(kK71x);
    c.run(
        [&] {
            mapShared();
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = kK71x;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            // A lens service holding a host item for any module, when asked.
            if (lens) {
                *lens = new CLensService("lens", nullptr, 0, 0);
                const uint8_t anyModule[CLensService::kSetBytes] = {};
                (*lens)->SetLensCalibrationInfo(0, anyModule);
            }
            auto* w = new CImageCaptureRidezMultiSyncCams(name, nullptr, 40, base, members);
            w->Run(false);
            body(*w);
            delete w;
            if (lens) delete *lens;
            delete sc;
            delete env;
        },
        runUs);
}

// The reset that reads the rear module tells the lens service the module:
// a host item for any module is matched to the IMX405's. Each of its
// configurations' records names the sensor's binning type (byte 22) beside
// the binning bytes (20, 21): 1 for a binned one.
TEST(CaptureSession, K71xRearModuleReachesTheLensServiceAndTheRecordsNameTheBinningType) {
    Rig c;
    CLensService* lens = nullptr;
    bool calibrated = false;
    std::vector<std::vector<uint8_t>> records;
    OnK71x(
        c, "ICWrapperMultiSyncCams", 0, 3,
        [&](CImageCaptureRidezMultiSyncCams& w) {
            w.ChannelStartAsync(0);
            w.WaitForAsyncStartDone(0);
            calibrated = lens->Calibrated(0);
            CImageCaptureCoreRidez* ic = w.Member(0);
            for (uint32_t i = 0; ic && i < 9; ++i) {
                alignas(8) uint8_t cfg[cfgrecord::kAfeBufferSizeAt + 4] = {};
                if (ic->ConfigurationGet(0, i, reinterpret_cast<sCICConfigurationGet*>(cfg),
                                         static_cast<eContextSwitchConfiguration>(-1)) == 0)
                    records.push_back({cfg[20], cfg[21], cfg[22]});
            }
        },
        6000000, &lens);
    EXPECT_TRUE(calibrated);
    EXPECT_EQ(Camera::count("Matched one here for the sensorId (405)"), 1u);
    ASSERT_EQ(records.size(), 9u);
    size_t binned = 0;
    for (const auto& r : records) {
        EXPECT_EQ(r[2], r[0] || r[1] ? 1 : 0);
        binned += r[2];
    }
    EXPECT_GT(binned, 0u);
}

template <typename F>
void OnK71xFront(Rig& c, F body, uint64_t runUs = 6000000) {
    OnK71x(c, "ICWrapperDualFront", kFront, 1, body, runUs);
}

TEST(CaptureSession, K71xFrontStreamsTheImx414OverTheSerialLink) {
    Rig c;
    uint64_t id = 0;
    int member = -2;
    std::vector<uint32_t> states;
    uint32_t after = 0, rxLanes = 0;
    int32_t frameCount = -2;
    bool linkUp = false;
    OnK71xFront(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(0);
        ASSERT_NE(ic, nullptr);
        member = w.MapToRCAMId(kFront);
        id = ic->ImageSensorGet() ? ic->ImageSensorGet()->IDGet() : 0;
        w.ChannelStartAsync(0);
        w.WaitForAsyncStartDone(kFront);
        EXPECT_EQ(ic->CaptureStart(kFront), 0u);
        EXPECT_EQ(ic->StreamingStart(kFront), 0u);
        linkUp = c.board.imx414().link_trained();
        rxLanes = c.board.serial_link().controller_lanes(sim::ZizazozBoard::kFrontController);
        states = Watch(*ic, 5 * kFrontFrameUs);
        EXPECT_EQ(ic->CapturePrepareToStop(kFront), 0u);
        EXPECT_EQ(ic->WaitForFullStop(kFront, -1), 0u);
        after = ic->FrameState();
        frameCount = ic->FrameCount();
    });
    EXPECT_EQ(member, 0);
    EXPECT_EQ(id, 0x414u);
    EXPECT_TRUE(linkUp);
    EXPECT_EQ(rxLanes, 2u);
    EXPECT_EQ(Camera::count("LPDP full link training done. 77"), 1u);
    EXPECT_EQ(Camera::count("FrontRGB: sensW: 3392, sensH: 2324\n"), 1u);  // mode 0
    // The sensor's rate reads saturated at 32 bits: the channel's 5.4 GHz holds.
    EXPECT_EQ(Camera::count("LinkTraining() with freq: 5400000000\n"), 1u);
    // Started, then each frame over the link: readout, done.
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0], 1u);
    for (size_t i = 1; i < states.size(); ++i) EXPECT_EQ(states[i], i % 2 ? 2u : 3u) << i;
    EXPECT_EQ(after, 5u);
    EXPECT_GE(c.board.link_frames(), 4u);
    EXPECT_EQ(static_cast<uint32_t>(frameCount + 1), c.board.link_frames());
    EXPECT_FALSE(c.board.serial_link().phy_powered(0));  // the stop takes the link down
    EXPECT_EQ(Camera::count("Frame done timeout"), 0u);
}

// The front IMX414's configuration records name each configuration's
// line length (3856 clocks, every mode's) while the part still holds its
// reset value (3392): the host's line time and the exposure's ticks per
// line come from here.
TEST(CaptureSession, K71xFrontRecordsNameTheConfigurationsLineLength) {
    Rig c;
    uint32_t resetLine = 0;
    std::vector<uint32_t> lines;
    OnK71xFront(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(0);
        ASSERT_NE(ic, nullptr);
        resetLine = ic->ImageSensorGet() ? ic->ImageSensorGet()->TotalHSizeGet() : 0;
        for (uint32_t i : {0u, 3u, 9u}) {
            alignas(8) uint8_t cfg[512] = {};
            if (ic->ConfigurationGet(kFront, i, reinterpret_cast<sCICConfigurationGet*>(cfg), 0) == 0)
                lines.push_back(static_cast<uint32_t>(cfg[0] | cfg[1] << 8));
        }
    });
    EXPECT_EQ(resetLine, 3392u);
    EXPECT_EQ(lines, (std::vector<uint32_t>{3856, 3856, 3856}));
}

// K71x's rear camera, channel 0: the IMX405 on bus 1 behind ISP GPIO line
// 5, its two lanes through receiver controller 0 and back end 0 into SIF 0,
// trained over its AUX channel; mode 0's full 4224 x 3176 frames every
// 16.67 ms.
TEST(CaptureSession, K71xRearStreamsTheImx405OverTheSerialLink) {
    Rig c;
    uint64_t id = 0;
    std::vector<uint32_t> states;
    uint32_t after = 0, rxLanes = 0, bypassBefore = 9, bypassAfter = 9;
    int32_t frameCount = -2;
    bool linkUp = false;
    OnK71x(c, "ICWrapperMultiSyncCams", 0, 3, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(0);
        ASSERT_NE(ic, nullptr);
        id = ic->ImageSensorGet() ? ic->ImageSensorGet()->IDGet() : 0;
        w.ChannelStartAsync(0);
        w.WaitForAsyncStartDone(0);
        EXPECT_EQ(ic->CaptureStart(0), 0u);
        EXPECT_EQ(ic->StreamingStart(0), 0u);
        linkUp = c.board.imx405().link_trained();
        rxLanes = c.board.serial_link().controller_lanes(sim::ZizazozBoard::kWideController);
        const sConnectivity* link = CSystemConfigurator::instance->ConnectivitiesGet(0);
        ASSERT_NE(link, nullptr);
        const uint64_t lane = sim::SerialLinkReceiver::lane_block(static_cast<unsigned>(link->lanes[0]));
        bypassBefore = c.board.serial_link().reg(lane) >> 29 & 1;
        states = Watch(*ic, 70000);
        bypassAfter = c.board.serial_link().reg(lane) >> 29 & 1;
        EXPECT_EQ(ic->CapturePrepareToStop(0), 0u);
        EXPECT_EQ(ic->WaitForFullStop(0, -1), 0u);
        after = ic->FrameState();
        frameCount = ic->FrameCount();
    });
    EXPECT_EQ(id, 0x405u);
    EXPECT_EQ(Camera::count("IMX405:IsAttached ID: 0x0405 ch 0"), 1u);
    EXPECT_TRUE(linkUp);
    EXPECT_EQ(rxLanes, 2u);
    // The equaliser bypass check at the link's first frame (bit 29 of the lane's first word).
    EXPECT_EQ(bypassBefore, 0u);
    EXPECT_EQ(bypassAfter, 1u);
    EXPECT_EQ(Camera::count("BackWide: sensW: 4224, sensH: 3176\n"), 1u);
    EXPECT_EQ(Camera::count("LPDP full link training passed!: 0x0000  0x4D"), 1u);
    const auto& sent = c.board.imx405().frames();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].frame_lines, 3608u);
    EXPECT_EQ(sent[0].line_pixels, 4712u);
    EXPECT_EQ(sent[0].period_ns / 1000, 16667u);
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0], 1u);
    for (size_t i = 1; i < states.size(); ++i) EXPECT_EQ(states[i], i % 2 ? 2u : 3u) << i;
    EXPECT_EQ(after, 5u);
    EXPECT_EQ(static_cast<uint32_t>(frameCount + 1), c.board.link_frames());
    EXPECT_FALSE(c.board.serial_link().phy_powered(0));  // the stop takes the link down
    EXPECT_EQ(Camera::count("Frame done timeout"), 0u);
}

// The stream records set the feature flags at the start (bit 15 the image,
// bits 0-2 the side-band streams 1-3) and name the side-band stream that
// starts: the first present of 3, 1, 2.
TEST(CaptureSession, TheStreamRecordsSetTheFeatureFlagsAndTheSideBandStream) {
    Rig c;
    uint32_t flags = 0;
    bool sidebands = false;
    OnK71xFront(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(0);
        ASSERT_NE(ic, nullptr);
        w.ChannelStartAsync(0);
        w.WaitForAsyncStartDone(kFront);
        EXPECT_EQ(ic->CaptureStart(kFront), 0u);
        sSensorStreamInfo* info = ic->ImageSensorGet()->StreamInfoGet();
        info->type[1].enable = 1;
        info->type[1].dataType = 11;
        info->type[3].enable = 1;
        info->type[3].size = 4096;
        EXPECT_EQ(ic->StreamingStart(kFront), 0u);
        flags = ic->FeatureFlags();
        // The channel's side-band outputs and input have their handlers
        // while it streams, and only they.
        const sConnectivity* conn = CSystemConfigurator::instance->ConnectivitiesGet(kFront);
        ASSERT_NE(conn, nullptr);
        for (uint32_t k = 0; k < CImageCaptureCoreRidez::kSideBands; ++k) {
            const bool out = static_cast<int32_t>(k) == conn->sideBand || static_cast<int32_t>(k) == conn->sideBandAlt;
            EXPECT_EQ(ic->SideBandOutHandle(k) != 0, out) << k;
            EXPECT_EQ(ic->SideBandInHandle(k) != 0, static_cast<int32_t>(k) == conn->sideBandIn) << k;
        }
        ZIV_scheduler_pause(2 * kFrontFrameUs);
        EXPECT_EQ(ic->CapturePrepareToStop(kFront), 0u);
        EXPECT_EQ(ic->WaitForFullStop(kFront, -1), 0u);
        for (uint32_t k = 0; k < CImageCaptureCoreRidez::kSideBands; ++k) {
            EXPECT_EQ(ic->SideBandOutHandle(k), 0u) << k;
            EXPECT_EQ(ic->SideBandInHandle(k), 0u) << k;
        }
        sidebands = conn->sideBandIn >= 0 && conn->sideBandIn <= 4;
        info->type[1] = {};
        info->type[3] = {};
    });
    EXPECT_EQ(flags, 0x8000u | 0x1u | 0x4u);
    EXPECT_TRUE(sidebands);  // the board gives the channel a side-band input
    EXPECT_EQ(Camera::count("FrontRGB StartDeviceStreaming: cfg 0 sdp 8005 ON size 4096 @"), 1u);
}

// The Y6x boards' BackWide IMX603 on channel 0, behind the bridge of SPMI
// bus 0: its link trained at the start, its frames over the serial link
// into SIF 0.
TEST(CaptureSession, Y6xWideStreamsTheImx603OverTheSerialLink) {
    Rig c;
    uint64_t id = 0;
    std::vector<uint32_t> states;
    uint32_t after = 0;
    int32_t frameCount = -2;
    unsigned sent = 0;
    OnBridgeBoard(c, 0xE0, [&](CImageCaptureRidezMultiSyncCams& w) {
        CImageCaptureCoreRidez* ic = w.Member(0);
        if (ic) {
            id = ic->ImageSensorGet() ? ic->ImageSensorGet()->IDGet() : 0;
            w.ChannelStartAsync(0);
            w.WaitForAsyncStartDone(0);
            EXPECT_EQ(ic->CaptureStart(0), 0u);
            EXPECT_EQ(ic->StreamingStart(0), 0u);
            states = Watch(*ic, 40000);
            EXPECT_EQ(ic->CapturePrepareToStop(0), 0u);
            EXPECT_EQ(ic->WaitForFullStop(0, -1), 0u);
            after = ic->FrameState();
            frameCount = ic->FrameCount();
            sent = c.board.link_frames();
        }
    });
    EXPECT_EQ(id, 0x603u);
    // The board's link has no AUX channel: the receiver paces the training.
    EXPECT_EQ(Camera::count("IMX603 Man Fast Link Training Passed"), 1u);
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0], 1u);
    for (size_t i = 1; i < states.size(); ++i) EXPECT_EQ(states[i], i % 2 ? 2u : 3u) << i;
    EXPECT_EQ(after, 5u);
    EXPECT_GE(sent, 4u);
    EXPECT_EQ(static_cast<uint32_t>(frameCount + 1), sent);
    EXPECT_EQ(Camera::count("Frame done timeout"), 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

uint64_t FirstWindow(const CSensorInterface* s) { return s ? reinterpret_cast<uintptr_t>(s->RegisterBaseGet()) : 0; }

// Sensor interface kind k: block B = 0x22B848000 + 0x10000 k and B -
// 0x8000, bank 0 first for channels 0 and 3, bank 1 first for the others;
// CSI-2 ports 0 and 1 only.
TEST(CaptureWrapper, InterfacesFollowTheCamerasChannelAndKind) {
    Camera c;
    struct Case {
        uint32_t camera;
        int32_t kind;
        uint64_t first;
    };
    const Case cases[] = {{0, 1, 0x22B850000ull},
                          {1, 1, 0x22B858000ull},
                          {2, 0, 0x22B848000ull},
                          {3, 4, 0x22B888000ull},
                          {0, 5, 0},
                          {1, -1, 0}};
    std::vector<uint64_t> got;
    bool port0 = false, port1 = false, port2 = true;
    c.run([&] {
        CImageCaptureRidezMultiSyncCams w("ICWrapperMultiSyncCams", nullptr, 40, 0, 3);
        for (const Case& k : cases) {
            w.SelectSifInterface(k.camera, k.kind);
            got.push_back(FirstWindow(w.Interface(k.camera).sensorInterface));
            if (w.Interface(k.camera).sensorInterface) {
                EXPECT_EQ(w.Interface(k.camera).outputDma, w.Interface(k.camera).sensorInterface->OutputDMAGet());
            }
        }
        w.SelectMIPIInterface(0, 0);
        port0 = w.Interface(0).mipi && static_cast<CMipiCsi2_Ridez*>(w.Interface(0).mipi)->Port() == 0;
        w.SelectMIPIInterface(1, 1);
        port1 = w.Interface(1).mipi && static_cast<CMipiCsi2_Ridez*>(w.Interface(1).mipi)->Port() == 1;
        w.SelectMIPIInterface(2, 2);
        port2 = w.Interface(2).mipi != nullptr;
    });
    // Camera 3 is channel 5: bank 1 first.
    EXPECT_EQ(got, (std::vector<uint64_t>{0x22B850000ull, 0x22B858000ull, 0x22B848000ull, 0x22B888000ull, 0, 0}));
    EXPECT_TRUE(port0);
    EXPECT_TRUE(port1);
    EXPECT_FALSE(port2);
    EXPECT_EQ(Camera::count("MIPI 2 not supported!"), 1u);
}

// Unsynchronised, each member's rising sync is a frame of the group: the
// wrapper's counter goes up by one and every member takes it as its tag
// (no group count, bit 31 clear); other signals leave it.
TEST(CaptureWrapper, EachMembersRisingSyncTagsEveryMemberWithTheGroupsCounter) {
    Rig c;
    std::vector<uint32_t> tags;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        auto record = [&] {
            for (uint32_t m = 0; m < w.MemberCount(); ++m) tags.push_back(w.Member(m) ? w.Member(m)->SyncTag() : 99);
        };
        record();
        w.SignalProcessor(w.Member(kMember)->Signal(sigRVSync));
        record();
        w.SignalProcessor(w.Member(0)->Signal(sigRVSync));
        record();
        w.SignalProcessor(w.Member(kMember)->Signal(sigFrameDone));
        w.SignalProcessor(w.Member(1)->Signal(sigSourceDone));
        record();
        tags.push_back(w.FrameCounter());
    });
    EXPECT_EQ(tags, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}));
}

// The simulated sensor's driver against the part: the probe reads the
// identification, the mode select starts and stops the frames, the
// counter counts them, the exposure and gain land big-endian.
// A zoom given before the channel streams, to apply at its start: kept
// whole, then the first frame's window: the interface's raw DMA takes the
// crop from the start on.
TEST(CaptureSession, AZoomKeptForTheStartIsTheFirstFramesWindow) {
    Rig c;
    sBTRect dma = {}, crop = {};
    bool keptBefore = false, keptAfter = true;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        StartChannel(w);
        CImageCaptureCoreRidez* ic = w.Member(kMember);
        ASSERT_NE(ic, nullptr);
        uint8_t z[CImageCaptureCore::kZoomParamBytes] = {};
        const CImageCaptureCore::sWindowRect region = {64, 32, 320, 240};
        z[0] = 1;
        memcpy(z + 12, &region, sizeof region);
        z[CImageCaptureCore::kZoomKeepForStartAt] = 1;
        EXPECT_EQ(ic->ZoomUpdate(kChannel, reinterpret_cast<sZoomParam*>(z)), 0u);
        keptBefore = ic->SyncZoomPending();
        EXPECT_EQ(ic->CaptureStart(kChannel), 0u);
        EXPECT_EQ(ic->StreamingStart(kChannel), 0u);
        ZIV_scheduler_pause(kFrameUs / 2);
        keptAfter = ic->SyncZoomPending();
        crop = ic->Crop();
        ic->SensorInterface()->OutputDMAGet()->RegionGet(&dma);
        ic->CapturePrepareToStop(kChannel);
        ic->WaitForFullStop(kChannel, -1);
    });
    EXPECT_TRUE(keptBefore);
    EXPECT_FALSE(keptAfter);
    EXPECT_EQ(crop.x, 64u);
    EXPECT_EQ(crop.height, 240u);
    EXPECT_EQ(dma.x, 64u);
    EXPECT_EQ(dma.y, 32u);
    EXPECT_EQ(dma.width, 320u);
    EXPECT_EQ(dma.height, 240u);
}

// The wrappers' zoom (97) as a facade posts it: each entry (a channel
// word, a zoom record) goes to the member of its channel at once; more
// entries than camera channels, or none given, are refused whole with a
// line, an entry for a channel without a member alone. With synchronised
// zoom on, an entry waits as its member's pending zoom until the group's
// point applies every pending one; a second before that keeps the first's
// readout region when the first asked to keep it. An entry to apply at
// the start is its member's to keep either way.
TEST(CaptureWrapper, ZoomEntriesReachTheirMembersAtOnceOrAtTheGroupsPoint) {
    Rig c;
    OnKaltro(c, [&](CImageCaptureRidezMultiSyncCams& w) {
        struct Entry {
            uint32_t channel;
            uint8_t zoom[CImageCaptureCore::kZoomParamBytes];
        };
        static_assert(sizeof(Entry) == CImageCaptureMultiCamWrapper::kZoomEntryBytes);
        static Entry e[8];
        auto region = [](Entry& x, uint32_t ch, uint32_t left) {
            x = {};
            x.channel = ch;
            x.zoom[0] = 1;
            const CImageCaptureCore::sWindowRect r = {left, 0, 320, 240};
            memcpy(x.zoom + 12, &r, sizeof r);
        };
        auto post = [&](uint8_t count, Entry* entries) {
            return w.Member(kMember)->MultiCamZoomUpdate(count, reinterpret_cast<sMultiCamZoomCmdParam*>(entries));
        };
        w.DbgLevelSet(kDbgLevelError);
        CImageCaptureCoreRidez* ch4 = w.Member(kMember);
        CImageCaptureCoreRidez* ch0 = w.Member(0);
        region(e[0], 4, 64);
        region(e[1], 0, 32);
        EXPECT_EQ(post(2, e), 0u);
        EXPECT_EQ(ch4->ZoomRect(0).x, 64u);
        EXPECT_EQ(ch0->ZoomRect(0).x, 32u);
        region(e[0], 4, 128);
        EXPECT_EQ(post(7, e), 0xFFFFFFFFu);
        EXPECT_EQ(post(1, nullptr), 0xFFFFFFFFu);
        EXPECT_EQ(Camera::count("entries refused"), 2u);
        EXPECT_EQ(ch4->ZoomRect(0).x, 64u);
        region(e[1], 2, 0);  // no member
        EXPECT_EQ(post(2, e), 0xFFFFFFFFu);
        EXPECT_EQ(ch4->ZoomRect(0).x, 128u);
        region(e[0], 0x104, 96);  // no such channel, though its low byte is 4's
        EXPECT_EQ(post(1, e), 0xFFFFFFFFu);
        EXPECT_EQ(ch4->ZoomRect(0).x, 128u);

        w.SyncZoomModeSet(true);
        region(e[0], 4, 200);
        e[0].zoom[CImageCaptureMultiCamWrapper::kZoomKeepAt] = 1;
        EXPECT_EQ(post(1, e), 0u);
        EXPECT_TRUE(w.MemberZoomPending(kMember));
        EXPECT_EQ(ch4->ZoomRect(0).x, 128u);
        e[0] = {};
        e[0].channel = 4;
        e[0].zoom[1] = 1;  // a raw crop alone
        const CImageCaptureCore::sWindowRect raw = {0, 0, 100, 100};
        memcpy(e[0].zoom + 28, &raw, sizeof raw);
        EXPECT_EQ(post(1, e), 0u);
        w.ApplySynchronizedZoom();
        EXPECT_FALSE(w.MemberZoomPending(kMember));
        EXPECT_EQ(ch4->ZoomRect(0).x, 200u);
        EXPECT_EQ(ch4->ZoomRect(1).width, 100u);

        region(e[0], 4, 8);
        e[0].zoom[CImageCaptureCore::kZoomKeepForStartAt] = 1;
        EXPECT_EQ(post(1, e), 0u);
        EXPECT_FALSE(w.MemberZoomPending(kMember));
        EXPECT_TRUE(ch4->SyncZoomPending());
        EXPECT_EQ(ch4->ZoomRect(0).x, 200u);
    });
}

TEST(CaptureSensorSim, TheDriverStartsStopsAndCountsThePartsFrames) {
    Camera c;
    bool attached = false, absent = true;
    uint32_t counted = 0, sent = 0;
    bool streamingAfterStart = false, streamingAfterStop = true;
    c.run([&] {
        CSMBusController* smb0 = Camera::bus(0);
        CSMBusController* smb2 = Camera::bus(2);
        CImageSensor* s = CImageSensorSim::IsAttached(smb0, "Sim", nullptr, 0);
        attached = s && s->IDGet() == 0x0356;
        CImageSensor* none = CImageSensorSim::IsAttached(smb2, "None", nullptr, 2);
        absent = none == nullptr;
        if (s) {
            s->ExposureUpdate(0x1234 * simsensor::kLineClocks);  // ticks, written as lines
            s->AnalogGainUpdate(0x0180);
            s->StreamingStart();
            streamingAfterStart = c.board.csi_sensor().streaming();
            ZIV_scheduler_pause(3 * kFrameUs);
            counted = s->GetFrameCount();
            sent = c.board.csi_sensor().frames_sent();
            s->StreamingStop();
            streamingAfterStop = c.board.csi_sensor().streaming();
        }
        delete none;
        delete s;
        delete smb2;
        delete smb0;
    });
    EXPECT_TRUE(attached);
    EXPECT_TRUE(absent);
    EXPECT_TRUE(streamingAfterStart);
    EXPECT_FALSE(streamingAfterStop);
    EXPECT_GE(sent, 2u);
    EXPECT_EQ(counted, sent);
    EXPECT_EQ(c.board.sensor().reg(simsensor::kExposure), 0x12);
    EXPECT_EQ(c.board.sensor().reg(simsensor::kExposure + 1), 0x34);
    EXPECT_EQ(c.board.sensor().reg(simsensor::kAnalogGain), 0x01);
    EXPECT_EQ(c.board.sensor().reg(simsensor::kAnalogGain + 1), 0x80);
}

// Configuration 1 is the part's 1920 x 1080 mode: the part sends frames of
// that size with its lanes at 600 Mbit/s, and the driver names the rate the
// receiver must take; a configuration past the table keeps the mode.
TEST(CaptureSensorSim, TheWideConfigurationSendsFullHdFrames) {
    Camera c;
    sCImageSensorConfig wide{};
    uint32_t wideRate = 0, refused = 0, narrowRate = 0;
    uint32_t width = 0, height = 0;
    uint64_t laneRate = 0;
    c.run([&] {
        CSMBusController* smb0 = Camera::bus(0);
        CImageSensor* s = CImageSensorSim::IsAttached(smb0, "Sim", nullptr, 0);
        if (s) {
            s->ConfigGet(1, &wide);
            s->ConfigSet(1);
            wideRate = s->MipiFreqGet();
            refused = s->ConfigSet(2);
            s->StreamingStart();
            ZIV_scheduler_pause(2 * kFrameUs);
            width = c.board.csi_sensor().width(), height = c.board.csi_sensor().height();
            laneRate = c.board.csi_sensor().lane_rate();
            s->StreamingStop();
            s->ConfigSet(0);
            narrowRate = s->MipiFreqGet();
        }
        delete s;
        delete smb0;
    });
    EXPECT_EQ(wide.width, 1920u);
    EXPECT_EQ(wide.height, 1080u);
    EXPECT_EQ(wideRate, 600000000u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(laneRate, 600000000u);
    EXPECT_EQ(narrowRate, 400000000u);
    EXPECT_EQ(c.board.csi_sensor().width(), 640u);
}

// The rate asked becomes whole lines of a frame, within the mode's 1 to
// 25 frames a second; the part runs its frames at that length from the
// first one on.
TEST(CaptureSensorSim, AFrameRateIsTheFrameLengthThePartRuns) {
    struct Case {
        uint32_t asked, realised, lines;
    } const cases[] = {{6144, 6144, 2083}, {6400, 6400, 2000}, {0x10000, 6400, 2000}, {1, 256, 50000}};
    for (const Case& k : cases) {
        Camera c;
        uint32_t realised = 0;
        std::vector<uint16_t> ran;
        const uint64_t frameUs = uint64_t{k.lines} * simsensor::kLineClocks / 24;
        c.run(
            [&] {
                CSMBusController* smb0 = Camera::bus(0);
                CImageSensor* s = CImageSensorSim::IsAttached(smb0, "Sim", nullptr, 0);
                if (s) {
                    realised = s->FrameRateSet(k.asked);
                    s->StreamingStart();
                    ZIV_scheduler_pause(3 * frameUs);
                    s->StreamingStop();
                    for (const auto& f : c.board.sensor_latch().frames()) ran.push_back(f.frame_lines);
                }
                delete s;
                delete smb0;
            },
            4 * frameUs + kFrameUs);
        EXPECT_EQ(realised, k.realised) << k.asked;
        EXPECT_EQ(
            c.board.sensor().reg(simsensor::kFrameLength) << 8 | c.board.sensor().reg(simsensor::kFrameLength + 1),
            k.lines)
            << k.asked;
        ASSERT_GE(ran.size(), 2u) << k.asked;
        for (uint16_t lines : ran) EXPECT_EQ(lines, static_cast<uint16_t>(k.lines)) << k.asked;
    }
}

}  // namespace
}  // namespace camtest
