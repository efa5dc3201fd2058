// A capture filter's raw replay against the back channel's file store:
// command 193 through the replay machine, the recorded files read once per
// frame (never for a repetition), an older recording upgraded, the lines
// of each frame copied as recorded, a third request refused and a file
// that cannot be read ending the replay with its line.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/host_metadata_upgrade.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Rc = CReplayControl;
constexpr uint32_t kLines = 4, kLineBytes = 16, kWidth = 8;
constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase, kInDma = 0x300000, kSameDma = 0x340000;

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 3, nullptr, false) {}
    using CImageCaptureCore::Initialization;
    using CImageCaptureCore::ReplayFrameTake;
    using CImageCaptureCore::ReplayInputDmaSetup;
    uintptr_t RawAt() const { return reinterpret_cast<uintptr_t>(mReplayRaw.data); }
    uintptr_t SifrAt() const { return reinterpret_cast<uintptr_t>(mReplaySifr.data); }
    void HoldSplit(CBuffer* b) { mSifrRawBuffer = b; }
    void Watchdog(uint8_t on) { mReplay->watchdogOn = on; }
    void DoneRecord(CBuffer* b) { mMetaBufDone = b; }
    using CImageCaptureCore::OneFrameDone;
    using CImageCaptureCore::RecordedExposureWrite;
    void HostMeta(CBuffer* b) { mHostMetaBuf = b; }
    using CImageCaptureCore::FirstFrameFlag;
    using CImageCaptureCore::ReplayWatchdogRearm;
    int ReplayState() { return SideMachines().State(CCaptureSideMachines::eReplay); }
    void RateOverride(uint32_t fps) { mReplay->frameRateOverride = fps; }
    void FramePeriod(uint32_t us) { mFrameTimeUs = us; }
    void WatchdogStart() { WatchdogArm(4, nullptr); }
    bool WatchdogRunning() const { return mFrameDoneTimer.running; }
    using CImageCaptureCore::NowUs;
    uint32_t RisingSyncs() { return Raised(sigRVSync); }
    uint32_t Raised(eICSignal s) {
        uint32_t n = 0;
        while (ZIV_semaphore_try(ruzSemaphore(Signal(s))) == ZIV_ST_OK) ++n;
        return n;
    }
    using CImageCaptureCore::ReplayFrameEnded;
    const hostmeta::sSection& Section(uint32_t n) const { return mSections[n]; }
    using CImageCaptureCore::ReplayStart;
    using CImageCaptureCore::ReplayStop;
    using CImageCaptureCoreRidez::SensorInterfaceGo;
    void ReplayMode() { mStreamingMode = kStreamReplay; }
    using CImageCaptureCore::ReplayFrameRawInputSetup;
    void Current(sMetaData* m) { mCurrentMeta = m; }
    uint32_t ModeWord() const {
        return mRawFormatCode | mPackType << 8 | (mCompressed ? 1u : 0u) << 12 | mDmaParam << 16;
    }
    void SplitReadout() { mSifrEnabled = 1; }
    void Serve(eICSignal s) { SignalProcessor(Signal(s)); }
    bool SplitReadoutOn() const { return mSifrEnabled != 0; }
    void FrameState(uint32_t s) { mFrameState.store(s); }
    bool Deferred() const { return mReplayStartDeferred; }
    int32_t Frames() const { return mFrameCount.load(); }
    void Convert(sMetaData* m) { ReplayRecordConvert(m); }
    void SensorSet(CImageSensor* s) { mSensor = s; }
    using CImageCaptureCore::RawImageProcess;
    uint32_t Reprocessed() const { return mReprocessed; }
    void Reconvert(std::vector<uint8_t>& rec, sMetaData* m) { HostMetaDataConvert({rec.data(), rec.size()}, m); }
    // The sizes a reprocessing sets: input, output, crop and region.
    std::vector<uint32_t> Sizes(const sCImageSensorConfig& c, std::vector<uint8_t>& rec) {
        mRegion = {7, 7, 7, 7};
        RawImageProcessSizeSetup(&c, {rec.data(), rec.size()});
        return {mInputWidth, mInputHeight, mOutputWidth, mOutputHeight, mCrop.x,       mCrop.y,
                mCrop.width, mCrop.height, mRegion.x,    mRegion.y,     mRegion.width, mRegion.height};
    }
    // A 10-bit sensor whose black level is `black` at its bits.
    void TenBits(uint16_t black) { mPixelFormat = 1, mBlackPedestal = static_cast<uint16_t>(black << 6); }
    uint32_t SourceOf(uint32_t kind) const { return InputSourceGet(kind); }
    void FieldsCopy(const std::vector<uint8_t>& rec, std::vector<uint8_t>* out) const {
        hostmeta::sRecordView v{const_cast<uint8_t*>(rec.data()), rec.size()};
        ReplayHostFieldsCopy(v, out->data(), out->size());
    }
};

// A recording of format 0x0100: capture, exposure and black-level sections,
// the raw frame's height and line length in the capture section.
std::vector<uint8_t> Meta(uint16_t format = 0x0100) {
    std::vector<uint8_t> b(hostmeta::kFirstSection + 780 + 5328 + 396, 0);
    const uint32_t count = hostmeta::kSections;
    uint32_t at[hostmeta::kSections] = {};
    at[0] = hostmeta::kFirstSection, at[2] = at[0] + 780, at[7] = at[2] + 5328;
    memcpy(&b[0], &format, 2);
    memcpy(&b[hostmeta::kCountAt], &count, 4);
    memcpy(&b[hostmeta::kOffsetsAt], at, sizeof at);
    const uint16_t h = kLines, l = kLineBytes, w = kWidth;
    memcpy(&b[at[0] + hostmeta::kCapWidthAt], &w, 2);
    memcpy(&b[at[0] + hostmeta::kCapHeightAt], &h, 2);
    memcpy(&b[at[0] + 94], &l, 2);
    return b;
}

std::vector<uint8_t> Raw(uint8_t seed) {
    std::vector<uint8_t> r(kLines * kLineBytes);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(seed + i);
    return r;
}

struct Request {
    uint8_t k[160] = {};
    Request(const char* name, uint64_t frames, uint64_t repeats, bool loop) {
        const uint64_t ch = 3;
        memcpy(k, &ch, 8);
        memcpy(k + 16, &name, sizeof name);
        memcpy(k + 32, &frames, 8);
        k[40] = loop;
        memcpy(k + 48, &repeats, 8);
    }
};

// Runs `body` with a filter whose back channel serves `files`.
// `after` sees the rig's registers once the run ended.
template <typename F, typename A = void (*)(Camera&)>
void WithReplay(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, F body, A after = [](Camera&) {}) {
    Camera c;
    c.run(
        [&] {
            CFSM* own = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            {
                T2hHost host(c.rig.f.h.board().soc().dram());
                for (const auto& f : files) host.peer.files()[f.first] = f.second;
                auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
                rpc->Enable(1);
                {
                    Filter f;
                    f.Initialization();
                    body(f);
                }
                EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong();
                delete rpc;
            }
            delete drv;
            delete own;
        },
        8000000);
    after(c);
}

