#include "alwayson/audio/framework/af_status.h"

#include <stdarg.h>

#include "ziv/abort.h"
#include "ziv/syslog.h"

namespace af {

void logLine(const char* file, uint32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    _ziv_vlog(1, file, line, format, arguments);
    va_end(arguments);
}

void panic(const char* condition) { ZIV_abort("audio panic.. cond fail: %s", condition); }

}  // namespace af
