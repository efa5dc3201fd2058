#include "display/av/controller/lyx_av_controller.h"

#include <string.h>

#include "display/av/controller/lyx_av_audio_link_delegate.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/endpoint/lyx_av_controller_ep_client.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(LyxAVController, QumbService)

namespace {

constexpr uint32_t kTraceDevices = 1u << 3;

// The first word of a data property of the provider, when it has four bytes.
bool dataWord(QumbService* provider, const char* key, uint32_t* out) {
    QumbObject* value = provider ? provider->copyProperty(key) : nullptr;
    QumbData* data = qumb_cast<QumbData>(value);
    bool found = data && data->getLength() >= 4;
    if (found) memcpy(out, data->getBytesNoCopy(), 4);
    qumb_release(value);
    return found;
}

}  // namespace

bool LyxAVController::init(QumbDictionary* properties) {
    if (!QumbService::init(properties)) return false;
    log_.load("VidraController");
    devices_ = QumbArray::create();
    return devices_ != nullptr;
}

uint32_t LyxAVController::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

void LyxAVController::setAudioLimits(QumbService* provider) {
    struct Limit {
        const char* name;
        uint32_t* field;
    } limits[] = {
        {"av_min_sample_rate_lpcm", &limits_.minSampleRate},
        {"av_max_sample_rate_lpcm", &limits_.maxSampleRate},
        {"av_min_sample_size_lpcm", &limits_.minSampleSize},
        {"av_max_sample_size_lpcm", &limits_.maxSampleSize},
        {"av_min_channel_count_lpcm", &limits_.minChannelCount},
        {"av_max_channel_count_lpcm", &limits_.maxChannelCount},
    };
    for (const Limit& l : limits) {
        dataWord(provider, l.name, l.field);
        uint32_t value = 0;
        if (parse_boot_arg(l.name, &value, 4) && value) *l.field = value;
        QumbNumber* n = QumbNumber::create(*l.field);
        setProperty(l.name, n);
        n->release();
    }
    LYX_AV_DEBUG(log_, kTraceDevices, this, "_audio_max_sample_rate_lpcm=%d _audio_min_sample_rate_lpcm=%d",
                 int(limits_.maxSampleRate), int(limits_.minSampleRate));
    LYX_AV_DEBUG(log_, kTraceDevices, this, "_audio_max_sample_size_lpcm=%d _audio_min_sample_size_lpcm=%d",
                 int(limits_.maxSampleSize), int(limits_.minSampleSize));
    LYX_AV_DEBUG(log_, kTraceDevices, this, "_audio_max_channel_count_lpcm=%d _audio_min_channel_count_lpcm=%d",
                 int(limits_.maxChannelCount), int(limits_.minChannelCount));
}

bool LyxAVController::createEndpointClient() {
    return LyxAVCreateEPClient(this, new LyxAVControllerEPClient(), "lyxav-controller-opux", "lyxav-controller-ep",
                               getUnit(), &client_);
}

LyxAVEventLog* LyxAVController::createEventLog() {
    LyxAVEventLog* log = LyxAVEventLog::withName("VidraController", "controller");
    // Every event type; the link, info-frame, power, sleep, wake and restart commands.
    if (log) {
        log->setEventMask(0x1ff);
        log->setCommandMask(0x3fed8);
    }
    return log;
}

bool LyxAVController::start(QumbService* provider) {
    bool ok = QumbService::start(provider);
    if (ok) {
        eventLog_ = createEventLog();
        registerSets_ = QumbArray::create();
        ok = eventLog_ && registerSets_;
    }
    if (ok) {
        uint32_t cec = 0;
        if (parse_boot_arg("hdmi_cec_enabled", &cec, 4)) cecEnabled_ = cec != 0;
        else cecEnabled_ = dataWord(provider, "hdmi_cec_enabled", &cec) && cec != 0;
        setProperty("EventLog", eventLog_);
        setProperty("RegisterSets", registerSets_);
        ok = publishSerializers() && handleStart(provider) && openAuxiliaryProviders();
    }
    if (ok && delegate_) {
        uint32_t status = delegate_->setContext(this);
        if (status)
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to initialize audio link delegate: ret=0x%08x", status);
        ok = status == 0;
    }
    if (ok) {
        setAudioLimits(provider);
        setProperty("Location", LyxAVLocationString(getLocation()));
        setProperty("Transport", LyxAVTransportString(getTransport()));
        setProperty("SupportsDSC", QumbBoolValue(supportsDSC()));
        ok = createEndpointClient();
    }
    if (!ok) LYX_AV_LOG(log_, kLyxAVLogError, this, "not started");
    return ok;
}

