// The boot loader's resources (setResourceRequest): each entry kept in its
// slot and handed to the pipe. A range outside the host's DRAM is never
// taken. Only the calibration container is mapped, for as long as its
// parse takes and at most kMaxMapped bytes: this build's pipe reads no
// other resource, and every page table the kernel makes for a mapping
// stays made, so mappings the host could choose freely would use them up.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/service/display_interface.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "ziv/mc.h"

namespace GLB {

namespace {

constexpr uint32_t kLocalRange = 0x80000003u;  // a local descriptor, mapped as memory
constexpr uint32_t kMapOptions = 3;
constexpr uint32_t kTz = 3, kDbic = 2, kPiodma = 5, kPsf = 6, kKqwt = 7, kPlain = 8, kLac = 9, kLas = 10;
constexpr uint8_t kTzHanded = 1, kLacHanded = 2, kDbicHanded = 4;
constexpr uint64_t kMaxMapped = 4u << 20;

const char* resourceName(uint32_t id) {
    switch (id) {
        case kTz: return "TZ";
        case kPiodma: return "PIODMA";
        case kPsf: return "PSF";
        case kKqwt: return "KQWT";
        case kLac: return "LAC";
        case kLas: return "LAS";
        default: return "dBIC";
    }
}

bool inHostDram(uint64_t address, uint64_t size) {
    return ZIV_mc_check_host_range(address & ~uint64_t(0xFFF), size + (address & 0xFFF)) == 0;
}

MemoryMap* mapRange(uint64_t address, uint64_t size) {
    if (size > kMaxMapped || !inHostDram(address, size)) return nullptr;
    MemoryDescriptor* descriptor = MemoryDescriptor::map_physical(address, size, kLocalRange);
    if (!descriptor) return nullptr;
    MemoryMap* map = descriptor->map(kMapOptions);
    descriptor->release();
    if (map && (!map->getVirtualAddress() || map->getLength() < size)) {
        map->release();
        map = nullptr;
    }
    return map;
}

}  // namespace

void LyxDisplayInterface::releaseSlots(Display& d) {
    for (ResourceSlot& slot : d.slots) slot = {};
}

// Hands the slot's range to the pipe (whose answer is its own business),
// as a range or mapped for the call; false (logged, slot cleared) when it
// cannot be taken.
bool LyxDisplayInterface::mapResource(Display& d, ResourceSlot& slot, const char* name, bool rangeOnly) {
    UPPipe* pipe = d.pipeline->pipe();
    if (rangeOnly) {
        // Handed over as a range: nothing of this build reads it.
        if (!inHostDram(slot.entry.address, slot.entry.size)) {
            GLB_LOG(strcmp(name, "dBIC") ? "%s: Could not map %s\n" : "%s: Unable to map %s", "save_resource", name);
            slot.present = 0;
            return false;
        }
        if (pipe) pipe->set_resource(slot.entry.id, slot.entry.address, nullptr, slot.entry.size);
        return true;
    }
    MemoryMap* map = mapRange(slot.entry.address, slot.entry.size);
    if (!map) {
        GLB_LOG(strcmp(name, "dBIC") ? "%s: Could not map %s\n" : "%s: Unable to map %s", "save_resource", name);
        slot.present = 0;
        return false;
    }
    const void* mapped = reinterpret_cast<const void*>(uintptr_t(map->getVirtualAddress()));
    if (pipe) pipe->set_resource(slot.entry.id, slot.entry.address, mapped, slot.entry.size);
    map->release();
    return true;
}

void LyxDisplayInterface::mapDbic(Display& d) {
    ResourceSlot& slot = d.slots[kDbic - 1];
    if (!slot.present || slot.entry.kind != 1 || (d.handedOnce & kDbicHanded)) return;
    if (mapResource(d, slot, "dBIC", true)) d.handedOnce |= kDbicHanded;
}

uint32_t LyxDisplayInterface::save_resource(Display& d, const uint8_t* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Resource r;
        memcpy(&r.kind, entries + 20 * i, 4);
        memcpy(&r.id, entries + 20 * i + 4, 4);
        memcpy(&r.address, entries + 20 * i + 8, 8);
        memcpy(&r.size, entries + 20 * i + 16, 4);
        if (r.kind != 1) {
            d.slots[kResourceSlots] = {1, r};
            continue;
        }
        if (r.id == 0 || r.id > kResourceSlots) continue;
        ResourceSlot& slot = d.slots[r.id - 1];
        slot.present = 1;
        slot.entry = r;
        UPPipe* pipe = d.pipeline->pipe();
        switch (r.id) {
            case kTz:
                // This SoC's kernel keeps no protected-memory regions: a TZ
                // range can never lie inside one.
                GLB_LOG("%s: Could not map TZ\n", "save_resource");
                slot.present = 0;
                break;
            case kPiodma:
            case kPsf:
            case kLas: mapResource(d, slot, resourceName(r.id), true); break;
            case kKqwt: mapResource(d, slot, resourceName(r.id), false); break;
            case kLac:
                if (!(d.handedOnce & kLacHanded) && mapResource(d, slot, resourceName(r.id), true))
                    d.handedOnce |= kLacHanded;
                break;
            case kPlain:
                if (pipe) pipe->set_resource(r.id, r.address, nullptr, r.size);
                break;
            default: break;  // stored only
        }
    }
    mapDbic(d);
    return kSuccess;
}

}  // namespace GLB
