// CRC-8 of the SMBus packet error code: polynomial 0x07, initial value 0,
// no reflection, no final XOR. Pure; any context.
#include "ziv/smbus.h"

namespace {
constexpr uint8_t kPolynomial = 0x07;
constexpr uint8_t kTopBit = 0x80;
constexpr int kBitsPerByte = 8;
}  // namespace

extern "C" {

uint8_t crc8_update_byte(uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < kBitsPerByte; ++i)
        crc = static_cast<uint8_t>((crc & kTopBit) ? (crc << 1) ^ kPolynomial : crc << 1);
    return crc;
}

uint8_t crc8_update(uint8_t crc, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) crc = crc8_update_byte(crc, bytes[i]);
    return crc;
}

}  // extern "C"
