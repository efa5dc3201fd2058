// The panel response curves' decoder under the fuzzing engine: the input
// is the "gamma-calibration-lut" property as the host would publish it.
// Whatever it holds, the firmware never stops, reads nothing past the
// input, and either fills every sample with a 16-bit value or leaves the
// caller's curves exactly as they were.
#include <string.h>

#include <string>

#include "display/blocks/prc/huffman_decoder.h"
#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using Decoder = GLB::HuffmanDecoder;
constexpr int kInputsPerBoot = 1000;
constexpr int32_t kUntouched = 0x7EADBEEF;

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                const uint8_t* data;
                size_t size;
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    // An exact-size copy, so that a read past the end is seen.
                    std::string copy(reinterpret_cast<const char*>(data), size);
                    Decoder::Curves out;
                    for (int32_t& v : out) v = kUntouched;
                    const bool ok = Decoder::decode_container(reinterpret_cast<const uint8_t*>(copy.data()),
                                                              uint32_t(copy.size()), out);
                    for (uint32_t i = 0; i < Decoder::kValues; ++i) {
                        if (!ok && out[i] != kUntouched)
                            ziv_fuzz::fail("a refused stream changed sample " + std::to_string(i));
                        if (ok && (out[i] < -32768 || out[i] > 32767))
                            ziv_fuzz::fail("sample " + std::to_string(i) + " is not 16-bit");
                    }
                }
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}
