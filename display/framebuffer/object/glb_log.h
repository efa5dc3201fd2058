// The display layer's log line and fatal stop. Every line goes to the kernel
// log with the layer's level word; messages start with "GLB" and name their
// operation, as the callers write them.
#pragma once
#include <stdint.h>

#include "ziv/abort.h"
#include "ziv/syslog.h"

namespace GLB {

constexpr uint32_t kLogLevelWord = 0x40000001u;

// Display-layer status words.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kBadArgument = 0x80000001u;
constexpr uint32_t kExhausted = 0x80000005u;
constexpr uint32_t kBusy = 0x80000006u;
constexpr uint32_t kNotNow = 0x80000007u;
constexpr uint32_t kRefused = 0x8000000Au;
constexpr uint32_t kAbsent = 0x8000000Bu;
constexpr uint32_t kNotFound = 0x8000000Cu;
constexpr uint32_t kNoMemory = 0x80000101u;
constexpr uint32_t kNoRegisterStream = 0x80000104u;

// A four-character code as text, most significant byte first.
struct FourCC {
    explicit FourCC(uint32_t code);
    char text[5];
};

}  // namespace GLB

#define GLB_LOG(...) _ziv_log(GLB::kLogLevelWord, __FILE_NAME__, __LINE__, __VA_ARGS__)
