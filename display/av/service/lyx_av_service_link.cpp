// The link state machine of the AV service.
#include <string.h>

#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/service/lyx_av_service_settings.h"

// Takes each link through prepare, start, did-start, will-stop, stop and complete. The public
// calls enter the workloop through gated and run the matching Gated method, which calls public
// steps in turn: a start prepares, a stop announces itself and a complete stops an active link.
// Source 0 is the upstream link that reaches the device and is tracked by type in the prepared,
// starting and started masks; for other sources the device steps succeed without doing anything.
// Starting video also sends info frames and sets up HDMI, and starting audio may bring up a
// virtual video link first.
QUMB_DEFINE_CLASS(LyxAVService, QumbService)

namespace {

constexpr uint32_t kLinkTrace = 1u << 0;
// A type of 32 or more gives 0, so the shift stays defined and the masks are unchanged: bit(1) is
// 2, bit(40) is 0.
constexpr uint32_t bit(uint32_t type) { return type < 32 ? 1u << type : 0; }

const char* typeName(uint32_t type) { return LyxAVLinkTypeString(type)->getCStringNoCopy(); }
const char* sourceName(uint32_t source) { return LyxAVSourceLocationString(source)->getCStringNoCopy(); }

bool ppsIsZero(const LyxAVVideoLinkData& v) {
    for (uint8_t b : v.dscParameters)
        if (b) return false;
    return true;
}

}  // namespace

// Another source than 0 is a success with nothing done, while source 0 without a device is an
// error. The steps below differ just in the device method they pass.
uint32_t LyxAVService::toDevice(LyxAVLinkRecord* link, uint32_t source,
                                uint32_t (LyxAVDevice::*step)(LyxAVLinkRecord*)) {
    if (source != 0) return 0;
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    return device ? (device->*step)(link) : kLyxAVStatusNoDevice;
}

uint32_t LyxAVService::devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) {
    return toDevice(link, source, &LyxAVDevice::prepareLink);
}
uint32_t LyxAVService::deviceStartLink(LyxAVLinkRecord* link, uint32_t source) {
    return toDevice(link, source, &LyxAVDevice::startLink);
}
uint32_t LyxAVService::deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t) {
    return toDevice(link, source, &LyxAVDevice::didStartLink);
}
// Only upstream too: the device has one link, and a downstream notice
// would end the transmitter's stream under a running upstream link.
uint32_t LyxAVService::deviceWillStopLink(LyxAVLinkRecord* link, uint32_t source) {
    return toDevice(link, source, &LyxAVDevice::willStopLink);
}
uint32_t LyxAVService::deviceStopLink(LyxAVLinkRecord* link, uint32_t source) {
    return toDevice(link, source, &LyxAVDevice::stopLink);
}
uint32_t LyxAVService::deviceCompleteLink(LyxAVLinkRecord* link, uint32_t source) {
    return toDevice(link, source, &LyxAVDevice::completeLink);
}

// Unlike toDevice, this refuses a source other than 0: there is no record to give, and a success
// would leave out unfilled.
uint32_t LyxAVService::getLinkData(uint32_t type, LyxAVLinkRecord* out, uint32_t source) {
    if (!out) return kQumbBadArgument;
    if (source != 0) return kQumbUnsupported;
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    return device ? device->getLinkData(type, out) : kLyxAVStatusNoDevice;
}

// A source other than 0 reads as inactive, so stopping or completing such a link skips the steps
// meant for an active one.
bool LyxAVService::isLinkActive(uint32_t type, uint32_t source) {
    auto* device = source == 0 ? qumb_cast<LyxAVDevice>(getProvider()) : nullptr;
    return device && device->isLinkActive(type);
}

// Callers capture locals by reference and use them afterwards, so the body must have finished when
// this returns. Gated methods call the public ones again, so runAction must allow nesting. Without
// a workloop the body runs directly in the caller, with nothing to serialize it.
uint32_t LyxAVService::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

