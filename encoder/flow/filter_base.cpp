/*
 * Packs notifications into fixed-size messages and posts them to an output pipe without waiting,
 * and prints debug text when the filter's switch is on. The two helper bases call Spawn from their
 * constructors.
 */
#include "encoder/flow/filter_base.h"

#include <stdarg.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {
constexpr uint32_t kNotificationBytes = 0x90;  // 16-byte header, the id, 124 data bytes
constexpr uint32_t kNotificationData = 124;
constexpr unsigned long kHelperStack = 4096;
}  // namespace

CORVOFilterBase::CORVOFilterBase(const char* name, CObject* parent, int priority, bool debug, unsigned long inputs,
                                 unsigned long outputs)
    : CFilter(name, parent, priority, inputs, outputs, 0), mDebugPrint(debug) {}

void CORVOFilterBase::Print(const char* format, ...) const {
    if (!mDebugPrint) return;
    va_list args;
    va_start(args, format);
    CLogger::VPrint(format, args);
    va_end(args);
}

int CORVOFilterBase::SendNotification(unsigned long port, uint32_t id, const void* data, uint32_t length) {
    CPipe* pipe = OutputPipe(port);
    // The size check protects the fixed body: 16 header bytes, 4 for the id and 124 of data make
    // 0x90.
    if (!pipe || length > kNotificationData) return -1;
    // Zeroed first, so unused data bytes go out as zeros, as does the whole data area when data is
    // null.
    ruzMsg message{};
    // The number is used up even if the post then fails.
    message.SetHeader(eRuzMsgData, mMessages++, kNotificationBytes);
    memcpy(message.body, &id, 4);
    if (data) memcpy(message.body + 4, data, length);
    return pipe->Post(&message, 0);
}

CORVOPipeISRManagerBase::CORVOPipeISRManagerBase(const char* name, CObject* parent, int priority, bool debug)
    : CORVOFilterBase(name, parent, priority, debug, 0, 1) {
    Spawn(kHelperStack, 0, nullptr, true);
}

CORVOPipeMcpuControllerBase::CORVOPipeMcpuControllerBase(const char* name, CObject* parent, int priority, bool debug)
    : CORVOFilterBase(name, parent, priority, debug, 1, 1) {
    Spawn(kHelperStack, 0, nullptr, true);
}
