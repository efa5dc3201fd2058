// The fixed-point field forms of the modules' flat NVM layouts, shared by
// the drivers that decode their own calibration: a word of two parts, the
// two's-complement form and the sign-flag form.
#pragma once
#include <stdint.h>

namespace nvmfix {

// The low `highBits` of `high` above the top `lowBits` of the 16-bit `low`,
// sign-extended from its top bit; widths past 16 each, or 0 or past 32 in
// all, give 0.
int32_t ConvertWord(uint16_t high, uint8_t highBits, uint16_t low, uint8_t lowBits);
// Two's complement: the integer bits above the fraction bits, sign-extended;
// the value divided by 2^exp. Fields wider than 32 bits give 0.
float ConvertQS(uint32_t v, uint32_t intBits, uint32_t fracBits, uint32_t exp);
// Sign flag above the integer bits: offset + sign x fraction without integer
// bits, else offset + fraction + sign x integer; the fraction is
// scale x (F - 1) / 2^fracBits. Fields wider than 31 bits give the offset.
float ConvertAS(uint32_t v, uint32_t intBits, uint32_t fracBits, float scale, float offset);

}  // namespace nvmfix
