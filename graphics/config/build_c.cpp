// Build c's own data.
#include "graphics/core/grafel.h"

const vrez_build_config vrez_build = {'c', __DATE__ " " __TIME__};
