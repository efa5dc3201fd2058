// The video-encoder image's endpoints. Its crash log travels on endpoint 6
// ("rtp_crashlog"), so the kernel sets up no crash-log endpoint of its own.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {6, 8, 0, {}, "rtp_crashlog"},
        {2, 8, 0, {}, "syslog"},
        {4, 8, 0, {}, "ioreporting"},
        {32, 8, 0, {}, "utestApp"},
        {0, 0, 0, {}, nullptr},
    },
};
