// The host's "SHAREDMALLOC" for unit tests: a ring in the shared region
// answered in place inside the firmware's doorbell. Allocations come from a
// bump range with a handle each (the answer's argument); a remap answers
// the block of that handle with its size, an unknown handle 0; frees and
// unmaps (one form) are counted and answered.
#pragma once
#include <cstring>
#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "framework/channels/iop_ring.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"

namespace fwtest {

class TestChannelManager : public CChannelManager {
public:
    explicit TestChannelManager(uint32_t slots) : CChannelManager("TestChMan", nullptr, slots) {}
    void SignalManage() override {}
};

struct HostRingView {
    static constexpr const ruzhost::sRingEntryLayout& kLayout =
        kRuzChannelTable.wideEntries ? ruzhost::kEntryWide : ruzhost::kEntryNarrow;
    static uint64_t get(uint64_t ring, uint32_t i, uint32_t offset) {
        uint64_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(ring + i * ruzhost::kRingEntryBytes) + offset,
                    kLayout.wide ? 8 : 4);
        return v;
    }
    static void set(uint64_t ring, uint32_t i, uint32_t offset, uint64_t v) {
        std::memcpy(reinterpret_cast<uint8_t*>(ring + i * ruzhost::kRingEntryBytes) + offset, &v, kLayout.wide ? 8 : 4);
    }
    static void put(uint64_t ring, uint32_t i, uint64_t address, uint32_t length, uint32_t argument, bool ownerBit) {
        set(ring, i, kLayout.length, length);
        set(ring, i, kLayout.argument, argument);
        set(ring, i, kLayout.address, address | (ownerBit ? ruzhost::kOwnerBit : 0));
    }
};

struct SharedAllocHost {
    static constexpr uint32_t kDepth = 4;
    struct Block {
        uint64_t address, size;
        uint32_t handle;
    };

    SharedAllocHost(uint64_t ring, uint64_t base, uint64_t end) : ring(ring), next(base), end(end) {}

    // The ring layer, with the framework's lock, and the region mapped.
    static void initRingLayer(uint32_t* lockState) {
        IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); },
                        &ChannelInterruptLock, &ChannelInterruptUnlock, lockState, nullptr, nullptr);
        RuzHostWire(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
    }
    // Lays the ring as slot `index` of `manager`; once its task runs,
    // attach() makes the firmware's allocator over it.
    void layRing(CChannelManager& m, uint32_t index) {
        manager = &m;
        std::memset(reinterpret_cast<void*>(ring), 0, kDepth * ruzhost::kRingEntryBytes);
        m.DoorBellSet(&Answer, this);
        m.Init(index, "SHAREDMALLOC", ruzhost::kKindFirmwareRequests, reinterpret_cast<void*>(ring), kDepth);
        m.DoorBellSet(nullptr, nullptr);
    }
    void attach(uint32_t index) { shm = new CSharedMemory("SharedMemoryManager", nullptr, manager, index, 0); }
    void stop() {
        delete shm;
        shm = nullptr;
    }

    // A block the host gives out itself (a peer's, say); its handle too.
    uint64_t allocate(uint64_t bytes, uint32_t* handle) {
        const uint64_t size = (bytes + 0x3FFF) & ~uint64_t{0x3FFF};
        if (next + size > end) return 0;
        const Block b{next, size, nextHandle++};
        next += size;
        blocks.push_back(b);
        if (handle) *handle = b.handle;
        return b.address;
    }
    const Block* find(uint32_t handle) const {
        for (const Block& b : blocks)
            if (b.handle == handle) return &b;
        return nullptr;
    }

    static void Answer(void* self) {
        auto* h = static_cast<SharedAllocHost*>(self);
        using V = HostRingView;
        for (;;) {
            const uint32_t i = h->read;
            const uint64_t word = V::get(h->ring, i, V::kLayout.address);
            if (word & ruzhost::kOwnerBit) break;
            const uint64_t length = V::get(h->ring, i, V::kLayout.length);
            const uint32_t argument = static_cast<uint32_t>(V::get(h->ring, i, V::kLayout.argument));
            uint64_t answer = 0, answerLength = length;
            uint32_t answerArgument = 0;
            if (word == 0 && length) {
                h->asked.push_back({length, argument});
                answer = h->allocate(length, &answerArgument);
            } else if (word == 0) {
                const Block* b = h->find(argument);
                answer = b ? b->address : 0;
                answerLength = b ? b->size : 0;
                ++h->remaps;
            } else {
                ++h->frees;  // free or unmap: one form; the blocks stay known
            }
            V::put(h->ring, i, answer, static_cast<uint32_t>(answerLength), answerArgument, true);
            h->read = (i + 1) % kDepth;
        }
        CChannelManager::Signal(h->manager);
    }
    uint64_t ring, next, end;
    uint32_t nextHandle = 0x100, read = 0;
    unsigned remaps = 0, frees = 0;
    std::vector<Block> blocks;
    std::vector<std::pair<uint64_t, uint32_t>> asked;  // each allocation's length and argument
    CChannelManager* manager = nullptr;
    CSharedMemory* shm = nullptr;
};

// A channel manager with "SHAREDMALLOC" alone, its host and the
// firmware's allocator, for the body of a test.
struct SharedMemoryHost {
    static constexpr uint64_t kRing = ruzhost::kLocalSharedBase + 0x7000;
    SharedMemoryHost() {
        SharedAllocHost::initRingLayer(&lockState);
        alloc.layRing(channels, 0);
        channels.Spawn(CTaskPool::BuildPriority(32), -1);
        alloc.attach(0);
    }
    ~SharedMemoryHost() { alloc.stop(); }
    uint32_t lockState = 0;
    TestChannelManager channels{1};
    SharedAllocHost alloc{kRing, ruzhost::kLocalSharedBase + 0x100000,
                          ruzhost::kLocalSharedBase + ruzhost::kLocalSharedSize};
};

}  // namespace fwtest
