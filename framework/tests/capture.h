// A console printer for tests: everything CLogger prints, kept as text.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace fwtest {

inline std::string gPrinted;

inline int capturePrint(const char* format, va_list args) {
    char text[512];
    int n = vsnprintf(text, sizeof text, format, args);
    gPrinted += text;
    return n;
}

inline int captureVsnprint(char* buffer, size_t size, const char* format, va_list args) {
    return vsnprintf(buffer, size, format, args);
}

}  // namespace fwtest
