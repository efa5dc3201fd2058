/*
 * Stands between its clients and the AV controller it was started on: link and infoframe requests
 * are passed to that controller, while starts, updates and stops are also announced to relatives
 * and written to the event log. start takes the controller reference and creates the log and
 * register array before it publishes properties, many of which are read afresh through
 * serializers. Announced link steps and stored infoframes go through gated, so they take turns on
 * the workloop when there is one. Remote I2C and link data commands reach the same device through
 * an endpoint client.
 */
#include "display/av/device/lyx_av_device.h"

#include <string.h>

#include "display/av/controller/lyx_av_controller.h"
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxAVDevice, QumbService)

namespace {

constexpr uint32_t kTraceLink = 1u << 0, kTraceUpdate = 1u << 7;
// The mask leaves out bits 0 to 4 and 8 to 13, so codes that differ only there share the family.
// 0xe011500c & 0xffffc0e0 is 0xe0114000 and matches; 0xe0115020 gives 0xe0114020, because bit 5 is
// kept, and does not.
constexpr uint32_t kAVFamilyMask = 0xffffc0e0, kAVFamily = 0xe0114000;
constexpr uint32_t kFirstFrame = 0x80, kLastFrame = 0x87;

// The device's endpoint client: the built-in rows until its own table exists.
class LyxAVDeviceEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
public:
    // The device is kept as a plain pointer. It owns this client through client_, so a retain here
    // would make the two hold each other.
    explicit LyxAVDeviceEPClient(LyxAVDevice* device) : device_(device) {}
    bool start(QumbService* provider) override;
    uint32_t getLocation() override { return device_->getLocation(); }
    uint64_t getUnit() override { return device_->getUnit(); }
    void endpointState(uint32_t) override {}
    LyxAVDevice* device() const { return device_; }

private:
    LyxAVDevice* device_;
};

LyxAVDevice* served(LyxAVEPClient* c) { return static_cast<LyxAVDeviceEPClient*>(c)->device(); }
uint32_t word(LyxAVEPMessage* m, uint32_t at) {
    uint32_t v;
    memcpy(&v, m->payload() + at, 4);
    return v;
}
void putWord(LyxAVEPMessage* m, uint32_t at, uint32_t v) { memcpy(m->payload() + at, &v, 4); }
// The bytes after +64 that the message carries.
uint32_t room(LyxAVEPMessage* m) { return m->length > 64 ? m->length - 64 : 0; }

// Takes two arguments at +0 and +16 and the length at +32, then puts the status at +48 and the
// bytes from +64 on. The length is the sender's claim, so it is held against the message's size
// first: a message of length 192 has room for 128 bytes, and 129 is answered with kQumbBadArgument
// before ddcRead runs.
void readI2C(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = word(m, 32);
    if (length > room(m)) return putWord(m, 48, kQumbBadArgument);
    putWord(m, 48, served(c)->ddcRead(word(m, 0), word(m, 16), m->payload() + 64, length));
}
void writeI2C(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = word(m, 48);
    if (length > room(m)) return putWord(m, 0, kQumbBadArgument);
    putWord(m, 0, served(c)->ddcWrite(word(m, 16), word(m, 32), m->payload() + 64, length));
}
void getLinkData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVLinkRecord record{};
    // The requested type at +288 is read before anything is written to the payload. The record
    // goes to +0 only on success; on failure just the status at +272 changes.
    uint32_t status = served(c)->getLinkData(word(m, 288), &record);
    if (status == 0) memcpy(m->payload(), &record, sizeof record);
    putWord(m, 272, status);
}

const LyxAVEPCommandEntry kDeviceCommands[13] = {
    LYX_AV_EP_BUILTIN_ROWS, {readI2C, 64, "ReadI2C"}, {writeI2C, 64, "WriteI2C"},
    {nullptr, 0, nullptr},  {nullptr, 0, nullptr},    {getLinkData, 304, "GetLinkData"},
};

bool LyxAVDeviceEPClient::start(QumbService* provider) { return startClient(provider, kDeviceCommands, 13, this); }

}  // namespace

