// Shared by the SPMI tests: the SPMI block's model on the board's bus
// (external line 9) with register-file devices at slave ids 2 and 15, a
// master on queue 1 and typed calls of its slots.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/spmi_controller.h"
#include "testing/harness.h"
#include "ziv/spmi.h"

namespace spmi_test {

constexpr uint64_t kBase = 0x23E100000ull;
constexpr unsigned kLine = 9;
constexpr unsigned kQueue = 1;
constexpr uint32_t kSlave = 2, kPmu = 15, kAbsent = 5;
constexpr uint64_t kRunUs = 1000000;

// Byte registers on a 16-bit address; a register reads its address's low
// byte until written.
class RegisterFile : public sim::SpmiTarget {
public:
    uint8_t read(uint16_t address) override {
        auto it = regs.find(address);
        return it != regs.end() ? it->second : static_cast<uint8_t>(address);
    }
    void write(uint16_t address, uint8_t value) override {
        regs[address] = value;
        writes.push_back({address, value});
    }
    std::map<uint16_t, uint8_t> regs;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

inline std::vector<std::string> g_out;
inline sim::SpmiController* g_model = nullptr;
inline void note(const std::string& s) { g_out.push_back(s); }
inline std::string hex(uint64_t v) { return ziv_test::hex(v); }

inline uint32_t g_request_ring[64];
inline ZIV_dev_spmi g_dev;
inline _ziv_device* spmi() { return &g_dev.base; }

// A master record as an image's configuration would give it.
inline ZIV_dev_spmi master(uint32_t queue = kQueue) {
    ZIV_dev_spmi d{};
    d.base = {ZIV_dev_spmi_dispatch, {kBase, sim::SpmiController::kWindowBytes, 0}};
    d.interrupt = 0x10000 | kLine;
    d.queue = queue;
    d.requests.size = 8;
    d.timeout_ticks = 1000;
    d.reset_on_error = 1;
    return d;
}

inline ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(spmi(), op, argument, out);
}
inline ziv_status_t call(unsigned slot, uint32_t slave, uint32_t address, uint8_t* buffer, uint32_t length,
                         uint32_t flag = 0) {
    return ZIV_DEVICE_METHOD(spmi(), slot, ziv_spmi_transfer_t)(spmi(), slave, address, buffer, length, flag);
}
inline ziv_status_t reg0_write(uint32_t slave, uint32_t data) {
    return ZIV_DEVICE_METHOD(spmi(), ZIV_SPMI_REG0_WRITE, ziv_spmi_reg0_write_t)(spmi(), slave, data, 0);
}
inline ziv_status_t wakeup(uint32_t slave, uint32_t flag = 0) {
    return ZIV_DEVICE_METHOD(spmi(), ZIV_SPMI_WAKEUP, ziv_spmi_wakeup_t)(spmi(), slave, flag);
}

inline std::string bytes_text(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (s.empty() ? "" : " ") + hex(p[i]);
    return s;
}

class Spmi : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        g_dev = master();
        m = std::make_unique<sim::SpmiController>(h.soc().clock());
        m->attach(h.soc().bus(), kBase);
        m->add_target(kSlave, &slave);
        m->add_target(kPmu, &pmu);
        m->set_line([this](bool level) { h.board().intc().set_line(kLine, level); });
        g_model = m.get();
    }
    void TearDown() override { g_model = nullptr; }
    void run(std::function<void()> body) { h.run_as_thread(std::move(body), kRunUs); }
    std::vector<uint32_t> requests() const { return m->requests(kQueue); }

    // The model outlives the harness: events still on its clock name it.
    RegisterFile slave, pmu;
    std::unique_ptr<sim::SpmiController> m;
    ziv_test::KernelHarness h;
};

}  // namespace spmi_test
