// The per-frame step: the groups a frame sets up and the order of its
// set-ups, as a table of frames.
#include "camera/frame/blocksetup/block_step.h"

#include <algorithm>
#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;
using S = eSetup;

// The tests build a frame as an sStepFrame, let DecideGroups turn it into group flags and let
// RunChannelProcess report the resulting set-ups, in order, to a sink. Multi-step captures go
// through MultiStepPlan and RunMultiStep into the same kind of sink. The recorder only appends
// what it is told to run, so the expectations compare whole sequences, and both a missing set-up
// and a swapped pair fail. PassCompletesFrame is checked on its own, as the runners take its kind
// of answer as a plain flag.
struct Recorder : ISetupSink {
    void Run(eSetup s) override { seen.push_back(s); }
    std::vector<eSetup> seen;
};

// Zero is not neutral for every field: a projectorSelect of 0 counts as a projector frame and
// costs a projector camera its colour group, so the base frame needs -1 there.
sStepFrame Preview() {
    sStepFrame f{};
    f.projectorSelect = -1;
    f.stillCaptureMode = 255;
    return f;
}

// With `completes` true the list goes on after MainDest with HostMeta and ProcWindow; with false
// it ends at MainDest.
std::vector<eSetup> Steps(const sStepFrame& f, bool completes = true) {
    Recorder r;
    RunChannelProcess(f, DecideGroups(f), completes, r);
    return r.seen;
}

// These lists hold order as well as membership, because the vectors are compared element by
// element.
const std::vector<eSetup> kFrontList = {S::RsclCropMerge, S::BLC, S::PDP, S::PDC, S::FHS, S::CAR};
const std::vector<eSetup> kRawList = {S::RNF, S::RVF, S::HRD, S::LSC, S::WBG, S::HR};
const std::vector<eSetup> kColourList = {S::CCM, S::LTM, S::GOC, S::LCE, S::ToneCurve, S::ColorRange};

