// The video link handlers: the mode is checked against the trained link,
// the stream programmed at prepare, switched on with its packets at start
// and off at stop; the panel's link power management (ALPM) runs around
// the stream. Every handler also hands the record to the wrap.
#include <string.h>

#include "display/av/link/lyx_av_info_frame.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/workloop/qumb_workloop.h"

using namespace dptx;

namespace {
constexpr uint32_t kTraceLink = 1u << 0, kTraceValidate = 1u << 3;
constexpr uint32_t kBandwidthShort = 0xe00002ec, kNotNow = 0xe00002e2, kInternal = 0xe00002c9;
constexpr uint32_t kStreamClocks = 0x6C0, kStreamClockBits = 0x60;
constexpr uint32_t kAlpmCtl = 0x110, kAlpmCtl2 = 0x114;
// Addresses in the sink, read over AUX. They are not offsets in the core's window, where
// setALPMParameters uses 0x120 for something else.
constexpr uint32_t kDpcdFecConfig = 0x120, kDpcdAlpmConfig = 0x116;
constexpr uint64_t kRateUnit = 270000000;
constexpr uint32_t kNVid = 0x008000;

// Encodings (the AV model's numbering) that carry 4:2:2 or a tunnelled form.
bool isFourTwoTwo(uint32_t e) { return e == 2 || e == 8; }
bool isTunnelled(uint32_t e) { return e == 5 || e == 6 || e == 7 || e == 9 || e == 10; }
bool isRGBOrFull(uint32_t e) { return e == 0 || e == 3 || e == 11 || e == 12; }

// The largest slice count whose bit is set in a sink's slice-count mask.
uint32_t maxSliceCount(uint16_t mask) {
    static constexpr uint32_t kCounts[] = {1, 2, 4, 6, 8, 10, 12, 16, 20, 24};
    uint32_t best = 0;
    for (uint32_t i = 0; i < std::size(kCounts); ++i)
        if (mask & (1u << i)) best = kCounts[i];
    return best;
}

// Horizontal active and front porch, and the compression parameters.
constexpr uint64_t kDSCMutable = 0xC400;
}  // namespace

// Leaves early when the mask is not traced, which spares the name lookups.
void CorvaneLyxDPTXController::traceMode(const LyxAVVideoLinkData& data, uint32_t mask) {
    if (!log_.wantsDebug(mask)) return;
    const LyxAVVideoColorData& c = data.color;
    const LyxAVVideoTimingData& t = data.timing;
    auto name = [](QumbStaticString* s) { return s ? s->getCStringNoCopy() : "?"; };
    LYX_AV_DEBUG(log_, mask, this, "Color: depth=%dbpc encoding=%d [%s] range=%d [%s] colorimetry=%d [%s]",
                 int(c.Depth), int(c.PixelEncoding), name(LyxAVPixelEncodingString(c.PixelEncoding)),
                 int(c.DynamicRange), name(LyxAVDynamicRangeString(c.DynamicRange)), int(c.Colorimetry),
                 name(LyxAVColorimetryString(c.Colorimetry)));
    LYX_AV_DEBUG(log_, mask, this, "Horizontal: total=%u frontPorch=%u syncWidth=%u backPorch=%u active=%u",
                 t.horizontal.Total, t.horizontal.FrontPorch, t.horizontal.SyncWidth, t.horizontal.BackPorch,
                 t.horizontal.Active);
    LYX_AV_DEBUG(log_, mask, this,
                 "Vertical: total=%u frontPorch=%u syncWidth=%u backPorch=%u active=%u syncRate=%d.%04uHz",
                 t.vertical.Total, t.vertical.FrontPorch, t.vertical.SyncWidth, t.vertical.BackPorch, t.vertical.Active,
                 int(t.vertical.SyncRate >> 16), unsigned((t.vertical.SyncRate & 0xFFFF) * 10000 >> 16));
    LYX_AV_DEBUG(log_, mask, this, "Timing: pixelClock=%u interlaced=%d split=%u", LyxAVGetPixelClock(t),
                 int((t.flags & kLyxAVTimingInterlaced) != 0), unsigned((t.flags >> 8) & 1));
}

