#include "framework/boot/handshake.h"

#include <stdio.h>
#include <string.h>

#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_table.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/mmu/mmu_glue.h"
#include "framework/object/object.h"
#include "framework/platform/managers.h"
#include "ziv/cache.h"
#include "ziv/config.h"
#include "ziv/interrupts.h"
#include "ziv/vm.h"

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

uint64_t sOwnRamBase, sOwnRamBytes;

uint64_t pageBytes() { return _ruzMMUGetPageSize() ? _ruzMMUGetPageSize() : 4096; }
constexpr uint64_t kAddressSpaceEnd = 1ull << ZIV_CONFIG_ADDR_SPACE_LOG2;

// [base, base + bytes) lies inside [lo, lo + size); no sum may wrap.
bool inside(uint64_t base, uint64_t bytes, uint64_t lo, uint64_t size) {
    return base >= lo && bytes <= size && base - lo <= size - bytes;
}
bool overlapsOwnRam(uint64_t base, uint64_t bytes) {
    if (!sOwnRamBytes || !bytes || base >= sOwnRamBase + sOwnRamBytes) return false;
    return base >= sOwnRamBase || sOwnRamBase - base < bytes;
}
// Host memory is mapped at its own address, so its addresses must be free
// in the firmware's own address space: outside every virtual region (the
// image, its general space, the windows) and mapped, if at all, to
// themselves. A range that is not would map host memory over the
// firmware's own (or the firmware's over it). [base, base + bytes) must
// not wrap.
bool overlapsOwnMappings(uint64_t base, uint64_t bytes) {
    const uint64_t page = pageBytes();
    for (uint64_t a = base & ~(page - 1); a < base + bytes; a += page) {
        if (_ziv_vm_in_region(a)) return true;
        uint64_t phys = 0;
        if (ZIV_vm_virt_to_phys(a, &phys) == ZIV_ST_OK && (phys & ~kRuzHighAliasBits) != (a & ~kRuzHighAliasBits))
            return true;
    }
    return false;
}

// Set where the region is the whole of what the host may name (the
// doorbell handshake): each range is then checked on its own.
bool sEachRange;

// A range the host may name before any region is known.
bool hostRange(uint64_t base, uint64_t bytes) {
    return bytes && base >= pageBytes() && inside(base, bytes, 0, kAddressSpaceEnd) && !overlapsOwnRam(base, bytes);
}

constexpr const char* kNotHostMemory = "not memory the host may name";
constexpr const char* kOverOwnSpace = "over the firmware's own address space";

// Why a range the host named is not shared memory (the doorbell build).
const char* notSharedWhy(uint64_t base, uint64_t bytes) {
    return sys_shared_size && inside(base, bytes, sys_shared_base, sys_shared_size) && !overlapsOwnRam(base, bytes)
               ? kOverOwnSpace
               : kNotHostMemory;
}

bool inShared(uint64_t base, uint64_t bytes) {
    return sys_shared_size && inside(base, bytes, sys_shared_base, sys_shared_size) && !overlapsOwnRam(base, bytes) &&
           !(sEachRange && overlapsOwnMappings(base, bytes));
}

bool wire(uint64_t p, uint64_t bytes) { return RuzHostWire(p, bytes); }

}  // namespace

void RuzOwnRamSet(uint64_t base, uint64_t bytes) {
    sOwnRamBase = base;
    sOwnRamBytes = bytes;
}

void RuzSharedRegionSet(uint64_t base, uint64_t size) {
    sys_shared_base = base;
    sys_shared_size = size;
}

const char* RuzSharedRegionCheck(uint64_t base, uint64_t size) {
    if (size == 0) return "shared region of 0 bytes";
    if (!inside(base, size, 0, kAddressSpaceEnd)) return "shared region past the address space";
    // Narrow rings carry 32-bit message addresses.
    if (!kRuzChannelTable.wideEntries && !inside(base, size, 0, 1ull << 32)) return "shared region past 4 GiB";
    if (base < pageBytes()) return "shared region holds the null page";
    if (overlapsOwnRam(base, size)) return "shared region overlaps the firmware's RAM";
    if (overlapsOwnMappings(base, size)) return "shared region over the firmware's own address space";
    return nullptr;
}

bool RuzInSharedRegion(uint64_t address, uint64_t length) { return inShared(address, length); }

