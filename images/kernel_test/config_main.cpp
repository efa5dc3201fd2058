// The kernel test image of one image's configuration: starts the platform,
// prints the version banner and the image's endpoint table (as the kernel
// sees it) on the board's debug console, makes the start-up context thread
// "init" and returns from main, which halts the core (reason 2).
#include <string.h>

#include "console.h"
#include "ziv/device.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/thread.h"

extern "C" size_t _ziv_version_banner(char* buffer, size_t size);

namespace {

void print_banner() {
    char banner[512];
    _ziv_version_banner(banner, sizeof banner);
    for (char* line = strtok(banner, "\n"); line; line = strtok(nullptr, "\n")) kt_print("%s", line);
}

void print_endpoints() {
    uint32_t count = 0;
    for (const _ziv_endpoint_config* e = ZIV_platform_mbi_config.endpoints; e->depth != 0; ++e, ++count)
        kt_print("init: endpoint %u \"%s\" depth %u", e->number, e->name, e->depth);
    kt_print("init: %u endpoints", count);
}

}  // namespace

int main() {
    ziv_status_t platform = ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    print_banner();
    kt_print("init: platform start answered 0x%x", platform);
    print_endpoints();
    ZIV_thread_create("init", [](void*) {}, nullptr, nullptr, 0, 62);
    kt_print("init: the start-up context is now thread \"%s\"", _ziv_thread_get_current_thread_pointer()->name);
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
