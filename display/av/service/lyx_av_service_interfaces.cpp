// What the AV service hands its video and audio interfaces: the property
// dictionaries they are made with, the workarounds of the display, and the
// audio interface itself when the sink can carry audio.
#include "display/av/elements/lyx_av_element.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

// Builds the set of interfaces for a display and takes it down again. addInterfaces settles the
// element lists, has publishInterfaceProperties write them into the EDID object's video and audio
// dictionaries, creates the interfaces from those and registers them by key in interfaces_.
// removeInterfaces goes the other way, and removeInterface also completes the links an interface
// leaves behind. interfacesBusy_, hasInterfaces_ and restartState_ tie this to restarts and to the
// transmitter's idle handling. The info frame calls at the service's edge pass to the device and
// log their outcome.
constexpr uint32_t kTraceInterfaces = 1u << 3;
// The framework log's source for the video interfaces' creation.
constexpr const char* kVideoInterfaceSource = "LyxAVAbstractVideoInterface";
constexpr uint32_t kDownstream = 2;

void setNumber(QumbDictionary* d, const char* key, uint32_t value) { LyxAVDictionarySetNumber(d, key, value); }

// Stores a function in place of a value, so the value is worked out when the dictionary is
// serialized. The local reference is dropped after setObject; if no serializer can be made, the
// key is simply absent.
void setSerializer(QumbDictionary* d, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return;
    d->setObject(key, serializer);
    serializer->release();
}

}  // namespace

uint32_t LyxAVService::getLocation() {
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    return device ? device->getLocation() : 0;
}

uint64_t LyxAVService::getUnit() {
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    return device ? device->getUnit() : 0;
}

// Location 2 gives the sink's transport and any other location the device's. The two can differ,
// for instance behind a converter.
uint32_t LyxAVService::getTransport(uint32_t location) {
    return location == kDownstream ? sinkTransport_ : deviceTransport();
}

// Upstream is fixed at the time of the call, while Downstream is looked up at each serialization
// and follows later changes of sinkTransport_. The serializer captures this, so the service has to
// outlive its use.
QumbDictionary* LyxAVService::copyTransportDictionary() {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    d->setObject("Upstream", LyxAVTransportString(getTransport(0)));
    setSerializer(d, "Downstream",
                  [this](QumbSerialize* s) { return s->serialize(LyxAVTransportString(getTransport(kDownstream))); });
    return d;
}

// Needs edid_ to be set, and the element lists to be final, since it puts them into the
// dictionaries as they are now.
bool LyxAVService::publishInterfaceProperties() {
    QumbArray* workarounds = copyWorkarounds();
    enableWorkarounds(workarounds);
    qumb_release(workarounds);
    QumbDictionary* transport = copyTransportDictionary();
    QumbDictionary* video = edid_->videoProperties();
    if (video) {
        if (transport) video->setObject("Transport", transport);
        LyxAVDictionarySetObject(video, "SourceSupport", copySupportedSources(kLyxAVLinkTypeVideo));
        setNumber(video, "RotationMin", 0);
        setNumber(video, "RotationMax", 0);
        setNumber(video, "RotationIncrement", 0);
        LyxAVDictionarySetBool(video, "BoundsSupport", false);
        LyxAVDictionarySetBool(video, "ColorDitherRemovalSupport", false);
        // Mirroring in hardware is offered exactly when a downstream video link is supported.
        LyxAVDictionarySetBool(video, "HardwareMirrorSupport", supportsLinkType(kLyxAVLinkTypeVideo, kDownstream));
        setSerializer(video, "Rotation", [](QumbSerialize* s) { return LyxAVSerializeNumber(s, 0); });
        setSerializer(video, "ColorDitherRemoval", [](QumbSerialize* s) { return LyxAVSerializeBool(s, false); });
        video->setObject("DisplayAttributes", edid_->displayAttributes());
        video->setObject("ProductAttributes", updateProductAttributes());
        video->setObject("ColorElements", colors_);
        video->setObject("TimingElements", timings_);
        video->setObject("PreferredTimingElements", preferred_);
    }
    QumbDictionary* audio = edid_->audioProperties();
    if (audio) {
        if (transport) audio->setObject("Transport", transport);
        LyxAVDictionarySetObject(audio, "SourceSupport", copySupportedSources(kLyxAVLinkTypeAudio));
        audio->setObject("ProductAttributes", updateProductAttributes());
        audio->setObject("AudioElements", audio_);
        audio->setObject("AudioChannelLayoutElements", layouts_);
        audio->setObject("AudioDolbyProperties", edid_->audioAttributes());
    }
    qumb_release(transport);
    // Both dictionaries are required: if one is missing, addInterfaces fails even though the other
    // has been filled.
    return video && audio;
}

