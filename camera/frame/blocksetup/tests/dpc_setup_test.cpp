// The static defect table: the cut to the window, the bands and their
// marker, the table's capacity, and the buffers kept while the window stays.
#include "camera/frame/blocksetup/dpc_setup.h"

#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

using namespace ridez;

// An entry of the list (rows past 2048 follow a marker).
constexpr uint32_t E(uint32_t row, uint32_t column) { return (row % kDpcBand) << 13 | column; }

// The returned count sets the length of the result, so a count larger than what was written leaves
// 0xDEADBEEF in it and the comparison fails. The buffer is one word longer than the capacity
// passed on.
std::vector<uint32_t> Build(const std::vector<uint32_t>& list, sDpcWindow w, bool rebase, uint32_t capacity = 64) {
    std::vector<uint32_t> out(capacity + 1, 0xDEADBEEF);
    out.resize(BuildStaticDpcTable(list.data(), static_cast<uint32_t>(list.size()), w, rebase, out.data(), capacity));
    return out;
}

TEST(StaticDpc, TheListIsCutToTheWindowRebasedAndSortedWithItsBandMarker) {
    const uint32_t M = kDpcMarker;
    struct Case {
        const char* what;
        std::vector<uint32_t> list;
        sDpcWindow w;
        bool rebase;
        std::vector<uint32_t> want;
    };
    // Without the rebase the entries come back in list order, row 5 before row 1. With it the
    // window's origin is subtracted and the result is sorted by row: from row 2000, 2047 becomes
    // 47, and the entry 3 after the marker is row 2051 and becomes 51. The marker follows the
    // re-based rows and is not simply copied: 2051 loses it, while 2058 in a window at row 0 keeps
    // it. The left and top edges are in, the right and bottom ones out, so a height of 300 ends at
    // row 299.
    const Case cases[] = {
        {"at the origin with one scaler: unchanged",
         {E(5, 9), E(1, 3), M, E(2048 + 7, 1)},
         {0, 0, 4032, 3024},
         false,
         {E(5, 9), E(1, 3), M, E(7, 1)}},
        {"the column at x + width out, at x in as 0",
         {E(10, 100 + 400), E(10, 100), E(10, 99)},
         {100, 0, 400, 300},
         true,
         {E(10, 0)}},
        {"from row 2000: both bands under 2048, no marker",
         {E(2047, 5), E(2000, 6), E(1999, 7), M, E(2048 + 3, 8), E(2048 + 0, 9)},
         {0, 2000, 4032, 3000},
         true,
         {E(0, 6), E(47, 5), E(48, 9), E(51, 8)}},
        {"a re-based row past 2048: the marker before it",
         {E(3, 4), M, E(2048 + 10, 20)},
         {4, 0, 4000, 3000},
         true,
         {E(3, 0), M, E(10, 16)}},
        {"rows past the window's bottom out", {E(300, 1), E(299, 1)}, {0, 0, 640, 300}, true, {E(299, 1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Build(c.list, c.w, c.rebase), c.want) << c.what;
}

// The window is 64 wide and 4096 high from the origin and cuts none of the 100 entries, so only
// the capacity of 8 limits the table.
TEST(StaticDpc, TheTableStopsAtItsCapacityWithRoomForTheMarker) {
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < 100; ++i) list.push_back(E(i, 0));
    EXPECT_EQ(Build(list, {0, 0, 64, 4096}, false, 8).size(), 8u);
    // A marker in front moves the whole list to the second band: E(0, 0) now stands for row 2048.
    // The marker takes one of the 8 places, which leaves seven for rows 2048 to 2054, so the last
    // is E(6, 0).
    list.insert(list.begin(), kDpcMarker);
    const std::vector<uint32_t> t = Build(list, {0, 0, 64, 4096}, true, 8);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0], kDpcMarker);  // every kept row is past 2048
    EXPECT_EQ(t[7], E(6, 0));
}

