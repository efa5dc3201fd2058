// An `Info` printer for lens tests: gathers what a driver prints into one
// string, so a test can look for its sections in order.
#pragma once
#include <stdarg.h>
#include <stdio.h>

#include <string>

namespace camtest {

inline std::string& CapturedInfo() {
    static std::string text;
    return text;
}

inline int CaptureInfo(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    CapturedInfo() += line;
    return n;
}

}  // namespace camtest
