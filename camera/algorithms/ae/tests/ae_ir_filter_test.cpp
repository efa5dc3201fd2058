// The infrared exposure filter on its task: the flows driven by its
// commands and by frames on channel 3, the messages to image capture
// (logged with their virtual time by a test consumer of "AE2IC"), the
// flow timer on the ISP timers, the face-detection input and the
// resources it takes and gives back.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "camera/algorithms/ae/ae_ir_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

using namespace aeir;
using aerig::Inputs;

constexpr uint64_t kIR = 3;

// Image capture's side of "AE2IC": the data messages with their time (us),
// the results given back.
class Capture : public CFilter {
public:
    explicit Capture(CPipe* pipe) : CFilter("ICStandIn", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~Capture() override {
        Stop();
        TearDown();
    }
    struct Msg {
        uint32_t w[4];
        uint32_t words;
        uint64_t us;
    };
    void DataProcessor(unsigned long, unsigned long length, void* data) override {
        Msg m{};
        m.words = static_cast<uint32_t>(length / 4 < 4 ? length / 4 : 4);
        memcpy(m.w, data, m.words * 4);
        m.us = IspTimeCodeGet() * 1000000 / IspTimestampFrequency();
        msgs.push_back(m);
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        if (count && b[0]) {
            aefilter::sAEResultTail t;
            memcpy(&t, static_cast<uint8_t*>(b[0]->BlockAddress(0)) + aefilter::ResultTailOffset(), sizeof t);
            skips.push_back(t.skip);
            // Read in place: the record is larger than this task's stack.
            const auto* rec = static_cast<const sAEMetaDataIR*>(b[0]->BlockAddress(0));
            Cycle c{rec->controlKind, rec->entryCount, {}, {}, t.counter, rec->aeCounter};
            for (uint32_t k = 0; k < 2; ++k) {
                c.strobe[k] = rec->pattern[k].strobeType;
                c.exposure[k] = rec->pattern[k].exposure;
            }
            cycles.push_back(c);
            if (rec->bracketActive) {
                Burst u{rec->entryCount, {}, {}, {}};
                for (uint32_t k = 0; k < sAEMetaData::kEntries && k < rec->entryCount; ++k) {
                    u.flags[k] = rec->entries[k].updateFlags;
                    u.first[k] = rec->entryProjectorMode[k][0];
                    u.last[k] = rec->entryProjectorMode[k][71];
                }
                bursts.push_back(u);
            }
        }
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<Msg> msgs;
    std::vector<uint32_t> skips;
    // The repeating-IR part of each result: its kind, entries, the first
    // two pattern entries, and the counter in the tail and the record.
    struct Cycle {
        int32_t kind;
        uint8_t entries;
        uint32_t strobe[2];
        uint64_t exposure[2];
        uint16_t tailCounter, counter;
    };
    std::vector<Cycle> cycles;
    // A burst's entries: their flags and the first and last byte of each
    // one's projector mode.
    struct Burst {
        uint8_t entries;
        uint16_t flags[sAEMetaData::kEntries];
        uint8_t first[sAEMetaData::kEntries], last[sAEMetaData::kEntries];
    };
    std::vector<Burst> bursts;
    // The messages of a code (bits 28-31).
    std::vector<Msg> Of(uint32_t code) const {
        std::vector<Msg> out;
        for (const Msg& m : msgs)
            if ((m.w[0] & 0xF0000000u) == code) out.push_back(m);
        return out;
    }
};

// The filter on channel 3 with its pipes, pool and test consumer.
struct Rig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    Inputs in;
    const unsigned long outBytes = CAECorvaneIR::kResultBytes;
    CBufferPoolStatic out{"AEFLASHDATA", nullptr, 4, 1, &outBytes, &aerig::kAlign, &aerig::kZero};
    CPipe stat{"Algo2AE", nullptr, 8}, ic{"AE2IC", nullptr, 16}, fd{"FD2AE", nullptr, 4}, gmc{"GMC2AE", nullptr, 4};
    Capture cap{&ic};
    CAECorvaneIR ir{"AEIR03", nullptr};
    uint32_t frame = 0;
    explicit Rig(bool start = true) {
        EXPECT_EQ(ir.BindInput(kIR, 0, 0, &stat), 0);
        EXPECT_EQ(ir.BindInput(kIR, 0, CAECorvaneIR::kInFD, &fd), 0);
        EXPECT_EQ(ir.BindInput(kIR, 0, CAECorvaneIR::kInGMC, &gmc), 0);
        EXPECT_EQ(ir.BindOutput(kIR, 0, 0, &ic), 0);
        EXPECT_EQ(ir.BindBufferPool(kIR, 0, 0, &out), 0);
        if (start) Start();
    }
    void Start() { EXPECT_EQ(ir.ChannelStart(kIR), 0); }
    ~Rig() {
        ir.ChannelStop(kIR, -1);
        delete registry;
    }
    // A frame, then up to 100 ms of virtual time for its result (the
    // messages it sent come before it).
    void Frame(uint8_t strobe) {
        in.strobeType = strobe;
        in.aeCounter = ir.Record(kIR)->updateCounter;
        const size_t results = cap.skips.size();
        in.Post(stat, ++frame, 30);
        for (int i = 0; i < 100 && cap.skips.size() == results; ++i) ZIV_scheduler_pause(1000);
    }
    int Start(uint8_t flow, uint32_t option = 0) {
        const int rc = ir.TAVIStart(kIR, flow, 0, option, 0);
        ZIV_scheduler_pause(1000);
        return rc;
    }
    // Up to `ms` of virtual time until the test consumer holds `n`
    // messages.
    void WaitMessages(size_t n, uint32_t ms) {
        for (uint32_t i = 0; i < ms && cap.msgs.size() < n; ++i) ZIV_scheduler_pause(1000);
    }
};

template <class Body>
void OnFirmware(Body body, uint64_t us = 400000) {
    Camera c;
    c.run([&] { body(); }, us);
}

TEST(AEIRFilter, CoachingFlowStartsTheCaptureAt2940WithTheCounterAtOne) {
    OnFirmware([] {
        Rig r(false);
        ASSERT_EQ(r.Start(kCoaching), 0);
        EXPECT_EQ(r.ir.FlowState(), kAuthFaceSearch);
        r.Start();
        ZIV_scheduler_pause(1000);
        EXPECT_EQ(r.ir.Record(kIR)->updateCounter, 1);
        r.Frame(0);
        const auto starts = r.cap.Of(0x20000000);
        ASSERT_EQ(starts.size(), 1u);
        const Capture::Msg& m = starts[0];
        EXPECT_EQ(m.w[0], kCoachingCaptureStartCode);
        EXPECT_EQ(m.w[1] & 0xFFFF, kCoachingExposure);
        EXPECT_EQ(m.w[1] >> 16, 25u * 256);  // the simulated mode: 2000 lines of 20 us
        EXPECT_EQ(m.w[2], 3u);
        EXPECT_EQ(m.w[3], 1u);
        EXPECT_EQ(r.ir.OperationModeNow(), 6u);
        // One-frame exposure stays off through a full reset.
        EXPECT_EQ(r.ir.ResetChannel(kIR, true), 0);
        EXPECT_FALSE(r.ir.Channel(kIR)->core.oneFrameAEEnable);
    });
}

TEST(AEIRFilter, AuthenticationCaptureStartTakesHalfTheExposure) {
    OnFirmware([] {
        Rig r;
        r.in.echo = true;
        r.in.exposureUs = 4000;
        ASSERT_EQ(r.Start(kAuthentication), 0);
        r.Frame(0);
        const auto starts = r.cap.Of(0x20000000);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].w[0], kCaptureStartCode);
        EXPECT_EQ(starts[0].w[3], 0u);
        EXPECT_EQ(starts[0].w[1] & 0xFFFF, 2000u);  // half the frame's
        EXPECT_EQ(r.ir.IRCore()->aeMode, 3u);       // the capture's mode
        // A second start during the flow is refused.
        ASSERT_EQ(r.Start(kEnrollment), 0);
        EXPECT_EQ(r.ir.Flow().flow, kAuthentication);
    });
}

