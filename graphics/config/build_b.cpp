// Build b's own data.
#include "graphics/config/variant.h"
#include "graphics/core/grafel.h"

const vrez_build_config vrez_build = {'b', __DATE__ " " __TIME__, &vrez_variant_b};
