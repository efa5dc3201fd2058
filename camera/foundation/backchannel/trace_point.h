// A trace point of the controllers: the time profiler's mark named after
// kernel-trace event `event` and, while the back channel exists, its
// record (class 8, kind 8, the event and the calling thread).
#pragma once
#include <stdint.h>

void CispTracePoint(uint32_t event);
