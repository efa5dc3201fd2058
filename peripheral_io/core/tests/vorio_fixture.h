// Shared by Vorio's core tests: the image's endpoint table, a host on the
// board's mailbox that collects the replies on endpoint 32, DRAM for the
// host-shared tables, and the service loop run as the thread "main".
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "peripheral_io/core/endpoint.h"
#include "peripheral_io/core/message.h"
#include "peripheral_io/core/service_loop.h"
#include "testing/harness.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace vorio_test {

inline const _ziv_mbi_config kVorioTable = {
    0,
    {
        {32, 64, 0, {}, "vorio_msg"},
        {0, 0, 0, {}, nullptr},
    },
};

inline sim::KernelBoard* g_board = nullptr;
inline std::vector<uint64_t> g_replies;  // payloads the firmware sent on endpoint 32

inline uint64_t word(uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value) {
    return vorio::IoMessage{endpoint, tag, type, subtype, value}.word();
}

// Host side, called from the firmware body: the message is taken by the
// core at once and the endpoint workloop runs before the body again.
inline void host_send(uint64_t payload) {
    g_board->mailbox().host_write(vorio::kMessageEndpoint, payload);
    ziv_cpu_poll_interrupts();
    ZIV_scheduler_pause(50);
}
inline void host_put(uint64_t pa, const void* data, size_t bytes) { g_board->soc().dram().write(pa, data, bytes); }
inline void host_get(uint64_t pa, void* data, size_t bytes) { g_board->soc().dram().read(pa, data, bytes); }

inline void loop_entry(void*) { vorio::serviceLoop(vorio::gEndpointTable); }

// What the image's start-up does once the harness started the platform:
// the endpoints registered, endpoint 32 attached and started, the power
// callbacks registered and the power-state machine started, and the loop
// running as "main".
inline void start_vorio() {
    _ziv_mbi_route_set_enabled(0, 1);
    vorio::registerEndpoints();
    ZIV_mbi_endpoint_attach(vorio::kMessageEndpoint, vorio::onEndpointMessage, nullptr);
    ZIV_mbi_endpoint_set_active(vorio::kMessageEndpoint);
    vorio::registerCallbacks();
    ZIV_power_enable(false);  // the first power-up sets up the loop's semaphore
    ziv_test::spawn("main", loop_entry, 15);
    ZIV_scheduler_pause(50);
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_board = &h.board();
        g_replies.clear();
        h.board().mailbox().on_send = [](const sim::Mailbox::Message& m) {
            if (m.endpoint == vorio::kMessageEndpoint) g_replies.push_back(m.payload);
        };
        h.before_platform_start([] { ZIV_platform.endpoints = &kVorioTable; });
    }
    void TearDown() override { g_board = nullptr; }

    // Bodies wait on timers, so runs last a fixed span of virtual time.
    static constexpr uint64_t kRunUs = 20000;
    void run(void (*body)(), uint64_t us = kRunUs) {
        h.run_as_thread(body, us, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    std::string run_to_stop(void (*body)(), uint64_t us = kRunUs) {
        h.run_as_thread(body, us, 30);
        EXPECT_TRUE(h.halted());
        return h.halt_message();
    }

    // A stop that is not an abort (an exception): only that the core stopped.
    void run_stop_any(void (*body)(), uint64_t us = kRunUs) {
        h.run_as_thread(body, us, 30);
        EXPECT_TRUE(h.halted());
    }

    ziv_test::KernelHarness h;
};

}  // namespace vorio_test