// The first check that fails decides the status: length, then location, then device. The event log
// gets the outcome in each case, refusals included.
uint32_t LyxAVService::setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    // A length byte beyond the record's payload would have the frame sent past it.
    uint32_t status = frame.length > sizeof frame.payload ? kQumbBadArgument
                      : location != 0                     ? kQumbUnsupported
                      : device                            ? device->setInfoFrame(frame)
                                                          : kLyxAVStatusNoDevice;
    if (eventLog_) eventLog_->logCommand(status, 13);
    return status;
}

// Does not look at the length, so a caller may pass a record with just the type filled in, as
// setHDRStaticMetadataGated does.
uint32_t LyxAVService::clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    uint32_t status = location != 0 ? kQumbUnsupported : device ? device->clearInfoFrame(frame) : kLyxAVStatusNoDevice;
    if (eventLog_) eventLog_->logCommand(status, 14);
    return status;
}

uint32_t LyxAVService::getDataLatency(LyxAVLinkRecord* link) {
    auto* device = qumb_cast<LyxAVDevice>(getProvider());
    if (!link) return kQumbBadArgument;
    return device ? device->getDataLatency(link) : kLyxAVStatusNoDevice;
}

// The display matching this pair runs with video alone; addInterfaces does not count that as a
// failure.
bool LyxAVService::wantsAudioInterface() { return !matchesDisplay("KVR", 37415); }

// Null means "no audio here" and not an error: addInterfaces then still succeeds. A new interface
// comes back with a reference the caller must release.
LyxAVAudioInterface* LyxAVService::createAudioInterface(QumbDictionary* properties) {
    if (sinkTransport_ == kLyxAVTransportVGA || !properties) return nullptr;
    QumbArray* elements = qumb_cast<QumbArray>(properties->getObject("AudioElements"));
    // An empty AudioElements array counts as missing. "EDID UUID" is not among the keys
    // publishInterfaceProperties writes, so it must already be in the dictionary.
    bool complete = elements && elements->getCount() &&
                    qumb_cast<QumbArray>(properties->getObject("AudioChannelLayoutElements")) &&
                    qumb_cast<QumbDictionary>(properties->getObject("ProductAttributes")) &&
                    qumb_cast<QumbString>(properties->getObject("EDID UUID"));
    if (!complete) {
        LYX_AV_DEBUG(log_, kTraceInterfaces, this, "audio interface properties incomplete");
        return nullptr;
    }
    auto* interface = new LyxAVAudioInterface();
    if (!interface->init(properties)) {
        interface->release();
        return nullptr;
    }
    return interface;
}

// The reference is borrowed from interfaces_; a caller that removes the entry must retain the
// object first, as removeInterface does.
LyxAVInterface* LyxAVService::interface(const char* key) const {
    return interfaces_ ? qumb_cast<LyxAVInterface>(interfaces_->getObject(key)) : nullptr;
}

// Reports success in each case, so the first error addInterfaces can meet comes from
// publishInterfaceProperties.
uint32_t LyxAVService::validateElements() {
    validateTimingElements();
    validateAudioElements();
    return 0;
}

// A tiled display gets the slice interface and any other display the simple one. When init fails
// the new object is released and null returned, which addInterfaces passes over without an error.
LyxAVInterface* LyxAVService::createVideoInterface(QumbDictionary* properties) {
    LyxAVAbstractVideoInterface* video;
    if (getTiledDisplayInfo()) {
        video = new LyxAVSliceVideoInterface();
        QUMB_DEBUG(kVideoInterfaceSource, "[Qumb]creating SliceVideoInterface (%p)", static_cast<void*>(video));
    } else {
        video = new LyxAVSimpleVideoInterface();
        QUMB_DEBUG(kVideoInterfaceSource, "[Qumb]creating SimpleVideoInterface (%p)", static_cast<void*>(video));
    }
    if (!video->init(properties)) {
        QUMB_DEBUG(kVideoInterfaceSource, "[Qumb]Failed");
        video->release();
        return nullptr;
    }
    return video;
}

// Called from inside the gated body of addInterfaces, so it enters the gate a second time. The
// interface becomes visible in interfaces_ after attach and start have both succeeded; a failed
// start is undone with detach.
bool LyxAVService::addInterface(LyxAVInterface* interface, const char* key) {
    uint32_t status = gated([&]() -> uint32_t {
        if (!interfaces_) interfaces_ = QumbDictionary::create();
        if (!interfaces_) return kQumbNoMemory;
        // The predecessor goes first, so two interfaces do not run under one key. If attach or
        // start then fails, the key stays empty.
        removeInterface(key);
        if (!interface->attach(this)) return kQumbError;
        if (!interface->start(this)) {
            interface->detach(this);
            return kQumbError;
        }
        interfaces_->setObject(key, interface);
        return 0;
    });
    LYX_AV_DEBUG(log_, kTraceInterfaces, this, "result=%d", int(status == 0));
    if (eventLog_) eventLog_->logAddChild(interface, status);
    return status == 0;
}

