// The HDMI side of the AV service: character errors reported by a
// transmitter or converter, the link quality they give, and the host's HDR
// static metadata turned into the mastering info frame.
#include <string.h>

#include "display/av/device/lyx_av_device.h"
#include "display/av/link/lyx_av_info_frame.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/service/lyx_av_service_settings.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

// Keeps two tallies of character errors: one since the last detection reset, judged by a
// timer-driven monitor after a link start, and one for the link quality window, scored by a
// quality reading. startHDMIGated arms the monitor and didStartVideoMonitoring sets its timer
// going; the timer first resets the counts, then measures them and may restart the interfaces. HDR
// metadata is sent at once when a video link runs and kept in hdrMetadata_ for later starts.
// Copying the counts, reading the quality and setting metadata go through gated, as they share
// this state with the timers.
constexpr uint32_t kQualityExceeded = 5, kHDMITransport = 3;
// Compared with >= against a rate rounded down, so 10.9 errors per second still counts as 10 and
// stays below it.
constexpr uint64_t kRateOfConcern = 11;  // errors per second
constexpr uint32_t kSCDCAddress = 0x54, kSCDCSinkVersion = 0x01;

// Tests the room left before adding, so the test itself cannot wrap: with a = 0xfffffff0 and b =
// 0x20 the room is 0xf, and the result is 0xffffffff instead of 0x10.
uint32_t saturatingAdd(uint32_t a, uint32_t b) { return b > 0xffffffffu - a ? 0xffffffffu : a + b; }

}  // namespace

bool LyxAVService::getSinkSupportsSCDC() { return edid_ && edid_->sink().scdcPresent; }
bool LyxAVService::getSinkSupportsSCDCReadRequest() { return edid_ && edid_->sink().rrCapable; }
bool LyxAVService::getSinkSupportsHDMIScramblingAtAllRates() {
    return edid_ && edid_->sink().lte340McscScramble && edid_->sink().scdcPresent;
}

// The EDID's word is enough and costs no DDC traffic. Otherwise the sink is read once: scdcProbed_
// is set before the read, so a failed read also uses up the attempt and later calls return the
// stored scdcProbedSupported_.
bool LyxAVService::probeSinkSupportsSCDC() {
    if (getSinkSupportsSCDC()) return true;
    if (scdcProbed_) return scdcProbedSupported_;
    scdcProbed_ = true;
    uint8_t version = 0;
    uint32_t status = ddcRead(kSCDCAddress, kSCDCSinkVersion, &version, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "read SCDC Sink Version ret=0x%08x", status);
        return false;
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "SCDC version=0x%02x", version);
    // A successful read is not yet proof: all bits clear or all bits set is taken as no real
    // version, while 0x01 counts as support.
    scdcProbedSupported_ = version != 0x00 && version != 0xff;
    return scdcProbedSupported_;
}

// Starts a new measuring span. A zero cedUpdateUs_ is the mark for "no error since the reset" that
// measureCharacterErrors tests, and cedResetUs_ is where its rate calculation begins. The link
// quality window is left untouched.
uint32_t LyxAVService::hdmiCharacterErrorDetectionReset() {
    if (!getSupportsHDMILinkStatusMonitoring()) return kQumbUnsupported;
    memset(cedCounts_, 0, sizeof cedCounts_);
    cedUpdateUs_ = 0;
    cedResetUs_ = QumbSystemTimeMicroseconds();
    return 0;
}

// The counts are increments, not totals. channels01 holds channel 0 in its low half and channel 1
// in its high half: 0x0000000200000005 with channel2 = 7 adds 5, 2 and 7.
void LyxAVService::hdmiCharacterErrorDetectionUpdate(uint64_t channels01, uint32_t channel2) {
    const uint32_t counts[3] = {uint32_t(channels01), uint32_t(channels01 >> 32), channel2};
    // An update without errors must not reach the time stamp below, or cedUpdateUs_ would no
    // longer tell when the last error occurred.
    if (!counts[0] && !counts[1] && !counts[2]) return;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "CED error count update: [%u][%u][%u]", counts[0], counts[1], counts[2]);
    uint64_t now = QumbSystemTimeMicroseconds();
    // A start of 0 means no window, and a start in the future means the start delay is still
    // running. In both cases the errors go into cedCounts_ alone.
    bool window = windowStartUs_ && now >= windowStartUs_;
    for (uint32_t i = 0; i < 3; ++i) {
        if (window) windowCounts_[i] = saturatingAdd(windowCounts_[i], counts[i]);
        cedCounts_[i] = saturatingAdd(cedCounts_[i], counts[i]);
    }
    cedUpdateUs_ = now;
}

