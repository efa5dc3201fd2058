// The power-management image's endpoints, with the ktr endpoint.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 256, 0, {}, "syslog"},
        {3, 64, 0, {}, "ktr"},
        {4, 64, 0, {}, "ioreporting"},
        {32, 32, 0, {}, "zura"},
        {0, 0, 0, {}, nullptr},
    },
};
