// Host packets on a Glazon endpoint under the fuzzing engine: the first
// byte names the interface (odd: the attached one, even: an unknown one),
// the rest is the packet. Whatever it holds, the adapter stays inside it
// (the sanitizers check), never stops the firmware, and answers at most
// once per sub-packet, and gives back every translation table the
// out-of-band buffers it mapped took and every byte of heap the packet's
// handling took (a leak per packet runs a long-lived endpoint dry).
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/fuzz_boots.h"
#include "ziv/heap.h"
#include "kernel/startup/regions.h"

namespace {

using namespace endpoint_test;

void deliver_once(const uint8_t* data, size_t size) {
    FakeTransport transport;
    FakeEndpoint owner;
    QumbEndpointAdapter adapter(&transport, &owner);
    owner.adapter = &adapter;
    FakeInterface interface;
    adapter.attach(&interface, "fake", 1, 0, 0);
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t interface_id = data[0] % 2 ? 1 : data[0] / 2;
    const uint32_t tables = _ziv_table_pool.used;
    adapter.handleMessage(interface_id, bytes.data(), uint32_t(bytes.size()), 0);
    if (_ziv_table_pool.used != tables)
        ziv_fuzz::fail("translation tables left behind: " + std::to_string(_ziv_table_pool.used - tables));
    const size_t most = bytes.size() / sizeof(IOPSubPacketHeader) + 1;
    if (transport.answers().size() > most) ziv_fuzz::fail("more answers than sub-packets");
}

void deliver(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t heap = ZIV_heap_free();
    deliver_once(data, size);
    if (ZIV_heap_free() != heap)
        ziv_fuzz::fail("firmware heap not given back: " + std::to_string(long(heap) - long(ZIV_heap_free())) +
                       " bytes");
}

}  // namespace

// One boot for every input the engine hands a process: the buffers an
// input's out-of-band commands map are given back whole (cookie, address
// space and translation tables), so a long run is the firmware's own state
// after that many host packets, as on the chip.
constexpr int kInputsPerBoot = int(ziv_fuzz::kEngineInputsPerProcess);

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    qumb_test::run_in_boots(inputs, kInputsPerBoot, [](const qumb_test::NextInput& next) {
        const uint8_t* data;
        size_t size;
        while (next(data, size)) deliver(data, size);
    });
}
