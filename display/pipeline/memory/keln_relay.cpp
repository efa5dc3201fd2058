#include "display/pipeline/memory/keln_relay.h"

#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t kD201 = fourcc("D201"), kD202 = fourcc("D202");
constexpr uint32_t kUnsupported = 0x8000000Bu;

#pragma pack(push, 1)
struct MapRequest {
    uint32_t id;
    uint8_t unused[4];
    uint8_t option, noDescriptor, noLength, noAddress;
};
struct MapReply {
    uint64_t length, address;
    uint32_t status;
};
struct UnmapRequest {
    uint32_t id;
    uint8_t unused[4];
    uint64_t length, address;
    uint8_t one, noBuffer, pad[2];
};
#pragma pack(pop)
static_assert(sizeof(MapRequest) == 12 && sizeof(MapReply) == 20 && sizeof(UnmapRequest) == 28);

bool link_usable() { return link_is_up() && link_calls_allowed(); }

}  // namespace

uint32_t keln_map(MemoryDescriptor* descriptor, uint64_t* length, uint64_t* address, uint8_t option) {
    if (!link_usable()) return kUnsupported;
    const MapRequest in = {
        descriptor ? descriptor->getId() : 0, {}, option, uint8_t(!descriptor), uint8_t(!length), uint8_t(!address)};
    MapReply out = {};
    if (rpc_caller(kD201, &in, sizeof in, &out, sizeof out) != kLinkOk) return kUnsupported;
    if (length) *length = out.length;
    if (address) *address = out.address;
    return relayStatus(out.status);
}

void keln_unmap(MemoryDescriptor* descriptor, uint64_t length, uint64_t address) {
    if (!link_usable()) return;
    const UnmapRequest in = {descriptor ? descriptor->getId() : 0, {}, length, address, 1, uint8_t(!descriptor), {}};
    rpc_caller(kD202, &in, sizeof in, nullptr, 0);
}

}  // namespace GLB
