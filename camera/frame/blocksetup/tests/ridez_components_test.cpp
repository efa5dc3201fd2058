// The component commands: which ids reach a driver (and raw scaler 1 when
// both scalers run), the flags they keep, and the regions as corners.
#include "camera/frame/blocksetup/ridez_components.h"

#include <algorithm>
#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

TEST(RidezComponents, EachIdReachesItsDriversAndOnlyListedIdsDoAnything) {
    const std::vector<uint32_t> none = {0, 3, 6, 7, 16, 21, 22, 23, 24, 25, 40, 43, 46, 1000};
    const std::vector<uint32_t> both = {1, 2, 4, 5, 20};
    for (bool dual : {false, true}) {
        for (uint32_t id = 0; id < 50; ++id) {
            sComponentState s{};
            s.dualRawScaler = dual;
            EnableComponent(s, id, false);
            if (id >= kComponents) continue;
            const bool silent = std::find(none.begin(), none.end(), id) != none.end();
            const bool twice = dual && std::find(both.begin(), both.end(), id) != both.end();
            EXPECT_EQ(s.applied[id][0], silent ? 0 : 1) << id;
            EXPECT_EQ(s.applied[id][1], twice ? 1 : 0) << id << " dual " << dual;
        }
    }
}

TEST(RidezComponents, EnablesKeepTheirFlagsAndBypassedFlagsAreInverted) {
    sComponentState s{};
    for (uint32_t id : {3u, 4u, 5u, 8u, 9u, 10u, 11u, 20u, 38u, 41u, 42u, 45u}) EnableComponent(s, id, true);
    for (uint32_t id : {27u, 30u, 35u}) EnableComponent(s, id, false);
    const uint32_t on[] = {s.pdpComponentEnabled, s.blcEnabled,          s.pdcEnabled,           s.rnfEnabled,
                           s.rvfEnabled,          s.hrdEnabled,          s.lscEnabled,           s.carEnabled,
                           s.bhistEnabled,        s.hithLocalHistEnable, s.hithGlobalHistEnable, s.mbnrEnabled[0],
                           s.mbnrEnabled[1],      s.mbnrEnabled[2],      s.ltmGamma1Bypassed,    s.goc1Bypassed,
                           s.gammaBypassed};
    for (uint32_t i = 0; i < sizeof on / sizeof *on; ++i) EXPECT_EQ(on[i], 1u) << i;
    EnableComponent(s, 27, true);
    EXPECT_EQ(s.ltmGamma1Bypassed, 0u);
    EXPECT_EQ(s.applied[3][0], 0u);  // phase pixels: the flag only
}

TEST(RidezComponents, RegionsAreCornersModuloSixteenBitsAndOnlyForTheirIds) {
    sComponentState s{};
    const sRect r = {65000, 10, 1000, 20};
    SetComponentRegion(s, 40, r);  // the thumbnail has a region though its enable does nothing
    sCorners k{};
    ASSERT_TRUE(GetComponentRegion(s, 40, k));
    EXPECT_EQ(k.x0, 65000u);
    EXPECT_EQ(k.x1, (65000u + 1000u) & 0xFFFF);
    EXPECT_EQ(k.y1, 30u);
    for (uint32_t id : {1u, 3u, 9u, 43u, 44u, 45u}) EXPECT_FALSE(GetComponentRegion(s, id, k)) << id;
    // Black level: raw scaler 1 too when both run; the answer is raw scaler 1's.
    SetComponentRegion(s, 4, {1, 2, 3, 4});
    EXPECT_EQ(s.region[4][1].x1, 0u);
    s.dualRawScaler = true;
    SetComponentRegion(s, 4, {5, 6, 7, 8});
    s.region[4][0] = {};
    ASSERT_TRUE(GetComponentRegion(s, 4, k));
    EXPECT_EQ(k.x1, 12u);
    EXPECT_EQ(k.y1, 14u);
}

}  // namespace
}  // namespace camtest