void LyxAVService::makeVirtualVideoLink(LyxAVLinkRecord* link) {
    memset(link, 0, sizeof *link);
    link->LinkType = kLyxAVLinkTypeVideo;
    LyxAVVideoLinkData& v = link->data.video;
    v.color.Depth = 8;
    v.color.PixelEncoding = 3;
    v.color.DynamicRange = 1;
    v.color.Colorimetry = 1;
    LyxAVGetCEATiming(4, true, &v.timing);
}

uint32_t LyxAVService::prepareLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return prepareLinkGated(link, source, flags); });
}
uint32_t LyxAVService::startLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return startLinkGated(link, source, flags); });
}
uint32_t LyxAVService::stopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return stopLinkGated(link, source, flags); });
}
uint32_t LyxAVService::didStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return didStartLinkGated(link, source, flags); });
}
// Leaves the masks and the event log alone: an update changes a link's parameters, not its place
// in the sequence.
uint32_t LyxAVService::updateLink(LyxAVLinkRecord* link, uint32_t source, uint32_t) {
    return gated([&]() -> uint32_t {
        if (!link) return kQumbBadArgument;
        if (!supportsLinkType(link->LinkType, source)) return kQumbUnsupported;
        return toDevice(link, source, &LyxAVDevice::updateLink);
    });
}
uint32_t LyxAVService::willStopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return willStopLinkGated(link, source, flags); });
}
uint32_t LyxAVService::completeLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&] { return completeLinkGated(link, source, flags); });
}

uint32_t LyxAVService::prepareLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t type = link->LinkType, result = 0;
    LYX_AV_DEBUG(log_, kLinkTrace, this, "type=%s source=%s _linkPreparedMask=0x%08x _preparingLinkMask=0x%08x",
                 typeName(type), sourceName(source), linkPreparedMask_, preparingLinkMask_);
    if (!supportsLinkType(type, source)) return kQumbUnsupported;
    preparingLinkMask_ |= bit(type);
    // A link still active is taken down first. That clears its prepared bit, so the test below
    // lets the new prepare through to the device.
    if (isLinkActive(type, source)) completeLink(link, source, flags);
    if (source == 0 && (linkPreparedMask_ & bit(type))) {
        // Being prepared already is fine inside a start, which prepares on its own: prepare then
        // start gives 0. Two prepares in a row without a start give kLyxAVStatusAlreadyPrepared.
        result = (startingLinkMask_ & bit(type)) ? 0 : kLyxAVStatusAlreadyPrepared;
    } else {
        // Marked busy before the device is touched, so the transmitter is not left to go idle
        // during the prepare.
        if (source == 0 && type == kLyxAVLinkTypeVideo) transmitterIsBusy();
        result = devicePrepareLink(link, source);
        if (result == 0 && source == 0) linkPreparedMask_ |= bit(type);
    }
    preparingLinkMask_ &= ~bit(type);
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x _linkPreparedMask=0x%08x", result, linkPreparedMask_);
    return result;
}

