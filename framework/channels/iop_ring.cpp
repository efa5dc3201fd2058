#include "framework/channels/iop_ring.h"

#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"

namespace {

struct sServices {
    IOPAlloc alloc;
    IOPFree free;
    IOPLock lock;
    IOPLock unlock;
    uint32_t* lockState;
    IOPCache clean;
    IOPCache invalidate;
};
sServices sIop;
uint32_t sOwnLockState;

constexpr const ruzhost::sRingEntryLayout& kLayout =
    ruzhost::channelTableLayout(RUZ_BUILD).wideEntries ? ruzhost::kEntryWide : ruzhost::kEntryNarrow;

uint8_t* entryAt(const sIOPChannel* h, int32_t index) {
    return h->ring + static_cast<size_t>(index) * ruzhost::kRingEntryBytes;
}

uint64_t loadField(const uint8_t* entry, uint32_t offset) {
    if (kLayout.wide) return *reinterpret_cast<const volatile uint64_t*>(entry + offset);
    return *reinterpret_cast<const volatile uint32_t*>(entry + offset);
}

void storeField(uint8_t* entry, uint32_t offset, uint64_t value) {
    if (kLayout.wide) *reinterpret_cast<volatile uint64_t*>(entry + offset) = value;
    else *reinterpret_cast<volatile uint32_t*>(entry + offset) = static_cast<uint32_t>(value);
}

void clean(const uint8_t* entry) {
    if (sIop.clean) sIop.clean(entry, ruzhost::kRingEntryBytes);
}
void invalidate(const uint8_t* entry) {
    if (sIop.invalidate) sIop.invalidate(entry, ruzhost::kRingEntryBytes);
}

bool ours(const sIOPChannel* h, const uint8_t* entry) {
    return ((loadField(entry, kLayout.address) ^ static_cast<uint64_t>(h->mode)) & ruzhost::kOwnerBit) == 0;
}

uint64_t otherSide(const sIOPChannel* h) { return static_cast<uint64_t>(h->mode ^ 1) & ruzhost::kOwnerBit; }

void barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

struct sRingLock {
    uint32_t* state = sIop.lockState ? sIop.lockState : &sOwnLockState;
    sRingLock() {
        if (sIop.lock) sIop.lock(state);
    }
    ~sRingLock() {
        if (sIop.unlock) sIop.unlock(state);
    }
};

void ring(const sIOPChannel* h) {
    if (h->doorbell) h->doorbell(h->doorbellArg);
}

int32_t advance(const sIOPChannel* h, int32_t index) {
    return static_cast<int32_t>((static_cast<uint32_t>(index) + 1) % h->depth);
}

}  // namespace