// A face near the camera (the proximity detection's state 3) starts the
// capture at 20 frames a second and sizes the frame for it; another state
// keeps the mode's rate.
TEST(AEIRFilter, ANearFaceStartsTheCaptureAtTwentyFrames) {
    for (uint8_t state : {3, 2}) {
        uint32_t rate = 0, lines = 0;
        OnFirmware([&] {
            CMotionService motion("Motion", nullptr, 0, 0);
            sZovaroState z{};
            z.bytes[0] = 1;  // its time stamp
            z.bytes[8] = state;
            z.MessageTypeSet(1);
            EXPECT_EQ(motion.AddZovaroState(&z), 0);
            Rig r;
            r.in.echo = true;
            ASSERT_EQ(r.Start(kAuthentication), 0);
            r.Frame(0);
            const auto starts = r.cap.Of(0x20000000);
            ASSERT_EQ(starts.size(), 1u);
            rate = starts[0].w[1] >> 16;
            lines = r.ir.Channel(kIR)->core.virtFrmHeight;
        });
        if (state == 3) {
            EXPECT_EQ(rate, 0x1400u);
            EXPECT_EQ(lines, 2500u);  // 20 fps of 20 us lines
        } else {
            EXPECT_EQ(rate, 25u * 256);
            EXPECT_EQ(lines, 2000u);
        }
    }
}

