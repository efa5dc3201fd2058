// What the host reads of the AV service: serializers run each time the
// property is serialized, or the error text when a value cannot be had.
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

const char* restartReasonName(uint32_t reason) {
    return reason == 0 ? "None" : reason == 3 ? "Capabilties Changed" : "Unknown";
}

const char* monitorStateName(uint32_t state) {
    static constexpr const char* kNames[] = {"Off", "Armed", "Waiting", "Measuring", "Monitoring", "Recovery"};
    return state < 6 ? kNames[state] : "Unknown";
}

bool serializeOwned(QumbSerialize* s, QumbObject* object) {
    if (!object) return false;
    bool result = s->serialize(object);
    object->release();
    return result;
}

}  // namespace

void LyxAVService::publishProperties() {
    auto install = [this](const char* key, std::function<bool(QumbSerialize*)> function) {
        QumbSerializer* serializer = QumbSerializer::create(std::move(function));
        if (!serializer) return;
        setProperty(key, serializer);
        serializer->release();
    };
    install("RestartInterfacesReason", [this](QumbSerialize* s) {
        return serializeOwned(s, QumbString::withCString(restartReasonName(restartReason_)));
    });
    install("AudioProperties", [this](QumbSerialize* s) { return s->serialize(edid_->audioProperties()); });
    install("VideoProperties", [this](QumbSerialize* s) { return s->serialize(edid_->videoProperties()); });
    install("ProductAttributesEDID", [this](QumbSerialize* s) { return s->serialize(edid_->productAttributes()); });
    install("Link", [this](QumbSerialize* s) {
        QumbDictionary* all = QumbDictionary::create();
        if (!all) return false;
        for (uint32_t source = 0; source < 3; ++source) {
            QumbDictionary* entry = QumbDictionary::create();
            LyxAVLinkRecord record{};
            if (getLinkData(kLyxAVLinkTypeVideo, &record, source) == 0)
                LyxAVDictionarySetObject(entry, "Video", LyxAVCopyVideoLinkDataDictionary(record.data.video));
            all->setObject(LyxAVSourceLocationString(source), entry);
            entry->release();
        }
        return serializeOwned(s, all);
    });
    install("HDRStaticMetadata", [](QumbSerialize* s) { return LyxAVSerializeBool(s, false); });
    install("HDMILinkStatusErrorMonitorState", [this](QumbSerialize* s) {
        return serializeOwned(s, QumbString::withCString(monitorStateName(monitorState_)));
    });
    install("SCDCTransactionsEnabled", [this](QumbSerialize* s) {
        bool enabled = false;
        uint32_t status = getSCDCTransactionsEnabled(&enabled);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, enabled);
    });
    install("LinkQuality", [](QumbSerialize* s) { return LyxAVSerializeError(s, kQumbUnsupported); });
}
