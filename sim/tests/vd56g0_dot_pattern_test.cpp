// The VD56G0 model's dot pattern: a frame of a plane is the reference
// shifted by the plane's disparity, which a 7 x 7 block match over the
// pattern recovers to a fraction of a pixel.
#include "sim/devices/vd56g0_dot_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

constexpr uint32_t W = 160, H = 40;

uint32_t sad(const std::vector<uint16_t>& img, const std::vector<uint16_t>& ref, uint32_t rw, int x, int y, int d) {
    uint32_t s = 0;
    for (int v = -3; v <= 3; ++v)
        for (int u = -3; u <= 3; ++u)
            s += static_cast<uint32_t>(
                std::abs(int(img[size_t(y + v) * W + x + u]) - int(ref[size_t(y + v) * rw + x + u + d])));
    return s;
}

TEST(Vd56g0DotPattern, AWholeDisparityIsTheReferenceShifted) {
    std::vector<uint16_t> img, ref;
    Vd56g0DotPattern::render(W, H, 740.0, &img);  // FB/p / 740 = 20 px
    ASSERT_NEAR(Vd56g0DotPattern::disparity(740.0), 20.0, 1e-9);
    Vd56g0DotPattern::reference(W + 20, H, &ref);
    uint16_t lo = 0xFFFF, hi = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            ASSERT_EQ(img[size_t(y) * W + x], ref[size_t(y) * (W + 20) + x + 20]) << x << "," << y;
            lo = std::min(lo, img[size_t(y) * W + x]);
            hi = std::max(hi, img[size_t(y) * W + x]);
        }
    // Ten-bit samples with texture to match on.
    EXPECT_GE(lo, 64);
    EXPECT_LE(hi, 964);
    EXPECT_GT(hi - lo, 200);
}

TEST(Vd56g0DotPattern, ABlockMatchFindsTheDepthsDisparity) {
    for (double z : {460.0, 600.0, 700.0}) {
        const double want = Vd56g0DotPattern::disparity(z);
        std::vector<uint16_t> img, ref;
        Vd56g0DotPattern::render(W, H, z, &img);
        constexpr uint32_t RW = W + 48;
        Vd56g0DotPattern::reference(RW, H, &ref);
        std::vector<double> got;
        for (int y = 8; y < int(H) - 8; y += 5)
            for (int x = 8; x < int(W) - 8; x += 7) {
                int best = 0;
                uint32_t c[48] = {};
                for (int d = 0; d < 44; ++d) {
                    c[d] = sad(img, ref, RW, x, y, d);
                    if (c[d] < c[best]) best = d;
                }
                // Every window's best whole shift is next to the disparity.
                ASSERT_LE(std::fabs(best - want), 1.0) << x << "," << y << " at " << z << " mm";
                const double l = c[best - 1], m = c[best], r = c[best + 1];
                got.push_back(best + 0.5 * (l - r) / (l - 2 * m + r));
            }
        // The parabola's refinement, as the depth block refines, lands within
        // a fifth of a pixel (under 1 % of the depth here).
        std::nth_element(got.begin(), got.begin() + got.size() / 2, got.end());
        EXPECT_NEAR(got[got.size() / 2], want, 0.2) << z << " mm";
    }
}

}  // namespace
}  // namespace sim
