// The exposure filter's state machine driven by frames of each exposure
// frame type and by the commands that feed it: the pre-flash phases and
// the main flash, force-to-stable's deferred reply, bracketing bursts.
#include <string.h>

#include <atomic>
#include <vector>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

// A caller on its own thread asking for a forced convergence; `returned`
// once its reply came.
struct Converge {
    static inline CAECorvane* ae = nullptr;
    static inline bool fast = false;
    static inline std::atomic<int> returned{0};
    static void Ask(CAECorvane& filter, bool f) {
        ae = &filter;
        fast = f;
        returned = 0;
        ZIV_thread_create(
            "converge",
            [](void*) {
                ae->ConvergeAndSaveAEParams(0, fast, true);
                returned = 1;
            },
            nullptr, nullptr, 8192, 25);
        ZIV_scheduler_pause(3000);
    }
};

TEST(AEMachine, PreflashPhasesThenMainFlashThenRestore) {
    Camera c;
    std::vector<int> states;
    std::vector<Result> got;
    uint16_t before = 0;
    c.run([&] {
        Rig r;
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kRunning);
        // A main-flash frame means nothing while running.
        EXPECT_EQ(r.Frame(aefsm::kFrameMainFlash), aefsm::kRunning);
        EXPECT_TRUE(r.rec.got.empty());
        r.Frame(aefsm::kFrameNormal);
        const auto phase = [&](uint32_t type, int done) {
            for (int i = 0; i < 8; ++i) {
                states.push_back(r.Frame(type));
                if (states.back() == done) break;
            }
        };
        phase(aefsm::kFramePreflash1, aefsm::kPreflash1Done);
        states.push_back(r.Frame(aefsm::kFramePreflash1End));
        phase(aefsm::kFramePreflash2, aefsm::kPreflash2Done);
        before = r.ae.Record(0)->updateCounter;
        r.rec.got.clear();
        states.push_back(r.Frame(aefsm::kFrameMainFlash));
        states.push_back(r.Frame(aefsm::kFrameMainFlash));
        states.push_back(r.Frame(aefsm::kFrameNormal));
        got = r.rec.got;
    });
    // Each phase runs at most its pair's maximum (6) of frames before done.
    ASSERT_GE(states.size(), 7u);
    EXPECT_EQ(states.front(), aefsm::kPreflash1);
    size_t i = 0;
    for (int expect : {2, 3, 4, 5, 6, 6, 1}) {
        while (i < states.size() && states[i] != expect) ++i;
        EXPECT_LT(i, states.size()) << "state " << expect;
    }
    EXPECT_EQ(states.back(), aefsm::kRunning);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].request, 0x5F);
    EXPECT_EQ(got[0].aeDone, 2);
    EXPECT_EQ(got[0].counter, before + 1);
    EXPECT_EQ(got[0].skip, 0u);
    // The flash frame and the frames back, as this camera's block.
    const sAEMetaData& flash = got[0].rec;
    EXPECT_EQ(flash.bracketActive, 1);
    EXPECT_EQ(flash.bracketMode, 101);
    ASSERT_EQ(flash.cameraBlockCount, 1);
    EXPECT_EQ(flash.cameraBlocks[0].channel, 0u);
    ASSERT_EQ(flash.cameraBlocks[0].entryCount, 3);
    for (const auto& e : flash.cameraBlocks[0].entries) {
        if (&e - flash.cameraBlocks[0].entries == 3) break;
        EXPECT_EQ(e.bracketMode, 101);
        EXPECT_GT(e.exposure, 0u);
        EXPECT_GT(e.frameLength, 0u);
    }
    EXPECT_EQ(flash.cameraBlocks[0].entries[0].updateFlags, 0x5F);
    EXPECT_EQ(flash.cameraBlocks[0].entries[1].updateFlags, 0x5E);
    EXPECT_EQ(flash.cameraBlocks[0].entries[1].exposure, flash.exposure);
    EXPECT_EQ(got[1].skip, aefilter::kSkipWord);  // under the main flash: skipped
    EXPECT_EQ(got[2].request, 0);                 // the restore
    EXPECT_EQ(got[2].counter, before + 3);
    EXPECT_EQ(got[2].skip, 0u);
    EXPECT_EQ(got[2].rec.bracketActive, 0);
}

