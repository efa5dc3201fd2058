// DisplayPort services for protocol converters to HDMI: the generic one
// drives the converter's vendor registers (0x510-0x52F); two variants
// drop them or add a workaround and a sync check.
#pragma once
#include "display/dp/service/lyx_dp_service_variants.h"

class CorvaneLyxDP2HDMI : public LyxDP13Service {
    QUMB_DECLARE_CLASS(CorvaneLyxDP2HDMI)
public:
    enum Capability : uint32_t { kFeatureA, kFeatureB, kToYCbCr709, kToYCbCr2020, kDepth, kF, kG, kCount };
    explicit CorvaneLyxDP2HDMI(QumbDictionary* properties = nullptr) : LyxDP13Service(properties) {}
    bool start(QumbService* provider) override;
    // The 1.3 service's checks, then the capability flags of 0x510 and 0x511.
    uint32_t checkStartConditions() override;
    virtual uint32_t readCapabilities();
    bool capability(Capability c) const { return caps_[c]; }
    uint8_t capabilityH() const { return capH_; }
    uint32_t setConversionToYCbCr444(bool enable, uint32_t colorimetry) override;
    uint32_t setColorDepthConversion(bool enable, uint32_t depthCode) override;
    uint32_t setFeatureA(bool enable) { return setFeature(kFeatureA, 1u << 1, enable); }
    uint32_t setFeatureB(bool enable) { return setFeature(kFeatureB, 1u << 2, enable); }
    bool supportsColorDepthConversion() override { return caps_[kDepth]; }

protected:
    uint32_t setHDMIScramblingEnabled(bool on) override;
    uint32_t getHDMIScramblingEnabled(bool* out) override;
    bool supportsYCbCr420From422() override { return true; }
    uint32_t setFeature(Capability needed, uint8_t bit, bool enable);
    uint32_t setConversionBit(uint8_t bit, bool enable);
    bool caps_[kCount] = {};
    uint8_t capH_ = 0;
};

// A converter that uses none of the vendor registers.
class CorvaneLyxMCDP2900 : public CorvaneLyxDP2HDMI {
    QUMB_DECLARE_CLASS(CorvaneLyxMCDP2900)
public:
    explicit CorvaneLyxMCDP2900(QumbDictionary* properties = nullptr) : CorvaneLyxDP2HDMI(properties) {}
    // No register access: no CEC, no character errors, no converter flags.
    uint32_t checkStartConditions() override { return 0; }
    uint32_t readCapabilities() override { return 0; }
    uint32_t setConversionToYCbCr444(bool enable, uint32_t) override { return enable ? kQumbUnsupported : 0; }
    uint32_t setColorDepthConversion(bool enable, uint32_t) override { return enable ? kQumbUnsupported : 0; }

protected:
    uint32_t setHDMIScramblingEnabled(bool) override { return 0; }
    uint32_t getHDMIScramblingEnabled(bool* out) override;
};

// The generic converter with the vendor-specific info-frame workaround.
class CorvaneLyxPS186 : public CorvaneLyxDP2HDMI {
    QUMB_DECLARE_CLASS(CorvaneLyxPS186)
public:
    explicit CorvaneLyxPS186(QumbDictionary* properties = nullptr) : CorvaneLyxDP2HDMI(properties) {}
    bool start(QumbService* provider) override;
    // After an upstream video start, the sink must stay in sync for four
    // reads 100 ms apart, else the interfaces restart (0xe00002d7).
    uint32_t didStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
};

// The converter whose firmware takes the HDMI info frames and confirms
// them, converts colour space and depth itself, and keeps its controls in
// one register (0x52E).
class CorvaneLyxMCDP29XX : public LyxDP13Service {
    QUMB_DECLARE_CLASS(CorvaneLyxMCDP29XX)
public:
    explicit CorvaneLyxMCDP29XX(QumbDictionary* properties = nullptr) : LyxDP13Service(properties) {}
    bool start(QumbService* provider) override;
    // A device gone ends a pending info-frame write (0xe00002c0) and wakes the writers waiting behind it.
    void willTerminate(QumbService* provider) override;
    uint32_t initializeProtocolConverter() override;
    uint32_t setHDMIEDIDProcessingDisabled(bool on) override { return setControlBit(0x01, on); }
    uint32_t setHDMIAutonomousScramblingDisabled(bool on) override { return setControlBit(0x02, on); }
    uint32_t getHDMIForceScrambling(uint8_t* out) override;
    uint32_t setHDMIForceScrambling(bool on) override;
    bool supportsColorDepthConversion() override { return true; }
    bool shouldIdentifySource() override { return true; }
    uint32_t writeSourceOUI() override;
    void handleIRQSinkSpecific() override;

