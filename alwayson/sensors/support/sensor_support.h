// Small routines the sensors share (plain code): text records for their
// text reports, bounded formatting, timebase conversions (24 MHz) and the
// measurement-window timer.
#pragma once
#include <stddef.h>
#include <stdint.h>

// A text record: items of a kind byte and data (0 a u32, 2 a text with its
// zero, 3 the end). An item that would not leave room is dropped.
struct LogLine {
    uint8_t* buffer;
    uint64_t capacity;
    uint64_t used;

    LogLine& appendU32(uint32_t value);
    LogLine& appendString(const char* text);
    LogLine& finish();

private:
    LogLine& append(uint8_t kind, const void* data, uint64_t length);
};

// Formats at the end of the zero-terminated text in `buffer`, never past
// `size`; answers the string's new length.
size_t text_append_format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

inline uint64_t ticks_to_us(uint64_t ticks) { return ticks / 24; }
inline uint64_t us_to_ticks(uint64_t us) { return us * 24; }

// One measurement at a time: start claims the window (0xE00002D5 while a
// measurement runs; 0xE00002C2 for an interval above one second) and has
// the owner begin it; complete stamps its end and frees the window.
class MeasureWindow {
public:
    virtual ~MeasureWindow() = default;
    uint32_t start(uint32_t interval, uint64_t now);
    void complete(uint64_t now);
    // The last measurement's length, while no other runs.
    bool elapsed(uint64_t* out) const;
    uint32_t interval() const { return interval_; }
    bool armed() const { return armed_; }

protected:
    virtual void begin(uint32_t) {}

private:
    uint32_t busy_ = 0;
    uint32_t interval_ = 0;
    bool armed_ = false;
    uint64_t start_ = 0, end_ = 0;
};
