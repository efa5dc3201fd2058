#include "framework/mmu/mmu.h"

#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu_glue.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/vm.h"

extern "C" {
uint64_t sys_shared_base;
uint64_t sys_shared_size;
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
}

CMMU* CMMU::instance;
size_t CMMU::wiringPageSize;
size_t CMMU::wiringPageMask;
size_t CMMU::cacheLineSize;

namespace {

constexpr _sMemInfo kSharedCached = {eRuzMemHostShared, 1};
constexpr _sMemInfo kSharedUncached = {eRuzMemHostShared, 0};

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool inImage(const void* p, size_t length) {
    const uintptr_t s = addr(p), is = addr(__ziv_image_start), ie = addr(__ziv_image_end);
    return s >= is && s < ie && length <= ie - s;
}

bool startsInSharedRegion(const void* p) {
    const uint64_t s = addr(p);
    return sys_shared_size && s >= sys_shared_base && s - sys_shared_base < sys_shared_size;
}

}  // namespace

CMMU::CMMU(const char* name, CObject* parent, bool wiringEnabled, bool tracking)
    : CObject(name, parent),
      mLogger(nullptr),
      mWiringEnabled(wiringEnabled),
      mTracking(tracking),
      mMutex(nullptr),
      mDmaSanity(false) {
    instance = this;
    cacheLineSize = _ruzMMUGetCacheLineSize();
    wiringPageSize = _ruzMMUGetPageSize();
    wiringPageMask = wiringPageSize - 1;
    _ruzMMUInit(0);
}

CMMU::~CMMU() {
    delete mLogger;
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    if (instance == this) instance = nullptr;
}

void CMMU::InitLogger() {
    if (kRuzBuild.mmuWiring && !mLogger) mLogger = new CMMULogger(mTracking, wiringPageSize);
}

_ruz_mutex* CMMU::Mutex() {
    if (!mMutex && CResourcePool::instance) mMutex = CResourcePool::instance->Acquire();
    return mMutex;
}

ziv_status_t CMMU::WireShared(const void* p, size_t length, unsigned long flags, unsigned long tag, bool force) {
    return WireSharedInternal(p, length, -1, true, flags, tag, force);
}

ziv_status_t CMMU::WireSharedVerbose(const void* p, size_t length, unsigned long callerId, bool verbose,
                                     unsigned long flags, unsigned long tag, bool force) {
    return WireSharedInternal(p, length, static_cast<long>(callerId), verbose, flags, tag, force);
}

bool CMMU::Span(const void* p, size_t length, uint32_t s, uint64_t* start, uint64_t* bytes, ziv_status_t* st) const {
    uint64_t first = addr(p) & ~uint64_t{wiringPageMask};
    uint64_t end = (addr(p) + length + wiringPageMask) & ~uint64_t{wiringPageMask};
    if (s & kMmuSharesFirstPage) first += wiringPageSize;
    if (s & kMmuSharesLastPage) {
        if (end - (first < end ? first : end) < wiringPageSize) {
            *st = kRuzMMUKernelFailure;
            return false;
        }
        end -= wiringPageSize;
    }
    if (end <= first) return false;
    *start = first;
    *bytes = end - first;
    return true;
}

