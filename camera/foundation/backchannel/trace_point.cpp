#include "camera/foundation/backchannel/trace_point.h"

#include "camera/foundation/device/isp_utils.h"

// The profiler's mark and, through the sink the back channel installs, the
// host's record.
void CispTracePoint(uint32_t event) { IspTracePoint(event); }
