// The dispatcher: folds the identifier, finds its codec and scratch size,
// and owns the scratch only when the caller passed none.
#include "display/runtime/codec/decode_buffer.h"

#include <stdlib.h>

#include "display/runtime/codec/codecs.h"
#include "display/runtime/codec/lzfse.h"

namespace {

// No table row uses none; the dispatcher still treats it as having no codec.
enum class Codec {
    none,
    lz4_framed,
    lz4_raw,
    deflate_raw,
    deflate_zlib,
    unsupported,
    lzfse,
    lzvn,
    packet_group,
    zbm,
    lzfse_words,
    lzx
};

// Both ends of the range are inclusive, and scratch is in bytes, 0 for a codec that needs none.
struct CodecEntry {
    int32_t first, last;  // identifiers served, after folding
    Codec codec;
    uint64_t scratch;
};

// The ranges do not overlap, so row order does not matter. Rows hold folded identifiers only:
// 0x205 and 0x505 each stand for ten. The LZFSE rows share a codec but differ in scratch size.
constexpr CodecEntry kCodecs[] = {
    {0x100, 0x100, Codec::lz4_framed, 0},
    {0x101, 0x101, Codec::lz4_raw, 0},
    {0x205, 0x205, Codec::deflate_raw, kDeflateScratchBytes},
    {0x505, 0x505, Codec::deflate_zlib, kDeflateScratchBytes},
    {0x306, 0x306, Codec::unsupported, 0},
    {0x407, 0x407, Codec::lzx, kLzxScratchBytes},
    {0x600, 0x602, Codec::packet_group, 0},
    {0x700, 0x702, Codec::zbm, kZbmScratchBytes},
    {0x801, 0x802, Codec::lzfse, kLzfseScratchBytes},
    {0x891, 0x891, Codec::lzfse, kLzfseSmallScratchBytes},
    {0x8a1, 0x8a1, Codec::lzfse_words, kLzfseWordsScratchBytes},
    {0x900, 0x901, Codec::lzvn, 0},
};

const CodecEntry* find_codec(int32_t folded) {
    for (const CodecEntry& e : kCodecs)
        if (folded >= e.first && folded <= e.last) return &e;
    return nullptr;
}

// Scratch may hold decoded data or inflater state: cleared in a way the
// compiler cannot drop before it returns to the heap.
void clear_scratch(void* scratch, uint64_t size) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(scratch);
    for (uint64_t i = 0; i < size; ++i) p[i] = 0;
}

// The folded identifier is passed on only to LZFSE, whose one codec value serves 0x801, 0x802 and
// 0x891 with different scratch sizes. The two DEFLATE cases differ only in the last argument,
// which turns on the zlib header and trailer checks.
uint64_t run_codec(Codec codec, uint8_t* dst, uint64_t cap, const uint8_t* src, uint64_t size, void* scratch,
                   int32_t folded) {
    switch (codec) {
        case Codec::lz4_framed: return decode_lz4_framed(dst, cap, src, size, scratch);
        case Codec::lz4_raw: return decode_lz4_raw(dst, cap, src, size, scratch);
        case Codec::deflate_raw: return decode_deflate(dst, cap, src, size, scratch, 0);
        case Codec::deflate_zlib: return decode_deflate(dst, cap, src, size, scratch, 1);
        case Codec::unsupported: return decode_unsupported(dst, cap, src, size, scratch);
        case Codec::lzfse: return lzfse_decode_scratch(dst, cap, src, size, scratch, folded);
        case Codec::lzvn: return lzvn_decode_oneshot(dst, cap, src, size);
        case Codec::zbm: return zbm_decode(dst, cap, src, size, scratch);
        case Codec::lzfse_words: return lzfse_decode_words(dst, cap, src, size, scratch);
        case Codec::lzx: return lzx_decode(dst, cap, src, size, scratch);
        case Codec::packet_group: return packet_group_decode(dst, cap, src, size);
        case Codec::none: break;
    }
    return 0;
}

}  // namespace

// For example 0x203 becomes 0x205, while 0x20A stays as it is and then finds no row. Folding a
// folded identifier changes nothing.
int32_t decode_fold_algorithm(int32_t algorithm) {
    if (algorithm >= 0x200 && algorithm <= 0x209) algorithm = 0x205;
    if (algorithm >= 0x500 && algorithm <= 0x509) algorithm = 0x505;
    return algorithm;
}

// Folds first, so 0x203 reports the size of 0x205. A result of 0 does not tell a codec without
// scratch from an unknown identifier.
uint64_t decode_buffer_scratch_size(int32_t algorithm) {
    const CodecEntry* e = find_codec(decode_fold_algorithm(algorithm));
    return e ? e->scratch : 0;
}

uint64_t decode_buffer(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                       int32_t algorithm) {
    int32_t folded = decode_fold_algorithm(algorithm);
    const CodecEntry* e = find_codec(folded);
    if (!e || e->codec == Codec::none) return 0;
    void* owned = nullptr;
    // A caller's scratch must hold at least decode_buffer_scratch_size(algorithm) bytes, since its
    // length is not passed in. Codecs with size 0 skip the allocation and may receive null.
    if (!scratch && e->scratch) {
        owned = malloc(e->scratch);
        if (!owned) return 0;
        scratch = owned;
    }
    // The result is held until the scratch is dealt with, so an owned buffer is cleared and freed
    // after a failed decode as well as a good one.
    uint64_t written = run_codec(e->codec, dst, dst_capacity, src, src_size, scratch, folded);
    if (owned) {
        clear_scratch(owned, e->scratch);
        free(owned);
    }
    return written;
}

uint64_t compression_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                            int32_t algorithm) {
    return decode_buffer(dst, dst_capacity, src, src_size, scratch, algorithm);
}

// Keeps the common codec signature so that 0x306 goes through the table like the others; its
// result reads as a failure.
uint64_t decode_unsupported(uint8_t*, uint64_t, const uint8_t*, uint64_t, void*) { return 0; }