ziv_status_t CMMU::WireSharedInternal(const void* p, size_t length, long callerId, bool verbose, unsigned long flags,
                                      unsigned long tag, bool force) {
    if (length == 0) return ZIV_ST_OK;
    if (!p) return ZIV_ST_INVALID_PARAMETER;
    if (!kRuzBuild.mmuWiring || inImage(p, length) || !startsInSharedRegion(p)) return ZIV_ST_OK;
    CScopedLock lock(Mutex());
    const uint32_t s = mLogger ? mLogger->LogEnterVerbose(eLogWired, p, p, length, flags, callerId, verbose, tag) : 0;
    const bool isNew = (s & ~(kMmuSharesFirstPage | kMmuSharesLastPage)) == 0;
    const bool covered = s & (kMmuExact | kMmuInside);
    if (!(isNew && (mWiringEnabled || force)) && !(covered && force)) return ZIV_ST_OK;
    ziv_status_t st = ZIV_ST_OK;
    uint64_t start = 0, bytes = 0;
    if (!Span(p, length, s, &start, &bytes, &st)) return st;
    void* own = reinterpret_cast<void*>(start);
    void* alias = reinterpret_cast<void*>(start | kRuzSharedAliasBit);
    st = _ruzMMUWire(own, start, bytes, &kSharedCached);
    if (st == ZIV_ST_OK) st = _ruzMMUWire(alias, start, bytes, &kSharedUncached);
    if (st != ZIV_ST_OK) {
        if (mLogger) mLogger->CountOperation(eLogFailedWiring);
        CLogger::Print("sts 0x%x %p, 0x%lx\n", st, own, static_cast<unsigned long>(bytes));
        if (mLogger) mLogger->MmuLog(true, &CLogger::Print);
    }
    return st;
}

// The pages stay mapped: host-shared wirings are never removed. The last
// unwiring of a range hands its data to the host by cleaning the cache.
ziv_status_t CMMU::UnwireShared(const void* p, size_t length, unsigned long flags, unsigned long tag) {
    if (length == 0) return ZIV_ST_OK;
    if (!p) return ZIV_ST_INVALID_PARAMETER;
    if (!kRuzBuild.mmuWiring || inImage(p, length) || !startsInSharedRegion(p)) return ZIV_ST_OK;
    CScopedLock lock(Mutex());
    const uint32_t s = mLogger ? mLogger->LogEnter(eLogUnwired, p, p, length, flags, tag) : 0;
    if (!(s & kMmuExact) || !mWiringEnabled) return ZIV_ST_OK;
    ziv_status_t st = ZIV_ST_OK;
    uint64_t start = 0, bytes = 0;
    if (!Span(p, length, s & ~kMmuExact, &start, &bytes, &st)) return st;
    ZIV_cache_clean(reinterpret_cast<const void*>(start | kRuzSharedAliasBit), bytes);
    return ZIV_ST_OK;
}

void* CMMU::WireHeap(void* p, size_t* length) {
    uint64_t base = addr(p), len = *length;
    const uint64_t alias = _ruzMMUGetHeapVirtualAddress(&base, &len);
    if (!alias) return nullptr;
    uint64_t physical = 0;
    if (ZIV_vm_virt_to_phys(base, &physical) != ZIV_ST_OK) return nullptr;
    ziv_status_t st = _ruzMMUWire(reinterpret_cast<void*>(alias), physical, len, &kSharedUncached);
    if (st != ZIV_ST_OK) {
        CLogger::Print("sts 0x%x virt_addr:%p, phy_addr:0x%lx len:0x%lx\n", st, reinterpret_cast<void*>(alias),
                       static_cast<unsigned long>(physical), static_cast<unsigned long>(len));
        return nullptr;
    }
    st = _ruzMMUWire(reinterpret_cast<void*>(base), physical, len, &kSharedCached);
    if (st != ZIV_ST_OK) {
        CLogger::Print("sts 0x%x virt_addr:0x%lx, phy_addr:0x%lx len:0x%lx\n", st, static_cast<unsigned long>(base),
                       static_cast<unsigned long>(physical), static_cast<unsigned long>(len));
        return nullptr;
    }
    *length = len;
    return reinterpret_cast<void*>(alias);
}

size_t CMMU::BaseRegionLength(const void* p) const { return mLogger ? mLogger->BaseRegionLength(p) : 0; }

int CMMU::IfWired(const void* p, int length, void** start, int* wiredLength) const {
    return mLogger ? mLogger->IfWired(p, length, start, wiredLength) : 0;
}

void CMMU::Log(RuzOutputter out) const {
    if (!out) return;
    if (mLogger) mLogger->MmuLog(true, out);
    else out("  LOG: There no wiring/unwiring operations\n");
}

void CMMU::Info() const {
    CObject::Info();
    Log(Out());
}
