#include "display/runtime/testing/qumb_test.h"

#include <stdarg.h>
#include <stdio.h>

#include "ziv/syslog.h"

namespace qumb_test {

std::vector<std::string> g_lines;

namespace {

ZIV_dev_syslog_mbi g_capture;
ziv_method_t g_methods[ZIV_SYSLOG_SLOTS];

ziv_status_t put(ZIV_dev_syslog_mbi*, uint32_t header, const char*, uint32_t, const char* format, va_list arguments) {
    char text[512];
    vsnprintf(text, sizeof text, format, arguments);
    g_lines.push_back(std::to_string(header & ZIV_SYSLOG_LEVEL_MASK) + " " + text);
    return 0;
}

}  // namespace

void capture_log() {
    for (unsigned i = 0; i < ZIV_SYSLOG_SLOTS; ++i) g_methods[i] = ZIV_dev_syslog_mbi_dispatch[i];
    g_methods[3] = reinterpret_cast<ziv_method_t>(put);
    g_capture = ZIV_dev_syslog_mbi{};
    g_capture.device.methods = g_methods;
    g_capture.started = 1;
    _ziv_syslog_device = &g_capture;
}

std::vector<std::string> lines_with(const std::string& needle) {
    std::vector<std::string> out;
    for (const std::string& line : g_lines)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

}  // namespace qumb_test
