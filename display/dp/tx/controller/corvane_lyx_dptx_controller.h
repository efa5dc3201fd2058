// The controller of one DisplayPort transmitter core: the AV controller of
// the attached sink's link, bound to the core's registers, its interrupt,
// its PHY port and its AUX engine. Everything it changes is changed under
// its workloop's gate (the wrap device's "lyxav"): public operations run
// their gated twins through runAction; the interrupt filter is the only
// code that runs in interrupt context. The AUX engine and the device
// lifecycle sleep with the gate released, so the interrupt action can
// complete a transaction and a second caller can queue behind the first.
#pragma once
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"

// Turns the link commands of the DisplayPort model into register writes in the core and calls on
// its physical port. Commands arrive through the operations inherited from LyxDPController, and
// events come back through handleInterrupt(), which finishes AUX transactions, sends pending PPS
// packets and starts device addition or removal through two event sources that cancel each other.
// Both directions share _device, _port, _powered and _laneCount, so a change to one of these
// alters what later commands accept. A lane count raised from 0 has to be followed by a training
// or quality pattern, since that is when the port learns the count.
class CorvaneLyxDPTXAudioLinkDelegate;
class CorvaneLyxDPTXNub;
class LyxDPTXPort;
class LyxDPDevice;
class QumbServiceNotification;

