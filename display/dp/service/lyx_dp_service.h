// The DisplayPort service of one external sink: it trains the main link
// (clock recovery, then channel equalisation, with rate and lane-count
// fallbacks and whole retries), keeps it honest (link checks on status
// changes, retraining), answers the sink's interrupts and automated test
// requests, and copies the sink's EDID with checksum retries.
#pragma once
#include "display/av/service/lyx_av_service.h"
#include "display/dp/link/lyx_dp_training_data.h"

class LyxAVEPClient;
class LyxDPDevice;

constexpr uint32_t kLyxDPTrainOptionForce = 0x10000;
constexpr uint32_t kLyxDPTrainOptionFast = 0x20000;
constexpr uint32_t kLyxDPTrainOptionRetrain = 0x40000;
constexpr uint32_t kLyxDPStatusNoBandwidth = 0xe00002ec;
constexpr uint32_t kLyxDPStatusInternal = 0xe00002c9;
enum : uint32_t {
    kLyxDPMessageTrainingStarting = 0xe0115100,
    kLyxDPMessageTrainingFinished = 0xe0115101,
    kLyxDPMessageUpdateModeEntered = 0xe0115104,
    kLyxDPMessageUpdateModeLeft = 0xe0115105,
};
enum : uint8_t { kLyxDPTestAck = 1, kLyxDPTestNak = 2, kLyxDPTestEdidChecksumWrite = 4 };

class LyxDPService : public LyxAVService {
    QUMB_DECLARE_CLASS(LyxDPService)
public:
    explicit LyxDPService(QumbDictionary* properties = nullptr) : LyxAVService(properties) {}
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;
    void message(uint32_t type, void* argument, QumbService* sender) override;
    // A terminating service's video link is gone for anyone waiting on it,
    // and no interface restart is left to run.
    void willTerminate(QumbService* provider) override;
    LyxAVEventLog* createEventLog() override;
    LyxDPDevice* dpDevice() const { return dpDevice_; }
    LyxAVEPClient* endpointClient() const { return client_; }
    LyxAVEPClient* avEndpointClient() const { return avClient_; }

    // Training.
    virtual uint32_t trainLink(const LyxDPLinkTrainingData* data, uint32_t options);
    uint8_t reduceLinkRate(uint8_t rate);
    uint32_t reduceLaneCount(uint32_t count);
    bool isLinkRateValid(uint32_t rate);
    bool isLaneCountValid(uint32_t count);
    static uint8_t getNextLowerLinkRate(uint8_t rate);
    // The link's (sink and transmitter) lane limits.
    virtual uint32_t getMinLaneCount();
    virtual uint32_t getMaxLaneCount();
    virtual LyxDPDriveSetting getMinimumDriveSettings(uint32_t) { return {0, 0}; }
    virtual void linkTrainingStarting(const LyxDPLinkTrainingData* data, uint32_t options);
    virtual void linkTrainingDidFinish(uint32_t status, const LyxDPLinkTrainingData* data, uint32_t options);
    // Scrambled for TPS4 and for none.
    uint32_t setTrainingPattern(uint32_t pattern, const LyxDPDriveSetting* drive, uint32_t count);
    const LyxDPLinkTrainingData& currentTrainingData() const { return current_; }
    uint32_t crIterations() const { return crIterations_; }
    uint32_t eqIterations() const { return eqIterations_; }
    uint32_t crEvaluations() const { return crEvaluations_; }

    // Link checks and the link operations.
    uint32_t checkLink(bool* stable);
    virtual uint32_t handleCheckLink(bool* stable);
    virtual bool skipCheckLink();
    void checkLaneStatusOccurred();
    uint32_t retrainLink(const LyxDPLinkTrainingData* data);
    uint32_t prepareLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t startLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t stopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t readDPCD(uint32_t address, void* buffer, uint32_t length, uint32_t retryBudgetMs = 500);
    uint32_t writeDPCD(uint32_t address, const void* buffer, uint32_t length, uint32_t retryBudgetMs = 500);
    void updateVideoLinkStatus();
    uint32_t alignmentStatusFailures() const { return alignmentFailures_; }
    bool linkRetrained() const { return linkRetrained_; }
    uint32_t videoLinkSynchronizedStatus() const { return videoSyncStatus_; }

    // Trains the link first when no video runs (forced until it was
    // retrained once), then validates the timing and audio elements.
    uint32_t validateElements() override;
    // Whether the link carries the colorimetry packet (the device's answer for the link).
    virtual bool supportsVSCColorimetry();
    // A video link against the downstream port's maximum rate, and its
    // colour against what the link can signal.
    uint32_t checkVideoLinkRate(const LyxAVLinkRecord* link, bool isVirtual, uint32_t options);

    // Sink interrupts and automated tests.
    void deviceInterrupt();
    virtual void handleIRQ();
    virtual void handleDeviceServiceIRQ();
    virtual void handleIRQStatusUpdated();
    virtual void handleIRQRemoteCommand();
    virtual void handleIRQAutomatedTest();
    virtual void handleIRQSinkSpecific();
    virtual void acknowledgeIRQ(uint8_t bits);
    virtual uint32_t handleTestRequestLink(uint8_t* response);
    virtual uint32_t handleTestRequestPattern(uint8_t* response);
    virtual uint32_t handleTestRequestEDID(uint8_t* response, uint8_t* checksum);
    virtual uint32_t handleTestRequestPhy(uint8_t* response);
    void processSinkCountOccurred();
    virtual void handleSinkCountChanged(uint32_t oldCount, uint32_t newCount);
    uint32_t sinkCount() const { return sinkCount_; }
    bool irqDispatchSuspended() const { return irqDispatchSuspended_; }

