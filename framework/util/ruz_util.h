// Small pure helpers of the framework: next power of two, CRC-32, Hamming
// single-error correction over byte buffers, base-34 text.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Smallest power of two >= n for n >= 1 (n read as signed 32-bit); 2 for n <= 0.
uint32_t MGB2(int32_t n);

// CRC-32/BZIP2: polynomial 0x04C11DB7, MSB first, initial all ones, result
// complemented, no reflection; 0 for an empty buffer.
uint32_t CRC32(const void* data, size_t length);

// Hamming check over `length` bytes with an 8-bit check byte (7 position
// bits, parity in bit 7) or a 16-bit check word (15 position bits, parity
// in bit 15): 0 when they agree (a wrong parity bit alone included), the
// 1-based position of a single-bit error, -1 for an uncorrectable error.
// Over more data than the position bits reach (over 15 bytes for the byte
// code) a position is named modulo 2^7 (2^15): the bit is that position or
// one 128 (32768) further on.
int eccCheck8(const uint8_t* data, size_t length, uint8_t check);
int eccCheck16(const uint8_t* data, size_t length, uint16_t check);
// Flips the bit at `position` as eccCheck reported it, in the data or in
// the check value; true when a bit was flipped.
bool eccFix8(uint8_t* data, size_t length, uint8_t* check, int position);
bool eccFix16(uint8_t* data, size_t length, uint16_t* check, int position);
// The check value the data need (position bits and parity).
uint8_t eccCompute8(const uint8_t* data, size_t length);
uint16_t eccCompute16(const uint8_t* data, size_t length);

// Base-34 digits ("0-9A-Z" without I and O) of the little-endian number in
// `data`, least significant first, at most `room`; no terminator. Returns
// the number of characters, or -2 when length > 16.
int stringDecodeBase34(const uint8_t* data, size_t length, char* text, size_t room);