// The second base lets the nub call this object when several cores share one interrupt line. With
// a line of its own, the controller uses _interruptSource instead.
class CorvaneLyxDPTXController : public LyxDPController, public CorvaneLyxDPTXInterruptClient {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXController)
public:
    // Only hands the properties to the base and touches no register. The member defaults describe
    // a core that is unpowered, has no port and no device, and runs 0 lanes.
    explicit CorvaneLyxDPTXController(QumbDictionary* properties = nullptr) : LyxDPController(properties) {}
    static bool controllerMatch(QumbService* provider);
    static QumbService* controllerCreate(QumbService* provider);

    // Start, providers and tear-down.
    bool handleStart(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void willTerminate(QumbService* provider) override;
    void handleClose(QumbService* client) override;
    void free() override;

    // Public operations (gated unless noted).
    uint32_t getPower(bool* out) override;
    uint32_t setPower(bool on) override;
    uint32_t readDPCD(QumbService* device, uint32_t address, void* buffer, uint32_t length,
                      uint32_t retryBudgetMs) override;
    uint32_t writeDPCD(QumbService* device, uint32_t address, const void* buffer, uint32_t length,
                       uint32_t retryBudgetMs) override;
    uint32_t readI2C(QumbService* device, uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override;
    uint32_t writeI2C(QumbService* device, uint32_t address, uint32_t offset, const uint8_t* buffer,
                      uint32_t length) override;
    uint32_t setVirtualDeviceMode(bool enable) override;
    uint32_t deviceConnected(QumbService* device, bool* out);
    uint32_t forceHotPlugDetectState();
    uint32_t setLaneMapping(uint32_t index);
    uint32_t getLaneMappingIndex(uint32_t* out);
    uint32_t setLinkRate(QumbService* device, uint32_t code) override;
    uint32_t getLinkRate(QumbService* device, uint32_t* out) override;
    // Link configuration.
    uint32_t setLaneCount(QumbService* device, uint32_t count) override;
    uint32_t getLaneCount(QumbService* device, uint32_t* out) override;
    uint32_t setTrainingPattern(QumbService* device, uint32_t pattern, bool scrambled) override;
    uint32_t getTrainingPattern(QumbService* device, uint32_t* out) override;
    uint32_t setQualityPattern(QumbService* device, uint32_t pattern, bool scrambled) override;
    uint32_t getQualityPattern(QumbService* device, uint32_t* out) override;
    uint32_t setEnhancedMode(QumbService* device, bool on) override;
    uint32_t getEnhancedMode(QumbService* device, bool* out) override;
    uint32_t setDownspread(QumbService* device, bool on) override;
    uint32_t getDownspread(QumbService* device, bool* out) override;
    uint32_t setFECReady(QumbService* device, bool on) override;
    uint32_t setFECEnabled(QumbService* device, bool on) override;
    uint32_t setFECSymbol(QumbService* device, uint32_t standard) override;
    uint32_t getFECEnabled(QumbService* device, bool* out) override;
    uint32_t setASSREnabled(QumbService* device, bool on) override;
    uint32_t getASSREnabled(bool* out);
    uint32_t getDriveSettings(QumbService* device, LyxDPDriveSetting* drive, uint32_t count) override;
    uint32_t applyDriveSettings(QumbService* device, const LyxDPDriveSetting* drive, uint32_t count,
                                bool* maxSwingReached, bool* maxPreEmphasisReached) override;
    uint32_t getCurrentTrainingData(QumbService* device, LyxDPLinkTrainingData* out) override;
    uint32_t suspendLink(QumbService* device) override;
    // A constant here, so the refusal branch of setASSREnabled() can be reached only through a
    // subclass that overrides this.
    bool supportsASSR() override { return true; }
    bool supportsEnhancedMode() override { return true; }
    bool supportsDownspread() override { return getSupportsDownspread(); }
    // Read on each call, so setting _fecDisabled later makes setFECReady(), setFECEnabled() and
    // setFECSymbol() refuse from then on. Turning FEC off or not ready is still accepted.
    bool supportsFEC() override { return !_fecDisabled; }

    // Direct queries and port accessors.
    uint32_t getMinLaneCount() override { return _minLaneCount; }
    uint32_t getMaxLaneCount() override;
    uint32_t getMinLinkRate() override { return _minLinkRate; }
    uint32_t getMaxLinkRate() override;
    uint32_t getMaxLinkTrainingPattern() override { return _maxTrainingPattern; }
    bool getSupportsLaneMapping() override;
    bool getSupportsDownspread();
    uint32_t setSupportsDownspread(bool enable) override;
    uint32_t getCoreIndex();
    // A fixed record of the controller's abilities.
    struct CapabilityRecord {
        uint32_t words[4];
        // The two 64-bit words are opposite fillers: all has its 64 bits set and none has them
        // clear.
        uint64_t all, none;
    };
    // Static and built from constants, so it can be asked before a controller exists and does not
    // reflect calibration or disabled features.
    static CapabilityRecord getCapabilityRecord() {
        return {{0x0E3E0012, 0x40100000, 0x0007FFFF, 0xFFFFFFFF}, ~0ull, 0};
    }
    // The names of `names` that this controller applies (strings only).
    QumbArray* applyWorkarounds(const QumbArray* names);
    // This setter and the four after it return 0 through the comma operator, so a caller always
    // sees success. No range check is made here, and an out-of-range limit goes straight into the
    // field.
    uint32_t setMinLaneCountValue(uint32_t v) { return _minLaneCount = v, 0u; }
    uint32_t setMaxLaneCountLimit(uint32_t v) { return _maxLaneCountLimit = v, 0u; }
    // The field is 8 bits wide and the cast keeps the low byte, so pass a rate code of at most
    // 0xFF.
    uint32_t setMinLinkRateValue(uint32_t v) { return _minLinkRate = uint8_t(v), 0u; }
    uint32_t setMaxLinkRateLimit(uint32_t v) { return _maxLinkRateLimit = v, 0u; }
    uint32_t setImplementedLaneCount(uint32_t v) { return _implementedLaneCount = v, 0u; }
    // True on the chips whose boot leaves the core to be powered at attach.
    uint32_t getRevisionQuirk(bool* out);
    uint32_t getPowerOnAtAttach(bool* out);
    bool isDSCSupported() { return isDSCSupportedHere(); }
    bool isFECSupported() { return !_fecDisabled; }
    uint32_t getDSCEnabled(bool* out);
    uint32_t isInternalPanel();
    // The internal panel's port is embedded (1), every other one external.
    uint32_t getLocation() override { return isInternalPanel() ? 1 : 0; }
    // Tests a range, not membership of a table: a code that lies between two standard rates passes
    // as well. Both ends are included.
    bool isLinkRateSupported(uint32_t code) { return getMinLinkRate() <= code && code <= getMaxLinkRate(); }
    // A lane sends 10 line bits for each 8-bit symbol, hence the division by 10: 2,700,000,000
    // bit/s gives a 270,000,000 Hz symbol clock. A nonzero _externalSymbolClock replaces the
    // result, whatever rate is passed.
    uint64_t getSymbolClock(uint64_t linkBitRate) {
        return _externalSymbolClock ? _externalSymbolClock : linkBitRate / 10;
    }
    // Payload bits per second after the 8b/10b overhead. Four lanes at 5,400,000,000 bit/s give
    // 540,000,000 x 4 x 8 = 17,280,000,000. The 64-bit symbol clock comes first, so the whole
    // product is computed in 64 bits.
    uint64_t getLinkBandwidth(uint32_t lanes, uint64_t linkBitRate) { return getSymbolClock(linkBitRate) * lanes * 8; }
    uint64_t getEffectiveLinkBandwidth(uint32_t lanes, uint64_t linkBitRate);
    static uint32_t getBISTTypeForTestMode(uint32_t mode, uint32_t* type);
    static uint32_t getTestModeForBISTType(uint32_t type, uint32_t* mode);

    // Calibration and lane map.
    void setupCalibration(CorvaneLyxDPTXNub* provider);
    uint32_t setLaneMappingGated(uint32_t index);
    void programLaneMapRegister(const uint8_t* map);

    // Interrupts and hot plug.
    void sharedInterruptOccurred() override { handleInterrupt(); }
    void handleInterrupt();
    void enableInterrupts(bool on);
    // With immediate false the addition goes through _additionSource after _hotPlugDelayUs and can
    // still be cancelled. With immediate true it runs within the call.
    void handlePlugEvent(bool immediate);
    void handleUnplugEvent(bool immediate);
    bool getHotPlugDetected();

    // Power and devices.
    uint32_t handlePowerOn();
    uint32_t handlePowerOff();
    uint32_t deviceDetected();
    uint32_t deviceRemoved(bool hotPlugLost);
    void deviceAdditionOccurred();
    void deviceRemovalOccurred();

    // Agile link rates.
    LyxDPAgileLinkRateTable* copyAgileLinkRateTable();
    uint32_t setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count, LyxDPTXPort::RateFilter filter);
    uint32_t updateLinkRate(QumbService* device, uint32_t index);
    // The device's forms: no tap changes here, so the DPCD bytes that
    // would go with one are not written.
    bool supportsAgileTapChange(QumbService*) override { return false; }
    // The device argument is ignored, since the controller keeps one table for its port rather
    // than one for each sink.
    LyxDPAgileLinkRateTable* copyAgileLinkRateTable(QumbService*) override { return copyAgileLinkRateTable(); }
    // The last argument is dropped and a null filter is passed. A caller that needs to filter
    // rates has to use the three-argument form.
    uint32_t setAgileLinkRateRanges(QumbService*, const LyxDPLinkRateRange* ranges, uint32_t count, uint32_t) override {
        return setAgileLinkRateRanges(ranges, count, nullptr);
    }
    // Only the row is used. The tap arguments have no effect, in line with
    // supportsAgileTapChange() returning false.
    uint32_t updateLinkRate(QumbService* device, uint32_t row, uint32_t, const uint8_t*, uint32_t) override {
        return updateLinkRate(device, row);
    }
    uint32_t updateBandwidthRatio(QumbService* device, uint64_t linkBitRate, const LyxAVVideoLinkData& data);
    uint32_t updateMVid(QumbService* device, uint64_t linkBitRate, const LyxAVVideoLinkData& data);

    // Video stream.
    uint32_t configureLineTime(QumbService* device, const LyxAVVideoLinkData& data);
    uint32_t configureVideoMN(QumbService* device, const LyxAVVideoLinkData& data, uint32_t ratio);
    void setBandwidthRatio(uint32_t bw);
    void enableVideoStream();
    void disableVideoStream();
    uint32_t getSlaveVideoLinkDataFromRegisters(LyxAVVideoLinkData* out);
    // The stream clock the core's measured M_VID gives at the port's rate
    // (0 without a rate); clocks out of the limits are logged, not mended.
    uint64_t getVideoStreamClock();
    uint32_t getNVid();
    void traceReadback(const LyxAVVideoLinkData& data);
    static uint32_t getFrameTimeMs(const LyxAVVideoLinkData& data);

    // Secondary data packets.
    struct SDPLayout {
        uint32_t first, stride, count;
    };
    // Places the packet buffers at 0x2000 + index x 0x30. With 12 buffers the last index is 11,
    // which starts at 0x2000 + 0x210 = 0x2210 and ends just before 0x2240. An index of 12 or more
    // would address registers beyond the buffers.
    static SDPLayout getSDPBufferLayout() { return {0x2000, 0x30, 12}; }
    uint32_t startInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame);
    uint32_t stopInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame);
    uint32_t findSDPIndex(const uint8_t* packet, bool disable);
    uint32_t programSDP(uint32_t index, const uint8_t* packet);
    uint32_t setSDPEnabled(const uint8_t* packet, bool enable);
    void writePPS(const uint8_t* pps128);
    uint32_t setPPSEnabled(bool enable);
    uint32_t configureDSC(QumbService* device, const LyxAVVideoLinkData& data);
    // Needs both the enable flag and a nonzero count. While it holds, the frame interrupt stays
    // enabled and calls sendPendingPPS(). Once it is false, the next frame event switches that
    // interrupt off.
    bool isPPSPending() const { return _ppsEnabled && _ppsCountPending; }
    void sendPendingPPS();
    bool applyWorkaround(const char* name);
    // Puts the override back to 0, its initial value, and leaves the calibration fields alone.
    void clearWorkarounds() { _vsifLengthOverride = 0; }
    uint32_t ppsCountPending() const { return _ppsCountPending; }

    // Link commands of the AV model.
    uint32_t validateLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t prepareLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t startLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t didStartLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t willStopLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t stopLink(QumbService* device, const LyxAVLinkRecord* link) override;
    uint32_t completeLink(QumbService* device, const LyxAVLinkRecord* link);
    uint32_t getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out) override;
    uint32_t getActiveLinkMask(QumbService* device) override;
    uint32_t setALPMEnabled(QumbService* device, bool enable) override;
    uint32_t getALPMEnabled(bool* out);
    bool isALPMSupported();
    // Classes 0 and 1 are accepted, and 2 and above are refused.
    bool supportsAudioRateClass(uint32_t rateClass) { return rateClass < 2; }
    bool supportsLinkType(QumbService* device, uint32_t type) override;
    CorvaneLyxDPTXAudioLinkDelegate* audioLinkDelegate() const { return _audioLinkDelegate; }
    bool supportsALPM() override { return isALPMSupported(); }

    // State a test may look at.
    LyxDPTXPort* port() const { return _port; }
    QumbService* powerController() const { return _powerController; }
    LyxDPDevice* device() const { return _device; }
    bool powered() const { return _powered; }
    uint32_t auxTimeoutCount() const { return _auxTimeoutCount; }
    uint64_t hotPlugDelayUs() const { return _hotPlugDelayUs; }
    uint64_t hotUnplugDelayUs() const { return _hotUnplugDelayUs; }
    uint32_t fifoErrorMask() const { return _fifoErrorMask; }
    uint32_t auxChCtl2() const { return aux_ch_ctl_2; }
    uint32_t laneMapCount() const { return _laneMapCount; }
    const uint8_t* laneMapping() const { return _laneMapping; }
    // The value 1 selects alpm_ctl_1. Other values, 0 included, select alpm_ctl_2.
    uint32_t alpmCtl(int i) const { return i == 1 ? alpm_ctl_1 : alpm_ctl_2; }
    bool powerOnAtAttach() const { return _powerOnAtAttach; }
    QumbDictionary* virtualDPCD() const { return _virtualDPCD; }

