// What the LTM53 driver hands the debug overlay: only when the overlay
// exists and draws it, only for channels 0 to 4.
#include <memory>

#include <gtest/gtest.h>

#include "camera/flow/standins/service_standins.h"
#include "camera/ltm/ltm53_overlay.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ltm;

TEST(Ltm53Overlay, StatisticsAndWeightMapReachTheChannelsRecord) {
    Camera cam;
    cam.run([] {
        auto in = std::make_unique<sLtmComputeInput>();
        OverlayStatistics(0, in.get());  // no overlay: nothing to do
        OverlayWeightMap(0, in->ccmWeightMap);
        // The overlay calls take no service argument and look at COverlayService::instance, so
        // constructing one is enough for the calls below to find it.
        COverlayService* o = new COverlayService();
        ASSERT_NE(o, nullptr);
        OverlayStatistics(1, in.get());
        OverlayWeightMap(1, in->ccmWeightMap);
        EXPECT_EQ(o->LtmInput(1), nullptr);  // neither drawn
        EXPECT_EQ(o->Map(1), nullptr);
        o->setOverlayFlags(COverlayService::kStatsOverlay);
        OverlayStatistics(1, in.get());
        OverlayWeightMap(1, in->ccmWeightMap);
        // The record keeps the caller's address and not a copy, so the input has to outlive any
        // reading of the record.
        EXPECT_EQ(o->LtmInput(1), in.get());
        EXPECT_EQ(o->LtmGlobalHists(1), &in->fullHist[0][0]);
        EXPECT_EQ(o->Map(1), nullptr);
        o->setOverlayFlags(COverlayService::kMapOverlay);
        OverlayWeightMap(4, in->ccmWeightMap);
        ASSERT_NE(o->Map(4), nullptr);
        EXPECT_STREQ(o->Map(4)->name, "sCCM.scmmWeight");
        EXPECT_EQ(o->Map(4)->data, in->ccmWeightMap);
        EXPECT_EQ(o->Map(4)->width, 16);
        EXPECT_EQ(o->Map(4)->height, 16);
        EXPECT_EQ(o->Map(4)->rows, 12);
        o->setOverlayFlags(COverlayService::kMapOverlay | COverlayService::kStatsOverlay);
        // 256 cut to 8 bits would be channel 0, and ~0 as a signed number would be -1; neither may
        // land in a slot.
        for (uint64_t ch : {5ull, 256ull, ~0ull}) {  // past the channel slots: skipped
            OverlayStatistics(ch, in.get());
            OverlayWeightMap(ch, in->ccmWeightMap);
        }
        // Both flags are on by now, yet channel 4 alone was given a map while maps were drawn. A
        // map in another slot would mean an out-of-range channel was folded into it.
        for (uint64_t ch = 0; ch < 5; ++ch)
            EXPECT_EQ(o->Map(ch) != nullptr, ch == 4) << ch;
        EXPECT_EQ(o->LtmInput(0), nullptr);
        delete o;
    });
}

}  // namespace
}  // namespace camtest
