// The always-on image's endpoints: its system endpoints (management, crash
// log, syslog, I/O reporting, log transport) and its sensor-hub services.
#include "ziv/mbi.h"

// Rows run in ascending endpoint number, and the row with the null name closes the list, so new
// rows go above it. The endpoints from 32 up are the hub's: each name there is also the name of an
// endpoint object in hub_tables.cpp, so a row renamed on one side needs the same name on the
// other.
extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 64, 0, {}, "syslog"},
        {4, 8, 0, {}, "ioreporting"},
        {8, 8, 0, {}, "pklog"},
        {32, 8, 0, {}, "misc"},
        {33, 8, 0, {}, "accel"},
        {34, 8, 0, {}, "gyro"},
        {35, 8, 0, {}, "compass"},
        {36, 8, 0, {}, "pressure"},
        {37, 8, 0, {}, "aggregate1"},
        {38, 8, 0, {}, "zma"},
        {39, 8, 0, {}, "devmotion"},
        {40, 8, 0, {}, "aggregate2"},
        {41, 8, 0, {}, "radez-audio"},
        {42, 8, 0, {}, "profile"},
        {44, 8, 0, {}, "prox"},
        {45, 8, 0, {}, "als"},
        {46, 8, 0, {}, "radez-voicetrigger"},
        {47, 8, 0, {}, "devmotion6"},
        {48, 8, 0, {}, "devmotion10"},
        {49, 8, 0, {}, "ttw"},
        {52, 8, 0, {}, "wireless_chrg"},
        {53, 8, 0, {}, "als2"},
        {0, 0, 0, {}, nullptr},
    },
};