// Checks a mode against the given lanes and rate without writing a register. It may change data: a
// compressed mode with no bits per pixel gets one chosen here, and callers go on with that value.
// On success ratio, if given, receives video over total link bandwidth in 16.16 for
// configureVideoMN.
uint32_t CorvaneLyxDPTXController::validateVideo(QumbService* device, LyxAVVideoLinkData& data, uint32_t lanes,
                                                 uint32_t rate, uint32_t mask, uint32_t* ratio) {
    const uint64_t bitRate = uint64_t(rate) * kRateUnit;
    const uint64_t total = getLinkBandwidth(lanes, bitRate);
    const uint64_t usable = getEffectiveLinkBandwidth(lanes, bitRate);
    const uint32_t pixelClock = LyxAVGetPixelClock(data.timing);
    const bool dsc = data.flags & 1;
    LYX_AV_DEBUG(log_, mask, this, "Validating link @ %d lanes and %lluGbps", int(lanes), (unsigned long long)bitRate);
    traceMode(data, mask);
    LYX_AV_DEBUG(log_, mask, this, "Link: usableLinkBandwidth=%llubps %c totalLinkBandwidth=%llubps ",
                 (unsigned long long)usable, usable < total ? '<' : '=', (unsigned long long)total);
    // Compression needs FEC running on the link, so the sink's own setting is read rather than
    // assumed. A failed read fails the check; _dscWithoutFEC skips it.
    if (dsc && !_dscWithoutFEC) {
        uint8_t fec = 0;
        if (uint32_t status = _device ? _device->readDPCD(kDpcdFecConfig, &fec, 1) : kQumbNotReady) return status;
        if (!(fec & 1)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "DSC required but FEC is disabled");
            return kNotNow;
        }
    }
    if (data.timing.flags & kLyxAVTimingInterlaced) {
        LYX_AV_DEBUG(log_, mask, this, "Interlaced unsupported");
        return kQumbUnsupported;
    }
    const uint32_t encoding = data.color.PixelEncoding, depth = data.color.Depth;
    // Encoding 1 is refused at any depth, tunnelled encodings must have depth 12, 4:2:2 takes 8 to
    // 12 and the rest 6 to 12. The depths in between that have no register code are caught later
    // by configureVideoColor.
    bool depthOk = encoding == 1            ? false
                   : isTunnelled(encoding)  ? depth == 12
                   : isFourTwoTwo(encoding) ? depth >= 8 && depth <= 12
                                            : depth >= 6 && depth <= 12;
    if (!depthOk) {
        if (encoding == 1) LYX_AV_DEBUG(log_, mask, this, "YCbCr420 unsupported");
        else LYX_AV_DEBUG(log_, mask, this, "unsupported color depth: %lu", (unsigned long)depth);
        return kQumbUnsupported;
    }
    if (dsc) {
        // Compressed rates count sixteenths of a bit: 0x80 is 8 bits per pixel and 0x70 is 7.
        // 0xFFFF is above any rate chosen here in practice, so other encodings fail the minimum.
        uint32_t minimum = isRGBOrFull(encoding) ? 0x80 : isFourTwoTwo(encoding) ? 0x70 : 0xFFFF;
        if (!(data.color.flags & 1)) {
            LYX_AV_DEBUG(log_, mask, this, "DSC requested but not supported by color mode");
            return kQumbUnsupported;
        }
        // Picks the highest rate the link can carry. 17.28 Gbps usable at a 1188 MHz pixel clock
        // gives 232 sixteenths; with an increment of 16 that drops to 224, or 14 bits per pixel.
        // It is never set above the uncompressed size. With no pixel clock the value stays 0 and
        // fails the minimum below.
        if (data.dscBitsPerPixel == 0 && pixelClock) {
            uint32_t increment =
                _device && _device->dscCapabilities().bppIncrement ? _device->dscCapabilities().bppIncrement : 1;
            uint64_t fit = usable * 16 / pixelClock;
            fit -= fit % increment;
            uint64_t uncompressed = uint64_t(LyxAVGetBitsPerPixel(depth, encoding)) * 16;
            data.dscBitsPerPixel = uint16_t(fit < uncompressed ? fit : uncompressed);
        }
        if (data.dscBitsPerPixel < minimum) {
            // One sixteenth is 0.0625, so the remainder times 625 prints as four decimals: 0x78
            // shows as 7.5000.
            LYX_AV_DEBUG(log_, mask, this, "DSC bpp (%u.%04u) below minimum allowed (%u.%04u)",
                         data.dscBitsPerPixel >> 4, (data.dscBitsPerPixel & 15) * 625u, minimum >> 4,
                         (minimum & 15) * 625u);
            return kQumbBadArgument;
        }
        // Without a device the capabilities are empty, so the peak is 0 and the mode is refused as
        // unsupported.
        const LyxDPDSCCapabilities caps = _device ? _device->dscCapabilities() : LyxDPDSCCapabilities{};
        const uint32_t slices = maxSliceCount(caps.sliceCountMask);
        LYX_AV_DEBUG(log_, mask, this, "DSC: minimum bpp=%u.%04u, maximum slice count=%u", minimum >> 4,
                     (minimum & 15) * 625u, slices);
        uint32_t peak = isRGBOrFull(encoding)                       ? caps.peakThroughput0
                        : (encoding == 1 || isFourTwoTwo(encoding)) ? caps.peakThroughput1
                                                                    : 0;
        if (!peak) {
            LYX_AV_DEBUG(log_, mask, this, "invalid DSC pixel encoding: %u", encoding);
            return kQumbUnsupported;
        }
        // The sink's peak is per slice, so the limit grows with the slice count: 340 MHz and 4
        // slices allow 1360 MHz. The product is taken in 64 bits because it can pass 32.
        if (uint64_t(pixelClock) > uint64_t(peak) * slices) {
            LYX_AV_DEBUG(log_, mask, this, "pixel clock (%u) exceeds DSC peak pixel rate (%u) maxSliceCount=%u",
                         pixelClock, peak, slices);
            return kBandwidthShort;
        }
        if (uint64_t(data.timing.horizontal.Active) > uint64_t(caps.maxSliceWidth) * slices) {
            LYX_AV_DEBUG(log_, mask, this, "horizontal active (%u) exceeds DSC max slice width * count (%u)",
                         data.timing.horizontal.Active, caps.maxSliceWidth * slices);
            return kBandwidthShort;
        }
    }
    uint64_t video = LyxDPGetVideoBandwidth(data);
    // The ratio is taken against the total bandwidth, while the test below is against the usable
    // part; a mode can be refused although its ratio is under 1.0.
    uint64_t r = total ? (video * 65536 + total / 2) / total : 0;
    LYX_AV_DEBUG(log_, mask, this, "Link: dsc=%s videoBandwidth=%llubps bandwidthRatio(video/total)=%d.%04u",
                 dsc ? "YES" : "NO", (unsigned long long)video, int(r >> 16), unsigned((r & 0xFFFF) * 10000 >> 16));
    if (video > usable) {
        LYX_AV_DEBUG(log_, mask, this, "%svideo bandwidth (%llu) exceeds usable link bandwidth (%llu)",
                     dsc ? "DSC " : "", (unsigned long long)video, (unsigned long long)usable);
        return kBandwidthShort;
    }
    if (ratio) *ratio = uint32_t(r);
    return 0;
}

