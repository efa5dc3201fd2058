// The hub's small utilities: the kernel-log line, the two kinds of
// assertion report (logged and returned, or fatal), the time source, the
// structured log channel's set-up and its levels across sleep, the pool of
// random bytes, and the IIR filter step.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/hub/service/iir_filter.h"
#include "alwayson/hub/service/qel_types.h"

uint64_t Qel_get_current_timestamp();

// A printf-style kernel-log line, written only while the host runs (33).
void Qel_log(uint32_t level, const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// "[file:line] AssertMacros:   error: %x" at level 5 on the log channel
// (dropped before it exists) and in the kernel log; returns `error` so that
// callers can write `return QEL_REPORT(kQelBadArgument);`.
uint32_t Qel_assert_report(const char* file, uint32_t line, uint32_t error);
#define QEL_REPORT(error) Qel_assert_report(__FILE__, __LINE__, (error))

[[noreturn]] void Qel_assert_fail(const char* file, uint32_t line, uint64_t value);
[[noreturn]] void Qel_assert_fail_text(const char* file, uint32_t line, const char* text);
#define QEL_FATAL(text) Qel_assert_fail_text(__FILE__, __LINE__, (text))

// The log channel: set up once on "main"; levels of property 224.
void Qel_pklog_init();
bool Qel_pklog_ready();
// Hands what the channel holds to the host now.
void Qel_pklog_flush();
// One line on the log channel (and the kernel log) at `level`.
void Qel_pklog_line(uint32_t level, const char* text);
// Awake and sleep levels, each 3..7 with awake <= sleep.
bool Qel_pklog_set_levels(uint8_t awake, uint8_t sleep);
void Qel_pklog_get_levels(uint8_t* awake, uint8_t* sleep);
uint64_t Qel_pklog_flush_threshold();
uint32_t Qel_pklog_set_flush_threshold(uint64_t bytes);

// 128 bytes drawn from a source in one refill; the refill must fill all of
// them. The image's pool refills from the random-number device.
class QelRandomPool {
public:
    using Refill = size_t (*)(void* context, uint8_t* out, size_t bytes);
    static constexpr size_t kBytes = 128;

    constexpr QelRandomPool(Refill refill, void* context) : refill_(refill), context_(context) {}
    // `count` (1..4) bytes as a little-endian value.
    uint32_t bytes(uint32_t count);
    // Uniform below `limit` (below 2^32 for 0).
    uint32_t below(uint32_t limit);
    uint32_t refills() const { return refills_; }

private:
    Refill refill_;
    void* context_;
    uint8_t pool_[kBytes] = {};
    uint32_t index_ = kBytes;
    uint32_t refills_ = 0;
};

uint32_t Qel_random(uint32_t limit);
