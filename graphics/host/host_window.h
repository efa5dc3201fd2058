// The host-mapped window: the host's shared memory as the firmware sees it,
// at the top of the high translation region (the private space the loader
// sizes with 'T1Ps'). Every address the host gives (the init block, the
// regions, the rings, the records they point to) is a 64-bit virtual
// address that must lie inside this window; vrezHostPtr is the one place
// that checks and converts them.
#pragma once
#include <stdint.h>

// Maps the window the loader's records name ('HsmB' physical base, 'HsmS'
// bytes) at the start of the private space; false when they are missing or
// the map fails (every host address is then refused).
bool vrezHostWindowMap();
// The firmware pointer of [address, address + bytes), or null when the
// range is not wholly inside the window or the address is not a multiple
// of `align`.
void* vrezHostPtr(uint64_t address, uint64_t bytes, uint64_t align = 1);
template <typename T>
T* vrezHostRecord(uint64_t address, uint64_t count = 1) {
    return static_cast<T*>(vrezHostPtr(address, sizeof(T) * count, alignof(T)));
}
// The window as mapped (base virtual address as the host writes it, bytes).
uint64_t vrezHostWindowBase();
uint64_t vrezHostWindowBytes();
// The host's virtual address of a firmware pointer into the window (0 outside).
uint64_t vrezHostAddressOf(const void* pointer);
// Test hook: a window over already-accessible memory.
void vrezHostWindowSet(uint64_t host_base, void* firmware_base, uint64_t bytes);
