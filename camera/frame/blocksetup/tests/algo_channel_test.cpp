// Algorithm control's channel rules: input numbering and channel start,
// the descriptor's defaults and the processed-frame record, multi-pass and
// multi-step sequences, scheduled output enables, the warp-matrix wait and
// the refusal of table indices a frame or host could give out of range.
#include "camera/frame/blocksetup/algo_channel.h"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace algoctl;

TEST(AlgoChannel, InputNumberingAndChannelStart) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        got = {InputIndex(2, 1, 6, 6),      InputChannel(126, 6), InputGroup(126, 6),
               InputChannel(4 + 15 * 5, 6), InputGroup(89, 6),    InputGroup(90, 6)};
        const sChannelInputs two = ChannelStartInputs(2, 6, 2), one = ChannelStartInputs(2, 6, 1);
        got.insert(got.end(), {two.first, two.count, two.lastGroupFirst, one.count, one.lastGroupFirst});
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{126, 2, 1, 5, 0, 1, 30, 15, 120, 0, 30}));
}

TEST(AlgoChannel, DefaultsAndTheProcessedFrameRecord) {
    Camera c;
    sAlgoControlProcessedFrame single{}, multi{};
    int32_t request = 0;
    c.run([&] {
        static sAlgoControlChDescr d;
        ParamReset(d, 4);
        request = d.requestIndex;
        uint8_t extra[40] = {};
        for (int i = 0; i < 8; ++i) extra[i] = static_cast<uint8_t>(0xA0 + i);
        extra[38] = 0x05;  // bit 0 copied, bit 2 inverted
        FillProcessedFrameRecord(d, {0x1234, extra, 0, 0}, single);
        d.mpActive = true, d.mpMode = 2, d.passIndex = 3;
        d.msActive = true, d.msMode = 1, d.stepIndex = 8;
        d.outputBit = true, d.outputSelector = 1;
        d.outputFlags[5] = 1;
        FillProcessedFrameRecord(d, {7, extra, 2, 0x20}, multi);
    });
    EXPECT_EQ(request, -1);
    const std::vector<uint8_t> head(single.bytes, single.bytes + 12);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(std::vector<uint8_t>(single.bytes + 12, single.bytes + 36), std::vector<uint8_t>(24, 0));
    EXPECT_EQ((std::vector<int>{single.bytes[36], single.bytes[37], single.bytes[38], single.bytes[39]}),
              (std::vector<int>{0, 0, 0x01, 0x1F}));
    EXPECT_EQ((std::vector<int>{multi.bytes[36], multi.bytes[37], multi.bytes[38], multi.bytes[39]}),
              (std::vector<int>{0x32, 0x81, 0x01 | 0x02 | 2 << 3 | 1 << 6, 0x7F}));
}

// Runs a frame's passes and steps to completion the way the channel does:
// at each pass start the next pass's needs are set; `arrives` says which
// results come in while the pass runs. Returns (pass, step) per engine run.
std::vector<std::pair<int, int>> runFrame(sAlgoControlChDescr& d, int32_t table[kPassModes][kMaxPasses],
                                          int32_t arrives, int maxRuns = 20) {
    std::vector<std::pair<int, int>> runs;
    for (int n = 0; n < maxRuns; ++n) {
        runs.emplace_back(d.passIndex, d.stepIndex);
        if (d.mpActive) ChannelMultiPassProcessInit(d, table);
        d.receivedMask |= d.requiredMask & arrives;
        const sPassStepOutcome o = PassStepAdvance(d, table, d.mpMode);
        if (o.complete || o.event == 0) break;
    }
    return runs;
}