TEST(StaticDpc, TheSameWindowKeepsItsBufferAndAnEmptyPoolLeavesTheFrameWithoutATable) {
    Engine e;
    long inPool[4] = {};
    uint32_t control[4] = {}, counts[4] = {};
    bool loaded[4] = {};
    e.run([&] {
        auto* img = Engine::image("D");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
        const unsigned long size = 16, align = 64, stride = 0;
        CBufferPoolStatic pool("Dpc", nullptr, 1, 1, &size, &align, &stride);
        const uint32_t list[] = {E(10, 20), E(11, 21)};
        sStaticDpc s{};
        sStaticDpcFrame f{{{8, 0, 640, 480}, {}}, false, true, list, 2};
        // Results are copied out after each call because the state and the image are gone when the
        // checks run. Mask 6 takes bits 1 and 2 of the register: both are set with a table loaded
        // and both clear without one.
        auto frame = [&](uint32_t k) {
            PrepareStaticDPCBuffer(s, &pool, rscl, f);
            inPool[k] = pool.BufferInPoolGet(), control[k] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2A8) & 6;
            counts[k] = s.count[0], loaded[k] = s.loaded[0];
        };
        frame(0);
        frame(1);  // the same window
        CBuffer* held = s.buffer[0];
        // With the pointer cleared, the state can neither reuse the buffer nor give it back to the
        // pool.
        s.buffer[0] = nullptr;  // the pool's only buffer stays out: the next build finds none
        // The new x forces a new build. Columns 20 and 21 still lie in a window that starts at 16,
        // so the count of 0 comes from the missing buffer and not from the cut.
        f.window[0].x = 16;
        frame(2);
        // The pointer has to be back before the release, or the buffer would stay out and frame 3
        // would find the pool empty too.
        s.buffer[0] = held;
        StaticDpcRelease(s);
        f.window[0].x = 0;
        frame(3);  // the buffer back: the next frame tries again
        StaticDpcRelease(s);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(inPool[0], 0);
    EXPECT_EQ(inPool[1], 0);
    EXPECT_EQ(control[0], 6u);
    EXPECT_TRUE(loaded[1]);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_FALSE(loaded[2]);
    EXPECT_EQ(counts[2], 0u);
    EXPECT_EQ(control[2], 0u);
    EXPECT_TRUE(loaded[3]);
    EXPECT_EQ(control[3], 6u);
    EXPECT_EQ(Engine::count("Static DPC buffer unavailable"), 1u);
}

// The host may send a new list while the window stays: the table is made
// again from it, and a list taken away switches the fetch off.
TEST(StaticDpc, ANewListUnderTheSameWindowRebuildsTheTable) {
    Engine e;
    uint32_t counts[3] = {}, first[3] = {}, control[3] = {};
    e.run([&] {
        auto* img = Engine::image("D");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
        const unsigned long size = 16, align = 64, stride = 0;
        // The pool has a single buffer, and the state already holds it when the second table is
        // built. The rebuild therefore works only if that buffer is reused or given back before
        // another is asked for.
        CBufferPoolStatic pool("Dpc", nullptr, 1, 1, &size, &align, &stride);
        uint32_t list[] = {E(10, 20), E(11, 21)};
        sStaticDpc s{};
        sStaticDpcFrame f{{{0, 0, 640, 480}, {}}, false, true, list, 2};
        auto frame = [&](uint32_t k) {
            PrepareStaticDPCBuffer(s, &pool, rscl, f);
            counts[k] = s.count[0];
            first[k] = s.buffer[0] ? static_cast<const uint32_t*>(s.buffer[0]->BlockAddress(0))[0] : 0;
            control[k] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2A8) & 6;
        };
        frame(0);
        // The array keeps its address, so the pointer alone cannot tell the two tables apart; the
        // count drops from 2 to 1 as well.
        list[0] = E(5, 7);  // the host's new table in the same place
        f.count = 1;
        frame(1);
        f.list = nullptr;  // a count without a list is no list
        frame(2);
        StaticDpcRelease(s);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(first[0], E(10, 20));
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(first[1], E(5, 7));
    EXPECT_EQ(control[1], 6u);
    EXPECT_EQ(counts[2], 0u);
    EXPECT_EQ(control[2], 0u);
}

// The settings reach raw scaler 0, and scaler 1 only with two.
TEST(DpcSettings, TheSecondScalerTakesThemOnlyWithTwo) {
    Engine e;
    uint32_t one[2] = {}, two[2] = {};
    e.run([&] {
        auto* img = Engine::image("D");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
        static sRawProcDPCRiloSettings s{};
        // Different values in the two rows show which half of the register each one lands in: row
        // 0 gives the upper nibble and row 1 the lower, hence 0x57.
        for (uint32_t c = 0; c < 4; ++c) s.nibbles[0][c] = 5, s.nibbles[1][c] = 7;
        auto read = [&](uint32_t* out) {
            out[0] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x43C);
            out[1] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl1 + 0x43C);
        };
        // The single-scaler write has to come first: after the other one, scaler 1 would already
        // hold 0x57 and the check for 0 would mean nothing.
        DpcSettingsWrite(rscl, false, s, 0x2157e);
        read(one);
        DpcSettingsWrite(rscl, true, s, 0x2157e);
        read(two);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(one[0], 0x57u);
    EXPECT_EQ(one[1], 0u);
    EXPECT_EQ(two[1], 0x57u);
}

}  // namespace
}  // namespace camtest