// The enrollment flow's rates as frame sizes of the channel's 20 us
// lines: a bracketing-step frame 20 fps (2500 lines), its burst 30 fps
// (1667 lines); other flows keep the size.
TEST(AEIRFilter, EnrollmentRatesAsFrameSizes) {
    OnFirmware([] {
        Rig r;
        ASSERT_EQ(r.Start(kAuthentication), 0);
        r.in.bracketStep = 1;
        r.Frame(0);
        EXPECT_EQ(r.ir.Channel(kIR)->core.virtFrmHeight, 2000u);
        ASSERT_EQ(r.ir.TAVIStop(kIR), 0);
        ASSERT_EQ(r.Start(kEnrollment), 0);
        r.Frame(0);
        EXPECT_EQ(r.ir.Channel(kIR)->core.virtFrmHeight, 2500u);
        EXPECT_EQ(r.ir.IRCore()->FrameRateToVsize(aeir::kRate30), 1666u);  // truncated
        EXPECT_EQ(r.ir.IRCore()->VsizeToFrameRate(2500), aeir::kRate20);
        EXPECT_EQ(r.ir.IRCore()->FrameRateToVsize(0), 12800000u);  // a rate of 0 counts as 1
    });
}

// Two projector frames in a row lock the exposure (mode 8); a third
// pauses the projector: streaming off, then on again after 100 ms.
TEST(AEIRFilter, TwoProjectorFramesLockAThirdPausesForTheTimer) {
    OnFirmware([] {
        Rig r;
        ASSERT_EQ(r.Start(kAuthentication), 0);
        r.Frame(0);
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.ir.FlowState(), kAuthProjectorOn);
        EXPECT_EQ(r.ir.OperationModeNow(), 3u);
        EXPECT_TRUE(r.ir.SessionIsOpen());
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.ir.FlowState(), kAuthProjectorOn);
        EXPECT_EQ(r.ir.OperationModeNow(), 8u);
        EXPECT_TRUE(r.cap.Of(CAECorvaneIR::kStreaming).empty());
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.ir.FlowState(), kAuthProjectorPause);
        EXPECT_TRUE(r.ir.TimerRunning());
        r.WaitMessages(r.cap.msgs.size() + 1, 200);
        const auto s = r.cap.Of(CAECorvaneIR::kStreaming);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].w[0], CAECorvaneIR::kStreaming);
        EXPECT_EQ(s[1].w[0], CAECorvaneIR::kStreaming | 1);
        EXPECT_NEAR(static_cast<double>(s[1].us - s[0].us), 100000.0, 1000.0);
        EXPECT_EQ(r.ir.FlowState(), kAuthProjectorOn);
        // A frame without the projector closes the session.
        r.Frame(0);
        EXPECT_FALSE(r.ir.SessionIsOpen());
        const auto sessions = r.cap.Of(CAECorvaneIR::kSessionState);
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0].w[1], 1u);
        EXPECT_EQ(sessions[1].w[1], 0u);
    });
}

