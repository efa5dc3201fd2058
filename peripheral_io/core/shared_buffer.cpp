// Host-shared blocks: write-once address and size, mapped once both are known.
#include "peripheral_io/core/shared_buffer.h"

#include "ziv/cache.h"
#include "ziv/vm.h"

namespace vorio {

bool SharedBuffer::setAddress(uint64_t address) {
    if (address == 0) return true;
    if (physical != 0) return false;
    physical = address;
    return true;
}

bool SharedBuffer::setSize(uint64_t bytes) {
    if (bytes == 0) return true;
    if (size != 0) return false;
    size = bytes;
    return true;
}

void SharedBuffer::mapIfComplete() {
    if (isMapped || physical == 0 || size == 0) return;
    uint64_t address = ZIV_vm_map_memory(physical, size);
    if (address == 0) return;
    ZIV_cache_clean_invalidate(reinterpret_cast<const void*>(address), size);
    mapped = address;
    isMapped = 1;
}

}  // namespace vorio
