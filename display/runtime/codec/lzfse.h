// The LZFSE decoder's working state, laid out in the caller's scratch: the
// stream positions, the block in progress, its FSE tables and its decoded
// literals. The literal capacity (40000, or 15000 for 0x891) sizes the scratch.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct FseLiteralEntry {
    uint8_t bits;
    uint8_t symbol;
    int16_t delta;
};

struct FseValueEntry {
    uint8_t total_bits;  // state bits plus the value's extra bits
    uint8_t value_bits;
    int16_t delta;
    int32_t base;
};

struct LzfseStreamState {
    const uint8_t *in_pos, *in_begin, *in_end;
    uint8_t *out_pos, *out_begin, *out_end;
    int32_t stream_ended;
    uint32_t current_block;  // magic of the block in progress; 0 between blocks
    uint32_t lzvn_out_left, lzvn_in_left, lzvn_last_distance;
    uint32_t stored_left;
    uint32_t triples_left, triple_payload_size;
    const uint8_t *next_literal, *literal_end;  // the block's decoded literals end at its count
    int32_t pending_l, pending_m, distance;
    uint64_t triple_bits;
    int32_t triple_bit_count, triple_read_offset;
    uint16_t state_l, state_m, state_d;
    FseValueEntry table_l[64], table_m[64], table_d[256];
    FseLiteralEntry table_literal[1024];
    uint32_t literal_capacity;
    uint8_t literal_buffer[];  // literal_capacity + 64 bytes
};

constexpr uint32_t kLzfseLiteralCapacity = 40000, kLzfseSmallLiteralCapacity = 15000;
constexpr uint64_t kLzfseScratchBytes = 47376, kLzfseSmallScratchBytes = 22376;
static_assert(offsetof(LzfseStreamState, literal_buffer) + kLzfseLiteralCapacity + 64 <= kLzfseScratchBytes);
static_assert(offsetof(LzfseStreamState, literal_buffer) + kLzfseSmallLiteralCapacity + 64 <= kLzfseSmallScratchBytes);

// Status codes of the block loop and its helpers.
constexpr int kLzfseDone = 0, kLzfseNeedInput = -1, kLzfseOutputFull = -2, kLzfseInvalid = -3;

uint64_t lzfse_scratch_size(int32_t algorithm);
// 0x801/0x802 (capacity 40000) and 0x891 (15000): bytes written at "bvx$",
// dst_capacity when the output fills first, 0 otherwise. The scratch must be
// 8-byte aligned.
uint64_t lzfse_decode_scratch(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                              int32_t algorithm);
int lzfse_decode_blocks(LzfseStreamState* s);