void LyxAVFillPixelClock(LyxAVLinkRecord* link) {
    if (!link || link->LinkType != kLyxAVLinkTypeVideo) return;
    LyxAVVideoTimingData& t = link->data.video.timing;
    // A clock of zero counts as not given and is derived from the rest of the timing. A nonzero
    // one is kept, so a second pass over the same record changes nothing.
    if (t.pixelClock == 0) t.pixelClock = LyxAVGetPixelClock(t);
}

bool LyxAVDevice::createEndpointClient() {
    return LyxAVCreateEPClient(this, new LyxAVDeviceEPClient(this), "lyxav-device-opux", "lyxav-device-ep", getUnit(),
                               &client_);
}

LyxAVEventLog* LyxAVDevice::createEventLog() {
    LyxAVEventLog* log = LyxAVEventLog::withName("VidraDevice", "device");
    if (log) {
        log->setEventMask(0x1ff);
        log->setCommandMask(0x3fed8);
    }
    return log;
}

bool LyxAVDevice::start(QumbService* provider) {
    LyxAVController* controller = qumb_cast<LyxAVController>(provider);
    if (!controller || !QumbService::start(provider)) return false;
    // This reference is given back in free and not in stop, so controller_ still points to a live
    // object for calls that arrive after a stop.
    controller->retain();
    controller_ = controller;
    log_.load("VidraDevice");
    eventLog_ = createEventLog();
    registerSets_ = QumbArray::create();
    // handleStart runs once the controller, event log and register array are there, and before
    // they are published. A failure returns without cleaning up, because free releases what was
    // created.
    if (!eventLog_ || !registerSets_ || !handleStart(provider)) return false;
    setProperty("EventLog", eventLog_);
    setProperty("RegisterSets", registerSets_);
    setProperty("Location", LyxAVLocationString(getLocation()));
    QumbNumber* unit = QumbNumber::create(getUnit());
    setProperty("Unit", unit);
    unit->release();
    publishLink();
    bool ok = createEndpointClient();
    // Registration comes last, so nobody finds the service without its properties or endpoint
    // client.
    if (ok) registerService(0);
    LYX_AV_DEBUG(log_, 1u << 3, this, "result=%d", int(ok));
    return ok;
}

namespace {

void install(QumbDictionary* in, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return;
    in->setObject(key, serializer);
    serializer->release();
}

}  // namespace

void LyxAVDevice::publishLink() {
    QumbDictionary* transport = QumbDictionary::create();
    if (transport) {
        uint32_t zero = 0;
        // Upstream is worked out once, now, whereas Downstream is asked for on each read. The
        // serializers capture this without a retain and must not run after the device is gone.
        transport->setObject("Upstream", LyxAVTransportString(getTransport(0, &zero)));
        install(transport, "Downstream", [this](QumbSerialize* s) {
            uint32_t unused = 0;
            return s->serialize(LyxAVTransportString(getTransport(2, &unused)));
        });
        setProperty("Transport", transport);
        transport->release();
    }
    QumbObject* existing = copyProperty("Link");
    QumbDictionary* link = qumb_cast<QumbDictionary>(existing);
    // A Link dictionary that is already published is extended, so its earlier entries survive. It
    // gets its own retain, because the reference from copyProperty is dropped below and link is
    // released at the end either way.
    if (link) link->retain();
    else link = QumbDictionary::create();
    qumb_release(existing);
    if (!link) return;
    install(link, "Video", [this](QumbSerialize* s) {
        LyxAVLinkRecord record{};
        bool ok = getLinkData(kLyxAVLinkTypeVideo, &record) == 0;
        return QumbSerializer::serializeOwned(
            s, ok ? LyxAVCopyVideoLinkDataDictionary(record.data.video) : QumbDictionary::create());
    });
    install(link, "Audio", [this](QumbSerialize* s) {
        LyxAVLinkRecord record{};
        bool ok = getLinkData(kLyxAVLinkTypeAudio, &record) == 0;
        return QumbSerializer::serializeOwned(
            s, ok ? LyxAVCopyAudioLinkDataDictionary(record.data.audio) : QumbDictionary::create());
    });
    install(link, "InfoFrames",
            [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copyInfoFramesDictionary()); });
    setProperty("Link", link);
    link->release();
    QumbSerializer* power = QumbSerializer::create([this](QumbSerialize* s) {
        bool on = false;
        uint32_t status = getPower(&on);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, on);
    });
    if (power) {
        setProperty("Power", power);
        power->release();
    }
}

