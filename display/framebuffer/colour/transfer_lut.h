// Transfer curves as lookup tables of fixed-point words: a curve sampled
// at input positions that follow a piecewise-linear breakpoint list (dense
// near black, sparse near white), scaled, rounded and clamped to the
// register's width, optionally two 16-bit entries to a word, and written to
// the register banks of the chosen colour channels.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/curves.h"
#include "display/framebuffer/object/ref_counted.h"

class CorvaneRegisterStream;

namespace GLB {

// {table index, input code}; codes have 20 fraction bits (2^20 is 1.0).
struct LUTBreakpoint {
    uint32_t index, code;
};

// The table a pipe block owns and hands in.
struct LUTDescriptor {
    uint32_t count;
    uint8_t packed;
    const LUTBreakpoint* breakpoints;
    uint32_t breakpointCount;
    uint32_t outputScale, outputBits;
    uint32_t registerOffset;     // channel 0's bank
    uint32_t lastEntryRegister;  // 0, or channel 0's separate last word
};

class TransferLUT : public RefCounted {
public:
    uint32_t getType() const override { return fourcc("TLUT"); }
    void free() override;
    const uint32_t* table() const { return table_; }
    uint32_t words() const { return words_; }
    bool packed() const { return packed_; }
    uint32_t outputScale() const { return outputScale_; }

private:
    friend void buildTransferLUT(TransferLUT*, const TransferFunction&, uint32_t, uint32_t, const LUTBreakpoint*,
                                 uint32_t, uint32_t, uint32_t);
    uint32_t* table_ = nullptr;
    uint32_t words_ = 0;
    uint32_t outputScale_ = 0;
    bool packed_ = false;
};

// Fills `lut`: `count` entries (`count >> packShift` words). A breakpoint
// list that does not reach the last entry, or fewer than two breakpoints,
// leaves the table empty, as a table too large for its words does.
void buildTransferLUT(TransferLUT* lut, const TransferFunction& curve, uint32_t count, uint32_t packShift,
                      const LUTBreakpoint* bp, uint32_t bpCount, uint32_t outScale, uint32_t outBits);
// A new table of the descriptor's shape (null when none can be made).
TransferLUT* buildTransferLUT(const TransferFunction& curve, const LUTDescriptor& d);
// The words into the banks of the channels in `channelMask` (bits 0-2),
// the last word into its own register when the descriptor has one.
void uploadLUT(CorvaneRegisterStream* stream, uint32_t channelMask, const LUTDescriptor& d, const uint32_t* words,
               uint32_t wordCount);

}  // namespace GLB
