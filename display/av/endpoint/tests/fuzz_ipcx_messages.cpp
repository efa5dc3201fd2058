// 'ipcx' messages from the host under the fuzzing engine: the input is a
// script of messages, each a flags byte (bit 0: a report, no answer) and a
// 16-bit length before its bytes, sent back to back to one AV endpoint
// client. Every command gets exactly one answer of its own size or an
// empty refusal, nothing stops, and the queue ends empty.
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/runtime/testing/qumb_test.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void runScript(ep_test::Rig& r, const uint8_t* data, size_t size) {
    size_t before = r.host.answers.size(), commands = 0;
    std::vector<size_t> sizes;
    size_t at = 0;
    while (at + 3 <= size) {
        bool report = data[at] & 1;
        size_t length = data[at + 1] | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> m(data + at, data + at + length);
        at += length;
        r.send(m, report);
        if (!report) {
            ++commands;
            sizes.push_back(length);
        }
        if (data[at - length - 3] & 2) ZIV_scheduler_pause(50);
    }
    ZIV_scheduler_pause(2000);
    if (r.host.answers.size() - before != commands) ziv_fuzz::fail("a command without exactly one answer");
    for (size_t i = 0; i < commands; ++i) {
        const auto& a = r.host.answers[before + i];
        if (!a.bytes.empty() && a.bytes.size() != sizes[i]) ziv_fuzz::fail("an answer of another size");
    }
    if (r.client->pending() != 0) ziv_fuzz::fail("commands left in the queue");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    h.run_as_thread(
        [&inputs] {
            qumb_test::capture_log();
            ep_test::Rig r;
            r.client->handleNotification(&r.host, kQumbEndpointReady, nullptr);
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                qumb_test::g_lines.clear();
                runScript(r, data, size);
            }
        },
        0, 30);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
