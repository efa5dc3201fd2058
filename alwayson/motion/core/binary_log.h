// The motion library's one log: numeric arguments and a 24-bit format
// reference in a 512-word ring, drained to the host as 72-byte packets of
// kind 2 on "zma". Format strings sit in their own image section, which the
// firmware never reads; the host decodes records against the image's copy.
//
// The log is constant-initialised, so it exists before any constructor
// runs and before the motion service starts; until the service gives it a
// drain source, records only accumulate. A record is written between
// `reserve` and `commit` with the log lock held: the caller must not block
// or log again in between.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/log_ring.h"

#define MTQ_LOG_SECTION "__zma_log_string"
// A format string placed in the log's section (use only as a literal).
#define MTQ_FORMAT(text)                                                                        \
    ({                                                                                          \
        static const char _mtq_format[] __attribute__((section(MTQ_LOG_SECTION), used)) = text; \
        _mtq_format;                                                                            \
    })

struct _ziv_eventsource;

namespace MtqBinaryLog {

uint32_t* reserve(uint32_t argc, int level = 1);
void commit(const char* format);

void log0(int level, const char* format);
void logU32(int level, const char* format, uint32_t a);
void logU32x2(int level, const char* format, uint32_t a, uint32_t b);
void logF32x2(int level, const char* format, float a, float b);
void logU64U32x2(int level, const char* format, uint64_t a, uint32_t b, uint32_t c);
void logF32x6(int level, const char* format, const float values[6]);

// Word helpers for records written in place.
uint32_t floatWord(float value);
inline void putU64(uint32_t* words, uint64_t value) {
    words[0] = static_cast<uint32_t>(value);
    words[1] = static_cast<uint32_t>(value >> 32);
}

// The format's offset in the section.
uint32_t formatOffset(const char* format);

// The motion service's side: its drain source (null: none), the threshold
// from its configuration, and the drain itself (under the log lock).
void setDrainSource(_ziv_eventsource* source);
void setThreshold(int8_t threshold);
void drain(bool silent, MtqLogRing::Send send, void* context);

// For tests: the ring as it stands (read under no lock), and a fresh log.
const MtqLogRing& ring();
void resetForTest();

}  // namespace MtqBinaryLog

#define MTQ_LOG0(level, text) MtqBinaryLog::log0(level, MTQ_FORMAT(text))
#define MTQ_LOG_U32(level, text, a) MtqBinaryLog::logU32(level, MTQ_FORMAT(text), a)
#define MTQ_LOG_U32X2(level, text, a, b) MtqBinaryLog::logU32x2(level, MTQ_FORMAT(text), a, b)
#define MTQ_LOG_F32X2(level, text, a, b) MtqBinaryLog::logF32x2(level, MTQ_FORMAT(text), a, b)
