// The controller rows of the system: clocks, the doorbell cadence, the run
// mode, power, the board, the extended configuration, the Zura
// descriptors, the statistics master, the ISP clock, the host's RPC check
// and the flicker frequency fanned out to the streaming channels. A row
// reads its fields only when the request carries them and writes a fixed
// answer only into room the host gave: else status 2.
#include <string.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/control/controller/isp_env_state.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/channels/channel_manager.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

using rpc_wire::get32;
using rpc_wire::put32;

namespace {

constexpr uint32_t kAt = 8;
constexpr uint32_t kBesParaBytes = 16, kPlatformInfoBytes = 48, kConfigGetExtBytes = 1056, kDeviceBytes = 12;
constexpr uint32_t kAonInterruptAt = 28;
constexpr uint16_t kFlickerChannelId = 0x8208;
constexpr uint32_t kRpcBufferBytes = 1024, kTagRpcb = 0x52504342;  // 'RPCB'
constexpr int64_t kRpcAnswerUs = 500000000;                        // the back channel's own answer time-out
constexpr uint32_t kZuraAt = 8, kZuraBytes = 20;
// The doorbell cadence's bounds: every tick is a timer interrupt on the
// core and a wake of the channel manager, so a tick each microsecond or
// so takes the core the frames need; the general-purpose timer's longest
// period is a second.
constexpr uint32_t kCadenceMinUs = 1000, kCadenceMaxUs = 1000000;

uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

CSystemConfigurator* configurator(int level) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc && level >= kDbgLevelError) CLogger::Print("No CSystemConfigurator is created yet!\n");
    return sc;
}

}  // namespace

// 0 rings at once; any other cadence is held within what the core and
// the timer can keep.
uint32_t CIspController::cadence(uint32_t us) const {
    const uint32_t kept = us == 0 ? 0 : us < kCadenceMinUs ? kCadenceMinUs : us > kCadenceMaxUs ? kCadenceMaxUs : us;
    if (kept != us)
        CLogger::Print("[%s] doorbell cadence of %u us kept at %u us (%u to %u us)\n", Name(), us, kept, kCadenceMinUs,
                       kCadenceMaxUs);
    return kept;
}

// The request must reach `end`, the answer's room `room`: else status 2.
bool CIspController::fits(const sCommand& c, uint32_t end, uint32_t room) const {
    return c.length >= end && c.replyLength >= room;
}

uint16_t CIspController::systemCommand(const sCommand& c, uint32_t& replyLength) {
    uint8_t* m = c.message;
    switch (c.id) {
        case kCispCmdDmaInfoShow:
            if (mMsc) mMsc->DMAInfo();
            return eCispDone;
        case kCispCmdClockSet:
            if (!fits(c, 16, 0)) return eCispBadLength;
            CispEnvClock() = get64(m + kAt);
            return eCispDone;
        case kCispCmdRuvin2ClockSet:
            if (!fits(c, 24, 0)) return eCispBadLength;
            CispClockPut(get64(m + kAt), get64(m + kAt + 8));
            return eCispDone;
        case kCispCmdFrameCoalesce: {
            if (!fits(c, 12, 0)) return eCispBadLength;
            const uint32_t us = get32(m + kAt);
            CLogger::Print("[%s] CMD = %#04x [%s] [%d]\n", Name(), c.id, CispCmdStringGet(c.id), static_cast<int>(us));
            if (mBufT2H.manager) mBufT2H.manager->DoorBellCadenceSet(cadence(us));
            return eCispDone;
        }
        case kCispCmdFwRunMode: {
            if (!fits(c, 10, 0)) return eCispBadLength;
            const uint16_t mode = get16(m + kAt);
            CLogger::Print("[%s]  CMD = %#04x [%s] : MODE = 0x%x\n", Name(), c.id, CispCmdStringGet(c.id), mode);
            if (mode == 1 && CMotionCaptureBase::pInstance) CMotionCaptureBase::pInstance->Info();
            return eCispDone;
        }
        case kCispCmdGetBesPara: return besPara(c, replyLength);
        case kCispCmdPowerDown:
            if (printEnabled) CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
            // Answered before the environment goes down, so the ring stays in order.
            reply(eCispDone, c.replyLength);
            if (CEnvironment::instance) CEnvironment::instance->Shutdown();
            return kAnsweredByCallback;
        case kCispCmdSuspend:
            if (printEnabled) CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
            if (mRpc) mRpc->Suspend();
            // Answered before the core sleeps: the host wakes it again.
            reply(eCispDone, c.replyLength);
            if (CEnvironment::instance) CEnvironment::instance->Suspend();
            return kAnsweredByCallback;
        case kCispCmdRpcCheck: return rpcCheck(c, replyLength);
        case kCispCmdFlickerFreqSet: return flickerFreq(c, replyLength);
        case kCispCmdPreviewFrameRate: {
            if (!fits(c, 16, 0)) return eCispBadLength;
            const uint32_t rate = get32(m + kAt), pool = get32(m + kAt + 4);
            CLogger::Print("[%s]  CMD = %#04x [%s] : previewFrameRate=%#x, buffPoolId=%d\n", Name(), c.id,
                           CispCmdStringGet(c.id), rate, static_cast<int>(pool));
            if (mMsc) mMsc->SetPreviewFrameRate(rate);
            return eCispDone;
        }
        case kCispCmdPlatformInfo: return platformInfo(c, replyLength);
        case kCispCmdConfigGetExt: return configGetExt(c, replyLength);
        case kCispCmdPowerDeviceOn:
        case kCispCmdPowerDeviceOff: return devicePower(c, replyLength);
        case kCispCmdZuraCtrlSet: return zuraControl(c, replyLength);
        case kCispCmdStatsMasterSet: return statsMaster(c, replyLength);
        case kCispCmdIrRgbStereoDepth: {
            if (!fits(c, 12, 0)) return eCispBadLength;
            if (CSystemConfigurator* sc = configurator(DbgLevel())) sc->IRRGBModeSet(get32(m + kAt));
            return eCispDone;
        }
        case kCispCmdIspClockSet: return ispClock(c, replyLength);
        default: return notBuilt(c.id, replyLength);
    }
}

