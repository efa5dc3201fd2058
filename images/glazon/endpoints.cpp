// The display image's endpoints: the system endpoints 0-4 (ktr included),
// the display services' shared-memory endpoints 32-42, 44 and 45, and 55,
// the host link to the framebuffer driver.
#include "ziv/mbi.h"

extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 256, 0, {}, "syslog"},
        {3, 64, 0, {}, "ktr"},
        {4, 8, 0, {}, "ioreporting"},
        {32, 32, 0, {}, "system"},
        {33, 32, 0, {}, "test"},
        {34, 32, 0, {}, "lyxexpert"},
        {35, 32, 0, {}, "disp0"},
        {36, 32, 0, {}, "lyxav-controller"},
        {37, 32, 0, {}, "lyxav-power"},
        {38, 32, 0, {}, "lyxav-sac"},
        {39, 32, 0, {}, "lyxav-device"},
        {40, 32, 0, {}, "lyxav-service"},
        {41, 32, 0, {}, "lyxav-interface"},
        {42, 32, 0, {}, "lyxdptx-port"},
        {44, 32, 0, {}, "brq-ap-to-lyx-service"},
        {45, 32, 0, {}, "allocator"},
        {55, 64, 0, {}, "ap_link"},
        {0, 0, 0, {}, nullptr},
    },
};