    // Writes one info frame (0x80-0x87) to the converter's HDMI side and
    // waits (800 ms at most) for the converter to confirm it.
    uint32_t setDownstreamInfoFrameEnabled(const LyxAVInfoFrameRecord& frame, bool enable);
    // Location 0 is the DisplayPort path (the device), 2 the converter's HDMI side.
    uint32_t setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) override;
    uint32_t clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) override;
    bool validateColorFormatConversion(const LyxAVVideoColorData& upstream,
                                       const LyxAVVideoColorData& downstream) override;
    uint32_t configureColorFormatConversion(const LyxAVVideoLinkData& upstream, const LyxAVVideoLinkData& downstream,
                                            bool on) override;
    uint32_t setDownstreamVideoPixelProcessing(const LyxAVVideoColorData& upstream,
                                               const LyxAVVideoColorData& downstream, bool enable);
    bool newFirmware() const { return newFirmware_; }
    bool pixelAttributeFirmware() const { return pixelAttributeFirmware_; }
    uint32_t framePeriodMs() const { return framePeriodMs_; }
    bool sinkScramblingState() const { return sinkScrambling_; }
    uint32_t sinkScramblingEvents() const { return sinkScramblingEvents_; }
    bool supportsBT2020YCbCrColorElements() override { return true; }

protected:
    uint32_t getInfoFrame(uint32_t source, LyxAVInfoFrameRecord* frame) override;
    uint32_t setHDMIScramblingEnabled(bool on) override;
    uint32_t getHDMIScramblingEnabled(bool* out) override;
    bool supportsRGBToYCbCrConversion() override { return true; }
    bool supportsYCbCr420From422() override { return true; }
    bool supportsYCbCr420From444() override { return true; }
    bool supportsInfoFrame(uint64_t) override { return true; }
    // Character-error detection is 0x566 bit 1, set when off.
    uint32_t getHDMILinkStatusMonitoringEnabled(bool* out) override;
    uint32_t setHDMILinkStatusMonitoringEnabled(bool on) override;
    bool supportsVSCColorimetry() override {
        return pixelAttributeFirmware_ || LyxDP13Service::supportsVSCColorimetry();
    }
    // DDC transfers the converter answers busy (0xe0114000) are tried up to 10 times.
    uint32_t deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) override;
    uint32_t ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) override;
    uint32_t readEDIDBlock(uint32_t block, QumbData** out) override;
    // The HDMI side's formats, and compressed high-rate audio only with the new firmware.
    uint32_t transportValidateLink(LyxAVLinkRequest* request, uint32_t location, bool skipSinkLimits) override;
    // The output is held from a prepare until the start is done, and
    // before a stop; the HDMI side's frames follow the links.
    uint32_t devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t deviceStartLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t deviceWillStopLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t deviceStopLink(LyxAVLinkRecord* link, uint32_t source) override;

private:
    bool hdmiOutput() { return getTransport(2) != 2; }
    bool devicePresent();
    uint32_t holdOutput(bool hold);
    uint32_t writeAVIFrame(const LyxAVVideoLinkData& video, bool enable);
    uint32_t writeAudioFrame(const LyxAVAudioLinkData& audio, bool enable);
    uint32_t startUpstreamVideo(const LyxAVVideoLinkData& video);
    uint32_t writePixelAttributes(const LyxAVVideoColorData& color);
    uint32_t stopUpstreamVideo();
    uint32_t framePeriodMs_ = 0;
    uint32_t stopWait_ = 0;  // the event a stop sleeps on
    uint32_t setControlBit(uint8_t bit, bool on);
    uint32_t setBits(uint32_t address, uint8_t bits);
    uint32_t setUpCEC();
    uint32_t writeConversionTables();
    void readFirmwareFlags();
    LyxAVInfoFrameRecord cache_[8] = {};
    uint32_t completion_ = 0;
    bool waiting_ = false, busy_ = false;
    bool newFirmware_ = false, pixelAttributeFirmware_ = false;
    bool sinkScrambling_ = false;
    uint32_t sinkScramblingEvents_ = 0;
};

// Probe scores by the converter OUI the device learnt in its handshake.
// A score that matches is traced ("[Qumb]matched %d").
uint32_t LyxDPConverterMatched(uint32_t score);
uint32_t CorvaneLyxDP2HDMIProbe(QumbService* provider, void*);
uint32_t CorvaneLyxMCDP2900Probe(QumbService* provider, void*);
uint32_t CorvaneLyxPS186Probe(QumbService* provider, void*);
// 30000 for a branch without a converter OUI whose device ID is "pHDMIf".
uint32_t CorvaneLyxMCDP29XXProbe(QumbService* provider, void*);
