#include "graphics/init/init_sequence.h"

#include <string.h>

#include "graphics/config/variant.h"
#include "graphics/core/grafel.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"

namespace {

// One record, or false when the list has ended (end record, a record
// outside host memory or of no known type: the last two logged).
bool apply_record(uint64_t address, uint32_t index) {
    const vrez_init_record* r = vrezHostRecord<vrez_init_record>(address + uint64_t(index) * 24);
    if (!r) {
        vrezFirmwareLog("VrezAInitSequence: record %u outside host memory: list ended", index);
        return false;
    }
    vrez_init_record rec;
    memcpy(&rec, r, sizeof rec);  // host memory: one copy, then checked
    switch (rec.type) {
        case 0: return false;
        case 1: vrezGpuWrite32(rec.offset, uint32_t(rec.value)); return true;
        case 2: vrezGpuWrite64(rec.offset, rec.value); return true;
        case 3: vrezGpuWrite64(rec.offset, rec.value >> (rec.shift & 63)); return true;
        default: vrezFirmwareLog("VrezAInitSequence unknown seq type %u", rec.type); return false;
    }
}

void walk_list() {
    uint64_t address = vrez_host.init_sequence;
    if (!address) return;
    for (uint32_t i = 0; i < kVrezInitRecordLimit; ++i)
        if (!apply_record(address, i)) return;
    vrezFirmwareLog("VrezAInitSequence: no end record in %u records: list ended", kVrezInitRecordLimit);
}

}  // namespace

void vrezRegisterOverridesApply() {
    volatile uint32_t* count = vrezSecondField<uint32_t>(kVrezOverrideCount);
    if (!count) return;
    uint32_t n = *count;
    if (n > kVrezOverrideEntries) {
        vrezFirmwareLog("register overrides: count %u beyond %u entries: %u applied", n, kVrezOverrideEntries,
                        kVrezOverrideEntries);
        n = kVrezOverrideEntries;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = kVrezOverrideList + 24 * i;
        uint64_t mask = vrezSecondGet<uint64_t>(e), value = vrezSecondGet<uint64_t>(e + 8);
        uint32_t offset = vrezSecondGet<uint32_t>(e + 16);
        vrezGpuWrite64(offset, (vrezGpuRead64(offset) & ~mask) | (value & mask));
    }
}

void vrezInitSequenceRun(const vrez_build_variant& variant) {
    walk_list();
    vrezInitTail(variant);
}

void VrezAInitSequence() { vrezInitSequenceRun(*vrez_build.variant); }