// The episode puts the monitor in recovery too: the restart's next link
// start then leaves the monitor off, so a link that stays bad is not
// restarted over and over.
void LyxAVService::hdmiCharacterErrorRateThresholdExceeded(uint32_t channel, uint64_t rate) {
    LYX_AV_LOG(log_, kLyxAVLogError, this, "max error rate exceeded on channel %u: %llu errors/sec", channel,
               static_cast<unsigned long long>(rate));
    // One measurement can report up to three channels in a row; the first one asks for the restart
    // and the others end here.
    if (linkQualityState_ == kQualityExceeded) return;
    linkQualityState_ = kQualityExceeded;
    // Set ahead of the restart: stopVideoInfoFrames leaves this state alone, so it survives the
    // stop and startHDMIGated finds it.
    monitorState_ = kLyxAVMonitorRecovery;
    restartInterfaces(1);
}

// ---- the character-error monitor of a started HDMI link

LyxAVAsyncEventSource* LyxAVService::hdmiTimer(LyxAVAsyncEventSource** source, const char* name,
                                               void (LyxAVService::*action)()) {
    // Each timer is made on first use and kept in its slot, so name and action matter for the
    // first call alone. If creation fails the slot stays null and the next call tries again.
    if (*source) return *source;
    *source =
        LyxAVAsyncEventSource::withAction([this, action](LyxAVAsyncEventSource*) { (this->*action)(); }, this, name);
    if (!*source) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "no %s timer", name);
        return nullptr;
    }
    if (getWorkloop()) getWorkloop()->addEventSource(*source);
    return *source;
}

// Milliseconds become microseconds for signal, so 250 gives 250000; a delay of 0 fires through
// signalNow. Without a timer the monitor stays in the state the caller has set.
void LyxAVService::armErrorMonitor(uint64_t delayMs) {
    LyxAVAsyncEventSource* timer =
        hdmiTimer(&errorMonitor_, "hdmiErrorMonitor", &LyxAVService::hdmiLinkStatusErrorMonitorOccurred);
    if (!timer) return;
    if (delayMs == 0) timer->signalNow();
    else timer->signal(delayMs * 1000);
}

// The window starts in the future by the configured delay. Until then errors are not counted into
// it and getLinkQualityGated returns -2.
void LyxAVService::openLinkQualityWindow() {
    const uint64_t delayUs = uint64_t(LyxAVServiceSettings::shared().hdmi_link_quality_start_delay_ms) * 1000;
    resetLinkQualityWindow(QumbSystemTimeMicroseconds() + delayUs);
}

// Runs once the device has accepted didStartLink. An armed monitor delays the quality window until
// it has measured; otherwise the window is opened right here.
void LyxAVService::didStartVideoMonitoring() {
    const LyxAVServiceSettings& settings = LyxAVServiceSettings::shared();
    if (monitorState_ == kLyxAVMonitorArmed) {
        monitorState_ = kLyxAVMonitorWaiting;
        armErrorMonitor(settings.hdmi_ced_monitor_delay_ms);
    } else {
        openLinkQualityWindow();
    }
    // The setting is both switch and first delay: 0 turns injection off, and 5 fires it after 5
    // ms.
    if (sinkTransport_ == kHDMITransport && settings.hdmi_ced_error_injection)
        if (LyxAVAsyncEventSource* t =
                hdmiTimer(&errorInject_, "hdmiErrorInject", &LyxAVService::hdmiErrorInjectOccurred))
            t->signal(uint64_t(settings.hdmi_ced_error_injection) * 1000);
}

