// The peripheral I/O image: its main is Vorio's start-up, which never
// returns (see peripheral_io/core/service_loop.h).
#include <stdint.h>

#include "peripheral_io/core/service_loop.h"

int main() { vorio::vorioMain(); }

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