bool LyxAVController::publishSerializers() {
    QumbSerializer* power = QumbSerializer::create([this](QumbSerialize* s) {
        bool on = false;
        uint32_t status = getPower(&on);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, on);
    });
    if (!power) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for Power");
        return false;
    }
    setProperty("Power", power);
    power->release();
    QumbSerializer* asleep =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeBool(s, displayAsleep_); });
    if (!asleep) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for Wake");
        return false;
    }
    setProperty("DisplayAsleep", asleep);
    asleep->release();
    return true;
}

void LyxAVController::stop(QumbService* provider) {
    closeAuxiliaryProviders();
    qumb_release(client_);
    QumbService::stop(provider);
}

void LyxAVController::free() {
    releaseAudioLinkDelegate();
    qumb_release(client_);
    qumb_release(registerSets_);
    qumb_release(eventLog_);
    qumb_release(devices_);
    QumbService::free();
}

bool LyxAVController::openAuxiliaryProviders() {
    delegate_ = findAudioLinkDelegate();
    if (!delegate_) LYX_AV_LOG(log_, kLyxAVLogInfo, this, "No audio link delegate configured.");
    return true;
}

void LyxAVController::closeAuxiliaryProviders() { releaseAudioLinkDelegate(); }

void LyxAVController::releaseAudioLinkDelegate() {
    if (!delegate_) return;
    delegate_->setContext(nullptr);
    qumb_release(delegate_);
}

bool LyxAVController::supportsLinkType(QumbService*, uint32_t type) {
    return type == kLyxAVLinkTypeVideo || (type == kLyxAVLinkTypeAudio && delegate_);
}

void LyxAVController::post(uint32_t message, void* argument) {
    applyToRelatives(
        [&](QumbObject* relative) {
            if (QumbService* child = qumb_cast<QumbService>(relative)) child->message(message, argument, this);
            return false;
        },
        0);
}

bool LyxAVController::containsDevice(const QumbObject* object) {
    for (uint32_t i = 0; object && i < devices_->getCount(); ++i)
        if (object->isEqualTo(devices_->getObject(i))) return true;
    return false;
}

bool LyxAVController::addDevice(QumbService* device) {
    uint32_t started = gated([&]() -> uint32_t {
        ++adding_;
        bool result = false;
        if (!device || containsDevice(device)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "already added");
        } else if (!device->attach(this)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed attaching");
        } else {
            LYX_AV_DEBUG(log_, kTraceDevices, this, "starting device");
            result = device->start(this);
            if (result) {
                devices_->addObject(device);
                post(kLyxAVMessageDeviceAdded, device);
            } else {
                device->detach(this);
                LYX_AV_LOG(log_, kLyxAVLogError, this, "not started");
                notifyDeviceFailed(device);
            }
        }
        if (--adding_ == 0) getWorkloop()->wakeup(&adding_, 0);
        LYX_AV_DEBUG(log_, kTraceDevices, this, "power=%d device=%p attached=%d started=%d", 0,
                     static_cast<void*>(device), int(result), int(result));
        return result;
    });
    if (started) LYX_AV_LOG(log_, kLyxAVLogError, this, "bool ret=%d", 1);
    return started != 0;
}

void LyxAVController::removeDevice(QumbService* device) {
    if (!device) return;
    gated([&]() -> uint32_t {
        device->retain();
        while (adding_) getWorkloop()->sleep(&adding_, 0);
        for (uint32_t i = 0; i < devices_->getCount(); ++i) {
            if (devices_->getObject(i) != device) continue;
            devices_->removeObject(i);
            if (audioStopped_ == device) audioStopped_ = nullptr;
            device->terminate();
            post(kLyxAVMessageDeviceRemoved, device);
            break;
        }
        device->release();
        return 0;
    });
}

