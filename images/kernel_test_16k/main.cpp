// The kernel test image in the 16 KB page configuration: starts the
// platform, prints the version banner on the board's debug console and
// returns from main, which halts the core (reason 2).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ziv/device.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/vm.h"

extern "C" size_t _ziv_version_banner(char* buffer, size_t size);

namespace {

constexpr uint64_t kDebugConsole = 0x23F000000ull;

void print_line(const char* line) {
    for (const char* p = line; *p; ++p) ZIV_reg_write32(kDebugConsole, static_cast<uint8_t>(*p));
    ZIV_reg_write32(kDebugConsole, '\n');
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    char banner[512];
    _ziv_version_banner(banner, sizeof banner);
    for (char* line = strtok(banner, "\n"); line; line = strtok(nullptr, "\n")) print_line(line);
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }

// Application endpoints only: the image has no host conversation.
extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {32, 8, 0, {}, "misc"},
        {0, 0, 0, {}, nullptr},
    },
};