    // CEC through the link: the plain service has none.
    virtual bool supportsCEC() { return false; }
    bool isCECAvailable();
    // The CEC interface, when CEC is available (0xe00002d9 / 0xe00002d8 when it cannot be attached / started).
    uint32_t publishCECInterface();
    class LyxDPCECInterface* cecInterface() const {
        return cecInterface_;
    }
    uint32_t setCECHPDStatus(bool plugged);
    // Also the interface property "Physical Address", most significant byte first.
    uint32_t setPhysicalAddress(uint16_t address) override;
    // From HARDWARE_REVISION and the firmware revision registers (the branch's for a branch).
    uint32_t getHardwareRevisionMajor(uint32_t* out);
    uint32_t getHardwareRevisionMinor(uint32_t* out);
    uint32_t getFirmwareRevisionMajor(uint32_t* out);
    uint32_t getFirmwareRevisionMinor(uint32_t* out);
    virtual uint32_t setCECAddressMask(uint16_t) { return kQumbUnsupported; }
    virtual uint32_t sendCEC(const uint8_t*, uint8_t) { return kQumbUnsupported; }
    virtual uint32_t enableCECMessages() { return kQumbUnsupported; }
    virtual uint32_t disableCECMessages() { return kQumbUnsupported; }
    // Hands a received frame (a 17-byte record) to the CEC interface, when there is one.
    virtual void receiveCEC(const uint8_t* message);

    // Source identification at start: a sink that must know its source
    // gets the source's OUI at 300h, then its capabilities are read anew.
    virtual bool shouldIdentifySource() { return false; }
    virtual uint32_t writeSourceOUI();
    // A subclass's checks of its sink before anything is published; 0 goes on.
    virtual uint32_t checkStartConditions() { return 0; }

    // EDID.
    uint32_t copyEDID(QumbData** out) override;
    virtual uint32_t readEDIDBlock(uint32_t block, QumbData** out);

protected:
    // The device hears of the start; a real (not virtual) video link then
    // clears the sink's DSC error status.
    uint32_t deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t setPower(bool on) override;
    // Not while training or changing interfaces, nor while any source runs a link.
    bool isTransmitterIdle() override;
    // A woken display gets its interfaces back when a sink is there and they went.
    uint32_t wakeTransport() override;
    uint32_t transportValidateLink(LyxAVLinkRequest* request, uint32_t location, bool skipSinkLimits) override;
    virtual bool getTiledDisplayLinkFlag() { return false; }
    uint32_t deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) override;
    // Writes nothing while the sink is being updated.
    uint32_t ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) override;

private:
    struct Attempt;
    uint32_t getRevision(uint32_t sinkRegister, bool high, uint32_t* out);
    QumbDictionary* copyRevision(bool hardware);
    QumbArray* copySymbolErrorCounts();
    QumbDictionary* copyFECErrorCounts();
    bool startParts(LyxDPDevice* device);
    uint32_t identifySource();
    void readNoVirtualAudio();
    bool publishServiceProperties();
    void publishSinkProperties();
    uint32_t trainLinkGated(const LyxDPLinkTrainingData* data, uint32_t options);
    uint32_t evaluateNeedForTraining(const LyxDPLinkTrainingData* data, uint32_t options,
                                     const LyxDPLinkTrainingData& max, LyxDPLinkTrainingData* out, bool* required);
    void getMaxTrainingData(LyxDPLinkTrainingData* out);
    uint32_t runLinkTrainingStateMachine(LyxDPLinkTrainingData* data, Attempt& attempt);
    uint32_t processStart(LyxDPLinkTrainingData* data, uint32_t* next);
    uint32_t processClockRecovery(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t* next);
    uint32_t processEQ(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t* next);
    uint32_t crFallback(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t leading);
    uint32_t eqFallback(LyxDPLinkTrainingData* data, Attempt& attempt, bool reduceLanes);
    void processAdjustmentRequest(const LyxDPDriveSetting* requests, uint32_t count, LyxDPDriveSetting* out);
    uint32_t retrainLinkGated(const LyxDPLinkTrainingData* data);
    uint32_t handleTestRequestPatternChecks(const uint8_t* t);
    void buildTestPatternLink(const uint8_t* t, LyxAVLinkRecord* link);
    uint32_t getEDIDBlock(uint32_t block, QumbData** out);

    LyxDPDevice* dpDevice_ = nullptr;
    LyxAVEPClient* client_ = nullptr;
    LyxAVEPClient* avClient_ = nullptr;
    LyxDPLinkTrainingData current_{};
    bool trainingInProgress_ = false;
    bool tiledDisplayLinkFlag_ = false;
    uint32_t crIterations_ = 0, eqIterations_ = 0, crEvaluations_ = 0;
    uint8_t crAttempts_ = 0, eqAttempts_ = 0;
    uint32_t sinkCount_ = 0;
    uint32_t alignmentFailures_ = 0;
    bool startLinkActive_ = false, prepareLinkActive_ = false;
    bool linkRetrained_ = false;
    uint32_t videoSyncStatus_ = 0;
    uint64_t videoSyncTimeoutUs_ = 0;
    bool irqDispatchSuspended_ = false;
    class LyxDPCECInterface* cecInterface_ = nullptr;  // the creation reference, let go at stop
    LyxAVAsyncEventSource* dpIrq_ = nullptr;
    LyxAVAsyncEventSource* sinkCountSource_ = nullptr;
    LyxAVAsyncEventSource* linkStatusSource_ = nullptr;
};
