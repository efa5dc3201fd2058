// The DisplayPort service's life, its link checks and the link
// operations wrapped around the AV service's.
#include "display/dp/service/lyx_dp_service.h"

#include <string.h>

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/av/endpoint/lyx_av_service_ep_client.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service_settings.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/endpoint/lyx_dp_ep_clients.h"
#include "display/dp/link/lyx_dp_event_log.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxDPService, LyxAVService)

namespace {
constexpr uint32_t kTrace = 0x10000, kTraceLink = 0x1;
// The mask ignores bits 0 to 4 and 8 to 13, so 0xe0114305 still counts as part of the family at
// 0xe0114000, while 0xe0118000 does not.
constexpr uint32_t kAVFamilyMask = 0xffffc0e0, kAVFamily = 0xe0114000;
constexpr uint32_t kStatusNotReady = 0xe00002d8;
constexpr uint64_t kVideoSyncTimeoutUs = 2000000;
constexpr uint32_t kLaneOk = 7;
}  // namespace

LyxAVEventLog* LyxDPService::createEventLog() { return LyxDPEventLog::withName("VidraService", "service"); }

// A start that fails part-way runs the stop, so no event source, callback
// or endpoint client of it outlives the failure.
bool LyxDPService::start(QumbService* provider) {
    LyxDPDevice* device = qumb_cast<LyxDPDevice>(provider);
    if (!device) return false;
    // This reference is dropped in free(), not in stop(), so the device pointer stays valid
    // through the whole teardown.
    device->retain();
    dpDevice_ = device;
    if (startParts(device)) return true;
    stop(provider);
    return false;
}

// The order matters. The event sources are on the workloop before the device can call back, the
// capability checks pass before anything is published, and the properties and the CEC interface
// are in place before registerService() shows the service to listeners. A false return at any
// point makes start() run stop().
bool LyxDPService::startParts(LyxDPDevice* device) {
    QumbService* provider = device;
    LyxAVLogSetMask("VidraService", LyxAVLogGetMask("VidraService") | kTrace);
    videoSyncStatus_ = kQumbNotConnected;
    if (!LyxAVService::start(provider) || !addEDIDRegisterSets()) return false;
    readNoVirtualAudio();
    dpIrq_ = LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { handleIRQ(); }, this, "dpIrq");
    sinkCountSource_ = LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { processSinkCountOccurred(); },
                                                         this, "sinkCount");
    linkStatusSource_ = LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { checkLaneStatusOccurred(); },
                                                          this, "linkStatus");
    if (!dpIrq_ || !sinkCountSource_ || !linkStatusSource_) return false;
    for (LyxAVAsyncEventSource* source : {dpIrq_, sinkCountSource_, linkStatusSource_})
        getWorkloop()->addEventSource(source);
    if (uint32_t status = identifySource()) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return false;
    }
    // A key the device does not have is skipped. copyProperty() hands over a reference, which is
    // released once the value has been set on this service.
    for (const char* key : {"SinkIEEEOUI", "BranchIEEEOUI", "SinkDeviceID", "BranchDeviceID"}) {
        QumbObject* value = device->copyProperty(key);
        if (value) setProperty(key, value);
        qumb_release(value);
    }
    if (!publishServiceProperties()) return false;
    publishSinkProperties();
    // A CEC failure is logged but does not end the start: the display works without it.
    uint32_t cec = publishCECInterface();
    if (cec) LYX_AV_LOG(log_, kLyxAVLogError, this, "runAction publishCECInterfaceGated failed, ret=0x%08x", cec);
    // Nothing runs yet: the sink is powered off unless a link comes soon.
    transmitterIsIdle();
    if (!LyxAVCreateEPClient(this, new LyxAVServiceEPClient(), "lyxav-service-opux", "lyxav-service-ep",
                             dpDevice_->getUnit(), &avClient_))
        return false;
    // Listeners (the SAC controller among them) hear of the display from here on.
    registerService(0);
    attachDeviceEvents();
    dpDevice_->clearDSCStatus(true, true);
    // The callback captures this service, which is why stop() takes it back before anything else.
    dpDevice_->registerCallback([this]() -> void* {
        deviceInterrupt();
        return nullptr;
    });
    // An interrupt that came before the callback is not lost.
    dpDevice_->invokeRegisteredCallback();
    return LyxAVCreateEPClient(this, new LyxDPServiceEPClient(), "lyxdp-service-opux", "lyxav-service-ep", 0, &client_);
}

