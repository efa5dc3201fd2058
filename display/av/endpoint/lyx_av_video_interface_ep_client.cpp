#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"

#include <string.h>

#include "display/av/interfaces/lyx_av_video_interface.h"

QUMB_DEFINE_CLASS(LyxAVVideoInterfaceEPClient, LyxAVEPClient)

namespace {

LyxAVVideoInterface* vi(LyxAVEPClient* c) { return static_cast<LyxAVVideoInterfaceEPClient*>(c)->videoInterface(); }
void put(LyxAVEPMessage* m, uint32_t at, uint32_t value) { memcpy(m->payload() + at, &value, 4); }
uint32_t get(LyxAVEPMessage* m, uint32_t at) {
    uint32_t value;
    memcpy(&value, m->payload() + at, 4);
    return value;
}
uint64_t get64(LyxAVEPMessage* m, uint32_t at) {
    uint64_t value;
    memcpy(&value, m->payload() + at, 8);
    return value;
}
LyxAVVideoLinkData* linkData(LyxAVEPMessage* m) { return reinterpret_cast<LyxAVVideoLinkData*>(m->payload()); }

template <uint32_t Command>
void bySource(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 272, vi(c)->runLinkCommand(Command, m->payload()[256]));
}

void prepareWithData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVVideoLinkData data;
    memcpy(&data, linkData(m), sizeof data);
    uint32_t status = vi(c)->prepareLink(&data, m->payload()[256]);
    memcpy(linkData(m), &data, sizeof data);
    put(m, 272, status);
}

template <uint32_t (LyxAVAbstractVideoInterface::*Step)(const LyxAVVideoLinkData*, uint32_t)>
void withData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxAVVideoLinkData data;
    memcpy(&data, linkData(m), sizeof data);
    put(m, 272, (vi(c)->*Step)(&data, m->payload()[256]));
}

void getLinkData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint8_t data[256] = {};
    uint32_t status = vi(c)->getLinkData(data, m->payload()[272]);
    memcpy(m->payload(), data, sizeof data);
    put(m, 256, status);
}

void getLinkStatus(LyxAVEPClient* c, LyxAVEPMessage* m) {
    bool up = vi(c)->getLinkStatus(get(m, 32), m->payload()[48]);
    put(m, 16, 0);
    put(m, 0, 0);
    m->payload()[0] = up ? 1 : 0;
}

void getTransport(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 16, vi(c)->getTransport(m->payload()[32]));
    put(m, 0, 0);
}

void setLinkMode(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 32, vi(c)->setLinkMode(m->payload()[16], m->payload()[0]));
}

// The test mode takes the link mode's payload and reaches the test-mode setter.
void setTestMode(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 32, vi(c)->setTestMode(m->payload()[16], m->payload()[0]));
}

void setTimingElement(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 32, vi(c)->setTimingElement(get64(m, 16), m->payload()[0]));
}

void setColorElement(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 32, vi(c)->setColorElement(get64(m, 16), m->payload()[0]));
}

void unsupportedFirst(LyxAVEPClient*, LyxAVEPMessage* m) { put(m, 0, kQumbUnsupported); }
void unsupportedSecond(LyxAVEPClient*, LyxAVEPMessage* m) { put(m, 16, kQumbUnsupported); }

void setScreenVirtualTemperature(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 0, vi(c)->setScreenVirtualTemperature(get(m, 16)));
}

template <QumbObject* (LyxAVAbstractVideoInterface::*Copy)() const>
void copyCommand(LyxAVEPClient* c, LyxAVEPMessage* m) {
    QumbObject* object = (vi(c)->*Copy)();
    put(m, 16, LyxAVCopySerializedObject(m, object));
    qumb_release(object);
}

}  // namespace

const LyxAVEPCommandEntry kLyxAVVideoInterfaceCommands[kLyxAVVideoInterfaceCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {bySource<3>, 288, "PrepareLink"},
    {bySource<4>, 288, "StartLink"},
    {bySource<5>, 288, "DidStartLink"},
    {bySource<7>, 288, "WillStopLink"},
    {bySource<8>, 288, "StopLink"},
    {bySource<9>, 288, "CompleteLink"},
    {prepareWithData, 288, "PrepareLinkWithData"},
    {withData<&LyxAVAbstractVideoInterface::startLink>, 288, "StartLinkWithData"},
    {withData<&LyxAVAbstractVideoInterface::didStartLink>, 288, "DidStartLinkWithData"},
    {withData<&LyxAVAbstractVideoInterface::willStopLink>, 288, "WillStopLinkWithData"},
    {withData<&LyxAVAbstractVideoInterface::stopLink>, 288, "StopLinkWithData"},
    {withData<&LyxAVAbstractVideoInterface::completeLink>, 288, "CompleteLinkWithData"},
    {getLinkData, 288, "GetLinkData"},
    {getLinkStatus, 64, "GetLinkStatus"},
    {getTransport, 48, "GetTransport"},
    {setLinkMode, 48, "SetLinkMode"},
    {setTestMode, 48, "SetTestMode"},
    {setTimingElement, 48, "SetTimingElement"},
    {setColorElement, 48, "SetColorElement"},
    {unsupportedFirst, 32, "SetRotation"},
    {unsupportedSecond, 32, "SetBounds"},
    {unsupportedFirst, 32, "SetColorDitherRemoval"},
    {setScreenVirtualTemperature, 32, "SetScreenVirtualTemperature"},
    {copyCommand<&LyxAVAbstractVideoInterface::copyTimingElementsObject>, 48, "CopyTimingElements"},
    {copyCommand<&LyxAVAbstractVideoInterface::copyColorElementsObject>, 48, "CopyColorElements"},
    {copyCommand<&LyxAVAbstractVideoInterface::copyDisplayAttributesObject>, 48, "CopyDisplayAttributes"},
};

bool LyxAVVideoInterfaceEPClient::start(QumbService* provider) {
    interface_ = qumb_cast<LyxAVVideoInterface>(provider);
    if (!interface_) return false;
    return startClient(provider, kLyxAVVideoInterfaceCommands, kLyxAVVideoInterfaceCommandCount, this);
}

uint32_t LyxAVVideoInterfaceEPClient::getLocation() { return interface_ ? interface_->getLocation() : 0; }
uint64_t LyxAVVideoInterfaceEPClient::getUnit() { return interface_ ? interface_->getUnit() : 0; }