// The host AE section's suspended word (0x690) of a suspended loop: set on
// a normal frame, cleared on a frame under the main flash and on a main
// flash frame out of step, which leave no result of their own.
TEST(AEMachine, FramesUnderTheMainFlashTellTheHostTheLoopIsNotSuspended) {
    Camera c;
    std::vector<std::pair<const char*, uint32_t>> words;
    c.run([&] {
        Rig r;
        static uint8_t host[Inputs::kHostBytes];
        memset(host, 0, sizeof host);
        constexpr uint32_t kAt = 1024, kMarker = 1023;
        memcpy(host + 28, &kAt, 4);
        r.in.host = host;
        CBuffer* b[2] = {r.in.hostPool.Get(0), r.in.hostPool.Get(0)};
        ASSERT_TRUE(b[0] && b[1]);
        const uint8_t* h[2] = {static_cast<const uint8_t*>(b[0]->BlockAddress(0)),
                               static_cast<const uint8_t*>(b[1]->BlockAddress(0))};
        b[0]->Release(false, false);
        b[1]->Release(false, false);
        uint8_t marker = 0;
        const auto frame = [&](const char* what, uint32_t type) {
            host[kMarker] = ++marker;
            r.Frame(type);
            const uint8_t* got = h[0][kMarker] == marker ? h[0] : h[1][kMarker] == marker ? h[1] : nullptr;
            uint32_t w = 0xDEAD;
            if (got) memcpy(&w, got + kAt + 0x690, 4);
            words.push_back({what, w});
        };
        r.Frame(aefsm::kFrameNormal);
        r.ae.Channel(0)->core.SetAESuspendState(true);
        frame("normal", aefsm::kFrameNormal);
        for (int i = 0; i < 8 && r.ae.MachineState(0) != aefsm::kPreflash1Done; ++i) r.Frame(aefsm::kFramePreflash1);
        r.Frame(aefsm::kFrameMainFlash);
        frame("under the main flash", aefsm::kFrameMainFlash);
        r.Frame(aefsm::kFrameNormal);
        for (int i = 0; i < 8 && r.ae.MachineState(0) != aefsm::kPreflash1Done; ++i) r.Frame(aefsm::kFramePreflash1);
        r.in.echo = false;
        r.in.mainFlashHistory = 1;
        r.in.aeCounter = static_cast<uint16_t>(r.ae.Record(0)->updateCounter - 1);
        frame("main flash out of step", aefsm::kFrameMainFlash);
        r.in.host = nullptr;
    });
    const std::vector<std::pair<const char*, uint32_t>> want = {
        {"normal", 1}, {"under the main flash", 0}, {"main flash out of step", 0}};
    ASSERT_EQ(words.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(words[i].second, want[i].second) << words[i].first;
}

// Flash frames taken with an older exposure than the last one sent are
// out of step: a pre-flash frame posts no event and no result; a main
// flash one (even marked with its history) enters the main flash with no
// result. The restore then holds AE until a frame carries its counter.
TEST(AEMachine, FlashFramesOutOfStepWaitForTheLastUpdate) {
    Camera c;
    std::vector<int> states;
    std::vector<size_t> results;
    std::vector<Result> restore;
    uint16_t sent = 0, afterMainFlash = 0;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        r.Frame(aefsm::kFrameNormal);
        const auto behind = [&](uint32_t type) {
            r.in.echo = false;
            r.in.aeCounter = static_cast<uint16_t>(r.ae.Record(0)->updateCounter - 1);
            const size_t before = r.rec.got.size();
            states.push_back(r.Frame(type));
            results.push_back(r.rec.got.size() - before);
            r.in.echo = true;
        };
        behind(aefsm::kFramePreflash1);                     // 0: no event
        states.push_back(r.Frame(aefsm::kFramePreflash1));  // 1: in step
        for (int i = 0; i < 8 && r.ae.MachineState(0) != aefsm::kPreflash1Done; ++i) r.Frame(aefsm::kFramePreflash1);
        r.in.mainFlashHistory = 0;
        behind(aefsm::kFrameMainFlash);  // 2: gated before the machine
        r.in.mainFlashHistory = 1;
        sent = r.ae.Record(0)->updateCounter;
        behind(aefsm::kFrameMainFlash);  // 3: enters the main flash, no result
        afterMainFlash = r.ae.Record(0)->updateCounter;
        r.in.mainFlashHistory = 0;
        r.rec.got.clear();
        behind(aefsm::kFrameNormal);                     // 4: the restore
        behind(aefsm::kFrameNormal);                     // 5: held back
        states.push_back(r.Frame(aefsm::kFrameNormal));  // 6: carries the counter: runs
        restore = r.rec.got;
    });
    EXPECT_EQ(states, (std::vector<int>{aefsm::kRunning, aefsm::kPreflash1, aefsm::kPreflash1Done, aefsm::kMainFlash,
                                        aefsm::kRunning, aefsm::kRunning, aefsm::kRunning}));
    EXPECT_EQ(results, (std::vector<size_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(afterMainFlash, sent);  // no result, no counter moved
    ASSERT_EQ(restore.size(), 3u);
    EXPECT_EQ(restore[0].request, 0);
    EXPECT_EQ(restore[0].skip, 0u);
    EXPECT_EQ(restore[1].skip, aefilter::kSkipWord);
    EXPECT_EQ(restore[2].skip, 0u);
}

// After a burst AE waits for a frame taken with its last update. The
// burst's last capture (its frame marked last bracket) ends the wait; when
// it never comes the wait runs out after 2 x brackets + 4 frames (the
// burst's own frames counted). A reset ends the wait.
TEST(AEMachine, ABurstHoldsAEUntilItsLastCaptureOrItsWaitRunsOut) {
    struct Case {
        bool reset, lastMarked;
        std::vector<int> ran;
        size_t waitedOut;
    };
    const Case cases[] = {
        {false, false, {0, 0, 0, 0, 0, 1}, 1},
        {true, false, {1, 1, 1, 1, 1, 1}, 0},
        {false, true, {0, 1, 1, 1, 1, 1}, 0},  // the marked frame itself still waits
    };
    for (const Case& k : cases) {
        Camera c;
        fwtest::gPrinted.clear();
        std::vector<int> ran;
        c.run([&] {
            Rig r;
            r.ae.DbgLevelSet(20);
            r.Frame(aefsm::kFrameNormal);
            uint8_t params[CAEBase::kUnifiedBracketingBytes] = {};
            params[0] = aefsm::kModeUnifiedA;
            params[6] = 2;
            EXPECT_EQ(r.ae.UnifiedBracketingParamsSet(0, params, true), 0);
            for (int i = 0; i < 8 && r.Frame(aefsm::kFrameNormal) != aefsm::kRunning; ++i) {}
            if (k.reset) {
                EXPECT_EQ(r.ae.Reset(0, true), 0);
            }
            r.in.echo = false;
            r.in.aeCounter = static_cast<uint16_t>(r.ae.Record(0)->updateCounter - 1);
            r.rec.got.clear();
            for (int i = 0; i < 6; ++i) {
                r.in.lastBracket = k.lastMarked && i == 0;
                r.Frame(aefsm::kFrameNormal);
            }
            for (const Result& g : r.rec.got) ran.push_back(g.skip != aefilter::kSkipWord);
        });
        // Three of the 8 frames went to the burst and its two restores.
        EXPECT_EQ(ran, k.ran) << k.reset << k.lastMarked;
        EXPECT_EQ(Camera::count("ch 0 Waited but bracketingCaptureLast still not seen!"), k.waitedOut)
            << k.reset << k.lastMarked;
    }
}

// A group's flash frame posts no event while another running member of
// the group has no history yet (its line at debug level 20); once that
// member's first frame came, the phase starts.
TEST(AEMachine, AGroupMemberWithoutHistoryHoldsTheFlashFrames) {
    Camera c;
    std::vector<int> states;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        Inputs in;
        const unsigned long outBytes = 8448;
        CBufferPoolStatic out0("AEFLASHDATA", nullptr, 4, 1, &outBytes, &kAlign, &kZero),
            out1("AEFLASHDATA1", nullptr, 4, 1, &outBytes, &kAlign, &kZero);
        CPipe stat0("Algo2AE", nullptr, 8), stat1("Algo2AE1", nullptr, 8), ic0("AE2IC", nullptr, 8),
            ic1("AE2IC1", nullptr, 8);
        Sink drain0(&ic0, false), drain1(&ic1, false);
        {
            CAECorvane ae("AE0", nullptr, 40, 5);
            CPipe* stats[2] = {&stat0, &stat1};
            CPipe* ics[2] = {&ic0, &ic1};
            CBufferPool* pools[2] = {&out0, &out1};
            const aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
            for (unsigned long ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(ae.BindInput(ch, 0, 0, stats[ch]), 0);
                EXPECT_EQ(ae.BindOutput(ch, 0, 0, ics[ch]), 0);
                EXPECT_EQ(ae.BindBufferPool(ch, 0, 0, pools[ch]), 0);
                EXPECT_EQ(ae.ChannelStart(ch), 0);
            }
            const uint8_t groups[2] = {3, 3};
            ASSERT_EQ(ae.MultiCamSessionSet(0, 2, groups), 0);
            for (unsigned long ch = 0; ch < 2; ++ch) ASSERT_EQ(ae.EITBoundariesSet(ch, 0, &mode, true), 0);
            ae.DbgLevelSet(20);
            const auto frame = [&](CPipe& p, uint32_t n, uint32_t type) {
                in.frameType = type;
                in.aeCounter = ae.Record(0)->updateCounter;
                in.Post(p, n, 30);
                ZIV_scheduler_pause(3000);
            };
            frame(stat0, 1, aefsm::kFrameNormal);
            frame(stat0, 2, aefsm::kFramePreflash1);
            states.push_back(ae.MachineState(0));
            frame(stat1, 1, aefsm::kFrameNormal);
            frame(stat0, 3, aefsm::kFramePreflash1);
            states.push_back(ae.MachineState(0));
            ae.ChannelStop(0, -1);
            ae.ChannelStop(1, -1);
        }
        delete registry;
    });
    EXPECT_EQ(states, (std::vector<int>{aefsm::kRunning, aefsm::kPreflash1}));
    EXPECT_EQ(Camera::count("AE0: no AE history for ch 1 at fcnt 2 of ch 0!"), 1u);
}