// The settings' answer, unless the board's nodes say otherwise.
void LyxDPService::readNoVirtualAudio() {
    noVirtualAudio_ = LyxAVServiceSettings::shared().av_no_virtual_audio;
    QumbString* key = QumbString::withCString("av-no-virtual-audio");
    QumbObject* value = key ? copyPropertySearch(key, 1, this) : nullptr;
    QumbData* data = qumb_cast<QumbData>(value);
    // The property overrides the setting only when it is data of at least four bytes, and just the
    // first four count. A missing, shorter or differently typed value leaves the setting in force.
    // memcpy reads the word without needing the data to be aligned.
    if (data && data->getLength() >= 4) {
        uint32_t word = 0;
        memcpy(&word, data->getBytesNoCopy(), 4);
        noVirtualAudio_ = word != 0;
    }
    qumb_release(value);
    qumb_release(key);
}

// Fails only if the source or transport dictionary could not be made; what could be built is still
// set. The local references are released on both outcomes.
bool LyxDPService::publishServiceProperties() {
    setProperty("EventLog", eventLog_);
    setProperty("RegisterSets", registerSets_);
    setProperty("Location", LyxAVLocationString(dpDevice_->getLocation()));
    QumbNumber* unit = QumbNumber::create(dpDevice_->getUnit());
    setProperty("Unit", unit);
    qumb_release(unit);
    QumbDictionary* sources = QumbDictionary::create();
    QumbDictionary* transport = copyTransportDictionary();
    if (sources) {
        LyxAVDictionarySetObject(sources, "Audio", copySupportedSources(kLyxAVLinkTypeAudio));
        LyxAVDictionarySetObject(sources, "Video", copySupportedSources(kLyxAVLinkTypeVideo));
        setProperty("SourceSupport", sources);
    }
    if (transport) setProperty("Transport", transport);
    bool ok = sources && transport;
    qumb_release(sources);
    qumb_release(transport);
    return ok;
}

// The source OUI goes out before the capabilities are cached, so the cache holds what the sink
// reports after it has been told. The virtual start checks come last and run even when the source
// is not identified.
uint32_t LyxDPService::identifySource() {
    if (shouldIdentifySource()) {
        if (uint32_t status = writeSourceOUI()) return status;
        if (uint32_t status = dpDevice_->cacheCapabilities()) return status;
    }
    return checkStartConditions();
}

uint32_t LyxDPService::writeSourceOUI() {
    // Lowest byte first: a value of 0x123456 would be sent as 0x56, 0x34, 0x12.
    const uint8_t oui[3] = {uint8_t(kLyxDPMakerOUI), uint8_t(kLyxDPMakerOUI >> 8), uint8_t(kLyxDPMakerOUI >> 16)};
    return writeDPCD(0x300, oui, 3);
}

// Also runs after a start that failed part-way, so the device, sources and workloop may be missing
// and are tested. The callback is removed first, so that no device interrupt arrives while the
// sources are being cancelled.
void LyxDPService::stop(QumbService* provider) {
    if (dpDevice_) dpDevice_->registerCallback(nullptr);
    for (LyxAVAsyncEventSource* source : {dpIrq_, sinkCountSource_, linkStatusSource_}) {
        if (!source) continue;
        source->cancel();
        if (getWorkloop()) getWorkloop()->removeEventSource(source);
    }
    // A capability change ended this service: the device reads its
    // capabilities again and is matched anew.
    if (dpDevice_) dpDevice_->recacheCapabilitiesIfNeeded();
    qumb_release(cecInterface_);
    qumb_release(client_);  // both clients hold the service
    qumb_release(avClient_);
    LyxAVService::stop(provider);
}

