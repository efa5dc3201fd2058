#include "framework/debug/crc16.h"

#include <array>

namespace {

constexpr uint16_t kCrc16Polynomial = 0x1189;

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kCrc16Polynomial : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = makeTable();

}  // namespace

unsigned short CRC16Buff(const void* data, unsigned long length, unsigned short crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (unsigned long i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kCrc16Table[((crc >> 8) ^ p[i]) & 0xFF] ^ (crc << 8));
    return crc;
}
