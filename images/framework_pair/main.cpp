// The framework pair images: the camera build and the neural-engine build,
// each in its own simulation, sharing DRAM and a cross-core doorbell
// (sim/host/pair_runner.h). Both boot the framework's start-up and a media
// bus manager "DMBusManager" over one endpoint of two rings in the shared
// region; the neural engine owns (initialises) the rings, the camera waits
// for their headers before it sets its side. The bus's blocks come from
// each side's host allocator, answered locally from its part of the region
// (framework/sharedmem/shared_region_host.h).
//
// The camera pings, then allocates 32 blocks one after the other (each
// remapped by the peer; the 33rd remap request travels past the ring's end,
// so it wraps with a marker), sends a buffer of block 0 to SAP 5, frees
// block 0 while the peer still holds that buffer, allocates once more (the
// peer's remote table is full: refused with status 1) and says "done" on
// SAP 6. The neural engine reports what reached SAP 5, unsets its endpoint
// (DRAINING, since it holds the buffer) and gives the buffer back, which
// drains the endpoint to IDLE.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/boot/fake_channels.h"
#include "framework/boot/handshake.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/ipc/media_bus.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/object/object.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/sharedmem/shared_region_host.h"
#include "images/framework_pair/layout.h"
#include "images/framework_test/platform.h"
#include "ziv/log_format.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

using namespace fwtest;

namespace {

using namespace fwpair;

// The doorbell block's registers and the kernel's number of its line.
constexpr unsigned long kDoorbellRing = kDoorbellBase, kDoorbellAcknowledge = kDoorbellBase + 8;
constexpr unsigned kDoorbellInterrupt = 0x10000 + kDoorbellLine;
constexpr unsigned kBlocks = 32;
constexpr unsigned kFrameSap = 5, kDoneSap = 6;

const bool kCamera = kRuzBuild.build == eRuzBuildCamera;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    ZIV_vformat(line, sizeof line, format, args);
    va_end(args);
    CLogger::Print("fw: %s\n", line);
}

uint8_t* gShared;
CDMediaBusManager* gBus;
_ziv_semaphore sMainDone;

template <typename Holds>
bool waitFor(Holds holds, int tries = 2000) {
    for (int i = 0; i < tries; ++i) {
        if (holds()) return true;
        thrd_sleep(100);
    }
    return false;
}

uint32_t word(uint64_t offset) {
    uint32_t v;
    memcpy(&v, gShared + offset, 4);
    return v;
}

int setEndpoint() {
    const uint64_t in = kCamera ? kRingNeuralToCamera : kRingCameraToNeural;
    const uint64_t out = kCamera ? kRingCameraToNeural : kRingNeuralToCamera;
    return gBus->IpcEndpointSet(0, reinterpret_cast<uintptr_t>(gShared + in), kRingBytes,
                                reinterpret_cast<uintptr_t>(gShared + out), kRingBytes, kDoorbellRing, 1,
                                kDoorbellInterrupt, kDoorbellAcknowledge, 1);
}

