// One sink attached to an AV controller's port: the device half of every
// link step (the pixel clock filled in, the clients told before and after,
// the events recorded), the sink's eight info-frame slots, and forwarders
// to the controller.
#pragma once
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

class LyxAVController;
class LyxAVEPClient;
class LyxAVEventLog;
class QumbData;

enum : uint32_t {
    kLyxAVMessageLinkStarting = 0xe0115000,
    kLyxAVMessageLinkStarted = 0xe0115001,
    kLyxAVMessageLinkUpdating = 0xe0115002,
    kLyxAVMessageLinkUpdated = 0xe0115003,
    kLyxAVMessageLinkStopping = 0xe0115004,
    kLyxAVMessageLinkStopped = 0xe0115005,
};

// A video link whose pixel clock is 0 gets the one its totals and refresh give.
void LyxAVFillPixelClock(LyxAVLinkRecord* link);

class LyxAVDevice : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVDevice)
public:
    using LinkEventCallback = void (*)(void* context, LyxAVDevice* device, uint64_t reference);
    explicit LyxAVDevice(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    // Lets the endpoint client go: it holds the device.
    void stop(QumbService* provider) override;
    void free() override;
    void message(uint32_t type, void* argument, QumbService* sender) override;

    virtual bool handleStart(QumbService* provider) { return true; }
    virtual LyxAVEventLog* createEventLog();
    // The client that publishes the device to the host, into `client_`.
    virtual bool createEndpointClient();
    LyxAVController* getController() const { return controller_; }
    virtual uint32_t getLocation();
    virtual uint64_t getUnit();
    virtual uint32_t validateLink(LyxAVLinkRecord* link);
    virtual uint32_t prepareLink(LyxAVLinkRecord* link);
    virtual uint32_t startLink(LyxAVLinkRecord* link);
    virtual uint32_t didStartLink(LyxAVLinkRecord* link);
    virtual uint32_t updateLink(LyxAVLinkRecord* link);
    virtual uint32_t willStopLink(LyxAVLinkRecord* link);
    virtual uint32_t stopLink(LyxAVLinkRecord* link);
    virtual uint32_t completeLink(LyxAVLinkRecord* link);
    virtual void setLinkEventCallback(LinkEventCallback function, void* context, uint64_t reference);
    virtual void notifyLinkEvent();
    virtual uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) {
        return kQumbUnsupported;
    }
    virtual uint32_t ddcWrite(uint32_t address, uint32_t offset, const uint8_t* buffer, uint32_t length) {
        return kQumbUnsupported;
    }
    // 128 bytes at DDC address 50h from offset block x 128, as a new data object.
    virtual uint32_t copyEDIDBlock(uint32_t block, QumbData** out);
    virtual uint32_t storeInfoFrame(const LyxAVInfoFrameRecord& frame);
    virtual uint32_t clearInfoFrameSlot(uint32_t type);
    virtual uint32_t getInfoFrame(LyxAVInfoFrameRecord* frame);
    LyxAVEventLog* eventLog() const { return eventLog_; }
    LyxAVEPClient* endpointClient() const { return client_; }

    virtual bool isReady();
    QumbObject* getCompanion() const { return companion_; }
    // Keeps the object, releasing the one before.
    virtual void setCompanion(QumbObject* object);
    // The controller's transport whatever the location; `out` gets 0.
    virtual uint32_t getTransport(uint32_t location, uint32_t* out);
    virtual uint32_t getActiveLinkMask();
    virtual bool isLinkActive(uint32_t type);
    virtual uint32_t getLinkData(uint32_t type, LyxAVLinkRecord* out);
    virtual bool isCECEnabled();
    virtual uint32_t getPower(bool* out);
    // The controller's (0xe00002d7 without one).
    virtual uint32_t updateAudioLink(const LyxAVLinkRecord* link);
    virtual uint32_t setInfoFrame(const LyxAVInfoFrameRecord& frame);
    virtual uint32_t clearInfoFrame(const LyxAVInfoFrameRecord& frame);
    virtual uint32_t getDisplayAsleep(bool* out);
    // The sink's audio data latency for an audio link record (the record
    // may be written); unsupported here.
    virtual uint32_t getDataLatency(LyxAVLinkRecord*) { return kQumbUnsupported; }
    // The 32-byte value the transport keeps for its link; zeros here.
    virtual void copyLinkValue(uint8_t out[32]);
    // Location 1 has none, 2 is the controller's, 3 what both allow.
    virtual void copyLinkCapabilities(uint32_t location, LyxAVLinkCapabilities* out);
    QumbDictionary* copyInfoFramesDictionary();

protected:
    uint32_t gated(const std::function<uint32_t()>& body);
    void post(uint32_t message, uint32_t linkType);
    uint32_t stepGated(LyxAVLinkRecord* link, uint32_t before, uint32_t after, uint32_t command,
                       uint32_t (LyxAVController::*step)(QumbService*, const LyxAVLinkRecord*));

    LyxAVLogState log_;
    LyxAVController* controller_ = nullptr;
    LyxAVEventLog* eventLog_ = nullptr;
    QumbArray* registerSets_ = nullptr;
    LinkEventCallback callback_ = nullptr;
    void* callbackContext_ = nullptr;
    uint64_t callbackReference_ = 0;
    LyxAVInfoFrameRecord slots_[8] = {};
    QumbObject* companion_ = nullptr;
    LyxAVEPClient* client_ = nullptr;
    void publishLink();
};
