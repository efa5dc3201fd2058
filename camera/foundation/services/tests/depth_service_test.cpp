// The depth service's rings: strictly rising time stamps, the latest entry
// after the ring wrapped, and a read before any entry.
#include <vector>

#include "camera/foundation/services/depth_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Builds zeroed entries that differ in time stamp and in a mark byte, so a test can tell which
// push a ring hands back. The test pushes them into separate rings of one service, gathers return
// codes and indices inside the camera run, and compares them once the service is gone. Order
// matters: ring 0 is read while empty before its first push.
sDepthServiceFocusData Entry(uint64_t t, uint8_t mark) {
    sDepthServiceFocusData e{};
    e.timestamp = t;
    e.measurement[0] = mark;
    return e;
}

TEST(DepthService, LatestEntryOfEachRing) {
    Camera c;
    std::vector<int> results;
    uint64_t index = 0, nullIndex = 0;
    sDepthServiceFocusData got{};
    c.run([&] {
        CDepthService d("Depth", nullptr, 1024, 20);
        EXPECT_EQ(CDepthService::ms_depthService, &d);
        d.DbgLevelSet(10);
        fwtest::gPrinted.clear();
        results.push_back(d.GetLatestDepthFocusEntry(0, &got, &index));  // empty: -1, logged once
        EXPECT_EQ(Camera::count("Depth: GetLatestDepthFocusEntry: Get latest entry index failed"), 1u);
        d.DbgLevelSet(9);
        d.GetLatestDepthFocusEntry(0, &got, &index);
        EXPECT_EQ(Camera::count("Get latest entry index failed"), 1u);  // quiet below level 10
        results.push_back(d.PushDepthFocusEntry(0, Entry(5, 1)));
        results.push_back(d.PushDepthFocusEntry(0, Entry(5, 2)));  // same time: refused
        results.push_back(d.PushDepthFocusEntry(0, Entry(4, 3)));  // older: refused
        results.push_back(d.GetLatestDepthFocusEntry(0, &got, &index));
        EXPECT_EQ(got.measurement[0], 1);
        EXPECT_EQ(index, 0u);
        // Stamps run from 100 to 2099. The index counts pushes from 0 and is not folded back to a
        // place in the ring, so the last one is 1999.
        for (uint64_t i = 0; i < 2000; ++i) d.PushDepthFocusEntry(1, Entry(100 + i, static_cast<uint8_t>(i)));
        results.push_back(d.GetLatestDepthFocusEntry(1, &got, &index));
        EXPECT_EQ(index, 1999u);
        EXPECT_EQ(got.timestamp, 2099u);
        results.push_back(d.GetLatestDepthFocusEntry(1, nullptr, &nullIndex));
        results.push_back(d.GetLatestDepthFocusEntry(1, &got, nullptr));
        results.push_back(d.PushDepthFocusEntry(6, Entry(1, 0)));  // no seventh ring
        results.push_back(d.GetLatestDepthFocusEntry(6, &got, &index));
        results.push_back(d.GetLatestDepthFocusEntry(2, &got, &index));
    });
    // In call order: empty read, one accepted and two refused pushes, ring 0's read, three reads
    // of ring 1 (the last two without an entry or index output), then ring 6 twice and the empty
    // ring 2.
    EXPECT_EQ(results, (std::vector<int>{-1, 0, -1, -1, 0, 0, 0, 0, -1, -1, -1}));
    EXPECT_EQ(nullIndex, 1999u);
    EXPECT_EQ(CDepthService::ms_depthService, nullptr);
}

}  // namespace
}  // namespace camtest