TEST(AlgoChannel, MultiPassAndMultiStepSequences) {
    using Runs = std::vector<std::pair<int, int>>;
    Camera c;
    Runs mode2, mode2Kept, mode2Waits, steps, gated;
    int32_t mode4Needs = -1, waitingNeed = 0;
    c.run([&] {
        static int32_t table[kPassModes][kMaxPasses];
        static sAlgoControlChDescr d;
        SetMultiPassDataDependency(table);
        ParamReset(d, 0);
        d.extraStats = true;
        MultiPassInfoInit(d, table, 2, 50, false, false, -1);
        mode2 = runFrame(d, table, kNeedAWB | kNeedLTM | kNeedToneCurve);
        ParamReset(d, 0);  // no extra statistics, the kept white balance is this frame's
        d.keptWbFrame = 51;
        MultiPassInfoInit(d, table, 2, 51, false, false, -1);
        mode2Kept = runFrame(d, table, kNeedLTM | kNeedToneCurve);
        ParamReset(d, 0);
        d.extraStats = true;
        MultiPassInfoInit(d, table, 2, 52, false, false, -1);
        mode2Waits = runFrame(d, table, 0);  // no white balance comes: pass 2 waits
        waitingNeed = d.requiredMask;
        ParamReset(d, 0);
        d.reflowLock = true;
        MultiPassInfoInit(d, table, 4, 53, false, true, -1);
        mode4Needs = table[4][2];
        ParamReset(d, 1);
        MultiStepInfoInit(d, 1, 60, false);
        steps = runFrame(d, table, 0);
        ParamReset(d, 1);
        MultiStepInfoInit(d, 1, 61, false);
        d.stepIndex = 1;  // step 1 started by the gate's property write, two more allowed
        d.gateActive = true, d.gateSteps = 2;
        gated = runFrame(d, table, 0);
    });
    EXPECT_EQ(mode2, (Runs{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(mode2Kept, (Runs{{2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(mode2Waits, (Runs{{1, 0}}));
    EXPECT_EQ(waitingNeed, kNeedAWB);
    EXPECT_EQ(mode4Needs, 0);
    Runs nine;
    for (int s = 0; s < 9; ++s) nine.emplace_back(0, s);
    EXPECT_EQ(steps, nine);
    EXPECT_EQ(gated, (Runs{{0, 1}, {0, 2}, {0, 3}}));
}

TEST(AlgoChannel, ScheduledOutputsAndTheWarpMatrixWait) {
    Camera c;
    std::vector<int> output1;
    std::vector<bool> warp;
    c.run([&] {
        static sAlgoControlChDescr d;
        ParamReset(d, 0);
        d.outEnable[0] = true;
        d.outPending[1] = true, d.outDue[1] = 120;
        for (uint32_t frame : {118u, 119u, 120u}) {
            OutputEnableControl(d, frame);
            output1.push_back(d.outEnable[1] * 1 + d.bothOn * 2 + d.outPending[1] * 4);
        }
        warp = {WarpMatrixRule(true, false, 3, true), WarpMatrixRule(true, false, 4, true),
                WarpMatrixRule(true, true, 1, true), WarpMatrixRule(false, false, 1, true),
                WarpMatrixRule(false, false, 9, false)};
    });
    EXPECT_EQ(output1, (std::vector<int>{4, 4, 3}));
    EXPECT_EQ(warp, (std::vector<bool>{false, true, true, true, false}));
}

TEST(AlgoChannel, OutOfRangeTableIndicesAreTakenSafely) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        fwtest::gPrinted.clear();
        const uint16_t good[4] = {0, 1, 4, 5}, bad[4] = {0, 9, 1, 2};
        got = {PassModeOf(4),
               PassModeOf(7),
               StepModeOf(5),
               StepModeOf(6),
               PassIndexOf(2, 4),
               PassIndexOf(2, 9),
               StepIndexOf(1, 12),
               BracketIndexOf(20),
               BracketIndexOf(21),
               FaceCountOf(11),
               FaceCountOf(40),
               SyncEntriesOf(4, good, 6),
               SyncEntriesOf(6, good, 6),
               SyncEntriesOf(4, bad, 6)};
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{4, 0, 5, 0, 4, 4, 8, 20, 20, 11, 11, 4, 4, 1}));
    EXPECT_EQ(Camera::count("ALGO ERR: "), 8u);
}

TEST(AlgoChannel, FramesEnteringTheFilter) {
    Camera c;
    std::vector<uint32_t> got;
    std::vector<bool> admitted;
    std::string info;
    c.run([&] {
        fwtest::gPrinted.clear();
        admitted = {AdmitFrame(15, 16, true, 4, 16, false), AdmitFrame(16, 16, true, 4, 17, false),
                    AdmitFrame(3, 16, false, 1, 9, true)};
        for (const auto& m :
             {ChooseStepMode(true, false, false), ChooseStepMode(true, true, true), ChooseStepMode(false, true, true),
              ChooseStepMode(false, false, true), ChooseStepMode(false, false, false)})
            got.insert(got.end(), {m.mode, m.hrStep});
        got.insert(got.end(), {PassWordFor(2), StepWordFor(1), PassWordFor(0), StepWordFor(5)});
        got.insert(got.end(), {SyncFifoTag(0x0A123456, 4, 4, true), SyncFifoTag(0x0A123456, 1, 1, true),
                               SyncFifoTag(0x0A123456, 0, 1, false), SyncFifoTag(0x0A123456, 0, 0, true),
                               SyncFifoTag(0x0A123456, 4, 0, false)});
        for (const sTuningGains& t : {TuningGains(256, 512, 256, 256, false, 0, 0xF000, 0, 0),
                                      TuningGains(256, 256, 256, 256, true, 0x2000, 0xF000, 0, 95),
                                      TuningGains(256, 256, 256, 256, false, 0, 0xFFFF, 0, 0),
                                      TuningGains(256, 256, 256, 256, false, 0, 0xF000, 5000, 0)})
            got.insert(got.end(), {t.overall, t.second, t.hrGain, t.scale});
        static sAlgoControlChDescr d;
        ParamReset(d, 4);
        std::string before = fwtest::gPrinted;
        PassStepInfoPrint(CLogger::Print, d);
        info = fwtest::gPrinted.substr(before.size());
    });
    EXPECT_EQ(admitted, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Camera::count("Input queue full,ch=4,frame=17,still=0\n"), 1u);
    EXPECT_EQ(Camera::count("Input queue full,ch=1,frame=9,still=1"), 1u);
    EXPECT_EQ(
        got, (std::vector<uint32_t>{
                 2,      1,     5,          0,          4,          0,          5,          0,   0,   0,  0x2005, 0x109,
                 0x0001, 0x503, 0x04123456, 0x00123456, 0x01123456, 0x00123456, 0x01123456, 512, 256, 18, 3568,   256,
                 256,    35,    3653,       256,        256,        0,          0,          256, 256, 0,  0}));
    EXPECT_EQ(info,
              "  mpMode=0,frame=-1,passId=0,dataExp=0,dataAct=0,going=0\n"
              "  msMode=0,frame=-1,stepId=0,going=0\n");
}

TEST(AlgoChannel, UnsynchronisedStartAndTemporalWeights) {
    struct Case {
        const char* what;
        sFrameStart f;
        uint64_t channel;
        bool go;
    };
    const sFrameStart plain = {false, false, 1, false, 0, false, false, false, false, false, true, 10};
    auto with = [&](auto edit) {
        sFrameStart f = plain;
        edit(f);
        return f;
    };
    const Case cases[] = {
        {"nothing to wait for", plain, 0, true},
        {"deferred: few queued, a large value", with([](auto& f) { f.deferralOption = true, f.deferValue = 51201; }), 0,
         false},
        {"not deferred with three queued",
         with([](auto& f) { f.deferralOption = true, f.deferValue = 51201, f.previewQueued = 3; }), 0, true},
        {"no TF matrix, 3 queued: waits", with([](auto& f) { f.tfEnabled = f.tfExpects = true, f.previewQueued = 3; }),
         0, false},
        {"no TF matrix, 4 queued: the default one",
         with([](auto& f) { f.tfEnabled = f.tfExpects = true, f.previewQueued = 4; }), 0, true},
        {"vHDR matrices present", with([](auto& f) { f.vhdrExpects = f.vhdrMatricesPresent = true; }), 0, true},
        {"channel 1 waits for its hold queue", with([](auto& f) { f.holdQueueEmpty = false; }), 1, false},
        {"a still needs no matrix", with([](auto& f) { f.still = true, f.tfEnabled = f.tfExpects = true; }), 0, true},
    };
    Camera c;
    std::vector<bool> got;
    size_t quiet = 1, loud = 0;
    std::vector<float> weights;
    c.run([&] {
        for (const Case& k : cases) got.push_back(StartOfFrameUnsynchronised(k.f, 40, k.channel));
        quiet = Camera::count("matrix is not ready");
        sFrameStart loudFrame = with([](auto& f) { f.tfEnabled = f.tfExpects = true, f.previewQueued = 4; });
        loudFrame.debugLevel = 20;
        StartOfFrameUnsynchronised(loudFrame, 41, 2);
        loud = Camera::count("TF matrix is not ready!! use the default one frame=41,ch=2");
        for (const sTemporalWeights& w : {TemporalWeights(true, true, true, true, 0.5f, 1.0f),
                                          TemporalWeights(true, false, true, false, 0.5f, 1.0f),
                                          TemporalWeights(false, true, true, true, 0.0f, 1.0f)})
            weights.insert(weights.end(), {w.gain, w.weight});
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].go) << cases[i].what;
    EXPECT_EQ(quiet, 0u);
    EXPECT_EQ(loud, 1u);
    EXPECT_EQ(weights, (std::vector<float>{0.70710678f, 0.0625f, 1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ((std::vector<bool>{OkToGeneratePyramid(true, false, false, false),
                                 OkToGeneratePyramid(false, false, true, false),
                                 OkToGeneratePyramid(false, false, true, true)}),
              (std::vector<bool>{true, false, true}));
}

// A synchronised start (channel 1 of a pair whose primary is channel 0,
// unless a case says otherwise): a preview waits for its partner's tag
// and for the other camera's turn; a still of a pair of two follows the
// primary's; in a larger group the still-done mask orders them; six
// waiting previews go anyway; a non-empty hold queue decides alone.
TEST(AlgoChannel, SynchronisedStartFollowsThePrimaryAndTakesTurns) {
    struct Case {
        const char* what;
        sFrameStart f;
        sSyncFrameStart s;
        uint64_t channel;
        bool go;
    };
    const sFrameStart preview = {false, false, 1, false, 0, false, false, false, false, false, true, 10};
    sFrameStart still = preview;
    still.still = true;
    // kind, primary, in a pair, last synchronised, recorded primary, partner ahead, still done, head other
    const sSyncFrameStart secondary = {2, false, true, 0, 0, false, 0, false};
    auto edit = [](auto base, auto change) {
        change(base);
        return base;
    };
    const Case cases[] = {
        {"partner sent the tag, its turn", preview, secondary, 1, true},
        {"partner not there yet", preview, edit(secondary, [](auto& s) { s.partnerAhead = true; }), 1, false},
        {"its own turn was last", preview, edit(secondary, [](auto& s) { s.lastSynced = 1; }), 1, false},
        {"partner behind, five waiting", edit(preview, [](auto& f) { f.previewQueued = 5; }),
         edit(secondary, [](auto& s) { s.partnerAhead = true; }), 1, false},
        {"partner behind, six waiting: goes", edit(preview, [](auto& f) { f.previewQueued = 6; }),
         edit(secondary, [](auto& s) { s.partnerAhead = true; }), 1, true},
        {"primary after its own turn", preview, edit(secondary, [](auto& s) { s.primary = true; }), 0, false},
        {"primary, the other camera last", preview,
         edit(secondary, [](auto& s) { s.primary = true, s.lastSynced = 1; }), 0, true},
        {"primary flag on the camera not recorded primary", preview,
         edit(secondary, [](auto& s) { s.primary = true, s.lastSynced = 1; }), 1, true},
        {"primary's turn, its matrix missing", edit(preview, [](auto& f) { f.tfEnabled = f.tfExpects = true; }),
         edit(secondary, [](auto& s) { s.primary = true, s.lastSynced = 1; }), 0, false},
        {"pair still after the primary's", still, secondary, 1, true},
        {"pair still before the primary's", still, edit(secondary, [](auto& s) { s.lastSynced = 255; }), 1, false},
        {"pair still, primary's own", still, edit(secondary, [](auto& s) { s.primary = true, s.lastSynced = 1; }), 0,
         true},
        {"pair still, primary's again", still, edit(secondary, [](auto& s) { s.primary = true; }), 0, false},
        {"group still, primary done", still, edit(secondary, [](auto& s) { s.kind = 3, s.stillDone = 1; }), 1, true},
        {"group still, primary not done", still, edit(secondary, [](auto& s) { s.kind = 3, s.lastSynced = 255; }), 1,
         false},
        {"group still, own done", still, edit(secondary, [](auto& s) { s.kind = 3, s.stillDone = 3; }), 1, false},
        {"group still, primary's own", still,
         edit(secondary, [](auto& s) { s.kind = 3, s.primary = true, s.stillDone = 2; }), 0, true},
        {"group still outside a pair", still, edit(secondary, [](auto& s) { s.kind = 3, s.inPair = false; }), 1, true},
        {"waiting still, six previews queued", edit(still, [](auto& f) { f.previewQueued = 6; }),
         edit(secondary, [](auto& s) { s.lastSynced = 255; }), 1, true},
        {"held head of another channel", edit(preview, [](auto& f) { f.holdQueueEmpty = false; }),
         edit(secondary, [](auto& s) { s.partnerAhead = true, s.headOther = true; }), 1, true},
        {"held head its own", edit(preview, [](auto& f) { f.holdQueueEmpty = false; }), secondary, 1, false},
    };
    Camera c;
    std::vector<bool> got;
    size_t accumulated = 0;
    c.run([&] {
        for (const Case& k : cases) got.push_back(StartOfFrameSynchronised(k.f, k.s, 40, k.channel));
        accumulated = Camera::count("more than 5 frames are accumulated\n");
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].go) << cases[i].what;
    EXPECT_EQ(accumulated, 2u);
    // Tags count modulo 2^24.
    EXPECT_EQ((std::vector<bool>{SyncTagNewer(5, 4), SyncTagNewer(4, 4), SyncTagNewer(4, 5), SyncTagNewer(1, 0xFFFFFF),
                                 SyncTagNewer(1, 5000)}),
              (std::vector<bool>{true, false, false, true, false}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

using namespace algoctl;

// A role switch at frame 100 with the step 128 ramps the pair's blending
// over eight frames; frame 0 takes its flag without a change; out of a
// pair the weight stays full.
TEST(AlgoChannelPair, RoleChangeRampsTheBlendingWeight) {
    sAlgoControlChDescr d;
    ParamReset(d, 0);
    EXPECT_TRUE(d.primaryRole);
    EXPECT_EQ(d.blendWeight, 1024u);
    d.inSyncPair = true;
    PairRoleUpdate(d, 0, false);
    EXPECT_FALSE(d.roleChanged);
    EXPECT_FALSE(d.primaryRole);
    EXPECT_EQ(d.blendWeight, 1024u);
    std::vector<uint32_t> weights;
    for (int32_t f = 99; f <= 109; ++f) {
        PairRoleUpdate(d, f, f >= 100);
        weights.push_back(d.blendWeight);
    }
    EXPECT_EQ(weights, (std::vector<uint32_t>{1024, 128, 256, 384, 512, 640, 768, 896, 1024, 1024, 1024}));
    // A switch back mid-ramp restarts it.
    PairRoleUpdate(d, 110, false);
    PairRoleUpdate(d, 111, true);
    PairRoleUpdate(d, 112, true);
    EXPECT_EQ(d.blendWeight, 256u);
    d.inSyncPair = false;
    PairRoleUpdate(d, 113, false);
    EXPECT_TRUE(d.roleChanged);
    EXPECT_EQ(d.blendWeight, 1024u);
}

// The preview side output, frame by frame: more than 10 buffers with
// buffer 10 and a mode other than 1; the change against the last preview
// frame's answer, a still between them carrying none and changing nothing;
// a stop forgets the stream's last answer.
TEST(AlgoChannel, PreviewSideOutputFollowsTheFramesBufferTen) {
    struct Case {
        bool still;
        uint64_t buffers;
        bool bufferTen;
        uint32_t mode;
        uint32_t flag;
        bool changed;
    };
    static constexpr Case kCases[] = {
        {false, 12, true, 0, 1, true},    // the first with the side output
        {false, 12, true, 2, 1, false},   // any mode but 1
        {false, 12, true, 1, 0, true},    // mode 1: none
        {false, 11, true, 0, 1, true},    // 11 buffers reach index 10
        {false, 10, true, 0, 0, true},    // 10 do not, whatever the entry says
        {false, 12, false, 0, 0, false},  // index 10 empty
        {true, 12, true, 0, 0, false},    // a still: none, the change kept
        {false, 12, true, 0, 1, true},    // against the last preview's 0
        {true, 12, true, 0, 0, true},     // the still keeps the preview's change
        {false, 12, true, 0, 1, false},   // and its answer: no change
    };
    sAlgoControlChDescr d;
    ParamReset(d, 0);
    uint32_t i = 0;
    for (const Case& c : kCases) {
        PreviewSideOutputUpdate(d, c.still, c.buffers, c.bufferTen, c.mode);
        EXPECT_EQ(d.sideOutput, c.flag) << i;
        EXPECT_EQ(d.sideOutputChanged, c.changed) << i;
        ++i;
    }
    StreamStopReset(d);
    EXPECT_EQ(d.sideOutput, 0u);
    PreviewSideOutputUpdate(d, false, 12, true, 0);
    EXPECT_TRUE(d.sideOutputChanged);  // the new stream's first
}

// Distortion correction on a pass: a calibration and the frame's flag; in
// multi-pass only on the mode's distortion pass.
TEST(AlgoChannelPair, DistortionCorrectionPass) {
    sAlgoControlChDescr d;
    ParamReset(d, 0);
    EXPECT_TRUE(GdcOnPass(true, true, false, false, d));
    EXPECT_FALSE(GdcOnPass(true, true, false, true, d));  // a still takes the second flag
    EXPECT_TRUE(GdcOnPass(true, false, true, true, d));
    EXPECT_FALSE(GdcOnPass(false, true, true, false, d));  // no calibration
    struct sCase {
        uint32_t mode, pass;
        bool on;
    };
    const sCase cases[] = {{1, 0, false}, {1, 1, true},  {2, 3, false}, {2, 4, true},
                           {3, 1, true},  {3, 2, false}, {4, 3, true},  {4, 2, false}};
    d.mpActive = true;
    for (const sCase& c : cases) {
        d.mpMode = c.mode, d.passIndex = static_cast<uint16_t>(c.pass);
        EXPECT_EQ(GdcOnPass(true, true, true, false, d), c.on) << c.mode << " " << c.pass;
    }
}

// The sync-output switch of a frame: the pair channels 2 and 3 on their
// own delivery, the others on channel 0's depth engine with channel 1's or
// 4's, the preview and still flags apart.
TEST(AlgoChannelMisc, TheSyncOutputSwitchOfEachChannelsFrames) {
    struct sCase {
        uint64_t channel;
        bool syncDelivery, noSync;
        bool preview[5], still[5];
        bool wantPreview, wantStill;
    };
    const sCase cases[] = {
        {2, true, false, {}, {}, true, true},
        {3, true, true, {}, {}, false, false},                        // marked no-synchronisation
        {2, false, false, {true, true}, {true, true}, false, false},  // the flags are not theirs
        {0, false, false, {true, true}, {}, true, false},
        {4, false, false, {true, false, false, false, true}, {true, true}, true, true},
        {1, true, false, {true}, {true}, false, false},                          // channel 0 alone
        {0, false, false, {false, true, false, false, true}, {}, false, false},  // no channel 0
        {0, false, false, {true, false, true, true}, {}, false, false},          // 2 and 3 do not pair it
    };
    for (const sCase& k : cases) {
        const sSyncSwitch s = SyncOutputSwitch(k.channel, k.syncDelivery, k.noSync, k.preview, k.still);
        EXPECT_EQ(s.preview, k.wantPreview) << k.channel;
        EXPECT_EQ(s.still, k.wantStill) << k.channel;
    }
}

TEST(AlgoChannelMisc, TheFrameModeWordFollowsTheColourProcessingOutput) {
    struct sCase {
        uint32_t word;
        bool clr, out0, out1;
        uint32_t want;
    };
    const sCase cases[] = {
        {4, false, true, true, 4},  {3, false, true, false, 0}, {1, false, false, false, 0}, {0, true, false, false, 2},
        {4, true, false, false, 2}, {0, true, true, false, 3},  {7, true, false, true, 3},
    };
    for (const sCase& k : cases)
        EXPECT_EQ(FrameModeWord(k.word, k.clr, k.out0, k.out1), k.want) << k.word << k.clr << k.out0 << k.out1;
}

// The optional-block flags of a pass, with every decimation slot but
// those in `skip` due: frame 0 and a pass without the decimation run
// everything; past it each flag follows its slot, the last two slot 11's
// only on a primary frame; a pair's primary never runs the second; a
// multi-pass frame asks slot 11 alone, on the primary role's previews.
TEST(AlgoChannel, TheBlockFlagsFollowTheirDecimationSlots) {
    using Flags = std::vector<int>;
    struct Case {
        sBlockFlagFrame f;
        bool pair, role;
        std::vector<uint32_t> skip;
        Flags want;
        std::vector<uint32_t> asked;
    } cases[] = {
        {{false, false, false, true, 9}, false, true, {5, 7, 6, 20, 11}, {1, 1, 1, 1, 1, 0}, {}},
        {{true, false, false, true, 0}, false, true, {5, 7, 6, 20, 11}, {1, 1, 1, 1, 1, 0}, {}},
        {{true, false, false, true, 0}, false, false, {}, {1, 1, 1, 1, 0, 0}, {}},
        {{true, false, false, true, 9}, false, true, {}, {1, 1, 1, 1, 1, 1}, {5, 7, 6, 20, 11}},
        {{true, false, false, true, 9}, false, true, {7, 20}, {1, 0, 1, 0, 1, 1}, {5, 7, 6, 20, 11}},
        {{true, false, true, true, 9}, false, true, {11}, {1, 1, 1, 1, 0, 0}, {5, 7, 6, 20, 11}},
        {{true, false, false, false, 9}, false, false, {}, {1, 1, 1, 1, 0, 0}, {5, 7, 6, 20}},
        {{true, false, false, true, 9}, true, true, {}, {1, 0, 1, 1, 1, 1}, {5, 7, 6, 20, 11}},
        {{true, false, false, false, 9}, true, false, {}, {1, 1, 1, 1, 0, 0}, {5, 7, 6, 20}},
        {{true, true, false, true, 9}, false, true, {5, 7, 6, 20}, {1, 1, 1, 1, 1, 1}, {11}},
        {{true, true, false, true, 9}, false, true, {11}, {1, 1, 1, 1, 1, 0}, {11}},
        {{true, true, true, true, 9}, false, true, {11}, {1, 1, 1, 1, 1, 0}, {}},
        {{true, true, false, true, 9}, false, false, {}, {1, 1, 1, 1, 1, 0}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        sAlgoControlChDescr d{};
        memset(d.outputFlags, 7, sizeof d.outputFlags);
        d.inSyncPair = k.pair, d.primaryRole = k.role;
        std::vector<uint32_t> asked;
        BlockFlagsInit(d, k.f, [&](uint32_t slot) {
            asked.push_back(slot);
            return std::find(k.skip.begin(), k.skip.end(), slot) == k.skip.end();
        });
        EXPECT_EQ(Flags(d.outputFlags, d.outputFlags + kOutputFlags), k.want) << i;
        EXPECT_EQ(asked, k.asked) << i;
    }
}

}  // namespace
}  // namespace camtest
