// The display image's endpoints. The device table gives none for this image:
// these are the system endpoints the kernel serves everywhere, and endpoint
// 55, which the display service's host link requires in the table.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 256, 0, {}, "syslog"},
        {4, 8, 0, {}, "ioreporting"},
        {55, 64, 0, {}, "ap_link"},
        {0, 0, 0, {}, nullptr},
    },
};
