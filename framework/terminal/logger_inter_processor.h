// The logger's "TERMINAL" output: one 128-byte message per text, in slots
// of host-shared memory used in turn, sent one way with its kind (0
// print, 1 debug, 2 error, 3 assert, 4 log) in the argument. A full ring
// drops the message.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/log/logger.h"

class CLoggerInterProcessor : public CLogger {
public:
    CLoggerInterProcessor(RuzVPrint vprint, RuzVSNPrint vsnprint, bool cached);
    ~CLoggerInterProcessor() override;
    // Attaches to channel `index` of `manager`; false (the console output
    // stays) when the channel or its slots cannot be had.
    static bool Channel(CChannelManager* manager, int index);
    static int ExcPrintInterProcessor(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static CChannelManager* chanMan;
    static sIOPChannel* ch;
    static uint8_t* pool;
    static size_t index;
    static size_t lastentry;
    static bool cached;
    static uint32_t dropped;

private:
    static int Send(uint32_t kind, const char* prefix, const char* file, size_t line, const char* format, va_list args);
    static int PrintOut(const char* format, va_list args);
    static int LogOut(const char* format, va_list args);
    static int DebugOut(const char* prefix, const char* file, size_t line, const char* format, va_list args);
    static int ErrorOut(const char* prefix, const char* file, size_t line, const char* format, va_list args);
    static int AssertOut(const char* prefix, const char* file, size_t line, const char* format, va_list args);

    static RuzVPrint parkedPrintOutMethod, parkedLogOutMethod;
    static RuzPrefixedOut parkedDebugOutMethod, parkedErrorOutMethod, parkedAssertOutMethod;
};
