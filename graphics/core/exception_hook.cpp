// Before the kernel writes a crash log, the data cache goes to memory, so
// the host reads the shared records as the firmware last wrote them. This
// core's data cache is well under 16 MB, so the whole cache is cleaned and
// invalidated by set and way.
#include "ziv/cache.h"
#include "ziv/exception.h"

namespace {
constexpr ziv_status_t kNotHandled = 0x80010001u;
}  // namespace

ziv_status_t vrezExceptionCacheClean(ziv_exception_frame*, uint32_t) {
    ZIV_dcache_clean_invalidate_whole();
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return kNotHandled;
}
