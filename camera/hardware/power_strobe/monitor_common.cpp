#include "camera/hardware/power_strobe/monitor_common.h"

#include <stdarg.h>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

namespace {

void gated(const CDbgBase* object, int level, const char* prefix, const char* format, va_list args) {
    if (object && object->DbgLevel() < level) return;
    if (!CLogger::vsnprint) return;
    char text[256];
    CLogger::vsnprint(text, sizeof text, format, args);
    CLogger::Print("%s%s", prefix, text);
}

}  // namespace

void MonitorError(const CDbgBase* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    gated(object, kDbgLevelError, "ERR: ", format, args);
    va_end(args);
}

void MonitorWarning(const CDbgBase* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    gated(object, kDbgLevelWarning, "WRN: ", format, args);
    va_end(args);
}

float DecimalCoefficient(uint8_t hi, uint8_t lo, uint32_t count) {
    double m = (hi & 0x7F) * 128.0 + (lo >> 1);
    while (m >= 10.0) m /= 10.0;
    for (uint32_t n = 0; n < count; ++n) m /= 10.0;
    return static_cast<float>((hi & 0x80) ? m : -m);
}
