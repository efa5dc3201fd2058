// Host swap submissions ("A408") under the fuzzing engine: byte 0 picks
// the display state (bit 0 active) and whether the record keeps its own
// swap id (bit 1) or takes the one just started; the rest is the record,
// as long or as short as it comes. Whatever it holds, the firmware never
// stops, answers within the output, and leaves no request behind once the
// swap is shown or cancelled.
#include <string.h>

#include <vector>

#include "display/framebuffer/driver/glassboard.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/fuzz_boots.h"

namespace {

constexpr uint32_t kSubmitOut = 5, kStartOut = 24;
constexpr uint8_t kUnwritten = 0xEE;

uint32_t call(uint32_t selector, const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    LinkHandler handler = link_rpc_lookup(selector);
    if (!handler) ziv_fuzz::fail("no handler");
    LinkState link = {};
    return handler(&link, input.data(), uint32_t(input.size()), output.data(), uint32_t(output.size()));
}

void submit(GLB::Glassboard& driver, const uint8_t* data, size_t size) {
    if (size == 0) return;
    driver.swaps().setDisplay({1920, 1080}, data[0] & 1);
    std::vector<uint8_t> start(22, 0), started(kStartOut, 0);
    call(GLB::fourcc("A407"), start, started);
    std::vector<uint8_t> record(data + 1, data + size);
    if (!(data[0] & 2) && record.size() >= 68) memcpy(record.data() + 64, started.data(), 4);
    std::vector<uint8_t> out(kSubmitOut + 8, kUnwritten);
    std::vector<uint8_t> answer(out.begin(), out.begin() + kSubmitOut);
    call(GLB::fourcc("A408"), record, answer);
    if (answer[0] > 1) ziv_fuzz::fail("dropped byte not 0 or 1");
    uint32_t category;
    memcpy(&category, answer.data() + 1, 4);
    if (category > 18) ziv_fuzz::fail("unknown category");
    // Show whatever was queued, then cancel what is left pending.
    GLB::SwapQueue& q = driver.swaps();
    while (q.begin()) {
        q.programmed(0);
        q.complete(true);
    }
    uint32_t id;
    memcpy(&id, started.data(), 4);
    q.cancelPending(id);
    if (!q.pending().empty() || !q.queued().empty()) ziv_fuzz::fail("a request left behind");
}

}  // namespace

constexpr int kInputsPerBoot = 500;

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    qumb_test::run_in_boots(inputs, kInputsPerBoot, [](const qumb_test::NextInput& next) {
        GLB::registerFramebufferCallees();
        GLB::Glassboard* driver = GLB::Glassboard::withInstance(0);
        if (!driver) ziv_fuzz::fail("no driver");
        const uint8_t* data;
        size_t size;
        while (next(data, size)) submit(*driver, data, size);
        driver->release();
    });
}
