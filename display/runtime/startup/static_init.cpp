/*
 * Calls the image's initialisers in slot order, skipping null slots.
 */
#include "display/runtime/startup/static_init.h"

void qumb_run_static_initializers() {
    for (QumbStaticInitializer initializer : gQumbStaticInitializers)
        if (initializer) initializer();
}
