// The hardware initialisation after every power-up: the host's list of
// register writes (24-byte records), then the firmware's own tail, whose
// build-only writes come from the build's variant data, ending with the
// host's register-override list.
#pragma once
#include <stdint.h>

struct vrez_build_variant;

struct vrez_init_record {
    uint64_t value;
    uint32_t offset;  // in the GPU register window
    uint32_t shift;   // type 3: the low 6 bits
    uint32_t type;    // 0 end, 1 32-bit, 2 64-bit, 3 64-bit shifted
    uint32_t reserved;
};
static_assert(sizeof(vrez_init_record) == 24);

// The walk's bound besides the host window's end.
constexpr uint32_t kVrezInitRecordLimit = 4096;
// The override list's room in the second host region.
constexpr uint32_t kVrezOverrideEntries = 16, kVrezOverrideList = 0xAAC0, kVrezOverrideCount = 0xAC40;
// The window of the performance block the tail writes (step 16).
constexpr uint32_t kWindowPerformance = 2;

// Walks the list at the init block's sequence address, then runs the tail
// of this build. Takes the register-access lock itself (caller holds none).
void VrezAInitSequence();
// The same with a given build's variant (tests compare the three builds).
void vrezInitSequenceRun(const vrez_build_variant& variant);
// The tail alone, and the override list alone.
void vrezInitTail(const vrez_build_variant& variant);
void vrezRegisterOverridesApply();
