// "ISP" over a host request ring of 32 entries in the shared region: the
// test posts requests (messages 0x100 bytes apart) before the controller's
// task starts, then reads each entry's answer. The controller's back
// channel gets its host-shared blocks from "SHAREDMALLOC" on a manager of
// its own (no "IO_T2H": it sends nothing).
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/control/controller/isp_controller.h"
#include "framework/pools/task_pool.h"
#include "framework/tests/channel_manager_rig.h"
#include "framework/tests/shared_alloc_host.h"
#include "ziv/thread_mutex.h"

namespace camtest {

struct IspRing {
    static constexpr uint32_t kDepth = 32, kStride = 0x100;
    struct Answer {
        uint64_t word = 0, length = 0;
        std::vector<uint8_t> bytes;
    };

    // `shared`: the ring's own "SHAREDMALLOC" (a test whose back-channel
    // host gives one says false).
    bool start(bool shared = true) {
        IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        if (!RuzHostWire(ruzhost::kLocalSharedBase, 0x10000) ||
            !manager.Init(0, "IO", ruzhost::kKindHostRequests, reinterpret_cast<void*>(fwtest::kRing), kDepth) ||
            manager.Spawn(CTaskPool::BuildPriority(32), -1) != 0)
            return false;
        if (shared) sharedHost = std::make_unique<fwtest::SharedMemoryHost>();
        return true;
    }
    static uint8_t* message(uint32_t i) { return reinterpret_cast<uint8_t*>(fwtest::kMsg + kStride * i); }
    void post(uint32_t i, const uint8_t* bytes, uint32_t length, uint32_t room) {
        std::memcpy(message(i), bytes, kStride);
        fwtest::setEntryField(i, fwtest::kLayout.length, length);
        fwtest::setEntryField(i, fwtest::kLayout.argument, room);
        fwtest::setEntryField(i, fwtest::kLayout.address, fwtest::kMsg + kStride * i);
    }
    // Spawns the controller and waits (virtual time) for entry last's answer.
    bool serve(CIspController* isp, uint32_t last) {
        if (isp->SpawnTask(CTaskPool::BuildStack(4096)) != 0) return false;
        // Up to 100 ms: an endpoint unset pauses 50 ms before it answers.
        for (int k = 0; k < 10000 && !(fwtest::entryField(last, fwtest::kLayout.address) & ruzhost::kOwnerBit); ++k)
            thrd_sleep(10);
        return true;
    }
    static Answer answer(uint32_t i) {
        Answer a;
        a.word = fwtest::entryField(i, fwtest::kLayout.address);
        a.length = fwtest::entryField(i, fwtest::kLayout.length);
        a.bytes.assign(message(i), message(i) + kStride);
        return a;
    }
    fwtest::TestManager manager;
    std::unique_ptr<fwtest::SharedMemoryHost> sharedHost;
};

}  // namespace camtest
