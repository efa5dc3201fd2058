// Register set-up after power-up with the host's patch list, and the
// per-command-type limit registers.
#include <string.h>

#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/pstate/pstate.h"
#include "graphics/sampler/sampler.h"

namespace {

constexpr uint32_t kTracePatch = 0x40;
// Largest value of one limit; two of them share a register, so a larger one would spill into its
// neighbour or out of the word.
constexpr uint32_t kCommandLimitMax = 0x3FFF;

// Applies one 32-byte entry: optional select write, the writes to the target, then a
// read-modify-write of the masked register. The fields are copied out with memcpy because the list
// is raw bytes.
void apply_entry(const uint8_t* e) {
    uint64_t word;
    uint32_t set, clear, value, select;
    memcpy(&word, e, 8);
    memcpy(&set, e + 8, 4);
    memcpy(&clear, e + 12, 4);
    memcpy(&value, e + 16, 4);
    memcpy(&select, e + 20, 4);
    uint8_t type = e[25];
    // The masked register comes from bits 6 to 23 of the word and is aligned to 4 bytes, so the
    // kind in the low six bits doesn't leak into it. The target comes from bits 24 to 43.
    uint32_t masked = uint32_t(word >> 4) & 0xFFFFC, target = uint32_t(word >> 24) & 0xFFFFF;
    if (select) vrezGpuWrite32(select, 256);
    // Type 3 writes 4 to target + 16, then to target + 8, and last the value to the target itself.
    // Type 1 writes only the value; type 0 or above 4 writes nothing here.
    for (uint32_t k = type; k >= 2 && k <= 4; --k) vrezGpuWrite32(target + 8 * (k - 1), 4);
    if (type >= 1 && type <= 4) vrezGpuWrite32(target, value);
    // Bits are cleared before they are set, so a bit in both masks ends up set.
    vrezGpuWrite32(masked, (vrezGpuRead32(masked) & ~clear) | set);
}

// The second word goes to the upper half and the first to the lower: first 0x5000 and second 0x10
// give 0x00103FFF.
uint32_t limit_word(const uint8_t* command, uint32_t offset) {
    uint32_t first, second;
    memcpy(&first, command + offset, 4);
    memcpy(&second, command + offset + 4, 4);
    return (second > kCommandLimitMax ? kCommandLimitMax : second) << 16 |
           (first > kCommandLimitMax ? kCommandLimitMax : first);
}

}  // namespace

uint32_t vrezPatchListApply(const uint8_t* base, uint32_t count, uint32_t room) {
    // The count comes from the host, so it is cut to the room before it bounds the loop.
    if (count > room) {
        vrezFirmwareLog("register patches: count %u beyond %u entries: %u taken", count, room, room);
        count = room;
    }
    uint32_t non_empty = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = base + 32 * i;
        uint32_t kind = e[0] & 0x3F;
        if (kind == 0) continue;
        ++non_empty;
        // Kind 1 counts as non-empty but writes no registers.
        if (kind != 1) apply_entry(e);
    }
    return non_empty;
}

void vrezPowerUpRegisterSetup() {
    const uint32_t gates[] = {0x100E8, 0x100E0, 0x100F0};
    const uint32_t limits[] = {0x10278, 0x10048, 0x1A4F0, 0x1A4F8, 0x1A500, 0x1A508};
    for (uint32_t r : gates) vrezGpuWrite32(r, 256);
    for (uint32_t r : limits) vrezGpuWrite64(r, 0x3FFF0000);
    vrezGpuWrite64(0x1310, 0);
    volatile uint8_t* options = vrezRuntimeField<uint8_t>(vrez_layout::kOptionBits);
    uint8_t o = options ? *options : 0;
    if (o & 1) vrezGpuWrite32(0x11300, (vrezGpuRead32(0x11300) & ~4u) | 1);
    if (o & 0x20) vrezGpuWrite32(0x11070, vrezGpuRead32(0x11070) | 0x20);
    vrezSamplerResetLast();
    // The register writes above don't depend on the runtime block; the patch list lies in it and
    // is skipped without one.
    if (!vrez_host.runtime) return;
    uint32_t count;
    memcpy(&count, vrez_host.runtime + kVrezPatchCount, 4);
    uint32_t non_empty = vrezPatchListApply(vrez_host.runtime + kVrezPatchList, count, kVrezPatchEntries);
    // The apply function cut only its own copy, so the count is cut again for the result. With 10
    // entries, 7 of them non-empty, the result is 3, or 10 if option bit 4 is set.
    if (count > kVrezPatchEntries) count = kVrezPatchEntries;
    uint32_t result = count - ((o & 4) ? 0 : non_empty);
    memcpy(vrez_host.runtime + kVrezPatchResult, &result, 4);
    uint64_t buffer;
    uint32_t bytes;
    memcpy(&buffer, vrez_host.runtime + kVrezPatchBuffer, 8);
    memcpy(&bytes, vrez_host.runtime + kVrezPatchBuffer + 8, 4);
    if (void* p = buffer ? vrezHostPtr(buffer, bytes) : nullptr) memset(p, 0, bytes);
    else if (buffer)
        vrezFirmwareLog("register patches: buffer 0x%llx outside host memory: not cleared",
                        static_cast<unsigned long long>(buffer));
    if (vrezTraceEnabled(kTracePatch)) vrezTraceEvent(1543, count, non_empty, 0, 0, 0);
}

void vrezSetCommandLimits(const uint8_t* command) {
    uint32_t type;
    memcpy(&type, command, 4);
    switch (type) {
        case 0:
            vrezGpuWrite32(0x10278, limit_word(command, 1340));
            vrezGpuWrite32(0x10048, limit_word(command, 1340));
            return;
        case 1: vrezGpuWrite32(0x10048, limit_word(command, 2156)); return;
        case 2: vrezGpuWrite32(0x10048, limit_word(command, 1536)); return;
        case 3:
            // Four registers, 8 bytes apart, share one limit pair.
            for (uint32_t r = 0x1A4F0; r <= 0x1A508; r += 8) vrezGpuWrite32(r, limit_word(command, 612));
            return;
        default: vrezFirmwareLog("Invalid command type (%u)", type);
    }
}
