// LZFSE block headers, FSE tables and the backward bit stream.
#pragma once
#include "display/runtime/codec/lzfse.h"

struct LzfseHeader {
    uint32_t magic, decoded_size, payload_size, literal_count, triple_count;
    uint32_t literal_payload_size, triple_payload_size, header_bytes;
    int32_t literal_pad_bits, triple_pad_bits;
    uint16_t literal_start_state[4], l_start_state, m_start_state, d_start_state;
    uint16_t l_counts[20], m_counts[20], d_counts[64], literal_counts[256];
};

constexpr uint32_t kLzfseHeaderV1Bytes = 772, kLzfseHeaderV2Bytes = 32;

// From the bytes at p (772 available for "bvx1", header_bytes for "bvx2").
bool lzfse_read_header_v1(const uint8_t* p, LzfseHeader* h);
bool lzfse_read_header_v2(const uint8_t* p, uint32_t available, LzfseHeader* h);
// Error mask of the header's limits; 0 when it is valid.
uint32_t lzfse_header_errors(const LzfseHeader& h);

void fse_build_literal_table(FseLiteralEntry* table, const uint16_t* counts);
// kind 0 L, 1 M, 2 D.
void fse_build_value_table(FseValueEntry* table, const uint16_t* counts, int kind);

struct BackBits {
    uint64_t accum;
    int valid;
    const uint8_t* pos;
    const uint8_t* bound;
};

bool back_bits_open(BackBits* b, const uint8_t* end, int32_t pad, const uint8_t* bound);
bool back_bits_refill(BackBits* b);
uint64_t back_bits_take(BackBits* b, int k);

uint64_t read_le(const uint8_t* p, int bytes);
