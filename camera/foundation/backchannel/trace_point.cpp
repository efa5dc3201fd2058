#include "camera/foundation/backchannel/trace_point.h"

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/isp_utils.h"
#include "ziv/thread.h"

namespace {
constexpr uint32_t kTraceClassController = 8, kTraceKindPoint = 8;
}  // namespace

void CispTracePoint(uint32_t event) {
    IspTracePoint(event);
    if (CRPCClient::instance)
        CRPCClient::instance->TracePost2Host(kTraceClassController, kTraceKindPoint, event,
                                             static_cast<uint32_t>(ZIV_thread_get_current_id()));
}
