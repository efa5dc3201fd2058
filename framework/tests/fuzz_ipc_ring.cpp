// The inter-processor ring under the fuzzing engine: an input is a script
// of the peer's writes and both sides' operations on one ring:
//   0, at (0..3: size, version, read, write index), u32   a header word
//   1, u16 word index, u32                                a word in the data area
//   2, u16 length                                          the writer sends
//   3                                                      the reader takes a message
// Whatever the peer writes, neither side writes outside the ring or past
// the reader's buffer, and a length read never exceeds that buffer.
#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kRing = 192 + 1024;
constexpr size_t kGuard = 256;
constexpr uint8_t kCanary = 0xC5;
constexpr uint32_t kHeaderAt[] = {0, 4, 64, 128};
constexpr size_t kReadRoom = 200;

struct alignas(64) Arena {
    uint8_t bytes[kGuard + kRing + kGuard];
    uint8_t* ring() { return bytes + kGuard; }
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kCanary || bytes[kGuard + kRing + i] != kCanary) return false;
        return true;
    }
};

uint32_t u32_at(const uint8_t* data, size_t size, size_t at) {
    uint32_t v = 0;
    if (at < size) std::memcpy(&v, data + at, std::min<size_t>(4, size - at));
    return v;
}

void run_script(Arena& a, const uint8_t* data, size_t size) {
    std::memset(a.bytes, kCanary, sizeof a.bytes);
    CIOPRingBuffer w("fuzzW", nullptr, a.ring(), kRing, false, -1, nullptr, 0, 0, true, nullptr);
    CIOPRingBuffer r("fuzzR", nullptr, a.ring(), kRing, true, -1, nullptr, 0, 0, false, nullptr);
    static uint8_t msg[1100];
    uint8_t out[kReadRoom + 16];
    for (size_t at = 0; at < size;) {
        switch (data[at++] % 4) {
            case 0: {
                if (at >= size) return;
                uint32_t v = u32_at(data, size, at + 1);
                std::memcpy(a.ring() + kHeaderAt[data[at] % 4], &v, 4);
                at += 5;
                break;
            }
            case 1: {
                uint32_t v = u32_at(data, size, at + 2);
                size_t word = (at + 1 < size ? (data[at] | data[at + 1] << 8) : 0) % (1024 / 4);
                std::memcpy(a.ring() + 192 + word * 4, &v, 4);
                at += 6;
                break;
            }
            case 2: {
                size_t length = (at + 1 < size ? (data[at] | data[at + 1] << 8) : 0) % sizeof msg;
                w.WriteMessage(msg, length, 0, 0);
                at += 2;
                break;
            }
            default: {
                std::memset(out, kCanary, sizeof out);
                unsigned long length = kReadRoom;
                if (r.ReadMessage(out, length, false, nullptr, nullptr, nullptr) == 0 && length > kReadRoom)
                    ziv_fuzz::fail("a message longer than the reader's buffer");
                for (size_t i = kReadRoom; i < sizeof out; ++i)
                    if (out[i] != kCanary) ziv_fuzz::fail("a read past the reader's buffer");
                break;
            }
        }
        if (!a.guards_intact()) ziv_fuzz::fail("a write outside the ring");
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Framework f;
    static Arena arena;
    f.h.run_as_thread(
        [&] {
            RuzSharedRegionSet(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) run_script(arena, data, size);
        },
        0, 30);
    if (f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + f.h.halt_message());
}
