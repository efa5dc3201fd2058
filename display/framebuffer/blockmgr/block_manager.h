// GLB::BlockManager: the registry through which the host's block requests
// reach the handler of their block type and direction. The host buffer a
// request names is used only through a mapping: it is mapped before the
// handler runs and the data cache kept coherent with the host on both
// sides of the call.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stdint.h>

#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "display/pipeline/workloop/up_workloop.h"

namespace GLB {

class BlockManager : public HeapObject {
public:
    // One request's work on the handler found: (context, handler, buffer,
    // length) -> status.
    using Operation = uint32_t (*)(void* context, PBTBlockHandlerGeneric* handler, uint64_t buffer, uint32_t length);

    BlockManager(Lock* lock, UPWorkloop* workloop) : lock_(lock), workloop_(workloop) {}
    ~BlockManager();

    // Lists the handler (one reference) unless a handler of its type already
    // serves one of its directions; the caller drops its own reference.
    void add(PBTBlockHandlerGeneric* handler);
    // Retained for the caller.
    PBTBlockHandlerGeneric* find(int32_t blockType, uint32_t direction);
    // With `wantAddress` the handler gets the range the request names as
    // it is (a physical address the host may lend, for a handler that maps
    // it itself) rather than a mapping of it.
    uint32_t getBlock(int32_t blockType, uint32_t direction, uint32_t mappingArgument, const void* payload,
                      uint32_t payloadSize, Operation operation, void* context, bool wantAddress = false);
    UPWorkloop* workloop() const { return workloop_; }
    // A pipe's manager exists from its boot; its owner's workloop comes
    // when the pipe is attached. Handlers run directly until then.
    void set_workloop(UPWorkloop* workloop) { workloop_ = workloop; }

private:
    Lock* lock_;
    UPWorkloop* workloop_;
    PBTBlockHandlerGeneric* handlers_ = nullptr;
    PBTBlockHandlerGeneric** tail_ = &handlers_;
};

}  // namespace GLB
