// The controller rows of the multi-camera session (create, destroy,
// status) and of the neural engine's IPC endpoint (32- and 64-bit forms).
// A session names at most three groups, each within the session's
// channels; rings lie whole in the host-shared region.
#include <string.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/boot/handshake.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/platform/managers.h"
#include "ziv/status.h"

using rpc_wire::get32;

namespace {

constexpr uint32_t kChannelsAt = 8, kMaskAt = 10, kGroupsAt = 36, kGroupAt = 40, kGroupBytes = 8, kMaxGroups = 3;
constexpr uint32_t kSessionStatusBytes = 180;
constexpr uint32_t kChannelMask = (1u << kCispChannels) - 1;
// The fixed arguments the neural-engine client takes for endpoint 0.
constexpr uint32_t kIpcEndpoint = 0, kIpcLine = 102, kIpcDoorbellBytes = 64;
constexpr uint64_t kIpcDoorbell = 0x22B40098Cull;
constexpr uint64_t kChipRegisters = 0x200000000ull, kChipRegistersEnd = 0x500000000ull;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

bool wire(uint64_t p, uint64_t n, bool on) {
    if (!p || !n) return true;
    if (!RuzInSharedRegion(p, n)) return false;
    if (!on) return true;
    if (CMMU::instance && CMMU::instance->WireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(p)), n, 2,
                                                     __LINE__, false) != ZIV_ST_OK)
        return false;
    return RuzHostWire(p, n);
}

}  // namespace

uint16_t CIspController::sessionCommand(const sCommand& c, uint32_t& replyLength) {
    switch (c.id) {
        case kCispCmdMultiCamSessionCreate: return sessionCreate(c, replyLength);
        case kCispCmdMultiCamSessionDestroy:
            if (printEnabled) {
                CLogger::Print("[%s]  CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
                CLogger::Print("[%s] Destroy Session\n", Name());
            }
            if (mMsc) {
                for (uint32_t ch = 0; ch < kCispChannels; ++ch) mMsc->SetMultiCamBit(ch, 0, false);
                mMsc->EnableMultiCamSession(false, nullptr);
            }
            return eCispDone;
        case kCispCmdMultiCamSessionStatus: {
            if (!fits(c, kCispHeaderBytes, kSessionStatusBytes)) return eCispBadLength;
            uint8_t header[kCispHeaderBytes];
            memcpy(header, c.message, sizeof header);
            if (mMsc) mMsc->ProcessMultiCamSessionStatusCommand(c.message);
            memcpy(c.message, header, sizeof header);  // the record's clear starts at the message
            return eCispDone;
        }
        case kCispCmdMultiCamZoom: return multiCamZoom(c, replyLength);
        default: return notBuilt(c.id, replyLength);
    }
}

// At most six entries, and only those the request holds whole; each
// entry's flag says its channel does not stream. A zoom the groups cannot
// carry fails whole.
uint16_t CIspController::multiCamZoom(const sCommand& c, uint32_t& replyLength) {
    constexpr uint32_t kCountAt = 8, kEntriesAt = 10, kEntryBytes = 8, kMaxEntries = 6;
    if (!fits(c, kEntriesAt, 0)) return eCispBadLength;
    if (printEnabled) CLogger::Print("[%s]  CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
    const uint32_t asked = get16(c.message + kCountAt), held = (c.length - kEntriesAt) / kEntryBytes;
    const uint32_t n = asked < kMaxEntries ? (asked < held ? asked : held) : (held < kMaxEntries ? held : kMaxEntries);
    bool notStreaming[kMaxEntries] = {};
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* e = c.message + kEntriesAt + kEntryBytes * k;
        const uint16_t ch = get16(e), bes = get16(e + 2), aux = get16(e + 4), ycc = get16(e + 6);
        CLogger::Print("ch %d BES = %fx [%d] AUX = %fx [%d] YCC = %fx [%d]\n", ch, bes / 1024.0, bes, aux / 1024.0, aux,
                       ycc / 1024.0, ycc);
        const sDSCChannelInfo* r = mMsc ? mMsc->Channel(ch) : nullptr;
        notStreaming[k] = !r || !r->streaming;
    }
    if (mMsc && mMsc->ProcessMulitCamZoomCommand(c.message, n, notStreaming) != 0) return eCispFailed;
    return eCispDone;
}

// A request naming more than three groups, or a group with channels the
// session does not hold (or past the six), is refused before anything
// changes.
uint16_t CIspController::sessionCreate(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kGroupAt, 0)) return eCispBadLength;
    const uint8_t* m = c.message;
    if (printEnabled) CLogger::Print("[%s]  CMD = %#04x [%s]\n", Name(), c.id, CispCmdStringGet(c.id));
    CDSControllerBase::sMultiCamSession s = {};
    s.channels = get16(m + kChannelsAt);
    s.channelMask = get16(m + kMaskAt);
    s.groups = get16(m + kGroupsAt);
    CLogger::Print("[%s] Create Session numCh %d, chMask %x numGrps %d\n", Name(), s.channels, s.channelMask, s.groups);
    if (s.groups > kMaxGroups || c.length < kGroupAt + kGroupBytes * s.groups || (s.channelMask & ~kChannelMask)) {
        CLogger::Print("[%s] session of %u groups in %u bytes, channels %#x: refused\n", Name(), s.groups, c.length,
                       s.channelMask);
        return eCispFailed;
    }
    for (uint32_t g = 0; g < s.groups; ++g) {
        const uint8_t* e = m + kGroupAt + kGroupBytes * g;
        s.group[g] = {get16(e), get16(e + 2), get32(e + 4)};
        CLogger::Print("[%s] numChInGrp %u, chMaskInGrp %x, syncType %u\n", Name(), s.group[g].channels,
                       s.group[g].channelMask, s.group[g].syncType);
        if (s.group[g].channelMask & ~s.channelMask) {
            CLogger::Print("[%s] group %u names channels %#x outside the session's %#x: refused\n", Name(), g,
                           s.group[g].channelMask, s.channelMask);
            return eCispFailed;
        }
    }
    if (!mMsc) return eCispDone;
    uint64_t rates[CDSControllerBase::kSifInterfaces] = {};
    mMsc->MaxDataRateGet(s.channelMask, s.channels, rates);
    mMsc->EnableMultiCamSession(true, &s);
    for (uint32_t ch = 0; ch < kCispChannels; ++ch)
        if (s.channelMask >> ch & 1) mMsc->SetMultiCamBit(ch, s.channelMask, true);
    return eCispDone;
}

