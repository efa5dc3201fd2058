// The host's init data as the firmware keeps it: the copied init block, the
// host regions it points to (each checked against the host window before it
// is kept), and the configuration values taken from the hardware-
// configuration block.
#pragma once
#include <stdint.h>
#include <string.h>

#include "graphics/host/host_layout.h"

struct vrez_host_t {
    bool present;
    uint8_t init_area[vrez_layout::kInitAreaBytes];  // the block's copy (zeroed first)
    uint64_t init_address;
    uint8_t* runtime;  // first host region
    uint8_t* second;   // second host region
    vrez_layout::HostRequest* request;
    vrez_layout::RecoveryControl* recovery;  // null when the host gave none
    uint8_t* hwconfig;
    uint64_t init_sequence;  // host address, read by the hardware initialisation
    // Configuration values.
    uint64_t time_offset;
    uint32_t trace_mask;
    uint32_t poll_fatal;
    uint32_t progress_interval;
    uint32_t secure_flush;
    uint32_t stamp_option;
    uint64_t timestamp_window;  // host address of the 8 M-entry window of 64-bit words
    uint32_t chip_variant;
};
extern vrez_host_t vrez_host;

// Blocks for the init message on endpoint 32 and takes the init data; stops
// the firmware on a malformed message or block.
void vrezFetchInitData();
// Checks and takes the block at `address` (host virtual); the refusal text
// for a bad block, or null when it was taken.
const char* vrezTakeInitBlock(uint64_t address);

// Fields of the host regions (null when the region is absent).
template <typename T>
volatile T* vrezRuntimeField(uint32_t offset) {
    return vrez_host.runtime ? reinterpret_cast<volatile T*>(vrez_host.runtime + offset) : nullptr;
}
// A 64-bit field of the runtime block at a 4-byte offset (the block packs
// some there), read as its two words; 0 when the region is absent.
inline uint64_t vrezRuntimeWord64(uint32_t offset) {
    volatile uint32_t* word = vrezRuntimeField<uint32_t>(offset);
    return word ? (uint64_t(word[1]) << 32) | word[0] : 0;
}
template <typename T>
volatile T* vrezSecondField(uint32_t offset) {
    return vrez_host.second ? reinterpret_cast<volatile T*>(vrez_host.second + offset) : nullptr;
}
// A field of the second region by value, at any offset: the host packs
// 64-bit fields at 4-byte offsets (and a 32-bit one at a 2-byte offset),
// so they are moved as bytes, never through a pointer of their type. T{}
// when the region is absent.
template <typename T>
T vrezSecondGet(uint32_t offset) {
    T v{};
    if (vrez_host.second) {
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        memcpy(&v, vrez_host.second + offset, sizeof v);
    }
    return v;
}
template <typename T>
void vrezSecondSet(uint32_t offset, T v) {
    if (!vrez_host.second) return;
    memcpy(vrez_host.second + offset, &v, sizeof v);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}
// A host address read from the runtime block, checked for `bytes` at it.
void* vrezRuntimePointer(uint32_t offset, uint64_t bytes, uint64_t align = 1);
uint64_t vrezHostTime(uint64_t ticks);  // ticks + the host's time offset
bool vrezTraceEnabled(uint32_t bit);
