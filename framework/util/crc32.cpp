/*
 * Computes a CRC byte by byte from a 256-entry table built at compile time, and rounds integers up
 * to powers of two.
 */
#include "framework/util/ruz_util.h"

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable makeTable() {
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
        t.entry[i] = c;
    }
    return t;
}

constexpr CrcTable kTable = makeTable();

}  // namespace

uint32_t CRC32(const void* data, size_t length) {
    if (length == 0) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    // The outgoing top byte, mixed with the input byte, picks the entry.
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable.entry[((crc >> 24) ^ p[i]) & 0xFF];
    return ~crc;
}

uint32_t MGB2(int32_t n) {
    if (n <= 0) return 2;
    // For n = 5, v runs 1, 2, 4, 8; it ends at 2^31 at most.
    uint32_t v = 1;
    while (v < static_cast<uint32_t>(n)) v <<= 1;
    return v;
}