QumbDictionary* LyxAVDevice::copyInfoFramesDictionary() {
    QumbDictionary* frames = QumbDictionary::create();
    for (uint32_t type = kFirstFrame; frames && type <= kLastFrame; ++type) {
        LyxAVInfoFrameRecord frame{};
        frame.type = type;
        uint32_t status = getInfoFrame(&frame);
        // kQumbNotConnected means an empty slot and is passed over. Other errors discard the
        // frames gathered so far, so the caller gets a complete dictionary or null.
        if (status == kQumbNotConnected) continue;
        if (status) {
            frames->release();
            return nullptr;
        }
        uint32_t length = frame.length < sizeof frame.payload ? frame.length : sizeof frame.payload;
        LyxAVDictionarySetData(frames, LyxAVInfoFrameTypeString(type)->getCStringNoCopy(), frame.payload, length);
    }
    return frames;
}

bool LyxAVDevice::isReady() {
    gated([]() -> uint32_t { return 0; });
    return true;
}

void LyxAVDevice::setCompanion(QumbObject* object) {
    // The new object is retained before the old one is released; in the other order, setting the
    // same object again could free it. Null clears the companion.
    if (object) object->retain();
    qumb_release(companion_);
    companion_ = object;
}

uint32_t LyxAVDevice::getTransport(uint32_t, uint32_t* out) {
    if (out) *out = 0;
    return controller_ ? controller_->getTransport() : 0;
}

uint32_t LyxAVDevice::getActiveLinkMask() { return controller_ ? controller_->getActiveLinkMask(this) : 0; }

bool LyxAVDevice::isLinkActive(uint32_t type) { return controller_ && controller_->isLinkActive(this, type); }

uint32_t LyxAVDevice::getLinkData(uint32_t type, LyxAVLinkRecord* out) {
    return controller_ ? controller_->getLinkData(this, type, out) : kQumbUnsupported;
}

bool LyxAVDevice::isCECEnabled() { return controller_ && controller_->isCECEnabled(); }

uint32_t LyxAVDevice::getPower(bool* out) {
    if (!out) return kQumbBadArgument;
    *out = true;
    return 0;
}

uint32_t LyxAVDevice::updateAudioLink(const LyxAVLinkRecord* link) {
    return controller_ ? controller_->updateAudioLink(this, link) : kQumbNotConnected;
}

uint32_t LyxAVDevice::setInfoFrame(const LyxAVInfoFrameRecord& frame) {
    return controller_ ? controller_->setInfoFrame(this, frame) : kQumbNotConnected;
}

uint32_t LyxAVDevice::clearInfoFrame(const LyxAVInfoFrameRecord& frame) {
    return controller_ ? controller_->clearInfoFrame(this, frame) : kQumbNotConnected;
}

uint32_t LyxAVDevice::getDisplayAsleep(bool* out) {
    return controller_ ? controller_->getDisplayAsleep(out) : kQumbNotConnected;
}

