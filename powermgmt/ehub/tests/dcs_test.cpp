// DRAM model from the host, DCS/DRAM sampling, its limit stops and the
// interval past which nothing is accounted.
#include "powermgmt/ehub/tests/ehub_fixture.h"

#include <string>
#include <vector>

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/ehub/dram_model.h"
#include "ziv/device.h"

namespace {

using namespace zperf_test;

pm_dram_host_model model() {
    pm_dram_host_model m{};
    for (uint32_t r = 0; r < 3; ++r) {
        m.cycle_ps[r] = 1250;
        m.rows[r].read_pj = 10;
        m.rows[r].write_pj = 20;
        m.rows[r].dcs_read_pj = 5;
        m.rows[r].dcs_write_pj = 5;
    }
    return m;
}

// Row 0's counts since reset: far more than any limit allows in one interval.
constexpr uint64_t kSinceReset = 1ull << 40;

class DcsTest : public EhubFixture {
protected:
    // Row 0 moved 1e6 reads, 5e5 writes and 2.4e6 read bytes: 20000 nJ of
    // DRAM and 7500 nJ of DCS energy after the first (baseline) sample; the
    // counts since reset would break every limit.
    void SetUp() override {
        EhubFixture::SetUp();
        for (uint32_t reg : {kDramRowRead, kDramRowWrite, kDramRowReadBytes})
            counters.set(kDramRows + reg, kSinceReset, 8);
    }
};

// On the core, after the first sample: row 0 moves.
void move_row0() {
    const uint64_t row0 = kPerfBlockBase + kDramRows;
    ZIV_reg_write64(row0 + kDramRowRead, kSinceReset + 1000000);
    ZIV_reg_write64(row0 + kDramRowWrite, kSinceReset + 500000);
    ZIV_reg_write64(row0 + kDramRowReadBytes, kSinceReset + 2400000);
}
// The first sample only starts the interval; then row 0 moves.
void first_sample_then_move(uint64_t now) {
    pm_dcs_sample(24000, now);
    move_row0();
}

TEST_F(DcsTest, ZeroCycleTimeIsRefusedNotDividedBy) {
    run([] {
        pm_dram_host_model m = model();
        m.cycle_ps[2] = 0;
        g_host.values.push_back(pm_dram_load(m));
        g_host.values.push_back(pm_dram_model_loaded());
        ehub_up();
        first_sample_then_move(1000);
        pm_dcs_sample(24000, 5000);
        g_host.values.push_back(pm_dcs_last().dram_power_mw);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{0, 0, 0}));
}

TEST_F(DcsTest, SampleAccountsBothNodesAndFeedsTheUtilisationHistogram) {
    run([] {
        pm_config.dram->dcs_limit_mw = 0;
        pm_config.dram->dram_limit_mw = 0;
        g_host.values.push_back(pm_dram_load(model()));
        ehub_up();
        first_sample_then_move(1000);
        pm_dcs_sample(24000, 5000);
        copy_page();
        g_host.values.push_back(pm_dcs_last().dram_power_mw);
        g_host.values.push_back(pm_dcs_last().dcs_power_mw);
        uint32_t next = 0;
        const pm_dcs_log* log = pm_dcs_history(1, &next);
        g_host.values.push_back(next);
        g_host.values.push_back(log[0].energy);
        g_host.values.push_back(log[0].interval);
        g_host.values.push_back(pm_hist_buckets(pm_hist_group(pm_hist_dcs_rd.desc)) != nullptr);
        pm_dcs_sample(24000, 29000);  // nothing moved since
        g_host.values.push_back(pm_dcs_last().dram_power_mw);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{1, 20, 7, 1, 20000, 24000, 0, 0}));
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChDram), 20000u);
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChDcs), 7500u);
    EXPECT_EQ(page64(kEhubUpdated + 8 * kChDcs), 5000u);
}