// Tries the mode as asked, then once more with compression if that failed and the colour allows
// it. When the second try passes, the flag stays set in data, and that is how the caller learns
// the mode is now compressed. When it fails, the flag is cleared and the second status returned.
uint32_t CorvaneLyxDPTXController::validateWithDSCRetry(QumbService* device, LyxAVVideoLinkData& data, uint32_t mask,
                                                        uint32_t* ratio) {
    uint32_t rate = 0, lanes = 0;
    if (uint32_t status = getLinkRate(device, &rate)) return status;
    lanes = _laneCount;
    uint32_t status = validateVideo(device, data, lanes, rate, mask, ratio);
    if (status && !(data.flags & 1) && (data.color.flags & 1)) {
        data.flags |= 1;
        status = validateVideo(device, data, lanes, rate, mask, ratio);
        if (status) data.flags &= ~1;
    }
    return status;
}

uint32_t CorvaneLyxDPTXController::handleValidateLink(QumbService* device, LyxAVLinkRecord* link) {
    if (link->LinkType != kLyxAVLinkTypeVideo) return kQumbUnsupported;
    if (uint32_t status = validateWithDSCRetry(device, link->data.video, kTraceValidate, nullptr)) return status;
    // The wrap sees the record after the checks above, with any compression they turned on.
    uint32_t status = _nub->wrap()->validateLink(_nub, link);
    if (status) LYX_AV_DEBUG(log_, kTraceValidate, this, "dptxWrap failed validation, ret=0x%08x", status);
    return status;
}

