/*
 * Turns one plane's description into the byte ranges of its data and header and a pitch word, all
 * in 32 bits. plane_spans clears the result, then picks a layout by the plane's kind: linear,
 * counted, tiled or block compressed. The block-compressed path maps the pixel code to a format
 * class and the class to bytes per block through two constant tables. Sizes are worked out in 64
 * bits and cut to 32 at the end, so huge dimensions end at the top of the range. No state is kept
 * between calls.
 */
#include "display/platform_pipe/retained_layer.h"

#include <stdint.h>

#include "display/framebuffer/object/glb_log.h"

namespace retained {

namespace {

// Doubles as the index of the all-zero last row of kBlockBytes, so a plane without a class gets a
// size of 0.
constexpr uint32_t kNoClass = 27;

// The first character lands in the top byte, so "BGRA" is 0x42475241; the uint8_t casts keep
// characters above 127 from sign-extending over the others.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct ClassRow {
    uint32_t code;
    uint8_t plane0, plane1, plane2;
};
constexpr ClassRow kClasses[] = {
    {fourcc("&BGA"), 21, 27, 27}, {fourcc("BGRA"), 21, 27, 27}, {fourcc("&RhA"), 24, 27, 27},
    {fourcc("RGhA"), 24, 27, 27}, {fourcc("&b38"), 19, 0, 27},  {fourcc("b3a8"), 19, 0, 27},
    {fourcc("&w3r"), 19, 27, 27}, {fourcc("w30r"), 19, 27, 27}, {fourcc("&w4a"), 25, 27, 27},
    {0x77343061u, 25, 27, 27},    {fourcc("420v"), 1, 8, 27},   {fourcc("420f"), 1, 8, 27},
    {fourcc("422v"), 1, 8, 27},   {fourcc("422f"), 1, 8, 27},   {fourcc("444v"), 1, 8, 27},
    {fourcc("444f"), 1, 8, 27},   {fourcc("f0a8"), 1, 8, 1},    {fourcc("f2a8"), 1, 8, 1},
    {fourcc("f4a8"), 1, 8, 1},    {fourcc("v0a8"), 1, 8, 1},    {fourcc("v2a8"), 1, 8, 1},
    {fourcc("v4a8"), 1, 8, 1},    {fourcc("x420"), 2, 9, 27},   {fourcc("x422"), 2, 9, 27},
    {fourcc("x444"), 2, 9, 27},   {fourcc("xf20"), 2, 9, 27},   {fourcc("xf22"), 2, 9, 27},
    {fourcc("xf44"), 2, 9, 27},   {fourcc("pf44"), 3, 10, 27},  {fourcc("p444"), 3, 10, 27},
    {fourcc("tf20"), 4, 11, 27},  {fourcc("tf22"), 4, 11, 27},  {fourcc("tf44"), 4, 11, 27},
    {fourcc("tv20"), 4, 11, 27},  {fourcc("tv22"), 4, 11, 27},  {fourcc("tv44"), 4, 11, 27},
    {fourcc("ypf0"), 5, 12, 27},  {fourcc("ypf2"), 5, 12, 27},  {fourcc("ypf4"), 5, 12, 27},
    {fourcc("ypv0"), 5, 12, 27},  {fourcc("ypv2"), 5, 12, 27},  {fourcc("ypv4"), 5, 12, 27},
    {fourcc("s4f0"), 7, 17, 27},  {fourcc("s4f2"), 7, 17, 27},  {fourcc("s4f4"), 7, 17, 27},
    {fourcc("s4v0"), 7, 17, 27},  {fourcc("s4v2"), 7, 17, 27},  {fourcc("s4v4"), 7, 17, 27},
};

// The row is the format class, the column the compression level. Rows with zeros have a size at
// levels 0 and 4 only, and row 27 must stay the empty one.
constexpr uint16_t kBlockBytes[28][8] = {
    {256, 128, 128, 128, 32, 16, 16, 16},
    {1024, 768, 640, 512, 32, 24, 20, 16},
    {2048, 1024, 768, 640, 40, 32, 24, 20},
    {1280, 1024, 768, 640, 40, 32, 24, 20},
    {2048, 1152, 1024, 768, 48, 36, 32, 24},
    {1536, 1152, 1024, 768, 48, 36, 32, 24},
    {512, 384, 256, 256, 64, 48, 32, 32},
    {2048, 1536, 1280, 1024, 64, 48, 40, 32},
    {512, 384, 256, 256, 64, 48, 32, 32},
    {1024, 512, 384, 384, 80, 64, 48, 48},
    {640, 512, 384, 384, 80, 64, 48, 48},
    {1024, 640, 512, 384, 96, 80, 64, 48},
    {768, 640, 512, 384, 96, 80, 64, 48},
    {512, 0, 0, 0, 64, 0, 0, 0},
    {512, 0, 0, 0, 64, 0, 0, 0},
    {512, 0, 0, 0, 64, 0, 0, 0},
    {512, 0, 0, 0, 64, 0, 0, 0},
    {1024, 768, 640, 512, 128, 96, 80, 64},
    {1024, 0, 0, 0, 128, 0, 0, 0},
    {1024, 896, 640, 512, 128, 112, 80, 64},
    {1024, 0, 0, 0, 128, 0, 0, 0},
    {1024, 768, 640, 512, 128, 96, 80, 64},
    {1024, 512, 512, 512, 128, 64, 64, 64},
    {2048, 1024, 1024, 1024, 256, 128, 128, 128},
    {2048, 1536, 1280, 1024, 256, 192, 160, 128},
    {2048, 1024, 768, 768, 160, 128, 96, 96},
    {4096, 2048, 2048, 2048, 512, 256, 256, 256},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

uint64_t ceil_div(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : 0; }

// The next power of two (the value itself when it is one; 0 stays 0).
uint64_t pow2(uint64_t v) {
    // Above 2^63 no 64-bit power of two is large enough: p would shift out to 0 and the loop would
    // never end.
    if (v > (uint64_t(1) << 63)) return v;
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return v ? p : 0;
}

// Testing a first avoids dividing by zero; a product that does not fit becomes UINT64_MAX, which
// end_of then cuts.
uint64_t saturating_mul(uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

uint32_t log2_ceil(uint64_t v) {
    uint32_t n = 0;
    while ((uint64_t(1) << n) < v) ++n;
    return n;
}

// The spans live in 32 bits: a host-described plane that reaches further
// is cut at the top of the range rather than wrapped below its start.
uint32_t end_of(uint64_t start, uint64_t bytes) {
    // The end is the last byte, not one past it: start 0x1000 with 0x200 bytes gives 0x11FF. Zero
    // bytes give the start itself.
    const uint64_t end = bytes ? (bytes > UINT64_MAX - start ? UINT64_MAX : start + bytes - 1) : start;
    return end > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(end);
}

void linear(const Plane& p, Spans* out) {
    out->dataStart = p.offset;
    // Here the end is offset plus size, without end_of's minus one. The pitch is left alone, so
    // callers set it themselves.
    out->dataEnd = uint32_t(uint64_t(p.offset) + p.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : p.offset + p.size);
    out->headerStart = out->headerEnd = 0;
}

bool counted(const Plane& p, uint32_t index, Spans* out) {
    const Compression& r = p.record;
    if (!p.hasRecord || index > 2 || r.kind != 1) {
        GLB_LOG("HTPC Compressed surface not okay!\n");
        return false;
    }
    out->pitch = r.pitch;
    out->headerStart = r.headerOffset;
    // Shifting a 32-bit count by 32 or more is undefined, hence the test. With counts {2, 3, 4,
    // 8}, shift 2 and pitch 64 the header has 2 rows, 128 bytes; at 4 bytes per element the data
    // takes 4*2*3*4*8 = 768.
    const uint64_t rows = r.shift < 32 ? r.counts[3] >> r.shift : 0;
    out->headerEnd = end_of(r.headerOffset, rows * r.pitch);
    out->dataStart = r.dataOffset;
    uint64_t bytes = p.bytesPerElement;
    for (uint32_t c : r.counts) bytes = saturating_mul(bytes, c);
    out->dataEnd = end_of(r.dataOffset, bytes);
    return true;
}

void tiled(const Plane& p, uint32_t index, Spans* out) {
    uint32_t s = 0;
    if (p.kind == 3) {
        // s is the base-two logarithm of the rows in a 16384-byte tile: 4 bytes per element leave
        // 4096 elements, logarithm 12, so s is 6 and a tile has 64 rows. The pitch word then spans
        // a whole row of tiles.
        s = (log2_ceil(p.bytesPerElement ? 16384 / p.bytesPerElement : 16384) + 1) >> 1;
        out->pitch = s < 32 ? p.pitch << s : 0;
    } else {
        out->pitch = p.pitch;
    }
    const Compression& r = p.record;
    if (p.hasRecord && index <= 2 && r.kind == 2) {
        // Each header entry is 2 bytes and covers 8x8, 8x16 or 16x16 elements. At 4 bytes per
        // element, 1920x1080 needs 120 by 68 entries, rounded up to 128 by 128, so 32768 bytes.
        const uint32_t tw = p.bytesPerElement == 16 ? 8 : p.bytesPerElement == 8 ? 8 : 16;
        const uint32_t th = p.bytesPerElement == 16 ? 8 : 16;
        out->headerStart = r.headerOffset;
        out->headerEnd =
            end_of(r.headerOffset, saturating_mul(2 * pow2(ceil_div(p.width, tw)), pow2(ceil_div(p.height, th))));
        // Kind 3 rounds the height up to whole tiles (1080 becomes 1088 when s is 6), kind 2 to a
        // power of two (2048). These are element rows, so they multiply the plane's own pitch, not
        // the shifted one.
        const uint64_t rows = p.kind == 3 ? ceil_div(p.height, uint64_t(1) << s) << s : pow2(p.height);
        out->dataStart = r.dataOffset;
        out->dataEnd = end_of(r.dataOffset, saturating_mul(rows, p.pitch));
        return;
    }
    linear(p, out);
    // A record of some other kind replaces the linear spans with empty ones, whose end lies one
    // below their start.
    if (p.hasRecord && index <= 2 && r.kind != 0) {
        out->headerStart = r.headerOffset, out->headerEnd = r.headerOffset - 1;
        out->dataStart = r.dataOffset, out->dataEnd = r.dataOffset - 1;
    }
}

bool block_compressed(const Plane& p, uint32_t index, bool planeTable, uint32_t planeCount, uint32_t code, Spans* out) {
    if (!planeTable || index >= planeCount || p.kind != 5) return false;
    const Compression& r = p.record;
    // Without a record both counts are 0, and the data span ends where it starts.
    const uint64_t across = p.hasRecord ? ceil_div(p.width, r.blockWidth) : 0;
    const uint64_t down = p.hasRecord ? ceil_div(p.height, r.blockHeight) : 0;
    const uint32_t level = p.hasRecord && r.kind == 4 ? r.level : 0;
    out->dataStart = r.dataOffset;
    // A 64x32 "BGRA" plane in 32x8 blocks has 2 by 4 blocks of class 21: 8 * 1024 bytes at level
    // 0, 8 * 640 at level 2. Only record kind 4 carries a level.
    out->dataEnd = end_of(r.dataOffset,
                          saturating_mul(saturating_mul(across, block_bytes(format_class(code, index), level)), down));
    out->pitch = r.pitch;
    out->headerStart = out->headerEnd = 0;
    // Header entries are counted over a grid padded to powers of two, unlike the data: 3 by 5
    // blocks need 4 by 8 entries.
    if (p.hasRecord && (r.kind == 3 || r.kind == 4)) {
        out->headerStart = r.headerOffset;
        out->headerEnd =
            end_of(r.headerOffset, saturating_mul(saturating_mul(pow2(across), pow2(down)), r.headerEntryBytes));
    }
    return true;
}

}  // namespace

uint32_t format_class(uint32_t code, uint32_t plane) {
    if (plane > 2) return kNoClass;
    for (const ClassRow& r : kClasses)
        if (r.code == code) return plane == 0 ? r.plane0 : plane == 1 ? r.plane1 : r.plane2;
    return kNoClass;
}

uint32_t block_bytes(uint32_t formatClass, uint32_t level) {
    return formatClass < 28 && level < 8 ? kBlockBytes[formatClass][level] : 0;
}

bool plane_spans(const Plane& p, uint32_t index, bool planeTable, uint32_t planeCount, uint32_t code, Spans* out) {
    *out = {};
    // Neither the index nor the plane count is checked on this path. Where false is returned
    // further down, the spans are still all zero.
    if (!planeTable || p.kind == 0) {
        linear(p, out);
        out->pitch = p.pitch;
        return true;
    }
    switch (p.kind) {
        case 1: return counted(p, index, out);
        case 2:
        case 3: tiled(p, index, out); return true;
        case 5: return block_compressed(p, index, planeTable, planeCount, code, out);
        default: return false;
    }
}

}  // namespace retained
