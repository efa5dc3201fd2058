// The loader's patch records under the fuzzing engine: an input is a list
// of patches, each a byte naming one of the image's records (by its place
// in the patchbay), a length byte and that many value bytes (cut to the
// record's width). The kernel boots on them: it may refuse a value and stop
// in its own words, but no value takes it into a fault. The records that
// say where the chip's blocks are (the CPU wrapper and the core's window)
// keep their values: there the loader states the hardware, and a wrong
// address faults on the chip as it does here. So does the record saying
// where the loader put the data segment's first values: copied from
// elsewhere, the kernel runs on whatever bytes lie there, as it would on
// the chip (its bounds are the start-up tests').
#include <algorithm>
#include <string>
#include <vector>

#include "sim/host/image_file.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

bool loader_states_it(uint32_t tag) {
    return tag == sim::tag_from_text("WrAd") || tag == sim::tag_from_text("CpAd") || tag == sim::tag_from_text("DSVS");
}

void boot_with(const uint8_t* data, size_t size) {
    ziv_test::KernelHarness h;
    const auto& records = h.loader().records();
    if (records.empty()) return;
    for (size_t at = 0; at + 2 <= size;) {
        const auto& record = records[data[at] % records.size()];
        size_t length = std::min<size_t>({data[at + 1], record.length, size - at - 2});
        std::vector<uint8_t> value(data + at + 2, data + at + 2 + length);
        if (!value.empty() && !loader_states_it(record.tag)) h.loader().patch(sim::tag_text(record.tag), value);
        at += 2 + length;
    }
    h.run_as_thread([] {}, 0, 30);
    if (h.halted() && h.halt_message().find("unhandled exception") != std::string::npos)
        ziv_fuzz::fail("a patched boot faulted: " + h.halt_message());
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) boot_with(data, size);
}