// Programs everything about the mode but does not start the stream. Validation comes first, so a
// mode that does not fit leaves the registers alone. After that the first failing step ends the
// sequence, and what was already written stays.
uint32_t CorvaneLyxDPTXController::prepareVideoLink(QumbService* device, LyxAVVideoLinkData& data) {
    if (data.mode == 1) return kQumbUnsupported;
    uint32_t ratio = 0;
    uint32_t status = validateWithDSCRetry(device, data, kTraceLink, &ratio);
    if (!status) {
        // Must come before configureVideoTiming: it clears F_SEL, which the timing step sets again
        // once the numbers are in.
        prepareVideoInterface();
        configureVideoTiming(data);
        status = configureLineTime(device, data);
    }
    if (!status) status = configureVideoMSA(data);
    if (!status) status = configureVideoColor(data);
    if (!status) status = configureVideoBIST(data);
    if (!status) status = configureVideoMN(device, data, ratio);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxDPTXController::handlePrepareLink(QumbService* device, LyxAVLinkRecord* link) {
    uint32_t status =
        link->LinkType == kLyxAVLinkTypeVideo ? prepareVideoLink(device, link->data.video) : kQumbUnsupported;
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "preparing video link failed");
        return status;
    }
    status = _nub->wrap()->prepareLink(_nub, link);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "preparing video link on dptxwrap failed");
        return status;
    }
    // Kept only after the wrap has agreed too. checkStartAgainstPrepared compares the start
    // request with this copy, which includes the compression flag and rate that validation may
    // have filled in.
    _videoLinkData = link->data.video;
    return 0;
}

// A compressed mode may narrow its active area and move its front porch
// out within the prepared one (and change its compression parameters);
// any other change needs a new prepare.
uint32_t CorvaneLyxDPTXController::checkStartAgainstPrepared(const LyxAVVideoLinkData& data) {
    const LyxAVVideoLinkData& prepared = _videoLinkData;
    const uint64_t changes = LyxAVVideoLinkDataDiff(prepared, data);
    // The looser rule needs both modes compressed; in all other cases a single difference is
    // enough to refuse.
    if ((prepared.flags & 1) && (data.flags & 1)) {
        if (!isDSCSupportedHere()) return kQumbUnsupported;
        if (changes & ~kDSCMutable) {
            LYX_AV_LOG(log_, kLyxAVLogError, this,
                       "error: non-DSC attributes changed after prepareLink() (changedVideoAttributes=0x%llX)",
                       (unsigned long long)changes);
            return kQumbBadArgument;
        }
        // Active may shrink and the front porch may grow: a prepared 2560 with porch 48 can start
        // as 2400 with porch 208. The opposite direction is refused for either one.
        if (data.timing.horizontal.Active > prepared.timing.horizontal.Active) {
            LYX_AV_LOG(log_, kLyxAVLogError, this,
                       "error: horizontal active (%u) must not be greater than value passed to prepareLink() (%u)",
                       data.timing.horizontal.Active, prepared.timing.horizontal.Active);
            return kQumbBadArgument;
        }
        return data.timing.horizontal.FrontPorch < prepared.timing.horizontal.FrontPorch ? kQumbBadArgument : 0;
    }
    if (!changes) return 0;
    LYX_AV_LOG(log_, kLyxAVLogError, this,
               "error: attributes changed after prepareLink() (changedVideoAttributes=0x%llX)",
               (unsigned long long)changes);
    return kQumbBadArgument;
}