void LyxAVService::removeInterface(const char* key) {
    LyxAVInterface* old = interface(key);
    if (!old) return;
    LYX_AV_DEBUG(log_, kTraceInterfaces, this, "Terminating older %s interface", key);
    // Taking the entry out of the dictionary may drop the last other reference, yet the object is
    // still terminated, queried and logged below.
    old->retain();
    QumbString* name = QumbString::withCString(key);
    if (name) {
        interfaces_->removeObject(name);
        name->release();
    }
    old->terminate();
    if (!old->isOpen(nullptr)) LYX_AV_DEBUG(log_, kTraceInterfaces, this, "%s has closed us", old->className());
    // The links it ran end with it: the host has them again only through a
    // new interface, whose first prepare must not find them prepared.
    bool video = qumb_cast<LyxAVAbstractVideoInterface>(old) != nullptr;
    if (video || qumb_cast<LyxAVAudioInterface>(old)) {
        uint32_t type = video ? kLyxAVLinkTypeVideo : kLyxAVLinkTypeAudio;
        for (uint32_t source = 0; source <= kDownstream; ++source) {
            LyxAVLinkRecord link{};
            // Any status but 0 means there is no link record to complete for this source.
            // getLinkData refuses sources other than 0, so it is the upstream link that gets
            // through.
            if (getLinkData(type, &link, source)) continue;
            // completeLink picks the prepared bit to clear from LinkType, so the type is set here
            // whatever the device has filled in.
            link.LinkType = type;
            completeLink(&link, source, 0);
        }
    }
    if (eventLog_) eventLog_->logRemoveChild(old, 0);
    old->release();
}

// True does not promise interfaces: a sleeping display returns success without any, and
// hasInterfaces_ tells the difference. The old set is removed before the gate is entered here, as
// removeInterfaces enters it itself.
bool LyxAVService::addInterfaces() {
    removeInterfaces();
    uint32_t status = gated([&]() -> uint32_t {
        if (interfacesBusy_) return kQumbError;
        bool asleep = false;
        auto* device = qumb_cast<LyxAVDevice>(getProvider());
        if (device && device->getDisplayAsleep(&asleep) == 0 && asleep) return 0;
        if (interfaces_ && interfaces_->getCount()) return 0;
        // No return lies between this line and the one that clears the flag, so a failure cannot
        // leave it set. New steps should record their error in result and fall through.
        interfacesBusy_ = true;
        transmitterIsBusy();
        distributeElements();
        processElements();
        uint32_t result = validateElements();
        copyFilteredVideoTimingElements();
        // Comes after the element steps because it publishes the lists they work on, and before
        // the creation because the interfaces are initialised from these dictionaries.
        if (result == 0 && !publishInterfaceProperties()) result = kQumbError;
        if (result == 0) {
            LyxAVInterface* video = createVideoInterface(edid_->videoProperties());
            LYX_AV_DEBUG(log_, kTraceInterfaces, this, "videoInterface=%p", static_cast<void*>(video));
            if (video) {
                if (!addInterface(video, "VidraVideoInterface")) result = kQumbError;
                // Drops the reference from the creation; after a failed addInterface this is the
                // one that was left to give back.
                video->release();
            }
        }
        if (result == 0 && wantsAudioInterface()) {
            LyxAVAudioInterface* audio = createAudioInterface(edid_->audioProperties());
            LYX_AV_DEBUG(log_, kTraceInterfaces, this, "audioInterface=%p", static_cast<void*>(audio));
            if (audio) {
                if (!addInterface(audio, "VidraAudioInterface")) result = kQumbError;
                audio->release();
            }
        }
        if (result) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed adding interface");
        // Counted from the dictionary and not from result: if video was added and audio then
        // failed, the video interface stays and the flag is true.
        hasInterfaces_ = interfaces_ && interfaces_->getCount() > 0;
        interfacesBusy_ = false;
        return result;
    });
    idleCheck();
    LYX_AV_DEBUG(log_, kTraceInterfaces, this, "ret=0x%08x", status);
    return status == 0;
}

void LyxAVService::removeInterfaces() {
    gated([&]() -> uint32_t {
        // A removal outside the restart's own (sleep, unplug) ends a pending
        // restart: its timer would bring the interfaces back.
        if (restartState_ == 1 || restartState_ == 3) {
            if (restartTimer_) restartTimer_->cancel();
            restartState_ = 0;
        }
        // With nothing to remove the transmitter is not told to go idle, but a pending restart has
        // already been cancelled above.
        if (!interfaces_ || interfaces_->getCount() == 0) return 0;
        interfacesBusy_ = true;
        LYX_AV_DEBUG(log_, kTraceInterfaces, this, "terminating interfaces");
        // Audio goes before video, the reverse of addInterfaces, so the audio link is completed
        // while the video link it depends on is still there.
        removeInterface("VidraAudioInterface");
        removeInterface("VidraVideoInterface");
        hasInterfaces_ = false;
        interfacesBusy_ = false;
        // A restart brings them back: the transmitter waits the idle delay, not the unplug one.
        if (restartState_ == 0) transmitterIsIdleDueToUnplug();
        else transmitterIsIdle();
        return 0;
    });
}
