// The twelve generic secondary-data-packet slots, InfoFrames packed into
// them, and the picture parameter set of a compressed stream, repeated on
// frame events for about a second of frames.
#include <string.h>

#include "display/av/log/lyx_av_names.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

using namespace dptx;

namespace {
constexpr uint32_t kTracePackets = 1u << 10, kTracePPS = 1u << 0;
// One past the last slot index, so findSDPIndex can return it for "no slot"; callers must test for
// it before programming.
constexpr uint32_t kNone = 12, kInPlaceSlots = 4;
constexpr uint32_t kSlotEnabled = 1u << 0, kSlotProgrammed = 5;
constexpr uint32_t kPPSControl = 0x2240, kPPSHeader = 0x2244, kPPSData = 0x2250;
constexpr uint32_t kDSCActive = 0x78, kDSCFrontPorch = 0x7C;
constexpr uint32_t kNoFreeSlot = 0xe00002be;
constexpr uint32_t kStreamRunning = 0x30;  // core video status bits 4 and 5
constexpr uint32_t kVendorInfoFrame = 0x81;
constexpr uint32_t kHeaderBytes = 4, kPayloadBytes = 32;

// Slot 5 starts at 0x2000 + 0x30 * 5 = 0x20F0. Index 12 would land on 0x2240, the PPS control
// register, whose header and data sit at the same +4 and +0x10 as in a slot.
uint32_t slot(uint32_t i) { return kSdpFirst + kSdpStride * i; }
}  // namespace

// Slots are matched by packet type, byte 1 of the header. To enable, an enabled slot of the same
// type wins over a free one, so a type is updated rather than sent twice; otherwise the lowest
// free slot is taken. To disable, the scan runs through all slots, clears each match and returns
// the last. Both give kNone when nothing fits.
uint32_t CorvaneLyxDPTXController::findSDPIndex(const uint8_t* packet, bool disable) {
    uint32_t firstFree = kNone, found = kNone;
    for (uint32_t i = 0; i < kSdpSlots; ++i) {
        uint32_t control = reg(slot(i));
        if (!(control & kSlotEnabled)) {
            if (firstFree == kNone) firstFree = i;
            continue;
        }
        if (((reg(slot(i) + 4) >> 8) & 0xFF) != packet[1]) continue;
        if (!disable) {
            // Slots 4 and up are switched off before their new bytes go in; slots 0 to 3 stay
            // enabled and are overwritten in place.
            if (i >= kInPlaceSlots) clearBits(slot(i), kSlotEnabled);
            return i;
        }
        clearBits(slot(i), kSlotEnabled);
        LYX_AV_DEBUG(log_, kTracePackets, this, "SDP(%02x): disable sdp=%u", packet[1], i);
        found = i;
    }
    return disable ? found : firstFree;
}

uint32_t CorvaneLyxDPTXController::programSDP(uint32_t index, const uint8_t* packet) {
    // A non-zero deadline means the link has reported its start, so the stream should soon run.
    // The packet waits at most until that deadline, then gives up with kQumbNotConnected. With the
    // deadline at zero, as before a start, nothing is checked and the slot is loaded ahead of the
    // stream.
    if (_sdpDeadlineUs && (reg(kVideoStatus) & kStreamRunning) != kStreamRunning) {
        uint64_t now = QumbSystemTimeMicroseconds();
        if (_sdpDeadlineUs > now) _workloop->sleep(&_sdpDeadlineUs, _sdpDeadlineUs - now);
        if ((reg(kVideoStatus) & kStreamRunning) != kStreamRunning) return kQumbNotConnected;
    }
    uint32_t header = 0, payload[kPayloadBytes / 4];
    memcpy(&header, packet, kHeaderBytes);
    memcpy(payload, packet + kHeaderBytes, kPayloadBytes);
    setReg(slot(index) + 4, header);
    for (uint32_t i = 0; i < kPayloadBytes / 4; ++i) setReg(slot(index) + 0x10 + 4 * i, payload[i]);
    // The enable bit goes in last, after header and payload are complete.
    setBits(slot(index), kSlotProgrammed);
    return 0;
}