// Clocks come on first, then ALPM, the check against the prepared mode, the PPS and the AVI
// InfoFrame, and the stream itself last, so its packets are loaded by its first frame. The
// InfoFrame does not wait for a running stream, as disableVideoStream zeroed the packet deadline.
uint32_t CorvaneLyxDPTXController::startVideoLink(QumbService* device, const LyxAVVideoLinkData& data) {
    setBits(kStreamClocks, kStreamClockBits);
    uint32_t status = 0;
    const CorvaneLyxDPTX::ALPMData* alpm = _nub->wrap()->getALPMData();
    uint8_t sinkAlpm = 0;
    // ALPM needs both the wrap's data and the sink's enable bit. A failed read counts as a sink
    // without it, and the start goes on.
    if (alpm && _device && _device->readDPCD(kDpcdAlpmConfig, &sinkAlpm, 1) == 0 && (sinkAlpm & 1))
        status = startALPM(device, data);
    if (!status) status = checkStartAgainstPrepared(data);
    if (!status && isDSCSupportedHere()) status = configureDSC(device, data);
    // A panel with ALPM data gets no AVI InfoFrame, even if the sink has ALPM off.
    if (!status && !alpm) {
        LyxAVInfoFrameRecord avi = {};
        LyxAVBuildAVIInfoFrame(&avi, data, 0, 0);
        status = _device ? handleStartInfoFrame(avi) : kQumbNotReady;
    }
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    _frameTimeMs = getFrameTimeMs(data);
    enableVideoStream();
    // From here on the running mode; updateLinkRate and the stop handlers take it from this copy.
    _videoLinkData = data;
    LYX_AV_DEBUG(log_, kTraceLink, this, "Finished Configuring Video");
    return 0;
}

uint32_t CorvaneLyxDPTXController::handleStartLink(QumbService* device, LyxAVLinkRecord* link) {
    if (link->LinkType != kLyxAVLinkTypeVideo) return kQumbUnsupported;
    if (uint32_t status = startVideoLink(device, link->data.video)) return status;
    return _nub->wrap()->startLink(_nub, link);
}

// The caller's record is filled with the mode that really started. The deadline is 1.2 frames from
// now, 20400 microseconds for a 17 ms frame, and gives programSDP time to see the stream come up.
uint32_t CorvaneLyxDPTXController::handleDidStartLink(QumbService*, LyxAVLinkRecord* link) {
    if (link->LinkType == kLyxAVLinkTypeVideo) {
        link->data.video = _videoLinkData;
        _sdpDeadlineUs = QumbSystemTimeMicroseconds() + uint64_t(_frameTimeMs) * 1200;
    }
    return _nub->wrap()->didStartLink(_nub, link);
}

// Switches the stream off but leaves its packets. The deadline of one frame lets the frame in
// progress end before stopVideoLink takes them out.
uint32_t CorvaneLyxDPTXController::handleWillStopLink(QumbService*, LyxAVLinkRecord* link) {
    if (link->LinkType == kLyxAVLinkTypeVideo) {
        link->data.video = _videoLinkData;
        disableVideoStream();
        _stopDeadlineUs = QumbSystemTimeMicroseconds() + uint64_t(_frameTimeMs) * 1000;
    }
    return _nub->wrap()->willStopLink(_nub, link);
}

