// A command to a multi-camera wrapper as the controller posts it: the
// channel at 0, a property id at 16 and its value at 20; a read's answer
// comes back at 20.
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/frame/capture/multi_cam_wrapper.h"

namespace camtest {

inline int WrapperCommand(CImageCaptureMultiCamWrapper& w, unsigned long opcode, int64_t channel, uint32_t id,
                          uint32_t value, uint32_t* read = nullptr) {
    uint8_t p[160] = {};
    memcpy(p, &channel, sizeof channel);
    memcpy(p + 16, &id, sizeof id);
    memcpy(p + 20, &value, sizeof value);
    const int r = w.CmdProcessor(opcode, 24, 0, p);
    if (read) memcpy(read, p + 20, sizeof *read);
    return r;
}

}  // namespace camtest
