#include "sim/core/coverage.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

// The compiler lists each firmware object's counter record in the section
// ziv_gcov_info (-fprofile-info-section) in place of a constructor that would
// register it; the bounds are the linker's, and absent in an executable
// without firmware.
struct gcov_info;
extern "C" {  // the counters' library (its gcov.h declares no C linkage)
void __gcov_init(gcov_info* info);
void __gcov_dump(void);
void __gcov_reset(void);
extern gcov_info* const __start_ziv_gcov_info[] __attribute__((weak));
extern gcov_info* const __stop_ziv_gcov_info[] __attribute__((weak));
}

namespace sim {
namespace {

void write_counts() { __gcov_dump(); }

// Registered before main, so before any loader takes the image's pristine
// copy: the records' links, image memory too, are in that copy. With
// ZIV_COVERAGE_DIR set, each executable writes its counts under
// DIR/<executable>/ (the object's absolute path below it), so the figures
// stay apart per image.
__attribute__((constructor)) void register_firmware_counters() {
    if (!__start_ziv_gcov_info) return;
    for (gcov_info* const* p = __start_ziv_gcov_info; p < __stop_ziv_gcov_info; ++p)
        if (*p) __gcov_init(*p);
    if (const char* dir = std::getenv("ZIV_COVERAGE_DIR"); dir && *dir) {
        std::string prefix = std::string(dir) + "/" + program_invocation_short_name;
        setenv("GCOV_PREFIX", prefix.c_str(), 1);
    }
    std::atexit(write_counts);
}

std::atomic<bool> g_loaded{false};

}  // namespace

void coverage_before_restore() {
    if (!g_loaded.exchange(true)) return;  // the first load: nothing counted yet
    __gcov_dump();
    __gcov_reset();
}

}  // namespace sim