// Clears up after the stream: waits out what is left of the last frame, removes the packets, stops
// ALPM and turns the clocks off last. Failures are logged and passed over so that each later step
// still runs, and the result is 0.
uint32_t CorvaneLyxDPTXController::stopVideoLink(QumbService* device, const LyxAVVideoLinkData&) {
    bool alpm = _powered && (reg(kAlpmCtl) & (1u << 6));
    uint64_t now = QumbSystemTimeMicroseconds();
    if (_stopDeadlineUs > now) _workloop->sleep(&_stopDeadlineUs, _stopDeadlineUs - now);
    _stopDeadlineUs = 0;
    clearBits(kCommonEn1, kFrameEvent);
    // The device may be gone already after an unplug; the InfoFrame step is then left out.
    if (_device) {
        LyxAVInfoFrameRecord avi = {};
        avi.type = kLyxAVInfoFrameAVI;
        if (uint32_t s = handleStopInfoFrame(_device, avi))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "device->stopInfoFrame() ret=0x%08x (ignored)", s);
    }
    // The slot search looks at the type byte alone, so 0x07 is enough to find the VSC packet and
    // the rest can stay zero.
    uint8_t vsc[36] = {0, 0x07};
    if (uint32_t s = setSDPEnabled(vsc, false))
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to disable VSC SDP, ret=0x%08x (ignored)", s);
    setPPSEnabled(false);
    if (alpm)
        if (uint32_t s = stopALPM(device)) LYX_AV_LOG(log_, kLyxAVLogError, this, "stopALPM() ret=0x%08x (ignored)", s);
    clearBits(kStreamClocks, kStreamClockBits);
    return 0;
}

uint32_t CorvaneLyxDPTXController::handleStopLink(QumbService* device, LyxAVLinkRecord* link) {
    if (link->LinkType != kLyxAVLinkTypeVideo) return kQumbUnsupported;
    link->data.video = _videoLinkData;
    stopVideoLink(device, _videoLinkData);
    uint32_t status = _nub->wrap()->stopLink(_nub, link);
    // The mode and frame time are cleared only after the wrap has stopped. stopALPM, called from
    // stopVideoLink, still needs the frame time for its delay, and after a wrap failure the mode
    // stays available for another stop.
    if (!status) {
        memset(&_videoLinkData, 0, sizeof _videoLinkData);
        _frameTimeMs = 0;
    }
    return status;
}

uint32_t CorvaneLyxDPTXController::handleCompleteLink(QumbService* device, LyxAVLinkRecord* link) {
    if (link->LinkType == kLyxAVLinkTypeVideo) {
        // Handles a completion that arrives while video is still marked up in _linkStatusMask: the
        // stream's packets and clocks are taken down before the video part goes into reset.
        if (_linkStatusMask & (1u << kLyxAVLinkTypeVideo)) stopVideoLink(device, _videoLinkData);
        setReg(kVideoCtl4, 0);
        // prepareVideoInterface releases these two bits for the next mode.
        setBits(kFuncReset, 0x60);
    }
    return _nub->wrap()->completeLink(_nub, link);
}

// ---- ALPM ----

void CorvaneLyxDPTXController::setALPMParameters(const CorvaneLyxDPTX::ALPMData& p) {
    uint32_t pattern = _device ? _device->getMaxLinkTrainingPattern(kLyxDPScopeLink) : kLyxDPPatternTPS1;
    // Symbols in one repeat of the training pattern. The wake length is rounded up to whole
    // repeats: 255 symbols with pattern 3 become 8 * 34 = 272. An unknown pattern gives 0 and
    // leaves the length as it is.
    uint32_t unit = pattern == 1 ? 1 : pattern == 2 ? 10 : pattern == 3 ? 34 : pattern == 7 ? 252 : 0;
    uint32_t lock = unit ? (p.wakeEQPatternSymbols + unit - 1) / unit * unit : p.wakeEQPatternSymbols;
    writeField(0x688, 4, 1u << 4, pattern >= 3 ? 1 : 0);
    writeField(0x688, 7, 1u << 7, pattern == 7 ? 1 : 0);
    LYX_AV_DEBUG(log_, kTraceLink, this,
                 "[WAKEUP_LINES, CR_SYMBOLS, SYMBOL_LOCK_PATTERN, DELAY_LINES_AFTER_ACTIVE] = [%u, %u, %u, %u]",
                 p.wakeupLines, p.wakeupCRSymbols, lock, p.alpmDelayLinesAfterActive);
    setReg(0x120, p.wakeupLines);
    setReg(0x124, p.wakeupCRSymbols);
    setReg(0x130, lock);
    setReg(0x154, p.alpmDelayLinesAfterActive);
}