// The pauses on the ISP timers in virtual time: 100 ms five times, then
// 250 ms six times, then 400 ms.
TEST(AEIRFilter, ProjectorPausesFollowTheScheduleInVirtualTime) {
    OnFirmware(
        [] {
            Rig r;
            ASSERT_EQ(r.Start(kAuthentication), 0);
            r.Frame(0);
            for (int k = 0; k < 3; ++k) r.Frame(kStrobeProjector);
            std::vector<uint64_t> pauses;
            for (int p = 0; p < 12; ++p) {
                ASSERT_EQ(r.ir.FlowState(), kAuthProjectorPause) << p;
                const size_t before = r.cap.Of(CAECorvaneIR::kStreaming).size();
                r.WaitMessages(r.cap.msgs.size() + 1, 1000);
                const auto s = r.cap.Of(CAECorvaneIR::kStreaming);
                ASSERT_EQ(s.size(), before + 1) << p;
                pauses.push_back(s.back().us - s[s.size() - 2].us);
                ASSERT_EQ(r.ir.FlowState(), kAuthProjectorOn) << p;
                r.Frame(kStrobeProjector);  // still no face: the next pause
            }
            for (size_t p = 0; p < pauses.size(); ++p) {
                const double want = p < 5 ? 100000.0 : p < 11 ? 250000.0 : 400000.0;
                EXPECT_NEAR(static_cast<double>(pauses[p]), want, 1000.0) << p;
            }
        },
        5000000);
}

// A stop in a pause stops the timer, streams again and leaves the
// projector off (mode 2); the timer never fires afterwards.
TEST(AEIRFilter, StopDuringAPauseStopsTheTimer) {
    OnFirmware([] {
        Rig r;
        ASSERT_EQ(r.Start(kAttention), 0);
        r.Frame(0);
        for (int k = 0; k < 4; ++k) r.Frame(kStrobeProjector);
        ASSERT_EQ(r.ir.FlowState(), kAttnProjectorPause);
        ASSERT_TRUE(r.ir.TimerRunning());
        EXPECT_EQ(r.ir.TAVIStop(kIR), 0);
        ZIV_scheduler_pause(1000);
        EXPECT_EQ(r.ir.FlowState(), kNonTAVI);
        EXPECT_FALSE(r.ir.TimerRunning());
        EXPECT_EQ(r.ir.OperationModeNow(), 2u);
        const size_t n = r.cap.msgs.size();
        ASSERT_GE(n, 1u);
        EXPECT_EQ(r.cap.msgs.back().w[0], CAECorvaneIR::kStreaming | 1);
        for (int i = 0; i < 300; ++i) ZIV_scheduler_pause(1000);
        EXPECT_EQ(r.cap.msgs.size(), n);
    });
}

// A biometric request in projector-on, where the flow may not take it, is
// deferred; the GMC state it leads to goes on to the doublet, which starts
// the deferred burst (bio-in-match: the combined GMC doublet, mode 100).
TEST(AEIRFilter, BiometricRequestDeferredInProjectorOn) {
    struct Case {
        uint32_t option;
        int state;
        uint32_t mode;
    };
    for (const Case k : {Case{0, kAuthBioDoublet, CAECorvaneIR::kBktBio}, Case{1, kAuthBioGMCDoublet, 100}}) {
        OnFirmware([&] {
            Rig r;
            ASSERT_EQ(r.Start(kAuthentication, k.option), 0);
            r.Frame(0);
            r.Frame(kStrobeProjector);
            ASSERT_EQ(r.ir.FlowState(), kAuthProjectorOn);
            EXPECT_FALSE(r.ir.BioMetricAllowed(kAuthProjectorOn));
            static uint8_t tables[CAEBase::kBracketTablesBytes] = {};
            CAEBase::sAEBracketingParams p{};
            p.type = CAECorvaneIR::kBktBio;
            p.count = 2;
            p.tables[0] = tables;
            p.tables[1] = tables + 240;
            EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(r.ir.FlowState(), k.state) << k.option;
            EXPECT_TRUE(r.ir.Flow().bioPending);
            EXPECT_FALSE(r.ir.Flow().deferredPending);
            EXPECT_EQ(r.ir.MachineState(kIR), aefsm::kBracketing);
            EXPECT_EQ(r.ir.Record(kIR)->fsm.mode, k.mode);
            // A second biometric request while one is pending is ignored.
            EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
            EXPECT_EQ(r.ir.FlowState(), k.state);
        });
    }
}

