// WriteBits: the bit writer of every header the firmware writes itself.
// Fields, Exp-Golomb codes and NAL unit headers go most significant bit
// first into a fixed 4096-byte buffer; with emulation prevention on, a
// 0x03 goes in wherever the bytes would otherwise carry 0x000000 to
// 0x000003. A byte past the buffer replaces its last byte (the length stays
// 4096) and marks the writer overflowed, so a caller never hands on a
// truncated unit as whole.
#pragma once
#include <stdint.h>

class WriteBits {
public:
    static constexpr uint32_t kBufferBytes = 4096;

    WriteBits() : WriteBits(false) {}
    explicit WriteBits(bool emulationPrevention);
    // A reset: position, byte in progress, bit count, byte count and
    // history; the emulation count and the buffer stay.
    void restWriteBits(bool emulationPrevention);
    // The byte-level restart at the start of a parameter set: the bit count
    // runs on; the emulation count too unless `clearEmulation`.
    void RestartUnit(bool clearEmulation);

    // The low n bits of value (n up to 64), most significant first; n.
    uint32_t putbits(uint64_t value, uint32_t n);
    uint32_t write_u(uint64_t value, uint32_t n) { return putbits(value, n); }
    // ue(v) and se(v) over the whole 32-bit range; the code length.
    uint32_t write_ue(uint32_t value);
    uint32_t write_se(int32_t value);
    uint32_t align();
    bool byte_aligned() const { return bit_pos == 0; }
    // rbsp_trailing_bits; copies the buffer to dst when not null; the bytes
    // in the buffer (start codes included).
    uint32_t RbspTrailingBits(uint8_t* dst);
    // Start code, then the H.264 (HEVC) NAL unit header; 12 (20).
    uint32_t nal_header(uint32_t refIdc, uint32_t unitType);
    uint32_t hevc_nal_header(uint32_t unitType, uint32_t layerId, uint32_t temporalIdPlus1);

    bool Overflowed() const { return overflowed; }
    const uint8_t* Buffer() const { return buffer; }
    uint32_t BytePos() const { return byte_pos; }
    uint64_t BitCount() const { return bit_count; }
    uint32_t EmulationBits() const { return emulation_bits; }

private:
    void storeByte(uint8_t byte);
    void completeByte();

    bool emulation_prevention;
    uint64_t bit_count;
    uint8_t bit_pos;
    uint16_t last_two_bytes;
    uint8_t cur_byte;
    uint32_t emulation_bits;  // 8 per inserted 0x03
    uint8_t buffer[kBufferBytes];
    uint32_t byte_pos;
    bool overflowed;
};

// The ue(v) code of value without writing it: `code` gets value + 1, the
// result is the code length.
uint32_t numtoue(uint32_t value, uint64_t* code);
uint32_t bitReverse(uint32_t word);
// Copies n bits of src words into a least-significant-bit-first array of
// dstWords words at bit_position (see the writer's notes in
// docs/encovo.md); false, and nothing written, when it would pass the end.
bool insertBitsLsb(uint32_t* dst, uint32_t dstWords, uint32_t bitPosition, const uint32_t* src, uint32_t n);
