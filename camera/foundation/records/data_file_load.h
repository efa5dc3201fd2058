// The host's data-file command, which the controller parses and hands to
// the filter the file is for (the depth filter's references, calibration
// and spot database).
#pragma once
#include <stdint.h>

// "CISP_CMD_CH_DATA_FILE_LOAD" (0x118): a file the host keeps, named by its
// type, at a host address of its own.
struct sCIspCmdChDataFileLoad {
    uint8_t header[8];
    uint32_t channel, type, address, size;
};
static_assert(sizeof(sCIspCmdChDataFileLoad) == 24, "the data-file command's layout");
