/*
 * Checks a block request's shape, runs its callback, and turns the buffer a payload names into a
 * descriptor or a raw range. get, set and bufferedGet differ only in the callback they give to
 * run, which calls it in place or through the trampoline inside the workloop's gate. findBuffer is
 * a separate, earlier step: BlockManager::getBlock calls it and passes the resulting buffer and
 * length on to the operation. A handler's shape and callbacks are filled in by create and only
 * read after that.
 */
#include "display/framebuffer/blockmgr/block_handler.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/mc.h"
#include "ziv/workloop.h"

namespace {
constexpr uint32_t kLocalRange = 0x80000003u;  // a local descriptor, mapped as memory

// Bundles a callback with its arguments, because the gated run passes a single pointer.
struct GatedCall {
    PBTBlockHandler::Callback callback;
    void* context;
    const void* payload;
    const uint32_t* params;
    uint32_t paramCount;
    uint64_t buffer;
    uint32_t length;
};

uint32_t trampoline(void* argument) {
    auto* call = static_cast<GatedCall*>(argument);
    return call->callback(call->context, call->payload, call->params, call->paramCount, call->buffer, call->length);
}
}  // namespace

bool PBTBlockHandlerGeneric::serves(uint32_t direction) const {
    switch (direction) {
        case kGet: return hasGet();
        case kSet: return hasSet();
        case kBufferedGet: return hasBufferedGet();
        default: return false;
    }
}

namespace {

// Before the link only memory the host may lend is taken, never the
// firmware's own.
bool host_may_lend(uint64_t address, uint32_t length) {
    // The range is checked from the start of its first 4 KiB page: address 0x600040 with 24 bytes
    // is checked as 0x600000 with 88 bytes (64 + 24). A result of 0 means it passed.
    if (ZIV_mc_check_host_range(address & ~uint64_t(0xFFF), length + (address & 0xFFF)) == 0) return true;
    GLB_LOG("GLB %s: host buffer 0x%llx (%u bytes) refused\n", "findBuffer", (unsigned long long)address, length);
    return false;
}

}  // namespace

GLB::MemoryDescriptor* PBTBlockHandlerGeneric::findBuffer(const void* payload, uint32_t payloadSize,
                                                          uint32_t mappingArgument, bool* refused, uint64_t* rawAddress,
                                                          uint32_t* rawLength) const {
    if (refused) *refused = false;
    const bool raw = rawAddress && rawLength;
    if (raw) *rawAddress = 0, *rawLength = 0;
    if (!payload || payloadSize < 4) return nullptr;
    auto* bytes = static_cast<const uint8_t*>(payload);
    uint32_t key;
    memcpy(&key, bytes, 4);
    const BlockBufferDescriptor* entry = nullptr;
    for (uint32_t i = 0; i < descriptorCount_ && !entry; ++i)
        if (descriptors_[i].key == key) entry = &descriptors_[i];
    if (!entry) return nullptr;
    // Both fields must lie wholly inside the payload before they are copied out. With offsets 48
    // and 56, a 64-byte payload passes (ends at 56 and 60), while a 56-byte one fails on the
    // length.
    if (uint32_t(entry->addressOffset) + 8 > payloadSize || uint32_t(entry->lengthOffset) + 4 > payloadSize)
        return nullptr;
    uint64_t address;
    uint32_t length;
    memcpy(&address, bytes + entry->addressOffset, 8);
    memcpy(&length, bytes + entry->lengthOffset, 4);
    // Tested before the host check, so an empty buffer counts as absent and logs no refusal.
    if (!address || !length) return nullptr;
    if (raw) {
        // The range itself, for a handler that maps it: still only one the
        // host may lend.
        if (host_may_lend(address, length)) *rawAddress = address, *rawLength = length;
        return nullptr;
    }
    const bool linked = link_is_up() && link_calls_allowed();
    if (linked) {
        GLB::MemoryDescriptor* described = GLB::MemoryDescriptor::map_physical(address, length, mappingArgument);
        // Only this failure sets refused, which makes getBlock fail the request. The other null
        // returns leave it false, and the handler then runs without a buffer.
        if (!described && refused) *refused = true;
        return described;
    }
    // A mapping argument needs the host's relay, which does not answer yet.
    if (mappingArgument) {
        GLB_LOG("GLB %s: host buffer 0x%llx with mapping 0x%x refused before the link\n", "findBuffer",
                (unsigned long long)address, mappingArgument);
        return nullptr;
    }
    if (!host_may_lend(address, length)) return nullptr;
    // The mapping argument is 0 by now, so the local range constant takes its place.
    return GLB::MemoryDescriptor::map_physical(address, length, kLocalRange);
}

// ---- PBTBlockHandler ----

PBTBlockHandler* PBTBlockHandler::create(const Shape& shape, void* context, Callback get, Callback set,
                                         Callback bufferedGet) {
    auto* handler = new PBTBlockHandler();
    handler->init();
    handler->blockType_ = shape.blockType;
    handler->minParams_ = shape.minParams;
    handler->maxParams_ = shape.maxParams;
    handler->payloadSize_ = shape.payloadSize;
    // The table is kept by pointer, not copied, so it must outlive the handler. The same holds for
    // the context.
    handler->descriptors_ = shape.descriptors;
    handler->descriptorCount_ = shape.descriptorCount;
    handler->direct_ = shape.direct;
    handler->context_ = context;
    handler->get_ = get;
    handler->set_ = set;
    handler->bufferedGet_ = bufferedGet;
    return handler;
}

uint32_t PBTBlockHandler::run(Callback callback, const void* payload, uint32_t payloadSize, const uint32_t* params,
                              uint32_t paramCount, _ziv_workloop* workloop, uint64_t buffer, uint32_t length) {
    if (!callback) return GLB::kAbsent;
    // The parameter bounds are inclusive, but the payload size must match exactly, so a callback
    // can rely on a full record.
    if (paramCount < minParams_ || paramCount > maxParams_ || payloadSize != payloadSize_) return GLB::kBadArgument;
    if (direct_ || !workloop) return callback(context_, payload, params, paramCount, buffer, length);
    // The bundle lives in this stack frame, so the gated run must be done with it before it
    // returns.
    GatedCall call = {callback, context_, payload, params, paramCount, buffer, length};
    return ZIV_workloop_run_gated(workloop, trampoline, &call);
}

uint32_t PBTBlockHandler::get(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                              _ziv_workloop* workloop, uint64_t buffer, uint32_t length) {
    return run(get_, payload, payloadSize, params, paramCount, workloop, buffer, length);
}
uint32_t PBTBlockHandler::set(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                              _ziv_workloop* workloop, uint64_t buffer, uint32_t length) {
    return run(set_, payload, payloadSize, params, paramCount, workloop, buffer, length);
}
uint32_t PBTBlockHandler::bufferedGet(const void* payload, uint32_t payloadSize, const uint32_t* params,
                                      uint32_t paramCount, _ziv_workloop* workloop, uint64_t buffer, uint32_t length) {
    return run(bufferedGet_, payload, payloadSize, params, paramCount, workloop, buffer, length);
}
