// The wrap around one DisplayPort transmitter block ("DP_TX_WRAP"): it
// powers and resets the block through the power manager for the nubs
// below it (the block stays powered while any nub holds it), keeps the
// pixel-clock limit, parses the block's boot arguments under its prefix,
// guards register accesses made while the block is off, and, where the
// block's line is shared, fans the interrupt out to the registered
// controllers. Power requests and client-list changes run on the device's
// own workloop "lyxav", which the nubs and controllers below share.
#pragma once
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

class CorvaneLyxDPTXRootNub;
class CorvaneLyxDPTXNub;
class LyxExpert;
class QumbInterruptEventSource;
struct LyxAVLinkRecord;
struct LyxAVVideoLinkData;

// A client of the shared interrupt: its handler runs on the workloop.
class CorvaneLyxDPTXInterruptClient {
public:
    virtual void sharedInterruptOccurred() = 0;

protected:
    ~CorvaneLyxDPTXInterruptClient() = default;
};

class CorvaneLyxDPTX : public QumbService {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTX)
public:
    static constexpr uint32_t kPowerOn = 15;
    static constexpr uint32_t kMaxSharedClients = 8;

    explicit CorvaneLyxDPTX(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;

    virtual uint32_t getRegisterWindowSize() { return 0; }
    virtual uint32_t getDefaultMaxPixelClock() { return 0xFFFFFFFFu; }
    virtual uint32_t getNubLinkMode(CorvaneLyxDPTXNub*) { return 2; }
    virtual uint32_t getPixelsPerVideoClock(const LyxAVVideoLinkData*) { return 2; }
    virtual uint32_t getPixelClockLimit() { return pixelClockLimit_; }
    virtual void setPixelClockLimit(uint32_t limit);
    virtual bool setupCalibration(CorvaneLyxDPTXRootNub* root);
    virtual uint32_t powerOnNub(CorvaneLyxDPTXNub* nub);
    virtual uint32_t powerOffNub(CorvaneLyxDPTXNub* nub);
    virtual uint32_t setDeviceClockAndPowerEnabled(bool enable);
    virtual uint32_t pmgrResetDevice();
    virtual uint32_t validateLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link);
    virtual uint32_t prepareLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link);
    virtual uint32_t startLink(CorvaneLyxDPTXNub*, const LyxAVLinkRecord*) { return 0; }
    virtual uint32_t didStartLink(CorvaneLyxDPTXNub*, const LyxAVLinkRecord*) { return 0; }
    virtual uint32_t willStopLink(CorvaneLyxDPTXNub*, const LyxAVLinkRecord*) { return 0; }
    virtual uint32_t stopLink(CorvaneLyxDPTXNub*, const LyxAVLinkRecord*) { return 0; }
    virtual uint32_t completeLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link);
    virtual void updateLinkRateDependentShadowRegisters(uint32_t, bool) {}
    virtual bool supportsALPM() { return false; }
    virtual bool supportsDSC();
    virtual uint32_t getConnectionMode(CorvaneLyxDPTXNub*) { return 2; }
    virtual bool isCIOConnection(CorvaneLyxDPTXNub*) { return false; }
    virtual bool usesSharedInterrupt();
    virtual uint32_t registerForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client);
    virtual uint32_t unregisterForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client);
    virtual uint32_t setPowerGated(CorvaneLyxDPTXNub* nub, uint32_t state);
    virtual bool isEmbeddedDisplay();
    virtual uint32_t nubSupportsHPD(CorvaneLyxDPTXNub*) { return 0; }
    virtual uint32_t variantConstant() { return 0; }
    // Connections of a core to a Kvt port (the CIO wrapper's).
    virtual uint32_t validateConnection(CorvaneLyxDPTXNub*, uint64_t) { return 0; }
    virtual uint32_t connectTo(CorvaneLyxDPTXNub*, uint64_t) { return 0; }
    virtual uint32_t bringConnectionUp(CorvaneLyxDPTXNub*) { return 0; }
    virtual uint32_t takeConnectionDown(CorvaneLyxDPTXNub*) { return 0; }
    // ALPM (the low-power wrapper's).
    struct ALPMData {
        uint32_t wakeupLines, wakeupCRSymbols, wakeEQPatternSymbols, alpmDelayLinesAfterActive;
    };
    virtual const ALPMData* getALPMData() { return nullptr; }
    virtual void enableALPMSequencer(bool /*slaveMode*/) {}
    virtual void disableALPMSequencer() {}

    // A boot argument named "<prefix>-<name>" ("-<prefix><name>" for a name
    // that begins with '-'); the value is stored only when it is present.
    bool parse_boot_argn(const char* name, void* out, int size);
    uint32_t readReg32(uint64_t offset);
    void orReg32(uint64_t offset, uint32_t bits);
    void setBitsInReg32(uint64_t offset, uint32_t shift, uint32_t mask, uint32_t value);
    uint32_t validateVideoClock(CorvaneLyxDPTXNub* nub, const LyxAVVideoLinkData* data, uint32_t logMask);

    CorvaneLyxDPTXRootNub* rootNub() const { return root_; }
    uint32_t powerMask() const { return powerMask_; }
    uint32_t sharedClientCount() const { return clientCount_; }
    static uint32_t nubPowerBit(CorvaneLyxDPTXNub* nub);

protected:
    void checkAccess(uint64_t offset, const char* method);
    void publishLimit();
    void sharedInterruptAction();

    LyxAVLogState log_;
    CorvaneLyxDPTXRootNub* root_ = nullptr;
    LyxExpert* expert_ = nullptr;
    QumbDictionary* timings_ = nullptr;
    QumbArray* registerSets_ = nullptr;
    QumbWorkloop* loop_ = nullptr;
    QumbInterruptEventSource* interrupt_ = nullptr;
    // The shared interrupt's clients; changed and walked only on the workloop.
    CorvaneLyxDPTXInterruptClient* clients_[kMaxSharedClients] = {};
    uint32_t clientCount_ = 0;
    uint32_t pixelClockLimit_ = 0;
    uint32_t powerMask_ = 0;
    const char* prefix_ = "corvanedptx";
};