TEST_F(DcsTest, UtilisationLandsInItsGibibyteBucket) {
    run([] {
        pm_config.dram->dcs_limit_mw = 0;
        pm_config.dram->dram_limit_mw = 0;
        pm_config.hist_group_limit = 128;
        pm_hist_register(&pm_hist_dcs_rd, "Bandwidth");
        pm_dram_load(model());
        ehub_up();
        first_sample_then_move(1000);
        pm_dcs_sample(24000, 5000);  // 2.4 MB in 1 ms: 2288 MiB/s, bucket 2
        pm_dcs_sample(24000, 5000 + 2048 * 4);
        g_host.values.push_back(pm_hist_buckets(52)[2]);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{(1ull << 36) + 4}));
}

TEST_F(DcsTest, DramGroupsReportTheRowsAndTheirStates) {
    counters.set(kDramRows + kDramRowStride * 2 + kDramRowPowerDown, 4242, 8);
    run(
        [] {
            pm_dram_init();
            report_update();
        },
        5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const sim::IoReportGroup* states = group(ZIV_ioreport_name_code("DRAMFPS"));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->name, "DRAM State");
    EXPECT_EQ(states->second_name, "FxPS");
    ASSERT_EQ(states->channel_count, 9u);
    EXPECT_EQ(states->channels[0].name, "F0 SR");
    EXPECT_EQ(states->channels[7].name, "F2 PD");
    EXPECT_EQ(states->channels[7].value, 4242u);
    const sim::IoReportGroup* reads = group(ZIV_ioreport_name_code("DRAMFRD0"));
    ASSERT_NE(reads, nullptr);
    EXPECT_EQ(reads->name, "DRAM Bandwidth");
    EXPECT_EQ(reads->second_name, "F0 RD");
    EXPECT_EQ(reads->channels[0].value, kSinceReset);
    const sim::IoReportGroup* energy = group(ZIV_ioreport_name_code("DRAMFEN2"));
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->second_name, "F2");
    EXPECT_NE(group(ZIV_ioreport_name_code("DRAMFRS1")), nullptr);
}

struct LimitCase {
    uint64_t interval;
    uint32_t dcs_limit, dram_limit, denp;
    const char* stop;  // null: runs on
};

class DcsLimits : public DcsTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DcsLimits, StopOnlyWhereTheLimitsApply) {
    static LimitCase c;
    c = GetParam();
    run(
        [] {
            pm_config.dram->dcs_limit_mw = c.dcs_limit;
            pm_config.dram->dram_limit_mw = c.dram_limit;
            zura_patch.denp = c.denp;
            pm_dram_load(model());
            ehub_up();
            first_sample_then_move(1000);  // the counts since reset stop nothing
            pm_dcs_sample(c.interval, 5000);
            copy_page();
            g_host.values.push_back(1);
        },
        3000);
    if (c.stop) {
        ASSERT_TRUE(h.halted());
        EXPECT_NE(h.halt_message().find(c.stop), std::string::npos) << h.halt_message();
        return;
    }
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChDcs), c.interval < 28800 ? 7500u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, DcsLimits,
    ::testing::Values(LimitCase{24000, 5, 0, 0, "DCS power greater than threshold power = 5 mw"},
                      LimitCase{24000, 0, 19, 0, "DRAM power greater than threshold power = 19 mw"},
                      LimitCase{24000, 7, 20, 0, nullptr},  // at the limits
                      LimitCase{24000, 5, 10, 1, nullptr},  // DENP
                      LimitCase{28799, 5, 0, 0, "DCS power greater than threshold power = 5 mw"},
                      // 7500 nJ in 28799 ticks is 6.25 mW, read as 6: only the energy is above.
                      LimitCase{28799, 6, 0, 0, "DCS energy greater than threshold energy = 7200 nj"},
                      LimitCase{28799, 0, 16, 0, "DRAM energy greater than threshold energy = 19200 nj"},
                      LimitCase{28800, 5, 10, 0, nullptr}),
    [](const ::testing::TestParamInfo<LimitCase>& info) {
        const LimitCase& c = info.param;
        return "I" + std::to_string(c.interval) + "Dcs" + std::to_string(c.dcs_limit) + "Dram" +
               std::to_string(c.dram_limit) + "Denp" + std::to_string(c.denp);
    });

}  // namespace
