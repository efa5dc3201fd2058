#include "framework/boot/handshake.h"

#include <stdio.h>
#include <string.h>

#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_table.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu_glue.h"
#include "framework/object/object.h"
#include "framework/platform/managers.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"

using namespace ruzhost;

static_assert(kRuzMagic == kHandshakeWord, "one word: the object magic is the handshake word");

namespace {

struct sMapRecord {
    const char* name;
    CChannelManager* manager;
    unsigned long index;
};
sMapRecord* sMap;
uint32_t sMapCount;
uint32_t sLockState;

uint32_t reg(uint32_t r) { return CGPIOManager::instance->Read(r); }
void setReg(uint32_t r, uint32_t v) { CGPIOManager::instance->Write(r, v); }
void progress(uint32_t step) {
    if (kRuzBuild.build == eRuzBuildNeuralEngine) setReg(kRegCoredumpReady, step);
}

bool inShared(uint64_t base, uint64_t bytes) {
    return base >= sys_shared_base && bytes <= sys_shared_size && base - sys_shared_base <= sys_shared_size - bytes;
}

bool wire(uint64_t p, uint64_t bytes) { return RuzHostWire(p, bytes); }

}  // namespace

bool RuzInSharedRegion(uint64_t address, uint64_t length) { return inShared(address, length); }

// Host-shared pages over [p, p + bytes), at their own address.
bool RuzHostWire(uint64_t p, uint64_t bytes) {
    const uint64_t page = _ruzMMUGetPageSize() ? _ruzMMUGetPageSize() : 4096;
    const uint64_t start = p & ~(page - 1);
    const uint64_t end = (p + bytes + page - 1) & ~(page - 1);
    const _sMemInfo info = {eRuzMemHostShared, 0};
    const ziv_status_t st = _ruzMMUWire(reinterpret_cast<void*>(start), start, end - start, &info);
    return st == ZIV_ST_OK || st == 0x8000000Du;  // already mapped
}

namespace {

uint32_t word(uint64_t block, uint32_t index) {
    const auto* p = reinterpret_cast<const volatile uint32_t*>(block);
    return p[index];
}

void* zeroedAlloc(size_t count, size_t size) { return _ruzCalloc(count, size); }
void heapFree(void* p) { _ruzFree(p); }

}  // namespace

// Every build takes ruzSLock (which masks interrupts): the video-encoder
// and neural-engine kernels run two CPUs here, so masking alone would not
// keep the other CPU out. State 0: this CPU already held it.
void ChannelInterruptLock(uint32_t* state) { *state = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK ? 1 : 0; }

void ChannelInterruptUnlock(uint32_t* state) {
    if (*state == 1) ZIV_spinlock_unlock(&ruzSLock);
}

void ruzCacheFlush(const void* p, size_t length) { ZIV_cache_clean(p, length); }
void ruzCacheInvalidate(const void* p, size_t length) { ZIV_dcache_invalidate(p, length); }

const char* RuzBootBlockCheck(const uint32_t* w, uint64_t blockAddress) {
    if ((blockAddress & 3) || !inShared(blockAddress, kBootBlockMappedBytes)) return "boot block outside the shared region";
    if (w[kBootSharedSize] == 0 || !inShared(w[kBootSharedBase], w[kBootSharedSize]))
        return "shared region outside the system's";
    const uint64_t area = w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
    if (!inShared(w[kBootTableAddress], area)) return "channel table outside the shared region";
    if (w[kBootExtraHeapSize] && !inShared(w[kBootExtraHeapBase], w[kBootExtraHeapSize]))
        return "extra heap outside the shared region";
    if (w[kBootLogBuffer]) {
        const uint32_t bytes = w[kBootLogBytes], slot = w[kBootLogRecordBytes];
        if (!inShared(w[kBootLogBuffer], bytes) || slot < 8 || bytes / 2 < slot) return "log buffer refused";
    }
    return nullptr;
}