void LyxAVDevice::copyLinkCapabilities(uint32_t location, LyxAVLinkCapabilities* out) {
    // Location 1 means the device's own abilities, 2 the controller's and 3 what both can do. For
    // other values out is left untouched.
    if (!out || location < 1 || location > 3) return;
    LyxAVLinkCapabilities own{}, controller{};
    if (controller_) controller_->copyDSCCapabilitiesIfSupported(&controller);
    if (location == 1) {
        *out = own;
        return;
    }
    if (location == 2) {
        *out = controller;
        return;
    }
    auto least = [](auto a, auto b) { return a < b ? a : b; };
    *out = {};
    out->version = least(own.version, controller.version);
    out->lineBufferDepth = least(own.lineBufferDepth, controller.lineBufferDepth);
    out->maxSliceWidth = least(own.maxSliceWidth, controller.maxSliceWidth);
    out->rateBufferBits = least(own.rateBufferBits, controller.rateBufferBits);
    for (int i = 0; i < 2; ++i) out->peakThroughput[i] = least(own.peakThroughput[i], controller.peakThroughput[i]);
    // A flag survives only if both sides have it and the mask 0x0e7f lets it through. own is all
    // zero here, so with controller flags of 4 the result is 0 & 4 = 0.
    out->flags = uint16_t(own.flags & controller.flags & 0x0e7f);
    out->sliceMask = uint16_t(own.sliceMask & controller.sliceMask);
    out->bppIncrement = own.bppIncrement > controller.bppIncrement ? own.bppIncrement : controller.bppIncrement;
}

void LyxAVDevice::stop(QumbService* provider) {
    qumb_release(client_);
    QumbService::stop(provider);
}

void LyxAVDevice::free() {
    qumb_release(client_);
    qumb_release(companion_);
    qumb_release(registerSets_);
    qumb_release(eventLog_);
    qumb_release(controller_);
    QumbService::free();
}

uint32_t LyxAVDevice::getLocation() { return controller_ ? controller_->getLocation() : 0; }
uint64_t LyxAVDevice::getUnit() { return controller_ ? controller_->getUnit() : 0; }

uint32_t LyxAVDevice::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    // Without a workloop the body runs at once on the caller's thread. The result is back before
    // gated returns, which the bodies need since they capture locals by reference.
    return loop ? loop->runAction(body) : body();
}

void LyxAVDevice::post(uint32_t message, uint32_t linkType) {
    applyToRelatives(
        [&](QumbObject* relative) {
            if (QumbService* client = qumb_cast<QumbService>(relative))
                client->message(message, reinterpret_cast<void*>(uintptr_t(linkType)), this);
            return false;
        },
        0);
}

void LyxAVDevice::message(uint32_t type, void* argument, QumbService* sender) {
    // Messages outside the family keep the base handling. Those inside go on to the clients with
    // this device as the sender, so the original sender is not passed along.
    if ((type & kAVFamilyMask) != kAVFamily) return QumbService::message(type, argument, sender);
    applyToRelatives(
        [&](QumbObject* relative) {
            if (QumbService* client = qumb_cast<QumbService>(relative)) client->message(type, argument, this);
            return false;
        },
        0);
}

uint32_t LyxAVDevice::validateLink(LyxAVLinkRecord* link) {
    LyxAVFillPixelClock(link);
    return controller_ ? controller_->validateLink(this, link) : kQumbNotConnected;
}

uint32_t LyxAVDevice::prepareLink(LyxAVLinkRecord* link) {
    LyxAVFillPixelClock(link);
    return controller_ ? controller_->prepareLink(this, link) : kQumbNotConnected;
}

// Runs one announced link step. before is posted even if the step then fails, after only on
// success, and the log gets the result in both cases. A start refused with 0xe00002c7 gives the
// clients the starting message alone and the log command 4 with that code.
uint32_t LyxAVDevice::stepGated(LyxAVLinkRecord* link, uint32_t before, uint32_t after, uint32_t command,
                                uint32_t (LyxAVController::*step)(QumbService*, const LyxAVLinkRecord*)) {
    if (!link) return kQumbBadArgument;
    LyxAVFillPixelClock(link);
    return gated([&]() -> uint32_t {
        if (!controller_ || inactive()) return 0xe00002c0;
        const char* verb = command == 4 ? "starting" : command == 6 ? "updating" : "stopping";
        LYX_AV_DEBUG(log_, command == 6 ? kTraceUpdate : kTraceLink, this, "%s %s link", verb,
                     link->LinkType == kLyxAVLinkTypeAudio ? "audio" : "video");
        post(before, link->LinkType);
        uint32_t result = (controller_->*step)(this, link);
        if (result == 0) post(after, link->LinkType);
        LYX_AV_DEBUG(log_, command == 6 ? kTraceUpdate : kTraceLink, this, "ret=0x%08x", result);
        if (eventLog_) eventLog_->logLinkCommand(result, command, *link);
        return result;
    });
}

