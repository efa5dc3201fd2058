// Shared by the telemetry tests that run the rows: the PMU model on the
// kernel board, the telemetry's services recorded (messages, ktr, EHUB
// accounting, the auxiliary output, a host buffer of its own), and the
// features started as the PM initialisation starts them.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dev/intc.h"
#include "powermgmt/config/core_chip.h"
#include "powermgmt/core/tests/spmi_master.h"
#include "powermgmt/config/telemetry_chip.h"
#include "powermgmt/telemetry/telemetry.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/spmi_controller.h"
#include "sim/devices/zura/telemetry_pmu.h"
#include "testing/harness.h"
#include "ziv/interrupts.h"
#include "ziv/spmi.h"
#include "ziv/thread.h"

namespace telemetry_test {

struct ktr_record {
    uint32_t code;
    uint64_t a, b, c, d;
};
struct ehub_record {
    uint32_t node, instance;
    uint64_t count, energy;
    uint32_t power;
};

// These records are shared by all tests in the binary and outlive each one, so SetUp empties them
// before the next test runs.
inline std::vector<uint64_t> g_sent;
inline std::vector<ktr_record> g_ktr;
inline std::vector<ehub_record> g_ehub;
inline std::vector<std::vector<uint8_t>> g_aux;
inline std::array<uint8_t, kPmBufferBytes> g_buffer;
// Borrowed pointer, set by the attach callback in SetUp and cleared in TearDown once the models
// are gone.
inline sim::PmuTelemetry* g_pmu = nullptr;
inline sim::SpmiController* g_spmi_model = nullptr;

inline pm_telemetry_subscriber subscriber(uint64_t mask, uint32_t sampling_us, uint32_t reporting_us,
                                          pm_subscriber_callback_t callback = nullptr) {
    pm_telemetry_subscriber s{};
    s.mask = mask;
    s.sampling_us = sampling_us;
    s.reporting_us = reporting_us;
    s.callback = callback;
    return s;
}

// The offset is in bytes and is not range-checked; memcpy lets it be unaligned.
inline void put32(uint32_t offset, uint32_t value) { memcpy(&g_buffer[offset], &value, 4); }
inline uint32_t get32(uint32_t offset) {
    uint32_t value;
    memcpy(&value, &g_buffer[offset], 4);
    return value;
}

// Replaces the telemetry's services with recorders that append to the globals above. The reset
// comes first, so a service a test replaced earlier does not carry over.
inline void install_port() {
    pm_telemetry_io_reset();
    pm_telemetry_io.send = [](uint64_t word) { g_sent.push_back(word); };
    pm_telemetry_io.ktr = [](uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
        g_ktr.push_back({code, a, b, c, d});
    };
    pm_telemetry_io.ehub_account = [](uint32_t node, uint32_t instance, uint64_t count, uint64_t, uint64_t energy,
                                      uint32_t power, uint32_t, uint32_t, uint32_t) -> uint32_t {
        g_ehub.push_back({node, instance, count, energy, power});
        return 0;
    };
    pm_telemetry_io.buffer_read = [](uint32_t offset, void* out, uint32_t bytes) {
        // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFFC plus 8 bytes would
        // be 4 in 32 bits and pass the check.
        if (offset + uint64_t(bytes) > g_buffer.size()) return false;
        memcpy(out, &g_buffer[offset], bytes);
        return true;
    };
    pm_telemetry_io.buffer_write = [](uint32_t offset, const void* data, uint32_t bytes) {
        if (offset + uint64_t(bytes) > g_buffer.size()) return false;
        memcpy(&g_buffer[offset], data, bytes);
        return true;
    };
    pm_telemetry_io.aux_write = [](const void* data, uint32_t bytes) {
        auto p = static_cast<const uint8_t*>(data);
        // Each write becomes its own vector, which keeps the packet boundaries that the block
        // tests count and measure.
        g_aux.emplace_back(p, p + bytes);
        return true;
    };
}

// The PMU's line: the test board wires it to the kernel's own controller.
constexpr uint32_t kPmuLine = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, pmu_chip::kIrqLine);

