/*
 * Samples a transfer curve into a table of register words and writes that table to the colour
 * channels' banks. Building walks the entries and the breakpoint segments together, turns each
 * entry into an input code, evaluates the curve there and stores the scaled, clamped result.
 * Uploading works from plain words and a descriptor, so it does not need the table object itself.
 */
#include "display/framebuffer/colour/transfer_lut.h"

#include <math.h>
#include <stdlib.h>

#include "display/framebuffer/regstream/register_stream.h"

namespace GLB {

// A bare free in here would name this method, hence the qualified call for the C allocation.
void TransferLUT::free() {
    ::free(table_);
    table_ = nullptr;
    RefCounted::free();
}

namespace {

// y x scale + 0.5, truncated into 32 bits: negative (and NaN) gives 0,
// beyond 32 bits saturates.
uint32_t to_word(double y, uint32_t scale) {
    const double v = y * double(scale) + 0.5;
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

}  // namespace

void buildTransferLUT(TransferLUT* lut, const TransferFunction& curve, uint32_t count, uint32_t packShift,
                      const LUTBreakpoint* bp, uint32_t bpCount, uint32_t outScale, uint32_t outBits) {
    lut->packed_ = packShift != 0;
    lut->outputScale_ = outScale;
    ::free(lut->table_);
    // Cleared before the checks, so that an early return leaves an empty table and not a freed
    // pointer.
    lut->table_ = nullptr;
    lut->words_ = 0;
    const uint32_t words = (count + packShift) >> packShift;  // an odd packed count keeps its last low half
    if (!words || uint64_t(words) * 4 > 0xFFFFFFFFull) return;
    // Every entry needs a segment: a list that ends early names none.
    if (!bp || bpCount < 2 || bp[bpCount - 1].index < count - 1) return;
    auto* table = static_cast<uint32_t*>(calloc(words, 4));
    if (!table) return;
    // Shifting a 32-bit one by 32 is undefined, so full width is handled apart.
    const uint32_t mask = outBits >= 32 ? 0xFFFFFFFFu : (1u << outBits) - 1;
    uint32_t s = 0;
    for (uint32_t k = 0; k < count; ++k) {
        while (s + 2 < bpCount && bp[s + 1].index < k) ++s;
        const LUTBreakpoint &a = bp[s], &b = bp[s + 1];
        const uint32_t span = b.index - a.index;
        // Interpolates with a 64-bit product to avoid overflow: between {0, 0} and {4, 1024},
        // entry 1 gets code 256. Two breakpoints at the same index would divide by zero, so the
        // first one's code is used.
        const uint32_t code = span ? a.code + uint32_t(uint64_t(b.code - a.code) * (k - a.index) / span) : a.code;
        const double x = double(int32_t(code)) / double(1u << 20);
        uint32_t v = to_word(curve.evaluate(x), outScale);
        if (v > mask) v = mask;
        // When packed, the even entry sets the word and the odd one is added above it, so entries
        // must be filled in ascending order.
        if (!packShift) table[k] = v;
        else if (!(k & 1)) table[k >> 1] = v;
        else table[k >> 1] |= v << 16;
    }
    lut->table_ = table;
    lut->words_ = words;
}

TransferLUT* buildTransferLUT(const TransferFunction& curve, const LUTDescriptor& d) {
    auto* lut = new TransferLUT();
    if (!lut->init()) {
        lut->release();
        return nullptr;
    }
    // A refused shape still returns an object, with words() at 0; null means that init failed.
    buildTransferLUT(lut, curve, d.count, d.packed, d.breakpoints, d.breakpointCount, d.outputScale, d.outputBits);
    return lut;
}

void uploadLUT(CorvaneRegisterStream* stream, uint32_t channelMask, const LUTDescriptor& d, const uint32_t* words,
               uint32_t wordCount) {
    if (!words || !wordCount) return;
    // With a separate last word the banks are one word shorter: 257 words put them 1024 bytes
    // apart.
    const uint32_t n = d.lastEntryRegister ? wordCount - 1 : wordCount;
    for (uint32_t c = 0; c < 3; ++c) {
        if (!(channelMask >> c & 1)) continue;
        if (n) stream->write(d.registerOffset + c * n * 4, words, n);
        if (d.lastEntryRegister) stream->write(d.lastEntryRegister + 4 * c, words + n, 1);
    }
}

}  // namespace GLB