uint16_t CIspController::ipcEndpoint(const sCommand& c, uint32_t& replyLength) {
    const bool wide = c.id == kCispCmdIpcEndpointSet2 || c.id == kCispCmdIpcEndpointUnset2;
    const bool set = c.id == kCispCmdIpcEndpointSet || c.id == kCispCmdIpcEndpointSet2;
    if (!fits(c, wide ? 48 : 36, 0)) return eCispBadLength;
    const uint8_t* m = c.message;
    const uint32_t ep = get32(m + 8);
    const uint64_t read = wide ? get64(m + 12) : get32(m + 12), write = wide ? get64(m + 24) : get32(m + 20);
    const uint32_t readLength = get32(m + (wide ? 20 : 16)), writeLength = get32(m + (wide ? 32 : 24));
    const uint64_t notifier = wide ? get64(m + 36) : get32(m + 28);
    const uint32_t value = get32(m + (wide ? 44 : 32));
    CLogger::Print(set ? "IPC: Endpoint Config Set\n" : "IPC: Endpoint Config Unset **********\n");
    if (printEnabled) {
        CLogger::Print("[%s] CMD = %#04x readRingBuffer Addr 0x%llx len 0x%x\n", Name(), c.id,
                       static_cast<unsigned long long>(read), readLength);
        CLogger::Print("[%s] CMD = %#04x writeRingBuffer Addr 0x%llx len 0x%x\n", Name(), c.id,
                       static_cast<unsigned long long>(write), writeLength);
        CLogger::Print("[%s] CMD = %#04x mappedWriteNogtifierRegiterAddr 0x%llx value %x\n", Name(), c.id,
                       static_cast<unsigned long long>(notifier), value);
    }
    CVektClient* vekt = CVektClient::instance;
    // The client lets go of the rings before they are unwired: an unset
    // with rings outside the region still ends the endpoint.
    if (!set && vekt) vekt->IpcEndpointUnset(ep);
    if (!wire(read, readLength, set) || !wire(write, writeLength, set)) {
        CLogger::Print("ERR: [%s] IPC endpoint %u: rings outside the host-shared region\n", Name(), ep);
        return eCispFailed;
    }
    // A notifier outside the chip's registers is a shared word the ring
    // stores to: it must be the host's memory, wired like the rings.
    const bool registerNotifier = notifier >= kChipRegisters && notifier < kChipRegistersEnd;
    if (!registerNotifier && !wire(notifier, sizeof(uint32_t), set)) {
        CLogger::Print("ERR: [%s] IPC endpoint %u: notifier 0x%llx neither a register nor shared memory\n", Name(), ep,
                       static_cast<unsigned long long>(notifier));
        return eCispFailed;
    }
    if (!set || !vekt) return eCispDone;
    // The ring takes the kernel's identifier of the wrapper line: the bare
    // line number is no kernel interrupt, and the ring would never hear the
    // neural engine.
    return vekt->IpcEndpointSet(kIpcEndpoint, read, readLength, write, writeLength, notifier, value,
                                CPlatformISRManager::KernelInterrupt(kIpcLine), kIpcDoorbell, kIpcDoorbellBytes) == 0
               ? eCispDone
               : eCispFailed;
}