// Values copied into zura_patch by start(). A field left out of the initialiser stays 0 or false.
struct features {
    uint32_t pmut = 0, pmon = 0, pbat = 0, tgph = 0;
    bool spmi = false;  // the PMU read over SPMI instead of its window
};

constexpr uint64_t kSpmiBase = core_chip::kSpmiBase;

// Firmware side: what the PM initialisation does for the telemetry.
inline void start(features f) {
    // The recorders and patch values go in before any init call, so whatever those calls send or
    // read already meets the test's settings. Call start() from the body given to run(), and
    // replace single services only afterwards.
    install_port();
    zura_patch = zura_patch_values{};
    zura_patch.pmut = f.pmut;
    zura_patch.pmon = f.pmon;
    zura_patch.pbat = f.pbat;
    zura_patch.tgph = f.tgph;
    pm_config.spmi = f.spmi ? start_spmi_master() : nullptr;
    pm_chip_fill_telemetry(pm_config);
    pm_config.intc = nullptr;
    pm_telemetry_block_init();
    pm_telemetry_init();
    EXPECT_EQ(pm_pmu_attach_line(nullptr, kPmuLine), 0u);
    pm_pmon_init();
    pm_battery_init();
}

// Keeps the sending order, so back() is the latest matching message.
inline std::vector<uint64_t> sent_of(uint32_t type, uint32_t subtype) {
    std::vector<uint64_t> out;
    for (uint64_t w : g_sent) {
        if (zura_type(w) == type && zura_subtype(w) == subtype) out.push_back(w);
    }
    return out;
}

inline std::vector<ktr_record> ktr_of(uint32_t code) {
    std::vector<ktr_record> out;
    for (const auto& k : g_ktr) {
        if (k.code == code) out.push_back(k);
    }
    return out;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_ktr.clear();
        g_ehub.clear();
        g_aux.clear();
        g_buffer.fill(0);
        g_pmu = nullptr;
        sim::KernelBoard* board = &h.board();
        spmi_ = std::make_unique<sim::SpmiController>(h.soc().clock());
        // The controller must be on the bus before the models are made, because the attach
        // callback below adds the PMU to it as a target.
        spmi_->attach(h.soc().bus(), kSpmiBase);
        sim::SpmiController* spmi = spmi_.get();
        g_spmi_model = spmi;
        context_ = std::make_unique<sim::ZuraBoardContext>(sim::ZuraBoardContext{
            h.board(), [board](unsigned line, bool level) { board->intc().set_line(line, level); },
            [spmi](unsigned sid, sim::SpmiTarget* device) {
                // The cast is unchecked: a device attached through this callback has to be a
                // PmuTelemetry, and with several the last one wins.
                g_pmu = static_cast<sim::PmuTelemetry*>(device);
                spmi->add_target(sid, device);
            },
            [](unsigned, unsigned) {}});
        models_ = sim::make_zura_telemetry_models(*context_);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use g_pmu without checking it.
        ASSERT_NE(g_pmu, nullptr);
    }
    void TearDown() override {
        // The models go while the context, the harness and the SPMI controller they were built on
        // still exist.
        models_.reset();
        g_pmu = nullptr;
        g_spmi_model = nullptr;
    }

    // Runs the body on a kernel thread and checks that the kernel did not halt. The body cannot
    // capture, so tests pass values in and out through statics and examine them after this
    // returns.
    void run(void (*body)(), uint64_t us) {
        h.run_as_thread(body, us, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }

    // The SPMI block outlives the harness: events still on its clock name it.
    std::unique_ptr<sim::SpmiController> spmi_;
    ziv_test::KernelHarness h;
    // Members are destroyed in reverse order: the models, then the context, then the harness whose
    // board the context refers to. Reordering these declarations would leave references to
    // destroyed objects.
    std::unique_ptr<sim::ZuraBoardContext> context_;
    std::unique_ptr<sim::BoardExtension> models_;
};

}  // namespace telemetry_test