namespace {

// The video encoder's exchange step: ring the host on doorbell bit 0 and
// wait (without a time-out) for its doorbell bit 0.
void doorbellExchange() {
    CIPIManager::instance->Set(0);
    while (!CIPIManager::instance->Pending(0)) {
    }
    CIPIManager::instance->Clear(0);
}

uint64_t reg64() { return reg(0) | static_cast<uint64_t>(reg(1)) << 32; }
void setReg64(uint64_t v) {
    setReg(0, static_cast<uint32_t>(v));
    setReg(1, static_cast<uint32_t>(v >> 32));
}

// The doorbell-driven handshake: no registers 4 and 7, 64-bit addresses
// in registers 0 and 1, and a boot block of its own layout.
int doorbellHandshake(CObject* parent, unsigned long priority, uint64_t extraHeapMinimum, sRuzBootInfo* info,
                      uint32_t* bootArgCount) {
    IOProcessorInit(&zeroedAlloc, &heapFree, &ChannelInterruptLock, &ChannelInterruptUnlock, &sLockState, nullptr,
                    nullptr);
    if (bootArgCount) *bootArgCount = 0;
    setReg(kRegChannelCount, kChannelCount);
    setReg(kRegTableBytes, kRuzChannelTable.areaBytes);
    setReg(kRegEntryBytes, kChannelEntryBytes);
    setReg(kRegExtraHeap, static_cast<uint32_t>(extraHeapMinimum));
    doorbellExchange();
    const uint64_t area = reg64();
    const uint32_t areaBytes = reg(2);
    if (areaBytes < kRuzChannelTable.areaBytes || !inShared(area, areaBytes) || !wire(area, areaBytes)) {
        CLogger::Print("ERR: channel table area 0x%llx (%u bytes) refused\n", static_cast<unsigned long long>(area),
                       areaBytes);
        return -1;
    }
    setReg64(area);  // taken as given: the shared region is mapped at its own address
    doorbellExchange();
    const uint64_t block = reg64();
    constexpr uint32_t kWords = 21;
    if ((block & 3) || !inShared(block, 4 * kWords) || !wire(block, 4 * kWords)) {
        CLogger::Print("ERR: boot block at 0x%llx refused: outside the shared region\n",
                       static_cast<unsigned long long>(block));
        return -1;
    }
    const uint64_t table = word(block, 2) | static_cast<uint64_t>(word(block, 3)) << 32;
    const uint64_t extra = word(block, 7) | static_cast<uint64_t>(word(block, 8)) << 32;
    const uint32_t extraBytes = word(block, 9);
    if (!inShared(table, kRuzChannelTable.areaBytes) || (extraBytes && !inShared(extra, extraBytes))) {
        CLogger::Print("ERR: boot block at 0x%llx refused: table or extra heap outside the shared region\n",
                       static_cast<unsigned long long>(block));
        return -1;
    }
    *info = {};
    info->tableAddress = table;
    info->sharedBase = sys_shared_base;
    info->sharedSize = sys_shared_size;
    info->extraHeapSize = extraBytes;
    info->extraHeapBase = extraBytes ? extra : 0;
    info->platformId = word(block, 10);
    if (!wire(table, kRuzChannelTable.areaBytes)) return -1;
    uint8_t* laid = ChannelTableCreate(reinterpret_cast<void*>(static_cast<uintptr_t>(table)));
    if (RealChannelCreate(parent, kChannelCount, laid, false, priority) != 0) return -1;
    setReg64(reinterpret_cast<uintptr_t>(laid));
    CIPIManager::instance->Set(0);
    return 0;
}

}  // namespace

