// The estimator's per-build data: coefficient words and the weight groups
// of builds a and c.
#include "graphics/limiter/model.h"

#include <algorithm>

#include "grafel_fixture.h"
#include "graphics/config/variant.h"
#include "graphics/power/power_state.h"

namespace {

using namespace grafel_test;
using Write = sim::RegisterFile::Write;

TEST(PowerModel, CoefficientWordUsesTheBuildsScaleBelowTheVoltageThreshold) {
    vrezPowerTables = {};
    vrezPowerTables.states = 2;
    vrezPowerTables.v1[1][0] = 1000;
    vrezPowerTables.v2[1][0] = 900;
    vrezPowerTables.x[1] = 2.0f;
    vrezPowerTables.threshold = 1100;
    // K = ⌊(2 − 1)·900²·0.0100663295⌋, Dyn = ⌊S·⌊1000²·0.0100663295⌋⌋, Lk = ⌊S·⌊2^15·0.003/10⌋⌋.
    EXPECT_EQ(vrezModelCoefficient(1, 0, vrez_variant_a), 8153ull << 16 | 9260 | 8ull << 32);
    EXPECT_EQ(vrezModelCoefficient(1, 0, vrez_variant_c), 8153ull << 16 | 9633 | 8ull << 32);
    vrezPowerTables.threshold = 1000;  // at the threshold: no K
    EXPECT_EQ(vrezModelCoefficient(1, 0, vrez_variant_a), 9260 | 8ull << 32);
}

class Model : public PartFixture {};
sim::GpuRegisters* s_gpu;

TEST_F(Model, WeightGroupsDifferBetweenBuildsOnlyInTheirValues) {
    s_gpu = &board.gpu();
    static std::vector<Write> logs[2];
    run_fw([] {
        const vrez_build_variant* builds[2] = {&vrez_variant_a, &vrez_variant_c};
        for (int i = 0; i < 2; ++i) {
            s_gpu->log_writes(true);
            vrezModelFixedSetup(*builds[i]);
            logs[i] = s_gpu->write_log();
        }
    });
    ASSERT_EQ(logs[0].size(), logs[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < logs[0].size(); ++i) {
        EXPECT_EQ(logs[0][i].offset, logs[1][i].offset) << i;
        differing += logs[0][i].value != logs[1][i].value;
    }
    EXPECT_GT(differing, 50u);
    // Group one: 256 to the select, the three weights, 1 to the commit register before them.
    auto at = std::find_if(logs[1].begin(), logs[1].end(), [](const Write& w) { return w.offset == 0x1AA48; });
    ASSERT_NE(at, logs[1].end());
    EXPECT_EQ((at - 1)->offset, 0x1A9F8u);
    EXPECT_EQ((at - 1)->value, 256u);
    EXPECT_EQ(at->value, 70u);
    EXPECT_EQ((at + 3)->offset, 0x1AA40u);
    EXPECT_EQ((at + 3)->value, 1u);
}

}  // namespace