QumbArray* LyxAVController::copyDevices() {
    QumbArray* copy = nullptr;
    gated([&]() -> uint32_t {
        copy = QumbArray::create(devices_);
        return 0;
    });
    return copy;
}

uint32_t LyxAVController::validateLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceDevices, this, "linkType=%s", LyxAVLinkTypeString(link->LinkType)->getCStringNoCopy());
    if (!supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    if (link->LinkType != kLyxAVLinkTypeAudio) return 0;
    const LyxAVAudioLinkData& a = link->data.audio;
    const char* verdict = "ok";
    if (a.Format == 1) {
        if (a.LinkSampleRate > limits_.maxSampleRate) verdict = "sampleRate > max";
        else if (a.LinkSampleRate < limits_.minSampleRate) verdict = "sampleRate < min";
        else if (a.SampleSize > limits_.maxSampleSize) verdict = "sampleSize > max";
        else if (a.SampleSize < limits_.minSampleSize) verdict = "sampleSize < min";
        else if (a.ChannelCount > limits_.maxChannelCount) verdict = "channelCount > max";
        else if (a.ChannelCount < limits_.minChannelCount) verdict = "channelCount < min";
    }
    LYX_AV_DEBUG(log_, kTraceDevices, this, "format=%s sampleRate=%d sampleSize=%d channelCount=%d: %s",
                 LyxAVAudioFormatString(a.Format)->getCStringNoCopy(), int(a.LinkSampleRate), int(a.SampleSize),
                 int(a.ChannelCount), verdict);
    if (strcmp(verdict, "ok") != 0) return kQumbUnsupported;
    return delegate_ ? delegate_->validateLink(this, device, a) : 0;
}

// The audio half of a link is the delegate's; the controller itself starts no video.
uint32_t LyxAVController::prepareLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    if (link->LinkType != kLyxAVLinkTypeAudio || !delegate_) return 0;
    return delegate_->prepareLink(this, device, link->data.audio);
}

uint32_t LyxAVController::startLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    if (link->LinkType != kLyxAVLinkTypeAudio || !delegate_) return kQumbUnsupported;
    uint32_t status = delegate_->startLink(this, device, link->data.audio);
    if (status == 0 && audioStopped_ == device) audioStopped_ = nullptr;
    return status;
}

uint32_t LyxAVController::didStartLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    eventLog_->logLinkCommand(0, 5, *link);
    return 0;
}

uint32_t LyxAVController::willStopLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    eventLog_->logLinkCommand(0, 7, *link);
    return 0;
}

uint32_t LyxAVController::updateLink(QumbService* device, const LyxAVLinkRecord* link) {
    return link && supportsLinkType(device, link->LinkType) ? 0 : kQumbUnsupported;
}

uint32_t LyxAVController::stopLink(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link || !supportsLinkType(device, link->LinkType)) return kQumbUnsupported;
    if (link->LinkType != kLyxAVLinkTypeAudio || !delegate_) return 0;
    uint32_t status = delegate_->stopLink(this, device, link->data.audio);
    if (status == 0) audioStopped_ = device;
    return status;
}

// A stopped audio link is also completed, so the delegate lets its
// configuration go; one already stopped is only completed.
uint32_t LyxAVController::stopLinkIfNeeded(QumbService* device, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, 1, this, "linkType=%s", LyxAVLinkTypeString(link->LinkType)->getCStringNoCopy());
    return gated([&]() -> uint32_t {
        if (!isLinkActive(device, link->LinkType)) return 0;
        bool audio = link->LinkType == kLyxAVLinkTypeAudio;
        uint32_t status = audio && audioStopped_ == device ? 0 : stopLink(device, link);
        if (status || !audio || !delegate_) return status;
        status = delegate_->completeLink(this, device, link->data.audio);
        if (audioStopped_ == device) audioStopped_ = nullptr;
        return status;
    });
}

