// Thermal tests: the kernel under the simulated SoC with the thermal
// models on its bus, and recorders in place of the core's outputs.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/config/thermal_chip.h"
#include "powermgmt/thermal/outputs.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/thermal_models.h"
#include "testing/harness.h"

namespace thermal_test {

struct ktr_entry {
    uint32_t code;
    uint64_t a, b, c, d;
};

// The recorders can be plain functions only because their results live in globals; SetUp empties
// these before each test.
inline std::vector<ktr_entry> g_ktr;
inline std::vector<uint64_t> g_sent;
inline uint8_t g_buffer[0xF000];

inline void record_ktr(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    g_ktr.push_back({code, a, b, c, d});
}
inline void record_send(uint64_t word) { g_sent.push_back(word); }
inline bool buffer_write(uint32_t offset, const void* data, uint32_t bytes) {
    // The offset is checked first, so the subtraction can't wrap and a large offset plus size
    // can't slip past the limit.
    if (offset > sizeof g_buffer || bytes > sizeof g_buffer - offset) return false;
    memcpy(g_buffer + offset, data, bytes);
    return true;
}
inline bool buffer_read(uint32_t offset, void* out, uint32_t bytes) {
    if (offset > sizeof g_buffer || bytes > sizeof g_buffer - offset) return false;
    memcpy(out, g_buffer + offset, bytes);
    return true;
}
inline std::vector<std::string> g_log;
inline void record_log(uint32_t header, const char* file, uint32_t line, const char* format, ...) {
    // Longer messages are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_log.push_back(std::to_string(header) + " " + file + ":" + std::to_string(line) + " " + text);
}
// Copies the bytes, so the offset needn't be aligned, but it isn't checked: it must leave four
// bytes before the end of g_buffer.
inline uint32_t buffer_word(uint32_t offset) {
    uint32_t v;
    memcpy(&v, g_buffer + offset, 4);
    return v;
}
// Matches the whole code, including any controller, sensor or item number in it: 0x86480000 counts
// heat-map item 1 only.
inline size_t count_ktr(uint32_t code) {
    size_t n = 0;
    for (const ktr_entry& e : g_ktr) n += e.code == code;
    return n;
}

// Firmware data is restored at every boot: bodies start with this.
inline void use_recorders() {
    // Comes before any set-up call in a body, so that nothing reaches the real core services and
    // the configuration starts from its defaults.
    pm_out = {record_ktr, record_send, buffer_write, buffer_read, record_log};
    pm_chip_fill_thermal(pm_config);
}

// Boots a simulated kernel for each test and puts the thermal models on its bus. A test hands its
// body to run() and then checks the recorders and the models from outside.
class Fixture : public ::testing::Test {
protected:
    // The globals outlive a test, so without this reset one test's traces would count in the next.
    void SetUp() override {
        g_ktr.clear();
        g_sent.clear();
        g_log.clear();
        memset(g_buffer, 0, sizeof g_buffer);
        // The models are built from this context, so it has to exist before them and outlive them.
        context_ = std::make_unique<sim::ZuraBoardContext>(sim::ZuraBoardContext{h.board(),
                                                                                 [this](unsigned line, bool up) {
                                                                                     lines_.push_back({line, up});
                                                                                 },
                                                                                 nullptr, nullptr});
        auto ext = sim::make_zura_thermal_models(*context_);
        // The factory hands back a more general type. The cast is unchecked and relies on the
        // object really being a ZuraThermalModels.
        models_.reset(static_cast<sim::ZuraThermalModels*>(ext.release()));
    }
    // Takes the models down while the context and the board are still there.
    void TearDown() override { models_.reset(); }

    // Runs the body as a kernel thread for the given simulated time and fails the test if the
    // kernel halted. A test that expects a halt must call run_as_thread itself.
    void run(std::function<void()> body, uint64_t us = 20000) {
        h.run_as_thread(std::move(body), us, 30);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }

    struct line_change {
        unsigned line;
        bool up;
    };
    // Members are destroyed in reverse order, so the harness goes last, after the context and
    // models that use its board.
    ziv_test::KernelHarness h;
    std::unique_ptr<sim::ZuraBoardContext> context_;
    std::unique_ptr<sim::ZuraThermalModels> models_;
    std::vector<line_change> lines_;
};

}  // namespace thermal_test
