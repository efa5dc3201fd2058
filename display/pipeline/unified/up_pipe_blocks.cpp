// The pipe's blocks through their lifecycle: a table of 22 entries, empty
// ones skipped, walked in table order, which is also each swap's order.
#include "display/blocks/base/up_block.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

// Takes the pipe's blocks through boot, power on, swap and power off, with blocks_ as the shared
// table. Boot and power on make two full passes, so a block's second call comes after every
// present block has passed its first. The first failure ends the walk at once, and blocks already
// called stay as they are. Powering off has no status to stop it and reaches all the blocks.
bool UPPipe::boot_blocks(CorvaneRegisterStream* stream) {
    for (unsigned i = 0; i < kBlocks; ++i)
        if (blocks_[i] && !blocks_[i]->init(this)) {
            GLB_LOG("GLB %s: Failed to initialize block %d\n", "UPPipe::boot_blocks", int(i));
            return false;
        }
    for (unsigned i = 0; i < kBlocks; ++i)
        if (blocks_[i] && !blocks_[i]->did_boot(stream)) {
            GLB_LOG("GLB %s: Block %d did_boot() failed\n", "UPPipe::boot_blocks", int(i));
            return false;
        }
    return true;
}

bool UPPipe::power_on_blocks(CorvaneRegisterStream* stream, bool flag) {
    for (unsigned i = 0; i < kBlocks; ++i)
        if (blocks_[i] && !blocks_[i]->did_power_on(stream)) {
            GLB_LOG("GLB %s: Block %d did_power_on() failed\n", "UPPipe::power_on_blocks", int(i));
            return false;
        }
    for (unsigned i = 0; i < kBlocks; ++i)
        if (blocks_[i] && !blocks_[i]->did_program_static(stream, flag)) {
            GLB_LOG("GLB %s: Block %d did_program_static() failed\n", "UPPipe::power_on_blocks", int(i));
            return false;
        }
    return true;
}

void UPPipe::power_off_blocks(CorvaneRegisterStream* stream) {
    for (UPBlock* b : blocks_)
        if (b) b->will_power_off(stream);
}

uint32_t UPPipe::program_blocks(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) {
    for (UPBlock* b : blocks_) {
        if (!b) continue;
        // A nonzero status goes straight back to the caller: later blocks are not programmed for
        // this swap, though earlier ones have already been called.
        if (uint32_t status = b->program_swap(stream, swap, flag)) return status;
    }
    if (UPBlock* first = blocks_[kLayerPipe0]) {
        float a = 0, b = 0;
        first->accumulate_bandwidth(swap, &a, &b, flag);
    }
    return kSuccess;
}

}  // namespace GLB
