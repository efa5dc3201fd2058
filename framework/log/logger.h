// CLogger: every diagnostic text of the framework goes through these
// class-wide entry points, whose output methods can be switched at run
// time (console printer first, later the host's outputs). Nothing is
// printed in interrupt or exception context. Prefixed messages read
// "<prefix><file>, <line>: <message>\n", or "<prefix>: <message>\n" without
// a file.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

using RuzVPrint = int (*)(const char* format, va_list args);
using RuzVSNPrint = int (*)(char* buffer, size_t size, const char* format, va_list args);
using RuzPrefixedOut = int (*)(const char* prefix, const char* file, size_t line, const char* format, va_list args);

extern "C" {
extern int32_t gCLoggerAsserted;
}
// Prepares the core dump for the host (the environment sets it); called by
// CLogger::Assert as (null, null, 1, true).
extern int (*extPrepare4Coredump)(int (*print)(const char*, ...), void* context, int asserted, bool ringDebug);

inline constexpr size_t kLoggerSlotBytes = 128;  // one "TERMINAL" message

// An error report with the firmware's "ERR: " prefix at the caller's line,
// the form nearly every error takes.
#define RUZ_ERR(source, ...) CLogger::Error("ERR: ", (source), __LINE__, __VA_ARGS__)

class CLogger {
public:
    CLogger(RuzVPrint vprint, RuzVSNPrint vsnprint);
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    static int Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int VPrint(const char* format, va_list args);
    static int Error(const char* prefix, const char* file, size_t line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    static int Assert(const char* prefix, const char* file, size_t line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    static int OutputMessage(const char* prefix, const char* file, size_t line, const char* format, va_list args);
    // The prefixed text built into `buffer`; its length including the final
    // newline and NUL, or 0 when size < 3 or there is no formatter.
    static size_t BuildMessageString(char* buffer, size_t size, const char* prefix, const char* file, size_t line,
                                     const char* format, va_list args);

    static CLogger* instance;
    static bool printEnabled, debugEnabled, errorEnabled, assertEnabled;
    static RuzVPrint vprint;
    static RuzVSNPrint vsnprint;
    static RuzVPrint PrintOutMethod;
    static RuzVPrint LogOutMethod;
    static RuzPrefixedOut DebugOutMethod;
    static RuzPrefixedOut ErrorOutMethod;
    static RuzPrefixedOut AssertOutMethod;
};

// Print semantics for code outside the classes.
extern "C" int CPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Output into a log buffer the host reads: slot 0 holds the write offset
// (bytes 0-3) and the read offset (bytes 4-7), little-endian; every other
// slot one NUL-terminated message. When the writer catches up with the
// reader, the oldest message is dropped. Writers are serialised under
// ruzSLock, on either CPU.
class CLoggerSharedBuffer : public CLogger {
public:
    CLoggerSharedBuffer(RuzVSNPrint vsnprint, void* buffer, unsigned int size, unsigned int slotSize);
    ~CLoggerSharedBuffer() override;

    static volatile uint8_t* buffer;
    static unsigned int size;
    static unsigned int slotSize;

private:
    static int SharedPrint(const char* format, va_list args);
    static int SharedPrefixed(const char* prefix, const char* file, size_t line, const char* format, va_list args);
    static void Advance();
};
