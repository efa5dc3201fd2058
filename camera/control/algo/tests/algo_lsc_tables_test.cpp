// The lens-shading gain tables grown by rings: a constant stays constant,
// a ramp extends linearly, a node past 16 bits scales its four channels
// together and one below 1 is held at 1, no rings re-stride nothing; the
// 4.12 conversion halves every entry.
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Tables {
    std::vector<uint16_t> t[4];
    uint16_t* p[4];
    Tables(int w, int h, int n, uint16_t (*f)(int c, int x, int y)) {
        for (int c = 0; c < 4; ++c) {
            t[c].assign(static_cast<size_t>((w + 2 * n) * (h + 2 * n)), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) t[c][y * w + x] = f(c, x, y);
            p[c] = t[c].data();
        }
    }
};

template <typename F>
void WithMisc(F f) {
    Camera c;
    c.run([&] {
        AlgoMisc* m = AlgoMisc::CreateInstance();
        ASSERT_TRUE(m);
        f(*m);
        delete m;
        AlgoMisc::mpInstance = nullptr;
    });
}

TEST(LscTables, ConstantAndRampExtendAsTheyRun) {
    WithMisc([](AlgoMisc& m) {
        Tables flat(17, 13, 2, [](int, int, int) -> uint16_t { return 8192; });
        m.extendLSCGainTable(flat.p, 17, 13, 2);
        for (int c = 0; c < 4; ++c)
            for (uint16_t v : flat.t[c]) ASSERT_EQ(v, 8192);
        // x ramp of 100 per column from 8000: the rings continue it.
        Tables ramp(8, 6, 2, [](int c, int x, int) -> uint16_t { return static_cast<uint16_t>(8000 + 100 * x + c); });
        m.extendLSCGainTable(ramp.p, 8, 6, 2);
        const int W = 12;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(ramp.t[1][y * W + x], 8000 + 100 * (x - 2) + 1) << x << "," << y;
        // The same down the rows (the top and bottom rings from the rows
        // inward).
        Tables down(8, 6, 2, [](int c, int, int y) -> uint16_t { return static_cast<uint16_t>(8000 + 100 * y + c); });
        m.extendLSCGainTable(down.p, 8, 6, 2);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(down.t[2][y * W + x], 8000 + 100 * (y - 2) + 2) << x << "," << y;
    });
}

TEST(LscTables, NodesPastTheRangeKeepTheirRatiosOrFloorAtOne) {
    WithMisc([](AlgoMisc& m) {
        // Channel 0 ramps up to 64000 at the right edge, channel 3 falls
        // to 200 at the left: the next ring would pass 65535 and 0.
        Tables t(4, 3, 1, [](int c, int x, int) -> uint16_t {
            if (c == 0) return static_cast<uint16_t>(40000 + 8000 * x);
            if (c == 3) return static_cast<uint16_t>(200 + 1000 * x);
            return 8192;
        });
        m.extendLSCGainTable(t.p, 4, 3, 1);
        const int W = 6;
        // Right edge, row 1: channel 0 extrapolates to 72000, scaled to
        // 65535; the others by the same factor.
        EXPECT_EQ(t.t[0][1 * W + 5], 65535);
        EXPECT_EQ(t.t[1][1 * W + 5], static_cast<uint16_t>(8192.0 * (65535.0 / 72000.0)));
        // Left edge: channel 3 extrapolates to 200 - 1000: held at 1.
        EXPECT_EQ(t.t[3][1 * W + 0], 1);
        EXPECT_EQ(t.t[1][1 * W + 0], 8192);
    });
}

TEST(LscTables, NoRingsAndTheQ12Conversion) {
    WithMisc([](AlgoMisc& m) {
        Tables t(5, 4, 0, [](int c, int x, int y) -> uint16_t { return static_cast<uint16_t>(c * 1000 + 10 * y + x); });
        const std::vector<uint16_t> before = t.t[2];
        m.extendLSCGainTable(t.p, 5, 4, 0);
        EXPECT_EQ(t.t[2], before);
        m.extendLSCGainTable(t.p, 5, 4, -1);  // no such growth
        EXPECT_EQ(t.t[2], before);
        // Two rows of four entries, rows 12 bytes apart (room past each).
        std::vector<uint16_t> q = {8192, 1, 3, 65535, 7, 7, 8192, 2, 4, 6, 9, 9};
        m.convertLSCGainTableIntoQfactor12(q.data(), 2, 1, 12);
        EXPECT_EQ(q, (std::vector<uint16_t>{4096, 0, 1, 32767, 7, 7, 4096, 1, 2, 3, 9, 9}));
        m.convertLSCGainTableIntoQfactor12(q.data(), 0, 1, 12);
        EXPECT_EQ(q[0], 4096);
        // One row: the nodes still move to their place in the grown table.
        Tables row(4, 1, 1, [](int c, int x, int) -> uint16_t { return static_cast<uint16_t>(100 * c + x + 1); });
        m.extendLSCGainTable(row.p, 4, 1, 1);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(row.t[2][1 * 6 + 1 + x], 200 + x + 1) << x;
        // A ring too small for its inward nodes is left.
        Tables small(2, 2, 0, [](int, int, int) -> uint16_t { return 5; });
        small.t[0][0] = 9;
        m.extendLSCGainBoundaryBy1(small.p, 2, 2, 0, 0, 1, 1);
        EXPECT_EQ(small.t[0][0], 9);
        // A ring with no room between its columns still fills its corners
        // and its first column from the ramp (10 + 10 x); its second
        // column, whose inward nodes lie outside, is left.
        Tables narrow(4, 6, 0, [](int, int x, int) -> uint16_t { return static_cast<uint16_t>(x ? 10 + 10 * x : 0); });
        m.extendLSCGainBoundaryBy1(narrow.p, 4, 6, 0, 0, 1, 5);
        for (int y = 0; y < 6; ++y) {
            EXPECT_EQ(narrow.t[3][y * 4], 10) << y;
            EXPECT_EQ(narrow.t[3][y * 4 + 1], 20) << y;
        }
    });
}

}  // namespace
}  // namespace camtest
