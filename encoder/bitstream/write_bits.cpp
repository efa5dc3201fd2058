/*
 * Packs header fields into bytes. Fields and Exp-Golomb codes all go through putbits, which
 * gathers bits in cur_byte; completeByte takes each full byte, puts an emulation-prevention byte
 * before it where needed, and hands both to storeByte. Start codes go straight to storeByte, so
 * they escape that check, and they must begin on a byte boundary or the pending bits would land
 * behind them. The functions at the end work on plain words and share no state with the writer.
 */
#include "encoder/bitstream/write_bits.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint32_t bitLength(uint64_t v) {
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The byte bit-reversal table, built at compile time.
struct ReverseTable {
    uint8_t v[256];
    constexpr ReverseTable() : v() {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
            v[i] = r;
        }
    }
};
constexpr ReverseTable kReverse;

}  // namespace

WriteBits::WriteBits(bool emulationPrevention) : emulation_bits(0), buffer(), overflowed(false) {
    restWriteBits(emulationPrevention);
}

void WriteBits::restWriteBits(bool emulationPrevention) {
    bit_pos = 0;
    cur_byte = 0;
    bit_count = 0;
    // A history of 0xFFFF keeps the first bytes of a unit from looking like the end of a zero run.
    last_two_bytes = 0xFFFF;
    byte_pos = 0;
    emulation_prevention = emulationPrevention;
    overflowed = false;
}

void WriteBits::RestartUnit(bool clearEmulation) {
    bit_pos = 0;
    cur_byte = 0;
    byte_pos = 0;
    overflowed = false;
    if (clearEmulation) emulation_bits = 0;
}

void WriteBits::storeByte(uint8_t byte) {
    if (byte_pos >= kBufferBytes) {
        byte_pos = kBufferBytes - 1;
        overflowed = true;
    }
    buffer[byte_pos++] = byte;
}

void WriteBits::completeByte() {
    const uint8_t e = cur_byte;
    // Bytes 00 00 01 go out as 00 00 03 01. Setting the history to 3 ends the zero run, so
    // counting starts afresh with e.
    if (emulation_prevention && e <= 3 && last_two_bytes == 0) {
        storeByte(3);
        last_two_bytes = 3;
        bit_count += 8;
        emulation_bits += 8;
    }
    storeByte(e);
    last_two_bytes = static_cast<uint16_t>(last_two_bytes << 8 | e);
    bit_pos = 0;
    cur_byte = 0;
}

// Splits the value at byte borders: with 6 bits pending, the five bits 10110 finish the byte with
// 10 and start the next with 110.
uint32_t WriteBits::putbits(uint64_t value, uint32_t n) {
    if (n > 64) n = 64;
    bit_count += n;
    uint32_t remaining = n;
    while (remaining) {
        const uint32_t room = 8u - bit_pos;
        const uint32_t k = remaining < room ? remaining : room;
        const uint64_t bits = (value >> (remaining - k)) & ((1u << k) - 1);
        cur_byte = static_cast<uint8_t>((cur_byte << k) | bits);
        bit_pos = static_cast<uint8_t>(bit_pos + k);
        remaining -= k;
        if (bit_pos == 8) completeByte();
    }
    return n;
}

// The code is value + 1 behind one zero fewer than its bit length: 4 gives 00101, 5 bits. The
// largest value needs 33 bits, hence the 64-bit sum.
uint32_t WriteBits::write_ue(uint32_t value) {
    const uint64_t c = uint64_t{value} + 1;
    const uint32_t l = bitLength(c);
    putbits(0, l - 1);
    putbits(c, l);
    return 2 * l - 1;
}

// Positive k is the code of 2k - 1, zero and negative k that of -2k,
// computed in 64 bits so INT_MIN has its code too.
uint32_t WriteBits::write_se(int32_t value) {
    const int64_t k = value;
    const uint64_t c = k > 0 ? uint64_t(2 * k) : uint64_t(-2 * k) + 1;
    const uint32_t l = bitLength(c);
    putbits(0, l - 1);
    putbits(c, l);
    return 2 * l - 1;
}

uint32_t WriteBits::align() {
    if (bit_pos == 0) return 0;
    return putbits(0, 8u - bit_pos);
}

uint32_t WriteBits::RbspTrailingBits(uint8_t* dst) {
    putbits(1, 1);
    align();
    if (dst)
        for (uint32_t i = 0; i < byte_pos; ++i) dst[i] = buffer[i];
    return byte_pos;
}

uint32_t WriteBits::nal_header(uint32_t refIdc, uint32_t unitType) {
    for (uint8_t b : kStartCode) storeByte(b);
    putbits(0, 1);
    putbits(refIdc, 2);
    putbits(unitType, 5);
    return 12;
}

uint32_t WriteBits::hevc_nal_header(uint32_t unitType, uint32_t layerId, uint32_t temporalIdPlus1) {
    for (uint8_t b : kStartCode) storeByte(b);
    putbits(0, 1);
    putbits(unitType, 6);
    putbits(layerId, 6);
    putbits(temporalIdPlus1, 3);
    return 20;
}

uint32_t numtoue(uint32_t value, uint64_t* code) {
    const uint64_t c = uint64_t{value} + 1;
    if (code) *code = c;
    return 2 * bitLength(c) - 1;
}

uint32_t bitReverse(uint32_t word) {
    const uint32_t b0 = kReverse.v[word & 0xFF], b1 = kReverse.v[(word >> 8) & 0xFF];
    const uint32_t b2 = kReverse.v[(word >> 16) & 0xFF], b3 = kReverse.v[word >> 24];
    return b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

bool insertBitsLsb(uint32_t* dst, uint32_t dstWords, uint32_t bitPosition, const uint32_t* src, uint32_t n) {
    const uint32_t w = bitPosition / 32, s = bitPosition % 32;
    const uint32_t words = n ? (n + 31) / 32 : 1;
    // One word beyond the data is needed even if the bits would fit, because the carry is stored
    // there in every case.
    if (!dst || !src || w >= dstWords || words + 1 > dstWords - w) return false;
    // Bits below the start position survive; those above it in the written words are replaced. A
    // shift of 0 is handled apart, as shifting a 32-bit word by 32 is undefined.
    uint32_t carry = s ? dst[w] & ((1u << s) - 1) : 0;
    for (uint32_t i = 0; i < words; ++i) {
        dst[w + i] = carry | (src[i] << s);
        carry = s ? src[i] >> (32 - s) : 0;
    }
    dst[w + words] = carry;
    return true;
}