// The pre-flash frames of a phase: request bit 0 on each, AE-done on the
// last; a manual flash exposure ends the phase on its first frame.
TEST(AEMachine, AManualFlashExposureEndsAPhaseAtOnce) {
    Camera c;
    int state = -1;
    std::vector<Result> got;
    c.run([&] {
        Rig r;
        const uint32_t manual[4] = {100, 0, 0, 0};
        EXPECT_EQ(r.ae.ManualFlashExposureSet(0, manual, true), 0);
        r.rec.got.clear();
        state = r.Frame(aefsm::kFramePreflash1);
        got = r.rec.got;
    });
    EXPECT_EQ(state, aefsm::kPreflash1Done);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].request & 1, 1);
    EXPECT_EQ(got[0].aeDone, 1);
}

// Force-to-stable's reply waits for the frame that passes the
// convergence test: the first processed one when fast, within four
// otherwise; a free-running channel at 0 EV answers at once.
TEST(AEMachine, ForceToStableAnswersOnTheConvergedFrame) {
    for (int f = 0; f < 2; ++f) {
        Camera c;
        int framesToReply = -1, stateDuring = -1, stateAfter = -1;
        uint32_t biasBack = 0;
        bool direct = false;
        c.run([&] {
            Rig r;
            r.Frame(aefsm::kFrameNormal);
            direct = r.ae.ConvergeAndSaveAEParams(0, false, true) == 0 && r.ae.MachineState(0) == aefsm::kRunning;
            EXPECT_EQ(r.ae.ExposureBiasSet(0, 384, 0, true), 0);
            EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
            Converge::Ask(r.ae, f);
            stateDuring = r.ae.MachineState(0);
            for (int i = 1; i <= 6 && !Converge::returned; ++i) {
                r.Frame(aefsm::kFrameNormal);
                if (Converge::returned) framesToReply = i;
            }
            stateAfter = r.ae.MachineState(0);
            // The host's bias, set aside at 0 EV, comes back with a flash's restore.
            EXPECT_EQ(r.ae.Channel(0)->core.exposureBias, 256u);
            r.Frame(aefsm::kFramePreflash1);
            r.Frame(aefsm::kFrameNormal);
            biasBack = r.ae.Channel(0)->core.exposureBias;
        });
        EXPECT_EQ(biasBack, 384u) << f;
        EXPECT_TRUE(direct) << f;
        EXPECT_EQ(stateDuring, aefsm::kForceToStable) << f;
        EXPECT_EQ(stateAfter, aefsm::kRunning) << f;
        if (f) EXPECT_EQ(framesToReply, 1);
        else EXPECT_TRUE(framesToReply >= 1 && framesToReply <= 4) << framesToReply;
    }
}

