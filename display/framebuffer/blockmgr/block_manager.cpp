/*
 * Keeps a list of block handlers and carries a request through the one that fits it. getBlock
 * finds the handler, asks it for the buffer the payload names, maps that buffer, runs the caller's
 * operation and then undoes these steps in reverse order. The lock is held only for work on the
 * list, not while the operation runs; the reference taken by find keeps the handler alive
 * meanwhile.
 */
#include "display/framebuffer/blockmgr/block_manager.h"

#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "ziv/cache.h"

namespace GLB {

namespace {
constexpr uint32_t kBlockMapOptions = 3;
}

BlockManager::~BlockManager() {
    while (handlers_) {
        PBTBlockHandlerGeneric* handler = handlers_;
        handlers_ = handler->next;
        handler->release();
    }
}

void BlockManager::add(PBTBlockHandlerGeneric* handler) {
    lock_->lock();
    const uint32_t order[] = {PBTBlockHandlerGeneric::kSet, PBTBlockHandlerGeneric::kGet,
                              PBTBlockHandlerGeneric::kBufferedGet};
    for (uint32_t direction : order) {
        if (!handler->serves(direction)) continue;
        // find takes the same lock again, so this relies on a lock that its holder can re-enter.
        if (PBTBlockHandlerGeneric* listed = find(handler->blockType(), direction)) {
            listed->release();
            GLB_LOG("GLB Block mgr %s: Redundant handler for block type %d (ignored)\n", "add",
                    int(handler->blockType()));
            lock_->unlock();
            return;
        }
    }
    // The new handler goes to the head. prev_link holds the address of the pointer that leads to a
    // handler, so the old head's must now point at the new handler's next.
    handler->retain();
    handler->next = handlers_;
    handler->prev_link = &handlers_;
    if (handlers_) handlers_->prev_link = &handler->next;
    else tail_ = &handler->next;
    handlers_ = handler;
    lock_->unlock();
}

PBTBlockHandlerGeneric* BlockManager::find(int32_t blockType, uint32_t direction) {
    lock_->lock();
    PBTBlockHandlerGeneric* found = nullptr;
    for (PBTBlockHandlerGeneric* h = handlers_; h && !found; h = h->next)
        if (h->blockType() == blockType && h->serves(direction)) found = h;
    // Retained before the unlock, so the handler cannot go away between the search and its use.
    if (found) found->retain();
    lock_->unlock();
    return found;
}

// The handler sees the host's buffer only through this mapping; what the
// host wrote is invalidated before a set reads it, what a get wrote is
// cleaned for the host after.
uint32_t BlockManager::getBlock(int32_t blockType, uint32_t direction, uint32_t mappingArgument, const void* payload,
                                uint32_t payloadSize, Operation operation, void* context, bool wantAddress) {
    PBTBlockHandlerGeneric* handler = find(blockType, direction);
    if (!handler) return kAbsent;
    bool refused = false;
    uint64_t rawAddress = 0;
    uint32_t rawLength = 0;
    MemoryDescriptor* descriptor =
        wantAddress ? handler->findBuffer(payload, payloadSize, mappingArgument, &refused, &rawAddress, &rawLength)
                    : handler->findBuffer(payload, payloadSize, mappingArgument, &refused);
    if (refused) {
        // The host would not describe its own buffer: the request fails.
        handler->release();
        return kAbsent;
    }
    MemoryMap* map = nullptr;
    // A raw range comes without a descriptor, so the mapping and both cache steps are skipped for
    // it.
    uint64_t buffer = rawLength ? rawAddress : 0;
    uint32_t length = rawLength;
    if (descriptor) {
        descriptor->hostRequestA(0);
        map = descriptor->map(kBlockMapOptions);
        // If the mapping fails, buffer and length stay 0 and the operation still runs.
        if (map && map->getVirtualAddress()) {
            buffer = map->getVirtualAddress();
            length = uint32_t(map->getLength());
            if (direction == PBTBlockHandlerGeneric::kSet)
                ZIV_cache_clean_invalidate(reinterpret_cast<const void*>(buffer), length);
        }
    }
    uint32_t status = operation(context, handler, buffer, length);
    if (map) {
        // The clean uses the mapping's address, so it must come before the map is released.
        if (buffer && direction != PBTBlockHandlerGeneric::kSet)
            ZIV_cache_clean(reinterpret_cast<const void*>(buffer), length);
        map->release();
    }
    if (descriptor) {
        descriptor->hostRequestB(0);
        descriptor->release();
    }
    handler->release();
    return status;
}

}  // namespace GLB