protected:
    // Register access through the nub, with its range check.
    uint32_t reg(uint32_t offset);
    void setReg(uint32_t offset, uint32_t value);
    // Reads the register, changes it and writes it back in separate accesses. Two contexts doing
    // this to one register could lose a change, so it belongs under the gate like the other state.
    // The same holds for clearBits() and writeField().
    void setBits(uint32_t offset, uint32_t bits) { setReg(offset, reg(offset) | bits); }
    void clearBits(uint32_t offset, uint32_t bits) { setReg(offset, reg(offset) & ~bits); }
    // The mask is given in register position and the value before shifting. The value is not
    // masked, so one too wide for its field would spill into neighbouring bits. With shift 4, mask
    // 0x30 and value 3, bits 4 and 5 are set and the rest are kept.
    void writeField(uint32_t offset, uint32_t shift, uint32_t mask, uint32_t value) {
        setReg(offset, (reg(offset) & ~mask) | (value << shift));
    }
    // Returns the body's own status. Callers capture arguments and out pointers by reference, so
    // the body must have finished when this returns. Gated bodies also call other gated
    // operations, as getCurrentTrainingData() does with getLinkRate(), so entering again from
    // inside must work.
    uint32_t gate(const std::function<uint32_t()>& body);
    // 0, or the device check's failure.
    uint32_t checkDevice(QumbService* device);
    // Gated after the device check; a failure is logged under the caller's name.
    uint32_t gateChecked(const char* method, QumbService* device, const std::function<uint32_t()>& body);
    // The format is argument 3 and not 2, because the hidden this pointer counts as the first
    // argument of a member function.
    void kernelError(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Start steps.
    bool createEventSources();
    bool registerDiagnostics();
    bool publishProperties();
    bool publishFlag(const char* key, const char* what, std::function<bool()> query);
    void createPowerController();
    CorvaneLyxDPTXAudioLinkDelegate* openAudioLinkDelegate();
    bool openPortNotifications();
    void portPublishedGated(LyxDPTXPort* port);
    void portTerminatedGated(QumbService* service);
    void installPortCallbacks();

    // AUX engine.
    struct DPCDRequest {
        uint32_t address;
        // One record serves reads and writes. writeDPCD() receives its buffer as const, so the
        // write path must not store through this pointer.
        void* buffer;
        uint32_t length;
        uint32_t retryTimeoutMs;
    };
    struct I2CRequest {
        uint32_t address;
        uint32_t offset;  // kNoOffset: none
        uint8_t* buffer;
        uint32_t length;
    };
    // All ones rather than 0, because 0 is a valid offset inside an I2C device.
    static constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
    uint32_t readDPCDGated(QumbService* device, const DPCDRequest& request);
    uint32_t writeDPCDGated(QumbService* device, const DPCDRequest& request);
    uint32_t readI2CGated(QumbService* device, const I2CRequest& request);
    uint32_t writeI2CGated(QumbService* device, const I2CRequest& request);
    uint32_t readI2CInternal(QumbService* device, uint32_t address, uint32_t offset, uint8_t* data, uint32_t length);
    uint32_t waitForAuxAvailability(QumbService* device, const char* name);
    void signalForAuxAvailability(QumbService* device, const char* name);
    void setupAuxRequest(uint32_t address, uint32_t length, uint32_t command);
    uint32_t isAuxBusy();
    uint32_t runAuxAttempt(const char* name, bool* unpowered);
    bool auxAttemptEnds(const char* name, uint32_t* status, uint32_t length, bool nondestructiveOnly, uint32_t* defers);
    uint32_t commitAuxTransactionWithRetries(const char* name, uint32_t length, uint32_t retryTimeoutMs,
                                             bool nondestructiveOnly);
    uint32_t issueI2CWriteRequest(uint32_t kind, uint32_t address, const uint8_t* data, uint32_t length);
    uint32_t issueI2CReadRequest(uint32_t kind, uint32_t address, uint8_t* data, uint32_t length);
    uint32_t writeI2COffset(uint32_t address, uint32_t offset);
    // Called from the interrupt with the DP_INT_STA value that was read there, as that register
    // has already been written back by then.
    void completeAuxReply(uint32_t dpIntSta);
    // Ends the pending transaction with a given status. The interrupt uses it with
    // kQumbNotConnected when the device that started the transaction is no longer the current one.
    void completeAuxTransaction(uint32_t status);
    void abortAuxTransaction(uint32_t reason);

    // Link configuration steps.
    uint32_t checkLenient(QumbService* device);
    // The gated lane count's body, its device already checked.
    void changeLaneCount(uint32_t lanes);
    void handleSetLaneCount(uint32_t lanes);
    // Must run after handleSetLaneCount(), because it releases what changeLaneCount() held while
    // the count was being changed.
    void finishLaneCountChange(uint32_t lanes);
    // Harmless to call after any successful pattern: it returns at once unless a lane count is
    // waiting and a port is matched.
    void applyDeferredPortLaneCount();
    uint32_t setTrainingPatternRegister(uint32_t pattern, bool scrambled);
    uint32_t getTrainingPatternRegister(bool* scrambled);
    uint32_t setQualityPatternRegister(uint32_t pattern, bool scrambled);
    uint32_t getQualityPatternRegister(bool* scrambled);

    void buildInfoFrameSDP(const LyxAVInfoFrameRecord& frame, uint8_t* sdp36);
    uint32_t handleStartInfoFrame(const LyxAVInfoFrameRecord& frame);
    uint32_t handleStopInfoFrame(QumbService* device, const LyxAVInfoFrameRecord& frame);

    // Video link handlers and their stream steps.
    uint32_t validateVideo(QumbService* device, LyxAVVideoLinkData& data, uint32_t lanes, uint32_t rate, uint32_t mask,
                           uint32_t* ratio);
    uint32_t validateWithDSCRetry(QumbService* device, LyxAVVideoLinkData& data, uint32_t mask, uint32_t* ratio);
    uint32_t handleValidateLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handlePrepareLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handleStartLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handleDidStartLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handleWillStopLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handleStopLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t handleCompleteLink(QumbService* device, LyxAVLinkRecord* link);
    uint32_t prepareVideoLink(QumbService* device, LyxAVVideoLinkData& data);
    uint32_t checkStartAgainstPrepared(const LyxAVVideoLinkData& data);
    void traceMode(const LyxAVVideoLinkData& data, uint32_t mask);
    uint32_t startVideoLink(QumbService* device, const LyxAVVideoLinkData& data);
    uint32_t stopVideoLink(QumbService* device, const LyxAVVideoLinkData& data);
    void prepareVideoInterface();
    void configureVideoTiming(const LyxAVVideoLinkData& data);
    uint32_t configureVideoMSA(const LyxAVVideoLinkData& data);
    uint32_t configureVideoColor(const LyxAVVideoLinkData& data);
    uint32_t configureVideoBIST(const LyxAVVideoLinkData& data);
    void setALPMParameters(const CorvaneLyxDPTX::ALPMData& params);
    uint32_t startALPM(QumbService* device, const LyxAVVideoLinkData& data);
    uint32_t stopALPM(QumbService* device);
    bool isDSCSupportedHere();
    uint32_t checkLinkDevice(QumbService* device, bool lenient);
    uint32_t toMatchedPort(const char* method, QumbService* device, uint32_t lanes,
                           const std::function<uint32_t()>& call);
    uint32_t recordedLinkCommand(const char* method, QumbService* device, const LyxAVLinkRecord* link, bool lenient,
                                 uint32_t command, const std::function<uint32_t(LyxAVLinkRecord*)>& body);
    bool stopRefusedBusy(const char* method, const LyxAVLinkRecord* link);

    // Devices.
    uint32_t lockDevice();
    void unlockDevice();
    void setDevice(LyxDPDevice* device);
    void fillVirtualDPCD(QumbDictionary* table);
    // Code 0 is what suspendLink() passes. It needs the gate and a checked device, which its
    // caller provides.
    uint32_t setLinkRateInternal(uint32_t code);
    void coreInit();
    void coreStop();
    void setupInterrupts();

    CorvaneLyxDPTXNub* _nub = nullptr;
    // Null until a port is matched. Code that uses it has to test it first, and the absence is
    // handled differently by case: setDownspread() fails with kQumbNotReady, while drive settings
    // report success.
    LyxDPTXPort* _port = nullptr;
    QumbServiceNotification* _portPublishNotifier = nullptr;
    QumbServiceNotification* _portTerminateNotifier = nullptr;
    QumbService* _powerController = nullptr;
    CorvaneLyxDPTXAudioLinkDelegate* _audioLinkDelegate = nullptr;
    // The current sink, or null. Device checks and AUX completion compare pointers with it, so
    // replacing it cuts off callers that hold the previous device.
    LyxDPDevice* _device = nullptr;
    // At most one of the two sources should be waiting: signalling one is preceded by cancelling
    // the other, which is how a short bounce is absorbed.
    LyxAVAsyncEventSource* _additionSource = nullptr;
    LyxAVAsyncEventSource* _removalSource = nullptr;
    QumbWorkloop* _workloop = nullptr;
    // Used only when the nub has no shared interrupt. It is tested for null before being enabled
    // or disabled.
    QumbInterruptEventSource* _interruptSource = nullptr;
    uint8_t _videoStreamEnabled = 0;
    // The last count applied, kept in memory and not read back from the core. The value 0 means no
    // link, and drive settings are refused unless their count equals this one.
    uint32_t _laneCount = 0;
    // Set when the count rose from 0 and the port has not been told yet. The next successful
    // pattern clears it.
    uint8_t _portLaneCountDeferred = 0;
    uint32_t _auxTimeoutCount = 0;
    uint32_t _linkStatusMask = 0;
    uint8_t _deviceBusy = 0;
    uint8_t _pendingClose = 0;
    uint8_t _interruptsEnabled = 0;
    // Guards register access: FEC and ASSR queries answer false without touching the core while
    // this is 0.
    uint8_t _powered = 0;
    uint8_t _powerOnAtAttach = 0;
    uint8_t _powerOnPending = 0;  // asked on before the port matched
    uint8_t _revisionQuirk = 0;
    // When set together with a matched port, the interrupt handler ignores hot plug and IRQ_HPD
    // from the core, and the level comes from _hpdAsserted instead of the register.
    uint8_t _portHandlesHotPlug = 0;
    uint8_t _hpdAsserted = 0;
    // When nonzero, plug and unplug events are logged but add or remove no device.
    uint32_t _virtualDeviceMode = 0;
    uint32_t _stopLinkCount = 0;
    uint32_t _frameTimeMs = 0;
    uint64_t _sdpDeadlineUs = 0;
    uint64_t _stopDeadlineUs = 0;
    uint32_t _ppsCountPending = 0;
    uint8_t _ppsEnabled = 0;
    uint8_t _vsifLengthOverride = 0;
    LyxAVVideoLinkData _videoLinkData = {};

    // Identifies the device whose AUX transaction is waiting for its reply, and null means none
    // is. It is compared with _device on each interrupt, so a reply is not credited to a sink that
    // has since been replaced.
    QumbService* _auxTransactionPending = nullptr;
    uint32_t _auxTransactionStatus = 0;

    // Calibration.
    uint32_t alpm_ctl_1 = 0, alpm_ctl_2 = 0, aux_ch_ctl_2 = 0;
    // The count limits start at the full 1 to 4 lanes, and calibration or the setters may narrow
    // them.
    uint32_t _implementedLaneCount = 4, _maxLaneCountLimit = 4, _minLaneCount = 1;
    uint8_t _minLinkRate = kLyxDPRateRBR;
    uint32_t _maxLinkRateLimit = 0x1E;
    // The value 7 is also what getTrainingPattern() reports for TPS4, so the default lets training
    // go up to that pattern.
    uint32_t _maxTrainingPattern = 7;
    // The value 0 means that the symbol clock is derived from the link bit rate.
    uint32_t _externalSymbolClock = 0;
    // In microseconds. With 0 the event source is still signalled, just without a delay, so a
    // bounce has no time window in which to be cancelled.
    uint64_t _hotPlugDelayUs = 0, _hotUnplugDelayUs = 0;
    uint32_t _fixedMVid = 0;
    uint8_t _forceBISTMasterMode = 0;
    QumbDictionary* _virtualDPCD = nullptr;
    uint8_t _dscDisabled = 0, _fecDisabled = 0;
    uint32_t _dscWithoutFEC = 0;
    uint8_t _videoCRCEnabled = 0;
    // Selects bits 4 and 5 of COMMON_INT_STA_3. A bit outside the mask is written back but neither
    // logged nor disabled.
    uint32_t _fifoErrorMask = 0x30;
    uint8_t _setupFlag = 0;
    // Points into the bytes held by laneMapData_, so it must not be used after that object is
    // released or replaced.
    const uint8_t* _laneMappingTable = nullptr;
    QumbData* laneMapData_ = nullptr;  // keeps the table's bytes alive
    uint32_t _laneMapSize = 0, _laneMapCount = 0, _laneMappingIndex = 0;
    uint8_t _laneMapping[8] = {};
    uint8_t _downspreadEnabled = 0;
};