// A channel that has had no frame (no statistics reach the filter) has
// nothing to end the wait: the forced convergence answers at once.
TEST(AEMachine, ForceToStableWithoutFramesAnswersAtOnce) {
    Camera c;
    int state = -1;
    c.run([&] {
        Rig r;
        EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
        Converge::Ask(r.ae, false);
        state = r.ae.MachineState(0);
    });
    EXPECT_EQ(Converge::returned, 1);
    EXPECT_EQ(state, aefsm::kForceToStable);
    EXPECT_EQ(Camera::count("ch 0 converge answered at once, no frame seen"), 1u);
}

// At processing frequency 0 the core runs on frame 0 alone: a forced
// convergence answers at once with the flash-off exposure stored, and the
// machine stays running, so the flash frames that follow are taken.
TEST(AEMachine, ForceToStableAtProcessingFrequencyZeroAnswersAtOnce) {
    Camera c;
    int returned = 0, state = -1;
    bool flashOff = false;
    c.run([&] {
        Rig r;
        for (int i = 0; i < 2; ++i) r.Frame(aefsm::kFrameNormal);
        ASSERT_EQ(r.ae.ProcessFreqSet(0, 0, true), 0);
        EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
        Converge::Ask(r.ae, false);
        returned = Converge::returned;
        flashOff = r.ae.Channel(0)->core.flash.flashOff.taken;
        for (int i = 0; i < 6; ++i) r.Frame(aefsm::kFrameNormal);
        state = r.ae.MachineState(0);
    });
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(state, aefsm::kRunning);
    EXPECT_TRUE(flashOff);
    EXPECT_EQ(Camera::count("ch 0 converge answered at once, processing frequency 0"), 1u);
}

// A flash capture as the host runs it: a forced convergence keeps the
// flash-off exposure, the pre-flash (twice as bright) gives the
// prediction, the main flash the exposure it asks for and the frames back
// to the exposure from before the pre-flash.
TEST(AEMachine, AFlashCaptureAfterAForcedConvergence) {
    Camera c;
    std::vector<Result> got;
    aecore::CAEAFE::sFlashAEParams before{}, preflash{};
    float predicted = 0;
    c.run([&] {
        Rig r;
        for (int i = 0; i < 3; ++i) r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
        Converge::Ask(r.ae, true);
        r.Frame(aefsm::kFrameNormal);
        EXPECT_TRUE(Converge::returned);
        r.rec.got.clear();
        for (int i = 0; i < 8 && r.Frame(aefsm::kFramePreflash1, 60) != aefsm::kPreflash1Done; ++i) {}
        r.Frame(aefsm::kFrameMainFlash, 60);
        const CAEAFE& core = r.ae.Channel(0)->core;
        before = core.flash.prePreflash;
        preflash = core.flash.preflash;
        predicted = core.flash.predicted;
        got = r.rec.got;
    });
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(before.taken && preflash.taken);
    const Result& last = got[got.size() - 2];  // the pre-flash frame that ended the phase
    EXPECT_EQ(last.aeDone, 1);
    EXPECT_GT(predicted, 0.0f);
    EXPECT_EQ(last.tail.mainFlashBrightness[0], static_cast<uint32_t>(predicted));
    const sAEMetaData& flash = got.back().rec;
    ASSERT_EQ(flash.cameraBlocks[0].entryCount, 3);
    EXPECT_EQ(flash.cameraBlocks[0].entries[0].exposure, preflash.exposure);
    EXPECT_EQ(flash.cameraBlocks[0].entries[2].exposure, before.exposure);
    EXPECT_EQ(flash.cameraBlocks[0].entries[2].analogGain, before.analogGain);
}

TEST(AEMachine, AStopReleasesAForceToStableCaller) {
    Camera c;
    bool blocked = false, released = false;
    int state = -1;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
        Converge::Ask(r.ae, false);
        blocked = !Converge::returned;
        r.ae.ChannelStop(0, -1);
        for (int i = 0; i < 100 && !Converge::returned; ++i) ZIV_scheduler_pause(1000);
        released = Converge::returned;
        state = r.ae.MachineState(0);
    });
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(released);
    EXPECT_EQ(state, aefsm::kRunning);
}

// A caller on its own thread asking for the update suspend.
struct Suspend {
    static inline CAECorvane* ae = nullptr;
    static inline std::atomic<int> returned{0};
    static void Ask(CAECorvane& filter) {
        ae = &filter;
        returned = 0;
        ZIV_thread_create(
            "suspend",
            [](void*) {
                ae->UpdateSuspend(0, true);
                returned = 1;
            },
            nullptr, nullptr, 8192, 25);
        ZIV_scheduler_pause(3000);
    }
};

