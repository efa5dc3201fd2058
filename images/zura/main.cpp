// The power-management image: its main is Zura's start-up, which never
// returns (powermgmt/core/startup.cpp).
#include <stdint.h>

#include "powermgmt/core/zura.h"

int main() { zura_main(); }

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
