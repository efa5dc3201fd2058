// The peripheral I/O image's endpoints, with the ktr endpoint.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 256, 0, {}, "syslog"},
        {3, 8, 0, {}, "ktr"},
        {4, 8, 0, {}, "ioreporting"},
        {32, 64, 0, {}, "vorio_msg"},
        {0, 0, 0, {}, nullptr},
    },
};
