// Host commands to the AV and DisplayPort endpoint clients under the
// fuzzing engine: the input is a script of messages, each a client byte
// (0 the DisplayPort service, 1 the device, 2 the controller), a 16-bit
// length and the message bytes, sent to a port whose sink is the
// simulated one. Every command gets exactly one answer of its own size or
// an empty refusal, and nothing stops. (The video interface's client goes
// with its interface whenever the link is retrained, so its commands are
// fuzzed through the 'ipcx' target's base rows only.)
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/dp/tests/dp_fixture.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using ep_test::Wire;

// An input may take its base budget and, per command, the longest wait
// for its answer (a command waiting on a silent host ends after 10 s).
constexpr uint64_t kInputBudgetUs = 30000000, kCommandWaits = 10000, kCommandWaitUs = 1000;
constexpr uint64_t kCommandBudgetUs = kCommandWaits * kCommandWaitUs + 1000000;

void run_one(const uint8_t* data, size_t size) {
    ziv_test::KernelHarness h;
    bool ended = false, late = false;
    h.run_as_thread(
        [&] {
            qumb_test::capture_log();
            dp_test::Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            if (!p.startController() || !p.startDevice()) ziv_fuzz::fail("the port did not start");
            LyxDPService* service = p.startServiceOf<LyxDPService>();
            if (!service) ziv_fuzz::fail("the service did not start");
            LyxAVEPClient* clients[3] = {service->endpointClient(), p.device->endpointClient(),
                                         p.controller->endpointClient()};
            ep_test::HostSide hosts[3];
            for (int i = 0; i < 3; ++i) {
                if (!clients[i]) ziv_fuzz::fail("a client is missing");
                Wire::connect(clients[i], &hosts[i]);
                clients[i]->handleNotification(&hosts[i], kQumbEndpointReady, nullptr);
            }
            static QumbEndpointCommand command;
            uint64_t begun = QumbSystemTimeMicroseconds(), commands = 0;
            qumb_test::g_lines.clear();
            for (size_t at = 0; at + 3 <= size;) {
                uint32_t which = data[at] % 3;
                size_t length = data[at + 1] | size_t(data[at + 2]) << 8;
                at += 3;
                if (length > size - at) length = size - at;
                std::vector<uint8_t> m(data + at, data + at + length);
                at += length;
                ++commands;
                size_t before = hosts[which].answers.size();
                Qumb_iovec v = {m.data(), m.size()};
                clients[which]->handleCommand(&hosts[which], &command, kLyxAVEPMessageType, 0, &v, 1);
                for (uint64_t i = 0; i < kCommandWaits && hosts[which].answers.size() == before; ++i)
                    ZIV_scheduler_pause(kCommandWaitUs);
                if (hosts[which].answers.size() != before + 1) ziv_fuzz::fail("a command without exactly one answer");
                const auto& a = hosts[which].answers.back();
                if (!a.bytes.empty() && a.bytes.size() != length) ziv_fuzz::fail("an answer of another size");
            }
            late = QumbSystemTimeMicroseconds() - begun > kInputBudgetUs + commands * kCommandBudgetUs;
            // The host sides go before the port: its tear-down still reports.
            for (LyxAVEPClient* c : clients) Wire::connect(c, nullptr);
            ended = true;
        },
        kInputBudgetUs + (size / 3 + 1) * kCommandBudgetUs, 30);
    if (!ended || late) ziv_fuzz::fail("an input that outlasts its simulated time");
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}

}  // namespace

// Each input on a fresh boot in a process of its own: an interface
// published at each retraining keeps its endpoint client's thread (see
// docs/display.md), so inputs played one after another in one boot run
// out of threads.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { run_one(data, size); });
}
