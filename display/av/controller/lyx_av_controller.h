// The AV object of one display output: the devices of the attached sinks,
// the audio LPCM limits audio links are checked against, the audio half of
// every link (through the audio link delegate the transport supplies), the
// CEC enable, the display-asleep state and its notifications. The
// transmitter controllers fill the hardware side.
#pragma once
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

class LyxAVAudioLinkDelegate;
class LyxAVEventLog;
class LyxAVEPClient;

enum : uint32_t {
    kLyxAVMessageDeviceAdded = 0xe0115020,
    kLyxAVMessageDeviceRemoved = 0xe0115021,
    kLyxAVMessageDeviceNoResponse = 0xe0115022,
    kLyxAVMessageDeviceFailed = 0xe0115023,
    kLyxAVMessageDeviceDeferred = 0xe0115024,
};

struct LyxAVAudioLimits {
    uint32_t maxSampleRate, minSampleRate, maxSampleSize, minSampleSize, maxChannelCount, minChannelCount;
};

class LyxAVController : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVController)
public:
    explicit LyxAVController(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool init(QumbDictionary* properties) override;
    using QumbService::init;
    bool start(QumbService* provider) override;
    // Lets the endpoint client go: it holds the controller.
    void stop(QumbService* provider) override;
    void free() override;

    virtual bool handleStart(QumbService* provider) { return true; }
    // The audio link delegate: found at start (none in the base), told the
    // controller it serves, let go at stop.
    virtual bool openAuxiliaryProviders();
    virtual void closeAuxiliaryProviders();
    virtual LyxAVAudioLinkDelegate* findAudioLinkDelegate() { return nullptr; }
    virtual void releaseAudioLinkDelegate();
    // The delegate of upstream (source 0) audio; none elsewhere.
    LyxAVAudioLinkDelegate* getAudioLinkDelegate(uint32_t source) const { return source == 0 ? delegate_ : nullptr; }
    virtual LyxAVEventLog* createEventLog();
    // The client that publishes the controller to the host, into `client_`.
    virtual bool createEndpointClient();
    virtual bool addDevice(QumbService* device);
    virtual void removeDevice(QumbService* device);
    virtual bool containsDevice(const QumbObject* object);
    // Video always; audio when a delegate carries it.
    virtual bool supportsLinkType(QumbService* device, uint32_t type);
    virtual uint32_t getLocation() { return 0; }
    virtual uint64_t getUnit() { return 0; }
    virtual uint32_t getTransport() { return 0; }
    QumbArray* copyDevices();

    virtual uint32_t validateLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t prepareLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t startLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t didStartLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t updateLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t willStopLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t stopLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t stopLinkIfNeeded(QumbService* device, const LyxAVLinkRecord* link);
    // A bit per link type running to the device; the audio delegate's links.
    virtual uint32_t getActiveLinkMask(QumbService* device);
    virtual bool isLinkActive(QumbService* device, uint32_t type);
    virtual uint32_t getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out);
    // Audio links go to the delegate's update (unsupported there); others 0.
    virtual uint32_t updateAudioLink(QumbService* device, const LyxAVLinkRecord* link);
    virtual uint32_t setInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame);
    virtual uint32_t clearInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame);
    virtual void removeAllDevices();
    // A device's AUX transactions went unanswered, were deferred, or the
    // device did not start: told to the clients with the identifier the
    // device's companion holds (a number); nothing for a device without one.
    virtual void notifyDeviceNoResponse(QumbService* device);
    virtual void notifyDeviceDeferred(QumbService* device);
    virtual void notifyDeviceFailed(QumbService* device);
    virtual void forceHotPlugDetect();
    // True once the controller's workloop has run an empty action.
    virtual bool isReady();
    virtual bool supportsDSC() { return false; }
    virtual void copyDSCCapabilities(LyxAVLinkCapabilities* out) { *out = {}; }
    void copyDSCCapabilitiesIfSupported(LyxAVLinkCapabilities* out);
    virtual uint32_t getPower(bool*) { return kQumbUnsupported; }
    virtual uint32_t setPower(bool) { return kQumbUnsupported; }
    virtual uint32_t setVirtualDeviceMode(bool) { return kQumbUnsupported; }
    virtual bool participatesPowerManagement() { return false; }
    virtual uint8_t getDefaultPowerState() { return 0; }

    virtual uint32_t wakeDisplay();
    virtual uint32_t sleepDisplay();
    virtual uint32_t getDisplayAsleep(bool* out);
    bool isCECEnabled() const { return cecEnabled_; }
    const LyxAVAudioLimits& audioLimits() const { return limits_; }
    LyxAVEventLog* eventLog() const { return eventLog_; }
    LyxAVEPClient* endpointClient() const { return client_; }

protected:
    void post(uint32_t message, void* argument);
    void postDeviceNotification(uint32_t message, QumbService* device);
    uint32_t gated(const std::function<uint32_t()>& body);
    void setAudioLimits(QumbService* provider);
    bool publishSerializers();

    LyxAVLogState log_;
    QumbArray* devices_ = nullptr;
    uint32_t adding_ = 0;
    bool cecEnabled_ = false;
    bool displayAsleep_ = false;
    LyxAVEventLog* eventLog_ = nullptr;
    QumbArray* registerSets_ = nullptr;
    LyxAVAudioLimits limits_{48000, 48000, 24, 16, 8, 1};
    LyxAVEPClient* client_ = nullptr;
    LyxAVAudioLinkDelegate* delegate_ = nullptr;
    // The device whose audio link the delegate stopped and has not yet
    // completed (compared only, never used): a delegate reports such a
    // link active until its completion, and it must not be stopped twice.
    const QumbService* audioStopped_ = nullptr;
};
