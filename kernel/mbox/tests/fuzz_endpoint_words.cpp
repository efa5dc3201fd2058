// The host's words on the kernel's own endpoints under the fuzzing engine:
// the link comes up with a host that answers the start-up exchange, then an
// input's script sends words, each an endpoint byte (management, crash log,
// syslog, ktr, reports, pklog) and eight bytes of payload. The kernel may
// refuse a protocol violation and stop in its own words; no word takes it
// into a fault.
#include <algorithm>
#include <cstring>
#include <string>

#include "arch/cpu.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kEndpoints[] = {0, 1, 2, 3, 4, 8};

const _ziv_mbi_config kTable = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 64, 0, {}, "syslog"},
        {3, 64, 0, {}, "ktr"},
        {4, 8, 0, {}, "ioreporting"},
        {8, 8, 0, {}, "pklog"},
        {0, 0, 0, {}, nullptr},
    },
};

sim::KernelBoard* g_board;
const uint8_t* g_script;
size_t g_size;

uint64_t msg(uint64_t type, uint64_t fields) { return type << 52 | fields; }

// The host's side of the start-up exchange: the hello answered, every block
// of the endpoint map acknowledged, its own running state reported.
void host_answers(const sim::Mailbox::Message& m) {
    if (m.endpoint != 0) return;
    switch ((m.payload >> 52) & 0xF) {
        case 1: g_board->mailbox().host_write(0, msg(2, 11 | 11 << 16 | 0xABCDEull << 32)); break;
        case 8: g_board->mailbox().host_write(0, m.payload); break;
        case 7:
            if ((m.payload & 0xFFFFFFFF) == 0x20) g_board->mailbox().host_write(0, msg(11, 0x20));
            break;
    }
}

void script_body() {
    // The start-up exchange runs meanwhile; words may also come before it ends.
    ZIV_power_enable(false);
    ZIV_scheduler_pause(1000);
    for (size_t at = 0; at < g_size;) {
        uint32_t endpoint = kEndpoints[g_script[at++] % std::size(kEndpoints)];
        uint64_t word = 0;
        size_t n = std::min<size_t>(8, g_size - at);
        std::memcpy(&word, g_script + at, n);
        at += n;
        g_board->mailbox().host_write(endpoint, word);
        ziv_cpu_poll_interrupts();
        ZIV_scheduler_pause(200);
    }
    ZIV_scheduler_pause(2000);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    while (inputs.next(g_script, g_size)) {
        ziv_test::KernelHarness h;
        g_board = &h.board();
        h.board().mailbox().on_send = host_answers;
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        h.run_as_thread(script_body, 50000, 30);
        if (h.halted() && h.halt_message().find("unhandled exception") != std::string::npos)
            ziv_fuzz::fail("a host word faulted the kernel: " + h.halt_message());
    }
}
