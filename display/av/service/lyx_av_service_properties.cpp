// What the host reads of the AV service: serializers run each time the
// property is serialized, or the error text when a value cannot be had.
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"

#include "display/av/displayid/lyx_av_displayid_delegate.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

// Only 0 and 3 have a text of their own; a read while restartReason_ holds, say, 1 publishes
// "Unknown" instead of failing.
const char* restartReasonName(uint32_t reason) {
    return reason == 0 ? "None" : reason == 3 ? "Capabilties Changed" : "Unknown";
}

// The table is indexed by the raw monitorState_ value, so its order must follow those values: 3
// gives "Measuring". The bound of 6 equals the table's length and has to grow with it.
const char* monitorStateName(uint32_t state) {
    static constexpr const char* kNames[] = {"Off", "Armed", "Waiting", "Measuring", "Monitoring", "Recovery"};
    return state < 6 ? kNames[state] : "Unknown";
}

// Returns a new dictionary that the caller owns, or null when it cannot be created.
QumbDictionary* dscDictionary(const LyxAVLinkCapabilities& caps) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    static constexpr struct {
        const char* key;
        uint32_t bit;
    } kFlags[] = {{"SupportsVBR", 0},
                  {"SupportsBlockPrediction", 1},
                  {"SupportsRGB", 2},
                  {"SupportsYCbCr444", 3},
                  {"SupportsYCbCr422", 4},
                  {"SupportsYCbCr420", 5},
                  {"SupportsSimpleYCbCr422", 6},
                  {"Supports8bpc", 9},
                  {"Supports10bpc", 10},
                  {"Supports12bpc", 11}};
    LyxAVDictionarySetNumber(d, "Version", caps.version);
    // Each flag is shifted down to bit 0 and masked, so flags of 0x204 set SupportsRGB (bit 2) and
    // Supports8bpc (bit 9) to true. The other keys are still written, as false; bits 7 and 8 have
    // no entry and are not published.
    for (const auto& f : kFlags) LyxAVDictionarySetBool(d, f.key, (caps.flags >> f.bit) & 1);
    LyxAVDictionarySetNumber(d, "LineBufferBitDepth", caps.lineBufferDepth);
    // The increment is widened to 32 bits before the shift, which multiplies it by 4096: a stored
    // 1 is published as 4096.
    LyxAVDictionarySetNumber(d, "MinBppIncrement", uint32_t(caps.bppIncrement) << 12);
    LyxAVDictionarySetNumber(d, "MaxSliceWidth", caps.maxSliceWidth);
    LyxAVDictionarySetNumber(d, "SliceCapabilityMask", caps.sliceMask);
    LyxAVDictionarySetNumber(d, "RateBufferBitCount", caps.rateBufferBits);
    LyxAVDictionarySetNumber(d, "PeakThroughputMode0", caps.peakThroughput[0]);
    LyxAVDictionarySetNumber(d, "PeakThroughputMode1", caps.peakThroughput[1]);
    return d;
}

}  // namespace

