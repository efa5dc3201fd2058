// The front end's interrupt lines 32..90: per line (row n serves line
// 32 + n) its interrupt sources in dispatch order, each with its status
// register, enable register and bit mask (offsets from the front-end
// window). A source of 82 ends a row.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kAispFirstLine = 32, kAispLineRows = 59, kAispRowEntries = 8;
inline constexpr uint32_t kAispSources = 81;  // eAispInterruptSource 0..80
inline constexpr uint32_t kAispRowEnd = 82;

struct sAispInterruptEntry {
    uint32_t source, status, enable, mask;
};

struct sAispInterruptLine {
    uint32_t line;
    sAispInterruptEntry entries[kAispRowEntries];
};
static_assert(sizeof(sAispInterruptLine) == 132);

// What a source's interrupt operations use: its line and registers.
struct sAispInterruptSourceDesc {
    uint32_t line, status, enable, mask;
};
inline constexpr uint32_t kAispNoLine = 0xFFFF;

extern const sAispInterruptLine kAispInterruptLineTable[kAispLineRows];
