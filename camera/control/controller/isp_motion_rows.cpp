// The controller rows of the motion capture: the host's acceleration, the
// motion rate both ways and the ring endpoints to the always-on processor.
// Rings are wired only inside the host-shared region, so a bad address
// never maps anything; the filter itself refuses what it cannot take.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/boot/handshake.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "ziv/status.h"

using rpc_wire::get32;
using rpc_wire::put32;

namespace {

constexpr uint32_t kAccelBytes = 28, kWordBytes = 12, kEndpointBytes = 56;

uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

// Host-shared ranges through the MMU manager when there is one, then
// mapped at their own address in any case.
bool wire(uint64_t p, uint64_t n) {
    if (!p || !n) return true;
    if (!RuzInSharedRegion(p, n)) return false;
    if (CMMU::instance && CMMU::instance->WireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(p)), n, 2,
                                                     __LINE__, false) != ZIV_ST_OK)
        return false;
    return RuzHostWire(p, n);
}

}  // namespace

uint16_t CIspController::motionCommand(const sCommand& c, uint32_t& replyLength) {
    CMotionCaptureBase* mc = CMotionCaptureBase::pInstance;
    const uint8_t* m = c.message;
    switch (c.id) {
        case kCispCmdMcFirst:
            if (c.length < kAccelBytes) break;
            if (mc)
                mc->AccelerateSet(get64(m + 8), static_cast<int32_t>(get32(m + 16)),
                                  static_cast<int32_t>(get32(m + 20)), static_cast<int32_t>(get32(m + 24)));
            return eCispDone;
        case kCispCmdMcObsolete:
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("Obsolete CMD that should not occur: CISP_CMD_CH_MC_RADEZ_ISP_INFO_SET\n");
            replyLength = kCispHeaderBytes;  // answered all the same: replies keep the ring's order
            return eCispDone;
        case kCispCmdMcEndpointSet: replyLength = kCispHeaderBytes; return eCispDone;
        case kCispCmdMcRateSet: {
            if (c.length < kWordBytes) break;
            uint32_t rate = get32(m + 8);
            if (mc) mc->motionDataRateSet(&rate);
            return eCispDone;
        }
        case kCispCmdMcRateGet: {
            if (c.replyLength < kWordBytes) break;
            uint32_t rate = 0;
            if (mc) mc->motionDataRateGet(&rate);
            put32(c.message + 8, rate);
            if (replyLength < kWordBytes) replyLength = kWordBytes;
            return eCispDone;
        }
        case kCispCmdMcEndpointSet2:
            if (c.length < kEndpointBytes) {
                CLogger::Print("RADEZ: Endpoint Config\n");
                break;
            }
            return motionEndpoint(c);
        default: break;
    }
    return eCispBadLength;
}

uint16_t CIspController::motionEndpoint(const sCommand& c) {
    CLogger::Print("RADEZ: Endpoint Config\n");
    const uint8_t* m = c.message;
    const uint32_t ep = get32(m + 8);
    const uint64_t read = get64(m + 20), write = get64(m + 32), notifier = get64(m + 44);
    const uint32_t readLength = get32(m + 28), writeLength = get32(m + 40), value = get32(m + 52);
    if (printEnabled) {
        CLogger::Print("[%s] CMD = %#04x endPointId %d\n", Name(), c.id, static_cast<int>(ep));
        CLogger::Print("[%s] CMD = %#04x readRingBuffer Addr 0x%llx len 0x%x\n", Name(), c.id,
                       static_cast<unsigned long long>(read), readLength);
        CLogger::Print("[%s] CMD = %#04x writeRingBuffer Addr 0x%llx len 0x%x\n", Name(), c.id,
                       static_cast<unsigned long long>(write), writeLength);
        CLogger::Print("[%s] CMD = %#04x mappedWriteNotifierRegisterAddr 0x%llx value %x\n", Name(), c.id,
                       static_cast<unsigned long long>(notifier), value);
    }
    if (!wire(read, readLength) || !wire(write, writeLength)) {
        CLogger::Print("ERR: [%s] RADEZ endpoint %u: rings outside the host-shared region\n", Name(), ep);
        return eCispFailed;
    }
    if (ep == CISP_CMD_EBRIXISP_ENDPOINT_TYPE_LENSMOTION && mMsc) mMsc->LensMotionRingSet(read);
    CMotionCaptureBase* mc = CMotionCaptureBase::pInstance;
    if (mc && mc->RadezRingBufferSet(read, readLength, write, writeLength, notifier, value, ep) != 0)
        return eCispFailed;
    return eCispDone;
}
