// The display image: its main is the display firmware's start-up, which
// never returns (display/runtime/startup/display_start.h).
#include <stdint.h>

#include "display/runtime/startup/display_start.h"
#include "display/runtime/startup/static_init.h"

namespace {
// The static tables' object is linked only through this reference.
__attribute__((used)) const void* const g_static_tables = gQumbStaticInitializers;
}  // namespace

int main() { return lyx_display_main(); }

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
