#include "display/av/endpoint/lyx_av_audio_interface_ep_client.h"

#include <string.h>

#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/runtime/object/qumb_log.h"

QUMB_DEFINE_CLASS(LyxAVAudioInterfaceEPClient, LyxAVEPClient)

namespace {

constexpr const char* kSource = "LyxAVAudioInterfaceEPClient";

LyxAVAudioInterface* audio(LyxAVEPClient* c) { return static_cast<LyxAVAudioInterfaceEPClient*>(c)->audioInterface(); }

void put(LyxAVEPMessage* m, uint32_t at, uint32_t value) { memcpy(m->payload() + at, &value, 4); }
uint32_t get(LyxAVEPMessage* m, uint32_t at) {
    uint32_t value;
    memcpy(&value, m->payload() + at, 4);
    return value;
}

template <uint32_t (LyxAVAudioInterface::*Step)(uint8_t*, uint8_t)>
void linkCommand(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    put(m, 0x30, a ? (a->*Step)(m->payload(), m->payload()[0x20]) : kQumbNotConnected);
}

void getLinkData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    put(m, 0x20, a ? a->getLinkData(m->payload(), m->payload()[0x30]) : kQumbNotConnected);
}

void getLinkStatus(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    uint8_t status = a ? a->getLinkStatus(get(m, 0x20), m->payload()[0x30]) : 0;
    put(m, 0x10, 0);
    m->payload()[0] = status;
}

void getTransport(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    put(m, 0, 0);
    put(m, 0x10, a ? a->getTransport(m->payload()[0x20]) : 0);
}

template <QumbObject* (LyxAVAudioInterface::*Copy)()>
void copyCommand(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    QumbObject* object = a ? (a->*Copy)() : nullptr;
    put(m, 16, LyxAVCopySerializedObject(m, object));
    qumb_release(object);
}

void getDataLatency(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVAudioInterface* a = audio(c);
    put(m, 0, 0);
    put(m, 0x10, a ? a->getDataLatency(m->payload() + 0x20) : 0);
}

}  // namespace

const LyxAVEPCommandEntry kLyxAVAudioInterfaceCommands[kLyxAVAudioInterfaceCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {linkCommand<&LyxAVAudioInterface::prepareLink>, 0x40, "PrepareLinkWithData"},
    {linkCommand<&LyxAVAudioInterface::startLink>, 0x40, "StartLinkWithData"},
    {linkCommand<&LyxAVAudioInterface::didStartLink>, 0x40, "DidStartLinkWithData"},
    {linkCommand<&LyxAVAudioInterface::willStopLink>, 0x40, "WillStopLinkWithData"},
    {linkCommand<&LyxAVAudioInterface::stopLink>, 0x40, "StopLinkWithData"},
    {linkCommand<&LyxAVAudioInterface::completeLink>, 0x40, "CompleteLinkWithData"},
    {getLinkData, 0x40, "GetLinkData"},
    {getLinkStatus, 0x40, "GetLinkStatus"},
    {getTransport, 0x30, "GetTransport"},
    {copyCommand<&LyxAVAudioInterface::copyElements>, 0x30, "CopyElements"},
    {copyCommand<&LyxAVAudioInterface::copyChannelLayoutElements>, 0x30, "CopyChannelLayoutElements"},
    {copyCommand<&LyxAVAudioInterface::copyProductAttributes>, 0x30, "CopyProductAttributes"},
    {copyCommand<&LyxAVAudioInterface::copyEDIDUUID>, 0x30, "CopyEDIDUUID"},
    {getDataLatency, 0x40, "GetDataLatency"},
};

uint32_t LyxAVAudioInterfaceEPClient::getLocation() { return audio_ ? audio_->getLocation() : 0; }
uint64_t LyxAVAudioInterfaceEPClient::getUnit() { return audio_ ? audio_->getUnit() : 0; }

bool LyxAVAudioInterfaceEPClient::start(QumbService* provider) {
    audio_ = qumb_cast<LyxAVAudioInterface>(provider);
    if (!audio_) return false;
    return startClient(provider, kLyxAVAudioInterfaceCommands, kLyxAVAudioInterfaceCommandCount, this);
}

uint32_t LyxAVAudioInterfaceEPClient::sendChangeReport() {
    struct {
        LyxAVEPMessage header;
        uint8_t payload[32];
    } report = {};
    report.header.flags = kLyxAVEPReport;
    report.header.code = 1;
    report.header.length = 32;
    report.header.tag = kLyxAVEPTag;
    uint32_t status = sendCommand(&report.header);
    if (status) QUMB_ERROR(kSource, "[Qumb]Failed to enqueue report ret=0x%08x", status);
    return status;
}
