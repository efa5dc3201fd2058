// The audio link of an attached display: the formats it accepts, one
// audio link configuration per source (0 upstream, 1 intermediate, 2
// downstream; 3 all), and the link commands handed to the AV service.
// Its endpoint client publishes it to the host.
#pragma once
#include <stdint.h>

#include "display/av/interfaces/lyx_av_interface.h"
#include "display/av/link/lyx_av_link_data.h"

class LyxAVEPClient;
class LyxAVService;

class LyxAVAudioInterface : public LyxAVInterface {
    QUMB_DECLARE_CLASS(LyxAVAudioInterface)
public:
    explicit LyxAVAudioInterface(QumbDictionary* properties = nullptr) : LyxAVInterface(properties) {}
    // Keeps "AudioElements", "AudioChannelLayoutElements", "ProductAttributes" and "EDID UUID".
    bool init(QumbDictionary* properties) override;
    using LyxAVInterface::init;
    void free() override;
    bool handleStart(QumbService* provider) override;
    // The client, stopped before its provider, is let go: it holds the interface.
    void handleStop(QumbService* provider) override;

    // Commands 3 to 9 (no UpdateLink) for a source, or 2, 1 and 0 when 3.
    uint32_t runLinkCommand(uint32_t command, uint32_t source);
    // With the host's 32 bytes of audio link data.
    virtual uint32_t prepareLink(uint8_t* linkData, uint8_t source);
    virtual uint32_t startLink(uint8_t* linkData, uint8_t source);
    virtual uint32_t didStartLink(uint8_t* linkData, uint8_t source);
    virtual uint32_t willStopLink(uint8_t* linkData, uint8_t source);
    virtual uint32_t stopLink(uint8_t* linkData, uint8_t source);
    virtual uint32_t completeLink(uint8_t* linkData, uint8_t source);
    // The service's 32 bytes for a source.
    virtual uint32_t getLinkData(uint8_t* linkData, uint8_t source);
    virtual uint8_t getLinkStatus(uint32_t type, uint8_t source);
    virtual uint32_t getTransport(uint8_t location);
    uint32_t getLocation() override;
    uint32_t getUnit() override;
    virtual QumbObject* copyElements();
    virtual QumbObject* copyChannelLayoutElements();
    virtual QumbObject* copyProductAttributes();
    virtual QumbObject* copyEDIDUUID();
    // The status of the service's latency query for 32 bytes of audio link data.
    virtual uint32_t getDataLatency(uint8_t* input);
    // The same for a source's current link data; 0 for a source above 2.
    uint32_t getSourceDataLatency(uint32_t source);

    void setFormat(uint32_t value, uint32_t source) { set(&LyxAVAudioLinkData::Format, value, source); }
    void setLinkSampleRate(uint32_t value, uint32_t source) { set(&LyxAVAudioLinkData::LinkSampleRate, value, source); }
    void setSampleSize(uint32_t value, uint32_t source) { set(&LyxAVAudioLinkData::SampleSize, value, source); }
    void setChannelCount(uint32_t value, uint32_t source) { set(&LyxAVAudioLinkData::ChannelCount, value, source); }
    void setSpeakerAllocation(uint32_t value, uint32_t source) {
        set(&LyxAVAudioLinkData::speakerAllocation, value, source);
    }
    uint32_t getFormat(uint32_t source) const { return get(&LyxAVAudioLinkData::Format, source, 0); }
    uint32_t getLinkSampleRate(uint32_t source) const { return get(&LyxAVAudioLinkData::LinkSampleRate, source, 0); }
    uint32_t getSampleSize(uint32_t source) const { return get(&LyxAVAudioLinkData::SampleSize, source, 0); }
    uint32_t getChannelCount(uint32_t source) const { return get(&LyxAVAudioLinkData::ChannelCount, source, 0); }
    uint32_t getSpeakerAllocation(uint32_t source) const {
        return get(&LyxAVAudioLinkData::speakerAllocation, source, 0xffffffffu);
    }

protected:
    uint32_t runLinkCommandInternal(uint32_t command, uint32_t source);
    uint32_t withData(uint32_t command, const uint8_t* data, uint32_t source, bool mustMatch);
    void set(uint32_t LyxAVAudioLinkData::*field, uint32_t value, uint32_t source) {
        if (source <= 2) links_[source].data.audio.*field = value;
    }
    uint32_t get(uint32_t LyxAVAudioLinkData::*field, uint32_t source, uint32_t fallback) const {
        return source <= 2 ? links_[source].data.audio.*field : fallback;
    }

    LyxAVService* service_ = nullptr;
    LyxAVLinkRecord links_[3] = {};
    QumbObject* elements_ = nullptr;
    QumbObject* layouts_ = nullptr;
    QumbObject* product_ = nullptr;
    QumbObject* uuid_ = nullptr;
    LyxAVEPClient* client_ = nullptr;
};
