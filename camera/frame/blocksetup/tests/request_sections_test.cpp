// The sections a request takes and the preview flow's set-up decision.
#include "camera/frame/blocksetup/request_sections.h"

#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

// Keeps the plan's copy order, so the comparisons check the sequence of sections as well as their
// presence.
std::vector<uint32_t> Sections(const sSectionPlan& p) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < p.count; ++i) v.push_back(p.copy[i].section);
    return v;
}

TEST(RequestSections, PreviewSectionsFollowWhatTheFrameRuns) {
    sRequestFrame f{};
    f.channel = 4;
    sSectionPlan p = PreviewSections(f);
    EXPECT_EQ(Sections(p), (std::vector<uint32_t>{26, 24, 27, 29, 30, 31, 32, 33, 34, 35, 38, 36}));
    EXPECT_TRUE(p.copy[p.count - 1].first);
    EXPECT_EQ(p.pipe[24], -1);
    // Active units add nothing while feStatSetDone is false; the next plan sets it and gains
    // sections 18 to 21, 42 and 44.
    f.unitActive[0] = f.unitActive[1] = true;  // not set up this frame: no sections
    EXPECT_EQ(PreviewSections(f).count, p.count);
    f.feStatSetDone = true, f.sensorType = 1, f.vision = true, f.outputFlags = 1u << 17, f.stepMode = 3;
    p = PreviewSections(f);
    EXPECT_EQ(Sections(p), (std::vector<uint32_t>{18, 20, 19, 21, 42, 44, 26, 24, 25, 27, 29,
                                                  30, 31, 32, 51, 33, 34, 35, 38, 36, 50}));
    EXPECT_EQ(p.pipe[24], 9);  // channel + 5 for sensor type 1
    EXPECT_EQ(p.pipe[27], 51);
    EXPECT_EQ(p.pipe[5], 35);
    EXPECT_EQ(p.pipe[7], 39);
    f.binning = true, f.processingSource = 9;
    EXPECT_EQ(PreviewSections(f).pipe[24], 14);
}

TEST(RequestSections, StillSectionsFollowTheDestinationFlags) {
    sRequestFrame f{};
    // A zeroed frame still takes sections 26 and 36, and each condition below adds to these two.
    EXPECT_EQ(Sections(StillSections(f)), (std::vector<uint32_t>{26, 36}));
    f.dualRawScaler = true;
    EXPECT_EQ(Sections(StillSections(f)), (std::vector<uint32_t>{25, 26, 36}));
    f.dualRawScaler = false;
    f.unitActive[0] = true;
    f.outputFlags = 1u << 13 | 1u << 14 | 1u << 0 | 1u << 2 | 1u << 15 | 1u << 7 | 1u << 8;
    const sSectionPlan p = StillSections(f);
    EXPECT_EQ(Sections(p), (std::vector<uint32_t>{18, 20, 42, 24, 26, 27, 29, 35, 36}));  // unit 1 inactive
    EXPECT_EQ(p.pipe[5], 18);
}

// The flags of the last restart are kept in last, which the calls update by reference. Going from
// 5 to 0 and from 0 to 7 restarts and stores the new value.
TEST(RequestSections, OutputFlagsToOrFromZeroRestartTheFlow) {
    uint32_t last = 5;
    bool mstf = false;
    sRestart r = PreviewRestart(true, 10, 0, last, mstf, false);
    EXPECT_TRUE(r.restart && r.stop);
    EXPECT_EQ(last, 0u);
    r = PreviewRestart(true, 11, 7, last, mstf, false);  // and back
    EXPECT_TRUE(r.restart);
    r = PreviewRestart(true, 12, 9, last, mstf, false);  // between two non-zero values: no
    EXPECT_FALSE(r.restart || r.stop);
    // Still 7 and not 9: a change between non-zero values is not recorded, which does no harm
    // since what counts is whether last is zero.
    EXPECT_EQ(last, 7u);
    // With no flow set up yet there is nothing to stop, so a restart comes without one.
    r = PreviewRestart(false, 0, 7, last, mstf, false);  // the first frame sets the flow up
    EXPECT_TRUE(r.restart);
    EXPECT_FALSE(r.stop);
    // The flags equal last here, so this pending mark alone causes the restart. The call consumes
    // it, or every later frame would restart as well.
    mstf = true;
    r = PreviewRestart(true, 3, 7, last, mstf, false);
    EXPECT_TRUE(r.restart && r.stop && r.mstfStop);
    EXPECT_FALSE(mstf);
}

}  // namespace
}  // namespace camtest
