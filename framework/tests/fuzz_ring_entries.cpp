// The host's ring entries under the fuzzing engine: an input picks the
// channel's mode (first byte) and is a script on a ring of eight entries:
//   0, entry, 24 bytes   host bytes over an entry
//   1                    the firmware takes a request
//   2, 8 bytes           the firmware answers or sends
// Whatever the host writes, the ring layer keeps its indices inside the
// ring and never holds more requests than it can answer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "framework/channels/iop_ring.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace ruzhost;

constexpr uint32_t kDepth = 8;
constexpr int32_t kModes[] = {kIOPModeReceive, kIOPModeSend, kIOPModeOneWay};

void run_script(uint8_t* ring, const uint8_t* data, size_t size) {
    int32_t mode = kModes[data[0] % 3];
    std::memset(ring, 0, kDepth * kRingEntryBytes);
    sIOPChannel* ch = IOProcessorChannelCreate(mode, ring, kDepth, nullptr, nullptr);
    int outstanding = 0;
    for (size_t at = 1; at < size;) {
        uint8_t op = data[at++] % 3;
        if (op == 0) {
            if (at >= size) break;
            uint8_t* e = ring + (data[at++] % kDepth) * kRingEntryBytes;
            size_t n = std::min<size_t>(24, size - at);
            std::memcpy(e, data + at, n);
            at += n;
        } else if (op == 1) {
            uint64_t m;
            uint32_t len, arg;
            if (mode != kIOPModeOneWay && IOProcessorChannelReceive(ch, &m, &len, &arg) == 0) ++outstanding;
        } else {
            uint64_t m = 0;
            size_t n = std::min<size_t>(8, size - at);
            std::memcpy(&m, data + at, n);
            at += n;
            if (mode == kIOPModeOneWay) IOProcessorChannelUnidirectionalSend(ch, m, 4, 0);
            else if (IOProcessorChannelSend(ch, m, 4, 0) == 0 && mode == kIOPModeReceive) --outstanding;
        }
        int32_t in = 0, out = 0;
        IOProcessorChannelStats(ch, nullptr, nullptr, &in, &out);
        if (in < -1 || in >= int32_t{kDepth} || out < -1 || out >= int32_t{kDepth})
            ziv_fuzz::fail("a ring index outside the ring");
        if (mode == kIOPModeReceive && (outstanding < 0 || outstanding > int{kDepth}))
            ziv_fuzz::fail("more requests held than the ring can answer");
    }
    IOProcessorChannelDelete(ch);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Framework f;
    std::vector<uint8_t> bytes(kDepth * kRingEntryBytes + 64);
    uint8_t* ring = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t{63});
    f.h.run_as_thread(
        [&] {
            RuzSharedRegionSet(kLocalSharedBase, kLocalSharedSize);
            IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size))
                if (size) run_script(ring, data, size);
        },
        0, 30);
    if (f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + f.h.halt_message());
}
