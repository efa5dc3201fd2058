// The controller "VEKT" on a test "IO" ring in host-shared memory: requests
// are posted one at a time and their answers read back in place. There is
// no "SHAREDMALLOC" host here, so the objects that live in host-shared
// memory (back channel slots, trace buffer, debug-event entries) are absent
// and the commands that need them answer as for an absent object.
#pragma once
#include <string.h>

#include <functional>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "framework/channels/iop_ring.h"
#include "framework/platform/managers.h"
#include "framework/pools/task_pool.h"
#include "neural/controller/vekt_controller.h"
#include "neural/testing/neural_rig.h"
#include "ziv/thread_mutex.h"

namespace nvtest {

using namespace ruzhost;

inline constexpr const sRingEntryLayout& kLayout = kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow;
inline constexpr uint64_t kIoRing = kLocalSharedBase + 0x8000;
inline constexpr uint64_t kIoMsg = kLocalSharedBase + 0xA000;
inline constexpr uint32_t kIoDepth = 16;
inline constexpr uint32_t kIoRoom = 512;

class IoManager : public CChannelManager {
public:
    IoManager() : CChannelManager("TestIOMan", nullptr, 1) {}
    void SignalManage() override {}
};

inline uint64_t ioField(uint32_t i, uint32_t offset) {
    uint64_t v = 0;
    memcpy(&v, reinterpret_cast<const uint8_t*>(kIoRing + (i % kIoDepth) * kRingEntryBytes) + offset,
           kLayout.wide ? 8 : 4);
    return v;
}
inline void setIoField(uint32_t i, uint32_t offset, uint64_t v) {
    memcpy(reinterpret_cast<uint8_t*>(kIoRing + (i % kIoDepth) * kRingEntryBytes) + offset, &v, kLayout.wide ? 8 : 4);
}

struct Answer {
    uint32_t length = 0;
    uint16_t status = 0xFFFF;
    uint8_t bytes[kIoRoom] = {};
};

// Runs `body(post)` with a controller built on the test ring; post(bytes,
// length, room) sends one request and waits for its answer.
struct ControllerRig {
    template <typename Body>
    void run(Body body) {
        NeuralRig r;
        if (onBoard) onBoard(r.board);
        r.run(
            [&] {
                IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); },
                                nullptr, nullptr, nullptr, nullptr, nullptr);
                RuzHostWire(kLocalSharedBase, 0x20000);
                memset(reinterpret_cast<void*>(kIoRing), 0, 0x12000);
                for (uint32_t i = 0; i < kIoDepth; ++i) setIoField(i, kLayout.address, kOwnerBit);
                IoManager manager;
                manager.Init(0, "IO", kKindHostRequests, reinterpret_cast<void*>(kIoRing), kIoDepth);
                manager.Spawn(CTaskPool::BuildPriority(32), -1);
                // The execution loop's interrupts go through the environment's manager.
                CPlatformISRManager* isr =
                    CISRManager::instance ? nullptr : new CPlatformISRManager("ISRManager", nullptr);
                if (before) before();
                auto* c = new CVektControllerKusk("VEKT", nullptr, 20, &manager, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                  false, false, 2, false);
                uint32_t next = 0;
                auto post = [&](const void* request, uint32_t length, uint32_t room) {
                    Answer a;
                    const uint64_t msg = kIoMsg + (next % kIoDepth) * kIoRoom;
                    memset(reinterpret_cast<void*>(msg), 0, kIoRoom);
                    memcpy(reinterpret_cast<void*>(msg), request, length < kIoRoom ? length : kIoRoom);
                    setIoField(next, kLayout.length, length);
                    setIoField(next, kLayout.argument, room);
                    setIoField(next, kLayout.address, msg);
                    CChannelManager::Signal(&manager);
                    for (int i = 0; i < 2000 && !(ioField(next, kLayout.address) & kOwnerBit); ++i) thrd_sleep(50);
                    a.length = static_cast<uint32_t>(ioField(next, kLayout.length));
                    memcpy(a.bytes, reinterpret_cast<void*>(msg), kIoRoom);
                    memcpy(&a.status, a.bytes + 6, 2);
                    ++next;
                    return a;
                };
                body(*c, post);
                delete c;
                delete isr;
            },
            20000000);
    }
    std::function<void()> before;                    // runs on the rig's thread before the controller is made
    std::function<void(sim::NeuvarBoard&)> onBoard;  // adds models to the board before the run
};

inline uint32_t header(uint8_t* m, uint16_t id, uint32_t length) {
    memset(m, 0, kIoRoom);
    memcpy(m + 4, &id, 2);
    m[6] = 0xEE;
    return length;
}

}  // namespace nvtest