// The suspend's reply waits while the frames' AE counter is behind the
// last update sent, and comes on the frame that carries it; frames that
// are up to date, or flagged no-defer, answer at once; a stop releases
// the caller, and a counter that never comes holds it at most 8 frames;
// a queued suspend has nobody to answer late and owes nothing.
TEST(AEMachine, TheSuspendAnswersOnTheFrameOfTheLastUpdate) {
    enum Way { kCatchUp, kUpToDate, kNoDefer, kStop, kNever, kQueued, kNeverSkipped };
    for (Way way : {kCatchUp, kUpToDate, kNoDefer, kStop, kNever, kQueued, kNeverSkipped}) {
        Camera c;
        bool atOnce = false, heldBehind = false, released = false, suspended = false;
        int framesToReply = 0;
        uint8_t owedAfter = 1;
        c.run([&] {
            Rig r;
            r.in.echo = false;
            for (int i = 0; i < 3; ++i) r.Frame(aefsm::kFrameNormal, 30 + 20 * i);
            const uint16_t sent = r.ae.Record(0)->updateCounter;
            ASSERT_GE(sent, 2);
            // Up to date: ahead of whatever the next frame sends.
            r.in.aeCounter = static_cast<uint16_t>(way == kUpToDate ? sent + 50 : sent - 2);
            r.in.noDefer = way == kNoDefer;
            r.Frame(aefsm::kFrameNormal);  // the counter and flag as the frames now carry them
            // Processing frequency 0: no frame after the first runs the core.
            if (way == kNeverSkipped) {
                ASSERT_EQ(r.ae.ProcessFreqSet(0, 0, true), 0);
            }
            if (way == kQueued) {
                ASSERT_EQ(r.ae.UpdateSuspend(0, false), 0);
                const filters3a::sTrigger t{filters3a::kTriggerWord, 0, 0};
                ruzMsg m;
                ASSERT_TRUE(m.SetData(0, sizeof t, &t));
                ASSERT_EQ(r.algo.Post(&m, -1), 0);
                ZIV_scheduler_pause(3000);
                atOnce = true;
                suspended = r.ae.Channel(0)->core.aeSuspended;
                owedAfter = r.ae.Record(0)->ackPending;
                return;
            }
            Suspend::Ask(r.ae);
            atOnce = Suspend::returned;
            suspended = r.ae.Channel(0)->core.aeSuspended;
            const uint16_t last = r.ae.Record(0)->updateCounter;
            if (way == kStop) {
                r.ae.ChannelStop(0, -1);
                for (int i = 0; i < 100 && !Suspend::returned; ++i) ZIV_scheduler_pause(1000);
                released = Suspend::returned;
                owedAfter = r.ae.Record(0)->ackPending;
                return;
            }
            r.in.aeCounter = static_cast<uint16_t>(last - 1);
            r.Frame(aefsm::kFrameNormal);
            heldBehind = !Suspend::returned;
            if (way == kCatchUp) r.in.aeCounter = last;
            for (int i = 1; i <= 10 && !Suspend::returned; ++i) {
                r.Frame(aefsm::kFrameNormal);
                if (Suspend::returned) framesToReply = i;
            }
            released = Suspend::returned;
            owedAfter = r.ae.Record(0)->ackPending;
        });
        EXPECT_TRUE(suspended) << way;
        EXPECT_EQ(owedAfter, aefilter::kAckNone) << way;
        if (way == kUpToDate || way == kNoDefer || way == kQueued) {
            EXPECT_TRUE(atOnce) << way;
            continue;
        }
        EXPECT_FALSE(atOnce) << way;
        EXPECT_TRUE(released) << way;
        if (way == kStop) continue;
        EXPECT_TRUE(heldBehind) << way;
        // The frame behind counts as the first of the eight.
        EXPECT_EQ(framesToReply, way == kCatchUp ? 1 : CAECorvane::kSuspendWaitFrames - 1) << way;
        if (way == kNeverSkipped) {
            EXPECT_EQ(Camera::count("suspend answered without update"), 1u);
        }
    }
}

// A burst of 30 brackets of the base type, which reads no list.
int PlainBurstOf30(Rig& r) {
    static uint8_t list[240], second[48];
    CAEBase::sAEBracketingParams p{};
    p.type = 7;
    p.count = 30;
    p.tables[0] = list;
    p.tables[1] = second;
    return r.ae.BracketingParamsSet(0, &p, true);
}

// A burst of 30 (the base type, which reads no list) leaves as 12 + 12 +
// 6 brackets, then one skipped frame in each restore state before running
// again. A unified request names each frame: past 12 it is refused.
TEST(AEMachine, ABracketingBurstLeavesInGroupsOfTwelve) {
    Camera c;
    std::vector<int> states;
    std::vector<Result> got;
    uint16_t before = 0;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        uint8_t params[CAEBase::kUnifiedBracketingBytes] = {};
        params[0] = aefsm::kModeUnifiedA;
        params[6] = 13;
        EXPECT_EQ(r.ae.UnifiedBracketingParamsSet(0, params, true), -1);
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kRunning);
        EXPECT_EQ(PlainBurstOf30(r), 0);
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kBracketing);
        // Outside the running state a request is dropped.
        params[6] = 5;
        EXPECT_EQ(r.ae.UnifiedBracketingParamsSet(0, params, true), 0);
        before = r.ae.Record(0)->updateCounter;
        r.rec.got.clear();
        for (int i = 0; i < 6; ++i) states.push_back(r.Frame(aefsm::kFrameNormal));
        got = r.rec.got;
    });
    EXPECT_EQ(states, (std::vector<int>{7, 7, 8, 9, 1, 1}));
    ASSERT_EQ(got.size(), 6u);
    const uint8_t entries[] = {12, 12, 6, 0, 0};
    uint16_t counter = before;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].entries, entries[i]) << i;
        EXPECT_EQ(got[i].counter, counter + 1) << i;
        counter = static_cast<uint16_t>(counter + 1 + entries[i]);
    }
    EXPECT_EQ(got[3].skip, aefilter::kSkipWord);
    EXPECT_EQ(got[4].skip, aefilter::kSkipWord);
}

