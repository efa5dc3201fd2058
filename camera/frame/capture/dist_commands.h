// The distortion information and data replies both camera wrappers give
// (the multi-sync group and the front pair), for one distortion camera
// whose filter and sensor the wrapper checked: the lens's record as
// millionths with its pair's [R | t], or the record, the extrinsics in the
// host's axes and the model's parameters with the static [R | t]. The
// static lookup by distortion camera is dist_static_lookup.h's.
#pragma once
#include <stdint.h>

#include "camera/frame/distortion/dist_static_lookup.h"
#include "camera/frame/distortion/dist_types.h"

class CDistMultiDrv;
class CImageSensor;

namespace dist_replies {

// Who answers and for which camera.
struct sReplyCamera {
    const char* name;    // the wrapper's
    const char* source;  // its log source
    int dbgLevel;
    CDistMultiDrv* multi;  // null: no multi-driver
    CImageSensor* sensor;  // checked by the caller
    uint32_t distCamera;
    // A failed second set (type 1) only warns for this camera.
    bool softSecond;
};

// The information reply (51 words) for type 0 (the record) or 1 (the
// second set): 0, or -1 with the reply zeroed when the read failed.
int InfoReply(const sReplyCamera& c, uint32_t type, int32_t* reply);

// The data reply's three blocks as the host lends them.
struct sDataBlocks {
    uint8_t* calibration;  // 1768 bytes
    uint8_t* parameters;   // the parameters and the static [R | t]
    uint8_t* extrinsic;    // 384 bytes
};
struct sDataResult {
    int status;                // 0 when the record and the parameters were read, else -1
    bool paramsAndExtrinsics;  // both read: the caller may move the centre
};
sDataResult DataReply(const sReplyCamera& c, uint32_t type, const sDataBlocks& b);

}  // namespace dist_replies
