// A block of host memory that the host names by address and size through
// configuration items. Address and size are each set once; once both are
// known the block is mapped, cleaned and invalidated once, and stays mapped
// for ever.
#pragma once
#include <stdint.h>

namespace vorio {

struct SharedBuffer {
    uint64_t physical;
    uint64_t size;
    uint64_t mapped;  // mapped address, 0 until mapped
    uint8_t isMapped;

    void clear() {
        physical = size = mapped = 0;
        isMapped = 0;
    }
    // Store the address or the size; false when it was already set (nothing changes).
    // A value of 0 stores nothing and is accepted.
    bool setAddress(uint64_t address);
    bool setSize(uint64_t bytes);
    // Maps the block when both parts are known and it is not mapped yet.
    void mapIfComplete();

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(mapped); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(mapped); }
};

}  // namespace vorio