// A secret request where the flow may not take it is deferred (pending,
// waiting for the secret state); a second one while it pends is ignored.
TEST(AEIRFilter, SecretRequestDeferredOnce) {
    OnFirmware([] {
        Rig r;
        ASSERT_EQ(r.Start(kAuthentication), 0);
        r.Frame(0);
        r.Frame(kStrobeProjector);
        ASSERT_EQ(r.ir.FlowState(), kAuthProjectorOn);
        static uint8_t tables[CAEBase::kBracketTablesBytes] = {};
        CAEBase::sAEBracketingParams p{};
        p.type = CAECorvaneIR::kBktSecret;
        p.count = 1;
        p.tables[0] = tables;
        p.tables[1] = tables + 240;
        EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
        EXPECT_TRUE(r.ir.Flow().secretPending);
        EXPECT_TRUE(r.ir.Flow().deferredPending);
        EXPECT_EQ(r.ir.Flow().deferredType, CAECorvaneIR::kBktSecret);
        EXPECT_EQ(r.ir.MachineState(kIR), aefsm::kRunning);  // no burst yet
        p.type = CAECorvaneIR::kBktBio;                      // a bio request still defers
        EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
        EXPECT_EQ(r.ir.Flow().deferredType, CAECorvaneIR::kBktBio);
        p.type = CAECorvaneIR::kBktSecret;
        EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
        EXPECT_EQ(r.ir.Flow().deferredType, CAECorvaneIR::kBktBio);  // ignored
        // No brackets: ignored, the line naming the exposure state (the
        // biometric burst runs).
        ASSERT_EQ(r.ir.MachineState(kIR), aefsm::kBracketing);
        r.ir.DbgLevelSet(20);
        p.type = 1;
        p.count = 0;
        const size_t from = fwtest::gPrinted.size();
        EXPECT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
        EXPECT_NE(fwtest::gPrinted.find("BracketingParamsSet ignored in AE_BRACKETING, bkt count 0", from),
                  std::string::npos);
    });
}

// The per-frame gate outside the repeat sequence: master frames of strobe
// type 0 or 3 without AE bracketing flags, with the channel's counter and
// not a still capture, run the exposure step; the others are skipped.
TEST(AEIRFilter, PerFrameGate) {
    struct Case {
        const char* what;
        uint8_t strobe, master, bracketing;
        int counterOff;
        uint8_t captureType;
        bool runs;
    };
    // A slave frame last: the master flag's rising edge after it starts
    // the channel's loop over at the frame's counter.
    const Case cases[] = {
        {"plain", 0, 1, 0, 0, 0, true},
        {"projector", 3, 1, 0, 0, 0, true},
        {"counter behind", 0, 1, 0, -1, 0, false},
        {"strobe 1", 1, 1, 0, 0, 0, false},
        {"strobe 2", 2, 1, 0, 0, 0, false},
        {"still capture", 3, 1, 0, 0, 2, false},
        {"bracketing bit 0", 0, 1, 1, 0, 0, false},
        {"bracketing bit 1", 3, 1, 2, 0, 0, false},
        {"slave frame", 0, 0, 0, 0, 0, false},
    };
    OnFirmware([&] {
        Rig r;
        r.Frame(0);  // the first frame runs whatever its counter
        for (const Case& k : cases) {
            r.in.strobeType = k.strobe;
            r.in.master = k.master;
            r.in.aeBracketing = k.bracketing;
            r.in.aeCounter = static_cast<uint16_t>(r.ir.Record(kIR)->updateCounter + k.counterOff);
            uint8_t descriptor[40] = {};
            descriptor[37] = k.captureType;
            const size_t results = r.cap.skips.size();
            r.in.Post(r.stat, ++r.frame, 30, 200, 256, 0, descriptor, sizeof descriptor);
            for (int i = 0; i < 100 && r.cap.skips.size() == results; ++i) ZIV_scheduler_pause(1000);
            ASSERT_EQ(r.cap.skips.size(), results + 1) << k.what;
            EXPECT_EQ(r.cap.skips.back() == 0u, k.runs) << k.what;
            r.in.master = 1;
            r.in.aeBracketing = 0;
        }
    });
}

