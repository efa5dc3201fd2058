// Audio over the transmitter's link. The abstract delegate gives every
// link operation a gated body that runs an overridable handler and then
// tells the wrap about the link; the concrete one programs the core's
// audio: the IEC 60958 channel status, Maud and Naud, the channel count
// and mapping, the high-bit-rate mode, and a stop that checks the FIFO
// drained. The controller creates it for every core but the internal
// panel's and calls it for links of type audio.
#pragma once
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/log/lyx_av_log.h"
#include "display/dp/link/lyx_dp_training_data.h"
#include "display/runtime/service/qumb_service.h"

class CorvaneLyxDPTXNub;

// The public operations, latency aside, are not virtual; a subclass changes behaviour by
// overriding the handle methods. computeDataLatency is the one pure virtual here, so a concrete
// delegate must supply it while every other hook has a default.
class CorvaneLyxDPTXAbstractAudioLinkDelegate : public QumbService {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXAbstractAudioLinkDelegate)
public:
    explicit CorvaneLyxDPTXAbstractAudioLinkDelegate(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    void stop(QumbService* provider) override;

    uint32_t validateLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t prepareLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t startLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t didStartLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t willStopLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t stopLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    uint32_t completeLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio);
    bool getLinkStatus(QumbService* controller, QumbService* device);
    uint32_t getLinkData(QumbService* controller, QumbService* device, LyxAVAudioLinkData* out);
    uint32_t getChannelCount(QumbService* controller, QumbService* device);
    // This goes straight to the subclass without passing through run or gated, and drops the
    // controller argument. An implementation must therefore not count on this call to take the
    // gate for it.
    uint32_t getDataLatency(QumbService*, QumbService* device, const LyxAVAudioLinkData& audio) {
        return computeDataLatency(device, audio);
    }

    virtual uint32_t computeDataLatency(QumbService* device, const LyxAVAudioLinkData& audio) = 0;
    virtual bool initWithNub(CorvaneLyxDPTXNub* nub, QumbDictionary* properties);
    virtual uint32_t initAudio() { return 0; }
    virtual uint32_t quiesceAudio() { return 0; }
    using Handler = uint32_t (CorvaneLyxDPTXAbstractAudioLinkDelegate::*)(QumbService*, QumbService*,
                                                                          const LyxAVAudioLinkData&);
    // The seven handlers return 0 by default, so a step that a subclass leaves alone counts as
    // done. They share the signature of Handler, and an override must keep it to be reachable
    // through such a pointer.
    virtual uint32_t handleValidateLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handlePrepareLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handleStartLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handleDidStartLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handleWillStopLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handleStopLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    virtual uint32_t handleCompleteLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) { return 0; }
    // This hook also takes the link training result, so it does not fit Handler and has no Step of
    // its own.
    virtual uint32_t programAudioTiming(QumbService*, QumbService*, const LyxAVAudioLinkData&,
                                        const LyxDPLinkTrainingData&) {
        return 0;
    }

protected:
    // One value for each handle method, in the order of a link's life from validation to
    // completion. A new step needs a value here as well as a handler.
    enum class Step { kValidate, kPrepare, kStart, kDidStart, kWillStop, kStop, kComplete };
    uint32_t run(Step step, const char* name, QumbService* controller, QumbService* device,
                 const LyxAVAudioLinkData& audio);
    // The body takes no arguments and returns only a 32-bit status, so anything else it works on
    // or produces has to be captured.
    uint32_t gated(const std::function<uint32_t()>& body);

    LyxAVLogState log_;
    // Null from construction on; code that can run before initWithNub has to expect that.
    CorvaneLyxDPTXNub* _nub = nullptr;
    // Held by value and zeroed at construction, so it does not depend on how long a caller's link
    // data lives.
    LyxAVAudioLinkData _audioLinkData = {};
};

// Only validate, start, stop and complete are overridden among the link steps. Prepare, did-start
// and will-stop keep the base handlers that return 0.
class CorvaneLyxDPTXAudioLinkDelegate : public CorvaneLyxDPTXAbstractAudioLinkDelegate {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXAudioLinkDelegate)
public:
    explicit CorvaneLyxDPTXAudioLinkDelegate(QumbDictionary* properties = nullptr)
        : CorvaneLyxDPTXAbstractAudioLinkDelegate(properties) {}
    bool start(QumbService* provider) override;
    uint32_t computeDataLatency(QumbService* device, const LyxAVAudioLinkData& audio) override;
    uint32_t initAudio() override;
    uint32_t quiesceAudio() override;
    uint32_t handleValidateLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) override;
    uint32_t handleStartLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) override;
    uint32_t handleStopLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) override;
    uint32_t handleCompleteLink(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio) override;
    uint32_t programAudioTiming(QumbService* controller, QumbService* device, const LyxAVAudioLinkData& audio,
                                const LyxDPLinkTrainingData& training) override;
    // The 24-byte IEC 60958-3 consumer channel status of a link.
    static void buildChannelStatus(const LyxAVAudioLinkData& audio, uint8_t* status24);

private:
    uint32_t reg(uint32_t offset);
    void setReg(uint32_t offset, uint32_t value);
    // Read-modify-write of one bit field. The mask is given in register position, the value
    // unshifted: shift 4, mask 0xF0 and value 3 clear bits 4 to 7 and set 0x30. The value is not
    // masked, so it must fit; 0x13 would also set bit 8. The read and the write are separate
    // accesses, so callers must not interleave on one register.
    void field(uint32_t offset, uint32_t shift, uint32_t mask, uint32_t value) {
        setReg(offset, (reg(offset) & ~mask) | (value << shift));
    }
    uint8_t _checkAudioDrain = 0;
    bool _highBitRate = false;  // of the link being started
};
