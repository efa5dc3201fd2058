// What the AV service hands its video and audio interfaces: the property
// dictionaries they are made with, the workarounds of the display, and the
// audio interface itself when the sink can carry audio.
#include "display/av/elements/lyx_av_element.h"
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

constexpr uint32_t kTraceInterfaces = 1u << 3;
constexpr uint32_t kDownstream = 2;

void setNumber(QumbDictionary* d, const char* key, uint32_t value) { LyxAVDictionarySetNumber(d, key, value); }

void setSerializer(QumbDictionary* d, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return;
    d->setObject(key, serializer);
    serializer->release();
}

}  // namespace

uint32_t LyxAVService::getTransport(uint32_t location) {
    return location == kDownstream ? sinkTransport_ : deviceTransport();
}

QumbDictionary* LyxAVService::copyTransportDictionary() {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    d->setObject("Upstream", LyxAVTransportString(getTransport(0)));
    setSerializer(d, "Downstream",
                  [this](QumbSerialize* s) { return s->serialize(LyxAVTransportString(getTransport(kDownstream))); });
    return d;
}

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
        LyxAVDictionarySetBool(video, "HardwareMirrorSupport", supportsLinkType(kLyxAVLinkTypeVideo, kDownstream));
        setSerializer(video, "Rotation", [](QumbSerialize* s) { return LyxAVSerializeNumber(s, 0); });
        setSerializer(video, "ColorDitherRemoval", [](QumbSerialize* s) { return LyxAVSerializeBool(s, false); });
        video->setObject("DisplayAttributes", edid_->displayAttributes());
        video->setObject("ProductAttributes", edid_->productAttributes());
        video->setObject("ColorElements", colors_);
        video->setObject("TimingElements", timings_);
        video->setObject("PreferredTimingElements", preferred_);
    }
    QumbDictionary* audio = edid_->audioProperties();
    if (audio) {
        if (transport) audio->setObject("Transport", transport);
        LyxAVDictionarySetObject(audio, "SourceSupport", copySupportedSources(kLyxAVLinkTypeAudio));
        audio->setObject("ProductAttributes", edid_->productAttributes());
        audio->setObject("AudioElements", audio_);
        audio->setObject("AudioChannelLayoutElements", layouts_);
        audio->setObject("AudioDolbyProperties", edid_->audioAttributes());
    }
    qumb_release(transport);
    return video && audio;
}

bool LyxAVService::wantsAudioInterface() { return !matchesDisplay("KVR", 37415); }

LyxAVAudioInterface* LyxAVService::createAudioInterface(QumbDictionary* properties) {
    if (sinkTransport_ == kLyxAVTransportVGA || !properties) return nullptr;
    QumbArray* elements = qumb_cast<QumbArray>(properties->getObject("AudioElements"));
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
