// The always-on image: its main is the hub's platform bring-up, which
// never returns (alwayson/hub/service/startup.cpp).
#include <stdint.h>

#include "alwayson/hub/service/startup.h"
#include "images/wakrel/hub_tables.h"

int main() { Qel_platform_bringup(wakrel_hub_tables()); }

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