uint32_t LyxAVController::getActiveLinkMask(QumbService* device) {
    return gated([&]() -> uint32_t {
        return delegate_ && delegate_->getLinkStatus(this, device) ? 1u << kLyxAVLinkTypeAudio : 0;
    });
}

bool LyxAVController::isLinkActive(QumbService* device, uint32_t type) {
    return type < 32 && ((getActiveLinkMask(device) >> type) & 1);
}

// Only audio link data lives here, and only with an audio delegate.
uint32_t LyxAVController::getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out) {
    if (!out) return kQumbBadArgument;
    if (type != kLyxAVLinkTypeAudio || !supportsLinkType(device, type) || !delegate_) return kQumbUnsupported;
    return delegate_->getLinkData(this, device, &out->data.audio);
}

// The delegate has no update step: an audio update is not carried.
uint32_t LyxAVController::updateAudioLink(QumbService*, const LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    return link->LinkType == kLyxAVLinkTypeAudio ? kQumbUnsupported : 0;
}

uint32_t LyxAVController::setInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame) {
    LyxAVDevice* d = qumb_cast<LyxAVDevice>(device);
    return d ? d->storeInfoFrame(frame) : kQumbBadArgument;
}

uint32_t LyxAVController::clearInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame) {
    LyxAVDevice* d = qumb_cast<LyxAVDevice>(device);
    return d ? d->clearInfoFrameSlot(frame.type) : kQumbBadArgument;
}

void LyxAVController::removeAllDevices() {
    QumbArray* devices = copyDevices();
    for (uint32_t i = 0; devices && i < devices->getCount(); ++i)
        removeDevice(qumb_cast<QumbService>(devices->getObject(i)));
    qumb_release(devices);
}

void LyxAVController::postDeviceNotification(uint32_t message, QumbService* device) {
    LyxAVDevice* d = qumb_cast<LyxAVDevice>(device);
    QumbNumber* identifier = d ? qumb_cast<QumbNumber>(d->getCompanion()) : nullptr;
    if (identifier) post(message, reinterpret_cast<void*>(uintptr_t(identifier->getValue())));
}

void LyxAVController::notifyDeviceNoResponse(QumbService* device) {
    postDeviceNotification(kLyxAVMessageDeviceNoResponse, device);
}

void LyxAVController::notifyDeviceDeferred(QumbService* device) {
    postDeviceNotification(kLyxAVMessageDeviceDeferred, device);
}

void LyxAVController::notifyDeviceFailed(QumbService* device) {
    postDeviceNotification(kLyxAVMessageDeviceFailed, device);
}

void LyxAVController::forceHotPlugDetect() { LYX_AV_DEBUG(log_, kTraceDevices, this, "Unsupported"); }

bool LyxAVController::isReady() {
    gated([]() -> uint32_t { return 0; });
    return true;
}

void LyxAVController::copyDSCCapabilitiesIfSupported(LyxAVLinkCapabilities* out) {
    *out = {};
    if (supportsDSC()) copyDSCCapabilities(out);
}

uint32_t LyxAVController::wakeDisplay() {
    return gated([&]() -> uint32_t {
        displayAsleep_ = false;
        for (uint32_t m : {0xe0115009u, 0xe011500au, 0xe011500bu}) post(m, nullptr);
        eventLog_->logCommand(0, 17);
        return 0;
    });
}

uint32_t LyxAVController::sleepDisplay() {
    return gated([&]() -> uint32_t {
        displayAsleep_ = true;
        for (uint32_t m : {0xe011500cu, 0xe011500du, 0xe011500eu}) post(m, nullptr);
        eventLog_->logCommand(0, 16);
        return 0;
    });
}

uint32_t LyxAVController::getDisplayAsleep(bool* out) {
    if (!out) return kQumbBadArgument;
    const uint32_t ret = gated([&]() -> uint32_t {
        *out = displayAsleep_;
        return 0;
    });
    if (ret) LYX_AV_LOG(log_, kLyxAVLogError, this, "getDisplayAsleepGated failed ret=%08x", ret);
    return ret;
}