TEST(CaptureReplay, RepeatThreeOverTwoFramesReadsEachFrameOnceAndPlaysItsLines) {
    std::vector<uint64_t> played;
    std::vector<std::vector<uint8_t>> pictures;
    uint32_t filesRead = 0, steps = 0;
    int stateDuring = -1, stateAfter = -1;
    WithReplay(
        {{"rec-0.meta", Meta()}, {"rec-0.raw", Raw(1)}, {"rec-1.meta", Meta()}, {"rec-1.raw", Raw(100)}},
        [&](Filter& f) {
            Request r("rec", 2, 3, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
            stateDuring = f.ReplayState();
            for (int i = 0; i < 6; ++i) {
                std::vector<uint8_t> picture(kLines * kLineBytes, 0);
                played.push_back(f.ReplayFrameTake(picture.data(), kLineBytes, picture.size()).frame);
                pictures.push_back(picture);
            }
            filesRead = f.ReplayFilesRead();
            steps = f.ReplayUpgradeSteps();
            CDMADrvRidezSrc in("In", nullptr, reinterpret_cast<void*>(kIsp + kInDma),
                               reinterpret_cast<void*>(kIsp + kInDma + 0x8000));
            CDMADrvRidezSrc same("Same", nullptr, reinterpret_cast<void*>(kIsp + kSameDma),
                                 reinterpret_cast<void*>(kIsp + kSameDma + 0x8000));
            f.AttachDevice(eDeviceInputDma, &in);
            f.ReplayInputDmaSetup();
            same.Config(kWidth, kLines, 0, 0, 0);  // RAW8 code 0: the DMA's format 0
            same.DMAConfig(f.RawAt(), kLineBytes, 0, 0);
            same.PixelScaleOffsetConfig(0, 0, false);
            stateAfter = f.ReplayState();
            // A stop leaves the raw input off, as a frame's end does.
            in.Enable(true);
            same.Enable(true);
            same.Enable(false);
            f.ReplayStop();
            f.AttachDevice(eDeviceInputDma, nullptr);
        },
        [](Camera& c) {
            bool programmed = false;
            for (uint64_t at = 0; at < 0x40; at += 4) {
                EXPECT_EQ(c.board.isp().reg(kInDma + at), c.board.isp().reg(kSameDma + at)) << "input DMA word " << at;
                programmed = programmed || c.board.isp().reg(kInDma + at) != 0;
            }
            EXPECT_TRUE(programmed) << "the recording's size, format and bytes as the input";
        });
    EXPECT_EQ(stateDuring, Rc::kReplaying);
    EXPECT_EQ(played, (std::vector<uint64_t>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(filesRead, 4u) << "each frame's metadata and raw file once";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pictures[i], Raw(i < 3 ? 1 : 100)) << "frame " << i;
    EXPECT_TRUE(steps & hostmeta::kStepOldRaw) << std::hex << steps;
    EXPECT_EQ(stateAfter, Rc::kIdle) << "the pass ended";
    EXPECT_EQ(Camera::count("Metadata version not matching, input(256), current(3338)."), 2u);
}

// A one-frame list reads its files under the base name itself; a looping
// list goes back to its first frame after its last, its files read once
// per frame of the list and the replay still on.
TEST(CaptureReplay, OneFrameTakesTheBaseNameAndALoopReturnsToTheFirstFrame) {
    std::vector<uint64_t> single, looped;
    uint32_t singleReads = 0, loopReads = 0;
    int loopState = -1;
    WithReplay({{"one.meta", Meta()},
                {"one.raw", Raw(7)},
                {"rec-0.meta", Meta()},
                {"rec-0.raw", Raw(1)},
                {"rec-1.meta", Meta()},
                {"rec-1.raw", Raw(100)}},
               [&](Filter& f) {
                   std::vector<uint8_t> picture(kLines * kLineBytes, 0);
                   Request one("one", 1, 1, false);
                   ASSERT_EQ(f.CmdProcessor(193, 92, 0, one.k), 0);
                   single.push_back(f.ReplayFrameTake(picture.data(), kLineBytes, picture.size()).frame);
                   singleReads = f.ReplayFilesRead();
                   if (picture != Raw(7)) single.push_back(99);  // not the one file's lines
                   f.ReplayStop();
                   Request loop("rec", 2, 1, true);
                   ASSERT_EQ(f.CmdProcessor(193, 92, 0, loop.k), 0);
                   for (int i = 0; i < 5; ++i)
                       looped.push_back(f.ReplayFrameTake(picture.data(), kLineBytes, picture.size()).frame);
                   loopReads = f.ReplayFilesRead() - singleReads;
                   loopState = f.ReplayState();
               });
    EXPECT_EQ(single, (std::vector<uint64_t>{0}));
    EXPECT_EQ(singleReads, 2u) << "one.meta and one.raw";
    EXPECT_EQ(looped, (std::vector<uint64_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(loopState, Rc::kReplaying) << "a loop never ends its pass";
    EXPECT_EQ(loopReads, 10u) << "both files at each frame of the list, the loop's too";
}

TEST(CaptureReplay, ARequestDuringAPassWaitsAndAThirdIsRefused) {
    int second = 1, third = 0, pending = -1, afterPass = -1;
    uint64_t secondFrames = 0;
    WithReplay({{"a.meta", Meta()}, {"a.raw", Raw(1)}, {"b.meta", Meta()}, {"b.raw", Raw(7)}}, [&](Filter& f) {
        Request a("a", 1, 1, false), b("b", 1, 2, false), c("a", 1, 1, false);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
        second = f.CmdProcessor(193, 92, 0, b.k);
        pending = f.ReplayState();
        third = f.CmdProcessor(193, 92, 0, c.k);
        std::vector<uint8_t> picture(kLines * kLineBytes);
        f.ReplayFrameTake(picture.data(), kLineBytes, picture.size());
        afterPass = f.ReplayState();
        secondFrames = f.Replay()->Current().frameCount;
        EXPECT_STREQ(f.Replay()->Current().name1, "b");
    });
    EXPECT_EQ(second, 0);
    EXPECT_EQ(pending, Rc::kPending);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(Camera::count("One replay in progress and one replay in pending, discard new replay request"), 1u);
    EXPECT_EQ(afterPass, Rc::kReplaying) << "the pending request runs when the pass ends";
    EXPECT_EQ(secondFrames, 1u);
}

TEST(CaptureReplay, AFileThatCannotBeReadEndsTheReplayWithItsLine) {
    bool active = true;
    int state = -1;
    WithReplay({{"gone-0.meta", Meta()}}, [&](Filter& f) {
        Request r("gone", 2, 1, true);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
        std::vector<uint8_t> picture(kLines * kLineBytes);
        EXPECT_TRUE(f.ReplayFrameTake(picture.data(), kLineBytes, picture.size()).passDone);
        active = f.Replay()->Active();
        state = f.ReplayState();
    });
    EXPECT_FALSE(active);
    EXPECT_EQ(state, Rc::kIdle);
    EXPECT_EQ(Camera::count("TestIC: Read gone-0.raw"), 1u);
}

TEST(CaptureReplay, ALoopingReplayRefusesAnyNewRequest) {
    int second = 0;
    WithReplay({}, [&](Filter& f) {
        Request a("x", 2, 1, true), b("y", 1, 1, false);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
        second = f.CmdProcessor(193, 92, 0, b.k);
    });
    EXPECT_EQ(second, -1);
    EXPECT_EQ(Camera::count("Replay loopback in progress, discard new replay request"), 1u);
}

// A replayed frame's go waits out the override's frame time in whole
// milliseconds (30 fps: 33000 us), else the frame's own period, starts the
// channel's memory input (channel 3: input DMA 4, source 9), stops the
// frame-done watchdog (saying so when none ran) and raises the frame's
// rising sync.
TEST(CaptureReplay, TheTriggerIsPacedByTheOverrideAndStartsTheChannelsInputDma) {
    Camera c;
    uint64_t at30 = 0, byPeriod = 0;
    uint32_t syncs = 0;
    uint16_t index = 0;
    bool refusedWithout = true, watchdogBefore = false, watchdogAfter = true;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            refusedWithout = !f.ReplayFrameTrigger();
            Request r("rec", 1, 1, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);  // no machine registry: taken at once
            f.RateOverride(30);
            f.WatchdogStart();
            watchdogBefore = f.WatchdogRunning();
            uint64_t t = f.NowUs();
            f.ReplayFrameTrigger();
            at30 = f.NowUs() - t;
            watchdogAfter = f.WatchdogRunning();
            syncs = f.RisingSyncs();
            f.RateOverride(0);
            f.FramePeriod(16667);
            f.DbgLevelSet(kDbgLevelWarning);
            t = f.NowUs();
            f.ReplayFrameTrigger();
            byPeriod = f.NowUs() - t;
            syncs += f.RisingSyncs();
            index = f.Replay()->inputDmaIndex;
        }
        delete drv;
    });
    EXPECT_TRUE(refusedWithout) << "no go without a replay";
    EXPECT_TRUE(watchdogBefore);
    EXPECT_FALSE(watchdogAfter);
    EXPECT_EQ(Camera::count("WRN: ruzTimerStop() called without start from"), 1u);
    EXPECT_GE(at30, 33000u);
    EXPECT_LT(at30, 34000u);
    EXPECT_GE(byPeriod, 16000u);
    EXPECT_LT(byPeriod, 16667u);
    EXPECT_EQ(syncs, 2u);
    EXPECT_EQ(index, 4u);
    EXPECT_NE(c.board.isp().reg(0x308 + 4 * 9), 0u) << "source 9 started";
    EXPECT_EQ(c.board.isp().reg(0x308 + 4 * 6), 0u);
}

// A replayed frame ends when its memory input's source reports done, and
// only while its go is out: the back end's flows report the same sources
// done for their own runs, and another source's bit is no end. Without the
// interface's DMA the frame's DMA done comes with its end.
TEST(CaptureReplay, OnlyTheReplaysOwnOutstandingSourceEndsAReplayedFrame) {
    Camera c;
    struct Case {
        const char* what;
        bool go, sifDma;
        uint32_t status;
        bool ends;
        uint32_t dmaDone;
    };
    const Case cases[] = {
        {"a flow's done with no replay go out", false, false, 1u << 9, false, 0},
        {"another source's done", true, false, 1u << 6, false, 0},
        {"the replay's source", true, false, 1u << 9, true, 1},
        {"with the interface's DMA its own done follows", true, true, 1u << 9, true, 0},
    };
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            // The replay modes have no sensor frames: no replay, no go.
            f.ReplayMode();
            if (f.SensorInterfaceGo(0)) wrong.push_back("a go in the replay mode without a replay");
            Request r("rec", 1, 1, true);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
            f.FramePeriod(16667);  // each go waits out the last one's run
            for (const Case& k : cases) {
                f.mReplayInputPending.store(0);
                f.Raised(sigFrameDone), f.Raised(sigDmaDone);
                const_cast<CReplayControl*>(f.Replay())->sifDmaEnable = k.sifDma;
                if (k.go && !f.SensorInterfaceGo(-1)) wrong.push_back(std::string(k.what) + ": go refused");
                const bool ended = f.ReplayInputDone(k.status);
                const uint32_t frames = f.Raised(sigFrameDone), dma = f.Raised(sigDmaDone);
                if (ended != k.ends || frames != (k.ends ? 1u : 0u) || dma != k.dmaDone)
                    wrong.push_back(std::string(k.what) + ": ended " + std::to_string(ended) + ", frame done " +
                                    std::to_string(frames) + ", DMA done " + std::to_string(dma));
                if (k.ends && f.ReplayInputDone(k.status)) wrong.push_back(std::string(k.what) + ": ended twice");
            }
            // Unpaced, the next go finds the source still running its last
            // frame: refused as a missed arm, its run's end ends this frame.
            f.mReplayInputPending.store(0);
            f.FramePeriod(1000);
            const bool first = f.SensorInterfaceGo(-1);
            f.FramePeriod(0);
            const bool second = f.SensorInterfaceGo(-1);
            if (!first || second) wrong.push_back("a go onto the running source was taken");
            if (!f.ReplayInputDone(1u << 9)) wrong.push_back("the running source's end ended no frame");
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A split frame's first half read starts its second (the memory input's
// bank 1, once), and only the second half's done ends the frame.
TEST(CaptureReplay, ASplitFramesSecondHalfIsStartedOnceAfterItsFirst) {
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.ReplayMode();
            Request r("rec", 1, 1, true);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
            f.FramePeriod(16667);
            f.SplitReadout();
            f.Raised(sigFrameDone), f.Raised(sigReplaySifr);
            if (!f.SensorInterfaceGo(-1)) wrong.push_back("go refused");
            if (!f.ReplayInputDone(1u << 9) || f.Raised(sigFrameDone))
                wrong.push_back("the first half ended the frame");
            if (f.Raised(sigReplaySifr) != 1) wrong.push_back("no second-half signal");
            f.Serve(sigReplaySifr);
            if (!f.Replay()->sifrTriggered) wrong.push_back("the second half was not started");
            const uint32_t go = c.board.isp().reg(0x308 + 4 * 9);
            if (!(go & 2)) wrong.push_back("channel 3's second half not on bank 1: go word " + std::to_string(go));
            f.Serve(sigReplaySifr);  // a repeated signal starts nothing more
            if (!f.ReplayInputDone(1u << 9) || f.Raised(sigFrameDone) != 1 || f.Raised(sigReplaySifr))
                wrong.push_back("the second half's done did not end the frame once");
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The forced split: the recording's first readout (half the lines) comes
// from the raw file, its second from the "_SIFR" file, each read once for
// the frame's repetitions; the first lands in the raw buffer, the second in
// the split buffer, and the input's bank 1 reads the second file's copy.
TEST(CaptureReplay, TheForcedSplitReadsTheSecondReadoutFromItsOwnFile) {
    constexpr uint32_t kHalf = kLines / 2;
    std::vector<uint8_t> first = Raw(1), second = Raw(100);
    first.resize(kHalf * kLineBytes), second.resize(kHalf * kLineBytes);
    std::vector<std::vector<uint8_t>> pictures, splits;
    uint32_t filesRead = 0;
    WithReplay(
        {{"rec.meta", Meta()}, {"rec.raw", first}, {"rec_SIFR.raw", second}},
        [&](Filter& f) {
            auto* rm = new CIspRTResourceManagerRidez("MSCResourceMgr", nullptr);
            rm->PropertyWrite(3, CIspRTResourceManager::kProperty17, 1);
            constexpr unsigned long kSize = kLines * kLineBytes, kAlign = 64, kStride = kLineBytes;
            CBufferPoolStatic pool("Split", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            CBuffer* split = pool.Get(0);
            ASSERT_NE(split, nullptr);
            f.HoldSplit(split);
            Request r("rec", 1, 2, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
            f.SplitReadout();
            for (int i = 0; i < 2; ++i) {
                memset(split->BlockAddress(0), 0, kSize);
                std::vector<uint8_t> picture(kSize, 0);
                f.ReplayFrameTake(picture.data(), kLineBytes, picture.size());
                pictures.push_back(picture);
                const auto* b = static_cast<const uint8_t*>(split->BlockAddress(0));
                splits.emplace_back(b, b + kSize);
                if (i == 0) {
                    CDMADrvRidezSrc in("In", nullptr, reinterpret_cast<void*>(kIsp + kInDma),
                                       reinterpret_cast<void*>(kIsp + kInDma + 0x8000));
                    CDMADrvRidezSrc same("Same", nullptr, reinterpret_cast<void*>(kIsp + kSameDma),
                                         reinterpret_cast<void*>(kIsp + kSameDma + 0x8000));
                    f.AttachDevice(eDeviceInputDma, &in);
                    f.ReplayInputDmaSetup();
                    f.AttachDevice(eDeviceInputDma, nullptr);
                    for (uint32_t bank = 0; bank < 2; ++bank) {
                        same.RegisterBankSelect(bank);
                        same.Config(kWidth, kHalf, 0, 0, 0);
                        same.DMAConfig(bank ? f.SifrAt() : f.RawAt(), kLineBytes, 0, 0);
                        same.PixelScaleOffsetConfig(0, 0, false);
                    }
                    same.RegisterBankSelect(0);
                }
            }
            filesRead = f.ReplayFilesRead();
            f.HoldSplit(nullptr);
            split->Release(false, false);
            delete rm;
        },
        [](Camera& c) {
            for (uint64_t bank : {0u, 0x8000u})
                for (uint64_t at = 0; at < 0x40; at += 4)
                    EXPECT_EQ(c.board.isp().reg(kInDma + bank + at), c.board.isp().reg(kSameDma + bank + at))
                        << "bank " << (bank ? 1 : 0) << " word " << at;
        });
    std::vector<uint8_t> wantPicture = first, wantSplit = second;
    wantPicture.resize(kLines * kLineBytes, 0), wantSplit.resize(kLines * kLineBytes, 0);
    EXPECT_EQ(filesRead, 3u) << "the metadata, the raw and the second readout's file, once";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pictures[i], wantPicture) << "frame " << i;
        EXPECT_EQ(splits[i], wantSplit) << "frame " << i;
    }
    EXPECT_EQ(Camera::count("TestIC: replay read rec_SIFR.raw (32 bytes)"), 1u);
}

// The replay's frame watchdog: with its flag each frame holds its host
// record (the last one's given back) and re-arms 200 ms; a frame that does
// not follow in time gets the held record back through sigPoolReturn. The
// stop gives it back too; without the flag nothing is held or armed.
TEST(CaptureReplay, TheWatchdogGivesTheHeldHostRecordBackAfter200Ms) {
    Camera c;
    std::vector<std::string> wrong;
    c.run(
        [&] {
            constexpr unsigned long kSize = 4096, kAlign = 64, kStride = 1;
            CBufferPoolStatic pool("Meta", nullptr, 2, 1, &kSize, &kAlign, &kStride);
            CBuffer* a = pool.Get(0);
            CBuffer* b = pool.Get(0);
            ASSERT_TRUE(a && b);
            const int free = a->GetRetain();
            {
                Filter f;
                f.Initialization();
                Request r("rec", 1, 1, true);
                ASSERT_EQ(f.CmdProcessor(193, 92, 0, r.k), 0);
                f.Raised(sigPoolReturn);
                f.HostMeta(a);
                f.ReplayWatchdogRearm();
                if (a->GetRetain() != free) wrong.push_back("held without the watchdog's flag");
                ZIV_scheduler_pause(300000);
                if (f.Raised(sigPoolReturn)) wrong.push_back("armed without the flag");
                f.Watchdog(1);
                f.ReplayWatchdogRearm();
                if (a->GetRetain() == free) wrong.push_back("the frame's record not held");
                ZIV_scheduler_pause(150000);
                f.HostMeta(b);
                f.ReplayWatchdogRearm();  // the next frame in time: the last record back, the new one held
                if (a->GetRetain() != free || b->GetRetain() == free) wrong.push_back("the hold did not move on");
                ZIV_scheduler_pause(150000);
                if (f.Raised(sigPoolReturn)) wrong.push_back("expired though re-armed");
                ZIV_scheduler_pause(60000);
                if (f.Raised(sigPoolReturn) != 1) wrong.push_back("no expiry 200 ms after the last frame");
                f.Serve(sigPoolReturn);
                if (b->GetRetain() != free) wrong.push_back("the expiry did not give the record back");
                f.ReplayWatchdogRearm();
                f.ReplayStop();
                if (b->GetRetain() != free) wrong.push_back("the stop did not give the record back");
                ZIV_scheduler_pause(300000);
                if (f.Raised(sigPoolReturn)) wrong.push_back("the stop left the watchdog armed");
                f.HostMeta(nullptr);
            }
            a->Release(false, false);
            b->Release(false, false);
        },
        4000000);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The pass's end reaches the machine at its last frame's end, not when
// that frame is taken: a request waiting for it starts then and its frames
// run on; with none waiting the replay is over and no frame follows. A
// replayed frame is no split frame (its end would wait for a second go).
TEST(CaptureReplay, APassEndsAtItsLastFramesEndAndTheWaitingRequestRunsOn) {
    int atTake = -1, afterFirst = -1, afterSecond = -1;
    bool splitAfter = true;
    std::string second;
    bool activeAfter = true;
    WithReplay({{"a.meta", Meta()}, {"a.raw", Raw(1)}, {"b.meta", Meta()}, {"b.raw", Raw(7)}}, [&](Filter& f) {
        Request a("a", 1, 1, false), b("b", 1, 1, false);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, b.k), 0);
        f.ReplayMode();
        f.FrameState(kFrameStarted);
        std::vector<uint8_t> picture(kLines * kLineBytes);
        EXPECT_TRUE(f.ReplayFrameTake(picture.data(), kLineBytes, picture.size()).passDone);
        atTake = f.ReplayState();
        f.SplitReadout();
        f.ReplayFrameEnded();  // b begins and its first frame is taken
        afterFirst = f.ReplayState();
        splitAfter = f.SplitReadoutOn();
        second = f.Replay()->Current().name1;
        f.ReplayFrameEnded();
        afterSecond = f.ReplayState();
        activeAfter = f.Replay()->Active();
    });
    EXPECT_EQ(atTake, Rc::kPending) << "the last frame is still in flight";
    EXPECT_EQ(afterFirst, Rc::kReplaying);
    EXPECT_FALSE(splitAfter) << "a replayed frame has one readout: its end waits for no second go";
    EXPECT_EQ(second, "b");
    EXPECT_EQ(afterSecond, Rc::kIdle);
    EXPECT_FALSE(activeAfter);
    EXPECT_EQ(Camera::count("TestIC: replay pass done after 1 frame(s)"), 2u);
}

// Command 196 of a capture not yet started holds the first frame for the
// start (no frame interrupts are registered before it); a started one
// goes at once. The replay's frames number from 0.
TEST(CaptureReplay, TheFirstFrameWaitsForTheCaptureStart) {
    bool deferredStopped = false, deferredStarted = true;
    int32_t framesStarted = -2;
    WithReplay({{"a.meta", Meta()}, {"a.raw", Raw(1)}}, [&](Filter& f) {
        Request a("a", 1, 3, false);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
        f.ReplayMode();
        f.FrameState(kFrameStopped);
        f.ReplayStart();
        deferredStopped = f.Deferred();
        f.FrameState(kFrameStarted);
        f.ReplayStart();
        deferredStarted = f.Deferred();
        framesStarted = f.Frames();
    });
    EXPECT_TRUE(deferredStopped);
    EXPECT_FALSE(deferredStarted);
    EXPECT_EQ(framesStarted, 0) << "the first replayed frame is frame 0";
    EXPECT_EQ(Camera::count("TestIC: replay waits for the capture start"), 1u);
}

// A replayed frame's record takes the recorded exposure: time, analogue
// and second gain as recorded; the digital gain from the host's word over
// the white-level scale before the gain ratio was recorded (format
// 0x091C), from the ratio's product over its ISP gain since (none without
// an ISP gain). A bracket index past the table is skipped with a line.
// The frame takes the replay's watchdog flag, and its host record repeats
// the time, the gain product (at most 0xFF00) and the analogue gain.
TEST(CaptureReplay, TheFrameRecordTakesTheRecordedExposure) {
    struct Case {
        uint16_t format, hostDigital;
        uint32_t product, isp;
        uint8_t bracket;
        uint16_t black;  // at 10 bits; 0: the filter's defaults
        uint16_t digital;
        bool skipped;
        uint8_t watchdog;
        uint16_t repeatedProduct;  // exposure section 1742
    };
    const Case cases[] = {
        {0x0D0A, 0x0200, 0, 0, 0, 0, 0, false, 0, 0},                 // a ratio format without an ISP gain
        {0x091B, 0x0200, 0, 0, 0, 0, 0x0200, false, 1, 0},            // the host's word (black 0: scale 1.0)
        {0x091B, 0x0200, 0, 0, 0, 64, 480, false, 0, 0},              // black 64 of 1024: scale 273
        {0x0D0A, 0, 0x300, 0x100, 0, 0, 0x300, false, 1, 0x300},      // product over ISP gain
        {0x0D0A, 0, 0x300, 0x100, 12, 0, 0x300, true, 0, 0x300},      // bracket 12 is past the table
        {0x0D0A, 0, 0x12000, 0x100, 0, 0, 0xFFFF, false, 0, 0xFF00},  // the repeated product saturates
    };
    std::vector<std::string> wrong;
    for (const Case& k : cases) {
        std::vector<uint8_t> meta = Meta(k.format);
        uint32_t at[hostmeta::kSections];
        memcpy(at, &meta[hostmeta::kOffsetsAt], sizeof at);
        const uint32_t us = 8000, rate = 7680;
        const uint16_t analog = 0x180, second = 0x120;
        memcpy(&meta[at[2]], &us, 4);
        memcpy(&meta[at[2] + 4], &analog, 2);
        memcpy(&meta[at[2] + 6], &k.hostDigital, 2);
        memcpy(&meta[at[2] + 8], &second, 2);
        meta[at[2] + 12] = k.bracket ? 1 : 0;
        meta[at[2] + 13] = k.bracket;
        memcpy(&meta[at[2] + 5252], &k.product, 4);
        memcpy(&meta[at[2] + 5256], &k.isp, 4);
        memcpy(&meta[at[0] + 48], &rate, 4);
        sMetaData m{};
        const size_t before = Camera::count("replay bracket index 12 past the table, skipped");
        WithReplay({{"a.meta", meta}, {"a.raw", Raw(1)}}, [&](Filter& f) {
            Request a("a", 1, 1, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
            const_cast<CReplayControl*>(f.Replay())->bracketCount = 12;  // as many brackets as the table holds
            if (k.black) f.TenBits(k.black);
            std::vector<uint8_t> picture(kLines * kLineBytes);
            f.Watchdog(k.watchdog);
            f.ReplayFrameTake(picture.data(), kLineBytes, picture.size());
            f.Convert(&m);
            // The host record repeats the recorded time and gains at 1740.
            std::vector<uint8_t> host(f.HostMetaDataSize(), 0xEE);
            f.RecordedExposureWrite(host.data(), host.size());
            const uint8_t* e = &host[f.Sections()[2].offset];
            uint16_t r[3];
            memcpy(r, e + 1740, sizeof r);
            if (r[0] != us || r[1] != k.repeatedProduct || r[2] != analog)
                wrong.push_back("format " + std::to_string(k.format) + ": repeats " + std::to_string(r[0]) + " " +
                                std::to_string(r[1]) + " " + std::to_string(r[2]));
        });
        if (m.replayWatchdog != k.watchdog) wrong.push_back("the watchdog flag not carried");
        const bool skippedLine = Camera::count("replay bracket index 12 past the table, skipped") == before + 1;
        if (m.exposureUs != us || m.analogGain != analog || m.sensorDigitalGain != second || m.frameRateQ8 != rate ||
            m.digitalGain != k.digital || skippedLine != k.skipped)
            wrong.push_back("format " + std::to_string(k.format) + ": " + std::to_string(m.exposureUs) + " us, gains " +
                            std::to_string(m.analogGain) + " " + std::to_string(m.digitalGain) + " " +
                            std::to_string(m.sensorDigitalGain) + ", rate " + std::to_string(m.frameRateQ8) +
                            (skippedLine ? ", skipped" : ""));
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A replayed frame's raw input takes the recording's raw format (pixel
// format 68, pack type 70, compressed 660, the second DMA parameter 757 of
// a format from 0x091A on) into the capture's mode word and the frame
// record; with the interface's DMA writing the frame, the channel's stays.
TEST(CaptureReplay, AReplayedFrameTakesTheRecordingsRawFormat) {
    struct Case {
        uint16_t format;
        bool sifDma;
        uint32_t mode;  // format | pack << 8 | compressed << 12 | second DMA << 16
    };
    const Case cases[] = {
        {0x0D0A, false, 2u | 1u << 8 | 1u << 12 | 3u << 16},
        {0x0918, false, 2u | 1u << 8 | 1u << 12},  // before 0x091A: no second DMA parameter
        {0x0D0A, true, 0xFFFFFFFF},                // the channel's own
    };
    std::vector<std::string> wrong;
    for (const Case& k : cases) {
        std::vector<uint8_t> meta = Meta(k.format);
        uint32_t at[hostmeta::kSections];
        memcpy(at, &meta[hostmeta::kOffsetsAt], sizeof at);
        const uint16_t pixel = 2, pack = 0x31;  // only the pack's low 4 bits count
        memcpy(&meta[at[0] + 68], &pixel, 2);
        memcpy(&meta[at[0] + 70], &pack, 2);
        meta[at[0] + 660] = 1;
        meta[at[0] + 757] = 0x13;
        sMetaData m{};
        uint32_t before = 0, after = 0;
        WithReplay({{"a.meta", meta}, {"a.raw", Raw(1)}}, [&](Filter& f) {
            f.ReplayMode();
            Request a("a", 1, 1, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
            const_cast<CReplayControl*>(f.Replay())->sifDmaEnable = k.sifDma;
            f.Current(&m);
            before = f.ModeWord();
            f.ReplayFrameRawInputSetup(kLineBytes);
            after = f.ModeWord();
            f.Current(nullptr);
        });
        const uint32_t want = k.mode == 0xFFFFFFFF ? before : k.mode;
        if (after != want || (!k.sifDma && (m.pixelFormat != 2 || m.pixelPacking != 1)))
            wrong.push_back("format " + std::to_string(k.format) + (k.sifDma ? " (interface DMA)" : "") + ": mode " +
                            std::to_string(after) + ", record " + std::to_string(m.pixelFormat) + "/" +
                            std::to_string(m.pixelPacking));
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A sensor of 12.5 us lines that keeps the skip ratio it was last told.
struct LineSensor : CImageSensorDummy {
    LineSensor() : CImageSensorDummy("LineSensor", nullptr) {}
    float LineTimeGet() const override { return 12.5f; }
    void SifrSkipRatioSet(uint32_t ratio) override { told.push_back(static_cast<int>(ratio)); }
    std::vector<int> told;
};

// A replayed frame's record gives its recorded time in the sensor's lines,
// and its SIFR count is the recorded split flag (section 54's first word;
// a recording without the section has none), which the sensor's skip
// ratio follows; without a sensor the lines are 0.
TEST(CaptureReplay, AReplayedFrameTakesItsRecordedLinesAndSplitCount) {
    struct Case {
        const char* what;
        bool sensor, splitSection;
        uint16_t splitFlag;
        uint32_t lines;
        int32_t count;
        std::vector<int> told;
    };
    const Case cases[] = {
        {"a split recording", true, true, 1, 640, 1, {1}},
        {"any non-zero flag", true, true, 0x100, 640, 1, {1}},
        {"a recording of one readout", true, true, 0, 640, 0, {0}},
        {"a recording without the section", true, false, 0, 640, 0, {0}},
        {"no sensor", false, true, 1, 0, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> meta = Meta(0x0D0A);
        uint32_t at[hostmeta::kSections];
        memcpy(at, &meta[hostmeta::kOffsetsAt], sizeof at);
        const uint32_t us = 8000;
        memcpy(&meta[at[2]], &us, 4);
        if (k.splitSection) {
            // Section 54 after the others, 40 bytes.
            at[54] = static_cast<uint32_t>(meta.size());
            meta.resize(meta.size() + 40, 0);
            memcpy(&meta[at[54]], &k.splitFlag, 2);
            memcpy(&meta[hostmeta::kOffsetsAt], at, sizeof at);
        }
        sMetaData m{};
        m.sifrCount = 7, m.exposureLines = 7;
        std::vector<int> told;
        WithReplay({{"a.meta", meta}, {"a.raw", Raw(1)}}, [&](Filter& f) {
            Request a("a", 1, 1, false);
            ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
            std::vector<uint8_t> picture(kLines * kLineBytes);
            f.ReplayFrameTake(picture.data(), kLineBytes, picture.size());
            LineSensor sensor;
            f.SensorSet(k.sensor ? &sensor : nullptr);
            f.Convert(&m);
            f.SensorSet(nullptr);
            told = sensor.told;
        });
        EXPECT_EQ(m.exposureLines, k.lines);
        EXPECT_EQ(m.sifrCount, k.count);
        EXPECT_EQ(told, k.told);
    }
}

// Raw reprocessing of one frame from the buffer input: a host record of an
// older format is laid out and upgraded in place, the frame record takes
// its exposure and size (the capture section's first size: this
// generation's source of raw index 5 is 0), and its host record is then
// this firmware's (a current record is given the sections it lacks at the
// filter's places); a call without its raw frame, record or host record is
// refused with a line and touches nothing.
TEST(CaptureReplay, ARawFrameIsReprocessedFromItsUpgradedHostRecord) {
    Camera c;
    struct Case {
        const char* what;
        uint16_t format;
        bool withHost, withRaw;
        bool processed;
        int raws = 0;  // the raw frame's pool: 0 on a 64-byte stride, 1 a stride of 48, 2 too short for its lines
    };
    const Case cases[] = {
        {"an older record", 0x0100, true, true, true},
        {"a current record", hostmeta::kFormat, true, true, true},
        {"no host record", 0x0100, false, true, false},
        {"no raw frame", 0x0100, true, false, false},
        {"a stride the input DMA cannot take", 0x0100, true, true, false, 1},
        {"a raw frame shorter than its lines", 0x0100, true, true, false, 2},
    };
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            // The host's buffer holds the firmware's whole record.
            const unsigned long metaBytes = sizeof(sMetaData), rawBytes = 4096, a = 64, z = 0;
            const unsigned long hostBytes = f.HostMetaDataSize() > 16384 ? f.HostMetaDataSize() : 16384;
            CBufferPoolStatic metas("Meta", nullptr, 4, 1, &metaBytes, &a, &z);
            CBufferPoolStatic hosts("Host", nullptr, 4, 1, &hostBytes, &a, &z);
            const unsigned long stride = 64, odd = 48, shortBytes = stride * (kLines - 1);
            CBufferPoolStatic raws("Raw", nullptr, 4, 1, &rawBytes, &a, &stride);
            CBufferPoolStatic oddRaws("RawOdd", nullptr, 1, 1, &rawBytes, &a, &odd);
            CBufferPoolStatic shortRaws("RawShort", nullptr, 1, 1, &shortBytes, &a, &stride);
            CBufferPoolStatic* rawPools[] = {&raws, &oddRaws, &shortRaws};
            for (const Case& k : cases) {
                CBuffer* meta = metas.Get(0);
                CBuffer* host = k.withHost ? hosts.Get(0) : nullptr;
                CBuffer* raw = k.withRaw ? rawPools[k.raws]->Get(0) : nullptr;
                if (!meta || (k.withHost && !host) || (k.withRaw && !raw)) {
                    wrong.push_back(std::string(k.what) + ": no buffers");
                    break;
                }
                memset(meta->BlockAddress(0), 0, metaBytes);
                std::vector<uint8_t> rec = Meta(k.format);
                uint32_t at[hostmeta::kSections];
                memcpy(at, &rec[hostmeta::kOffsetsAt], sizeof at);
                const uint32_t us = 9000;
                const uint16_t analog = 0x200;
                memcpy(&rec[at[2]], &us, 4);
                memcpy(&rec[at[2] + 4], &analog, 2);
                if (host) {
                    memset(host->BlockAddress(0), 0, hostBytes);
                    memcpy(host->BlockAddress(0), rec.data(), rec.size());
                }
                const uint32_t before = f.Reprocessed();
                f.RawImageProcess(raw, meta, host, nullptr);
                const auto* m = static_cast<const sMetaData*>(meta->BlockAddress(0));
                const bool processed = f.Reprocessed() == before + 1;
                if (processed != k.processed)
                    wrong.push_back(std::string(k.what) + ": processed " + std::to_string(processed));
                if (processed && (m->exposureUs != us || m->analogGain != analog || m->width != kWidth ||
                                  m->height != kLines || m->streamingMode != kStreamReplay))
                    wrong.push_back(std::string(k.what) + ": record " + std::to_string(m->exposureUs) + " us gain " +
                                    std::to_string(m->analogGain) + ", " + std::to_string(m->width) + " x " +
                                    std::to_string(m->height));
                if (processed) {
                    const hostmeta::sRecordView v{static_cast<uint8_t*>(host->BlockAddress(0)), hostBytes};
                    if (v.Format() != hostmeta::kFormat)
                        wrong.push_back(std::string(k.what) + ": host record not current");
                    if (k.format == 0x0100 && v.Get16(hostmeta::kSectionCapture, 400) != 5)
                        wrong.push_back(std::string(k.what) + ": not upgraded (raw index)");
                    // A section the record does not name but the filter
                    // enables is named at the filter's place when that
                    // place meets no recorded section (3 and 8, the buffer
                    // holding the filter's whole record); 1 (at 1056,
                    // inside the recorded 2) is not. The recorded ones
                    // keep their places.
                    uint32_t now[hostmeta::kSections];
                    memcpy(now, v.bytes + hostmeta::kOffsetsAt, sizeof now);
                    if (k.format == hostmeta::kFormat &&
                        (!f.Section(3).enable || now[3] != f.Section(3).offset || now[8] != f.Section(8).offset ||
                         now[1] != 0 || now[2] != at[2] || now[7] != at[7]))
                        wrong.push_back(std::string(k.what) + ": sections named at " + std::to_string(now[1]) + ", " +
                                        std::to_string(now[3]) + ", " + std::to_string(now[8]));
                    // The frame's exposure is the record's, not the sensor's.
                    if (v.Get32(hostmeta::kSectionExposure, 0) != us ||
                        v.Get16(hostmeta::kSectionExposure, 4) != analog)
                        wrong.push_back(std::string(k.what) + ": host record's exposure " +
                                        std::to_string(v.Get32(hostmeta::kSectionExposure, 0)) + " us");
                }
                meta->Release(false, false);
                if (host) host->Release(false, false);
                if (raw) raw->Release(false, false);
            }
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    EXPECT_EQ(Camera::count("TestIC: raw image process without its raw frame, record or host record refused"), 2u);
    EXPECT_EQ(Camera::count("TestIC: raw image process: a raw frame of 4096 bytes on a stride of 48 cannot hold 4 "
                            "lines of 16 bytes (the stride a multiple of 64): refused"),
              1u);
    EXPECT_EQ(Camera::count("a raw frame of 192 bytes on a stride of 64 cannot hold"), 1u);
}

// A reprocessed frame's bracket (the exposure's bytes 12 to 15: bracketed,
// index, first, last; without repeat: bracketed at index 0), its flash
// byte and word (capture 42 and 40), its first-frame flag (the counter at
// 0, else section 8's byte 552 clear; a record without that section marks
// none) and the AF section's words (none, the mirror 0, without it).
TEST(CaptureReplay, AReprocessedFrameTakesItsBracketFlashAndFirstFrameMark) {
    struct Case {
        const char* what;
        uint8_t bracket[4], flash;
        uint16_t flashWord;
        uint8_t mark;
        bool section8, focus;
        uint32_t frame;
        int32_t index;
        uint8_t flashCapture, first, noRepeat;
    };
    const Case cases[] = {
        {"outside a bracket", {0, 3, 0, 0}, 0, 0, 1, true, false, 5, -1, 0, 0, 0},
        {"bracket 3 of a flash frame", {1, 3, 1, 0}, 2, 6, 1, true, true, 5, 3, 1, 0, 0},
        {"bracket 0, marked first", {1, 0, 0, 1}, 0, 0, 0, true, false, 5, 0, 0, 1, 1},
        {"the counter wrapped", {0, 0, 0, 0}, 0, 3, 1, true, true, 0, -1, 0, 1, 0},
        {"no section 8", {0, 0, 0, 0}, 0, 0, 0, false, false, 7, -1, 0, 0, 0},
    };
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            for (const Case& k : cases) {
                uint32_t at[hostmeta::kSections] = {};
                at[0] = hostmeta::kFirstSection, at[2] = at[0] + 780;
                uint32_t end = at[2] + 5328;
                if (k.section8) at[8] = end, end += 600;
                if (k.focus) at[3] = end, end += 600;
                std::vector<uint8_t> rec(end + 600, 0);
                const uint16_t format = hostmeta::kFormat;
                const uint32_t count = hostmeta::kSections;
                memcpy(&rec[0], &format, 2);
                memcpy(&rec[hostmeta::kCountAt], &count, 4);
                memcpy(&rec[hostmeta::kOffsetsAt], at, sizeof at);
                memcpy(&rec[at[2] + 12], k.bracket, 4);
                rec[at[0] + 42] = k.flash;
                memcpy(&rec[at[0] + 40], &k.flashWord, 2);
                if (k.section8) rec[at[8] + 552] = k.mark;
                // The AF section's one-shot, idle, word 26, peak-tracking
                // and first scan words, and its window scores.
                const uint16_t words[5][2] = {{22, 0x11}, {24, 0x22}, {26, 0x33}, {426, 0x44}, {440, 0x55}};
                if (k.focus) {
                    for (const auto& w : words) memcpy(&rec[at[3] + w[0]], &w[1], 2);
                    for (uint32_t i = 0; i < 128; ++i) rec[at[3] + 28 + i] = static_cast<uint8_t>(i + 1);
                }
                sMetaData m = {};
                m.bracketIndex = 99;
                m.recordedFocus.mirror = 7;
                m.recordedFocus.oneShotActive = 9;
                f.Reconvert(rec, &m);
                const uint8_t first = Filter::FirstFrameFlag({rec.data(), rec.size()}, k.frame);
                if (m.bracketIndex != k.index || m.flashCapture != k.flashCapture || first != k.first ||
                    memcmp(m.bracketBytes, k.bracket, 4) != 0 || m.bracketNoRepeat != k.noRepeat ||
                    m.flashWord != k.flashWord)
                    wrong.push_back(std::string(k.what) + ": bracket " + std::to_string(m.bracketIndex) + " flash " +
                                    std::to_string(m.flashCapture) + " word " + std::to_string(m.flashWord) +
                                    " first " + std::to_string(first) + " no repeat " +
                                    std::to_string(m.bracketNoRepeat));
                const sMetaData::sRecordedFocus& r = m.recordedFocus;
                const bool focus = r.oneShotActive == 0x11 && r.focusIdle == 0x22 && r.word26[0] == 0x33 &&
                                   r.word26[1] == 0x33 && r.peakTracking == 0x44 && r.scanPosition == 0x55 &&
                                   r.mirror == -1 && r.scores[0][0] == 1 && r.scores[1][63] == 128;
                sMetaData::sRecordedFocus none = {};
                if (k.focus ? !focus : memcmp(&r, &none, sizeof none) != 0)
                    wrong.push_back(std::string(k.what) + ": recorded focus " + std::to_string(r.oneShotActive) +
                                    " mirror " + std::to_string(r.mirror));
            }
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A reprocessed frame's record from a host record of this format: the raw
// format index's pixel format and the packing, the configuration and the
// time code, the white balance (unity limit: the gains as recorded, both
// greens from one word), the output crop of section 1 (the section's whole
// size when the crop passes it, none when empty) and the projector's mode.
TEST(CaptureReplay, AReprocessedFrameTakesTheRecordsFormatBalanceCropAndProjector) {
    struct Case {
        const char* what;
        uint16_t crop[4], s1Size[2];
        uint16_t want[4];
    };
    const Case cases[] = {
        {"a crop inside", {10, 20, 100, 50}, {640, 480}, {10, 20, 100, 50}},
        {"a crop past the width", {600, 0, 100, 50}, {640, 480}, {0, 0, 640, 480}},
        {"a crop past the height", {0, 440, 64, 48}, {640, 480}, {0, 0, 640, 480}},
        {"no crop and no size", {0, 0, 0, 0}, {0, 0}, {1, 2, 3, 4}},
    };
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            for (const Case& k : cases) {
                // Sections 0, 1, 2, 7 and 28, laid one after the other.
                uint32_t at[hostmeta::kSections] = {};
                at[0] = hostmeta::kFirstSection, at[1] = at[0] + 780, at[2] = at[1] + 4140, at[7] = at[2] + 5328,
                at[28] = at[7] + 396;
                std::vector<uint8_t> rec(at[28] + 116, 0);
                const uint16_t format = hostmeta::kFormat, rawIndex = 1, pack = 0x13, mode = 5;
                const uint16_t gains[3] = {0x1000, 0x0800, 0x2000};
                const uint64_t timeCode = 0x123456789ull;
                memcpy(&rec[0], &format, 2);
                memcpy(&rec[hostmeta::kTimeCodeAt], &timeCode, 8);
                const uint32_t count = hostmeta::kSections;
                memcpy(&rec[hostmeta::kCountAt], &count, 4);
                memcpy(&rec[hostmeta::kOffsetsAt], at, sizeof at);
                memcpy(&rec[at[0] + 400], &rawIndex, 2);
                memcpy(&rec[at[0] + hostmeta::kCapPackAt], &pack, 2);
                rec[at[0] + hostmeta::kCapConfigAt] = 2;
                memcpy(&rec[at[1] + 4], k.s1Size, 4);
                memcpy(&rec[at[1] + 4130], k.crop, 8);
                memcpy(&rec[at[7] + 116], gains, 6);
                memcpy(&rec[at[28] + 28], &mode, 2);
                sMetaData m = {};
                const uint16_t before[4] = {1, 2, 3, 4};
                memcpy(m.crop, before, sizeof before);
                f.Reconvert(rec, &m);
                const std::vector<uint16_t> crop(m.crop, m.crop + 4), want(k.want, k.want + 4);
                const std::vector<uint16_t> wb(m.awbGains, m.awbGains + 4);
                if (crop != want) wrong.push_back(std::string(k.what) + ": crop " + ::testing::PrintToString(crop));
                if (wb != std::vector<uint16_t>{0x1000, 0x0800, 0x0800, 0x2000})
                    wrong.push_back(std::string(k.what) + ": white balance " + ::testing::PrintToString(wb));
                if (m.pixelFormat != 11 || m.pixelPacking != 3 || m.configIndex != 2 || m.timeStamp != timeCode ||
                    m.projectorSubMode != mode || m.channel != 3)
                    wrong.push_back(std::string(k.what) + ": format " + std::to_string(m.pixelFormat) + " pack " +
                                    std::to_string(m.pixelPacking) + " config " + std::to_string(m.configIndex) +
                                    " projector " + std::to_string(m.projectorSubMode));
            }
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A reprocessing's sizes: the configuration's input (this generation's
// output the input), the recorded input crop and image-data region where
// they lie inside that input; a window past it, or an empty one, keeps
// the whole input as the crop and the filter's region.
TEST(CaptureReplay, AReprocessingTakesTheRecordedCropAndRegionInsideTheConfiguration) {
    struct Case {
        const char* what;
        uint16_t crop[4], region[4];
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"both inside", {8, 4, 600, 400}, {16, 8, 608, 464}, {640, 480, 640, 480, 8, 4, 600, 400, 16, 8, 608, 464}},
        {"a crop past the input",
         {100, 0, 600, 480},
         {0, 0, 640, 480},
         {640, 480, 640, 480, 0, 0, 640, 480, 0, 0, 640, 480}},
        {"empty windows", {0, 0, 0, 0}, {0, 0, 0, 0}, {640, 480, 640, 480, 0, 0, 640, 480, 7, 7, 7, 7}},
        {"a region below the input's end",
         {0, 0, 640, 480},
         {0, 2, 640, 480},
         {640, 480, 640, 480, 0, 0, 640, 480, 7, 7, 7, 7}},
    };
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            sCImageSensorConfig config{};
            config.width = 640, config.height = 480;
            for (const Case& k : cases) {
                std::vector<uint8_t> rec = Meta(hostmeta::kFormat);
                const uint32_t s0 = hostmeta::kFirstSection;
                memcpy(&rec[s0 + hostmeta::kCapInputCropAt], k.crop, sizeof k.crop);
                memcpy(&rec[s0 + hostmeta::kCapImageRegionAt], k.region, sizeof k.region);
                const std::vector<uint32_t> got = f.Sizes(config, rec);
                if (got != k.want) wrong.push_back(std::string(k.what) + ": " + ::testing::PrintToString(got));
            }
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The memory sources of a recorded raw format index: this generation's
// (1 and 3: 34; 4 to 8: 0; others none) and the earlier pipeline's (4 to
// 8 by the interface, 1 and 3: 6). An empty message on the reprocessing
// input processes nothing.
TEST(CaptureReplay, RecordedRawIndicesNameTheirSourcesAndAnEmptyInputIsNoFrame) {
    Camera c;
    std::vector<uint32_t> ridez;
    uint32_t before = 0, after = 1;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            for (uint32_t kind = 0; kind <= 9; ++kind) ridez.push_back(f.SourceOf(kind));
            const unsigned long metaBytes = sizeof(sMetaData), a = 64, z = 0;
            CBufferPoolStatic metas("Meta", nullptr, 2, 1, &metaBytes, &a, &z);
            f.BufferPool(CImageCaptureCore::kPoolMeta, &metas);
            CBuffer* none[3] = {};
            before = f.Reprocessed();
            f.BufferProcessor(3, 0, none, 0, nullptr);
            after = f.Reprocessed();
            f.BufferPool(CImageCaptureCore::kPoolMeta, nullptr);
        }
        delete drv;
    });
    EXPECT_EQ(ridez, (std::vector<uint32_t>{255, 34, 255, 34, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Camera::count("raw image process without its raw frame"), 0u) << "no frame, no call";
}

// A replayed frame's host record keeps the recording's fields where both
// records have the section and the range lies inside both: section 7's
// 292 to 311, section 0's 516 to 543; the exposure section's flash word
// only on a recorded flash frame (else 0); a recording cut short inside a
// range gives none of it.
TEST(CaptureReplay, TheReplayedHostRecordKeepsTheRecordedFieldsThatBothHave) {
    struct Case {
        const char* what;
        uint8_t flash;
        size_t cut;  // bytes of the recording kept (0: all)
        bool black, capture;
        uint32_t flashWord;
    };
    const std::vector<uint8_t> whole = Meta(hostmeta::kFormat);
    uint32_t at[hostmeta::kSections];
    memcpy(at, &whole[hostmeta::kOffsetsAt], sizeof at);
    const Case cases[] = {
        {"a flash frame", 1, 0, true, true, 0x12345678},
        {"no flash", 0, 0, true, true, 0},
        {"cut inside section 7's range", 1, at[7] + 300, false, true, 0x12345678},
    };
    std::vector<std::string> wrong;
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            f.Initialization();
            const hostmeta::sSection* t = f.Sections();
            for (const Case& k : cases) {
                std::vector<uint8_t> rec = whole;
                for (size_t i = 292; i <= 311; ++i) rec[at[7] + i] = static_cast<uint8_t>(i);
                for (size_t i = 516; i <= 543; ++i) rec[at[0] + i] = static_cast<uint8_t>(i);
                rec[at[0] + 42] = k.flash;
                const uint32_t word = 0x12345678;
                memcpy(&rec[at[2] + 3064], &word, 4);
                if (k.cut) rec.resize(k.cut);
                std::vector<uint8_t> out(f.HostMetaDataSize(), 0xEE);
                f.FieldsCopy(rec, &out);
                auto same = [&](uint32_t n, size_t first, size_t last) {
                    if (!t[n].enable) return false;
                    for (size_t i = first; i <= last; ++i)
                        if (out[t[n].offset + i] != static_cast<uint8_t>(i)) return false;
                    return true;
                };
                uint32_t flashWord = 0;
                memcpy(&flashWord, &out[t[2].offset + 3064], 4);
                if (same(7, 292, 311) != k.black || same(0, 516, 543) != k.capture || flashWord != k.flashWord)
                    wrong.push_back(std::string(k.what) + ": section 7 " + std::to_string(same(7, 292, 311)) +
                                    ", section 0 " + std::to_string(same(0, 516, 543)) + ", flash word " +
                                    std::to_string(flashWord));
            }
        }
        delete drv;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A replayed frame's end hands its record on as converted: the exposure
// path's values (the dummy sensor's) do not overwrite the recording's.
TEST(CaptureReplay, AReplayedFramesEndKeepsItsRecordedExposure) {
    sMetaData sent{};
    bool ended = false;
    WithReplay({{"a.meta", Meta()}, {"a.raw", Raw(1)}}, [&](Filter& f) {
        Request a("a", 1, 1, false);
        ASSERT_EQ(f.CmdProcessor(193, 92, 0, a.k), 0);
        f.ReplayMode();
        f.FrameState(kFrameStarted);
        const unsigned long size = sizeof(sMetaData), al = 64, z = 0;
        CBufferPoolStatic pool("Meta", nullptr, 1, 1, &size, &al, &z);
        CBuffer* b = pool.Get(0);
        ASSERT_TRUE(b);
        auto* m = static_cast<sMetaData*>(b->BlockAddress(0));
        *m = {};
        m->exposureUs = 8000;
        m->analogGain = 0x180;
        m->bracketIndex = 2;
        memset(m->bracketBytes, 0, sizeof m->bracketBytes);
        m->bracketBytes[0] = 1, m->bracketBytes[1] = 2;
        b->Retain(false, false);  // ours too: the frame's hand-over releases its own
        f.DoneRecord(b);
        f.OneFrameDone();
        sent = *m;
        ended = true;
        b->Release(false, false);
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(sent.exposureUs, 8000u);
    EXPECT_EQ(sent.analogGain, 0x180);
    EXPECT_EQ(sent.bracketIndex, 2);
    EXPECT_EQ(sent.bracketBytes[0], 1);
    EXPECT_EQ(sent.bracketBytes[1], 2);
}

}  // namespace
}  // namespace camtest
