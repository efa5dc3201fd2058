// MMU glue: turns the framework's wiring requests into kernel mappings.
// Memory types: 0 plain (never wired), 1 private memory, 2 host-shared
// memory. Host-shared wirings are never removed: the kernel cannot tell
// whether the host or another user still relies on the pages, so
// _ruzMMUUnwire refuses type 2 as it refuses type 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/status.h"

enum eRuzMemType : uint32_t {
    eRuzMemPlain = 0,
    eRuzMemPrivate = 1,
    eRuzMemHostShared = 2,
};

struct _sMemInfo {
    uint32_t type;
    uint32_t cacheMode;  // 1: the cached variant of the type's attributes
};

inline constexpr ziv_status_t kRuzMMUKernelFailure = 0x80020012u;
inline constexpr uint64_t kRuzHighAliasBits = 0xF00000000ull;
inline constexpr uint64_t kRuzSharedAliasBit = 1ull << 32;
inline constexpr uint64_t kRuzHeapAliasBits = 0x300000000ull;

ziv_status_t _ruzMMUInit(int flag);
ziv_status_t _ruzMMUWire(void* virt, uint64_t physical, size_t length, const _sMemInfo* info);
ziv_status_t _ruzMMUUnwire(void* virt, size_t length, const _sMemInfo* info);
size_t _ruzMMUGetPageSize();
size_t _ruzMMUGetCacheLineSize();
uint64_t _ruzMMUGetHeapVirtualAddress(uint64_t* base, uint64_t* length);
// The attribute word of a type and cache mode (0 for type 0).
uint32_t _ruzMMUAttributes(const _sMemInfo& info);
bool _ruzMMUHighAlias();