// Sets the status before waking, so a thread waiting for video sync sees that the device is gone
// instead of sleeping out its timeout. The restart timer is cancelled so that a pending interface
// restart does not run during termination.
void LyxDPService::willTerminate(QumbService* provider) {
    videoSyncStatus_ = kLyxAVStatusNoDevice;
    if (getWorkloop()) getWorkloop()->wakeup(&videoSyncStatus_, 0);
    if (restartTimer_) restartTimer_->cancel();
    restartState_ = 0;
    LyxAVService::willTerminate(provider);
}

// The event sources are released here, after stop() has cancelled them and taken them off the
// workloop.
void LyxDPService::free() {
    qumb_release(dpIrq_);
    qumb_release(sinkCountSource_);
    qumb_release(linkStatusSource_);
    qumb_release(dpDevice_);
    qumb_release(cecInterface_);
    qumb_release(client_);
    qumb_release(avClient_);
    LyxAVService::free();
}

void LyxDPService::message(uint32_t type, void* argument, QumbService* sender) {
    if (type == kLyxDPMessageUpdateModeEntered || type == kLyxDPMessageUpdateModeLeft) {
        // Changed under the gate, so no register or DDC access is half done when the mode
        // switches. While the flag is set, those calls answer success without reaching the device.
        // The message itself goes no further.
        gated([&]() -> uint32_t {
            irqDispatchSuspended_ = type == kLyxDPMessageUpdateModeEntered;
            return 0;
        });
        return;
    }
    // Messages outside the family go to the base class alone. Those inside it go to the children,
    // and to the base class as well if they concern the display.
    if ((type & kAVFamilyMask) != kAVFamily) {
        LyxAVService::message(type, argument, sender);
        return;
    }
    if (isDisplayMessage(type)) LyxAVService::message(type, argument, sender);
    // The interfaces and endpoint clients hear it from this service. The
    // argument stays the sender's (a link type, a status): the clients
    // report it to the host, which is no place for a firmware address.
    messageRelatives(kQumbServiceChildren, type, argument);
}

// stable may be null. A non-zero status means the link could not be judged, and the flag is then
// false, so callers look at the status before acting on it.
uint32_t LyxDPService::checkLink(bool* stable) {
    return gated([&] {
        bool isStable = true;
        uint32_t status = handleCheckLink(&isStable);
        LYX_AV_DEBUG(log_, kTrace, this, "ret=0x%08x link[%d]Stable=%s", status, 0, isStable ? "YES" : "NO");
        if (stable) *stable = isStable;
        return status;
    });
}

// Has three outcomes: an error when the state cannot be read or there is no running link, 0 with
// *stable false when alignment or a lane has failed, and 0 with *stable true when all is well.
uint32_t LyxDPService::handleCheckLink(bool* stable) {
    *stable = false;
    bool powered = false;
    uint32_t status = dpDevice_->isSinkPoweredOn(&powered);
    if (status) return status;
    if (!powered) {
        LYX_AV_DEBUG(log_, kTrace, this, "device asleep");
        return kQumbLowPower;
    }
    uint32_t lanes = 0;
    status = dpDevice_->getLaneCount(&lanes);
    if (status) return status;
    // The clamp keeps the lane loop and the status read inside the fixed array below.
    if (lanes > kLyxDPMaxLanes) lanes = kLyxDPMaxLanes;
    if (lanes == 0) {
        LYX_AV_DEBUG(log_, kTrace, this, "link suspended");
        return kQumbNotConnected;
    }
    uint8_t align = 0;
    status = dpDevice_->getLaneAlignStatus(&align);
    if (status) return status;
    if (!(align & 1)) {
        // Counts alignment failures only; a bad lane further down does not add to it.
        ++alignmentFailures_;
        LYX_AV_DEBUG(log_, kTrace, this, "INTERLANE_ALIGN_DONE=0, _alignmentStatusFailureCount=%u", alignmentFailures_);
        return 0;
    }
    uint32_t status8[kLyxDPMaxLanes] = {};
    status = dpDevice_->getLaneStatus(status8, lanes);
    if (status) return status;
    // A lane needs all three low bits: 0x07 and 0x17 pass, 0x03 does not. The first bad lane
    // settles the result.
    for (uint32_t i = 0; i < lanes; ++i)
        if ((status8[i] & kLaneOk) != kLaneOk) {
            LYX_AV_DEBUG(log_, kTrace, this, "LANE%u_STATUS=0x%02x", i, status8[i]);
            return 0;
        }
    *stable = true;
    return 0;
}

