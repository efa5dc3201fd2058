#include "display/av/endpoint/lyx_av_service_ep_client.h"

#include <string.h>

#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxAVServiceEPClient, LyxAVEPClient)

namespace {

constexpr const char* kSource = "LyxAVServiceEPClient";
constexpr uint32_t kDeserializeFailed = 0xe00002ca;

LyxAVService* service(LyxAVEPClient* c) { return static_cast<LyxAVServiceEPClient*>(c)->service(); }
void put(LyxAVEPMessage* m, uint32_t at, uint32_t value) { memcpy(m->payload() + at, &value, 4); }
uint32_t get(LyxAVEPMessage* m, uint32_t at) {
    uint32_t value;
    memcpy(&value, m->payload() + at, 4);
    return value;
}

// The bytes a command names at `at`, when its payload holds them.
bool holds(LyxAVEPMessage* m, uint32_t at, uint32_t length) { return at <= m->length && length <= m->length - at; }

void setVirtualEDIDMode(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 16);
    if (!holds(m, 32, length)) {
        put(m, 0, kQumbBadArgument);
        return;
    }
    QumbData* data = length ? QumbData::withBytes(m->payload() + 32, length) : nullptr;
    if (length && !data) return;
    service(c)->setVirtualEDIDMode(m->payload()[0] != 0, data);
    qumb_release(data);
}

void copyEDID(LyxAVEPClient* c, LyxAVEPMessage* m) {
    QumbData* edid = nullptr;
    if (service(c)->copySinkEDID(&edid)) edid = nullptr;
    put(m, 16, LyxAVCopySerializedObject(m, edid));
    qumb_release(edid);
}

void copyPhysicalAddress(LyxAVEPClient* c, LyxAVEPMessage* m) {
    QumbObject* address = service(c)->copyProperty("Physical Address");
    put(m, 16, LyxAVCopySerializedObject(m, address));
    qumb_release(address);
}

void readI2C(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 32);
    if (!holds(m, 64, length)) return put(m, 48, kQumbBadArgument);
    put(m, 48, service(c)->ddcRead(get(m, 0), get(m, 16), m->payload() + 64, length));
}

void writeI2C(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 48);
    if (!holds(m, 64, length)) return put(m, 0, kQumbBadArgument);
    put(m, 0, service(c)->writeDDC(get(m, 16), get(m, 32), m->payload() + 64, length));
}

void setHDRStaticMetadata(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 16);
    if (!holds(m, 32, length)) return put(m, 0, kQumbBadArgument);
    QumbObject* object = QumbSerialize::unserializeBinary(m->payload() + 32, length);
    uint32_t status = kDeserializeFailed;
    if (object) {
        bool usable = qumb_cast<QumbDictionary>(object) || object == QumbFalseValue();
        status = usable ? kQumbUnsupported : kQumbBadArgument;
        if (usable) QUMB_DEBUG(kSource, "[Qumb]%s not enabled!", "handleSetHDRStaticMetadata");
        object->release();
    }
    put(m, 0, status);
}

// The frame at +0 (35 bytes), the location byte at +48, status at +64.
void startInfoFrame(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVInfoFrameRecord frame;
    memcpy(&frame, m->payload(), sizeof frame);
    put(m, 64, service(c)->setInfoFrame(frame, m->payload()[48]));
}

void stopInfoFrame(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVInfoFrameRecord frame;
    memcpy(&frame, m->payload(), sizeof frame);
    put(m, 64, service(c)->clearInfoFrame(frame, m->payload()[48]));
}

LyxAVLinkRecord* record(LyxAVEPMessage* m) { return reinterpret_cast<LyxAVLinkRecord*>(m->payload()); }

void startLink(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVLinkRecord link;
    memcpy(&link, record(m), sizeof link);
    put(m, 304, service(c)->startLink(&link, m->payload()[272], get(m, 288)));
}

void stopLink(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVLinkRecord link;
    memcpy(&link, record(m), sizeof link);
    put(m, 304, service(c)->stopLink(&link, m->payload()[272], get(m, 288)));
}

void getLinkData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVLinkRecord link{};
    uint32_t status = service(c)->getLinkData(get(m, 288), &link, m->payload()[304]);
    if (status == 0) memcpy(record(m), &link, sizeof link);
    put(m, 272, status);
}

}  // namespace

const LyxAVEPCommandEntry kLyxAVServiceCommands[kLyxAVServiceCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {setVirtualEDIDMode, 32, "SetVirtualEDIDMode"},
    {copyEDID, 48, "CopyEDID"},
    {copyPhysicalAddress, 48, "CopyPhysicalAddress"},
    {readI2C, 64, "ReadI2C"},
    {writeI2C, 64, "WriteI2C"},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {nullptr, 0, nullptr},
    {startInfoFrame, 80, "StartInfoFrame"},
    {stopInfoFrame, 80, "StopInfoFrame"},
    {setHDRStaticMetadata, 32, "SetHDRStaticMetadata"},
    {startLink, 320, "StartLink"},
    {stopLink, 320, "StopLink"},
    {getLinkData, 320, "GetLinkData"},
};

uint32_t LyxAVServiceEPClient::getLocation() { return service_ ? service_->getLocation() : 0; }
uint64_t LyxAVServiceEPClient::getUnit() { return service_ ? service_->getUnit() : 0; }

bool LyxAVServiceEPClient::start(QumbService* provider) {
    service_ = qumb_cast<LyxAVService>(provider);
    if (!service_) return false;
    return startClient(provider, kLyxAVServiceCommands, kLyxAVServiceCommandCount, this);
}
