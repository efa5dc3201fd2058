// The AV model's link commands on this transmitter: each runs gated,
// refuses a device other than the current one or an unpowered core, keeps
// the per-type link-status mask and records its outcome. Stops are counted
// so that a device removal can wait for them.
#include <string.h>

#include "display/av/event/lyx_av_event_log.h"
#include "display/av/log/lyx_av_names.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/tx/audio/corvane_lyx_dptx_audio_link_delegate.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {
constexpr uint32_t kTraceLink = 1u << 0, kTracePower = 1u << 2;
// kBusy has two uses: a second start of a type that is already running, and a stop refused while
// the device lock is held. kNotReached is given by setPower when the core did not end up in the
// requested state.
constexpr uint32_t kBusy = 0xe00002d5, kNotStarted = 0xe00002d7, kNotReached = 0xe00002eb;
enum : uint32_t { kCommandStart = 4, kCommandDidStart = 5, kCommandWillStop = 7, kCommandStop = 8 };

// The fallback keeps a null pointer from reaching the %s of the log messages when a type has no
// name.
const char* typeName(uint32_t type) {
    QumbStaticString* s = LyxAVLinkTypeString(type);
    return s ? s->getCStringNoCopy() : "?";
}
// Shifting a 32-bit value by 32 or more is undefined, so such types get an empty bit. Type 1 gives
// 0x2, while type 40 gives 0 and therefore reads as not running in every test of the mask.
uint32_t bitOf(uint32_t type) { return type < 32 ? 1u << type : 0; }
}  // namespace

// Strict: the current device only. Lenient: any device while none is current.
uint32_t CorvaneLyxDPTXController::checkLinkDevice(QumbService* device, bool lenient) {
    // A null device has to be refused first, because it would compare equal to an empty _device
    // below.
    if (!device) return kQumbNotReady;
    // In lenient mode a device other than the current one passes only while _device is null.
    // deviceRemoved() clears _device early when hot plug is lost, and the stops that follow still
    // have to get through.
    if (device != static_cast<QumbService*>(_device) && (!lenient || _device)) return kQumbNotReady;
    // Power is judged last, so a foreign device gets kQumbNotReady even when the core is off.
    return _powered ? 0 : kQumbLowPower;
}

uint32_t CorvaneLyxDPTXController::validateLink(QumbService* device, const LyxAVLinkRecord* link) {
    // The arguments are checked before the gate is taken, as they need no controller state.
    if (!link || !qumb_cast<LyxDPDevice>(device)) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);  // validation may choose DSC for the caller
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLinkDevice(device, false)) return status;
        // The base class rules come first; its refusal ends the validation before this core's own
        // limits are looked at.
        if (uint32_t status = LyxDPController::validateLink(device, link)) return status;
        if (link->LinkType != kLyxAVLinkTypeAudio) return handleValidateLink(device, record);
        return _audioLinkDelegate->validateLink(this, device, link->data.audio);
    });
}

// Preparing neither reads nor changes _linkStatusMask and leaves no entry in the event log; a type
// counts as running only from startLink() on.
uint32_t CorvaneLyxDPTXController::prepareLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !qumb_cast<LyxDPDevice>(device)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "not a LyxDPDevice");
        return kQumbBadArgument;
    }
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLinkDevice(device, false)) {
            // Only the power refusal is logged here; a device that is not the current one is
            // turned away without a message.
            if (status == kQumbLowPower) LYX_AV_LOG(log_, kLyxAVLogError, this, "not powered on");
            return status;
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
        // Without an audio delegate there is nothing to prepare and the call succeeds. startLink()
        // is where the missing delegate is reported, as kQumbUnsupported.
        if (link->LinkType == kLyxAVLinkTypeAudio)
            return _audioLinkDelegate ? _audioLinkDelegate->prepareLink(this, device, link->data.audio) : 0;
        return handlePrepareLink(device, record);
    });
}

// One recorded link command: gated, device-checked, its outcome traced and
// logged under the caller's name.
uint32_t CorvaneLyxDPTXController::recordedLinkCommand(const char* method, QumbService* device,
                                                       const LyxAVLinkRecord* link, bool lenient, uint32_t command,
                                                       const std::function<uint32_t(LyxAVLinkRecord*)>& body) {
    // Checked ahead of the gate because both the body and the event log entry dereference link.
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        uint32_t status = checkLinkDevice(device, lenient);
        // The body runs only after the device check has passed, but a refused command is still
        // traced and logged with its refusal as the status.
        if (!status) status = body(record);
        if (log_.wantsDebug(kTraceLink))
            __LyxAVLogMessage(this, method, nullptr, 0, lenient ? "ret=0x%08X" : "ret=0x%08x", status);
        if (eventLog()) eventLog()->logLinkCommand(status, command, *link);
        return status;
    });
}

