// The channel test image's buffer exchange: "PoolMan" on "BUF_H2T" and
// "BUF_T2H" with a luma pool (id 0) and a chroma pool (id 1). The host
// lends a luma buffer and a packet (chroma, an empty descriptor, a second
// luma buffer); a filler writes both planes of one frame and hands them to
// the host with the frame's metadata, releases the luma plane (nothing
// may leave yet) and then the chroma plane (the delivery leaves); the
// second luma buffer goes back unused.
#include "images/framework_test_channels/check_buffers.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread_mutex.h"

namespace {

constexpr unsigned long kLumaBytes = 4096, kChromaBytes = 2048;
constexpr unsigned long kLumaFill = 3000, kChromaFill = 1500;
constexpr unsigned long kPin = 5;
constexpr char kMetadata[] = "frame 1";

template <typename Pred>
bool within(int ms, Pred pred) {
    for (int i = 0; i < ms && !pred(); ++i) thrd_sleep(1000);
    return pred();
}

// The filler's plane: written through the cache, to be cleaned on handing over.
void fill(CBuffer* b, uint8_t value, unsigned long bytes) {
    // The video encoder's build wires nothing: the plane is mapped here.
    if (!kRuzBuild.mmuWiring) RuzHostWire(reinterpret_cast<uintptr_t>(b->BlockAddress(0)), bytes);
    memset(b->BlockAddress(0), value, bytes);
    b->PayloadSet(bytes);
    b->writeBackPending = true;
}

}  // namespace

void bufferExchangeCheck() {
    CEnvironment* env = CEnvironment::instance;
    const int priority = static_cast<int>(CTaskPool::BuildPriority(40));
    auto* manager = new CBufferPoolDynamicManagerSynch(
        "PoolMan", nullptr, priority, env->ChannelManagerGet("BUF_H2T"),
        static_cast<unsigned long>(env->ChannelIndexGet("BUF_H2T")), env->ChannelManagerGet("BUF_T2H"),
        static_cast<unsigned long>(env->ChannelIndexGet("BUF_T2H")), 2, false);
    const unsigned long luma[] = {kLumaBytes}, chroma[] = {kChromaBytes}, align[] = {64};
    auto* lumaPool = new CBufferPoolDynamic("LUMA", nullptr, manager, true, 0, 2, 1, luma, align, nullptr, false, true,
                                            false, false);
    auto* chromaPool = new CBufferPoolDynamic("CHROMA", nullptr, manager, true, 1, 1, 1, chroma, align, nullptr, false,
                                              true, false, false);
    CLogger::Print("fw: PoolMan: pools attached, %lu packets\n", manager->PacketCount());
    const bool lent =
        within(2000, [&] { return lumaPool->BufferInPoolGet() == 2 && chromaPool->BufferInPoolGet() == 1; });
    CLogger::Print("fw: PoolMan: %s, in flight luma %lu chroma %lu\n", lent ? "3 buffers lent" : "lendings MISSING",
                   manager->InFlight(0), manager->InFlight(1));
    CBuffer* planes[2] = {lumaPool->Get(0), chromaPool->Get(0)};
    if (!planes[0] || !planes[1]) return;
    fill(planes[0], 0x11, kLumaFill);
    fill(planes[1], 0x22, kChromaFill);
    const int given = manager->GiveAccessToHost(kPin, 2, planes, sizeof kMetadata, const_cast<char*>(kMetadata));
    planes[0]->Release(false, false);
    CLogger::Print("fw: frame given %d, luma released: %lu packets out\n", given,
                   manager->PacketCount() - manager->FreePackets());
    planes[1]->Release(false, false);
    CLogger::Print("fw: chroma released\n");
    CBuffer* unused = lumaPool->Get(0);
    if (unused) unused->Release(false, false);
    const bool back = within(2000, [&] { return manager->FreePackets() == manager->PacketCount(); });
    CLogger::Print("fw: PoolMan: packets %s, in flight luma %lu chroma %lu\n", back ? "all handed back" : "MISSING",
                   manager->InFlight(0), manager->InFlight(1));
    delete chromaPool;
    delete lumaPool;
    delete manager;
}
