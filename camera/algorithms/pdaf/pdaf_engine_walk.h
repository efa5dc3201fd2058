// The line walk the engine's passes share, and the tile grid held to the
// context's 128 tile records.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/pdaf/pdaf_engine.h"

namespace PDAF {
namespace PixelEngine {

struct TileGrid {
    uint32_t x, y;
    static TileGrid Of(const Context& c);
};

void AccumulateElementAt(uint8_t* ts, const AFEElement& e, int32_t c, uint32_t weightShift, bool vector);
void AccumulatePairAt(uint8_t* ts, const AFEElement& e0, const AFEElement& e1, uint32_t layout, int32_t c,
                      uint32_t weightShift, bool vector);

// One line of stream A (or B): lineLength positions, input 0's first, then
// input 1's; fn(j, position bytes, channel). The channel flips after every
// position when `toggle`, and is reloaded from input 1's stream at the
// switch when `reload`. A line longer than both inputs' parts ends with
// them. False when a position lies past its buffer (nothing read there).
template <typename Fn>
bool WalkLine(const AFEStream s[2], bool streamB, uint32_t lineLength, bool toggle, bool reload, Fn&& fn) {
    const int64_t z = PositionBytes(s[0].layout);
    auto sub = [&](unsigned i) -> const AFEStream::Sub& { return streamB ? s[i].b : s[i].a; };
    unsigned k = sub(0).reload ? 0 : 1;
    if (!sub(k).reload) return true;
    uint32_t left = sub(k).reload;
    int64_t at = sub(k).at;
    int32_t ch = sub(k).channel;
    for (uint32_t j = 0; j < lineLength; ++j) {
        if (left == 0) {
            if (k == 1 || !sub(1).reload) break;
            k = 1;
            left = sub(1).reload;
            at = sub(1).at;
            if (reload) ch = sub(1).channel;
        }
        if (at < 0 || static_cast<uint64_t>(at + z) > s[k].size) return false;
        fn(j, s[k].base + at, ch);
        at += z;
        --left;
        if (toggle) ch ^= 1;
    }
    return true;
}

}  // namespace PixelEngine
}  // namespace PDAF