// Fires twice per armed start. The first firing discards the errors gathered while the link
// settled, and the second judges what came in during the monitoring period.
void LyxAVService::hdmiLinkStatusErrorMonitorOccurred() {
    const LyxAVServiceSettings& settings = LyxAVServiceSettings::shared();
    switch (monitorState_) {
        case kLyxAVMonitorWaiting:
            if (uint32_t status = hdmiCharacterErrorDetectionReset()) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "hdmiCharacterErrorDetectionReset() ret=0x%08x", status);
                return;
            }
            monitorState_ = kLyxAVMonitorMeasuring;
            armErrorMonitor(settings.hdmi_ced_monitor_period_ms);
            return;
        case kLyxAVMonitorMeasuring:
            // Must precede the measurement, which can set the state to recovery; written
            // afterwards, it would wipe that out and the next start would arm the monitor again.
            monitorState_ = kLyxAVMonitorMonitoring;
            measureCharacterErrors(settings);
            openLinkQualityWindow();
            return;
        default: LYX_AV_LOG(log_, kLyxAVLogError, this, "unexpected state: %d", int(monitorState_));
    }
}

void LyxAVService::measureCharacterErrors(const LyxAVServiceSettings& settings) {
    const uint64_t now = QumbSystemTimeMicroseconds();
    if (!cedUpdateUs_) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "no CED errors occurred since last reset");
        return;
    }
    const uint64_t agoMs = (now - cedUpdateUs_) / 1000;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "last CED error(s) occurred %u ms ago", unsigned(agoMs));
    // Errors that stopped long enough ago count as settled, however many there were: with a limit
    // of 1000, a last error 1200 ms ago ends the check and one 300 ms ago goes on to the rates.
    if (agoMs >= settings.hdmi_ced_monitor_min_stable_ms) return;
    const uint64_t span = now - cedResetUs_;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        // Widened to 64 bits before the multiplication, which 32 bits could not hold. 600 errors
        // in 2000000 us give 300 per second; an empty span gives 0 instead of a division by zero.
        const uint64_t rate = span ? uint64_t(cedCounts_[channel]) * 1000000 / span : 0;
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "channel %u error rate = %llu errors/sec", channel,
                   static_cast<unsigned long long>(rate));
        if (rate > settings.hdmi_ced_rate_max) hdmiCharacterErrorRateThresholdExceeded(channel, rate);
    }
}

// A test aid: made-up error counts every millisecond or so, from one
// process-wide generator.
void LyxAVService::hdmiErrorInjectOccurred() {
    static uint64_t state = 1;
    auto draw = [] {
        // A failed exchange reloads seen, so the loop recomputes next from the current state and
        // concurrent callers do not use the same step. From state 1 the first draw is 16838, which
        // makes c0 38.
        uint64_t seen = __atomic_load_n(&state, __ATOMIC_RELAXED), next;
        do next = seen * 1103515245 + 12345;
        while (!__atomic_compare_exchange_n(&state, &seen, next, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
        return uint32_t((next >> 16) & 0x7fff);
    };
    const uint32_t c0 = draw() % 100, c1 = draw() % 100, c2 = draw() % 100;
    hdmiCharacterErrorDetectionUpdate(uint64_t(c0) | uint64_t(c1) << 32, c2);
    // Re-arms itself after 1000 to 33767 us, and so runs on until stopVideoInfoFrames cancels the
    // timer.
    if (errorInject_) errorInject_->signal(1000 + draw());
}

// Gives the counts since the last detection reset, not those of the quality window. counts3 must
// have room for three values; the gate keeps an update from the workloop out of the middle of the
// copy.
uint32_t LyxAVService::copyCharacterErrorCounts(uint32_t* counts3) {
    if (!counts3) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        memcpy(counts3, cedCounts_, sizeof cedCounts_);
        return 0;
    });
}

void LyxAVService::resetLinkQualityWindow(uint64_t startUs) {
    memset(windowCounts_, 0, sizeof windowCounts_);
    windowStartUs_ = startUs;
}

// The -3 survives when the gated body did not run. Other negative results come from the body: -1
// without an active video link, -2 while no window is open.
int32_t LyxAVService::getLinkQuality() {
    int32_t quality = -3;
    uint32_t status = gated([&]() -> uint32_t {
        quality = getLinkQualityGated();
        return 0;
    });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08X", status);
    return quality;
}

