// The audio interface of an attached display as its endpoint client calls
// it. Its own behaviour comes with the AV interfaces; until then every
// operation answers "unsupported" and every copy nothing.
#pragma once
#include <stdint.h>

#include "display/runtime/service/qumb_service.h"

class LyxAVAudioInterface : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVAudioInterface)
public:
    explicit LyxAVAudioInterface(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    // `linkData` is the first 32 bytes of a link record.
    virtual uint32_t prepareLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t startLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t didStartLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t willStopLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t stopLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t completeLink(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint32_t getLinkData(uint8_t* linkData, uint8_t source) { return kQumbUnsupported; }
    virtual uint8_t getLinkStatus(uint32_t type, uint8_t source) { return 0; }
    virtual uint32_t getTransport(uint8_t location) { return 0; }
    virtual QumbObject* copyElements() { return nullptr; }
    virtual QumbObject* copyChannelLayoutElements() { return nullptr; }
    virtual QumbObject* copyProductAttributes() { return nullptr; }
    virtual QumbObject* copyEDIDUUID() { return nullptr; }
    virtual uint32_t getDataLatency(uint8_t* input) { return 0; }
};
