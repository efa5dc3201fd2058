/*
 * Unpacks a structured-light reference into the caller's buffer. DecodeLZ4 steps over the wrapper
 * if RefHasWrapper finds one, reads the header fields as little-endian bytes and checks them
 * before LZ4 writes anything. No state is kept between calls.
 */
#include "camera/algorithms/depth/reference_decode.h"

#include <lz4.h>
#include <string.h>

namespace {

uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t Word64(const uint8_t* p) { return uint64_t{Word(p)} | uint64_t{Word(p + 4)} << 32; }

}  // namespace

bool RefHasWrapper(const void* source, size_t sourceSize) {
    return source && sourceSize >= 8 && memcmp(source, "RefFrame", 8) == 0;
}

int DecodeLZ4(const void* source, size_t sourceSize, void* destination, size_t capacity) {
    using namespace refcodec;
    const uint8_t* p = static_cast<const uint8_t*>(source);
    if (!p || sourceSize < kHeaderBytes) return kShort;
    if (RefHasWrapper(p, sourceSize)) {
        if (sourceSize < kWrapperBytes + kHeaderBytes) return kShortWrapper;
        if (Word64(p + 8) != 0) return kBadSeparator;
        p += kWrapperBytes;
        sourceSize -= kWrapperBytes;
    }
    const uint32_t decoded = Word(p + 8), compressed = Word(p + 12);
    // The compressed size must fill the source exactly: 1064 bytes need 1000 in the header, and
    // trailing bytes make it count as raw.
    if (memcmp(p, "IrZv", 4) != 0 || Word(p + 4) != kVersion || compressed != sourceSize - kHeaderBytes)
        return kNotCompressed;
    // The block decoder takes int sizes: anything past them is refused
    // as too large rather than truncated.
    if (static_cast<int32_t>(decoded) < 0 || decoded > capacity || capacity > 0x7FFFFFFF || compressed > 0x7FFFFFFF)
        return kTooLarge;
    if (!destination) return kTooLarge;
    // The limit is the full capacity, not the header's size, so a block that decodes too long but
    // still fits is caught below as kWrongLength.
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(p + kHeaderBytes), static_cast<char*>(destination),
                                      static_cast<int>(compressed), static_cast<int>(capacity));
    if (n < 0) return kCorrupt;
    if (static_cast<uint32_t>(n) != decoded) return kWrongLength;
    return n;
}
