// The H.264 slice header in the forms the CAVLC micro-CPU takes: the
// picture's header bits with their NAL byte (bytes bit-reversed), the
// bit array of the form without micro-CPUs, and one whole header a slice
// (NAL byte, first_mb_in_slice, the header bits) with usageMode 1.
#pragma once
#include <stdint.h>

class WriteBits;

inline constexpr uint32_t kAvcCavlcRecords = 16, kAvcCavlcRecordBytes = 68, kAvcCavlcHeaderBytes = 64;

uint8_t AvcBitReverse(uint8_t byte);
// The NAL header byte of the slice record.
uint8_t AvcNalByte(const uint8_t* sh);
// The picture's header for the CAVLC micro-CPU into `buf` (`length`
// bytes), rev(N) into `out` with micro-CPUs: the length in bits (with the
// 88 bits and first_mb_in_slice's code of the form without them); 0, and
// `*tooLong`, when the header does not fit `buf` (a header that fills it
// exactly fits).
uint32_t AvcSliceHeaderForFw(const uint8_t* sh, bool mcpu, uint8_t* buf, uint32_t* out, uint32_t length, bool* tooLong);
// One record a slice of the Hmb rows' slice_map into `area` (16 records
// of 68 bytes): its length in bits, then the header bytes reversed. The
// number written; -1 (the rest untouched) for more than 16 slices or a
// header past 64 bytes.
int32_t AvcPrepSliceHeadersForCavlc(const uint8_t* sh, uint32_t Wmb, uint32_t Hmb, WriteBits& w, uint8_t* area);
