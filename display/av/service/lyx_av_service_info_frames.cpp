// The info frames a video link carries while it runs: the HDMI vendor
// frame on an HDMI sink, the Dolby Vision frame for its encodings, else the
// HDR static metadata frame with the host's stored metadata. A stop
// withdraws what the start set, in the same order.
#include "display/av/link/lyx_av_info_frame.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/runtime/object/qumb_containers.h"

namespace {

constexpr uint32_t kHDMI = 3;

bool isDolbyVisionEncoding(uint32_t e) { return e == 4 || e == 5 || (e >= 8 && e <= 12); }
bool valid(const LyxAVInfoFrameRecord& f) { return f.type != 0; }

}  // namespace

uint32_t LyxAVService::startVideoInfoFrames(const LyxAVLinkRecord* link) {
    const LyxAVVideoLinkData& video = link->data.video;
    const bool dolby = isDolbyVisionEncoding(video.color.PixelEncoding);
    LyxAVInfoFrameRecord frame{};
    if (sinkTransport_ == kHDMI) {
        const bool suppress = edid_ && edid_->sink().dolby.usesDolbyInfoFrame;
        LyxAVBuildHDMIVendorInfoFrame(&frame, video, suppress);
        if (valid(frame)) {
            if (uint32_t status = setInfoFrame(frame, 0)) return status;
            if (dolby) return 0;
        }
    }
    if (!valid(frame) && dolby) {
        LyxAVBuildDolbyVisionInfoFrame(&frame, video.color.PixelEncoding);
        return valid(frame) ? setInfoFrame(frame, 0) : 0;
    }
    const uint32_t eotfs = edid_ ? edid_->sink().ce.eotfs : 0;
    if (uint32_t status = LyxAVBuildHDRInfoFrame(&frame, eotfs, &video, hdrMetadata_)) return status;
    return valid(frame) ? setInfoFrame(frame, 0) : 0;
}

uint32_t LyxAVService::stopVideoInfoFrames(const LyxAVLinkRecord* link) {
    const LyxAVVideoLinkData& video = link->data.video;
    const bool dolby = isDolbyVisionEncoding(video.color.PixelEncoding);
    LyxAVInfoFrameRecord frame{};
    uint32_t result = 0;
    bool done = false;
    if (sinkTransport_ == kHDMI) {
        if (errorInject_) errorInject_->cancel();
        const bool suppress = edid_ && edid_->sink().dolby.usesDolbyInfoFrame;
        LyxAVBuildHDMIVendorInfoFrame(&frame, video, suppress);
        if (valid(frame)) {
            if (uint32_t status = clearInfoFrame(frame, 0))
                LYX_AV_LOG(log_, kLyxAVLogError, this, "HDMI VSIF stopInfoFrame() rc=0x%08x\n", status);
            done = dolby;
        }
    }
    if (!done && !valid(frame) && dolby) {
        LyxAVBuildDolbyVisionInfoFrame(&frame, video.color.PixelEncoding);
        if (valid(frame))
            if (uint32_t status = clearInfoFrame(frame, 0))
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Dolby VSIF stopInfoFrame() rc=0x%08x\n", status);
        done = true;
    }
    if (!done) {
        const uint32_t eotfs = edid_ ? edid_->sink().ce.eotfs : 0;
        result = LyxAVBuildHDRInfoFrame(&frame, eotfs, &video, hdrMetadata_);
        if (result) return result;
        if (valid(frame))
            if (uint32_t status = clearInfoFrame(frame, 0))
                LYX_AV_LOG(log_, kLyxAVLogError, this, "DR&M stopInfoFrame() rc=0x%08x\n", status);
    }
    if (monitorState_ != kLyxAVMonitorRecovery) {
        monitorState_ = kLyxAVMonitorOff;
        // An off monitor has nothing left to measure.
        if (errorMonitor_) errorMonitor_->cancel();
    }
    // The host's metadata outlives the link: the next start sends it again.
    resetLinkQualityWindow(0);
    return 0;
}
