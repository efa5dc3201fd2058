// The PMU telemetry's energy through the real EHUB: every row-0 group with a
// power channel reaches its node's channel (the chip's nodes have one
// instance each, whatever the channel's rail), and the channel's update time
// is a timebase tick of the run.
#include <memory>

#include "powermgmt/config/telemetry_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/tests/ehub_fixture.h"
#include "powermgmt/telemetry/telemetry.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/telemetry_pmu.h"
#include "ziv/trace.h"

namespace {

using namespace zperf_test;

sim::PmuTelemetry* g_pmu = nullptr;
uint64_t g_first_tick, g_last_tick;

class TelemetryEnergy : public EhubFixture {
protected:
    void SetUp() override {
        EhubFixture::SetUp();
        sim::KernelBoard* board = &h.board();
        context_ = std::make_unique<sim::ZuraBoardContext>(sim::ZuraBoardContext{
            h.board(), [board](unsigned line, bool level) { board->intc().set_line(line, level); },
            [](unsigned, sim::SpmiTarget* device) { g_pmu = static_cast<sim::PmuTelemetry*>(device); },
            [](unsigned, unsigned) {}});
        models_ = sim::make_zura_telemetry_models(*context_);
        ASSERT_NE(g_pmu, nullptr);
    }
    void TearDown() override {
        models_.reset();
        g_pmu = nullptr;
    }
    std::unique_ptr<sim::ZuraBoardContext> context_;
    std::unique_ptr<sim::BoardExtension> models_;
};

TEST_F(TelemetryEnergy, RowZerosPowerGroupsReachTheirNodesChannelsWithUpdateTimesInTicks) {
    // DRAM_P 300 mW, ECPU_P 400, PCPU_P 600, GPU_I 2000 mA on rail 4 (850 mV).
    const int32_t readings[] = {800, 1000, 5, 300, 400, 600, 2000, 5000, 1000, 42, 500};
    for (unsigned c = 0; c < 11; ++c) g_pmu->set_reading(0, c, readings[c]);
    g_pmu->set_rail_code(4, 80);
    run(
        [] {
            ehub_up();
            pm_telemetry_io_reset();  // the firmware's own services: the EHUB above
            zura_patch.pmut = 1;
            pm_config.spmi = nullptr;
            pm_chip_fill_telemetry(pm_config);
            pm_config.intc = nullptr;
            pm_telemetry_init();
            static pm_telemetry_subscriber s{};
            s.mask = 0x7FF;
            s.sampling_us = 1000;
            s.reporting_us = 2000;
            ZIV_scheduler_pause(5000);  // ticks and microseconds part: 120000 ticks against 5000 us
            g_first_tick = ZIV_tracekit_get_ticks();
            pm_row_subscribe(0, &s);
            ZIV_scheduler_pause(10000);
            g_last_tick = ZIV_tracekit_get_ticks();
            copy_page();
        },
        20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    struct {
        const char* node;
        uint32_t power_mw;
    } const expected[] = {{"SOC", 800}, {"DRAM", 300}, {"ECPU", 400}, {"PCPU", 600}, {"GPU", 1700}, {"PSU", 5000}};
    for (const auto& e : expected) {
        uint32_t c = chip_channel(e.node);
        ASSERT_LT(c, kChannels) << e.node;
        uint64_t updated = page64(kEhubUpdated + 8 * c);
        EXPECT_GT(updated, g_first_tick) << e.node;
        EXPECT_LE(updated, g_last_tick) << e.node;
        if (c == kChSoc) continue;  // counter-backed: its slot holds the register's address
        // (us x mW) / 1000 a sample: the samples after the first (which only
        // starts the clock) cover between 4 and 10 of the run's 10 ms.
        uint64_t energy = page64(kEhubEnergy + 8 * c);
        EXPECT_GE(energy, 4000ull * e.power_mw / 1000) << e.node;
        EXPECT_LE(energy, 10000ull * e.power_mw / 1000) << e.node;
    }
}

}  // namespace
