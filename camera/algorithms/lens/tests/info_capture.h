// An `Info` printer for lens tests: gathers what a driver prints into one
// string, so a test can look for its sections in order.
#pragma once
#include <stdarg.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <initializer_list>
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

// Each of `sections` appears in `text`, in the order given.
inline void ExpectInOrder(const std::string& text, std::initializer_list<const char*> sections) {
    size_t at = 0;
    for (const char* s : sections) {
        const size_t next = text.find(s, at);
        EXPECT_NE(next, std::string::npos) << s;
        if (next != std::string::npos) at = next;
    }
}

}  // namespace camtest
