// Host commands to the AV and DisplayPort endpoint clients under the
// fuzzing engine: the input is a script of messages, each a client byte
// (0 the DisplayPort service, 1 the device, 2 the controller, 3 the video
// interface published at the moment), a 16-bit length and the message
// bytes, sent to a port whose sink is the simulated one. Inputs play one
// after another on one boot, as a host's commands do; in the suite each
// kept input plays many times over. Every command gets exactly one answer
// of its own size or an empty refusal, nothing stops, and the interfaces
// a retraining replaces go with their clients and threads.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/dp/tests/dp_fixture.h"
#include "kernel/sched/thread.h"
#include "kernel/testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

#ifndef ENDPOINT_FUZZ_ROUNDS
#define ENDPOINT_FUZZ_ROUNDS 1
#endif

namespace {

using ep_test::HostSide;
using ep_test::Wire;

// An input may take its base budget and, per command, the longest wait
// for its answer (a command waiting on a silent host ends after 10 s).
constexpr uint64_t kInputBudgetUs = 30000000, kCommandWaits = 10000, kCommandWaitUs = 1000;
constexpr uint64_t kCommandBudgetUs = kCommandWaits * kCommandWaitUs + 1000000;
// After an input: the replaced interfaces' termination runs out.
constexpr uint64_t kSettleMs = 50;
constexpr uint32_t kClients = 4, kVideo = 3;

uint32_t live_threads() {
    uint32_t n = 0;
    for (uint32_t id = 0; id < _ziv_thread_list_size; ++id) n += _ziv_thread_list[id] != nullptr;
    return n;
}

// The host's sides of the four clients: interfaces of an endpoint, as the
// clients' tear-down expects. The video interface's is handed to each
// client a retraining publishes.
struct Hosts {
    endpoint_test::FakeEndpoint endpoint;
    HostSide sides[kClients];
    LyxAVEPClient* clients[kClients] = {};
    LyxDPService* service = nullptr;

    Hosts() {
        endpoint.init(nullptr);
        for (HostSide& s : sides) {
            s.init(nullptr);
            s.attach(&endpoint);
        }
    }
    void connect(uint32_t which, LyxAVEPClient* client) {
        clients[which] = client;
        if (!client) return;
        Wire::connect(client, &sides[which]);
        client->handleNotification(&sides[which], kQumbEndpointReady, nullptr);
    }
    // The client a message goes to, null when none is published.
    LyxAVEPClient* client(uint32_t which) {
        if (which != kVideo) return clients[which];
        auto* video = qumb_cast<LyxAVVideoInterface>(service->interface("VidraVideoInterface"));
        LyxAVEPClient* now = video ? video->endpointClient() : nullptr;
        if (now != clients[kVideo]) connect(kVideo, now);
        return now;
    }
};

// One input's messages; false when it outlasted its simulated time.
bool play(Hosts& hosts, const uint8_t* data, size_t size) {
    static QumbEndpointCommand command;
    uint64_t begun = QumbSystemTimeMicroseconds(), commands = 0;
    qumb_test::g_lines.clear();
    for (size_t at = 0; at + 3 <= size;) {
        uint32_t which = data[at] % kClients;
        size_t length = data[at + 1] | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> m(data + at, data + at + length);
        at += length;
        LyxAVEPClient* client = hosts.client(which);
        if (!client) continue;
        ++commands;
        HostSide& side = hosts.sides[which];
        size_t before = side.answers.size();
        Qumb_iovec v = {m.data(), m.size()};
        client->handleCommand(&side, &command, kLyxAVEPMessageType, 0, &v, 1);
        for (uint64_t i = 0; i < kCommandWaits && side.answers.size() == before; ++i)
            ZIV_scheduler_pause(kCommandWaitUs);
        if (side.answers.size() != before + 1) ziv_fuzz::fail("a command without exactly one answer");
        const auto& a = side.answers.back();
        if (!a.bytes.empty() && a.bytes.size() != length) ziv_fuzz::fail("an answer of another size");
        side.answers.clear();
    }
    return QumbSystemTimeMicroseconds() - begun <= kInputBudgetUs + commands * kCommandBudgetUs;
}

// What a retraining leaves: one video interface and its client at most,
// no thread beyond those of the boot and the framework's queues.
void check_flat(uint32_t bootThreads) {
    QumbSleepMilliseconds(kSettleMs);
    if (LyxAVSimpleVideoInterface::classTypeName()->count > 1) ziv_fuzz::fail("a replaced video interface stays");
    if (LyxAVVideoInterfaceEPClient::classTypeName()->count > 1) ziv_fuzz::fail("a replaced interface's client stays");
    if (live_threads() > bootThreads + 2) ziv_fuzz::fail("threads left behind by replaced interfaces");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    bool ended = false, late = false;
    h.run_as_thread(
        [&] {
            qumb_test::capture_log();
            ziv_test::attach_terminator();  // ended threads are reclaimed, as in the image
            dp_test::Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            if (!p.startController() || !p.startDevice()) ziv_fuzz::fail("the port did not start");
            LyxDPService* service = p.startServiceOf<LyxDPService>();
            if (!service) ziv_fuzz::fail("the service did not start");
            Hosts hosts;
            hosts.service = service;
            hosts.connect(0, service->endpointClient());
            hosts.connect(1, p.device->endpointClient());
            hosts.connect(2, p.controller->endpointClient());
            for (uint32_t i = 0; i < kVideo; ++i)
                if (!hosts.clients[i]) ziv_fuzz::fail("a client is missing");
            uint32_t bootThreads = live_threads();
            const uint8_t* data;
            size_t size;
            while (!late && inputs.next(data, size))
                for (int round = 0; !late && round < ENDPOINT_FUZZ_ROUNDS; ++round) {
                    late = !play(hosts, data, size);
                    check_flat(bootThreads);
                }
            // The host sides go before the port: its tear-down still reports.
            for (uint32_t i = 0; i < kClients; ++i)
                if (hosts.clients[i]) Wire::connect(hosts.clients[i], nullptr);
            ended = true;
        },
        kInputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 1), 30);
    if (!ended || late) ziv_fuzz::fail("an input that outlasts its simulated time");
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
