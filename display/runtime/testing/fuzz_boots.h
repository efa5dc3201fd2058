// A display fuzz target's inputs, run on a fresh kernel copy every
// `perBoot` inputs so that a finding replays from a run of its own: `boot`
// runs on the core with the log captured and takes its inputs from `next`
// until it answers false. A stopped firmware is a finding.
#pragma once
#include <functional>

#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace qumb_test {

using NextInput = std::function<bool(const uint8_t*& data, size_t& size)>;

inline void run_in_boots(ziv_fuzz::Inputs& inputs, int perBoot, const std::function<void(const NextInput&)>& boot) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        int taken = 0;
        NextInput next = [&](const uint8_t*& data, size_t& size) {
            if (taken >= perBoot || !(more = inputs.next(data, size))) return false;
            ++taken;
            g_lines.clear();
            return true;
        };
        h.run_as_thread(
            [&] {
                capture_log();
                boot(next);
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}

}  // namespace qumb_test