// Each of these marks a time when there is no sink or another operation is working on the link. A
// check then could start a retraining that pulls the interfaces away in the middle of it.
bool LyxDPService::skipCheckLink() {
    return sinkCount_ == 0 || trainingInProgress_ || interfacesBusy_ || startLinkActive_ || prepareLinkActive_ ||
           tiledDisplayLinkFlag_;
}

void LyxDPService::checkLaneStatusOccurred() {
    bool skip = skipCheckLink();
    LYX_AV_DEBUG(log_, kTrace, this, "skipCheckLink=%s", skip ? "YES" : "NO");
    if (skip) return;
    bool stable = false;
    uint32_t status = checkLink(&stable);
    // A failed check is not taken for an unstable link: a sleeping sink or a suspended link with
    // no lanes must not be retrained.
    if (status) return;
    LYX_AV_DEBUG(log_, kTrace, this, "linkStable=%s", stable ? "YES" : "NO");
    if (stable) return;
    LYX_AV_DEBUG(log_, kTrace, this, "link unstable, retraining...");
    status = retrainLink(nullptr);
    LYX_AV_DEBUG(log_, kTrace, this, "ret=0x%08x", status);
}

uint32_t LyxDPService::retrainLink(const LyxDPLinkTrainingData* data) {
    return gated([&] { return retrainLinkGated(data); });
}

// The interfaces go away before training, so their users do not run on a link that is being
// changed, and come back only if training succeeded.
uint32_t LyxDPService::retrainLinkGated(const LyxDPLinkTrainingData* data) {
    removeInterfaces();
    uint32_t status = trainLink(data, kLyxDPTrainOptionForce | kLyxDPTrainOptionRetrain);
    LYX_AV_DEBUG(log_, kTrace, this, "trainLink ret=0x%08x", status);
    if (status == 0) {
        linkRetrained_ = true;
        addInterfaces();
    }
    return status;
}

uint32_t LyxDPService::prepareLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&]() -> uint32_t {
        prepareLinkActive_ = true;
        uint32_t status = 0;
        if (source == 0) {
            // Lane count times rate stands for the bandwidth, in 64 bits so the product cannot
            // overflow. Going from 4 lanes at rate 20 to 2 lanes at 20 changes 80 into 40 and
            // restarts the interfaces; 2 lanes at 20 against 4 at 10 counts as equal.
            uint64_t before = uint64_t(current_.laneCount) * current_.linkRate;
            // Without an earlier trained link there is nothing to compare, so a first training is
            // not mistaken for a change.
            bool known = current_.laneCount && current_.linkRate;
            status = trainLink(nullptr, (flags & 0x40000) ? kLyxDPTrainOptionForce : 0);
            LYX_AV_DEBUG(log_, kTraceLink, this, "trainLink ret=0x%08x", status);
            if (status == 0 && known && uint64_t(current_.laneCount) * current_.linkRate != before) {
                // A higher bandwidth restarts as well as a lower one. The error stops this
                // prepare, since the request was made against the old bandwidth.
                restartInterfaces(3);
                status = kLyxDPStatusNoBandwidth;
            }
        }
        if (status == 0) status = prepareLinkGated(link, source, flags);
        // Every path in this block gets here, so the flag cannot stay set and suppress later lane
        // checks.
        prepareLinkActive_ = false;
        return status;
    });
}