// The repeat sequence: a frame with the counter due sets mode 5 and
// advances the counter by the step; the frame's result is a neutral one.
TEST(AEIRFilter, RepeatSequenceStepsTheCounter) {
    OnFirmware([] {
        Rig r;
        r.Frame(0);
        const uint16_t before = r.ir.Record(kIR)->updateCounter;
        sAEProjectorRepeatSequenceParams p{};
        p.enable = 2;  // two frames: a flood, then pattern 6
        p.step = 2;
        const uint32_t patterns[2] = {3, 6};
        memcpy(p.sequence, patterns, sizeof patterns);
        EXPECT_EQ(r.ir.ProjectorRepeatParamsSet(kIR, &p, true), 0);
        ASSERT_EQ(r.ir.MachineState(kIR), aefsm::kRepeatSequence);
        const size_t results = r.cap.skips.size();
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.ir.OperationModeNow(), 5u);
        EXPECT_EQ(r.ir.Record(kIR)->updateCounter, before + 2);
        EXPECT_EQ(r.ir.MachineState(kIR), aefsm::kRunning);
        ASSERT_EQ(r.cap.skips.size(), results + 1);
        // The cycle reaches image capture with its pattern, past which the
        // tail lies, at the stepped counter.
        EXPECT_EQ(r.cap.skips.back(), 0u);
        const Capture::Cycle& c = r.cap.cycles.back();
        EXPECT_EQ(c.kind, 1);
        EXPECT_EQ(c.entries, 2);
        EXPECT_EQ(c.strobe[0], 3u);
        EXPECT_EQ(c.strobe[1], 6u);
        EXPECT_GT(c.exposure[0], 0u);
        EXPECT_EQ(c.tailCounter, before + 2);
        EXPECT_EQ(c.counter, before + 2);
        EXPECT_EQ(r.ir.Channel(kIR)->flashExt.irSequenceMode, CAEAFEIR::kSequenceRepeat);
        // In mode 5 only projector frames run the exposure step.
        r.Frame(0);
        EXPECT_EQ(r.cap.skips.back(), aefilter::kSkipWord);
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.cap.skips.back(), 0u);
        EXPECT_EQ(r.cap.cycles.back().kind, 2) << "the running cycle's new exposure";
        // The cancel: the due frame ends the cycle, no entries.
        p = {};
        EXPECT_EQ(r.ir.ProjectorRepeatParamsSet(kIR, &p, true), 0);
        r.Frame(kStrobeProjector);
        EXPECT_EQ(r.cap.cycles.back().kind, 6);
        EXPECT_EQ(r.cap.cycles.back().entries, 0);
        EXPECT_EQ(r.ir.OperationModeNow(), 2u);
        // Without parameters the command is refused.
        EXPECT_EQ(r.ir.ProjectorRepeatParamsSet(kIR, nullptr, true), -1);
    });
}

// A pattern-block burst of twelve frames, as the controller's record
// holds it (each frame's 72-byte projector block from byte 260): every
// frame's entry reaches image capture with the projector bit and its own
// block as its projector mode, the last one's too.
TEST(AEIRFilter, PatternBlockBurstCarriesEveryFramesBlock) {
    OnFirmware([] {
        Rig r;
        r.Frame(0);
        static uint8_t record[1124] = {};
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t us = 1000 + 100 * i;
            const uint16_t gain = 256;
            memcpy(record + 20 + 4 * i, &us, 4);
            memcpy(record + 68 + 2 * i, &gain, 2);
            record[260 + 72 * i] = static_cast<uint8_t>(i + 1);
            record[260 + 72 * i + 71] = static_cast<uint8_t>(101 + i);
        }
        CAEBase::sAEBracketingParams p{};
        p.type = 14;
        p.count = 12;
        p.tables[0] = record + 20;
        p.tables[1] = record + 260;
        p.tables[2] = record + 308;
        ASSERT_EQ(r.ir.BracketingParamsSet(kIR, &p, true), 0);
        for (int f = 0; f < 6 && r.cap.bursts.empty(); ++f) r.Frame(0);
        ASSERT_FALSE(r.cap.bursts.empty());
        const Capture::Burst& b = r.cap.bursts.front();
        ASSERT_EQ(b.entries, 12);
        for (uint32_t k = 0; k < 12; ++k) {
            EXPECT_TRUE(b.flags[k] & CAEAFEIR::kFlagPatternBlock) << k;
            EXPECT_EQ(b.first[k], k + 1) << k;
            EXPECT_EQ(b.last[k], 101 + k) << k;
        }
    });
}

