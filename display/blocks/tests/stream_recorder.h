// A direct register stream onto the simulated display register file that
// keeps every write in order, for the blocks' and the pipe's tests.
#pragma once
#include <stdint.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "display/framebuffer/regstream/register_stream.h"
#include "display/framebuffer/swap/swap_records.h"

namespace block_test {

constexpr uint64_t kSpace = 0x230000000ull;

struct Recorder : CorvaneRegisterStream::WriteObserver {
    void write(uint32_t offset, uint32_t value) override { writes.emplace_back(offset, value); }
    // The last value written to `offset`; `missing` when none was.
    uint32_t last(uint32_t offset, uint32_t missing = 0xDEADBEEF) const {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->first == offset) return it->second;
        return missing;
    }
    size_t count(uint32_t offset) const {
        size_t n = 0;
        for (const auto& w : writes) n += w.first == offset;
        return n;
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

struct Stream {
    Stream() {
        stream.window = kSpace;
        stream.registerMap = &map;
        stream.observer = &recorder;
        stream.direct = 1;
    }
    GLB::RegisterMap map = {kSpace, 0x3000000};
    Recorder recorder;
    CorvaneRegisterStream stream;
};

// A surface as the host lays out its record: `planes` described planes of
// the given widths, heights, offsets and strides, at `device`.
struct PlaneSpec {
    uint32_t width, height, offset, stride;
};
inline GLB::Surface* surface(uint32_t id, uint32_t format, std::vector<PlaneSpec> planes, uint64_t device = 0x1000000,
                             uint32_t count = 0xFFFFFFFF) {
    GLB::SurfaceRecord r = {};
    auto put = [&r](size_t at, uint32_t v) { std::memcpy(r.bytes + at, &v, 4); };
    put(3, count == 0xFFFFFFFF ? uint32_t(planes.size()) : count);
    put(11, format);
    put(33, planes.empty() ? 0 : planes[0].width);
    put(37, planes.empty() ? 0 : planes[0].height);
    put(53, id);
    std::memcpy(r.bytes + 57, &device, 8);
    uint64_t one = 1;
    std::memcpy(r.bytes + 81, &one, 8);
    if (!planes.empty()) std::memcpy(r.bytes + 329, &one, 8);
    for (size_t p = 0; p < planes.size() && p < 3; ++p) {
        size_t e = 89 + 80 * p;
        put(e + 0, planes[p].width);
        put(e + 4, planes[p].height);
        put(e + 12, planes[p].offset);
        put(e + 16, planes[p].stride);
        put(e + 20, planes[p].stride * planes[p].height);
    }
    return GLB::Surface::withRecord(r);
}

inline GLB::Surface* bgra(uint32_t id, uint32_t w, uint32_t h, uint64_t device = 0x1000000) {
    return surface(id, 0x42475241, {{w, h, 0, ((w * 4 + 63) / 64) * 64}}, device);
}

// A one-plane surface in a non-linear layout (tiling kind 2, 3 or 5) with
// an optional compression entry, as the host lays them out.
struct Tiled {
    uint32_t format, width, height, layout, stride, size;
    uint16_t bytesPerElement = 4;
    uint8_t kind = 0;  // 0: no compression block
    uint32_t block = 16, headerOffset = 0, dataOffset = 0, headerBytes = 64, tilePitch = 4096;
    uint8_t level = 0;
};

inline GLB::Surface* tiled_surface(uint32_t id, const Tiled& t) {
    GLB::SurfaceRecord r = {};
    auto put = [&r](size_t at, uint32_t v) { std::memcpy(r.bytes + at, &v, 4); };
    put(3, 1), put(11, t.format), put(33, t.width), put(37, t.height), put(53, id);
    const uint64_t device = 0x1000000, one = 1;
    std::memcpy(r.bytes + 57, &device, 8);
    std::memcpy(r.bytes + 81, &one, 8);
    std::memcpy(r.bytes + 329, &one, 8);
    put(89 + 0, t.width), put(89 + 4, t.height), put(89 + 16, t.stride), put(89 + 20, t.size);
    put(89 + 24, t.bytesPerElement);
    r.bytes[89 + 41] = uint8_t(t.layout);
    if (t.kind) {
        std::memcpy(r.bytes + 493, &one, 8);
        put(337 + 0, t.block), put(337 + 4, t.block), put(337 + 8, t.headerOffset), put(337 + 12, t.dataOffset);
        put(337 + 16, t.headerBytes), put(337 + 47, t.tilePitch);
        r.bytes[337 + 32] = t.kind;
        r.bytes[337 + 39] = t.level;
    }
    return GLB::Surface::withRecord(r);
}

// A request naming `layer` with the surface (its reference taken) and rectangles.
inline void put_layer(GLB::SwapRequest* r, unsigned layer, GLB::Surface* s, GLB::SwapRect src, GLB::SwapRect dst,
                      uint32_t rotation = 0) {
    r->body.enabled |= 1u << layer;
    r->body.surfaces[layer] = s;
    r->body.src[layer] = src;
    r->body.dst[layer] = dst;
    r->body.rotation[layer] = rotation;
}

}  // namespace block_test
