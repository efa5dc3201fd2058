// Vorio's host input under the fuzzing engine: an input is a platform byte
// (the valid device-type table, or one of the byte's port counts and
// offsets) and a script of host actions:
//   0, endpoint, tag, type, subtype, u32 value   a message word
//   1, u16 unit, 72 bytes                        host bytes over the segment list
//   2, table, u16 offset, length, bytes          host bytes over the shim-block
//                                                (even) or device-type (odd) table
// Whatever the script, the firmware answers or ends itself through its own
// abort: it never faults.
#include <algorithm>
#include <cstring>

#include "dma_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace vorio_test;

constexpr uint64_t kExceptionHalt = 3;

const uint8_t* g_script;
size_t g_size;

void script_body() {
    start_vorio();
    uint8_t platform = g_size ? g_script[0] : 0;
    if (platform & 1)
        set_up_platform(uint32_t(platform >> 1) % 9, uint32_t(platform >> 4) * 5 % 72, (platform >> 7) ? 3 : 0);
    else set_up_platform();
    for (size_t at = 1; at < g_size;) {
        uint8_t op = g_script[at++] % 3;
        if (op == 0) {
            uint8_t f[8] = {};
            size_t n = std::min<size_t>(8, g_size - at);
            std::memcpy(f, g_script + at, n);
            at += n;
            uint32_t value;
            std::memcpy(&value, f + 4, 4);
            host_send(word(f[0], f[1], f[2], f[3], value));
        } else if (op == 2) {
            if (g_size - at < 4) break;
            const uint64_t table = kTablesPa + (g_script[at] & 1 ? 0x1000 : 0);
            const uint32_t offset = uint32_t(g_script[at + 1] | g_script[at + 2] << 8) % 0x1000;
            const size_t n =
                std::min<size_t>({size_t(g_script[at + 3] % 65), g_size - at - 4, size_t(0x1000 - offset)});
            host_put(table + offset, g_script + at + 4, n);
            at += 4 + n;
        } else {
            if (g_size - at < 2) break;
            uint32_t unit = uint32_t(g_script[at] | g_script[at + 1] << 8) % kSegmentUnits;
            size_t n = std::min<size_t>(72, g_size - at - 2);
            host_put(kSegmentPa + 12ull * unit, g_script + at + 2, n);
            at += 2 + n;
        }
    }
}

// The suite's fixture, driven by hand: one per input.
class Run : public DmaFixture {
public:
    void go() {
        SetUp();
        h.run_as_thread(script_body, kRunUs, 30);
        if (h.halted() && h.halt_reason() == kExceptionHalt)
            ziv_fuzz::fail("the firmware faulted: " + h.halt_message());
        TearDown();
    }
    void TestBody() override {}
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    while (inputs.next(g_script, g_size)) Run().go();
}