uint16_t CIspController::besPara(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 0, kBesParaBytes)) return eCispBadLength;
    const uint32_t chip = ChipIDGet();
    memset(c.message + kAt, 0, kBesParaBytes - kAt);
    if (chip == 4 || chip == 5) {
        put32(c.message + kAt, 0x00090001);
        put16(c.message + 12, 0x152A);
        c.message[14] = 9;
    }
    replyLength = kBesParaBytes;
    return eCispDone;
}

uint16_t CIspController::platformInfo(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 0, kPlatformInfoBytes)) return eCispBadLength;
    unsigned int platform = get32(c.message + kAt), revision = get32(c.message + 12);
    CPowerSupply* psd = CPowerSupply::instance;
    if (psd) {
        psd->GetBoardInfo(&platform, &revision);
        put32(c.message + kAt, platform);
        put32(c.message + 12, revision);
    }
    CLogger::Print(" PlatForm ID = %#08x, rev %04x\n", platform, revision);
    replyLength = kPlatformInfoBytes;
    return eCispDone;
}

// The configuration query's fields, then the always-on interrupt word; the
// rest of the answer is zeros.
uint16_t CIspController::configGetExt(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 0, kConfigGetExtBytes)) return eCispBadLength;
    memset(c.message + kAt, 0, kConfigGetExtBytes - kAt);
    uint32_t ignored = 0;
    CispConfigGet(c.message, c.length, c.replyLength, ignored);
    put32(c.message + kAonInterruptAt, CMotionCaptureBase::GetRadezIspInt());
    replyLength = kConfigGetExtBytes;
    return eCispDone;
}

uint16_t CIspController::devicePower(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kDeviceBytes, kDeviceBytes)) return eCispBadLength;
    const uint32_t device = get32(c.message + kAt);
    CPowerSupply* psd = CPowerSupply::instance;
    if (c.id == kCispCmdPowerDeviceOn) {
        CLogger::Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x, hPSD: %p\n", Name(), c.id, CispCmdStringGet(c.id),
                       device, static_cast<void*>(psd));
        if (psd) psd->TurnOnDevicePower(device);
    } else {
        CLogger::Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x\n", Name(), c.id, CispCmdStringGet(c.id), device);
        if (psd) psd->TurnOffDevicePower(device);
    }
    replyLength = kDeviceBytes;
    return eCispDone;
}

