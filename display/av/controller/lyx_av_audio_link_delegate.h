// The object an AV controller hands the audio half of its links to. The
// transmitter supplies the concrete delegate; this base fixes what the
// controller calls and keeps one context, the controller it serves (not
// retained: the controller clears it before it lets the delegate go).
#pragma once
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

class LyxAVAudioLinkDelegate : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVAudioLinkDelegate)
public:
    explicit LyxAVAudioLinkDelegate(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    // Takes the controller class's log level and mask.
    bool init(QumbDictionary* properties) override;
    using QumbService::init;

    QumbObject* getContext() const { return context_; }
    virtual uint32_t setContext(QumbObject* context) {
        context_ = context;
        return 0;
    }

    // One audio configuration of a device, for each step of its link.
    virtual uint32_t validateLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t prepareLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t startLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t didStartLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t willStopLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t stopLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t completeLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    // Whether an audio link runs to the device, and its configuration.
    virtual bool getLinkStatus(QumbService* controller, QumbService* device) = 0;
    virtual uint32_t getLinkData(QumbService* controller, QumbService* device, LyxAVAudioLinkData* out) = 0;
    virtual uint32_t getDataLatency(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual uint32_t getChannelCount(QumbService* controller, QumbService* device) = 0;
    virtual uint32_t getLinkValue(uint64_t value, uint64_t* out) {
        if (!out) return kQumbBadArgument;
        *out = value;
        return 0;
    }

protected:
    LyxAVLogState log_;
    QumbObject* context_ = nullptr;
};
