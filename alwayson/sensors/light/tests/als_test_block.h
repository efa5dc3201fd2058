// A calibration block for the plain tests: gain steps of 2, T = 100 ms.
#pragma once
#include <cstring>
#include <vector>

// Builds 193 bytes with little-endian 16-bit fields. Five channel records of 25 bytes start at 68
// and end exactly at the block's end.
inline std::vector<uint8_t> als_test_block(uint16_t referenceMs = 100, uint16_t shortMs = 50, uint16_t wakeMs = 20) {
    std::vector<uint8_t> c(193, 0);
    auto put16 = [&c](size_t at, uint16_t v) {
        c[at] = uint8_t(v);
        c[at + 1] = uint8_t(v >> 8);
    };
    put16(12, 16384);
    put16(14, referenceMs);
    put16(16, shortMs);
    put16(18, wakeMs);
    c[22] = 8, c[23] = 7, c[24] = 6, c[26] = 5;
    for (int ch = 0; ch < 5; ++ch) {
        float one = 1.0f;
        std::memcpy(&c[28 + 4 * ch], &one, 4);
        // Nine steps from offset 7 fill the record's remaining 18 bytes. 32768 / 16384 gives the
        // step of 2.
        for (int k = 0; k < 9; ++k) put16(68 + 25 * ch + 7 + 2 * k, 32768);
    }
    return c;
}
