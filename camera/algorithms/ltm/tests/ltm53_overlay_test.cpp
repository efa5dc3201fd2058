// What the LTM53 driver hands the debug overlay: only when the overlay
// exists and draws it, only for channels 0 to 4, and forgotten with the
// driver's input.
#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/ltm/ltm53_overlay.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ltm;

TEST(Ltm53Overlay, HistogramsAndWeightMapReachTheChannelsRecord) {
    Camera cam;
    cam.run([] {
        auto in = std::make_unique<sLtmComputeInput>();
        OverlayStatistics(0, in.get());  // no overlay: nothing to do
        OverlayWeightMap(0, in->ccmWeightMap);
        COverlayService* o = new COverlayService();
        ASSERT_NE(o, nullptr);
        OverlayStatistics(1, in.get());
        OverlayWeightMap(1, in->ccmWeightMap);
        EXPECT_EQ(o->Record(1)->globalHist, nullptr);  // neither drawn
        EXPECT_EQ(o->Record(1)->slotCount, 0u);
        o->setOverlayFlags(eDebugOverlay_flagLTMHistograms);
        OverlayStatistics(1, in.get());
        OverlayWeightMap(1, in->ccmWeightMap);
        EXPECT_EQ(o->Record(1)->localHist, &in->localHist[0][0]);
        EXPECT_EQ(o->Record(1)->globalHist, &in->fullHist[0][0]);
        EXPECT_EQ(o->Record(1)->slotCount, 0u);
        o->setOverlayFlags(eDebugOverlay_flagCCMGrid);
        OverlayWeightMap(4, in->ccmWeightMap);
        const sOverlayMapSlot& m = o->Record(4)->maps[0];
        EXPECT_STREQ(m.name, "sCCM.scmmWeight");
        EXPECT_EQ(m.data, in->ccmWeightMap);
        EXPECT_EQ(m.stride, 16);
        EXPECT_EQ(m.columns, 16);
        EXPECT_EQ(m.rows, 12);
        o->setOverlayFlags(eDebugOverlay_flagCCMGrid | eDebugOverlay_flagLTMHistograms);
        for (uint64_t ch : {5ull, 256ull, ~0ull}) {  // past the channel slots: skipped
            OverlayStatistics(ch, in.get());
            OverlayWeightMap(ch, in->ccmWeightMap);
        }
        for (uint64_t ch = 0; ch < 5; ++ch) EXPECT_EQ(o->Record(ch)->slotCount, ch == 4 ? 1u : 0u) << ch;
        EXPECT_EQ(o->Record(0)->globalHist, nullptr);
        // The driver's input goes: nothing points into it any more.
        OverlayRelease(in.get());
        EXPECT_EQ(o->Record(4)->slotCount, 0u);
        EXPECT_EQ(o->Record(4)->maps[0].data, nullptr);
        EXPECT_EQ(o->Record(1)->globalHist, nullptr);
        delete o;
    });
}

}  // namespace
}  // namespace camtest