// Over a window of 2 s, 25 errors on one channel are 12 per second and give 50, 5 errors are 2 per
// second and give 75, and no errors give 100. The worst channel decides.
int32_t LyxAVService::getLinkQualityGated() {
    if (!isLinkActive(kLyxAVLinkTypeVideo, 0)) return -1;
    uint64_t now = QumbSystemTimeMicroseconds();
    if (!windowStartUs_ || windowStartUs_ > now) return -2;
    uint64_t span = now - windowStartUs_;
    bool concern = false, errors = false;
    for (uint32_t i = 0; i < 3; ++i) {
        uint64_t rate = span ? uint64_t(windowCounts_[i]) * 1000000 / span : 0;
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "channel %u error rate = %llu errors/sec\n", i,
                   static_cast<unsigned long long>(rate));
        concern |= rate >= kRateOfConcern;
        errors |= windowCounts_[i] != 0;
    }
    int32_t quality = concern ? 50 : errors ? 75 : 100;
    LYX_AV_LOG(log_, 5, this, "character errors [%u][%u][%u] quality=%d", windowCounts_[0], windowCounts_[1],
               windowCounts_[2], int(quality));
    // A reading uses up its window: the next one covers the time from here on, so two callers
    // shorten each other's windows.
    resetLinkQualityWindow(now);
    return quality;
}

// Reads the window without restarting it. The caller owns the result, which is null if the
// dictionary could not be made and lacks the key if the array could not.
QumbDictionary* LyxAVService::copyLinkQualityDictionary() {
    QumbDictionary* d = QumbDictionary::create();
    QumbArray* counts = QumbArray::create(3);
    if (d && counts) {
        for (uint32_t count : windowCounts_) LyxAVArrayAddNumber(counts, count);
        d->setObject("HDMICharacterErrorCounts", counts);
    }
    qumb_release(counts);
    return d;
}

uint32_t LyxAVService::setHDRStaticMetadata(QumbObject* metadata) {
    return gated([&] { return setHDRStaticMetadataGated(metadata); });
}

// The device comes first and the stored metadata last, so a frame that cannot be built or sent
// leaves the old metadata in place. Null withdraws the frame from a running link and drops what
// was stored.
uint32_t LyxAVService::setHDRStaticMetadataGated(QumbObject* metadata) {
    bool running = isLinkActive(kLyxAVLinkTypeVideo, 0);
    if (!metadata) {
        if (running) {
            LyxAVInfoFrameRecord frame{};
            frame.type = kLyxAVInfoFrameHDR;
            if (uint32_t status = clearInfoFrame(frame, 0)) return status;
        }
        qumb_release(hdrMetadata_);
        return 0;
    }
    // Equal metadata succeeds without sending the frame again.
    if (metadata == hdrMetadata_ || (hdrMetadata_ && hdrMetadata_->isEqualTo(metadata))) return 0;
    QumbDictionary* given = qumb_cast<QumbDictionary>(metadata);
    if (!given || !qumb_cast<QumbString>(given->getObject("Type"))) return kQumbBadArgument;
    if (running) {
        LyxAVLinkRecord link{};
        if (uint32_t status = getLinkData(kLyxAVLinkTypeVideo, &link, 0)) return status;
        LyxAVInfoFrameRecord frame{};
        uint32_t eotfs = edid_ ? edid_->sink().ce.eotfs : 0;
        if (uint32_t status = LyxAVBuildHDRInfoFrame(&frame, eotfs, &link.data.video, given)) return status;
        if (uint32_t status = setInfoFrame(frame, 0)) return status;
    }
    // Stores a dictionary of its own, made from the host's. If that allocation fails the host's
    // object is retained instead, so hdrMetadata_ holds a reference either way.
    QumbDictionary* copy = QumbDictionary::create(given);
    if (!copy) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to allocate dictionary");
        given->retain();
        copy = given;
    }
    qumb_release(hdrMetadata_);
    hdrMetadata_ = copy;
    return 0;
}

void LyxAVService::copyLinkValue(uint32_t source, uint8_t out[32]) {
    memset(out, 0, 32);
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    if (source == 0 && device) device->copyLinkValue(out);
}
