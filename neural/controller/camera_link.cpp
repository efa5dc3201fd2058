// The controller's side of the camera link: the software engine, the
// media-bus manager and the built-in program server it makes, the package
// commands and the camera endpoint's set and unset.
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/ipc/media_bus.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/platform/managers.h"
#include "neural/builtin/vekt_server.h"
#include "neural/controller/commands.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/vekt_controller.h"
#include "neural/swengine/step_down.h"
#include "neural/swengine/sw_engine.h"
#include "neural/bytes.h"

namespace {

using namespace neural_bytes;

constexpr unsigned kVektDoorbellInterrupt = 104;
constexpr uint64_t kVektDoorbellAckRegister = 0x26B40098Cull;
constexpr uint32_t kVektDoorbellAckValue = 0x100;
constexpr uint64_t kChipRegistersBegin = 0x200000000ull, kChipRegistersEnd = 0x500000000ull;
constexpr int kServerPriority = 52;
constexpr uint32_t kEndpointRecordBytes = 48, kPackageRecordBytes = 56;

void trace(uint32_t cls, uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(cls, code, a, b, c, d);
}

struct sEndpointRecord {
    uint32_t index;
    uint64_t readRing;
    uint32_t readLength;
    uint64_t writeRing;
    uint32_t writeLength;
    uint64_t doorbell;
    uint32_t doorbellBit;
};
sEndpointRecord endpointRecord(const uint8_t* m) {
    return {get32(m + 8), get64(m + 12), get32(m + 20), get64(m + 24), get32(m + 32), get64(m + 36), get32(m + 44)};
}

// Host-shared ranges through the MMU manager when there is one, for its
// record; the manager maps only a range it takes for new, so the pages are
// mapped here in any case (as the program sections are): the server's and
// the media bus's tasks read them.
bool wire(uint64_t p, uint64_t n) {
    if (CMMU::instance &&
        CMMU::instance->WireShared(reinterpret_cast<const void*>(p), n, 2, __LINE__, false) != ZIV_ST_OK)
        return false;
    return RuzHostWire(p, n);
}
void unwire(uint64_t p, uint64_t n) {
    if (CMMU::instance && n) CMMU::instance->UnwireShared(reinterpret_cast<const void*>(p), n, 2, __LINE__);
}

// The peer's doorbell is a register of the chip or a word the host shares:
// never firmware memory.
bool doorbellAllowed(uint64_t a) {
    if (a % 4 != 0) return false;
    return (a >= kChipRegistersBegin && a < kChipRegistersEnd) || RuzInSharedRegion(a, 4);
}

}  // namespace

void CVEKTController::CameraLinkCreate() {
    const CVektSwEngineMaster::Config swe{8, 8, 8};
    mSwEngine = new CVektSwEngineMaster(swe);
    CPriorityStepDown down(mControllerPriority);
    mDMBus = new CDMediaBusManager("TrevDMBusManager", this, mControllerPriority, 80, true, true);
}

void CVEKTController::ServerCreate() {
    mDummyResponse = false;
    mServer = new CVektServer("VektServer", this, kServerPriority);
}

void CVEKTController::CameraLinkDelete() {
    delete mSwEngine;
    mSwEngine = nullptr;
    delete mServer;  // before the program manager: it deletes its programs there
    mServer = nullptr;
}

void CVEKTController::MediaBusDelete() {
    CPriorityStepDown down(mControllerPriority);
    delete mDMBus;
    mDMBus = nullptr;
}

bool CVEKTController::MediaBusIdle() {
    if (!mDMBus) return true;
    eCDMediaBusManagerEndPointCBState state = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
    int rc;
    {
        CPriorityStepDown down(mControllerPriority);
        rc = mDMBus->GetEndPointState(0, state);
    }
    if (rc != 0) {
        CLogger::Print("MSG: pDMBus failed to get its EndPoint status\n");
        return false;
    }
    if (state != ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE) {
        CLogger::Print("MSG: Wrong DMBUS EndPoint Status\n");
        return false;
    }
    return true;
}

void CVEKTController::CmdPackage(uint8_t* msg, uint32_t length, bool load) {
    if (!Precondition(length >= kPackageRecordBytes, "insize == sizeof(struct sCTrevCmdVFPP)", msg)) return;
    sCTrevBufferDescriptor d;
    memcpy(&d, msg + 8, sizeof d);
    trace(1, 14);
    Print("package buf = 0x%x, size=0x%x\n", static_cast<uint32_t>(d.buffer), static_cast<uint32_t>(d.size));
    if (!Precondition(mServer != nullptr, "__null != pVektServer", msg)) return;
    if (load) {
        if (!Precondition(d.size > 0 && RuzInSharedRegion(d.buffer, d.size), "package outside the host-shared region",
                          msg))
            return;
        if (!Precondition(wire(d.buffer, d.size), "package not wired", msg)) return;
        Print("Load VFPP\n");
        if (!Precondition(mServer->VFPPLoad(d) == 0, "rc == 0", msg)) return;
        mPackageLoaded = true;
    } else {
        Print("Unload VFPP\n");
        if (!Precondition(mServer->VFPPUnload(d) == 0, "rc == 0", msg)) return;
        mPackageLoaded = false;
        unwire(d.buffer, d.size);
    }
    trace(1, 15);
    Ack(msg);
}

