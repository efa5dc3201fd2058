// Zura's host input under the fuzzing engine: an input is a feature byte
// (which auxiliary channels, sampler and telemetry the patch records turn
// on) and a script of host actions, each followed by time to answer:
//   0, 8 bytes   a word on the power endpoint (little-endian)
//   1, u16, n, n bytes   host bytes written into pm_buffer at the offset
//   2            the init message naming pm_buffer
// Whatever the script, the firmware never stops.
#include <algorithm>
#include <cstring>

#include "tools/fuzz/fuzz_target.h"
#include "zura_fixture.h"

namespace {

using namespace zura_test;

uint8_t g_feature_byte;

void features_from_input() {
    constexpr uint32_t kTgph[] = {0, 3, 4, 7};
    _zura_patch_DOCK.value = g_feature_byte % 6;
    _zura_patch_TGPH.value = kTgph[(g_feature_byte >> 3) & 3];
    _zura_patch_SMPL.value = (g_feature_byte >> 5) & 1;
    _zura_patch_PMUT.value = (g_feature_byte >> 6) & 1;
}

void run_script(const uint8_t* data, size_t size) {
    if (size == 0) return;
    g_feature_byte = data[0];
    g_features = Features{};
    g_features.as_built = true;
    g_before_main = features_from_input;
    ziv_test::KernelHarness h;
    sim::ZuraBoard board{h.board()};
    Host host{h.board()};
    h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
    h.boot(boot_body);
    h.run_for(20000);
    for (size_t at = 1; at < size && !h.halted();) {
        uint8_t op = data[at++] % 3;
        if (op == 0) {
            uint64_t w = 0;
            size_t n = std::min<size_t>(8, size - at);
            std::memcpy(&w, data + at, n);
            at += n;
            host.send(kZuraEndpoint, w);
        } else if (op == 1) {
            if (size - at < 3) break;
            uint32_t offset = uint32_t(data[at] | data[at + 1] << 8);
            size_t n = std::min<size_t>(data[at + 2], size - at - 3);
            h.board().soc().dram().write(kBufferPa + offset, data + at + 3, n);
            at += 3 + n;
        } else {
            host.send(kZuraEndpoint, word(0, 1, kBufferPa));
        }
        h.run_for(2000);
    }
    h.run_for(20000);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) run_script(data, size);
}