// Host-shared pages over [p, p + bytes), at their own address.
bool RuzHostWire(uint64_t p, uint64_t bytes) {
    const uint64_t page = pageBytes();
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
    if (const char* why = RuzSharedRegionCheck(w[kBootSharedBase], w[kBootSharedSize])) return why;
    const uint64_t base = w[kBootSharedBase], size = w[kBootSharedSize];
    if ((blockAddress & 3) || !inside(blockAddress, kBootBlockMappedBytes, base, size))
        return "boot block outside the shared region";
    const uint64_t area =
        w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
    if (!inside(w[kBootTableAddress], area, base, size)) return "channel table outside the shared region";
    if (w[kBootExtraHeapSize] && !inside(w[kBootExtraHeapBase], w[kBootExtraHeapSize], base, size))
        return "extra heap outside the shared region";
    return nullptr;
}

// Called once the region is in force.
const char* RuzLogBufferCheck(const uint32_t* w) {
    const uint32_t bytes = w[kBootLogBytes], slot = w[kBootLogRecordBytes];
    if (!inShared(w[kBootLogBuffer], bytes)) return "outside the shared region";
    if (slot < 8 || bytes / 2 < slot) return "records under 8 bytes or fewer than two";
    return nullptr;
}

namespace {

// The video encoder's exchange step: ring the host on doorbell bit 0 and
// wait (without a time-out) for its doorbell bit 0.
void doorbellExchange() {
    CIPIManager::instance->Set(0);
    while (!CIPIManager::instance->Pending(0)) {}
    CIPIManager::instance->Clear(0);
}

uint64_t reg64() { return reg(0) | static_cast<uint64_t>(reg(1)) << 32; }
void setReg64(uint64_t v) {
    setReg(0, static_cast<uint32_t>(v));
    setReg(1, static_cast<uint32_t>(v >> 32));
}

// A refused doorbell handshake answers as its last step does: no table
// (registers 0 and 1 = 0) and doorbell bit 0.
int refuseByDoorbell(const char* what, uint64_t address, const char* why) {
    CLogger::Print("ERR: %s at 0x%llx refused: %s\n", what, static_cast<unsigned long long>(address), why);
    setReg64(0);
    CIPIManager::instance->Set(0);
    return -1;
}

// The doorbell-driven handshake: no registers 4 and 7, 64-bit addresses
// in registers 0 and 1, and a boot block of its own layout. Its host names
// no shared region: anything it may name (clear of the null page and of the
// firmware's RAM, inside the address space) is shared.
int doorbellHandshake(CObject* parent, unsigned long priority, uint64_t extraHeapMinimum, sRuzBootInfo* info,
                      uint32_t* bootArgCount) {
    IOProcessorInit(&zeroedAlloc, &heapFree, &ChannelInterruptLock, &ChannelInterruptUnlock, &sLockState, nullptr,
                    nullptr);
    if (bootArgCount) *bootArgCount = 0;
    RuzSharedRegionSet(pageBytes(), kAddressSpaceEnd - pageBytes());
    sEachRange = true;
    setReg(kRegChannelCount, kChannelCount);
    setReg(kRegTableBytes, kRuzChannelTable.areaBytes);
    setReg(kRegEntryBytes, kChannelEntryBytes);
    setReg(kRegExtraHeap, static_cast<uint32_t>(extraHeapMinimum));
    doorbellExchange();
    const uint64_t area = reg64();
    const uint32_t areaBytes = reg(2);
    if (areaBytes < kRuzChannelTable.areaBytes) return refuseByDoorbell("channel table area", area, "too small");
    if (!inShared(area, areaBytes)) return refuseByDoorbell("channel table area", area, notSharedWhy(area, areaBytes));
    if (!wire(area, areaBytes)) return refuseByDoorbell("channel table area", area, kNotHostMemory);
    setReg64(area);  // taken as given: host memory is mapped at its own address
    doorbellExchange();
    const uint64_t block = reg64();
    constexpr uint32_t kWords = 21;
    if (!(block & 3) && !inShared(block, 4 * kWords))
        return refuseByDoorbell("boot block", block, notSharedWhy(block, 4 * kWords));
    if ((block & 3) || !wire(block, 4 * kWords)) return refuseByDoorbell("boot block", block, kNotHostMemory);
    const uint64_t table = word(block, 2) | static_cast<uint64_t>(word(block, 3)) << 32;
    const uint64_t extra = word(block, 7) | static_cast<uint64_t>(word(block, 8)) << 32;
    const uint32_t extraBytes = word(block, 9);
    if (!inShared(table, kRuzChannelTable.areaBytes) || (extraBytes && !inShared(extra, extraBytes)))
        return refuseByDoorbell("boot block", block, "table or extra heap not memory the host may name");
    *info = {};
    info->tableAddress = table;
    info->sharedBase = sys_shared_base;
    info->sharedSize = sys_shared_size;
    info->extraHeapSize = extraBytes;
    info->extraHeapBase = extraBytes ? extra : 0;
    info->platformId = word(block, 10);
    if (!wire(table, kRuzChannelTable.areaBytes)) return refuseByDoorbell("channel table", table, "cannot be mapped");
    uint8_t* laid = ChannelTableCreate(reinterpret_cast<void*>(static_cast<uintptr_t>(table)));
    if (RealChannelCreate(parent, kChannelCount, laid, false, priority) != 0)
        return refuseByDoorbell("channel table", table, "no memory");
    setReg64(reinterpret_cast<uintptr_t>(laid));
    CIPIManager::instance->Set(0);
    return 0;
}

}  // namespace