void cameraScript() {
    // The peer owns the rings: its headers must be there before this side reads them.
    const bool ready = waitFor(
        [] { return word(kRingNeuralToCamera + 4) == 0x00070000u && word(kRingCameraToNeural + 4) == 0x00070000u; });
    say("camera: the peer's ring headers %s", ready ? "are there" : "never came");
    if (!ready) return;
    say("camera: endpoint set %d", setEndpoint());
    gBus->PropertyWrite(1, 1);
    waitFor([] { return gBus->Acked() >= 1; });
    say("camera: ping answered (%llu acknowledged)", static_cast<unsigned long long>(gBus->Acked()));
    void* blocks[kBlocks] = {};
    unsigned items[kBlocks] = {}, handles[kBlocks] = {};
    unsigned allocated = 0;
    for (unsigned i = 0; i < kBlocks; ++i) {
        const uint64_t want = gBus->Acked() + 1;
        if (gBus->IpcSharedMemoryMalloc(0, 4096, items[i], handles[i], blocks[i]) == 0 && blocks[i]) ++allocated;
        waitFor([want] { return gBus->Acked() >= want; });
    }
    say("camera: %u blocks allocated, %llu answers in; the local table holds %u", allocated,
        static_cast<unsigned long long>(gBus->Acked()), gBus->Endpoint(0).localCount);
    const uint64_t data = kRingCameraToNeural + 192;
    say("camera: outgoing ring write offset %u, wrap marker at 3968 with length %u", word(kRingCameraToNeural + 128),
        word(data + 3968 + 4));

    memcpy(static_cast<uint8_t*>(blocks[0]) + 128, "frame 1", 8);
    void* address = static_cast<uint8_t*>(blocks[0]) + 128;
    unsigned long size = 256;
    uint64_t want = gBus->Acked() + 1;
    gBus->SendBufMsg(0, kFrameSap, const_cast<char*>("inline"), 6, 1, &address, &size, &items[0]);
    waitFor([want] { return gBus->Acked() >= want; });
    say("camera: buffer of block 0 sent to SAP %u", kFrameSap);

    want = gBus->Acked() + 2;
    gBus->IpcSharedMemoryFree(0, blocks[0], items[0]);
    unsigned item = 0, handle = 0;
    void* again = nullptr;
    gBus->IpcSharedMemoryMalloc(0, 4096, item, handle, again);
    waitFor([want] { return gBus->Acked() >= want; });
    say("camera: block 0 freed and one more allocated (item %u); %llu answers in", item,
        static_cast<unsigned long long>(gBus->Acked()));

    want = gBus->Acked() + 1;
    gBus->SendBufMsg(0, kDoneSap, const_cast<char*>("done"), 4, 0, nullptr, nullptr, nullptr);
    waitFor([want] { return gBus->Acked() >= want; });
    say("camera: done sent; %llu acknowledged, %llu requests processed, %llu failed",
        static_cast<unsigned long long>(gBus->Acked()), static_cast<unsigned long long>(gBus->Processed()),
        static_cast<unsigned long long>(gBus->Failed()));
}

struct sReceived {
    sCDMediaBusManagerRecvBufMsg record;
    char inline_[16];
    char content[16];
    volatile int frames;
    volatile int done;
};
sReceived gReceived;

int onFrame(sCDMediaBusManagerRecvBufMsg* msg, unsigned int, void* data, unsigned int dataLength, void*) {
    gReceived.record = *msg;
    memset(gReceived.inline_, 0, sizeof gReceived.inline_);
    if (data) memcpy(gReceived.inline_, data, dataLength < 15 ? dataLength : 15);
    if (msg->count && msg->address[0]) memcpy(gReceived.content, reinterpret_cast<void*>(msg->address[0]), 8);
    gReceived.frames = gReceived.frames + 1;
    return 0;
}

int onDone(sCDMediaBusManagerRecvBufMsg*, unsigned int, void*, unsigned int, void*) {
    gReceived.done = 1;
    return 0;
}

const char* stateName(eCDMediaBusManagerEndPointCBState s) {
    return s == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE       ? "IDLE"
           : s == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING  ? "RUNNING"
           : s == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING ? "DRAINING"
                                                               : "?";
}

void neuralScript() {
    gBus->RegSAP(0, kFrameSap, &onFrame, nullptr);
    gBus->RegSAP(0, kDoneSap, &onDone, nullptr);
    say("neural engine: endpoint set %d, rings initialised", setEndpoint());
    if (!waitFor([] { return gReceived.done != 0; }, 20000)) {
        say("neural engine: the camera never said done");
        return;
    }
    const sCDMediaBusManagerRecvBufMsg& r = gReceived.record;
    say("neural engine: SAP %u got %u buffer(s) on endpoint %u: %llu bytes, item 0x%x, \"%s\" inline, \"%s\" in it",
        r.sap, r.count, r.endpoint, static_cast<unsigned long long>(r.size[0]), r.item[0], gReceived.inline_,
        gReceived.content);
    const CDMediaBusManager::sEndpoint& e = gBus->Endpoint(0);
    unsigned kept = 0;
    for (const CDMediaBusManager::sItem& it : e.remote)
        if (it.used && it.refCount == 0 && it.held) ++kept;
    say("neural engine: %u remote blocks, %u unmapped by the peer but held; %llu requests, %llu failed", e.remoteCount,
        kept, static_cast<unsigned long long>(gBus->Processed()), static_cast<unsigned long long>(gBus->Failed()));
    eCDMediaBusManagerEndPointCBState state{};
    gBus->IpcEndpointUnset(0);
    gBus->GetEndPointState(0, state);
    say("neural engine: unset while the buffer is held: %s", stateName(state));
    void* address = reinterpret_cast<void*>(r.address[0]);
    unsigned long size = r.size[0];
    unsigned item = r.item[0];
    gBus->SendBufMsg(0, kFrameSap, nullptr, 0, 1, &address, &size, &item);
    gBus->GetEndPointState(0, state);
    say("neural engine: buffer given back: %s, %u remote blocks", stateName(state), gBus->Endpoint(0).remoteCount);
}