// A stop waits while the device is busy, unless a close is pending.
bool CorvaneLyxDPTXController::stopRefusedBusy(const char* method, const LyxAVLinkRecord* link) {
    if (log_.wantsDebug(kTraceLink))
        __LyxAVLogMessage(this, method, nullptr, 0,
                          "linkType=%s _linkStatusMask=0x%08x _deviceBusy=%d _pendingClose=%d",
                          typeName(link->LinkType), _linkStatusMask, int(_deviceBusy), int(_pendingClose));
    // _deviceBusy is the device lock held by deviceRemoved() and deviceDetected(). Removal also
    // sets _pendingClose, so the stops it is waiting for are let through, while stops during an
    // addition get kBusy.
    return _deviceBusy && !_pendingClose;
}

uint32_t CorvaneLyxDPTXController::startLink(QumbService* device, const LyxAVLinkRecord* link) {
    return recordedLinkCommand(__func__, device, link, false, kCommandStart, [&](LyxAVLinkRecord* record) -> uint32_t {
        LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s _linkStatusMask=%x", typeName(link->LinkType),
                     _linkStatusMask);
        // A type can run only once at a time: with type 1 running the mask holds 0x2, and a second
        // start of type 1 ends here without touching the link.
        if (_linkStatusMask & bitOf(link->LinkType)) return kBusy;
        // The bit is set before the start work, so the type already counts as running while the
        // handler executes. A failed start takes the bit back below, leaving the other types' bits
        // alone.
        _linkStatusMask |= bitOf(link->LinkType);
        uint32_t status = link->LinkType != kLyxAVLinkTypeAudio ? handleStartLink(device, record)
                          : _audioLinkDelegate ? _audioLinkDelegate->startLink(this, device, link->data.audio)
                                               : kQumbUnsupported;
        if (status) _linkStatusMask &= ~bitOf(link->LinkType);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::didStartLink(QumbService* device, const LyxAVLinkRecord* link) {
    return recordedLinkCommand(
        __func__, device, link, false, kCommandDidStart, [&](LyxAVLinkRecord* record) -> uint32_t {
            LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
            // Needs a startLink() that succeeded before it, since a failed start has cleared the
            // bit again.
            if (!(_linkStatusMask & bitOf(link->LinkType))) return kNotStarted;
            // Audio has no work left after its start, so only the video path reaches a handler.
            if (link->LinkType == kLyxAVLinkTypeAudio) {
                if (eventLog()) eventLog()->logLinkCommand(0, kCommandDidStart, *link);
                return 0;
            }
            uint32_t status = handleDidStartLink(device, record);
            LYX_AV_DEBUG(log_, kTraceLink, this, "Finished starting %s link", typeName(link->LinkType));
            return status;
        });
}

uint32_t CorvaneLyxDPTXController::willStopLink(QumbService* device, const LyxAVLinkRecord* link) {
    const char* method = __func__;
    return recordedLinkCommand(method, device, link, true, kCommandWillStop, [&](LyxAVLinkRecord* record) -> uint32_t {
        // The busy test comes before the mask test, so a busy device refuses the stop even for a
        // type that is not running.
        if (stopRefusedBusy(method, link)) return kBusy;
        // Stopping a type that is not running counts as success, which lets a caller announce a
        // stop twice without an error.
        if (!(_linkStatusMask & bitOf(link->LinkType))) return 0;
        if (link->LinkType == kLyxAVLinkTypeAudio) {
            if (eventLog()) eventLog()->logLinkCommand(0, kCommandWillStop, *link);
            return 0;
        }
        return handleWillStopLink(device, record);
    });
}

uint32_t CorvaneLyxDPTXController::stopLink(QumbService* device, const LyxAVLinkRecord* link) {
    const char* method = __func__;
    return recordedLinkCommand(method, device, link, true, kCommandStop, [&](LyxAVLinkRecord* record) -> uint32_t {
        if (stopRefusedBusy(method, link)) return kBusy;
        if (!(_linkStatusMask & bitOf(link->LinkType))) return 0;
        // Raised before the handler runs and lowered after it. deviceRemoved() sleeps on this
        // counter and goes on to close the device and end leftover links only once it is zero.
        ++_stopLinkCount;
        // Cleared before the handler, so the cleanup loop in deviceRemoved() does not stop the
        // same link again. The bit stays cleared even if the handler fails.
        _linkStatusMask &= ~bitOf(link->LinkType);
        uint32_t status = link->LinkType != kLyxAVLinkTypeAudio ? handleStopLink(device, record)
                          : _audioLinkDelegate ? _audioLinkDelegate->stopLink(this, device, link->data.audio)
                                               : 0;
        // Only the last stop to finish wakes the waiter: going from 2 to 1 wakes nobody, going
        // from 1 to 0 does. The address must be the one deviceRemoved() sleeps on.
        if (--_stopLinkCount == 0) _workloop->wakeup(&_stopLinkCount, 0);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::completeLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        // Lenient, like the stops, because completion may arrive after removal has already cleared
        // _device.
        if (uint32_t status = checkLinkDevice(device, true)) return status;
        LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
        if (link->LinkType == kLyxAVLinkTypeAudio) {
            // Stops an audio link still running, then completes it; the status is not the caller's concern.
            if (_audioLinkDelegate) {
                // An audio link whose stopLink() already ran has its bit cleared, so the delegate
                // is not asked to stop it twice.
                if (_linkStatusMask & bitOf(kLyxAVLinkTypeAudio)) {
                    _linkStatusMask &= ~bitOf(kLyxAVLinkTypeAudio);
                    _audioLinkDelegate->stopLink(this, device, link->data.audio);
                }
                _audioLinkDelegate->completeLink(this, device, link->data.audio);
            }
            return 0;
        }
        // Other types go to the handler whether or not their bit is set; nothing is stopped on
        // their behalf here.
        return handleCompleteLink(device, record);
    });
}

// The refusals are ordered: wrong device, then no power, then type not running. Video is answered
// from the stored _videoLinkData, audio by the delegate.
uint32_t CorvaneLyxDPTXController::getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out) {
    if (!out) return kQumbBadArgument;
    return gate([&]() -> uint32_t {
        uint32_t status = kQumbNotReady;
        if (device && device == static_cast<QumbService*>(_device)) {
            if (!_powered) status = kQumbLowPower;
            else if (!(_linkStatusMask & bitOf(type))) status = kNotStarted;
            else {
                // The caller's record is left untouched by the refusals above and is cleared only
                // from this point on, so no stale fields survive next to the new data.
                memset(out, 0, sizeof *out);
                out->LinkType = type;
                if (type == kLyxAVLinkTypeVideo) {
                    out->data.video = _videoLinkData;
                    status = 0;
                } else {
                    status = type == kLyxAVLinkTypeAudio && _audioLinkDelegate
                                 ? _audioLinkDelegate->getLinkData(this, device, &out->data.audio)
                                 : kQumbUnsupported;
                }
            }
        }
        if (status)
            LYX_AV_LOG(log_, kLyxAVLogError, this, "type=%s ret=0x%08x _linkStatusMask=%x", typeName(type), status,
                       _linkStatusMask);
        return status;
    });
}

// The device argument is ignored and power is not checked, so this also answers while the core is
// off.
uint32_t CorvaneLyxDPTXController::getActiveLinkMask(QumbService*) {
    return gate([&]() -> uint32_t { return _linkStatusMask; });
}

uint32_t CorvaneLyxDPTXController::setPower(bool on) {
    return gate([&]() -> uint32_t {
        uint32_t core = getCoreIndex();
        LYX_AV_DEBUG(log_, kTracePower, this, "core%u: requesting power state %x while current state is %x", core,
                     unsigned(on), unsigned(_powered));
        // Must precede the early return below: a core that is off may still have a power-on
        // waiting for its port, and an off request has to cancel it.
        if (!on) _powerOnPending = 0;
        // Asking for the state already held does no work and adds no event log entry.
        if ((_powered != 0) == on) {
            LYX_AV_DEBUG(log_, kTracePower, this, "core%u: power state already set to %s", core, on ? "on" : "off");
            return 0;
        }
        uint32_t status;
        if (on) {
            if (!_nub->usesSharedInterrupt())
                if (LyxExpert* expert = LyxExpert::sharedInstance()) expert->setCommsBits(5, _nub->getNodeWord(), true);
            status = handlePowerOn();
        } else {
            status = handlePowerOff();
        }
        // A power-on kept for the port that has not matched yet is taken, not failed.
        if ((_powered != 0) != on && !(on && _powerOnPending)) status = kNotReached;
        // Logged after the final state was compared with the request, so the entry carries
        // kNotReached where that applies.
        if (eventLog()) eventLog()->logSetPower(status, on, 0);
        return status;
    });
}
