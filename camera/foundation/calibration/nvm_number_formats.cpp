// The block-registry format's CRC-8 and its 24-bit and 16-bit floats.
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"

namespace {

// Copies the bit pattern with memcpy, which is defined behaviour where a pointer cast would break
// the aliasing rules.
float fromBits(uint32_t bits) {
    float f = 0;
    memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// The polynomial comes in Koopman notation, which leaves out the constant term: 0x83 becomes
// 0x107, and the cast keeps 0x07. Bits go in highest first from a zero start, so empty data gives
// 0.
uint8_t CNVMParserDualCamera::ComputeCRC8(const uint8_t* data, size_t length, uint8_t koopmanPolynomial) {
    const uint8_t poly = static_cast<uint8_t>(koopmanPolynomial << 1 | 1);
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ poly : crc << 1);
    }
    return crc;
}

float CNVMParserDualCamera::Float24ToFloat32(tagRCAM_FLOAT_24 v) {
    const uint32_t w = v.b[0] | v.b[1] << 8 | static_cast<uint32_t>(v.b[2]) << 16;
    const uint32_t sign = (w >> 23) << 31, exponent = (w >> 16) & 0x7F, mantissa = w & 0xFFFF;
    // Subnormals are flushed to a signed zero.
    if (exponent == 0) return fromBits(sign);
    if (exponent == 0x7F) return fromBits(sign | 0x7F800000u);
    // Moves the exponent from bias 63 to 127 and widens the mantissa from 16 to 23 bits: 0x3F0000
    // becomes 0x3F800000, which is 1.0.
    return fromBits(sign | (exponent - 63 + 127) << 23 | mantissa << 7);
}

float CNVMParserDualCamera::Float16ToFloat32(tagRCAM_FLOAT_16 v) {
    const uint32_t h = v.b[0] | v.b[1] << 8;
    const uint32_t sign = (h >> 15) << 31, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    if (exponent == 0) return fromBits(sign);
    if (exponent == 0x1F) return fromBits(sign | 0x7F800000u);
    return fromBits(sign | (exponent - 15 + 127) << 23 | mantissa << 13);
}

void CNVMParserDualCamera::Float32ToFloat24(float value, tagRCAM_FLOAT_24& out) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = bits >> 31, exponent = (bits >> 23) & 0xFF;
    uint32_t w = sign << 23;
    // 190 - 64 = 126 is the largest finite exponent; anything above, NaN included, becomes
    // infinity. Exponents up to 64 become signed zero, and mantissa bits are cut, not rounded.
    if (exponent > 190) w |= 0x7Fu << 16;
    else if (exponent > 64) w |= (exponent - 64) << 16 | ((bits >> 7) & 0xFFFF);
    out.b[0] = static_cast<uint8_t>(w);
    out.b[1] = static_cast<uint8_t>(w >> 8);
    out.b[2] = static_cast<uint8_t>(w >> 16);
}