// Capture numbers a group's frames on from the result's counter, so the
// next group waits for a frame taken with the last result sent: a frame
// with any other counter gets a result that sets nothing (no request, no
// brackets, skipped, at the update counter) and the burst goes on with
// the frame that carries it. A first frame still on an older exposure
// defers the first group too. A plain type's brackets add no history.
TEST(AEMachine, ABurstsNextGroupWaitsForAFrameWithTheLastCounter) {
    struct Step {
        int frameCounter;  // against the update counter before the burst
        uint8_t entries;   // the result's brackets (0: deferred)
        int counter;       // the result's counter, against the same
    };
    // 30 brackets: 12 leave with counter +1 (frames +1 to +12 follow),
    // the filter's counter moves on to +13; the next 12 with +14 (to
    // +26); the last 6 with +27.
    const Step steps[] = {{-1, 0, 0}, {0, 12, 1}, {1, 0, 13}, {12, 0, 13}, {13, 12, 14}, {25, 0, 26}, {26, 6, 27}};
    Camera c;
    std::vector<int> states;
    std::vector<Result> got;
    uint16_t before = 0;
    uint32_t history = 0, historyAfter = 0;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        before = r.ae.Record(0)->updateCounter;
        history = r.ae.Record(0)->history.Count();
        ASSERT_EQ(PlainBurstOf30(r), 0);
        r.in.echo = false;
        r.rec.got.clear();
        for (const Step& k : steps) {
            r.in.aeCounter = static_cast<uint16_t>(before + k.frameCounter);
            states.push_back(r.Frame(aefsm::kFrameNormal));
        }
        got = r.rec.got;
        historyAfter = r.ae.Record(0)->history.Count();
    });
    ASSERT_EQ(got.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& k = steps[i];
        EXPECT_EQ(got[i].entries, k.entries) << i;
        EXPECT_EQ(got[i].counter, static_cast<uint16_t>(before + k.counter)) << i;
        EXPECT_EQ(got[i].request, k.entries ? 0x5E : 0) << i;
        EXPECT_EQ(got[i].rec.bracketActive, k.entries ? 1 : 0) << i;
        EXPECT_EQ(got[i].skip, k.entries ? 0u : aefilter::kSkipWord) << i;
    }
    EXPECT_EQ(states.back(), aefsm::kBracketingRestore1);
    EXPECT_EQ(Camera::count("defer bktcmd"), 4u);
    // A plain type keeps no history of its brackets.
    EXPECT_EQ(historyAfter, history);
    EXPECT_EQ(Camera::count("AE: history saving not supported for bkt type 7"), 3u);
}

