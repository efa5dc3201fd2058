// Grafel, the graphics processor's control-core firmware: the image's
// entry, and what differs between its three builds (a, b, c).
#pragma once
#include <stdint.h>

// The image's main (never returns).
[[noreturn]] void vrez_main();
// The platform device, the interrupt controller's reset and the timer.
void vrezStartPlatform();

// A build's own data. The builds differ only here.
struct vrez_build_variant;
struct vrez_build_config {
    char letter;                        // 'a', 'b' or 'c'
    const char* build_date;             // "Mmm dd yyyy hh:mm:ss"
    const vrez_build_variant* variant;  // graphics/config/variant.h
};
extern const vrez_build_config vrez_build;