// Disabling a type that holds no slot still returns 0; the only failures come from enabling.
uint32_t CorvaneLyxDPTXController::setSDPEnabled(const uint8_t* packet, bool enable) {
    uint32_t index = findSDPIndex(packet, !enable);
    uint32_t status = 0;
    if (enable) status = index == kNone ? kNoFreeSlot : programSDP(index, packet);
    LYX_AV_DEBUG(log_, kTracePackets, this, "SDP(%02x): %s sdp=%u ret=0x%08x", packet[1],
                 enable ? "enabled" : "disabled", index, status);
    return status;
}

void CorvaneLyxDPTXController::buildInfoFrameSDP(const LyxAVInfoFrameRecord& frame, uint8_t* sdp) {
    // With no device the 0x12 form is used. It gives header byte 3 = 0x12 * 4 = 0x48 and a payload
    // of frame bytes alone; 0x13 gives 0x4C and puts the frame's version and length ahead of those
    // bytes, which shifts them by two.
    uint32_t version = _device ? _device->getDisplayPortVersion(frame.type) : 0x12;
    memset(sdp, 0, kHeaderBytes + kPayloadBytes);
    sdp[0] = 0;
    sdp[1] = uint8_t(frame.type | 0x80);
    sdp[2] = version < 0x13 ? 0x1B : 0x1D;
    sdp[3] = uint8_t(version * 4);
    uint8_t* payload = sdp + kHeaderBytes;
    if (version == 0x13) {
        payload[0] = frame.version;
        payload[1] = frame.length;
        memcpy(payload + 2, frame.payload, sizeof frame.payload);
    } else {
        memcpy(payload, frame.payload, sizeof frame.payload);
    }
}

uint32_t CorvaneLyxDPTXController::handleStartInfoFrame(const LyxAVInfoFrameRecord& frame) {
    uint8_t sdp[kHeaderBytes + kPayloadBytes];
    buildInfoFrameSDP(frame, sdp);
    // The slot is found before the base class records the frame, so a frame that has no slot is
    // never recorded as set.
    uint32_t index = findSDPIndex(sdp, false);
    uint32_t status = kNoFreeSlot;
    if (index != kNone) {
        status = LyxAVController::setInfoFrame(_device, frame);
        if (!status) {
            // In the 0x13 form this byte is frame.length, which then replaces the fixed 0x1D in
            // the header.
            if (_vsifLengthOverride && sdp[1] == kVendorInfoFrame) sdp[2] = sdp[kHeaderBytes + 1];
            status = programSDP(index, sdp);
        }
    }
    QumbStaticString* name = LyxAVInfoFrameTypeString(frame.type);
    LYX_AV_DEBUG(log_, kTracePackets, this, "InfoFrame(%s): start sdp=%u ret=0x%08x",
                 name ? name->getCStringNoCopy() : "?", index, status);
    return status;
}

uint32_t CorvaneLyxDPTXController::handleStopInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame) {
    uint8_t sdp[kHeaderBytes + kPayloadBytes];
    buildInfoFrameSDP(frame, sdp);
    // Only the type byte matters to the search, so it makes no difference if the packet is rebuilt
    // for another version than the one it was sent with.
    uint32_t index = findSDPIndex(sdp, true);
    uint32_t status = LyxAVController::clearInfoFrame(device, frame);
    QumbStaticString* name = LyxAVInfoFrameTypeString(frame.type);
    LYX_AV_DEBUG(log_, kTracePackets, this, "InfoFrame(%s): stop wasEnabled=%d ret=0x%08x",
                 name ? name->getCStringNoCopy() : "?", int(index < kNone), status);
    return status;
}

uint32_t CorvaneLyxDPTXController::startInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        return handleStartInfoFrame(frame);
    });
}