namespace {

// A refused handshake still answers: no table (register 0 = 0), and the
// handshake word in register 7 as at the end of every handshake.
int refuse(uint64_t block, const char* why) {
    CLogger::Print("ERR: boot block at 0x%llx refused: %s\n", static_cast<unsigned long long>(block), why);
    setReg(kRegChannelCount, 0);
    setReg(kRegHandshake, kHandshakeWord);
    return -1;
}

void takeWords(const uint32_t* w, sRuzBootInfo* info) {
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
}

// As many boot-argument words as the capacity takes and the region holds.
uint32_t copyBootArgs(uint64_t block, uint32_t wanted, uint32_t capacity, uint32_t* bootArgs) {
    uint32_t copied = wanted < capacity ? wanted : capacity;
    const uint64_t argsAt = block + kBootBlockMappedBytes;
    const uint64_t room = sys_shared_base + sys_shared_size - argsAt;
    if (4ull * copied > room) {
        CLogger::Print("ERR: boot arguments past the shared region: %llu of %u taken\n",
                       static_cast<unsigned long long>(room / 4), copied);
        copied = static_cast<uint32_t>(room / 4);
    }
    if (copied && !wire(argsAt, 4ull * copied)) copied = 0;
    for (uint32_t i = 0; i < copied; ++i) bootArgs[i] = word(argsAt, i);
    return copied;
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
    while (reg(kRegHandshake) != kHandshakeAnswer) {}
    const uint64_t block = reg(kRegChannelCount);
    progress(1);

    // Words 0..15 are read only from memory the host may name; then the
    // region they give bounds everything else.
    uint32_t w[16] = {};
    if ((block & 3) || !hostRange(block, kBootBlockMappedBytes)) return refuse(block, kNotHostMemory);
    if (overlapsOwnMappings(block, kBootBlockMappedBytes)) return refuse(block, kOverOwnSpace);
    if (!wire(block, kBootBlockMappedBytes)) return refuse(block, kNotHostMemory);
    for (uint32_t i = 0; i < 16; ++i) w[i] = word(block, i);
    progress(2);
    if (const char* why = RuzBootBlockCheck(w, block)) return refuse(block, why);
    RuzSharedRegionSet(w[kBootSharedBase], w[kBootSharedSize]);
    progress(3);
    takeWords(w, info);
    if (info->logBuffer) {
        if (const char* why = RuzLogBufferCheck(w)) {
            CLogger::Print("ERR: log buffer at 0x%llx refused: %s; no log buffer\n",
                           static_cast<unsigned long long>(info->logBuffer), why);
            info->logBuffer = 0;
            info->logSize = info->logRecordSize = 0;
        }
    }
    progress(4);
    const uint32_t copied = capacity ? copyBootArgs(block, w[kBootArgCount], capacity, bootArgs) : 0;
    if (bootArgCount) *bootArgCount = copied;
    info->bootArgCount = copied;
    progress(5);
    progress(6);

    const uint64_t area =
        w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
    if (!wire(info->tableAddress, area)) return refuse(block, "channel table area cannot be mapped");
    progress(7);
    uint8_t* table = ChannelTableCreate(reinterpret_cast<void*>(info->tableAddress));
    progress(8);
    if (RealChannelCreate(parent, kChannelCount, table, false, priority) != 0) return refuse(block, "no memory");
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
