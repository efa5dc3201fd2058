// The driver's own calls into the host's framebuffer driver ("D571"-"D580"),
// each made only while the link carries calls; otherwise the local answer
// (nothing done, 0x8000000B where a status is due).
#include <string.h>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/cache.h"
#include "ziv/mc.h"

namespace GLB {

namespace {

// Wraps each request to the host in a small fixed-size record and turns the reply into a local
// status. Calls that need an answer go through host(), which joins the link check to the call's
// own result, so a closed link and a failed call both end as kAbsent. Notifications check
// can_call() themselves and ignore the outcome. readHostBlock instead maps the host's memory and
// copies from it, with the link state deciding how the range is checked and mapped.
bool can_call() { return link_is_up() && link_calls_allowed(); }

constexpr uint32_t kLocalRange = 0x80000003u;  // a local descriptor, mapped as memory
constexpr uint32_t kBlockMapOptions = 3;

bool host(uint32_t selector, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return can_call() && rpc_caller(selector, in, inSize, out, outSize) == kLinkOk;
}

}  // namespace

// Sends the handle at byte 0, the extra value at 8, its byte at 12, the has-extra flag at 13 and a
// no-record flag at 16. On failure the record is left as it was; on success the handle is
// replaced, and the extra fields only if reply byte 13 is set.
uint32_t Glassboard::client_exchange(uint32_t selector, ClientRecord* record) {
    uint8_t in[20] = {}, out[16] = {};
    if (record) {
        memcpy(in, &record->handle, 8);
        memcpy(in + 8, &record->extraValue, 4);
        in[12] = record->extraByte;
        in[13] = record->hasExtra;
    }
    in[16] = record == nullptr;
    if (!host(selector, in, sizeof in, out, sizeof out)) return kAbsent;
    if (record) {
        memcpy(&record->handle, out, 8);
        if (out[13]) {
            memcpy(&record->extraValue, out + 8, 4);
            record->extraByte = out[12];
        }
    }
    return kSuccess;
}

uint32_t Glassboard::client_exchange_a(ClientRecord* record) { return client_exchange(fourcc("D571"), record); }
uint32_t Glassboard::client_exchange_b(ClientRecord* record) { return client_exchange(fourcc("D572"), record); }

// The reply is a category that statusFromCategory translates, unlike host_query, which returns the
// host's word unchanged.
uint32_t Glassboard::host_query_pair(uint32_t a, uint32_t b) {
    uint32_t in[2] = {a, b}, category = 0;
    if (!host(fourcc("D573"), in, sizeof in, &category, sizeof category)) return kAbsent;
    return statusFromCategory(category);
}

uint32_t Glassboard::notify_display_power(uint32_t on) {
    uint32_t answer = 0;
    if (!host(fourcc("D574"), &on, sizeof on, &answer, sizeof answer)) return kAbsent;
    return answer;
}

// The first input byte tells the host that no value is wanted. Once the call goes through, *value
// is written whatever the category, so check the status before using it.
uint32_t Glassboard::host_scale_factor(uint32_t* value) {
    uint8_t in[4] = {uint8_t(value == nullptr)};
    uint32_t out[2] = {};
    if (!host(fourcc("D575"), in, sizeof in, out, sizeof out)) return kAbsent;
    if (value) *value = out[0];
    return statusFromCategory(out[1]);
}

void Glassboard::host_event_a(uint64_t value) {
    if (can_call()) rpc_caller(fourcc("D576"), &value, sizeof value, nullptr, 0);
}

void Glassboard::host_event_b(uint8_t a, uint8_t b) {
    uint8_t in[4] = {a, b};
    if (can_call()) rpc_caller(fourcc("D577"), in, sizeof in, nullptr, 0);
}

uint32_t Glassboard::host_query(uint32_t value) {
    uint32_t answer = 0;
    if (!host(fourcc("D578"), &value, sizeof value, &answer, sizeof answer)) return kAbsent;
    return answer;
}

void Glassboard::host_signal_a() {
    if (can_call()) rpc_caller(fourcc("D579"), nullptr, 0, nullptr, 0);
}

// The attachment is cleared even when the host can't be told.
void Glassboard::detach() {
    if (can_call()) rpc_caller(fourcc("D580"), nullptr, 0, nullptr, 0);
    attachment_ = {};
}

// Through the host's relay once the link carries calls; before it, only
// memory the host may lend, never the firmware's own.
uint32_t Glassboard::readHostBlock(uint64_t address, uint8_t* out, uint32_t bytes) {
    // Read once, so that the range check and the mapping option follow the same link state.
    bool relayed = can_call();
    // The check covers whole pages from the start: address 0x1234 with 0x100 bytes is checked from
    // 0x1000 for 0x334 bytes. A nonzero result refuses the read.
    if (!relayed && ZIV_mc_check_host_range(address & ~uint64_t(0xFFF), bytes + (address & 0xFFF))) return kBadArgument;
    MemoryDescriptor* descriptor = MemoryDescriptor::map_physical(address, bytes, relayed ? 0 : kLocalRange);
    if (!descriptor) return kAbsent;
    MemoryMap* map = descriptor->map(kBlockMapOptions);
    bool ok = map && map->getVirtualAddress() && map->getLength() >= bytes;
    if (ok) {
        auto* block = reinterpret_cast<const uint8_t*>(map->getVirtualAddress());
        // Drops cached lines first, so the copy reads what is in memory now and not stale data.
        ZIV_cache_clean_invalidate(block, bytes);
        memcpy(out, block, bytes);
    }
    // Reached on success and failure alike; the map may be null here, the descriptor can't be.
    if (map) map->release();
    descriptor->release();
    return ok ? kSuccess : kBadArgument;
}

}  // namespace GLB
