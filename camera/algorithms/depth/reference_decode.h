// The structured-light reference container: an optional 512-byte
// "RefFrame" wrapper, then the "IrZv" header (64 bytes: magic, version 1,
// decoded size, compressed size) and one LZ4 block. `DecodeLZ4` answers
// the decoded size or a negative code; only -5 and -6 may leave partial
// data in the destination.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace refcodec {
inline constexpr size_t kWrapperBytes = 512, kHeaderBytes = 64;
inline constexpr uint32_t kVersion = 1;
enum : int {
    kShort = -1,          // under 64 bytes
    kShortWrapper = -2,   // a wrapper without room for a header
    kBadSeparator = -3,   // the wrapper's separator word is not 0
    kNotCompressed = -4,  // no container: the data is raw
    kCorrupt = -5,        // the block decoder refused it
    kWrongLength = -6,    // decoded to another length than the header's
    kTooLarge = -7,       // the header's size exceeds the capacity
};
}  // namespace refcodec

int DecodeLZ4(const void* source, size_t sourceSize, void* destination, size_t capacity);
// Whether the data starts with the wrapper (and how much of it to skip).
bool RefHasWrapper(const void* source, size_t sourceSize);
