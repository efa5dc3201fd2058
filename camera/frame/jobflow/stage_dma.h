// Helpers the stage files share: a request's buffer by position and its
// frame record, a plane's 32-bit device address, and one plane written or
// read by a channel.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/logical_dma.h"
#include "framework/buffers/buffer.h"
#include "framework/pipes/pipe.h"

namespace jobflow::stage {

inline CBuffer* Buffer(const CMsgQueue::sEntry* r, uint32_t i) {
    return r && i < r->count && i < CMsgQueue::kBuffers ? r->ref.buffers[i] : nullptr;
}

// The frame record a buffer holds, or null when it is short.
inline const sMetaData* MetaOfBuffer(CBuffer* b) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return nullptr;
    return static_cast<const sMetaData*>(b->BlockAddress(0));
}

// The request's frame record (its second buffer), or null when it is short.
inline const sMetaData* MetaOf(const CMsgQueue::sEntry* r) { return MetaOfBuffer(Buffer(r, 1)); }

// The sync tag's bits in the record's sync word (the rest count channels).
inline constexpr uint32_t kSyncTagMask = 0xFFFFFF;

// Bit 16 of the record's multi-pass word: a multi-pass frame.
inline constexpr uint32_t kMultiPassFrame = 1u << 16;

inline uint32_t Address(const CBuffer* b, uint32_t plane) {
    return b && plane < b->BlockCount() ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->BlockAddress(plane)))
                                        : 0;
}

// Plane `p` of `b` at a size, format, pack and offsets; off without it.
inline void PlaneDma(CISPLogicalDMARidez* d, CBuffer* b, uint32_t p, uint16_t w, uint16_t h, uint32_t fmt,
                     uint32_t pack, int32_t x, int32_t y) {
    if (!d) return;
    if (!b || p >= b->BlockCount()) {
        d->SetEnable(false);
        return;
    }
    d->width = w;
    d->height = h;
    d->pixelFormat = fmt;
    d->formatBit = pack & 1;
    d->address = Address(b, p);
    d->stride = b->BlockStride(p);
    d->length = b->BlockSize(p);
    d->hBorder = x > 0 ? static_cast<uint32_t>(x) : 0;
    d->vBorder = y > 0 ? static_cast<uint32_t>(y) : 0;
    d->SetEnable(true);
}

// Whether a picture of `lines` lines of `lineBytes` fits plane `p` of `b`
// at its stride as an engine DMA holds it (whole 64-byte units): the DMA
// writes what it is told, whatever the buffer.
inline bool PlaneFits(const CBuffer* b, uint32_t p, uint64_t lineBytes, uint64_t lines) {
    if (!b || p >= b->BlockCount() || !lineBytes || !lines) return false;
    const uint64_t stride = b->BlockStride(p) & ~uint64_t{63};
    return stride >= lineBytes && stride * (lines - 1) + lineBytes <= b->BlockSize(p);
}

// A written picture's planes hold what their layout gives them: each
// block's payload its size (the block count, addresses, sizes, strides,
// tag and cache flags stay).
inline void PicturePayloadsSet(CBuffer* b) {
    if (!b || !b->BlockCount()) return;
    const void* addresses[kBufferMaxBlocks] = {};
    unsigned long sizes[kBufferMaxBlocks] = {}, strides[kBufferMaxBlocks] = {};
    const unsigned long n = b->BlockCount() < kBufferMaxBlocks ? b->BlockCount() : kBufferMaxBlocks;
    for (unsigned long i = 0; i < n; ++i) {
        addresses[i] = b->BlockAddress(i);
        sizes[i] = b->BlockSize(i);
        strides[i] = b->BlockStride(i);
    }
    const bool writeBack = b->writeBackPending, invalidate = b->invalidatePending;
    b->Link(b->Tag(), n, addresses, sizes, strides, sizes);
    b->writeBackPending = writeBack;
    b->invalidatePending = invalidate;
}

}  // namespace jobflow::stage
