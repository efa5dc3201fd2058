#include "neural/drivers/vekt_trace.h"

namespace {
VektTraceSink sSink = nullptr;
}  // namespace

void VektTraceSinkSet(VektTraceSink sink) { sSink = sink; }
VektTraceSink VektTraceSinkGet() { return sSink; }

void VektTraceV(int level, const char* format, va_list args) {
    if (!(level & kVektTraceBit) || !sSink) return;
    sSink(static_cast<uint32_t>(level), format, args);
}

void VektTrace(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VektTraceV(level, format, args);
    va_end(args);
}