uint32_t LyxDPService::startLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&]() -> uint32_t {
        startLinkActive_ = true;
        bool upstreamVideo = source == 0 && link && link->LinkType == kLyxAVLinkTypeVideo;
        if (upstreamVideo) {
            // DSC has to be set for the stream before the link starts. This early return must
            // clear both flags itself, or skipCheckLink() would go on skipping.
            uint32_t status = dpDevice_->setDSCEnabled(link->data.video.flags & 1);
            if (status) {
                startLinkActive_ = tiledDisplayLinkFlag_ = false;
                return status;
            }
        }
        uint32_t status = startLinkGated(link, source, flags);
        if (status == 0 && upstreamVideo) {
            // Opens the wait for video sync: updateVideoLinkStatus() turns this status into 0 once
            // the sink reports sync, within a limit of two seconds.
            videoSyncStatus_ = kStatusNotReady;
            videoSyncTimeoutUs_ = kVideoSyncTimeoutUs;
        }
        startLinkActive_ = tiledDisplayLinkFlag_ = false;
        // The lane check concerns the DisplayPort side, so other sources end here.
        if (status || source != 0) return status;
        bool stable = false;
        status = checkLink(&stable);
        if (status) return status;
        LYX_AV_DEBUG(log_, kTrace, this, "linkStable=%s", stable ? "YES" : "NO");
        if (stable) return 0u;
        // The start itself succeeded but the lanes are not good, so the caller gets an error and
        // the interfaces are restarted.
        restartInterfaces(3);
        return kLyxDPStatusNoBandwidth;
    });
}

uint32_t LyxDPService::stopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    return gated([&]() -> uint32_t {
        if (source == 0 && link && link->LinkType == kLyxAVLinkTypeVideo) {
            // Ends the sync wait before the link is stopped, so a waiter wakes to a not-connected
            // status.
            videoSyncStatus_ = kQumbNotConnected;
            if (getWorkloop()) getWorkloop()->wakeup(&videoSyncStatus_, 0);
        }
        return stopLinkGated(link, source, flags);
    });
}

void LyxDPService::updateVideoLinkStatus() {
    uint8_t sinkStatus = 0;
    uint32_t status = dpDevice_->getSinkStatus(&sinkStatus);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "getSinkStatus failed, ret=0x%08x", status);
        return;
    }
    // Only a pending wait is completed. A status of not connected or no device stays, so a late
    // sync report cannot revive a link that was stopped or a device that left.
    if ((sinkStatus & 1) && videoSyncStatus_ == kStatusNotReady) {
        videoSyncStatus_ = 0;
        if (getWorkloop()) getWorkloop()->wakeup(&videoSyncStatus_, 0);
    }
}

// While dispatch is suspended the buffer is zeroed and the call succeeds, so callers see empty
// registers: a capability bit reads as missing, not as an error. Otherwise the device is read
// under the gate.
uint32_t LyxDPService::readDPCD(uint32_t address, void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        if (irqDispatchSuspended_) {
            memset(buffer, 0, length);
            return 0;
        }
        return dpDevice_->readDPCD(address, buffer, length, retryBudgetMs);
    });
}

// A write during suspension is dropped and still reports success, so a result of 0 does not prove
// that the register changed.
uint32_t LyxDPService::writeDPCD(uint32_t address, const void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        if (irqDispatchSuspended_) return 0;
        return dpDevice_->writeDPCD(address, buffer, length, retryBudgetMs);
    });
}

// Follows the same suspension rule as readDPCD(): zeros and success, with no DDC traffic.
uint32_t LyxDPService::deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) {
    if (!out) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        if (irqDispatchSuspended_) {
            memset(out, 0, length);
            return 0;
        }
        return dpDevice_->ddcRead(address, offset, out, length);
    });
}

// The null test comes before the gate, so a bad argument is refused even while dispatch is
// suspended.
uint32_t LyxDPService::ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) {
    if (!data) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        if (irqDispatchSuspended_) return 0;
        return dpDevice_->ddcWrite(address, offset, data, length);
    });
}
