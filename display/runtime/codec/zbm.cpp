// The ZBM decoder: a header with the variant, then stored and compressed
// blocks; a compressed block's groups of 8 bytes each take a literal bitmap
// and a distance through a 4-bit token. Groups are produced byte by byte, so
// a distance below 8 repeats bytes of the group itself. Every read is
// checked against its block, and an escape-coded token area that ends before
// the block's tokens do is an error.
#include <string.h>

#include "display/runtime/codec/codecs.h"

namespace {

constexpr uint32_t kTokenBytes = 4160;  // each half of the scratch

uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct Variant {
    uint32_t block_class;  // largest decoded block
    bool plain;            // 16 plain token kinds; else 15, escape-coded
    uint32_t specials;     // tokens below this are special
};

struct Kind {
    uint8_t bitmap;
    uint8_t distance_bytes;
    bool special;
};

// The nibbles unfolded into count tokens; 0 when the area starts with an
// escape or ends before count tokens exist.
uint32_t unfold(uint8_t* tokens, const uint8_t* nibbles, uint32_t nibble_count, uint32_t count) {
    if (count == 0 || nibble_count == 0 || nibbles[0] == 15) return 0;
    uint32_t n = 0, i = 0;
    auto put = [&](uint8_t v, uint32_t times) {
        for (uint32_t k = 0; k < times && n < count; ++k) tokens[n++] = v;
    };
    while (n < count) {
        if (i >= nibble_count) return 0;
        uint8_t v = nibbles[i++];
        if (v != 15) {
            put(v, 1);
            continue;
        }
        uint8_t repeated = nibbles[i - 2];
        put(repeated, 3);
        for (;;) {
            if (n >= count) break;
            if (i >= nibble_count) return 0;
            uint8_t c = nibbles[i++];
            put(repeated, c);
            if (c < 15) break;
        }
    }
    return count;
}

struct Block {
    const uint8_t* base;  // block start
    uint32_t size;
    uint32_t literal, distance, bitmap;  // cursors, from the block start
};

bool take(Block* b, uint32_t* cursor, uint32_t bytes, uint32_t* value) {
    if (uint64_t(*cursor) + bytes > b->size) return false;
    *value = le(b->base + *cursor, int(bytes));
    *cursor += bytes;
    return true;
}

bool decode_groups(uint8_t* dst, uint32_t pos, uint32_t end, Block* b, const uint8_t* tokens, uint32_t token_count,
                   const Kind* kinds) {
    uint32_t distance = 8;
    for (uint32_t batch = 0; batch < token_count; batch += 8) {
        uint8_t m[8];
        uint32_t d[8];
        for (int j = 0; j < 8; ++j) {
            const Kind& k = kinds[tokens[batch + uint32_t(j)]];
            uint32_t bitmap = k.bitmap;
            if (k.special && !take(b, &b->bitmap, 1, &bitmap)) return false;
            if (k.distance_bytes) {
                if (!take(b, &b->distance, k.distance_bytes, &distance)) return false;
            }
            m[j] = uint8_t(bitmap);
            d[j] = distance;
        }
        uint32_t q = pos + 8 * batch;
        for (int j = 0; j < 8; ++j)
            if (m[j] != 0xff && d[j] > q + 8 * uint32_t(j)) return false;
        for (int j = 0; j < 8; ++j) {
            uint32_t p = q + 8 * uint32_t(j);
            for (uint32_t i = 0; i < 8 && p + i < end; ++i) {
                uint32_t lit;
                if ((m[j] >> i) & 1) {
                    if (!take(b, &b->literal, 1, &lit)) return false;
                    dst[p + i] = uint8_t(lit);
                } else {
                    dst[p + i] = dst[p + i - d[j]];
                }
            }
        }
    }
    return true;
}

// 1 to go on; 0 on failure.
int compressed_block(uint8_t* dst, uint32_t pos, uint32_t end, const uint8_t* block, uint32_t block_size,
                     const Variant& v, uint8_t* scratch) {
    if (block_size < 32) return 0;
    uint32_t a = le(block + 6, 3), bm = le(block + 9, 3), c = le(block + 12, 3);
    if (a < 15 || a > bm || bm > c || c > block_size - 17) return 0;
    uint32_t token_count = 8 * ((end - pos + 63) / 64);
    uint32_t area = block_size - 17 - c;
    uint8_t* tokens = scratch;
    uint8_t* nibbles = scratch + kTokenBytes;
    if (token_count > kTokenBytes) return 0;
    if (v.plain) {
        if (area < token_count / 2) return 0;
        for (uint32_t i = 0; i < token_count; ++i) tokens[i] = uint8_t((block[c + i / 2] >> (4 * (i & 1))) & 15);
    } else {
        if (area > v.block_class / 16 || 2 * area > kTokenBytes) return 0;
        for (uint32_t i = 0; i < 2 * area; ++i) nibbles[i] = uint8_t((block[c + i / 2] >> (4 * (i & 1))) & 15);
        if (token_count && !unfold(tokens, nibbles, 2 * area, token_count)) return 0;
    }
    Kind kinds[16] = {};
    uint32_t last = v.plain ? 15 : 14;
    const uint8_t* table = block + block_size - 17;
    for (uint32_t t = 0; t <= last; ++t) {
        if (t < v.specials) {
            kinds[t] = {0, uint8_t(t), true};
            continue;
        }
        uint32_t bit = 10 * (t - v.specials);
        uint32_t entry = (le(table + bit / 8, 2) >> (bit % 8)) & 0x3ff;  // entries start on even bits
        kinds[t] = {uint8_t(entry), uint8_t(entry >> 8), false};
    }
    if (!v.plain) kinds[15] = kinds[14];  // unreachable: unfolded tokens are below 15
    Block b{block, block_size, 15, a, bm};
    return decode_groups(dst, pos, end, &b, tokens, token_count, kinds) ? 1 : 0;
}

uint32_t zbm_decode_blocks(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t size, uint8_t* scratch) {
    if (size < 4 || src[0] != 'Z' || src[1] != 'B' || src[2] != 'M' || src[3] > 15 || (src[3] & 3) >= 2) return 0;
    if (capacity == 0) return 0;
    Variant v{(src[3] & 3) ? 32768u : 16384u, (src[3] & 4) != 0, (src[3] & 8) ? 3u : 4u};
    uint32_t pos = 0, offset = 4;
    for (;;) {
        if (uint64_t(offset) + 6 > size) return 0;
        uint32_t block_size = le(src + offset, 3), decoded = le(src + offset + 3, 3);
        if (block_size == 6 && decoded == 0) return pos;
        if (block_size < 6 || decoded > v.block_class || block_size > decoded + 6) return 0;
        uint32_t end = decoded < capacity - pos ? pos + decoded : capacity;
        if (block_size == decoded + 6) {
            if (uint64_t(offset) + 6 + (end - pos) > size) return 0;
            memcpy(dst + pos, src + offset + 6, end - pos);
        } else {
            if (uint64_t(offset) + block_size > size) return 0;
            if (!compressed_block(dst, pos, end, src + offset, block_size, v, scratch)) return 0;
        }
        offset += block_size;
        pos = end;
        if (pos == capacity) return capacity;
    }
}

}  // namespace

uint64_t zbm_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch) {
    if (!scratch || dst_capacity > UINT32_MAX || src_size > UINT32_MAX) return 0;
    return zbm_decode_blocks(dst, uint32_t(dst_capacity), src, uint32_t(src_size), static_cast<uint8_t*>(scratch));
}