// Each key gets a closure instead of a value, so a read sees the service's fields as they are at
// that moment and a later change needs no republishing. The closures capture this without taking a
// reference, so they must not run once the service is gone.
void LyxAVService::publishProperties() {
    // When a serializer cannot be created, that one key stays unpublished and the remaining
    // installs carry on.
    auto install = [this](const char* key, std::function<bool(QumbSerialize*)> function) {
        QumbSerializer* serializer = QumbSerializer::create(std::move(function));
        if (!serializer) return;
        setProperty(key, serializer);
        serializer->release();
    };
    install("RestartInterfacesReason", [this](QumbSerialize* s) {
        return QumbSerializer::serializeOwned(s, QumbString::withCString(restartReasonName(restartReason_)));
    });
    // These three dictionaries stay owned by edid_, so they go through plain serialize();
    // serializeOwned() is for objects made for a single read. edid_ has to be in place before the
    // first read.
    install("AudioProperties", [this](QumbSerialize* s) { return s->serialize(edid_->audioProperties()); });
    install("VideoProperties", [this](QumbSerialize* s) { return s->serialize(edid_->videoProperties()); });
    install("ProductAttributesEDID", [this](QumbSerialize* s) { return s->serialize(edid_->productAttributes()); });
    install("Link", [this](QumbSerialize* s) {
        QumbDictionary* all = QumbDictionary::create();
        if (!all) return false;
        for (uint32_t source = 0; source < 3; ++source) {
            QumbDictionary* entry = QumbDictionary::create();
            LyxAVLinkRecord record{};
            // A source without link data still gets its entry, left empty, so a reader looks for
            // "Video" inside the entry rather than for the entry itself.
            if (getLinkData(kLyxAVLinkTypeVideo, &record, source) == 0)
                LyxAVDictionarySetObject(entry, "Video", LyxAVCopyVideoLinkDataDictionary(record.data.video));
            all->setObject(LyxAVSourceLocationString(source), entry);
            entry->release();
        }
        return QumbSerializer::serializeOwned(s, all);
    });
    // Without metadata the property is the boolean false, not an error, so a reader must expect
    // either type.
    install("HDRStaticMetadata", [this](QumbSerialize* s) {
        return hdrMetadata_ ? s->serialize(hdrMetadata_) : LyxAVSerializeBool(s, false);
    });
    install("HDMILinkStatusErrorMonitorState", [this](QumbSerialize* s) {
        return QumbSerializer::serializeOwned(s, QumbString::withCString(monitorStateName(monitorState_)));
    });
    install("SCDCTransactionsEnabled", [this](QumbSerialize* s) {
        bool enabled = false;
        uint32_t status = getSCDCTransactionsEnabled(&enabled);
        // On failure the error text takes the place of the flag, so a published false means the
        // query succeeded and reported disabled.
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, enabled);
    });
    // The window's counts as they stand: a read starts no new window.
    install("LinkQuality", [this](QumbSerialize* s) {
        QumbDictionary* quality = nullptr;
        // The dictionary is built inside the gate and serialized after leaving it. If quality is
        // still null by then, the reader gets the kQumbUnsupported error.
        gated([&]() -> uint32_t {
            quality = copyLinkQualityDictionary();
            return 0;
        });
        return quality ? QumbSerializer::serializeOwned(s, quality) : LyxAVSerializeError(s, kQumbUnsupported);
    });
    install("ProductAttributesDisplayID", [this](QumbSerialize* s) {
        // Ownership differs between the branches below: displayID_ keeps the dictionary it
        // returns, while the empty one is created for this read and given away.
        QumbDictionary* d = displayID_ ? displayID_->productAttributes() : nullptr;
        return d ? s->serialize(d) : QumbSerializer::serializeOwned(s, QumbDictionary::create());
    });
    install("InfoFrames",
            [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copyInfoFramesDictionary()); });
    install("DSCCapabilities", [this](QumbSerialize* s) {
        LyxAVLinkCapabilities caps;
        copyLinkCapabilities(0, &caps);
        return QumbSerializer::serializeOwned(s, dscDictionary(caps));
    });
    install("HDMICharacterErrorCounts", [this](QumbSerialize* s) {
        uint32_t counts[3] = {};
        uint32_t status = copyCharacterErrorCounts(counts);
        // A failed query publishes its own error text and a failed array allocation kQumbNoMemory,
        // so the initial zeros are not presented as counts.
        if (status) return LyxAVSerializeError(s, status);
        QumbArray* array = QumbArray::create(3);
        if (!array) return LyxAVSerializeError(s, kQumbNoMemory);
        for (uint32_t count : counts) {
            QumbNumber* n = QumbNumber::create(count);
            array->addObject(n);
            qumb_release(n);
        }
        return QumbSerializer::serializeOwned(s, array);
    });
    install("HDMILinkStatusMonitoringEnabled", [this](QumbSerialize* s) {
        bool enabled = false;
        uint32_t status = getHDMILinkStatusMonitoringEnabled(&enabled);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, enabled);
    });
    install("HDMIScramblingEnabled", [this](QumbSerialize* s) {
        bool enabled = false;
        uint32_t status = getHDMIScramblingEnabled(&enabled);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeBool(s, enabled);
    });
}

// Walks sources 0 to 2 and, within each, frame types 0x80 to 0x87. The caller owns the result, and
// null means a dictionary could not be created.
QumbDictionary* LyxAVService::copyInfoFramesDictionary() {
    QumbDictionary* all = QumbDictionary::create();
    for (uint32_t source = 0; all && source < 3; ++source) {
        QumbDictionary* frames = QumbDictionary::create();
        if (!frames) {
            // Dropping the outer dictionary also drops the sources already stored in it, so no
            // partial result is returned.
            all->release();
            return nullptr;
        }
        for (uint32_t type = 0x80; type <= 0x87; ++type) {
            LyxAVInfoFrameRecord frame{};
            // The type goes in as part of the request. A type that getInfoFrame() cannot supply is
            // skipped, so its key is absent rather than empty.
            frame.type = type;
            if (getInfoFrame(source, &frame) != 0) continue;
            // A length past the payload publishes only the payload.
            uint32_t length = frame.length < sizeof frame.payload ? frame.length : sizeof frame.payload;
            LyxAVDictionarySetData(frames, LyxAVInfoFrameTypeString(type)->getCStringNoCopy(), frame.payload, length);
        }
        all->setObject(LyxAVSourceLocationString(source), frames);
        frames->release();
    }
    return all;
}
