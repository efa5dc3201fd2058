// Adaptive lens shading: the reference tables at the default polynomials,
// the CCT blends of each mode, the half-ALSC columns, equal CCT nodes, the
// host's bad indices and counts, and the CCT update's filter, threshold,
// limits and suspension.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/frame/lsc/adaptive_ls.h"

namespace camtest {
namespace {

using namespace lsc;

// A 17 x 13 grid 30 pixels apart about the centre the half-size image
// gives (240, 180), plane 2 rising along the rows.
std::unique_ptr<sLensShadingProfile> Profile(uint16_t columns = 17, uint16_t rows = 13) {
    auto p = std::make_unique<sLensShadingProfile>();
    *p = {};
    p->countX = columns;
    p->countY = rows;
    p->originX = 0;
    p->originY = 0;
    p->pitchX = 30;
    p->pitchY = 30;
    for (uint32_t i = 0; i < kGridPoints; ++i) p->plane[2][i] = static_cast<uint16_t>(kUnityGain + 13 * (i % 97));
    return p;
}

struct Rig {
    // Not on the host's heap: deleted there, the firmware's deleting
    // destructor (virtual) would hand it to the kernel heap's free.
    CAdaptiveLS object;
    CAdaptiveLS* als = &object;
    std::unique_ptr<sLensShadingProfile> p = Profile();
    Rig() {
        als->SetParamsFullImage(960, 720);
        EXPECT_EQ(als->SetParamsCroppedImage(nullptr, p.get()), 0);
        als->SetEnable(true, 1);
    }
    uint16_t At(uint32_t i, uint32_t j) const { return p->plane[2][i * p->countX + j]; }
    uint16_t Ref(uint32_t k, uint32_t i, uint32_t j) const { return als->Reference(k)[i * kGridColumns + j]; }
};

TEST(AdaptiveLS, FourThousandKelvinKeepsThePlane) {
    Rig r;
    const std::unique_ptr<sLensShadingProfile> before = Profile();
    r.als->UpdateALS(4000, r.p.get());
    for (uint32_t i = 0; i < 13; ++i)
        for (uint32_t j = 0; j < 17; ++j) ASSERT_EQ(r.At(i, j), before->plane[2][i * 17 + j]) << i << "," << j;
    // The warm table lifts the corners (radius 300: 4203 / 4096) and leaves
    // the centre.
    EXPECT_EQ(r.als->Radius(0, 0), 300);
    EXPECT_EQ(r.als->Radius(6, 8), 0);
    EXPECT_EQ(r.Ref(0, 6, 8), before->plane[2][6 * 17 + 8]);
    EXPECT_NEAR(r.Ref(0, 0, 0), before->plane[2][0] * 4203 / 4096, 1);
    // Disabled, nothing changes.
    r.als->SetEnable(false, 1);
    EXPECT_EQ(r.als->CurrentCCT(), kNeutralCCT);
    r.als->UpdateALS(2000, r.p.get());
    EXPECT_EQ(r.At(0, 0), before->plane[2][0]);
}

TEST(AdaptiveLS, ModesBlendTheirPairs) {
    struct Case {
        uint32_t mode, cct, a, b;  // expect (table a + table b) / 2
    };
    const Case cases[] = {{0, 3000, 0, 1}, {0, 2000, 0, 0}, {0, 9000, 3, 3}, {0, 6000, 2, 2},
                          {2, 5000, 1, 2}, {2, 3000, 1, 1}, {2, 7000, 2, 2}, {1, 5000, 0, 3}};
    for (const Case& k : cases) {
        Rig r;
        r.als->SetALSCOperationMode(k.mode);
        r.als->UpdateALS(k.cct, r.p.get());
        for (uint32_t i : {0u, 6u, 12u})
            for (uint32_t j : {0u, 8u, 16u}) {
                const uint32_t a = r.Ref(k.a, i, j), b = r.Ref(k.b, i, j);
                const uint32_t want = k.mode == 1 ? (a * 3000 + b * 3000) / 6000 : (a + b) / 2;
                EXPECT_NEAR(r.At(i, j), want, 1) << k.mode << " " << k.cct << " " << i << "," << j;
            }
    }
}

// Shift 1 of 17 columns: 8 to 16 stay at the 4000 K table.
TEST(AdaptiveLS, HalfALSCKeepsTheRightColumnsNeutral) {
    Rig r;
    r.als->EnableHalfALSC(1);
    r.als->UpdateALS(2000, r.p.get());
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(r.At(i, 7), r.Ref(0, i, 7)) << i;
        for (uint32_t j = 8; j < 17; ++j) EXPECT_EQ(r.At(i, j), r.Ref(1, i, j)) << i << "," << j;
    }
}

// Equal nodes would divide by zero: the lower node's table.
TEST(AdaptiveLS, EqualCCTNodesTakeTheLowerTable) {
    Rig r;
    const uint32_t ccts[4] = {2000, 4000, 4000, 8000};
    EXPECT_EQ(r.als->SetCCTTableForALS(4, ccts), 0);
    r.als->SetALSCOperationMode(2);
    r.als->UpdateALS(4000, r.p.get());
    EXPECT_EQ(r.At(0, 0), r.Ref(1, 0, 0));
    const uint32_t same[4] = {5000, 5000, 5000, 5000};
    EXPECT_EQ(r.als->SetCCTTableForALS(4, same), 0);
    r.als->SetALSCOperationMode(0);
    r.als->UpdateALS(6000, r.p.get());
    EXPECT_EQ(r.At(3, 3), r.Ref(3, 3, 3));
}

TEST(AdaptiveLS, HostIndicesAndCountsAreChecked) {
    Rig r;
    const int64_t coeffs[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(r.als->SetALSPolynomialTable(4, 4, 3000, coeffs), -1);
    EXPECT_EQ(r.als->SetALSPolynomialTable(0, 5, 3000, coeffs), -1);
    const uint32_t ccts[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(r.als->SetCCTTableForALS(5, ccts), -1);
    uint8_t n = 0;
    uint32_t cct = 0;
    int64_t back[4] = {};
    EXPECT_EQ(r.als->GetALSPolynomialTable(4, &n, &cct, back), -1);
    EXPECT_EQ(r.als->GetALSPolynomialTable(0, &n, &cct, back), 0);
    EXPECT_EQ(cct, 2000u);
    EXPECT_EQ(back[0], 930359);
    EXPECT_EQ(r.als->SetALSPolynomialTable(3, 2, 7500, coeffs), 0);
    EXPECT_EQ(r.als->GetALSPolynomialTable(3, &n, &cct, back), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(cct, 7500u);
    EXPECT_EQ(back[1], 2);
    auto big = Profile(73, 13);
    EXPECT_EQ(r.als->SetParamsCroppedImage(nullptr, big.get()), -1);
    auto tall = Profile(17, 65);
    EXPECT_EQ(r.als->SetParamsCroppedImage(nullptr, tall.get()), -1);
    // The full grid is taken.
    auto full = Profile(72, 64);
    EXPECT_EQ(r.als->SetParamsCroppedImage(nullptr, full.get()), 0);
    r.als->UpdateALS(3000, full.get());
}

TEST(AdaptiveLS, CCTUpdateFiltersHoldsAndLimits) {
    Rig r;
    sLsConfigMeta m{100, 1};
    uint32_t cct = 4000;
    r.als->SetALSManualCCT(1, 6000);
    // Enabling forced the first update: straight to the target.
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, 6000u);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 0);  // no change after a valid one
    r.als->SetCCTFilter(1);
    r.als->SetCCTConvSpeed(1, 4);  // 63 of 255
    r.als->SetALSManualCCT(1, 3000);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, (3000u * 63 + 192u * 6000) / 255);
    // Within the threshold the target is taken at once.
    r.als->SetCCTDeltaThres(2500);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, 3000u);
    // Suspended or without a valid CCT nothing moves.
    r.als->SuspendALSUpdates(true);
    r.als->SetALSManualCCT(1, 7000);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 0);
    m.wbState = 0;
    r.als->SuspendALSUpdates(false);  // forces the next
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 0);
    // Limits, pulled towards 4000 K above 20000 lux.
    m.wbState = 1;
    r.als->SetCCTFilter(0);
    r.als->SetCCTLimits(2500, 6500);
    r.als->SetALSManualCCT(1, 9000);
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, 6500u);
    m.lux = 42767;  // halfway from 20000 to 65535
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, 5250u);
    // A speed past its scale is held to it.
    r.als->SetCCTFilter(1);
    r.als->SetCCTConvSpeed(9, 4);
    r.als->SetALSManualCCT(1, 3000);
    m.lux = 100;
    EXPECT_EQ(r.als->UpdateT(&m, &cct), 1);
    EXPECT_EQ(cct, 3000u);
}

}  // namespace
}  // namespace camtest