// The face-detection section of the host metadata on pin 3: the first
// entry with flag bit 0 gives the face; a section claiming more entries
// than its buffer holds is read only as far as it goes.
TEST(AEIRFilter, FaceDetectionInput) {
    struct Case {
        const char* what;
        uint8_t flag;
        uint16_t entries;
        uint32_t offset;
        bool found;
        uint32_t aeOffset = 0;  // the AE section, where the face status goes
    };
    const Case cases[] = {
        {"flag set", 1, 1, 256, true},
        {"flag clear", 0, 1, 256, false},
        {"no section", 1, 1, 0, false},
        {"section past the buffer", 1, 1, 9000, false},
        {"claims 60000 entries", 0, 60000, 256, false},
        {"with the AE section", 1, 1, 256, true, 1024},
        {"AE section too short", 1, 1, 256, true, 4096},
    };
    for (const Case& k : cases) {
        OnFirmware([&] {
            Rig r;
            ASSERT_EQ(r.Start(kAttention), 0);
            ASSERT_EQ(r.ir.IRCore()->taviFdStatus, 1u);
            static constexpr unsigned long kBytes = 8192;
            CBufferPoolStatic pool{"Host", nullptr, 1, 1, &kBytes, &aerig::kAlign, &aerig::kZero};
            CBuffer* b = pool.Get(0);
            ASSERT_TRUE(b);
            auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
            memset(p, 0, kBytes);
            memcpy(p + aecore::kFDOffsetAt, &k.offset, 4);
            memcpy(p + aecore::kAEOffsetAt, &k.aeOffset, 4);
            if (k.offset && k.offset < kBytes) {
                memcpy(p + k.offset + 4, &k.entries, 2);
                uint8_t* e = p + k.offset + 8;
                e[0] = k.flag;
                const float v[6] = {7.0f, -20.5f, 40.0f, 64.0f, 48.0f, 3.0f};
                memcpy(e + 16, v, sizeof v);
            }
            ruzMsg msg;
            ASSERT_TRUE(msg.SetBuffers(0, 1, &b, 0, nullptr));
            ASSERT_EQ(r.fd.Post(&msg, 0), 0);
            b->Release(false, false);
            ZIV_scheduler_pause(2000);
            EXPECT_EQ(r.ir.IRCore()->taviFdStatus, k.found ? 2u : 1u) << k.what;
            EXPECT_EQ(r.ir.IRCore()->fd.descr.w[6], k.found ? 1u : 0u) << k.what;
            if (k.found) {
                EXPECT_EQ(r.ir.IRCore()->fd.rects[0][0], -20) << k.what;
                EXPECT_EQ(r.ir.IRCore()->fd.rects[0][2], 64) << k.what;
                EXPECT_EQ(r.ir.IRCore()->fd.descr.w[12], 7u) << k.what;
            }
            // A face value of 7 (at most 400): no usable face, status 2.
            uint32_t status = 0;
            if (k.aeOffset) memcpy(&status, p + k.aeOffset + aecore::irhost::kFaceStatusAt, 4);
            EXPECT_EQ(status, k.aeOffset == 1024 ? 2u : 0u) << k.what;
            CBuffer* back = pool.Get(0);  // the filter gave it back
            EXPECT_TRUE(back) << k.what;
            if (back) back->Release(false, false);
        });
    }
}

// Commands for a channel the filter does not serve are refused; the
// filter gives back its timer, its signal and its semaphores.
TEST(AEIRFilter, WrongChannelAndResources) {
    OnFirmware([] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        const unsigned long sems = CSemaphorePool::instance->Available();
        const unsigned long timers = CTimerPool::instance->Available();
        const uint64_t signals = CSignalPool::instance ? CSignalPool::instance->Free() : 0;
        {
            CAECorvaneIR ir("AEIR03", nullptr);
            EXPECT_EQ(ir.TAVIStart(0, kAuthentication, 0, 0, 0), -1);
            EXPECT_EQ(ir.FlowState(), kNonTAVI);
            EXPECT_EQ(CTimerPool::instance->Available(), timers - 1);
            EXPECT_EQ(ir.TAVIStart(kIR, kAuthentication, 0, 0, 0), 0);
            EXPECT_EQ(ir.FlowState(), kAuthFaceSearch);
            EXPECT_EQ(ir.TAVIStart(kIR, 7, 0, 0, 0), 0);  // ignored: a flow runs
            EXPECT_EQ(ir.TAVIStop(kIR), 0);
            EXPECT_EQ(ir.TAVIStart(kIR, 7, 0, 0, 0), 0);  // stored, no event
            EXPECT_EQ(ir.FlowState(), kNonTAVI);
            EXPECT_EQ(ir.Flow().flow, 7);
        }
        EXPECT_EQ(CSemaphorePool::instance->Available(), sems);
        EXPECT_EQ(CTimerPool::instance->Available(), timers);
        if (CSignalPool::instance) {
            EXPECT_EQ(CSignalPool::instance->Free(), signals);
        }
        delete registry;
    });
}

}  // namespace
}  // namespace camtest