// A plain burst in a synchronised pair: the result carries a camera block
// per camera (this one's frames first, the partner's in its own clock
// and lines), the master's list as before. A paired type gives the
// partner its own list's frames (here the reverse order), any other type
// the master's frames. A burst of the main-flash kind (the core computes
// no frames for it) is matched per camera block: no block for the partner,
// and frames that keep the sensor's exposure.
TEST(AEMachine, ABurstInAPairGivesThePartnerItsBlock) {
    struct Case {
        uint32_t type;
        bool reversed;
    };
    for (const Case k : {Case{5, true}, Case{1, false}, Case{aefsm::kModeFlashSequence, false}}) {
        Camera c;
        std::vector<Result> got;
        c.run([&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            Inputs in;
            const unsigned long outBytes = 8448;
            CBufferPoolStatic out0("AEFLASHDATA", nullptr, 4, 1, &outBytes, &kAlign, &kZero),
                out1("AEFLASHDATA1", nullptr, 4, 1, &outBytes, &kAlign, &kZero);
            CPipe stat0("Algo2AE", nullptr, 8), stat1("Algo2AE1", nullptr, 8), ic0("AE2IC", nullptr, 8),
                ic1("AE2IC1", nullptr, 8);
            Recorder rec(&ic0);
            Sink drain1(&ic1, false);
            {
                CAECorvane ae("AE0", nullptr, 40, 5);
                CPipe* stats[2] = {&stat0, &stat1};
                CPipe* ics[2] = {&ic0, &ic1};
                CBufferPool* pools[2] = {&out0, &out1};
                const aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
                for (unsigned long ch = 0; ch < 2; ++ch) {
                    EXPECT_EQ(ae.BindInput(ch, 0, 0, stats[ch]), 0);
                    EXPECT_EQ(ae.BindOutput(ch, 0, 0, ics[ch]), 0);
                    EXPECT_EQ(ae.BindBufferPool(ch, 0, 0, pools[ch]), 0);
                    EXPECT_EQ(ae.ChannelStart(ch), 0);
                }
                const uint8_t groups[2] = {3, 3};
                ASSERT_EQ(ae.MultiCamSessionSet(0, 2, groups), 0);
                for (unsigned long ch = 0; ch < 2; ++ch) ASSERT_EQ(ae.EITBoundariesSet(ch, 0, &mode, true), 0);
                uint32_t n0 = 0, n1 = 0;
                const auto frames = [&](int count) {
                    for (int i = 0; i < count; ++i) {
                        in.aeCounter = ae.Record(1)->updateCounter;
                        in.Post(stat1, ++n1, 30);
                        ZIV_scheduler_pause(3000);
                        in.aeCounter = ae.Record(0)->updateCounter;
                        in.Post(stat0, ++n0, 30);
                        ZIV_scheduler_pause(3000);
                    }
                };
                frames(3);
                // The own EV list from table byte 0, the partner's from 24.
                uint8_t list[240] = {}, second[48] = {};
                const int16_t own[3] = {-512, 0, 512}, partner[3] = {512, 0, -512};
                memcpy(list, own, sizeof own);
                memcpy(list + 24, partner, sizeof partner);
                CAEBase::sAEBracketingParams p{};
                p.type = k.type;
                p.count = 3;
                p.tables[0] = list;
                p.tables[1] = second;
                ASSERT_EQ(ae.BracketingParamsSet(0, &p, true), 0);
                rec.got.clear();
                frames(2);
                got = rec.got;
                ae.ChannelStop(0, -1);
                ae.ChannelStop(1, -1);
            }
            delete registry;
        });
        const Result* burst = nullptr;
        for (const Result& r : got)
            if (r.rec.bracketActive && r.entries == 3) burst = &r;
        ASSERT_TRUE(burst) << k.type;
        const sAEMetaData& r = burst->rec;
        if (k.type == aefsm::kModeFlashSequence) {
            EXPECT_EQ(r.bracketMode, static_cast<uint8_t>(aefsm::kModeFlashSequence));
            EXPECT_EQ(r.cameraBlockCount, 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(r.entries[i].updateFlags, 0) << i;
                EXPECT_EQ(r.entries[i].frameLength, 0u) << i;
            }
            continue;
        }
        ASSERT_EQ(r.cameraBlockCount, 2) << k.type;
        EXPECT_EQ(r.cameraBlocks[0].channel, 0u);
        EXPECT_EQ(r.cameraBlocks[1].channel, 1u);
        ASSERT_EQ(r.cameraBlocks[1].entryCount, 3);
        const auto eit = [](const EITUpdateParams& e) { return static_cast<double>(e.exposure) * e.analogGain; };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.cameraBlocks[0].entries[i].exposure, r.entries[i].exposure) << i;
            // Both cameras run the simulated mode: the same clock and lines.
            EXPECT_EQ(r.cameraBlocks[1].entries[i].frameLength, r.entries[i].frameLength) << i;
            EXPECT_GT(r.cameraBlocks[1].entries[i].exposure, 0u) << i;
        }
        EXPECT_GT(eit(r.entries[2]), 8 * eit(r.entries[0])) << k.type;
        const EITUpdateParams* b = r.cameraBlocks[1].entries;
        if (k.reversed) {
            EXPECT_GT(eit(b[0]), 8 * eit(b[2]));
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i].exposure, r.entries[i].exposure) << i;
        }
    }
}

// Multi-channel bracketing names at most three channel entries; more run
// past the record and are refused. A count of 0 is dropped.
TEST(AEMachine, MultiChannelBracketingChecksItsCounts) {
    struct Case {
        uint8_t channels, brackets;
        int rc, state;
    };
    const Case cases[] = {{4, 5, -1, 1}, {255, 5, -1, 1}, {0, 5, 0, 1}, {2, 0, 0, 1}, {3, 12, 0, 7}, {3, 13, -1, 1}};
    for (const Case& k : cases) {
        int rc = 0, state = -1;
        Camera c;
        c.run([&] {
            Rig r;
            std::vector<uint8_t> params(CAEBase::kMultiChBracketingBytes);
            params[0] = aefsm::kModeMultiChannel;
            params[4] = k.channels;
            params[6] = k.brackets;
            rc = r.ae.MultiChUnifiedBracketingParamsSet(0, params.data(), true);
            state = r.ae.MachineState(0);
        });
        EXPECT_EQ(rc, k.rc) << int(k.channels);
        EXPECT_EQ(state, k.state) << int(k.channels);
    }
}

// The plain request: its tables copied on the task (the third only when
// the record says it is there), a table it needs without an address
// refused, and its burst leaving as the unified one does.
TEST(AEMachine, PlainBracketingCopiesItsTablesAndBursts) {
    Camera c;
    std::vector<Result> got;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        uint8_t first[240], second[48], third[96];
        memset(first, 1, sizeof first);
        memset(second, 2, sizeof second);
        memset(third, 3, sizeof third);
        CAEBase::sAEBracketingParams p{};
        p.type = 7;
        p.count = 30;
        p.tables[0] = first;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), -1);  // no second table
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kRunning);
        p.tables[1] = second;
        p.tables[2] = third;
        p.count = 0;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), 0);  // no brackets: dropped
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kRunning);
        p.count = 30;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), 0);
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kBracketing);
        const aefsm::sChannelState& s = r.ae.Record(0)->fsm;
        EXPECT_EQ(s.tables[0], 1);
        EXPECT_EQ(s.tables[239], 1);
        EXPECT_EQ(s.tables[240 + 47], 2);
        EXPECT_EQ(s.tables[288], 0);  // the third is not there
        EXPECT_EQ(s.mode, 7u);
        EXPECT_EQ(s.plain[CAEBase::kBracketCountAt], 30);
        r.rec.got.clear();
        for (int i = 0; i < 3; ++i) r.Frame(aefsm::kFrameNormal);
        got = r.rec.got;
        for (int i = 0; i < 3; ++i) r.Frame(aefsm::kFrameNormal);
        p.bytes[2] = 1;
        p.count = 2;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), 0);
        EXPECT_EQ(s.tables[288], 3);
        EXPECT_EQ(s.tables[383], 3);
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].entries, 12);
    EXPECT_EQ(got[1].entries, 12);
    EXPECT_EQ(got[2].entries, 6);
}