// A stop may come after the device left (a hot-plug loss clears it before
// the AV model closes): its packet still leaves the slots.
uint32_t CorvaneLyxDPTXController::stopInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame) {
    return gate([&]() -> uint32_t {
        if (!device || (_device && device != static_cast<QumbService*>(_device))) return kQumbNotReady;
        if (!_powered) return kQumbLowPower;
        return handleStopInfoFrame(device, frame);
    });
}

// Loads the 128 bytes as 32 words but leaves the control bit alone; setPPSEnabled sends them.
void CorvaneLyxDPTXController::writePPS(const uint8_t* pps) {
    static const uint8_t kHeader[4] = {0x00, 0x10, 0x7F, 0x00};
    uint32_t header = 0;
    memcpy(&header, kHeader, 4);
    setReg(kPPSHeader, header);
    for (uint32_t i = 0; i < 128; i += 4) {
        uint32_t word = 0;
        memcpy(&word, pps + i, 4);
        setReg(kPPSData + i, word);
    }
}

uint32_t CorvaneLyxDPTXController::setPPSEnabled(bool enable) {
    uint32_t status = 0;
    if (enable) {
        setBits(kPPSControl, 1);
    } else if (reg(kPPSControl) & 1) {
        clearBits(kPPSControl, 1);
        status = kLyxDPStatusNotReady;
    }
    // Logged on a change only, since sendPendingPPS enables again for each repeat.
    if (_ppsEnabled != enable)
        LYX_AV_DEBUG(log_, kTracePPS, this, "PPS %s ret=0x%08x; _ppsCountPending=%d", enable ? "enabled" : "disabled",
                     status, int(_ppsCountPending));
    _ppsEnabled = enable;
    return status;
}

// The PPS repeats on frame events, so the frame-event interrupt is on for
// as long as a compressed stream runs (disableVideoStream turns it off).
uint32_t CorvaneLyxDPTXController::configureDSC(QumbService*, const LyxAVVideoLinkData& data) {
    bool dsc = data.flags & 1;
    // The rate is 16.16 and is rounded to whole frames: 59.94 Hz gives a count of 60. An
    // uncompressed stream gets zero.
    _ppsCountPending = dsc ? (data.timing.vertical.SyncRate + 0x8000) >> 16 : 0;
    _ppsEnabled = 0;
    setReg(kDSCActive, data.timing.horizontal.Active);
    setReg(kDSCFrontPorch, data.timing.horizontal.FrontPorch);
    if (dsc) {
        writePPS(data.dscParameters);
        // The status bit is written before the interrupt is enabled, so an event latched earlier
        // is not taken for a new frame.
        setReg(kCommonSta1, kFrameEvent);
        setBits(kCommonEn1, kFrameEvent);
    }
    return setPPSEnabled(dsc);
}

// Spends one repeat and sets the control bit again. The PPS words stay in their registers from
// writePPS, so they are not reloaded.
void CorvaneLyxDPTXController::sendPendingPPS() {
    if (!isPPSPending()) return;
    --_ppsCountPending;
    setPPSEnabled(true);
}

bool CorvaneLyxDPTXController::applyWorkaround(const char* name) {
    if (strcmp(name, "PS186VSIFLengthOverride") != 0) return false;
    _vsifLengthOverride = 1;
    return true;
}

// Returns a new array, which the caller owns, with the names that took effect. Unknown names and
// entries that are not strings are passed over; null names give an empty array, and a failed
// create gives null.
QumbArray* CorvaneLyxDPTXController::applyWorkarounds(const QumbArray* names) {
    QumbArray* applied = QumbArray::create();
    for (uint32_t i = 0; names && applied && i < names->getCount(); ++i) {
        auto* name = qumb_cast<QumbString>(names->getObject(i));
        if (name && applyWorkaround(name->getCStringNoCopy())) applied->addObject(name);
    }
    return applied;
}
