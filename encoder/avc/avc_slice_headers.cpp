// The H.264 slice header for the CAVLC micro-CPU (see avc_slice_headers.h).
#include "encoder/avc/avc_slice_headers.h"

#include <string.h>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/write_bits.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {
// Byte offset in the slice record of a map holding one slice number per macroblock row; the entry
// count bounds the row scan in AvcPrepSliceHeadersForCavlc.
constexpr uint32_t kSliceMap = 1138, kSliceMapEntries = 258;

uint32_t bswap(uint32_t x) { return x >> 24 | (x >> 8 & 0xFF00) | (x << 8 & 0xFF0000) | x << 24; }
// Bytes into least-significant-first words.
void toWords(const uint8_t* bytes, uint32_t n, uint32_t* words) {
    // Bytes are ORed in, so the words must start at zero. Byte 5 lands in bits 8 to 15 of word 1.
    for (uint32_t i = 0; i < n; ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
}
}  // namespace

// Mirrors the byte by moving bit i to bit 7 - i: 0x65 becomes 0xA6.
uint8_t AvcBitReverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

uint8_t AvcNalByte(const uint8_t* sh) {
    // Type 5 with reference idc 3 gives 0x65; the masks keep the top bit zero whatever the record
    // holds.
    return static_cast<uint8_t>((orvoGet32(sh, h264_slice::kNalUnitType) & 0x1F) |
                                ((orvoGet32(sh, h264_slice::kNalRefIdc) << 5) & 0x60));
}

uint32_t AvcSliceHeaderForFw(const uint8_t* sh, bool mcpu, uint8_t* buf, uint32_t* out, uint32_t length,
                             bool* tooLong) {
    using namespace h264_slice;
    *tooLong = false;
    const uint32_t bits = orvoGet32(sh, kHeaderLen), L = (bits + 7) >> 3;
    const uint8_t* data = sh + kHeaderData;
    // Checked ahead of both forms, because `reversed` below has room for just these 256 bytes.
    if (L > kAvcCavlcHeaderBytes * 4) {  // past the record's header_data
        *tooLong = true;
        return 0;
    }
    if (mcpu) {
        if (L > length) {
            CLogger::Print("ORVO ERROR: getPPSHeaderForFW count (%d) > length (%d)", L, length);
            *tooLong = true;
            return 0;
        }
        for (uint32_t i = 0; i < L; ++i) buf[i] = AvcBitReverse(data[i]);
        *out = AvcBitReverse(AvcNalByte(sh));
        return bits;
    }
    uint64_t code = 0;
    // d serves as the bit length of first_mb_in_slice's code, so e is the slice header without its
    // NAL byte.
    const uint32_t d = numtoue(orvoGet32(sh, kFirstMb), &code), e = bits + d;
    uint32_t* dst = reinterpret_cast<uint32_t*>(buf);
    const uint32_t words = length / 4;
    memset(buf, 0, length);
    static const uint8_t kPrefix[7] = {0x00, 0x00, 0x00, 0x80, 0x64, 0x74, 0xC0};
    uint32_t prefix[2] = {}, size[1] = {}, nal[3] = {}, header[65] = {};
    toWords(kPrefix, 7, prefix);
    // Byte count including the NAL byte, with the bits used in the last byte above it: e = 20
    // gives 4 | 4 << 8 = 0x404 before the swap.
    size[0] = bitReverse(bswap(((e + 15) >> 3) | (e & 7) << 8)) & 0xFFFFFF;
    const uint64_t lead = uint64_t{AvcBitReverse(AvcNalByte(sh))} | code << 8;
    nal[0] = static_cast<uint32_t>(lead);
    nal[1] = static_cast<uint32_t>(lead >> 32);
    uint8_t reversed[kAvcCavlcHeaderBytes * 4] = {};
    for (uint32_t i = 0; i < L; ++i) reversed[i] = AvcBitReverse(data[i]);
    toWords(reversed, L, header);
    // The four pieces must abut: 56 bits of prefix, 24 of size, the NAL byte with the d-bit code,
    // then the header bits. Together they make the e + 88 returned.
    if (!insertBitsLsb(dst, words, 0, prefix, 56) || !insertBitsLsb(dst, words, 56, size, 24) ||
        !insertBitsLsb(dst, words, 80, nal, 8 + d) || !insertBitsLsb(dst, words, 88 + d, header, bits)) {
        CLogger::Print("ORVO ERROR: slice header of %u bits does not fit %u bytes\n", e + 88, length);
        *tooLong = true;
        return 0;
    }
    return e + 88;
}

int32_t AvcPrepSliceHeadersForCavlc(const uint8_t* sh, uint32_t Wmb, uint32_t Hmb, WriteBits& w, uint8_t* area) {
    using namespace h264_slice;
    // 255 stands for "no slice yet", so the map must not begin with that value.
    uint32_t k = 0, previous = 255;
    const uint32_t bits = orvoGet32(sh, kHeaderLen);
    if ((bits + 7) / 8 > kAvcCavlcHeaderBytes * 4) return -1;
    for (uint32_t r = 0; r < Hmb && r < kSliceMapEntries; ++r) {
        const uint32_t s = sh[kSliceMap + r];
        // A slice begins where the map value changes: rows 0,0,1,1,2 at 120 macroblocks a row give
        // first macroblocks 0, 240 and 480.
        if (s == previous) continue;
        previous = s;
        if (k == kAvcCavlcRecords) {
            CLogger::Print("ORVO ERROR: more than %u slices for the CAVLC headers\n", kAvcCavlcRecords);
            return -1;
        }
        w.restWriteBits(true);
        w.write_u(AvcNalByte(sh), 8);
        w.write_ue(Wmb * r);
        const uint8_t* p = sh + kHeaderData;
        for (uint32_t b = bits; b > 0;) {
            const uint32_t n = b < 8 ? b : 8;
            // The header bits sit at the top of each byte, so a last piece of 3 bits is the byte
            // shifted down by 5.
            w.write_u(*p++ >> (8 - n), n);
            b -= n;
        }
        // Taken before align, so the stored length leaves out the padding bits.
        const uint32_t c = static_cast<uint32_t>(w.BitCount());
        w.align();
        if ((c + 7) / 8 > kAvcCavlcHeaderBytes) {
            CLogger::Print("ORVO ERROR: slice header of %u bits past the CAVLC record\n", c);
            return -1;
        }
        uint8_t* rec = area + kAvcCavlcRecordBytes * k;
        orvoPut32(rec, 0, c);
        for (uint32_t i = 0; i < (c + 7) / 8; ++i) rec[4 + i] = AvcBitReverse(w.Buffer()[i]);
        ++k;
    }
    return static_cast<int32_t>(k);
}
