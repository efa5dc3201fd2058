// LZ4 blocks from the library, inside the "bv4x" block framing.
#include <limits.h>
#include <lz4.h>
#include <string.h>

#include "display/runtime/codec/codecs.h"

namespace {

// Builds the value in the byte order read_u32 uses, so "bv41" is 0x31347662 on any host. The array
// size admits only four-letter literals.
constexpr uint32_t magic(const char (&m)[5]) {
    return uint32_t(uint8_t(m[0])) | uint32_t(uint8_t(m[1])) << 8 | uint32_t(uint8_t(m[2])) << 16 |
           uint32_t(uint8_t(m[3])) << 24;
}
constexpr uint32_t kLz4Block = magic("bv41");
constexpr uint32_t kRawBlock = magic("bv4-");
constexpr uint32_t kEnd = magic("bv4$");

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A compressed block that would overrun the output is decoded as far as it
// fits; 0 on malformed data.
bool lz4_into(uint8_t* out, uint64_t room, const uint8_t* in, uint32_t payload, uint32_t decoded) {
    // The library takes sizes as int; larger values would turn negative in the casts below.
    if (payload > INT_MAX || decoded > INT_MAX) return false;
    const char* s = reinterpret_cast<const char*>(in);
    char* d = reinterpret_cast<char*>(out);
    // The capacity passed is the declared size, not the room, so a block that yields more or fewer
    // bytes than its header says fails.
    if (decoded <= room) return LZ4_decompress_safe(s, d, int(payload), int(decoded)) == int(decoded);
    int r = LZ4_decompress_safe_partial(s, d, int(payload), int(room), int(room));
    return r == int(room);
}

}  // namespace

// Throughout the loop in <= src_size and out <= dst_capacity, so the subtractions cannot wrap.
uint64_t decode_lz4_framed(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void*) {
    uint64_t in = 0, out = 0;
    for (;;) {
        // Input that ends without the end marker fails, even when earlier blocks decoded.
        if (src_size - in < 4) return 0;
        uint32_t m = read_u32(src + in);
        if (m == kEnd) return out;
        uint64_t room = dst_capacity - out;
        if (m == kRawBlock) {
            if (src_size - in < 8) return 0;
            uint32_t size = read_u32(src + in + 4);
            in += 8;
            if (src_size - in < size) return 0;
            uint64_t n = size < room ? size : room;
            if (n) memcpy(dst + out, src + in, n);  // a caller with no room may pass no buffer
            // With capacity 100, a raw block of 150 returns 100 at once, but one of exactly 100
            // goes on and still needs a valid end marker.
            if (size > room) return dst_capacity;
            in += size;
            out += size;
        } else if (m == kLz4Block) {
            if (src_size - in < 12) return 0;
            uint32_t decoded = read_u32(src + in + 4), payload = read_u32(src + in + 8);
            in += 12;
            if (src_size - in < payload) return 0;
            if (!lz4_into(dst + out, room, src + in, payload, decoded)) return 0;
            if (decoded > room) return dst_capacity;
            in += payload;
            out += decoded;
        } else {
            return 0;
        }
    }
}

uint64_t decode_lz4_raw(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void*) {
    if (src_size > INT_MAX) return 0;
    // Clamping the capacity is harmless for output that fits in an int, whereas a clamped source
    // would cut the block short.
    int cap = dst_capacity > INT_MAX ? INT_MAX : int(dst_capacity);
    int r = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(src_size), cap);
    // The library reports errors as negative numbers, which would become huge sizes if cast
    // directly.
    return r > 0 ? uint64_t(r) : 0;
}