extern "C" {

void IOProcessorInit(IOPAlloc alloc, IOPFree free, IOPLock lock, IOPLock unlock, uint32_t* lockState,
                     IOPCache cacheClean, IOPCache cacheInvalidate) {
    sIop = {alloc, free, lock, unlock, lockState, cacheClean, cacheInvalidate};
}

int32_t IOProcessorModeOfKind(uint32_t kind) {
    return kind == ruzhost::kKindOneWay             ? kIOPModeOneWay
           : kind == ruzhost::kKindFirmwareRequests ? kIOPModeSend
                                                    : kIOPModeReceive;
}

sIOPChannel* IOProcessorChannelCreate(int32_t mode, void* ringMemory, uint32_t depth, IOPDoorbell doorbell,
                                      void* doorbellArg) {
    if (!sIop.alloc || !ringMemory || depth == 0 || depth > 0x7FFFFFFF) return nullptr;
    if (mode != kIOPModeReceive && mode != kIOPModeSend && mode != kIOPModeOneWay) return nullptr;
    auto* h = static_cast<sIOPChannel*>(sIop.alloc(1, sizeof(sIOPChannel)));
    if (!h) return nullptr;
    *h = {doorbell, doorbellArg, mode, depth, static_cast<uint8_t*>(ringMemory), -1, -1, 0, 0};
    // Every entry starts with its owner bit on the side that posts into
    // it: a receive ring's entries belong to the host until it posts, so
    // an entry the host never handed over is not taken as a request.
    const uint64_t initial = mode == kIOPModeReceive ? ruzhost::kOwnerBit : static_cast<uint64_t>(mode);
    if (mode == kIOPModeReceive) h->readIndex = 0;
    else h->writeIndex = 0;
    for (uint32_t i = 0; i < depth; ++i) {
        uint8_t* e = entryAt(h, static_cast<int32_t>(i));
        storeField(e, kLayout.length, 0);
        storeField(e, kLayout.argument, 0);
        storeField(e, kLayout.address, initial);
        clean(e);
    }
    barrier();
    return h;
}

void IOProcessorChannelDelete(sIOPChannel* handle) {
    if (handle && sIop.free) sIop.free(handle);
}

int IOProcessorChannelSend(sIOPChannel* h, uint64_t message, uint32_t length, uint32_t argument) {
    if (!h || h->mode == kIOPModeOneWay) return -1;
    {
        sRingLock lock;
        if (h->writeIndex < 0) return -1;
        uint8_t* e = entryAt(h, h->writeIndex);
        storeField(e, kLayout.length, length);
        storeField(e, kLayout.argument, argument);
        barrier();
        storeField(e, kLayout.address, (message & ~(ruzhost::kOwnerBit | ruzhost::kOneWayBit)) | otherSide(h));
        barrier();
        clean(e);
        if (h->readIndex < 0) h->readIndex = h->writeIndex;
        h->writeIndex = advance(h, h->writeIndex);
        if (h->writeIndex == h->readIndex) h->writeIndex = -1;
        ++h->sent;
    }
    ring(h);
    return 0;
}

int IOProcessorChannelReceive(sIOPChannel* h, uint64_t* message, uint32_t* length, uint32_t* argument) {
    if (!h || h->mode == kIOPModeOneWay || !message || !length || !argument) return -1;
    sRingLock lock;
    if (h->readIndex < 0) return -1;
    uint8_t* e = entryAt(h, h->readIndex);
    invalidate(e);
    if (!ours(h, e)) return -1;
    barrier();
    *message = loadField(e, kLayout.address) & ~(ruzhost::kOwnerBit | ruzhost::kOneWayBit);
    *length = static_cast<uint32_t>(loadField(e, kLayout.length));
    *argument = static_cast<uint32_t>(loadField(e, kLayout.argument));
    if (h->writeIndex < 0) h->writeIndex = h->readIndex;
    h->readIndex = advance(h, h->readIndex);
    if (h->readIndex == h->writeIndex) h->readIndex = -1;
    ++h->received;
    return 0;
}

int IOProcessorChannelUnidirectionalSend(sIOPChannel* h, uint64_t message, uint32_t length, uint32_t argument) {
    if (!h || h->mode != kIOPModeOneWay) return -1;
    {
        sRingLock lock;
        if (h->writeIndex < 0) return -1;
        uint8_t* e = entryAt(h, h->writeIndex);
        invalidate(e);
        if (!ours(h, e)) return -1;  // not given back yet: the ring is full
        storeField(e, kLayout.length, length);
        storeField(e, kLayout.argument, argument);
        barrier();
        storeField(e, kLayout.address, (message & ~ruzhost::kOwnerBit) | ruzhost::kOneWayBit);
        barrier();
        clean(e);
        h->writeIndex = advance(h, h->writeIndex);
        ++h->sent;
    }
    ring(h);
    return 0;
}

int IOProcessorChannelUnidirectionalReceive(sIOPChannel* h, uint64_t* message, uint32_t* length, uint32_t* argument) {
    if (!h || !message || !length || !argument) return -1;
    sRingLock lock;
    int32_t index = h->readIndex < 0 ? 0 : h->readIndex;
    uint8_t* e = entryAt(h, index);
    invalidate(e);
    if (!ours(h, e)) return -1;
    const uint64_t word = loadField(e, kLayout.address);
    *message = word & ~(ruzhost::kOwnerBit | ruzhost::kOneWayBit);
    *length = static_cast<uint32_t>(loadField(e, kLayout.length));
    *argument = static_cast<uint32_t>(loadField(e, kLayout.argument));
    storeField(e, kLayout.address, otherSide(h));
    clean(e);
    h->readIndex = advance(h, index);
    ++h->received;
    return 0;
}

int IOProcessorChannelMessageAvailable(sIOPChannel* h) {
    if (!h || h->mode == kIOPModeOneWay) return 0;
    sRingLock lock;
    if (h->readIndex < 0) return 0;
    uint8_t* e = entryAt(h, h->readIndex);
    invalidate(e);
    return ours(h, e) ? 1 : 0;
}

void IOProcessorChannelStats(sIOPChannel* h, uint32_t* sent, uint32_t* received, int32_t* readIndex,
                             int32_t* writeIndex) {
    if (!h) return;
    sRingLock lock;
    if (sent) *sent = h->sent;
    if (received) *received = h->received;
    if (readIndex) *readIndex = h->readIndex;
    if (writeIndex) *writeIndex = h->writeIndex;
}

void IOProcessorRingDoorbellAgain(sIOPChannel* h) {
    if (h) ring(h);
}

void IOProcessorChannelDoorbellSet(sIOPChannel* h, IOPDoorbell doorbell, void* doorbellArg) {
    if (!h) return;
    sRingLock lock;
    h->doorbell = doorbell;
    h->doorbellArg = doorbellArg;
}

}  // extern "C"
