/*
 * Decodes a host block request from its byte layout, checks its counts and passes it to the block
 * manager. run_block_request gathers the checked request in a Run on its stack; getBlock hands
 * that back to run_on, which calls the handler method for the direction. Sizes are checked before
 * any block data is copied.
 */
#include "display/framebuffer/blockmgr/block_request.h"

#include <string.h>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

struct Run {
    uint32_t direction;
    const uint8_t* payload;
    uint32_t size;
    const uint32_t* params;
    uint32_t count;
    _ziv_workloop* workloop;
    uint8_t* out;
};

uint32_t run_on(void* context, PBTBlockHandlerGeneric* handler, uint64_t buffer, uint32_t length) {
    auto* r = static_cast<Run*>(context);
    switch (r->direction) {
        case PBTBlockHandlerGeneric::kSet:
            return handler->set(r->payload, r->size, r->params, r->count, r->workloop, buffer, length);
        case PBTBlockHandlerGeneric::kGet:
            // A get answers into the call's own reply area.
            return handler->get(r->payload, r->size, r->params, r->count, r->workloop,
                                reinterpret_cast<uintptr_t>(r->out), r->size);
        default: return handler->bufferedGet(r->payload, r->size, r->params, r->count, r->workloop, buffer, length);
    }
}

}  // namespace

BlockRequest BlockRequest::parse(const uint8_t* input, bool withData) {
    // The fields are copied with memcpy, so the input needs no alignment. replyBytes is not part
    // of the input and keeps its default of 4096.
    BlockRequest r = {};
    memcpy(&r.value, input, 8);
    memcpy(&r.type, input + 8, 4);
    memcpy(&r.size, input + 12, 4);
    memcpy(r.arguments, input + 16, sizeof r.arguments);
    memcpy(&r.argumentCount, input + 80, 4);
    r.data = withData ? input + kHeadBytes : nullptr;
    return r;
}

uint32_t run_block_request(BlockManager* manager, uint32_t direction, const BlockRequest& request, uint8_t* out) {
    const bool get = direction == PBTBlockHandlerGeneric::kGet;
    const uint32_t replyBytes =
        request.replyBytes < BlockRequest::kDataBytes ? request.replyBytes : BlockRequest::kDataBytes;
    if (out) memset(out, 0, replyBytes);
    if (!manager) return kAbsent;
    const uint32_t room = get ? replyBytes : BlockRequest::kDataBytes;
    // Bounds both the copy into out and the params array below. With replyBytes at 64, a get of 65
    // bytes is refused, while a set of that size passes.
    if (request.size > room || request.argumentCount > BlockRequest::kMaxArguments) {
        GLB_LOG("GLB %s: block %d: %u bytes, %u arguments refused\n", "run_block_request", int(request.type),
                request.size, request.argumentCount);
        return kBadArgument;
    }
    uint32_t params[BlockRequest::kMaxArguments] = {};
    for (uint32_t i = 0; i < request.argumentCount; ++i) {
        // 0x100000000 is refused here; the cast alone would pass it on as 0.
        if (request.arguments[i] >> 32) return kBadArgument;
        params[i] = uint32_t(request.arguments[i]);
    }
    if (get && !out) return kBadArgument;
    if (get && request.data) memcpy(out, request.data, request.size);
    UPWorkloop* loop = manager->workloop();
    // For a get, the payload and the answer share out, so the handler reads its request from the
    // memory it writes.
    Run run = {direction, get ? out : request.data, request.size,
               params,    request.argumentCount,    loop ? loop->kernelWorkloop() : nullptr,
               out};
    // A set or buffered get that was parsed without data ends here.
    if (!run.payload) return kBadArgument;
    return manager->getBlock(request.type, direction, uint32_t(request.value), run.payload, request.size, run_on, &run);
}

}  // namespace GLB
