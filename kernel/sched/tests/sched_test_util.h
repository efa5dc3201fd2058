// Shared by the scheduler and thread tests: a host-side log that firmware
// threads append to, thread creation with a kernel-allocated stack, and a
// fixture that boots one body and runs it until the core waits or stops.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/thread.h"

namespace sched_test {

constexpr size_t kStackBytes = 4096;

inline std::vector<std::string> g_log;

inline void note(const std::string& line) { g_log.push_back(line); }

using ziv_test::hex;

using ziv_test::spawn;

// Room for the largest attribute (the 16-byte exit notification).
inline uint64_t attribute(_ziv_thread* t, uint32_t index) {
    uint64_t value[2] = {};
    ZIV_thread_get_attribute(t, index, value);
    return value[0];
}

inline void set_base_priority(uint32_t priority) {
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, priority);
}

// The caller waits on `object` until _ziv_thread_wake_waiters(object).
inline ziv_status_t block_on(void* object) {
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(object));
    return ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
}

// "ASSERTION FAILED: <source>:<line>\n\t<expr>\n" with any line number; an
// empty `expr` accepts any expression text.
inline bool is_assertion(const std::string& message, const std::string& source, const std::string& expr) {
    const std::string head = "ASSERTION FAILED: " + source + ":";
    if (message.compare(0, head.size(), head) != 0) return false;
    size_t tab = message.find("\n\t", head.size());
    if (tab == std::string::npos || tab == head.size()) return false;
    std::string line = message.substr(head.size(), tab - head.size());
    if (line.find_first_not_of("0123456789") != std::string::npos) return false;
    std::string text = message.substr(tab + 2);
    if (text.empty() || text.back() != '\n') return false;
    text.pop_back();
    return expr.empty() ? !text.empty() && text.find('\n') == std::string::npos : text == expr;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    // Runs a body that must not stop the system: until the core waits, or for
    // `us` microseconds of virtual time when the body needs timers.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.boot(std::move(body));
        if (us) h.run_for(us);
        else h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    // Runs a body that must stop the system; answers the stop message.
    std::string run_to_stop(std::function<void()> body) {
        h.boot(std::move(body));
        h.run_until_idle();
        EXPECT_TRUE(h.halted());
        EXPECT_EQ(h.halt_reason(), 4u);
        return h.halt_message();
    }
    ziv_test::KernelHarness h;
};

}  // namespace sched_test
