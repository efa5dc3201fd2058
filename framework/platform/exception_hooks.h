// The framework's side of a crash: the exception report the kernel's crash
// log asks the platform for, and the catch of level-2 cache errors, which
// reach the core as instruction and data aborts. Both print through
// `excPrintRtn`, which works with interrupts masked.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

struct ziv_exception_frame;

extern int (*excPrintRtn)(const char* format, ...);

// The cache-error registers: status, address, information. The simulated
// SoC places the control block at 0x2_4A00_0000.
inline constexpr uint64_t kRuzL2cErrorStatus = 0x24A140008ull;
inline constexpr uint64_t kRuzL2cErrorAddress = kRuzL2cErrorStatus + 8;
inline constexpr uint64_t kRuzL2cErrorInfo = kRuzL2cErrorStatus + 16;
// Written to the status register, it clears every error bit.
inline constexpr uint64_t kRuzL2cErrorClear = 0x10001BFC00000000ull;
inline constexpr uint32_t kRuzL2cLogRecords = 128;

struct sRuzL2cRecord {
    uint64_t status, address, info;
    uint32_t kind;
};

// Exception handler for kinds 3 and 4: a pending cache error is reported,
// cleared and kept in the record ring (handled: the access is retried);
// without one the fault goes on to the next handler.
ziv_status_t ruzExcHandler(ziv_exception_frame* frame, uint32_t kind);
// Prints every kept cache-error record.
void ruzL2cLog();
// The kept records, oldest first, and their count (for the report and tests).
uint32_t ruzL2cRecords(sRuzL2cRecord* out, uint32_t capacity);
void ruzL2cRecordsClear();

extern "C" void ZIV_platform_crashlog_complete(uint32_t reason, ziv_exception_frame* frame);
