// The controller rows that switch the controller's own services: printing,
// the build information, the time profiler and the back channel's enable
// word and trace mask. Each answers its fixed length, or the host's room;
// a request too short for its word, or an answer without room, is refused
// with status 2 in the host's room.
#include <string.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/hardware/engine/power_control.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"

using rpc_wire::get32;
using rpc_wire::put32;

namespace {

constexpr uint32_t kWordAt = 8, kWordBytes = 12, kU64Bytes = 16;
constexpr uint32_t kBuildInfoBytes = 168, kBuildTextAt = 40, kBuildTextBytes = 32;

void copyText(uint8_t* to, const char* text) {
    memset(to, 0, kBuildTextBytes);
    memcpy(to, text, strnlen(text, kBuildTextBytes - 1));
}

}  // namespace

// The rows reading the word at 8: false (status 2, in the host's room) when the
// request does not carry it or the answer has no room for it.
bool CIspController::wordRow(const sCommand& c) const { return c.length >= kWordBytes && c.replyLength >= kWordBytes; }

uint16_t CIspController::printEnable(const sCommand& c, uint32_t& replyLength) {
    if (!wordRow(c)) return eCispBadLength;
    const bool was = printEnabled;
    printEnabled = get32(c.message + kWordAt) != 0;
    if (mMsc) mMsc->PrintEnable(printEnabled);
    if (printEnabled) CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
    put32(c.message + kWordAt, was ? 1 : 0);
    replyLength = kWordBytes;
    return eCispDone;
}

uint16_t CIspController::buildInfo(const sCommand& c, uint32_t& replyLength) {
    if (c.replyLength < kBuildInfoBytes) {
        return eCispBadLength;
    }
    const CEnvironment* env = CEnvironment::instance;
    copyText(c.message + kWordAt, env ? env->Name() : "");
    size_t (CEnvironment::*const texts[])(char*, size_t) const = {
        &CEnvironment::LinkTime, &CEnvironment::Release, &CEnvironment::ToolChainName, &CEnvironment::ToolChainVersion};
    for (size_t i = 0; i < 4; ++i) {
        char text[kBuildTextBytes] = {};
        if (env) (env->*texts[i])(text, sizeof text);
        text[sizeof text - 1] = '\0';
        copyText(c.message + kBuildTextAt + kBuildTextBytes * i, text);
    }
    replyLength = kBuildInfoBytes;
    return eCispDone;
}

uint16_t CIspController::timeProfile(const sCommand& c) {
    if (!mProfiler) return eCispDone;
    if (c.id == kCispCmdTimeProfileStart) mProfiler->ProfilingBegin();
    else mProfiler->ProfilingEnd();
    if (c.id == kCispCmdTimeProfileShow) mProfiler->Show();
    return eCispDone;
}

uint16_t CIspController::rpcEnable(const sCommand& c, uint32_t& replyLength) {
    if (c.length < kWordBytes) {
        return eCispBadLength;
    }
    const uint32_t on = get32(c.message + kWordAt);
    if (mRpc) mRpc->Enable(on);
    CLogger::Print("[%s] CMD = %#04x [%s] [0x%llx]\n", Name(), c.id, CispCmdStringGet(c.id),
                   static_cast<unsigned long long>(on));
    return eCispDone;
}

// Waits until the back channel's task has taken the mask.
uint16_t CIspController::traceEnable(const sCommand& c, uint32_t& replyLength) {
    if (!wordRow(c)) return eCispBadLength;
    const uint32_t mask = get32(c.message + kWordAt);
    CLogger::Print("[%s] CMD = %#04x [%s] flags 0x%x \n", Name(), c.id, CispCmdStringGet(c.id), mask);
    if (mRpc) mRpc->PropertyWrite(CRPCClient::ePropTraceMask, mask);
    replyLength = kWordBytes;
    return eCispDone;
}

// The power manager's base for the power-control service (which takes only
// the ISP's own block); the message goes back as it came.
uint16_t CIspController::pmuBase(const sCommand& c, uint32_t& replyLength) {
    if (c.length < kU64Bytes) {
        return eCispBadLength;
    }
    const uint64_t base = get32(c.message + kWordAt) | uint64_t{get32(c.message + kWordAt + 4)} << 32;
    CLogger::Print("PMU base is 0x%llx\n", static_cast<unsigned long long>(base));
    if (CPowerControlService::instance) CPowerControlService::instance->SetPMUBaseAddress(base);
    return eCispDone;
}