uint16_t CIspController::zuraControl(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kZuraAt + 2 * kZuraBytes, 0)) return eCispBadLength;
    sCIspZuraControlDescriptor d[2];
    memcpy(d, c.message + kZuraAt, sizeof d);
    CLogger::Print(
        "ZURA clock[scratch 0x%llx,Int 0x%llx(bit %d),size %d],bandwidth[scratch 0x%llx,Int 0x%llx(bit %d),size %d]\n",
        static_cast<unsigned long long>(d[0].scratch), static_cast<unsigned long long>(d[0].interrupt), d[0].bit,
        d[0].size, static_cast<unsigned long long>(d[1].scratch), static_cast<unsigned long long>(d[1].interrupt),
        d[1].bit, d[1].size);
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->ZuraControlSetup(&d[0], &d[1]);
    return eCispDone;
}

uint16_t CIspController::statsMaster(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 16, 0)) return eCispBadLength;
    const uint32_t channel = get32(c.message + kAt), mode = get32(c.message + 12);
    CSystemConfigurator* sc = configurator(DbgLevel());
    if (!sc) return eCispDone;
    sc->StatsMasterModeSet(mode);
    sc->StatsMasterSet(static_cast<int32_t>(channel));
    if (mMsc && (channel == 0 || channel == 1 || channel == 4)) mMsc->SetStatsMaster(channel, mode);
    for (int k = printEnabled ? 2 : 1; k > 0; --k)
        CLogger::Print("[%s]  CMD = %#04x [%s] : statsMasterMode=%d statsMasterCh %d\n", Name(), c.id,
                       CispCmdStringGet(c.id), static_cast<int>(mode), static_cast<int>(channel));
    return eCispDone;
}

// A clock the configurator cannot convert (0 MHz) is not made the default.
uint16_t CIspController::ispClock(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 9, 0)) return eCispBadLength;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc) return eCispDone;
    const uint32_t clock = c.message[kAt], mhz = sc->ISPClockToMHzConvert(clock);
    if (mhz) sc->DefaultISPClkControlSet(clock, mhz, true);
    return eCispDone;
}

// Answered first; then the host's procedure is called with a zeroed
// 1024-byte block, waited for at most the back channel's answer time, and
// the block freed either way. Without the block the request fails.
uint16_t CIspController::rpcCheck(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, 12, 0)) return eCispBadLength;
    const uint32_t procedure = get32(c.message + kAt);
    CLogger::Print("RPC Id is 0x%x\n", procedure);
    if (procedure == 1 || !mRpc) return eCispDone;
    CSharedMemory* shared = CSharedMemory::instance;
    auto* block = shared ? static_cast<uint8_t*>(
                               shared->Malloc(kRpcBufferBytes, kTagRpcb, this, nullptr, 0, __FILE_NAME__, __LINE__))
                         : nullptr;
    volatile unsigned long* sem = block ? ruzPooledSemaphoreTake() : nullptr;
    if (!block || !sem) {
        CLogger::Print("[%s] RPC check 0x%x: no host-shared block\n", Name(), procedure);
        if (block) shared->Free(block);
        return eCispFailed;
    }
    reply(eCispDone, c.replyLength);
    memset(block, 0, kRpcBufferBytes);
    CRPCClient::_sRPCUserRequestCmd r = {};
    r.semaphore = sem;
    r.procedure = procedure;
    r.count = 1;
    r.descriptors[0] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)), kRpcBufferBytes};
    if (mRpc->SendUserRequest(&r, kRpcAnswerUs) != 0)
        CLogger::Print("[%s] RPC check 0x%x: no answer\n", Name(), procedure);
    block[kRpcBufferBytes - 1] = 0;
    shared->Free(block);
    ruzPooledSemaphoreGive(sem);
    return kAnsweredByCallback;
}

// Each streaming channel, in channel order, runs the channel form with its
// number at 8; the reply is the header as last rewritten.
uint16_t CIspController::flickerFreq(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kCispChannelWordEnd, 0)) return eCispBadLength;
    if (!mMsc) return eCispDone;
    for (uint32_t ch = 0; ch < kCispChannels; ++ch) {
        if (!(mActiveMask >> ch & 1)) continue;
        put16(c.message + kCispIdAt, kFlickerChannelId);
        put32(c.message + kCispChannelWordAt, ch);
        uint32_t room = c.replyLength;
        uint16_t status = eCispDone;
        mMsc->ChannelCommand(c.message, c.length, room, status, false);
    }
    return eCispDone;
}