// MAIN is the manager's one commanding task, from its start on.
void mainTask() {
    CTaskPool::instance->InqTaskArg(nullptr);
    gBus = new CDMediaBusManager("DMBusManager", nullptr, static_cast<int>(CTaskPool::BuildPriority(40)), 80, !kCamera,
                                 true);
    gBus->Start();
    if (kCamera) cameraScript();
    else neuralScript();
    CTaskPool::instance->Terminate(nullptr);
    ZIV_semaphore_signal(&sMainDone);
}

void notCalled(void*) {}

// No host driver here: both ends of the channels are local, and this
// side's host end of "SHAREDMALLOC" places blocks in its part of the
// shared region, where the peer's host end finds them by their handles.
bool startSharedMemory() {
    const unsigned long priority = CTaskPool::BuildPriority(41);
    if (FakeChannelCreate(nullptr, priority, priority) != 0) return false;
    const size_t page = CMMU::wiringPageSize ? CMMU::wiringPageSize : 4096;
    const CSharedRegionBlocks blocks(gShared, kPairBytes, kBlockTable, kCamera ? kCameraArena : kNeuralArena,
                                     kArenaBytes, page);
    new CSharedRegionHost("SharedRegionHost", nullptr, FakeChannelManagerHostGet("SHAREDMALLOC"),
                          FakeChannelIndexHostGet("SHAREDMALLOC"), blocks);
    new CSharedMemory("SharedMemoryManager", nullptr, FakeChannelManagerTargetGet("SHAREDMALLOC"),
                      FakeChannelIndexTargetGet("SHAREDMALLOC"), 0);
    return CSharedMemory::instance != nullptr && blocks.Usable();
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CMMU* mmu = new CMMU("MMUManager", nullptr, true, true);
    new CLogger(&consoleVPrint, &ZIV_vformat);
    CObject::infoOutputterDefault = &CLogger::Print;
    const uint64_t ramPhys = kCamera ? kCameraRam : kNeuralRam;
    void* ram = mapRam(ramPhys, kRamBytes);
    if (ram) _ruzHeapInit(ram, kRamBytes - kCoredumpBytes);
    mmu->InitLogger();
    const uint32_t affinity[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t cpu0[] = {1};
    ZIV_thread_create_with_attributes("System Thread", &notCalled, nullptr, nullptr, 0, 1, 1, affinity, cpu0);
    ZIV_enable_all_interrupts();
    ruzPoolsCreate(kRuzBuild.pools, nullptr);

    // The region both sides map (their host-shared region), at its own
    // address, as the host allocator's answers name it.
    RuzOwnRamSet(ramPhys, kRamBytes);
    RuzSharedRegionSet(kPairPhys, kPairBytes);
    if (!RuzHostWire(kPairPhys, kPairBytes)) {
        say("%s: the shared region is not mapped", kRuzBuild.imageName);
        return 0;
    }
    gShared = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kPairPhys));
    if (!startSharedMemory()) {
        say("%s: no host allocator", kRuzBuild.imageName);
        return 0;
    }
    say("%s side up: RAM 0x%llx, shared region 0x%llx", kCamera ? "camera" : "neural engine",
        static_cast<unsigned long long>(ramPhys), static_cast<unsigned long long>(kPairPhys));

    ZIV_semaphore_init(&sMainDone);
    _ziv_thread* mainThread = CTaskPool::instance->Spawn("MAIN", 64, 1024, &mainTask, nullptr, true);
    if (mainThread) ZIV_semaphore_wait(&sMainDone);
    say("%s side done", kCamera ? "camera" : "neural engine");
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
