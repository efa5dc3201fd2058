// The camera image talks to the host through the framework's channels: its
// table is empty.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 0, 0, {}, nullptr},
    },
};
