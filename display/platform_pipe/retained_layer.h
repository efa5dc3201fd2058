// The retained layer of normal mode: where one layer's planes lie in memory
// (data and header spans and the pitch word of each of at most two planes),
// for the pipe's microcontroller, which then moves the layer by itself.
#pragma once
#include <stdint.h>

#include "display/framebuffer/regstream/register_stream.h"

namespace retained {

// A plane's compression record as the surface describes it.
struct Compression {
    uint8_t kind;  // 1 counted, 2 tiled, 3 and 4 block compressed with a header
    uint32_t headerOffset, dataOffset;
    uint16_t headerEntryBytes;
    uint8_t level;
    uint32_t pitch;
    uint32_t counts[4];
    uint8_t shift;
    uint32_t blockWidth, blockHeight;
};

struct Plane {
    uint32_t width, height, offset, pitch, size;
    uint16_t bytesPerElement;
    uint8_t kind;  // 0 linear, 1 counted, 2 and 3 tiled, 5 block compressed
    bool hasRecord;
    Compression record;
};

struct Spans {
    uint32_t dataStart, dataEnd, headerStart, headerEnd, pitch;
};

// The plane's spans; false when its kind or record cannot be described
// (the caller stops computing). `planeTable` says whether the surface
// describes its planes, `planeCount` how many.
bool plane_spans(const Plane& plane, uint32_t index, bool planeTable, uint32_t planeCount, uint32_t formatCode,
                 Spans* out);

// The microcontroller's words of the retained layer: control (bit 0 set,
// bits 1-2 the layer's attribute, bit 3 the layer), origin and size (x or
// width low, y or height high), each plane's spans from the layer's base.
struct Words {
    uint32_t control, origin, size, base;
    Spans planes[2];
};
void write_words(CorvaneRegisterStream* stream, const Words& words);

// The block-compressed format class of a plane of a four-character code
// (27, every size 0, for codes not listed), and the bytes per block of a
// class at a compression level (0-7).
uint32_t format_class(uint32_t code, uint32_t plane);
uint32_t block_bytes(uint32_t formatClass, uint32_t level);

}  // namespace retained