// Loads the wake parameters and M, then takes the AUX channel for the switch-over. Failures can
// occur only before AUX is held; past that point there is no early return, so the matching
// signalForAuxAvailability is always reached. Keep it that way when adding steps.
uint32_t CorvaneLyxDPTXController::startALPM(QumbService* device, const LyxAVVideoLinkData& data) {
    const CorvaneLyxDPTX::ALPMData* p = _nub->wrap()->getALPMData();
    if (!p) return kInternal;
    uint32_t rate = 0;
    if (uint32_t status = getLinkRate(device, &rate)) return status;
    if (p->wakeupCRSymbols < 2) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "WAKE_CR_SYMBOLS must be at least 2");
        return kQumbBadArgument;
    }
    setALPMParameters(*p);
    uint64_t linkRate = uint64_t(rate) * kRateUnit;
    // Same formula as updateMVid, here with the rate from getLinkRate.
    uint32_t mVid = linkRate ? uint32_t(uint64_t(LyxAVGetPixelClock(data.timing)) * kNVid * 10 / linkRate) : 0;
    LYX_AV_DEBUG(log_, kTraceLink, this, "new mVid = %u", mVid);
    setReg(0x140, mVid & 0xFF);
    setReg(0x144, (mVid >> 8) & 0xFF);
    setReg(0x148, (mVid >> 16) & 0xFF);
    if (uint32_t status = waitForAuxAvailability(device, "startALPM")) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    writeField(kAlpmCtl2, 7, 1u << 7, 1);
    writeField(kVideoCtl1, 1, 1u << 1, 0);
    _nub->wrap()->enableALPMSequencer(true);
    setReg(0x70, 0);
    setReg(0x74, 0);
    setReg(kAlpmCtl2, alpm_ctl_2);
    // 0xC0 includes bit 6, the one getALPMEnabled and stopVideoLink read to tell whether ALPM is
    // on.
    setReg(kAlpmCtl, alpm_ctl_1 | 0xC0);
    signalForAuxAvailability(device, "startALPM");
    return 0;
}

uint32_t CorvaneLyxDPTXController::stopALPM(QumbService* device) {
    if (uint32_t status = waitForAuxAvailability(device, "stopALPM")) return status;
    clearBits(kVideoCtl1, 1u << 1);
    // Writes 8 into bits 7:4, which sets bit 7 and clears bit 6, so ALPM reads as off from here.
    writeField(kAlpmCtl, 4, 0xF0, 8);
    setReg(0x70, 0);
    setReg(0x74, 0);
    _nub->wrap()->disableALPMSequencer();
    // Two frame times, 34 ms at 60 Hz, pass before AUX is released to other users.
    QumbSleepMilliseconds(2 * _frameTimeMs);
    signalForAuxAvailability(device, "stopALPM");
    return 0;
}

// Switches nothing itself; startVideoLink and stopVideoLink do that. With ALPM support either
// request succeeds while no video link is up and is refused while one is. Without support, turning
// it off succeeds and turning it on fails.
uint32_t CorvaneLyxDPTXController::setALPMEnabled(QumbService* device, bool enable) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        if (isALPMSupported()) return (_linkStatusMask & (1u << kLyxAVLinkTypeVideo)) ? kQumbUnsupported : 0;
        if (!enable) return 0;
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", kQumbUnsupported);
        return kQumbUnsupported;
    });
}

// With the core unpowered the register is not read and the answer is false.
uint32_t CorvaneLyxDPTXController::getALPMEnabled(bool* out) {
    return gate([&]() -> uint32_t {
        *out = _powered && (reg(kAlpmCtl) & (1u << 6));
        return 0;
    });
}

// The wrap's parameters are what startALPM programs, so a panel without them cannot run ALPM.
bool CorvaneLyxDPTXController::isALPMSupported() { return isInternalPanel() && _nub->wrap()->getALPMData(); }
bool CorvaneLyxDPTXController::isDSCSupportedHere() { return !_dscDisabled && _nub->wrap()->supportsDSC(); }