void CVEKTController::CmdEndpointSet2(uint8_t* msg, uint32_t length) {
    if (!Precondition(length >= kEndpointRecordBytes, "insize == sizeof(struct sCTrevCmdIpcEndpoint2)", msg)) return;
    const sEndpointRecord e = endpointRecord(msg);
    trace(1, 10, static_cast<uint32_t>(e.readRing), static_cast<uint32_t>(e.writeRing),
          static_cast<uint32_t>(e.doorbell), e.doorbellBit);
    Print(
        "readBufAddr 0x%llx, writeBufAddr 0x%llx, readBufLen 0x%x, writeBufLen 0x%x, DoorBellBit 0x%x, DoorBellReg "
        "0x%llx\n",
        static_cast<unsigned long long>(e.readRing), static_cast<unsigned long long>(e.writeRing), e.readLength,
        e.writeLength, e.doorbellBit, static_cast<unsigned long long>(e.doorbell));
    if (!Precondition(mServer != nullptr && mDMBus != nullptr, "__null != pVektServer", msg)) return;
    if (!Precondition(e.readLength && e.writeLength && RuzInSharedRegion(e.readRing, e.readLength) &&
                          RuzInSharedRegion(e.writeRing, e.writeLength),
                      "rings outside the host-shared region", msg))
        return;
    if (!Precondition(doorbellAllowed(e.doorbell), "doorbell register neither a chip register nor shared", msg)) return;
    if (!Precondition(wire(e.readRing, e.readLength) && wire(e.writeRing, e.writeLength), "rings not wired", msg))
        return;
    int rc;
    {
        CPriorityStepDown down(mControllerPriority);
        mDMBus->Start();
        // The ring attaches the kernel's identifier of the wrapper line.
        rc = mDMBus->IpcEndpointSet(0, e.readRing, e.readLength, e.writeRing, e.writeLength, e.doorbell, e.doorbellBit,
                                    CPlatformISRManager::KernelInterrupt(kVektDoorbellInterrupt),
                                    kVektDoorbellAckRegister, kVektDoorbellAckValue);
    }
    if (!Precondition(rc == 0, "IpcEndpointSet rc == 0", msg)) return;
    if (!mServer->SapRegistered()) {
        bool registered;
        {
            CPriorityStepDown down(mControllerPriority);
            registered = mServer->RegSapService(mDMBus) == 0;
        }
        CPriorityStepDown down(kServerPriority);
        if (registered) mServer->Start();
    }
    if (!Precondition(mServer->SapRegistered() && mServer->ProgramSetup() == 0, "rc == 0", msg)) {
        CPriorityStepDown down(mControllerPriority);
        mDMBus->IpcEndpointUnset(0);
        mDMBus->WaitUntilEndPointState(0, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE);
        mDMBus->Stop();
        return;
    }
    mEndpoint = {e.readRing, e.readLength, e.writeRing, e.writeLength};
    mEndpointSetDone = true;
    trace(1, 11);
    Ack(msg);
}

// Takes down what SET2 set: endpoint 0 and its rings, whatever index the
// record names.
void CVEKTController::CmdEndpointUnset2(uint8_t* msg, uint32_t length) {
    if (!Precondition(length >= kEndpointRecordBytes, "insize == sizeof(struct sCTrevCmdIpcEndpoint2)", msg)) return;
    const sEndpointRecord e = endpointRecord(msg);
    trace(1, 12, static_cast<uint32_t>(e.readRing), static_cast<uint32_t>(e.writeRing),
          static_cast<uint32_t>(e.doorbell), e.doorbellBit);
    Print(
        "ReadRinbBufAddr 0x%llx, writeBufAddr 0x%llx, readBufLen 0x%x, writeBufLen 0x%x, DoorBellBit 0x%x, "
        "DoorBellReg 0x%llx\n",
        static_cast<unsigned long long>(e.readRing), static_cast<unsigned long long>(e.writeRing), e.readLength,
        e.writeLength, e.doorbellBit, static_cast<unsigned long long>(e.doorbell));
    if (!Precondition(mServer != nullptr && mDMBus != nullptr, "__null != pVektServer", msg)) return;
    Print("CTREV_CMD_IPC_ENDPOINT_UNSET2 ProgramUnsetup\n");
    const int rc = mServer->ProgramUnsetup();
    {
        CPriorityStepDown down(mControllerPriority);
        mDMBus->IpcEndpointUnset(0);
        mDMBus->WaitUntilEndPointState(0, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE);
        mDMBus->Stop();
    }
    unwire(mEndpoint.readRing, mEndpoint.readLength);
    unwire(mEndpoint.writeRing, mEndpoint.writeLength);
    mEndpoint = {};
    mEndpointSetDone = false;
    trace(1, 13);
    if (rc != 0) CLogger::Print("MSG: program unsetup failed at endpoint unset\n");
    Ack(msg);
}
