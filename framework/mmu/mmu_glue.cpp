#include "framework/mmu/mmu_glue.h"

#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/vm.h"

namespace {

uint8_t sInitialised;
uint8_t sHighAlias;

constexpr uint64_t kHighAliasTestBit = 1ull << 35;
constexpr uint64_t kNotMapped = ~0ull;

bool pageMultiple(uint64_t v) { return v % ZIV_mmu_get_page_size() == 0; }

ziv_status_t checkArguments(const void* virt, size_t length, const _sMemInfo* info) {
    if (!virt || !info || length == 0) return ZIV_ST_INVALID_PARAMETER;
    if (!pageMultiple(reinterpret_cast<uintptr_t>(virt)) || !pageMultiple(length)) return ZIV_ST_INVALID_PARAMETER;
    if (info->cacheMode > 1) return ZIV_ST_INVALID_PARAMETER;
    return ZIV_ST_OK;
}

ziv_status_t kernelStatus(ziv_status_t st) {
    if (st == ZIV_ST_OK || st == ZIV_ST_INVALID_PARAMETER || st == ZIV_ST_NOT_SUPPORTED) return st;
    return kRuzMMUKernelFailure;
}

void refuse(const char* what, uint32_t type) {
    if (sInitialised) RUZ_ERR(__FILE__, what, type);
}

}  // namespace

ziv_status_t _ruzMMUInit(int) {
    sInitialised = 1;
    // The code page's physical address; an unmapped answer (all ones, the
    // simulated image's host code) has no alias.
    const uint64_t page = ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_ptr(reinterpret_cast<const void*>(&_ruzMMUInit)));
    sHighAlias = page != kNotMapped && ((page << __builtin_ctzll(ZIV_mmu_get_page_size())) & kHighAliasTestBit) != 0;
    return ZIV_ST_OK;
}

bool _ruzMMUHighAlias() { return sHighAlias; }

uint32_t _ruzMMUAttributes(const _sMemInfo& info) {
    switch (info.type) {
        case eRuzMemPrivate: return info.cacheMode ? 0x11Bu : 0x41Bu;
        case eRuzMemHostShared: return info.cacheMode ? 0x100011Bu : 0x100041Bu;
        default: return 0;
    }
}

ziv_status_t _ruzMMUWire(void* virt, uint64_t physical, size_t length, const _sMemInfo* info) {
    if (ziv_status_t st = checkArguments(virt, length, info); st != ZIV_ST_OK) return st;
    if (!pageMultiple(physical)) return ZIV_ST_INVALID_PARAMETER;
    if (info->type == eRuzMemPlain || info->type > eRuzMemHostShared) {
        refuse("Wiring is currently disabled for mem type %d", info->type);
        return ZIV_ST_INVALID_PARAMETER;
    }
    if (sHighAlias) physical |= kRuzHighAliasBits;
    const ziv_status_t st = ZIV_mmu_map(ZIV_mmu_page_for_address(physical), ZIV_mmu_page_for_ptr(virt),
                                        ZIV_mmu_pages_for_size(length), _ruzMMUAttributes(*info));
    return kernelStatus(st);
}

ziv_status_t _ruzMMUUnwire(void* virt, size_t length, const _sMemInfo* info) {
    if (ziv_status_t st = checkArguments(virt, length, info); st != ZIV_ST_OK) return st;
    if (info->type != eRuzMemPrivate) {
        refuse("UnWiring is currently disabled for mem type %d", info->type);
        return ZIV_ST_INVALID_PARAMETER;
    }
    return kernelStatus(ZIV_mmu_unmap(ZIV_mmu_page_for_ptr(virt), ZIV_mmu_pages_for_size(length)));
}

size_t _ruzMMUGetPageSize() { return ZIV_mmu_get_page_size(); }
size_t _ruzMMUGetCacheLineSize() { return ZIV_cache_get_line_size(); }

uint64_t _ruzMMUGetHeapVirtualAddress(uint64_t* base, uint64_t* length) {
    const uint64_t page = ZIV_mmu_get_page_size();
    const uint64_t start = (*base + page - 1) / page * page;
    const uint64_t end = (*base + *length) / page * page;
    if (end <= start) return 0;
    if (end & kRuzHeapAliasBits) return 0;
    *base = start;
    *length = end - start;
    return start | kRuzHeapAliasBits;
}
