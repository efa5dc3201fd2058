// A host for the neural-engine tests: "SHAREDMALLOC" and "IO_T2H" rings in
// host-shared memory on one channel manager, with a host thread that
// answers allocations from a region of its own and returns back-channel
// messages (all of them, or only when a test lets it). The firmware side
// gets a CSharedMemory on the first ring.
#pragma once
#include <string.h>

#include <functional>
#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "framework/channels/iop_ring.h"
#include "framework/core/ruz_lock.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "testing/harness.h"
#include "ziv/thread_mutex.h"

namespace nvtest {

using namespace ruzhost;

class HostChannels {
public:
    static constexpr uint64_t kRings = kLocalSharedBase + 0x200000;
    static constexpr uint32_t kAllocDepth = 8, kT2hDepth = 32;
    static constexpr uint64_t kAllocBase = kLocalSharedBase + 0x210000;
    static constexpr uint64_t kAllocEnd = kLocalSharedBase + kLocalSharedSize;

    struct Message {
        uint64_t address;
        uint32_t length, room;
    };

    HostChannels() {
        IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        RuzHostWire(kLocalSharedBase, kLocalSharedSize);
        memset(reinterpret_cast<void*>(kRings), 0, 0x10000);
        manager_.Init(0, "SHAREDMALLOC", kKindFirmwareRequests, ring(0), kAllocDepth);
        manager_.Init(1, "IO_T2H", kKindFirmwareRequests, ring(1), kT2hDepth);
        manager_.Spawn(CTaskPool::BuildPriority(32), -1);
        ruzMutexInit(&lock_);
        shared_ = new CSharedMemory("SharedMemoryManager", nullptr, &manager_, 0, 0);
        self = this;
        host_ = ziv_test::spawn("host", &HostLoop, 31, nullptr, 16 * 1024);
    }
    ~HostChannels() {
        stop_ = true;
        thrd_sleep(1000);
        delete shared_;
        self = nullptr;
    }
    CChannelManager* manager() { return &manager_; }
    // Whether the host gives back-channel messages back as they come.
    void returnAll(bool on) { returnAll_ = on; }
    // Answers every allocation at `address` from now on (0: from the
    // region again), so a test can take more blocks than the region holds.
    void allocateAllAt(uint64_t address) { allocAt_ = address; }
    // Gives the oldest held back-channel message back, if any; with a key
    // of its own written over the message's when `key` is not 0.
    bool returnOne(uint32_t key = 0) {
        Message m;
        {
            CScopedLock lock(&lock_);
            if (held_.empty()) return false;
            m = held_.front();
            held_.erase(held_.begin());
        }
        if (key) memcpy(reinterpret_cast<void*>(m.address), &key, 4);
        giveBack(m);
        return true;
    }
    std::vector<Message> seen() {
        CScopedLock lock(&lock_);
        return seen_;
    }
    // Called on the host's thread with every back-channel message as it
    // arrives, before it is given back (its slot may be reused after).
    void onSeen(std::function<void(const Message&)> fn) {
        CScopedLock lock(&lock_);
        onSeen_ = std::move(fn);
    }
    // Drops what was seen so far (a long run checks each step's own).
    void forget() {
        CScopedLock lock(&lock_);
        seen_.clear();
    }

    static HostChannels* self;

private:
    class Manager : public CChannelManager {
    public:
        Manager() : CChannelManager("TestHostMan", nullptr, 2) {}
        void SignalManage() override {}
    };
    static void* ring(uint32_t i) { return reinterpret_cast<void*>(kRings + i * 0x4000); }
    static uint8_t* entry(uint32_t ringIndex, uint32_t i) {
        return static_cast<uint8_t*>(ring(ringIndex)) + i * kRingEntryBytes;
    }
    static uint64_t get(uint8_t* e, uint32_t off) {
        const auto& l = kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow;
        uint64_t v = 0;
        memcpy(&v, e + off, l.wide ? 8 : 4);
        return v;
    }
    static void set(uint8_t* e, uint32_t off, uint64_t v) {
        const auto& l = kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow;
        memcpy(e + off, &v, l.wide ? 8 : 4);
    }
    static const sRingEntryLayout& layout() { return kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow; }

    void giveBack(const Message& m) {
        uint8_t* e = entry(1, m.room);  // the entry index travels in `room` while held
        set(e, layout().address, m.address | kOwnerBit);
        CChannelManager::Signal(&manager_);
    }

    static void HostLoop(void*) {
        HostChannels* h = self;
        while (!h->stop_) {
            h->serveAllocations();
            h->serveT2h();
            thrd_sleep(50);
        }
        ziv_test::park();
    }

    void serveAllocations() {
        bool any = false;
        for (;;) {
            uint8_t* e = entry(0, allocRead_);
            const uint64_t word = get(e, layout().address);
            if (word & kOwnerBit) break;
            const uint64_t length = get(e, layout().length);
            uint64_t answer = 0;
            if (word == 0 && length) {
                const uint64_t bytes = (length + 0xFFF) & ~uint64_t{0xFFF};
                if (allocAt_) {
                    answer = allocAt_;
                } else if (allocNext_ + bytes <= kAllocEnd) {
                    answer = allocNext_;
                    allocNext_ += bytes;
                }
            }
            set(e, layout().argument, 0);
            set(e, layout().address, answer | kOwnerBit);
            allocRead_ = (allocRead_ + 1) % kAllocDepth;
            any = true;
        }
        if (any) CChannelManager::Signal(&manager_);
    }

    void serveT2h() {
        for (;;) {
            uint8_t* e = entry(1, t2hRead_);
            const uint64_t word = get(e, layout().address);
            if (word & kOwnerBit) break;
            Message m{word & ~(kOwnerBit | kOneWayBit), static_cast<uint32_t>(get(e, layout().length)), t2hRead_};
            {
                CScopedLock lock(&lock_);
                seen_.push_back(m);
                if (onSeen_) onSeen_(m);
                // Held until the test gives it back, unless every message goes back.
                held_.push_back(m);
            }
            t2hRead_ = (t2hRead_ + 1) % kT2hDepth;
        }
        while (returnAll_ && returnOne()) {}
    }

    Manager manager_;
    CSharedMemory* shared_ = nullptr;
    _ziv_thread* host_ = nullptr;
    volatile bool stop_ = false, returnAll_ = true;
    uint32_t allocRead_ = 0, t2hRead_ = 0;
    uint64_t allocNext_ = kAllocBase;
    volatile uint64_t allocAt_ = 0;
    _ruz_mutex lock_;
    std::vector<Message> seen_, held_;
    std::function<void(const Message&)> onSeen_;
};

inline HostChannels* HostChannels::self;

}  // namespace nvtest
