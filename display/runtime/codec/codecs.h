// The decompressor's codecs, each over a whole buffer. Output-full contract:
// LZ4 framing, DEFLATE, LZFSE, ZBM, packet groups and LZVN return dst_capacity (the output truncated,
// not failed); a raw LZ4 block that does not fit fails.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Bytes of scratch the DEFLATE codecs carve their inflater's state from.
constexpr uint64_t kDeflateScratchBytes = 0x20090;

// 0x100: "bv41" LZ4 blocks, "bv4-" raw blocks, ended by "bv4$".
uint64_t decode_lz4_framed(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x101: one raw LZ4 block.
uint64_t decode_lz4_raw(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x205 raw DEFLATE (zlib_wrapper 0); 0x505 in the zlib wrapper (1).
uint64_t decode_deflate(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                        int zlib_wrapper);
// 0x306: no codec behind it; reads and writes nothing.
uint64_t decode_unsupported(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x600-0x602: bytes written at the end packet, dst_capacity when the output
// fills first, 0 on any failure or a size above 32 bits.
uint64_t packet_group_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size);
// 0x700-0x702, with an 8320-byte scratch: as packet groups.
constexpr uint64_t kZbmScratchBytes = 8320;
uint64_t zbm_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x8a1: LZFSE into memory that takes only aligned 32-bit stores; dst and
// dst + dst_capacity 4-byte aligned. One-shot: output that does not fit
// fails (0).
constexpr uint64_t kLzfseWordsScratchBytes = 8088;
uint64_t lzfse_decode_words(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x407: dst_capacity must be the exact decoded size (it fixes the number
// of chunks); dst_capacity when every chunk decoded, else 0.
constexpr uint64_t kLzxScratchBytes = 0x807f0;
uint64_t lzx_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch);
// 0x900/0x901: bytes written at the end opcode, dst_capacity when the output
// fills first, 0 on any failure.
uint64_t lzvn_decode_oneshot(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size);
