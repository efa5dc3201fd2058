#include "framework/log/logger.h"

#include <stdio.h>
#include <string.h>

#include "ziv/interrupts.h"
#include "ziv/log_format.h"

extern "C" {
int32_t gCLoggerAsserted;
}
int (*extPrepare4Coredump)(int (*)(const char*, ...), void*, int, bool);

CLogger* CLogger::instance;
bool CLogger::printEnabled, CLogger::debugEnabled, CLogger::errorEnabled, CLogger::assertEnabled;
RuzVPrint CLogger::vprint;
RuzVSNPrint CLogger::vsnprint;
RuzVPrint CLogger::PrintOutMethod;
RuzVPrint CLogger::LogOutMethod;
RuzPrefixedOut CLogger::DebugOutMethod;
RuzPrefixedOut CLogger::ErrorOutMethod;
RuzPrefixedOut CLogger::AssertOutMethod;

namespace {

bool inThread() { return ZIV_arch_in_thread_context() != 0; }

int callPrint(RuzVPrint method, bool enabled, const char* format, va_list args) {
    if (!enabled || !method || !inThread()) return 0;
    return method(format, args);
}

int callPrefixed(RuzPrefixedOut method, bool enabled, const char* prefix, const char* file, size_t line,
                 const char* format, va_list args) {
    if (!enabled || !method || !inThread()) return 0;
    return method(prefix, file, line, format, args);
}

int printThrough(RuzVPrint out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = out(format, args);
    va_end(args);
    return n;
}

}  // namespace

CLogger::CLogger(RuzVPrint vp, RuzVSNPrint vsnp) {
    gCLoggerAsserted = 0;
    vprint = vp;
    vsnprint = vsnp;
    printEnabled = debugEnabled = errorEnabled = assertEnabled = true;
    PrintOutMethod = LogOutMethod = vp;
    DebugOutMethod = ErrorOutMethod = AssertOutMethod = &OutputMessage;
    instance = this;
}

CLogger::~CLogger() {
    if (instance == this) instance = nullptr;
}

int CLogger::VPrint(const char* format, va_list args) { return callPrint(PrintOutMethod, printEnabled, format, args); }

int CLogger::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VPrint(format, args);
    va_end(args);
    return n;
}

int CLogger::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = callPrint(LogOutMethod, printEnabled, format, args);
    va_end(args);
    return n;
}

int CLogger::Error(const char* prefix, const char* file, size_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = callPrefixed(ErrorOutMethod, errorEnabled, prefix, file, line, format, args);
    va_end(args);
    return n;
}

int CLogger::Assert(const char* prefix, const char* file, size_t line, const char* format, ...) {
    gCLoggerAsserted = 1;
    if (extPrepare4Coredump) extPrepare4Coredump(nullptr, nullptr, 1, true);
    va_list args;
    va_start(args, format);
    int n = callPrefixed(AssertOutMethod, assertEnabled, prefix, file, line, format, args);
    va_end(args);
    return n;
}

namespace {

// Error lines name the reporting file by its base name, not the path it
// was compiled from.
const char* baseName(const char* file) {
    const char* slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

}  // namespace

int CLogger::OutputMessage(const char* prefix, const char* file, size_t line, const char* format, va_list args) {
    if (!vprint) return 0;
    int n =
        file ? printThrough(vprint, "%s%s, %zu: ", prefix, baseName(file), line) : printThrough(vprint, "%s: ", prefix);
    // A message that ends with its own newline gets no second one.
    char body[512];
    va_list copy;
    va_copy(copy, args);
    const int length = ZIV_vformat(body, sizeof body, format, copy);
    va_end(copy);
    if (length >= 0 && static_cast<size_t>(length) < sizeof body) {
        n += printThrough(vprint, length && body[length - 1] == '\n' ? "%s" : "%s\n", body);
        return n;
    }
    n += vprint(format, args);
    n += printThrough(vprint, "\n");
    return n;
}

namespace {

int formatInto(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = CLogger::vsnprint(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // namespace

size_t CLogger::BuildMessageString(char* buffer, size_t size, const char* prefix, const char* file, size_t line,
                                   const char* format, va_list args) {
    if (size < 3 || !vsnprint) return 0;
    const size_t limit = size - 2;
    int head = file ? formatInto(buffer, limit, "%s%s, %zu: ", prefix, baseName(file), line)
                    : formatInto(buffer, limit, "%s: ", prefix);
    size_t text = head < 0 ? 0 : static_cast<size_t>(head);
    const size_t bodyStart = text;
    if (text < limit - 1) {
        int body = vsnprint(buffer + text, limit - text, format, args);
        if (body > 0) text += static_cast<size_t>(body);
    }
    // Cut where the formatter stopped: at most limit - 1 characters fit.
    if (text > limit - 1) text = limit - 1;
    // The message's own final newline becomes the one ending the line.
    if (text > bodyStart && buffer[text - 1] == '\n') --text;
    buffer[text] = '\n';
    buffer[text + 1] = '\0';
    return text + 2;
}

extern "C" int CPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = CLogger::VPrint(format, args);
    va_end(args);
    return n;
}
