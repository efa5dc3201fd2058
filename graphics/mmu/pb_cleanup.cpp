#include "graphics/mmu/pb_cleanup.h"

#include <string.h>

#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"
#include "ziv/abort.h"

vrez_vertex_slot vrezVertexSlot;

namespace {

constexpr uint32_t kRelease = 0x16860, kReleased = 0x16868, kForce = 0x19000, kForceByte = 0x19028;
constexpr uint32_t kSlotWords[5] = {0, 1, 3, 4, 5};
constexpr uint32_t kAckBudgetTicks = 30 * kVrezTicksPerUs;

uint32_t field(const uint8_t* r, uint32_t offset) {
    uint32_t v;
    memcpy(&v, r + offset, 4);
    return v;
}
bool acknowledged() { return vrezGpuRead32(kReleased) & 1; }

void release_slot(uint8_t* r, uint32_t s) {
    vrezGpuWrite32(kRelease, s << 8 | 1);
    uint64_t deadline = vrezTicks() + kAckBudgetTicks;
    while (!acknowledged() && vrezTicks() <= deadline) vrezSpin();
    if (!acknowledged()) {
        vrezGpuWrite32(kForce, 0x100);
        vrezGpuWrite64(kForceByte, (vrezGpuRead64(kForceByte) & ~0xFFull) | 1);
        while (!acknowledged() && !vrez.recovery_in_progress) vrezSpin();
        vrezGpuWrite32(kForce, 0x100);
        vrezGpuWrite64(kForceByte, vrezGpuRead64(kForceByte) & ~0xFFull);
    }
    VrezParameterBufferSync(r);
    vrezGpuWrite32(kRelease, s << 8);
    uint32_t none = vrez_pb::kNoSlot;
    memcpy(r + vrez_pb::kHardwareSlot, &none, 4);
}

}  // namespace

void VrezParameterBufferCleanup(uint8_t* b) {
    if (vrezVertexSlot.buffer == b) vrezVertexSlot = {};
    uint32_t i = field(b, vrez_pb::kRequestedSlot);
    if (i >= vrez_pb::kSlots) {
        // No slot (127), or a slot number the table has no entry for.
        for (uint32_t w : kSlotWords) vrezParameterBufferCurrent[w] = vrez_pb::kNoSlot;
    } else {
        for (uint32_t w : kSlotWords) {
            uint8_t* r = vrezParameterBufferTable[i];
            if (r && field(r, vrez_pb::kHardwareSlot) != vrez_pb::kNoSlot)
                release_slot(r, field(r, vrez_pb::kHardwareSlot));
            if (vrezParameterBufferCurrent[w] == i) vrezParameterBufferCurrent[w] = vrez_pb::kNoSlot;
        }
        vrezParameterBufferTable[i] = nullptr;
    }
    uint32_t pending = field(b, vrez_pb::kPending), check = 0;
    if (vrez_host.hwconfig) memcpy(&check, vrez_host.hwconfig + kVrezLeakCheck, 4);
    bool recovering = vrez_host.recovery && vrez_host.recovery->state == 2;
    if (pending == 0 && check && !recovering && field(b, vrez_pb::kReadPosition) != field(b, vrez_pb::kWritePosition))
        ZIV_abort("%s: !!! Fatal Error: Parameter buffer pages leaked for PBID %d, rebuild [%d]!",
                  "VrezParameterBufferCleanup", int(i), int(pending));
}
