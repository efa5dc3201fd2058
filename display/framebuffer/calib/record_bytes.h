// Little-endian packed fields of the calibration blocks and records
// (unaligned 16-, 24- and 32-bit fields occur).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace GLB {

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t rd24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline uint32_t rd32(const uint8_t* p) { return uint32_t(rd16(p)) | uint32_t(rd16(p + 2)) << 16; }
inline void wr16(uint8_t* r, size_t at, uint16_t v) { r[at] = uint8_t(v), r[at + 1] = uint8_t(v >> 8); }
inline void wr32(uint8_t* r, size_t at, uint32_t v) { wr16(r, at, uint16_t(v)), wr16(r, at + 2, uint16_t(v >> 16)); }
inline void wr64(uint8_t* r, size_t at, uint64_t v) { wr32(r, at, uint32_t(v)), wr32(r, at + 4, uint32_t(v >> 32)); }

}  // namespace GLB