int RealChannelCreateTarget(CObject* parent, unsigned long priority, uint64_t extraHeapMinimum, sRuzBootInfo* info,
                            uint32_t* bootArgs, uint32_t* bootArgCount, uint32_t handshakeFlag) {
    if (kRuzBuild.build == eRuzBuildVideoEncoder)
        return doorbellHandshake(parent, priority, extraHeapMinimum, info, bootArgCount);
    IOProcessorInit(&zeroedAlloc, &heapFree, &ChannelInterruptLock, &ChannelInterruptUnlock, &sLockState,
                    &ruzCacheFlush, &ruzCacheInvalidate);
    const uint32_t capacity = bootArgs ? *bootArgCount : 0;
    if (bootArgCount) *bootArgCount = 0;
    setReg(kRegChannelCount, kChannelCount);
    setReg(kRegTableBytes, kRuzChannelTable.areaBytes);
    setReg(kRegEntryBytes, kChannelEntryBytes);
    setReg(kRegExtraHeap, static_cast<uint32_t>(extraHeapMinimum));
    setReg(kRegFlag, handshakeFlag);
    setReg(kRegHandshake, kHandshakeWord);
    while (reg(kRegHandshake) != kHandshakeAnswer) {
    }
    const uint64_t block = reg(kRegChannelCount);
    progress(1);

    // Only words 0..15 are read before they are checked; the boot
    // arguments only as far as the shared region holds them.
    uint32_t w[16] = {};
    if ((block & 3) || !inShared(block, kBootBlockMappedBytes) || !wire(block, kBootBlockMappedBytes)) {
        CLogger::Print("ERR: boot block at 0x%llx refused: outside the shared region\n",
                       static_cast<unsigned long long>(block));
        return -1;
    }
    for (uint32_t i = 0; i < 16; ++i) w[i] = word(block, i);
    progress(2);
    if (const char* why = RuzBootBlockCheck(w, block)) {
        CLogger::Print("ERR: boot block at 0x%llx refused: %s\n", static_cast<unsigned long long>(block), why);
        return -1;
    }
    progress(3);
    *info = {};
    info->physicalBase = w[kBootPhysBase];
    info->tableAddress = w[kBootTableAddress];
    info->sharedBase = w[kBootSharedBase];
    info->sharedSize = w[kBootSharedSize];
    info->extraHeapSize = w[kBootExtraHeapSize];
    info->extraHeapBase = info->extraHeapSize ? w[kBootExtraHeapBase] : 0;
    info->platformId = w[kBootPlatformId];
    info->logBuffer = w[kBootLogBuffer];
    info->logSize = w[kBootLogBytes];
    info->logRecordSize = w[kBootLogRecordBytes];
    progress(4);

    uint32_t copied = w[kBootArgCount] < capacity ? w[kBootArgCount] : capacity;
    const uint64_t argsAt = block + kBootBlockMappedBytes;
    if (copied && (!inShared(argsAt, 4ull * copied) || !wire(argsAt, 4ull * copied))) {
        CLogger::Print("ERR: boot arguments past the shared region: none taken\n");
        copied = 0;
    }
    for (uint32_t i = 0; i < copied; ++i) bootArgs[i] = word(argsAt, i);
    if (bootArgCount) *bootArgCount = copied;
    info->bootArgCount = copied;
    progress(5);
    progress(6);

    const uint64_t area = w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
    if (!wire(info->tableAddress, area)) {
        CLogger::Print("ERR: channel table area at 0x%llx could not be mapped\n",
                       static_cast<unsigned long long>(info->tableAddress));
        return -1;
    }
    progress(7);
    uint8_t* table = ChannelTableCreate(reinterpret_cast<void*>(info->tableAddress));
    progress(8);
    if (RealChannelCreate(parent, kChannelCount, table, false, priority) != 0) return -1;
    progress(9);
    setReg(kRegChannelCount, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table)));
    setReg(kRegHandshake, kHandshakeWord);
    return 0;
}

int RealChannelCreate(CObject* parent, uint32_t count, uint8_t* table, bool flag, unsigned long priority) {
    sMap = static_cast<sMapRecord*>(_ruzCalloc(count, sizeof(sMapRecord)));
    auto* descriptors = static_cast<sChannelDescriptor*>(_ruzCalloc(count, sizeof(sChannelDescriptor)));
    auto* taken = static_cast<uint8_t*>(_ruzCalloc(count, 1));
    if (!sMap || !descriptors || !taken) {
        _ruzFree(descriptors);
        _ruzFree(taken);
        return -1;
    }
    sMapCount = count;
    for (;;) {
        uint32_t first = count;
        for (uint32_t i = 0; i < count && first == count; ++i)
            if (!taken[i]) first = i;
        if (first == count) break;
        const uint32_t group = ChannelTableEntry(table, first).group;
        uint32_t n = 0;
        uint32_t members[kChannelCount];
        for (uint32_t i = first; i < count; ++i) {
            const sChannelEntryView e = ChannelTableEntry(table, i);
            if (taken[i] || e.group != group) continue;
            descriptors[n] = {table + i * kChannelEntryBytes, TypeAdjust(flag, e.kind),
                              reinterpret_cast<void*>(static_cast<uintptr_t>(e.ring)), e.depth};
            members[n++] = i;
            taken[i] = 1;
        }
        char name[32];  // cut to 31 characters
        snprintf(name, sizeof name, "%.23s%s%02u", parent ? parent->Name() : "", "ChMan", group & 0xFFu);
        CRealChannel* manager = new CRealChannel(name, parent, priority, flag, group, descriptors, n);
        for (uint32_t k = 0; k < n; ++k)
            sMap[members[k]] = {reinterpret_cast<const char*>(table + members[k] * kChannelEntryBytes), manager, k};
    }
    _ruzFree(descriptors);
    _ruzFree(taken);
    return 0;
}

int RealChannelGet(const char* name, CChannelManager** manager, unsigned long* index) {
    for (uint32_t i = 0; name && i < sMapCount; ++i) {
        if (strcmp(sMap[i].name, name) != 0) continue;
        if (manager) *manager = sMap[i].manager;
        if (index) *index = sMap[i].index;
        return 0;
    }
    return -1;
}

CChannelManager* RealChannelManagerTargetGet(const char* name) {
    CChannelManager* m = nullptr;
    RealChannelGet(name, &m, nullptr);
    return m;
}

unsigned long RealChannelIndexTargetGet(const char* name) {
    unsigned long i = 0;
    RealChannelGet(name, nullptr, &i);
    return i;
}
