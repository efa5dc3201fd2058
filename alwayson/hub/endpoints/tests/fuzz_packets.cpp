// The host's packets and rings under the fuzzing engine. The first byte
// picks the parser: even, the input is a packet and its walk yields only
// sub-packets inside it; odd, the rest lays a ring's memory (second byte:
// layout 6 or 7) and its drain yields only records inside the ring.
#include <cstring>
#include <vector>

#include "alwayson/hub/endpoints/packet.h"
#include "alwayson/hub/endpoints/ring.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

struct Bounds {
    const uint8_t* begin;
    const uint8_t* end;
    bool ok = true;
};

void walk(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packet(data, data + size);
    Bounds bounds{packet.data(), packet.data() + packet.size()};
    walk_packet(
        packet.data(), packet.size(),
        [](void* c, const SubPacketView& sub) {
            auto* b = static_cast<Bounds*>(c);
            if (sub.payload < b->begin || sub.payload + sub.length > b->end) b->ok = false;
        },
        &bounds);
    if (!bounds.ok) ziv_fuzz::fail("a sub-packet outside its packet");
}

// A ring of 16 records of 64 bytes after its three 64-byte header granules.
constexpr size_t kHeader = 192, kRecords = 1024;

void drain(const uint8_t* data, size_t size) {
    if (size < 1) return;
    std::vector<uint8_t> memory(kHeader + kRecords);
    EndpointRing ring;
    ring.lay(memory.data(), memory.size(), 64, data[0] & 1, true, nullptr);
    // The host's side: everything after the first byte overwrites the ring.
    std::memcpy(memory.data(), data + 1, std::min(size - 1, memory.size()));
    Bounds bounds{memory.data() + kHeader, memory.data() + memory.size()};
    ring.drain(
        [](void* c, const RingRecord& r) {
            auto* b = static_cast<Bounds*>(c);
            if (r.payload < b->begin || r.payload + r.length > b->end) b->ok = false;
        },
        &bounds);
    if (!bounds.ok) ziv_fuzz::fail("a ring record outside the ring");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size == 0) continue;
        if (data[0] % 2 == 0) walk(data + 1, size - 1);
        else drain(data + 1, size - 1);
    }
}
