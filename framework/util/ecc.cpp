// Hamming positions run from 1 over check bits and data bits interleaved:
// powers of two hold check bits 0, 1, 2, ..., the other positions the data
// bits in order (bit 0 of byte 0 first). The top bit of the check value is
// the overall parity. Past the code's position bits (beyond 15 bytes for
// the one-byte code) a power-of-two position has no check bit and the
// positions count modulo the code's range: the check then names a flipped
// bit only up to that range, and the caller's CRC tells the candidates apart.
#include "framework/util/ruz_util.h"

namespace {

bool isPowerOfTwo(uint32_t v) { return (v & (v - 1)) == 0; }

uint32_t log2Of(uint32_t v) {
    uint32_t k = 0;
    while (v >>= 1) ++k;
    return k;
}

bool dataBit(const uint8_t* data, size_t index) { return (data[index / 8] >> (index % 8)) & 1; }

// Walks the positions until every data bit is placed, calling
// onCheck(position, k) and onData(position, data index).
template <typename OnCheck, typename OnData>
void walk(size_t length, OnCheck onCheck, OnData onData) {
    const size_t bits = length * 8;
    size_t placed = 0;
    for (uint32_t pos = 1; placed < bits; ++pos) {
        if (isPowerOfTwo(pos)) {
            onCheck(pos, log2Of(pos));
        } else {
            onData(pos, placed);
            ++placed;
        }
    }
}

template <typename Word, unsigned kPositionBits>
int check(const uint8_t* data, size_t length, Word value) {
    constexpr Word kMask = static_cast<Word>((1u << kPositionBits) - 1);
    uint32_t syndrome = value & kMask;
    uint32_t parity = (value >> kPositionBits) & 1;
    walk(
        length,
        [&](uint32_t, uint32_t k) {
            if (k < kPositionBits) parity ^= (value >> k) & 1;
        },
        [&](uint32_t pos, size_t i) {
            if (dataBit(data, i)) {
                syndrome ^= pos;
                parity ^= 1;
            }
        });
    syndrome &= kMask;  // the stored code keeps only these bits
    if (syndrome == 0) return 0;
    return parity ? static_cast<int>(syndrome) : -1;
}

template <typename Word, unsigned kPositionBits>
Word compute(const uint8_t* data, size_t length) {
    uint32_t syndrome = 0, ones = 0;
    walk(
        length, [](uint32_t, uint32_t) {},
        [&](uint32_t pos, size_t i) {
            if (dataBit(data, i)) {
                syndrome ^= pos;
                ++ones;
            }
        });
    syndrome &= (1u << kPositionBits) - 1;
    uint32_t parity = (ones + __builtin_popcount(syndrome)) & 1;
    return static_cast<Word>(syndrome | (parity << kPositionBits));
}

template <typename Word>
bool fix(uint8_t* data, size_t length, Word* value, int position) {
    if (position < 0 || static_cast<uint64_t>(position) > length * 8 + 31) return false;
    bool flipped = false;
    walk(
        length,
        [&](uint32_t pos, uint32_t k) {
            if (!flipped && pos == static_cast<uint32_t>(position)) {
                *value = static_cast<Word>(*value ^ (Word{1} << k));
                flipped = true;
            }
        },
        [&](uint32_t pos, size_t i) {
            if (!flipped && pos == static_cast<uint32_t>(position)) {
                data[i / 8] ^= static_cast<uint8_t>(1u << (i % 8));
                flipped = true;
            }
        });
    return flipped;
}

}  // namespace

int eccCheck8(const uint8_t* data, size_t length, uint8_t c) { return check<uint8_t, 7>(data, length, c); }
int eccCheck16(const uint8_t* data, size_t length, uint16_t c) { return check<uint16_t, 15>(data, length, c); }
bool eccFix8(uint8_t* data, size_t length, uint8_t* c, int position) { return fix(data, length, c, position); }
bool eccFix16(uint8_t* data, size_t length, uint16_t* c, int position) { return fix(data, length, c, position); }
uint8_t eccCompute8(const uint8_t* data, size_t length) { return compute<uint8_t, 7>(data, length); }
uint16_t eccCompute16(const uint8_t* data, size_t length) { return compute<uint16_t, 15>(data, length); }