// An EV burst through the plain request: the first table holds the EV
// list, the result's entries the core's exposures, darker to brighter; a
// list type past its 12 frames is refused.
TEST(AEMachine, PlainEVBracketsCarryTheCoresExposures) {
    Camera c;
    std::vector<Result> got;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        int16_t first[120] = {};
        uint8_t second[48] = {};
        first[0] = -256;
        first[1] = 0;
        first[2] = 256;
        CAEBase::sAEBracketingParams p{};
        p.type = 0;
        p.count = 13;
        p.tables[0] = first;
        p.tables[1] = second;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), -1);
        EXPECT_EQ(r.ae.MachineState(0), aefsm::kRunning);
        p.count = 3;
        p.word = 20000;  // the burst's longest exposure, us
        const uint64_t longest = r.ae.Channel(0)->core.maxIntegration;
        EXPECT_EQ(r.ae.BracketingParamsSet(0, &p, true), 0);
        EXPECT_EQ(r.ae.Channel(0)->core.maxIntegration, 480000u);
        r.rec.got.clear();
        r.Frame(aefsm::kFrameNormal);
        got = r.rec.got;
        for (int i = 0; i < 3; ++i) r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.Channel(0)->core.maxIntegration, longest);
    });
    ASSERT_EQ(got.size(), 1u);
    const sAEMetaData& m = got[0].rec;
    ASSERT_EQ(m.entryCount, 3);
    EXPECT_EQ(m.bracketActive, 1);
    EXPECT_EQ(m.bracketMode, 0);
    const auto eit = [&](int i) { return static_cast<double>(m.entries[i].exposure) * m.entries[i].analogGain; };
    EXPECT_GT(eit(0), 0);
    EXPECT_NEAR(eit(1) / eit(0), 2.0, 0.2);
    EXPECT_NEAR(eit(2) / eit(1), 2.0, 0.2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.entries[i].evOffset, (i - 1) * 256) << i;
}

// A unified request's frames come from the core: each frame's EV step
// around the exposure before the burst, on this channel's entries; a
// multi-channel one gives the running channel's slot its block, the
// other slots naming no channel.
TEST(AEMachine, UnifiedAndMultiChannelBracketsCarryTheCoresExposures) {
    Camera c;
    std::vector<Result> single, multi;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        aecore::sAEUnifiedBracketingParams u{};
        u.type = aefsm::kModeUnifiedA;
        u.frames = 3;
        const int16_t ev[3] = {-512, 0, 512};
        for (int i = 0; i < 3; ++i) u.ev1[i] = ev[i], u.set1Bytes.frameTag[i] = static_cast<uint8_t>(10 + i);
        uint8_t params[CAEBase::kUnifiedBracketingBytes] = {};
        memcpy(params, &u, sizeof u);
        EXPECT_EQ(r.ae.UnifiedBracketingParamsSet(0, params, true), 0);
        r.rec.got.clear();
        r.Frame(aefsm::kFrameNormal);
        single = r.rec.got;
        for (int i = 0; i < 4; ++i) r.Frame(aefsm::kFrameNormal);
        std::vector<uint8_t> m(CAEBase::kMultiChBracketingBytes);
        aecore::sAEMultiChUnifiedBracketingParams mp{};
        mp.type = aefsm::kModeMultiChannel;
        mp.cameras = 2;
        mp.frames = 2;
        mp.slots[0].kind = 4;  // no such running channel
        mp.slots[1].kind = 0;
        mp.slots[1].f[0].ev = -256;
        mp.slots[1].f[1].ev = 256;
        memcpy(m.data(), &mp, sizeof mp);
        EXPECT_EQ(r.ae.MultiChUnifiedBracketingParamsSet(0, m.data(), true), 0);
        r.rec.got.clear();
        r.Frame(aefsm::kFrameNormal);
        multi = r.rec.got;
    });
    ASSERT_EQ(single.size(), 1u);
    const sAEMetaData& s = single[0].rec;
    ASSERT_EQ(s.entryCount, 3);
    EXPECT_EQ(s.bracketMode, aefsm::kModeUnifiedA);
    const auto eit = [](const ::EITUpdateParams& e) { return static_cast<double>(e.exposure) * e.analogGain; };
    EXPECT_NEAR(eit(s.entries[1]) / eit(s.entries[0]), 4.0, 0.4);
    EXPECT_NEAR(eit(s.entries[2]) / eit(s.entries[1]), 4.0, 0.4);
    ASSERT_EQ(multi.size(), 1u);
    const sAEMetaData& mm = multi[0].rec;
    EXPECT_EQ(mm.bracketMode, aefsm::kModeMultiChannel);
    ASSERT_EQ(mm.cameraBlockCount, 2);
    EXPECT_EQ(mm.cameraBlocks[0].channel, 0xFF);
    EXPECT_EQ(mm.cameraBlocks[1].channel, 0);
    ASSERT_EQ(mm.cameraBlocks[1].entryCount, 2);
    EXPECT_NEAR(eit(mm.cameraBlocks[1].entries[1]) / eit(mm.cameraBlocks[1].entries[0]), 4.0, 0.4);
}

}  // namespace
}  // namespace camtest
