// The AV log writes a long line in pieces of 128 characters, each its own
// captured line: a long line is found in the captured text joined.
#pragma once
#include <stddef.h>

#include <string.h>

#include <string>

#include "display/av/log/lyx_av_log.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace av_test {

// The AV log's levels and masks as boot arguments give them (call on the core).
inline void log_with(const char* args) {
    boot_args_set(args, strlen(args) + 1);
    LyxAVLogRebuildForTesting();
}

// How often `needle` occurs in the captured lines' text, joined.
inline size_t logged(const std::string& needle) {
    std::string all;
    for (const std::string& line : qumb_test::g_lines) all += line.substr(line.find(' ') + 1);
    size_t n = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace av_test
