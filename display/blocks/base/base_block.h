// The base block: a slot whose block has no body of its own on this pipe
// (slot 12, the PCC base) holds one. It writes nothing and answers
// success to everything.
#pragma once
#include "display/blocks/base/up_block.h"

class UPBaseBlock : public UPBlock {
public:
    explicit UPBaseBlock(uint32_t traceId = 0) : traceId_(traceId) {}
    uint32_t program_swap(CorvaneRegisterStream*, GLB::SwapRequest*, bool) override { return 0; }
    bool did_boot(CorvaneRegisterStream*) override { return true; }
    uint32_t traceId() const { return traceId_; }

private:
    uint32_t traceId_;
};
