// The DisplayPort service's element validation and the downstream-port
// rate check of a video link.
#include "display/av/link/lyx_av_timing.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/service/lyx_dp_service.h"

namespace {
constexpr uint32_t kTraceStart = 0x8;
}

// An inactive video link at source 0 is trained before the elements are validated. A training
// failure is returned at once and leaves both timing and audio elements unvalidated. What the two
// validators find is not reported, so 0 only says that the link was active or could be trained.
uint32_t LyxDPService::validateElements() {
    if (!isLinkActive(kLyxAVLinkTypeVideo, 0)) {
        uint32_t status = trainLink(nullptr, linkRetrained_ ? 0 : kLyxDPTrainOptionForce);
        LYX_AV_DEBUG(log_, kTraceStart, this, "trainLink ret=0x%08x", status);
        if (status) return status;
    }
    LYX_AV_DEBUG(log_, kTraceStart, this, "Validating elements");
    validateTimingElements();
    validateAudioElements();
    return 0;
}

// A result of 0 means no objection, not that a rate was compared: a null or non-video link, a
// missing device, a maximum of 0 and an unlisted port type all end that way.
uint32_t LyxDPService::checkVideoLinkRate(const LyxAVLinkRecord* link, bool isVirtual, uint32_t options) {
    if (!link || link->LinkType != kLyxAVLinkTypeVideo || !dpDevice_) return 0;
    const LyxAVVideoLinkData& video = link->data.video;
    if (!isVirtual && options == 0) {
        LyxDPMSA msa{};
        bool needVSC = false;
        LyxDPComputeMSA(&msa, video, &needVSC);
        if (needVSC && !supportsVSCColorimetry()) return kQumbUnsupported;
    }
    uint64_t max = dpDevice_->getDFPMaxClockRate();
    if (max == 0) return 0;
    uint64_t rate = 0;
    switch (dpDevice_->getDownstreamPortType(0)) {
        case 1: rate = LyxAVGetPixelClock(video.timing); break;
        case 2:
        case 3: rate = LyxAVGetCharacterRate(video); break;
        default: return 0;
    }
    // The limit itself is allowed: with a maximum of 300, a rate of 300 passes and 301 is refused.
    return max < rate ? kLyxDPStatusNoBandwidth : 0;
}

// A nonzero location or skipSinkLimits leaves out only the VSC colorimetry check; the downstream
// clock limit still applies.
uint32_t LyxDPService::transportValidateLink(LyxAVLinkRequest* request, uint32_t location, bool skipSinkLimits) {
    static_assert(sizeof(LyxAVLinkRequest) == sizeof(LyxAVLinkRecord), "a link request is a link record");
    return checkVideoLinkRate(reinterpret_cast<const LyxAVLinkRecord*>(request), location != 0, skipSinkLimits);
}

bool LyxDPService::supportsVSCColorimetry() { return dpDevice_->supportsVSCColorimetry(kLyxDPScopeLink); }

// The base service runs first and its failure is final. DSC status is cleared only for video at
// source 0 without the audio flag, and a failed clear becomes the result.
uint32_t LyxDPService::deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    uint32_t status = LyxAVService::deviceDidStartLink(link, source, flags);
    if (status || source != 0 || (flags & kLyxAVLinkForAudio)) return status;
    if (link->LinkType != kLyxAVLinkTypeVideo || !dpDevice_) return 0;
    return dpDevice_->clearDSCStatus(true, true);
}
