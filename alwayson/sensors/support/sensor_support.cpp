#include "alwayson/sensors/support/sensor_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

LogLine& LogLine::append(uint8_t kind, const void* data, uint64_t length) {
    if (!buffer || used + 1 + length >= capacity) return *this;
    buffer[used] = kind;
    if (length) memcpy(buffer + used + 1, data, length);
    used += 1 + length;
    return *this;
}

LogLine& LogLine::appendU32(uint32_t value) { return append(0, &value, 4); }
LogLine& LogLine::appendString(const char* text) { return append(2, text, strlen(text) + 1); }
LogLine& LogLine::finish() { return append(3, nullptr, 0); }

size_t text_append_format(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return 0;
    size_t at = strnlen(buffer, size);
    if (at >= size) {
        buffer[size - 1] = 0;
        return size - 1;
    }
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer + at, size - at, format, args);
    va_end(args);
    if (n < 0) return at;
    return at + size_t(n) < size ? at + size_t(n) : size - 1;
}

uint32_t MeasureWindow::start(uint32_t interval, uint64_t now) {
    if (interval > 1000000) return 0xE00002C2;
    uint32_t expected = 0;
    if (!__atomic_compare_exchange_n(&busy_, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return 0xE00002D5;
    armed_ = true;
    interval_ = interval;
    start_ = now;
    begin(1);
    return 0;
}

void MeasureWindow::complete(uint64_t now) {
    end_ = now;
    armed_ = false;
    __atomic_store_n(&busy_, 0, __ATOMIC_RELEASE);
}

bool MeasureWindow::elapsed(uint64_t* out) const {
    if (__atomic_load_n(&busy_, __ATOMIC_ACQUIRE)) return false;
    *out = end_ - start_;
    return true;
}
