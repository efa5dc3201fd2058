// Helpers the stage files share: a request's buffer by position, a plane's
// 32-bit device address, and one plane written or read by a channel.
#pragma once
#include <stdint.h>

#include "camera/engine/logical_dma.h"
#include "framework/buffers/buffer.h"
#include "framework/pipes/pipe.h"

namespace jobflow::stage {

inline CBuffer* Buffer(const CMsgQueue::sEntry* r, uint32_t i) {
    return r && i < r->count && i < CMsgQueue::kBuffers ? r->ref.buffers[i] : nullptr;
}

inline uint32_t Address(const CBuffer* b, uint32_t plane) {
    return b && plane < b->BlockCount() ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->BlockAddress(plane))) : 0;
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

}  // namespace jobflow::stage
