// The graphics image: its main is Grafel's start-up, which never returns
// (graphics/core/startup.cpp).
#include <stdint.h>

#include "graphics/core/grafel.h"

int main() { vrez_main(); }

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
