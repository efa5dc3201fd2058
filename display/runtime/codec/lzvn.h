// The LZVN opcode set, shared by the one-shot decoder and the resumable block
// decoder the LZFSE decoder runs for its "bvxn" blocks.
#pragma once
#include <stdint.h>

struct LzvnOp {
    enum Kind { invalid, end, nop, match, literals } kind = invalid;
    uint32_t n = 1, l = 0, m = 0;  // opcode bytes, literal bytes, match bytes
    int new_distance = 0;          // 1: d holds a new distance; 0: the previous one applies
    uint64_t d = 0;
};

// Decodes the opcode at w, which must have 8 readable bytes.
LzvnOp lzvn_decode_op(const uint8_t* w);

// A resumable decode over one output window; results below.
struct LzvnBlockState {
    const uint8_t* in_pos;
    const uint8_t* in_end;
    uint8_t* out_pos;
    uint8_t* out_begin;  // matches may reach back to here
    uint8_t* out_end;
    uint64_t pending_l, pending_m, pending_d;
    uint64_t last_distance;
    int32_t ended;
};

constexpr int kLzvnEnded = 0, kLzvnNeedInput = -1, kLzvnOutputFull = -2, kLzvnInvalid = -3;

int lzvn_resume_decode(LzvnBlockState* s);
