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
constexpr uint32_t kBusy = 0xe00002d5, kNotStarted = 0xe00002d7, kNotReached = 0xe00002eb;
enum : uint32_t { kCommandStart = 4, kCommandDidStart = 5, kCommandWillStop = 7, kCommandStop = 8 };

const char* typeName(uint32_t type) {
    QumbStaticString* s = LyxAVLinkTypeString(type);
    return s ? s->getCStringNoCopy() : "?";
}
uint32_t bitOf(uint32_t type) { return type < 32 ? 1u << type : 0; }
}  // namespace

// Strict: the current device only. Lenient: any device while none is current.
uint32_t CorvaneLyxDPTXController::checkLinkDevice(QumbService* device, bool lenient) {
    if (!device) return kQumbNotReady;
    if (device != static_cast<QumbService*>(_device) && (!lenient || _device)) return kQumbNotReady;
    return _powered ? 0 : kQumbLowPower;
}

uint32_t CorvaneLyxDPTXController::validateLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !qumb_cast<LyxDPDevice>(device)) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);  // validation may choose DSC for the caller
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLinkDevice(device, false)) return status;
        if (uint32_t status = LyxDPController::validateLink(device, link)) return status;
        if (link->LinkType != kLyxAVLinkTypeAudio) return handleValidateLink(device, record);
        return _audioLinkDelegate->validateLink(this, device, link->data.audio);
    });
}

uint32_t CorvaneLyxDPTXController::prepareLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !qumb_cast<LyxDPDevice>(device)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "not a LyxDPDevice");
        return kQumbBadArgument;
    }
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLinkDevice(device, false)) {
            if (status == kQumbLowPower) LYX_AV_LOG(log_, kLyxAVLogError, this, "not powered on");
            return status;
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
        if (link->LinkType == kLyxAVLinkTypeAudio)
            return _audioLinkDelegate ? _audioLinkDelegate->prepareLink(this, device, link->data.audio) : 0;
        return handlePrepareLink(device, record);
    });
}

