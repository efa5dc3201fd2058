// The fixed colour-space conversions the pipe's colour blocks program:
// YCbCr to RGB for video layers, RGB to YCbCr, gamut conversions and a few
// effects. Each record is 15 signed values with 28 fraction bits
// (1.0 = 0x10000000): three pre-offsets, a 3x3 matrix row by row, three
// post-offsets.
#pragma once
#include <stdint.h>

namespace GLB {

constexpr uint32_t kCscNumbers = 31;
constexpr uint32_t kCscFormat = 0x1C0004;  // 4.28, the sign included
struct CscRecord {
    int32_t pre[3], matrix[9], post[3];
};
// Number 31 or more logs and answers the identity.
const CscRecord* get_CSC(uint32_t number);
// Number 28, the pipeline's run-time matrix (no offsets), replaced whole.
constexpr uint32_t kRuntimeCsc = 28;
void set_runtime_CSC(const double matrix[9]);

}  // namespace GLB
