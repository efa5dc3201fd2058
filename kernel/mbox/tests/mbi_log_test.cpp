// The endpoint message log created by an image: its refusals, and a new
// ring on a route without one that keeps the last messages received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/tests/chip_test_util.h"
#include "ziv/mbi.h"

namespace {

using chip_test::board;
using chip_test::note;
using ziv_test::hex;

constexpr uint32_t kMisc = 32;

void host_send(uint32_t endpoint, uint64_t payload) {
    board().mailbox().host_write(endpoint, payload);
    ziv_cpu_poll_interrupts();
}

using MbiLog = chip_test::Fixture;

// Route 0 has the platform start's 32-entry log, which stays; slot 7 is
// empty.
TEST_F(MbiLog, CreationRefusals) {
    run([] {
        _ziv_mbi_history* kept = _ziv_mbi_routes[0]->history;
        note("none " + hex(ZIV_mbi_log_create(kMisc, 0)));
        note("empty slot " + hex(ZIV_mbi_log_create(ZIV_MBI_ENDPOINT_ID(7, kMisc), 4)));
        note("present " + hex(ZIV_mbi_log_create(kMisc, 4)) + ", kept " +
             std::string(_ziv_mbi_routes[0]->history == kept && kept->capacity == 32 ? "yes" : "no"));
    });
    EXPECT_EQ(chip_test::g_log,
              (std::vector<std::string>{"none 0x80000001", "empty slot 0x80000008", "present 0x80000009, kept yes"}));
}

// Three messages through a two-entry ring: the third overwrites the first.
TEST_F(MbiLog, NewRingKeepsTheLastMessages) {
    static std::vector<uint64_t> s_seen;
    s_seen.clear();
    run([] {
        _ziv_mbi_route* route = _ziv_mbi_routes[0];
        route->history = nullptr;  // the kernel heap's block is simply left
        note("create " + hex(ZIV_mbi_log_create(ZIV_MBI_ENDPOINT_ID(0, kMisc), 2)));
        note("route " + hex(_ziv_mbi_route_set_enabled(0, 1)));
        for (uint64_t p : {0x11ull, 0x22ull, 0x33ull}) host_send(kMisc, p);
        const _ziv_mbi_history* h = route->history;
        s_seen = {h->capacity,
                  h->counter,
                  h->entries[0].payload,
                  h->entries[1].payload,
                  h->entries[0].endpoint,
                  h->entries[0].ticks & 3};
    });
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"create 0x0", "route 0x0"}));
    EXPECT_EQ(s_seen, (std::vector<uint64_t>{2, 3, 0x33, 0x22, kMisc, ZIV_MBI_HISTORY_RECEIVED}));
}

}  // namespace
