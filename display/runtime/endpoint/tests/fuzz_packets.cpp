// Host packets on a Glazon endpoint under the fuzzing engine: the first
// byte names the interface (odd: the attached one, even: an unknown one),
// the rest is the packet. Whatever it holds, the adapter stays inside it
// (the sanitizers check), never stops the firmware, and answers at most
// once per sub-packet.
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace endpoint_test;

void deliver(const uint8_t* data, size_t size) {
    if (size == 0) return;
    qumb_test::g_lines.clear();
    FakeTransport transport;
    FakeEndpoint owner;
    QumbEndpointAdapter adapter(&transport, &owner);
    owner.adapter = &adapter;
    FakeInterface interface;
    adapter.attach(&interface, "fake", 1, 0, 0);
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t interface_id = data[0] % 2 ? 1 : data[0] / 2;
    adapter.handleMessage(interface_id, bytes.data(), uint32_t(bytes.size()), 0);
    const size_t most = bytes.size() / sizeof(IOPSubPacketHeader) + 1;
    if (transport.answers().size() > most) ziv_fuzz::fail("more answers than sub-packets");
}

}  // namespace

// The kernel copy is booted afresh every so many inputs: its translation
// tables and the shared region's address space are never reset by the
// adapter, and a finding must replay from a run of its own.
constexpr int kInputsPerBoot = 1000;

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        int taken = 0;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                const uint8_t* data;
                size_t size;
                while (taken < kInputsPerBoot && (more = inputs.next(data, size))) {
                    deliver(data, size);
                    ++taken;
                }
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}