uint32_t LyxAVDevice::startLink(LyxAVLinkRecord* link) {
    return stepGated(link, kLyxAVMessageLinkStarting, kLyxAVMessageLinkStarted, 4, &LyxAVController::startLink);
}

uint32_t LyxAVDevice::updateLink(LyxAVLinkRecord* link) {
    return stepGated(link, kLyxAVMessageLinkUpdating, kLyxAVMessageLinkUpdated, 6, &LyxAVController::updateLink);
}

uint32_t LyxAVDevice::stopLink(LyxAVLinkRecord* link) {
    return stepGated(link, kLyxAVMessageLinkStopping, kLyxAVMessageLinkStopped, 8, &LyxAVController::stopLink);
}

// Commands 5 here and 7 in willStopLink are logged, but they are neither posted to clients nor run
// through gated.
uint32_t LyxAVDevice::didStartLink(LyxAVLinkRecord* link) {
    if (!link || !controller_) return kQumbBadArgument;
    LyxAVFillPixelClock(link);
    uint32_t result = controller_->didStartLink(this, link);
    if (eventLog_) eventLog_->logLinkCommand(result, 5, *link);
    return result;
}

uint32_t LyxAVDevice::willStopLink(LyxAVLinkRecord* link) {
    if (!link || !controller_) return kQumbBadArgument;
    LyxAVFillPixelClock(link);
    uint32_t result = controller_->willStopLink(this, link);
    if (eventLog_) eventLog_->logLinkCommand(result, 7, *link);
    return result;
}

uint32_t LyxAVDevice::completeLink(LyxAVLinkRecord* link) {
    LyxAVFillPixelClock(link);
    return controller_ && link ? controller_->stopLinkIfNeeded(this, link) : kQumbBadArgument;
}

void LyxAVDevice::setLinkEventCallback(LinkEventCallback function, void* context, uint64_t reference) {
    callback_ = function;
    callbackContext_ = context;
    callbackReference_ = reference;
}

void LyxAVDevice::notifyLinkEvent() {
    if (callback_) callback_(callbackContext_, this, callbackReference_);
}

uint32_t LyxAVDevice::copyEDIDBlock(uint32_t block, QumbData** out) {
    if (!out) return kQumbBadArgument;
    uint8_t bytes[128];
    // 0x50 is the standard DDC address of the EDID, which comes in blocks of 128 bytes: block 1
    // starts at offset 128. After a failed read out is not written; on success the caller owns the
    // data.
    uint32_t status = ddcRead(0x50, block * 128, bytes, sizeof bytes);
    if (status) return status;
    *out = QumbData::withBytes(bytes, sizeof bytes);
    return *out ? 0 : kQumbNoMemory;
}

uint32_t LyxAVDevice::storeInfoFrame(const LyxAVInfoFrameRecord& frame) {
    if (frame.type < kFirstFrame || frame.type > kLastFrame) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        // The type picks the slot, 0x82 going to slot 2, and is stored with the frame, where it
        // also marks the slot as filled.
        slots_[frame.type - kFirstFrame] = frame;
        return 0;
    });
}

uint32_t LyxAVDevice::clearInfoFrameSlot(uint32_t type) {
    if (type < kFirstFrame || type > kLastFrame) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        // Zeroing the slot sets its type to 0, which is outside 0x80 to 0x87, and that is how
        // getInfoFrame knows it is empty.
        memset(&slots_[type - kFirstFrame], 0, sizeof slots_[0]);
        return 0;
    });
}

uint32_t LyxAVDevice::getInfoFrame(LyxAVInfoFrameRecord* frame) {
    if (!frame || frame->type < kFirstFrame || frame->type > kLastFrame) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        const LyxAVInfoFrameRecord& slot = slots_[frame->type - kFirstFrame];
        if (slot.type != frame->type) return kQumbNotConnected;
        *frame = slot;
        return 0;
    });
}

void LyxAVDevice::copyLinkValue(uint8_t out[32]) { memset(out, 0, 32); }