uint32_t CorvaneLyxDPTXController::startLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        uint32_t status = checkLinkDevice(device, false);
        if (!status) {
            LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s _linkStatusMask=%x", typeName(link->LinkType),
                         _linkStatusMask);
            if (_linkStatusMask & bitOf(link->LinkType)) {
                status = kBusy;
            } else {
                _linkStatusMask |= bitOf(link->LinkType);
                status = link->LinkType != kLyxAVLinkTypeAudio ? handleStartLink(device, record)
                         : _audioLinkDelegate ? _audioLinkDelegate->startLink(this, device, link->data.audio)
                                              : kQumbUnsupported;
                if (status) _linkStatusMask &= ~bitOf(link->LinkType);
            }
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "ret=0x%08x", status);
        if (eventLog()) eventLog()->logLinkCommand(status, kCommandStart, *link);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::didStartLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        uint32_t status = checkLinkDevice(device, false);
        if (!status) {
            LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
            if (!(_linkStatusMask & bitOf(link->LinkType))) {
                status = kNotStarted;
            } else if (link->LinkType == kLyxAVLinkTypeAudio) {
                if (eventLog()) eventLog()->logLinkCommand(0, kCommandDidStart, *link);
            } else {
                status = handleDidStartLink(device, record);
                LYX_AV_DEBUG(log_, kTraceLink, this, "Finished starting %s link", typeName(link->LinkType));
            }
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "ret=0x%08x", status);
        if (eventLog()) eventLog()->logLinkCommand(status, kCommandDidStart, *link);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::willStopLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        uint32_t status = checkLinkDevice(device, true);
        if (!status) {
            LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s _linkStatusMask=0x%08x _deviceBusy=%d _pendingClose=%d",
                         typeName(link->LinkType), _linkStatusMask, int(_deviceBusy), int(_pendingClose));
            if (_deviceBusy && !_pendingClose) status = kBusy;
            else if (!(_linkStatusMask & bitOf(link->LinkType))) status = 0;
            else if (link->LinkType == kLyxAVLinkTypeAudio) {
                if (eventLog()) eventLog()->logLinkCommand(0, kCommandWillStop, *link);
            } else {
                status = handleWillStopLink(device, record);
            }
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "ret=0x%08X", status);
        if (eventLog()) eventLog()->logLinkCommand(status, kCommandWillStop, *link);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::stopLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        uint32_t status = checkLinkDevice(device, true);
        if (!status) {
            LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s _linkStatusMask=0x%08x _deviceBusy=%d _pendingClose=%d",
                         typeName(link->LinkType), _linkStatusMask, int(_deviceBusy), int(_pendingClose));
            if (_deviceBusy && !_pendingClose) {
                status = kBusy;
            } else if (_linkStatusMask & bitOf(link->LinkType)) {
                ++_stopLinkCount;
                _linkStatusMask &= ~bitOf(link->LinkType);
                status = link->LinkType != kLyxAVLinkTypeAudio ? handleStopLink(device, record)
                         : _audioLinkDelegate ? _audioLinkDelegate->stopLink(this, device, link->data.audio)
                                              : 0;
                if (--_stopLinkCount == 0) _workloop->wakeup(&_stopLinkCount, 0);
            }
        }
        LYX_AV_DEBUG(log_, kTraceLink, this, "ret=0x%08X", status);
        if (eventLog()) eventLog()->logLinkCommand(status, kCommandStop, *link);
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::completeLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LyxAVLinkRecord* record = const_cast<LyxAVLinkRecord*>(link);
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLinkDevice(device, true)) return status;
        LYX_AV_DEBUG(log_, kTraceLink, this, "linkType=%s", typeName(link->LinkType));
        if (link->LinkType == kLyxAVLinkTypeAudio) {
            // Stops an audio link still running, then completes it; the status is not the caller's concern.
            if (_audioLinkDelegate) {
                if (_linkStatusMask & bitOf(kLyxAVLinkTypeAudio)) {
                    _linkStatusMask &= ~bitOf(kLyxAVLinkTypeAudio);
                    _audioLinkDelegate->stopLink(this, device, link->data.audio);
                }
                _audioLinkDelegate->completeLink(this, device, link->data.audio);
            }
            return 0;
        }
        return handleCompleteLink(device, record);
    });
}

uint32_t CorvaneLyxDPTXController::getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out) {
    if (!out) return kQumbBadArgument;
    return gate([&]() -> uint32_t {
        uint32_t status = kQumbNotReady;
        if (device && device == static_cast<QumbService*>(_device)) {
            if (!_powered) status = kQumbLowPower;
            else if (!(_linkStatusMask & bitOf(type))) status = kNotStarted;
            else {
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

uint32_t CorvaneLyxDPTXController::getActiveLinkMask(QumbService*) {
    return gate([&]() -> uint32_t { return _linkStatusMask; });
}

uint32_t CorvaneLyxDPTXController::setPower(bool on) {
    return gate([&]() -> uint32_t {
        uint32_t core = getCoreIndex();
        LYX_AV_DEBUG(log_, kTracePower, this, "core%u: requesting power state %x while current state is %x", core,
                     unsigned(on), unsigned(_powered));
        if ((_powered != 0) == on) {
            LYX_AV_DEBUG(log_, kTracePower, this, "core%u: power state already set to %s", core, on ? "on" : "off");
            return 0;
        }
        uint32_t status;
        if (on) {
            if (!_nub->usesSharedInterrupt())
                if (LyxExpert* expert = LyxExpert::sharedInstance())
                    expert->setCommsBits(5, _nub->getNodeWord(), true);
            status = handlePowerOn();
        } else {
            status = handlePowerOff();
        }
        if ((_powered != 0) != on) status = kNotReached;
        if (eventLog()) eventLog()->logSetPower(status, on, 0);
        return status;
    });
}
