// The graphics image's endpoints, the same in all three builds.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {32, 64, 0, {}, "gfx_msgs"},
        {33, 1024, 0, {}, "gfx_ints"},
        {0, 0, 0, {}, nullptr},
    },
};