// Runs before the device starts the link. SCDC access is decided first, then scrambling, then
// error monitoring.
uint32_t LyxAVService::startHDMIGated(LyxAVLinkRecord* link) {
    const LyxAVServiceSettings& settings = LyxAVServiceSettings::shared();
    // Recovery is read and then cleared, so it holds for one start: this one leaves the monitor
    // off and keeps restartReason_, and a later ordinary start can arm it again.
    bool recovering = monitorState_ == kLyxAVMonitorRecovery;
    monitorState_ = kLyxAVMonitorOff;
    if (!recovering) restartReason_ = 0;
    LyxAVLinkRecord measured = *link;
    if (isLinkActive(kLyxAVLinkTypeVideo, 2)) {
        uint32_t status = getLinkData(kLyxAVLinkTypeVideo, &measured, 2);
        if (status) return status;
    }
    uint64_t rate = LyxAVGetCharacterRate(measured.data.video);
    // A rate equal to the threshold is still low.
    bool high = rate > kLyxAVHDMIScrambleThreshold;
    bool scdc;
    if (high) {
        // Remembers that a high rate was run with SCDC, because a later low-rate start may have to
        // undo the sink's setting.
        highRate_ = probeSinkSupportsSCDC();
        scdc = highRate_;
    } else if (highRate_) {
        if (getSinkSupportsSCDC()) {
            scdc = true;
        } else {
            uint8_t zero = 0;
            // The sink answered the probe but its EDID does not list SCDC, so its TMDS_Config is
            // cleared by hand. On success SCDC is switched off below; on failure highRate_ stays
            // set, SCDC stays on and the next low-rate start tries again.
            uint32_t status = ddcWrite(0x54, 0x20, &zero, 1);
            if (status == 0) highRate_ = false;
            else
                LYX_AV_LOG(log_, kLyxAVLogError, this, "TMDS_Config reset failed, ret=0x%08x, relying on HDMI TX",
                           status);
            scdc = highRate_;
        }
    } else {
        scdc = getSinkSupportsSCDC();
    }
    if (uint32_t status = setSCDCTransactionsEnabled(scdc)) return status;
    // Above the threshold scrambling is switched on in any case; at or below it the sink must list
    // both SCDC and low-rate scrambling in its EDID.
    if (getSupportsHDMIScrambling() && !settings.hdmi_scrambling_disable)
        if (uint32_t status = setHDMIScramblingEnabled(high ? true : getSinkSupportsHDMIScramblingAtAllRates()))
            return status;
    if (getSupportsHDMILinkStatusMonitoring()) {
        // Monitoring needs the EDID to list SCDC; a successful probe is enough for SCDC access
        // above, but not here.
        bool enable = (!settings.hdmi_link_status_monitoring_disable && high) ? getSinkSupportsSCDC() : false;
        // Old counts are cleared before monitoring is enabled, so they are not charged to this
        // link. A failed reset is logged and does not stop the start.
        if (uint32_t status = hdmiCharacterErrorDetectionReset())
            LYX_AV_LOG(log_, kLyxAVLogError, this, "hdmiCharacterErrorDetectionReset() ret=0x%08x", status);
        if (uint32_t status = setHDMILinkStatusMonitoringEnabled(enable)) return status;
        if (enable && settings.hdmi_ced_monitor_enabled)
            monitorState_ = recovering ? kLyxAVMonitorOff : kLyxAVMonitorArmed;
        LYX_AV_LOG(log_, kLyxAVLogInfo, this,
                   "getSinkSupportsHDMIScramblingAtAllRates()=%d, getSinkSupportsSCDC()=%d, "
                   "getSupportsHDMILinkStatusMonitoring()=%d, enableLinkStatusMonitoring=%d",
                   int(getSinkSupportsHDMIScramblingAtAllRates()), int(getSinkSupportsSCDC()), 1, int(enable));
    }
    return 0;
}

uint32_t LyxAVService::startVideoGated(LyxAVLinkRecord* link, uint32_t flags) {
    LyxAVVideoLinkData& v = link->data.video;
    // Checked before any frame is sent, so a refused DSC link leaves the device's info frames as
    // they were.
    if ((v.flags & 1) && ppsIsZero(v)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "error: DSC requires PPS");
        return kQumbBadArgument;
    }
    if (uint32_t status = startVideoInfoFrames(link)) return status;
    // HDMI set-up follows the transmitter's transport, whereas the info frames follow the sink's.
    // Behind a converter one can apply without the other.
    if (transmitterTransport_ == 3)
        if (uint32_t status = startHDMIGated(link)) return status;
    // A start by the host takes the video link over, so a later audio stop must no longer stop it.
    if (!(flags & kLyxAVLinkForAudio)) videoStartedForAudio_ = false;
    return 0;
}

