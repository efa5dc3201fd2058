// The static distortion record of a distortion camera (0-4), as the
// camera wrappers' replies and algorithm control's distortion set-up look
// it up.
#pragma once
#include <stdint.h>

#include "camera/frame/distortion/dist_types.h"

class CDistMultiDrv;

// The camera's first lens pair (role 1, else 0) that exists, with its
// role; kDistNone when it is in no pair.
uint32_t DistFirstPair(const CDistMultiDrv& multi, uint32_t camera, uint32_t* role);

// From the camera's first lens pair (role 1, else 0), else from the
// camera's own record when it has one. 0 on success, 1 on failure: an
// invalid camera or record, or a pair without its model (logged under
// `name` from dbgLevel 10), or a pair model without the record (logged
// from 10, or from 20 for the overlapped record).
int GetDistortionStaticByCam(CDistMultiDrv* multi, uint32_t camera, sDistStatic* out, bool overlapped, const char* name,
                             int dbgLevel);