std::vector<eSetup> Cat(std::initializer_list<std::vector<eSetup>> parts) {
    std::vector<eSetup> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(BlockStep, AFullPreviewRunsEveryGroupInOrder) {
    // ClearLtm is absent because the colour group runs; it shows up in the frames below whose
    // colour group is off. MSTF and Fuse stand apart since they run even when no group does.
    const auto want = Cat({{S::FEStat, S::ImageSize},
                           kFrontList,
                           kRawList,
                           {S::Demosaic, S::FSCL, S::MBNR},
                           {S::MSTF, S::Fuse},
                           kColourList,
                           {S::YSH, S::SBM, S::Vision, S::BES, S::FD, S::MainDest, S::HostMeta, S::ProcWindow}});
    EXPECT_EQ(Steps(Preview()), want);
}

TEST(BlockStep, DataSourcesChooseTheFrontAndDemosaicGroups) {
    struct Case {
        uint32_t source;
        bool front, demosaic;
    };
    // The values sit on both sides of each change: 26 alone loses the front group but keeps
    // demosaic, 32 to 34 lose both, and 31 and 35 are the full neighbours.
    const Case cases[] = {{0, true, true},    {25, true, true},   {26, false, true},
                          {27, true, true},   {31, true, true},   {32, false, false},
                          {33, false, false}, {34, false, false}, {35, true, true}};
    for (const Case& c : cases) {
        sStepFrame f = Preview();
        f.dataSource = c.source;
        const sGroups g = DecideGroups(f);
        EXPECT_EQ(g.front, c.front) << c.source;
        // Raw has no column of its own because it must equal front, just as colour must equal
        // demosaic.
        EXPECT_EQ(g.raw, c.front) << c.source;
        EXPECT_EQ(g.demosaic, c.demosaic) << c.source;
        EXPECT_EQ(g.colour, c.demosaic) << c.source;
    }
    sStepFrame f = Preview();
    f.dataSource = 33;
    // Losing the front and demosaic groups does not touch vision or FD, which still run; ClearLtm
    // stands where the colour set-ups would be.
    EXPECT_EQ(Steps(f, false), (std::vector<eSetup>{S::FEStat, S::ImageSize, S::MSTF, S::Fuse, S::ClearLtm, S::Vision,
                                                    S::BES, S::FD, S::MainDest}));
    f.dataSource = 26;
    const auto noFront = Steps(f, false);  // the raw group follows the front group
    // Entries 0 and 1 are FEStat and ImageSize, so Demosaic at index 2 shows that neither front
    // nor raw set-ups ran.
    EXPECT_EQ(noFront[2], S::Demosaic);
}

TEST(BlockStep, ProcessingModesOfAMasterAndASlave) {
    sStepFrame f = Preview();
    f.cameraMode = 1;
    // Asked for on purpose: the flag must still come out false below, so the mode overrides the
    // frame's request.
    f.temporal = true;
    EXPECT_EQ(Steps(f), Cat({{S::FEStat, S::ImageSize},
                             kFrontList,
                             {S::MSTF, S::Fuse, S::ClearLtm, S::MainDest, S::HostMeta, S::ProcWindow}}));
    EXPECT_FALSE(DecideGroups(f).temporal);
    EXPECT_TRUE(DecideGroups(f).tileGdcOff);
    f.cameraMode = 2;
    const sGroups none = DecideGroups(f);
    EXPECT_FALSE(none.front || none.raw || none.demosaic || none.colour || none.vision || none.fd);
    // A projector frame with no group still sets up its raw scaler, phase
    // pixels and black level.
    f.sensorType = 1;
    // Phase pixels come before black level here, the reverse of kFrontList, so this path has an
    // order of its own to keep.
    EXPECT_EQ(Steps(f, false), (std::vector<eSetup>{S::FEStat, S::ImageSize, S::RsclCropMerge, S::PDP, S::BLC, S::MSTF,
                                                    S::Fuse, S::ClearLtm, S::MainDest}));
    // Slave: forced full processing runs every group; vision follows the mode.
    sStepFrame s = Preview();
    s.msControl = true;
    s.slaveMode = 2;
    s.forceFull = true;
    sGroups g = DecideGroups(s);
    EXPECT_TRUE(g.front && g.raw && g.demosaic && g.colour);
    EXPECT_FALSE(g.vision || g.fd);
    s.forceFull = false;
    g = DecideGroups(s);
    EXPECT_FALSE(g.front || g.raw || g.demosaic || g.colour);
    s.slaveMode = 0;
    g = DecideGroups(s);
    EXPECT_TRUE(g.vision && g.fd && g.colour);
    // slaveMode is still 0, which has just given colour and vision, and forceFull is off, so the
    // missing raw group can only come from cameraMode 1.
    s.master = true, s.cameraMode = 1;  // a master follows its own mode
    EXPECT_FALSE(DecideGroups(s).raw);
    // A projector camera without a projector frame keeps colour; with one, not.
    sStepFrame p = Preview();
    p.sensorType = 1;
    EXPECT_TRUE(DecideGroups(p).colour);
    p.projectorSelect = 0;
    EXPECT_FALSE(DecideGroups(p).colour);
}

TEST(BlockStep, StillPassesOfEachMultiPassMode) {
    struct Case {
        uint32_t mode, index;
        bool skipFirst;
        bool front, demosaic, colour, vision, fd, temporal;
    };
    // Columns after skipFirst are front, demosaic, colour, vision, FD and temporal. Mode 4 index 0
    // appears twice: without the skip it runs all but temporal, with it only front is left.
    const Case cases[] = {
        {4, 3, false, true, true, false, true, false, true},     {4, 1, false, true, false, false, false, false, false},
        {4, 0, false, true, true, true, true, true, false},      {4, 2, false, true, true, true, true, true, true},
        {3, 2, false, false, false, false, false, false, false}, {3, 1, false, true, true, true, true, true, true},
        {2, 1, false, true, false, false, false, false, false},  {2, 4, false, true, true, true, true, true, true},
        {2, 3, false, true, true, true, false, false, false},    {1, 0, false, true, true, true, true, true, true},
        {4, 0, true, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        sStepFrame f = Preview();
        f.still = f.multiPass = true;
        f.passMode = c.mode, f.passIndex = static_cast<uint16_t>(c.index), f.skipFirstPass = c.skipFirst;
        // Set for each case, so a false in the last column is a decision of DecideGroups and not a
        // missing request.
        f.temporal = true;
        const sGroups g = DecideGroups(f);
        const auto at = testing::Message() << "mode " << c.mode << " pass " << c.index << " skip " << c.skipFirst;
        EXPECT_EQ(g.front, c.front) << at;
        EXPECT_EQ(g.demosaic, c.demosaic) << at;
        EXPECT_EQ(g.colour, c.colour) << at;
        EXPECT_EQ(g.vision, c.vision) << at;
        EXPECT_EQ(g.fd, c.fd) << at;
        EXPECT_EQ(g.temporal, c.temporal) << at;
    }
    // Passes 3 and 4 keep the applied tone map for the passes after them.
    sStepFrame f = Preview();
    f.still = f.multiPass = true;
    f.passMode = 4, f.passIndex = 1;
    const auto seen = Steps(f, false);
    // Colour is off in this pass, which elsewhere brings in ClearLtm; here it must stay out.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), S::ClearLtm), 0);
}

TEST(BlockStep, TheHostMetadataPassOfEachMode) {
    // For modes 1, 2 and 4 the completing index is one less than counts[mode], for example
    // counts[2] = 5 gives index 4. Mode 3 differs: its entry is 3, yet index 1 completes the
    // frame, and index 2 runs no group in the table above.
    const uint8_t counts[5] = {1, 2, 5, 3, 4};
    // Outside multi-pass the index is ignored, even one past the counts.
    EXPECT_TRUE(PassCompletesFrame(false, 0, 7, counts));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(PassCompletesFrame(true, 3, i, counts), i == 1) << i;
        EXPECT_EQ(PassCompletesFrame(true, 4, i, counts), i == 3) << i;
        EXPECT_EQ(PassCompletesFrame(true, 2, i, counts), i == 4) << i;
        EXPECT_EQ(PassCompletesFrame(true, 1, i, counts), i == 1) << i;
    }
    // A mode with no entry in the five counts does not complete a frame, even at index 0.
    EXPECT_FALSE(PassCompletesFrame(true, 9, 0, counts));
}

// Takes no frame: mode and step alone decide the plan. `completes` defaults to false here, unlike
// in Steps.
std::vector<eSetup> StepRun(uint32_t mode, uint32_t step, bool completes = false) {
    Recorder r;
    RunMultiStep(MultiStepPlan(mode, step), completes, r);
    return r.seen;
}

TEST(BlockStep, MultiStepPlansOfEachMode) {
    const auto blocks = Cat({kFrontList, kRawList, {S::Demosaic, S::FSCL, S::MBNR, S::MSTF, S::Fuse}});
    const auto colour = Cat({kColourList, {S::YSH, S::SBM}});
    const std::vector<eSetup> hue = {S::ImageSize, S::HueMap, S::MainDest};
    EXPECT_EQ(StepRun(2, 0), hue);
    EXPECT_EQ(StepRun(3, 0), hue);
    EXPECT_EQ(StepRun(5, 0), hue);
    // ImageSize precedes FEStat in a multi-step run, while the per-frame run has them the other
    // way round. FD has no place in this list.
    EXPECT_EQ(
        StepRun(2, 1, true),
        Cat({{S::ImageSize, S::FEStat}, blocks, colour, {S::Vision, S::BES, S::MainDest, S::HostMeta, S::ProcWindow}}));
    EXPECT_EQ(StepRun(3, 1), Cat({{S::ImageSize, S::FEStat}, blocks, colour, {S::Vision, S::BES, S::MainDest}}));
    EXPECT_EQ(StepRun(3, 2), (std::vector<eSetup>{S::ImageSize, S::AuxPyramid, S::MainDest}));
    EXPECT_EQ(StepRun(4, 0), Cat({{S::ImageSize, S::FEStat}, blocks, {S::MainDest}}));
    EXPECT_EQ(StepRun(4, 1), Cat({{S::ImageSize}, blocks, colour, {S::BES, S::MainDest}}));  // no FEStat
    EXPECT_FALSE(MultiStepPlan(4, 1).feStat);
    EXPECT_EQ(StepRun(5, 1), Cat({{S::ImageSize, S::FEStat}, blocks, colour, {S::BES, S::StripGDC, S::MainDest}}));
    EXPECT_EQ(StepRun(5, 2), (std::vector<eSetup>{S::ImageSize, S::StripGDC, S::MainDest}));
    EXPECT_TRUE(MultiStepPlan(5, 2).lastStripStep);
    // Modes without a plan of their own still set the image size and the main destination, and so
    // does a step past a mode's last one, as with mode 2 step 3 below.
    for (uint32_t m : {0u, 1u, 6u}) EXPECT_EQ(StepRun(m, 1), (std::vector<eSetup>{S::ImageSize, S::MainDest})) << m;
    EXPECT_EQ(StepRun(2, 3), (std::vector<eSetup>{S::ImageSize, S::MainDest}));
    // The flag can't be read off the set-ups: modes 2 and 3 run the same list at step 1, but only
    // mode 2 allows step outputs.
    EXPECT_TRUE(MultiStepPlan(2, 1).stepOutputsAllowed && MultiStepPlan(4, 1).stepOutputsAllowed);
    EXPECT_FALSE(MultiStepPlan(3, 1).stepOutputsAllowed || MultiStepPlan(4, 0).stepOutputsAllowed);
}

}  // namespace
}  // namespace camtest
