// The audio framework's statuses, four-character codes and failure lines.
// Every operation answers a 32-bit status, 0 for success; failures are
// logged at level 1 and never change the status.
#pragma once
#include <stdint.h>

namespace af {

constexpr uint32_t kOk = 0;
constexpr uint32_t kGeneral = 0xE00002BC;
constexpr uint32_t kNoMemory = 0xE00002BD;
constexpr uint32_t kNoResources = 0xE00002BE;
constexpr uint32_t kNoDevice = 0xE00002C0;
constexpr uint32_t kBadArgument = 0xE00002C2;
constexpr uint32_t kWriteLocked = 0xE00002C4;
constexpr uint32_t kLockHeld = 0xE00002C5;
constexpr uint32_t kUnsupported = 0xE00002C7;
constexpr uint32_t kInternal = 0xE00002C9;
constexpr uint32_t kInterrupted = 0xE00002CC;
constexpr uint32_t kNotReadable = 0xE00002CE;
constexpr uint32_t kNotWritable = 0xE00002CF;
constexpr uint32_t kNoStorage = 0xE00002D1;
constexpr uint32_t kBusy = 0xE00002D5;
constexpr uint32_t kOffline = 0xE00002D7;
constexpr uint32_t kNotReady = 0xE00002D8;
constexpr uint32_t kTooSmall = 0xE00002DB;
constexpr uint32_t kNotPermitted = 0xE00002E2;
constexpr uint32_t kNoPower = 0xE00002E3;
constexpr uint32_t kOverrun = 0xE00002E8;
constexpr uint32_t kNotFound = 0xE00002F0;

// 'in0 ' = 0x696E3020: first character in the most significant byte.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Byte `i` (0 = most significant) of a code as printed: unprintable bytes
// show as a space.
constexpr char fourccChar(uint32_t code, int i) {
    uint8_t b = uint8_t(code >> (24 - 8 * i));
    return b >= 0x20 && b <= 0x7E ? char(b) : ' ';
}

// The four "%c" arguments that print a code.
#define AF_FOURCC_ARGS(code) \
    ::af::fourccChar(code, 0), ::af::fourccChar(code, 1), ::af::fourccChar(code, 2), ::af::fourccChar(code, 3)

void logLine(const char* file, uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
[[noreturn]] void panic(const char* condition);

}  // namespace af

// Failure lines: each logs and yields the status, so callers write
// `return AF_COND_FAIL(size < 4, kBadArgument);`.
#define AF_COND_FAIL(text, status)                                                                          \
    (::af::logLine(__FILE__, __LINE__, "cond \"%s\" fail, %s() ln %d, stat %#x", #text, __func__, __LINE__, \
                   unsigned(status)),                                                                       \
     uint32_t(status))
#define AF_NULL_FAIL(name, status)                                                                             \
    (::af::logLine(__FILE__, __LINE__, "ptr \"%s\" is null, cant cont, %s(), ln %d, stat %#x", name, __func__, \
                   __LINE__, unsigned(status)),                                                                \
     uint32_t(status))
#define AF_EXP_FAIL(text, status)                                                                          \
    (::af::logLine(__FILE__, __LINE__, "exp \"%s\" fail, %s(), ln %d, stat %#x", text, __func__, __LINE__, \
                   unsigned(status)),                                                                      \
     uint32_t(status))
#define AF_PANIC_IF(condition)                  \
    do {                                        \
        if (condition) ::af::panic(#condition); \
    } while (0)