uint32_t LyxAVService::startLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t type = link->LinkType, result = 0;
    LYX_AV_DEBUG(log_, kLinkTrace, this, "type=%s source=%s _startingLinkMask=0x%08x", typeName(type),
                 sourceName(source), startingLinkMask_);
    if (terminating_) {
        result = kLyxAVStatusNoDevice;
    } else if (!supportsLinkType(type, source)) {
        result = kQumbUnsupported;
    } else {
        // Set before prepareLink, which reads it to accept a link that is already prepared. This
        // also lets a start be repeated after a failure that left the prepared bit set.
        startingLinkMask_ |= bit(type);
        result = prepareLink(link, source, flags);
        if (result == 0 && source == 0) {
            if (type == kLyxAVLinkTypeVideo) {
                result = startVideoGated(link, flags);
            } else if (!isLinkActive(kLyxAVLinkTypeVideo, 0) && !hasVideoInterface()) {
                LyxAVLinkRecord video;
                makeVirtualVideoLink(&video);
                LYX_AV_DEBUG(log_, kLinkTrace, this, "Starting video on behalf of Audio");
                videoStartedForAudio_ = true;
                result = startLink(&video, 0, kLyxAVLinkForAudio);
            }
        }
        if (result == 0) result = deviceStartLink(link, source);
    }
    startingLinkMask_ &= ~bit(type);
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x", result);
    if (eventLog_) eventLog_->logLinkCommandWithSource(result, 4, *link, source);
    return result;
}

uint32_t LyxAVService::didStartLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t result = deviceDidStartLink(link, source, flags);
    if (source == 0 && result == 0) {
        if (link->LinkType == kLyxAVLinkTypeVideo) {
            if (!(flags & kLyxAVLinkForAudio)) videoStartedForAudio_ = false;
            // Comes after the device has accepted the start, so the monitor's delay and the
            // quality window are timed from a link that is up.
            didStartVideoMonitoring();
        }
        linkStartedMask_ |= bit(link->LinkType);
    }
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x", result);
    if (eventLog_) eventLog_->logLinkCommandWithSource(result, 5, *link, source);
    return result;
}

// The started bit goes when the device has agreed; after a refusal the link still counts as
// started.
uint32_t LyxAVService::willStopLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t result = deviceWillStopLink(link, source);
    if (result == 0 && source == 0) linkStartedMask_ &= ~bit(link->LinkType);
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x", result);
    if (eventLog_) eventLog_->logLinkCommandWithSource(result, 7, *link, source);
    return result;
}

uint32_t LyxAVService::stopLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t type = link->LinkType, result = 0;
    LYX_AV_DEBUG(log_, kLinkTrace, this, "type=%s source=%s", typeName(type), sourceName(source));
    if (!supportsLinkType(type, source)) {
        result = kQumbUnsupported;
    } else if (!isLinkActive(type, source) || (result = willStopLink(link, source, flags)) == 0) {
        // Reached by an inactive link directly and by an active one after willStopLink has
        // succeeded. If that call fails, its status is the result and the device is not told to
        // stop.
        result = deviceStopLink(link, source);
        if (result == 0 && source == 0) {
            if (type == kLyxAVLinkTypeVideo) {
                // The frames are withdrawn once the device has stopped the link. The same call
                // ends the error monitor, unless it is in recovery, and closes the quality window.
                result = stopVideoInfoFrames(link);
            } else if (videoStartedForAudio_) {
                if (isLinkActive(kLyxAVLinkTypeVideo, 0)) {
                    LyxAVLinkRecord video;
                    makeVirtualVideoLink(&video);
                    uint32_t status = stopLink(&video, 0, 0);
                    LYX_AV_DEBUG(log_, kLinkTrace, this, "stopping virtual video rc=0x%08x", status);
                }
                videoStartedForAudio_ = false;
            }
        }
    }
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x", result);
    if (eventLog_) eventLog_->logLinkCommandWithSource(result, 8, *link, source);
    return result;
}

uint32_t LyxAVService::completeLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (!link) return kQumbBadArgument;
    uint32_t type = link->LinkType, result = 0;
    if (!supportsLinkType(type, source)) return kQumbUnsupported;
    // A stop that fails ends the sequence here, and the link stays prepared.
    if (isLinkActive(type, source)) result = stopLink(link, source, flags);
    if (result == 0) {
        // Also reached when the link was prepared but not started, which is how removeInterface
        // releases a link that did not get further.
        result = deviceCompleteLink(link, source);
        if (result == 0) {
            // Cleared before idleCheck, so the check sees the link as gone, and the next prepare
            // reaches the device again.
            if (source == 0) linkPreparedMask_ &= ~bit(type);
            idleCheck();
        }
    }
    LYX_AV_DEBUG(log_, kLinkTrace, this, "ret=0x%08x", result);
    return result;
}
