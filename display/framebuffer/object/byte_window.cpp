/*
 * Hands out aligned pieces of a memory window seen through two addresses, allocates a zeroed
 * scratch buffer on first use, and keeps a small table of id and value pairs. The three parts
 * share no state. A reporter comes ready from create, and setValue finds only ids that addChannel
 * has stored before.
 */
#include "display/framebuffer/object/byte_window.h"

#include <stdlib.h>

#include "display/runtime/codec/decode_buffer.h"

namespace GLB {

namespace {
constexpr int32_t kScratchAlgorithm = 0x801;
}

bool ByteWindow::take(ByteWindow* window, uint64_t size, uint64_t* outB, uint64_t* outA, uint64_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
    // Bytes from B up to the next aligned address: for B = 0x1003 and alignment 16 it is 16 - 3 =
    // 13. The outer mask turns a full 16 into 0 when B is already aligned.
    uint64_t gap = (alignment - (window->addressB & (alignment - 1))) & (alignment - 1);
    if (gap) {
        if (gap > window->remaining) {
            window->remaining = 0;
        } else {
            window->addressA += gap;
            window->addressB += gap;
            window->remaining -= uint32_t(gap);
        }
    }
    // Compared before rounding, so a size near 2^64 cannot wrap.
    if (size > window->remaining) return false;
    // Size 13 at alignment 8 takes 16 bytes, which may no longer fit, hence the second check. A
    // refusal leaves an already skipped gap skipped.
    uint64_t need = (size + alignment - 1) & ~(alignment - 1);
    if (need > window->remaining) return false;
    *outA = window->addressA;
    *outB = window->addressB;
    window->addressA += need;
    window->addressB += need;
    window->remaining -= uint32_t(need);
    return true;
}

void ensureDecompressScratch(DecompressScratch* scratch) {
    if (scratch->pointer) return;
    size_t size = size_t(decode_buffer_scratch_size(kScratchAlgorithm));
    scratch->pointer = calloc(1, size);
    // After a failed allocation the pointer is still null, so the next call tries again.
    scratch->size = scratch->pointer ? size : 0;
}

SimpleReporter* SimpleReporter::create(uint32_t category, uint64_t unit, const char* name) {
    auto* reporter = new SimpleReporter();
    reporter->init();
    reporter->setUp(category, unit, name);
    return reporter;
}

void SimpleReporter::setUp(uint32_t category, uint64_t unit, const char* name) {
    category_ = category;
    unit_ = unit;
    name_ = name;
    for (Channel& channel : channels_) channel = Channel{};
    count_ = 0;
}

bool SimpleReporter::addChannel(uint64_t id) {
    if (count_ == kChannels) return false;
    channels_[count_++] = Channel{id, 0};
    return true;
}

bool SimpleReporter::setValue(uint64_t id, uint64_t value) {
    // The first match wins. addChannel does not look for duplicates, so a second channel with the
    // same id would keep its 0.
    for (uint32_t i = 0; i < count_; i++) {
        if (channels_[i].id != id) continue;
        channels_[i].value = value;
        return true;
    }
    return false;
}

}  // namespace GLB
