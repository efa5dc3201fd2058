// Trace items of the engine drivers. Drivers add an item only when bit 30
// of their own debug level is set; the items go to the firmware's trace
// buffer through a sink that the image installs when its trace buffer
// exists (none: the item is dropped).
#pragma once
#include <stdarg.h>
#include <stdint.h>

inline constexpr int kVektTraceBit = 0x40000000;

using VektTraceSink = void (*)(uint32_t level, const char* format, va_list args);
void VektTraceSinkSet(VektTraceSink sink);
VektTraceSink VektTraceSinkGet();

// Adds the item when `level` has the trace bit.
void VektTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VektTraceV(int level, const char* format, va_list args);
