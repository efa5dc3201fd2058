// Shared by the sensor-controller tests: block 0's model on the board, the
// driver's slots as plain calls, and a parent device that records the
// operations the block drives it with.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "sim/devices/sensor_controller.h"
#include "ziv/scm.h"
#include "ziv/thread_mutex.h"

namespace scm_test {

using chip_test::note;

constexpr unsigned kLine = 56;  // block 0's external line
// The two ring addresses lie 0x100000 bytes apart, so a ring at kRingA can hold up to 262144
// four-byte words before it runs into kRingB.
constexpr uint64_t kRingA = 0x200000;
constexpr uint64_t kRingB = 0x300000;

// Borrowed from the running Fixture: set at the end of its SetUp and null again from TearDown on.
// model() dereferences it unchecked, so call that only in between.
inline sim::SensorController* g_model = nullptr;
inline sim::SensorController& model() { return *g_model; }

inline std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

inline _ziv_scm& block() { return ZIV_dev_scm_0; }
inline _ziv_device* dev() { return &ZIV_dev_scm_0.base; }
// Neither the index nor the table entry is checked, so c must name a channel whose pointer is
// already filled in.
inline _ziv_scm_channel& channel(uint32_t c) { return *ZIV_dev_scm_0.channels[c]; }

inline ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(dev(), op, argument, out);
}
// dev() appears twice here and in the wrappers below: once to look up the slot, once as the called
// method's own first argument. The type named must match the slot's signature.
inline ziv_status_t set_ring(uint32_t c, uint64_t address, uint32_t words, uint32_t option = 0, uint32_t limit = 0) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_SET_RING, ziv_scm_set_ring_t)(dev(), c, address, words, option, limit);
}
inline ziv_status_t run_channel(uint32_t c, uint32_t on) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_RUN, ziv_scm_channel_value_t)(dev(), c, on);
}
inline ziv_status_t waiting(uint32_t c, uint32_t* out) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_WAITING, ziv_scm_waiting_t)(dev(), c, out);
}
// Folds status and count into one value for direct comparison: a failed call yields its status
// code instead of a count.
inline uint32_t waiting(uint32_t c) {
    // A recognisable start value: if the slot answers OK without writing the count, the test sees
    // 0xDEAD rather than a plausible 0.
    uint32_t n = 0xDEAD;
    ziv_status_t st = waiting(c, &n);
    return st == ZIV_ST_OK ? n : st;
}
inline ziv_status_t consume(uint32_t c, uint32_t n) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_CONSUME, ziv_scm_channel_value_t)(dev(), c, n);
}
inline ziv_status_t release(uint32_t c) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_RELEASE, ziv_scm_channel_t)(dev(), c);
}
inline ziv_status_t interrupt_enable(uint32_t c, uint32_t kind) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_INTERRUPT_ENABLE, ziv_scm_channel_value_t)(dev(), c, kind);
}
inline ziv_status_t set_callback(uint32_t c, uint32_t kind, ziv_scm_channel_callback_t fn, void* context = nullptr) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_CALLBACK, ziv_scm_callback_t)(dev(), c, kind, fn, context);
}
inline ziv_status_t set_threshold(uint32_t c, uint32_t enable, uint32_t value) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_THRESHOLD, ziv_scm_channel_flag_value_t)(dev(), c, enable, value);
}
inline ziv_status_t restart(uint32_t c, uint64_t address) {
    return ZIV_DEVICE_METHOD(dev(), ZIV_SCM_RESTART, ziv_scm_channel_address_t)(dev(), c, address);
}

// Lets the model move `words` words (one per microsecond) and a little more.
inline void let_words_flow(unsigned words) { thrd_sleep(words + 10); }

// A parent that records each operation as "op/argument".
inline std::vector<std::string> g_parent_ops;
// The operation is written in decimal and the argument in hex, so operation 3 with argument 16 is
// kept as "3/0x10".
inline ziv_status_t parent_control(_ziv_device*, uint32_t op, uint64_t argument, void*) {
    g_parent_ops.push_back(std::to_string(op) + "/" + hex(argument));
    return ZIV_ST_OK;
}
inline const ziv_method_t g_parent_methods[1] = {ZIV_METHOD(&parent_control)};
inline _ziv_device g_parent = {g_parent_methods, {0, 0, 0}};

class Fixture : public chip_test::Fixture {
protected:
    // The base runs first because the model is built from its h. The operation list is a global
    // that outlives each test, so it is emptied here.
    void SetUp() override {
        chip_test::Fixture::SetUp();
        g_parent_ops.clear();
        model_ = std::make_unique<sim::SensorController>(h.soc().clock(), h.soc().dram(), h.board().intc(), kLine);
        model_->attach(h.soc().bus(), sim::SensorController::kBlockAddresses[0]);
        g_model = model_.get();
    }
    void TearDown() override {
        // Cleared before the base tears down; model_ keeps ownership until the fixture object is
        // destroyed.
        g_model = nullptr;
        chip_test::Fixture::TearDown();
    }
    // n counts 32-bit words, not bytes.
    std::vector<uint32_t> dram_words(uint64_t pa, size_t n) {
        std::vector<uint32_t> out(n);
        h.soc().dram().read(pa, out.data(), n * 4);
        return out;
    }
    std::unique_ptr<sim::SensorController> model_;
};

// Words 1..n.
inline std::vector<uint32_t> counting(uint32_t from, uint32_t n) {
    // The values run from `from` to from + n - 1: counting(5, 3) gives 5, 6, 7, and n = 0 gives an
    // empty vector.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(from + i);
    return out;
}

}  // namespace scm_test
