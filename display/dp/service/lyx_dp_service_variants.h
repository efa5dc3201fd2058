// The DisplayPort services driver matching chooses between, and their
// probes: the plain service for sinks before DPCD 1.4, the 1.3 service
// from 1.4 on, and the legacy dual-link DVI adapter.
#pragma once
#include "display/dp/service/lyx_dp_service.h"

class LyxDP13Service : public LyxDPService {
    QUMB_DECLARE_CLASS(LyxDP13Service)
public:
    explicit LyxDP13Service(QumbDictionary* properties = nullptr) : LyxDPService(properties) {}
    bool start(QumbService* provider) override;
    // A sink that went away ends a CEC sender's wait for its result.
    void willTerminate(QumbService* provider) override;
    // The vectors of the event-status-indicator area: the device service
    // vector (with the legacy one), CEC, link service and DSC status.
    void handleDeviceServiceIRQ() override;
    void handleIRQStatusUpdated() override;
    void acknowledgeIRQ(uint8_t bits) override;
    uint32_t acknowledgeLinkServiceIRQ(uint8_t bits);
    uint32_t handleLinkServiceIRQ(uint8_t bits);
    void handleDSCStatusChanged(uint8_t status);

    // The sink's CEC tunnelling and HDMI character-error capabilities, read once.
    uint32_t checkStartConditions() override;
    // CEC tunnelled over AUX, when the sink can.
    bool supportsCEC() override { return cecTunnelingCapable_; }
    uint32_t setCECAddressMask(uint16_t mask) override;
    uint32_t sendCEC(const uint8_t* message, uint8_t count) override;
    uint32_t enableCECMessages() override;
    uint32_t disableCECMessages() override;
    uint32_t handleIRQCEC();
    uint32_t handleCECRxInterrupt(uint8_t flags);
    uint32_t handleCECTxInterrupt(uint8_t flags);
    bool cecMessagesEnabled() const { return cecMessagesEnabled_; }

    // A branch whose first downstream port is HDMI: a protocol converter,
    // set up at start to leave EDID processing and scrambling to the source.
    bool isHDMIProtocolConverter() const { return isProtocolConverter_; }
    virtual uint32_t initializeProtocolConverter();
    virtual uint32_t setHDMIEDIDProcessingDisabled(bool on);
    virtual uint32_t setHDMIAutonomousScramblingDisabled(bool on);
    virtual uint32_t getHDMIForceScrambling(uint8_t* out);
    virtual uint32_t setHDMIForceScrambling(bool on);
    // The converter's character-error levels per TMDS channel as counts
    // (at least 3, 10 or 100 as 4, 11 or 101).
    uint32_t readHDMICharacterErrorCounters(uint32_t counts[3]);
    uint32_t handleIRQHDMILinkStatusChanged();

    // Conversion between the DisplayPort link (source 0) and the
    // converter's HDMI output (source 2), and horizontal blanking expansion.
    bool supportsPassThroughYCbCr422();
    bool supportsPassThroughYCbCr420();
    bool supportsConversionToYCbCr422();
    bool supportsConversionToYCbCr420();
    virtual bool supportsColorDepthConversion() { return false; }
    bool supportsColorFormatConversion();
    virtual uint32_t setConversionToYCbCr444(bool on, uint32_t colorimetry);
    uint32_t setConversionToYCbCr422(bool on);
    uint32_t setConversionToYCbCr420(bool on);
    virtual uint32_t setColorDepthConversion(bool on, uint32_t depthCode);
    bool validateColorFormatConversion(const LyxAVVideoColorData& upstream,
                                       const LyxAVVideoColorData& downstream) override;
    virtual uint32_t checkColorFormatConversion(const LyxAVVideoColorData&, const LyxAVVideoColorData&) { return 0; }
    virtual uint32_t configureColorFormatConversion(const LyxAVVideoLinkData& upstream,
                                                    const LyxAVVideoLinkData& downstream, bool on);
    bool supportsHorizontalBlankingExpansion();
    bool validateHorizontalBlankingExpansion(const LyxAVVideoTimingData& upstream,
                                             const LyxAVVideoTimingData& downstream, const LyxAVVideoColorData& color);
    uint32_t setHorizontalBlankingExpansion(const LyxAVVideoLinkData& upstream, const LyxAVVideoLinkData& downstream,
                                            bool on);
    uint32_t configureHorizontalBlankingExpansion(const LyxAVVideoLinkData& upstream,
                                                  const LyxAVVideoLinkData& downstream, bool on);
    // For 3840x2160 at 50 or 60 Hz, the timing with the reduced horizontal
    // blanking the DisplayPort link carries when the converter expands it.
    LyxAVVideoTimingElement* createHorizontalBlankingExpansionTiming(LyxAVVideoTimingElement* element);
    // Video at source 2 is the converter's output, running once started.
    uint32_t getLinkData(uint32_t type, LyxAVLinkRecord* out, uint32_t source) override;
    bool linkDataValid(uint32_t source) const { return source <= 2 && linkDataValid_[source]; }

protected:
    // A converter's output is HDMI unless the sink behind it is DVI.
    uint32_t devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) override;
    bool getSupportsHDMILinkStatusMonitoring() override { return characterErrorsSupported_; }
    uint32_t getHDMILinkStatusMonitoringEnabled(bool* out) override;
    uint32_t setHDMILinkStatusMonitoringEnabled(bool on) override;
    uint32_t hdmiCharacterErrorDetectionReset() override;
    bool supportsLinkType(uint32_t type, uint32_t source) override;
    bool isLinkActive(uint32_t type, uint32_t source) override;
    // A started pair of sources programs the converter; one alone turns it off.
    uint32_t deviceStartLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t deviceStopLink(LyxAVLinkRecord* link, uint32_t source) override;
    bool supportsDownstreamTimings() override { return supportsHorizontalBlankingExpansion(); }
    LyxAVVideoTimingElement* createUpstreamTimingElement(LyxAVVideoTimingElement* element) override {
        return createHorizontalBlankingExpansionTiming(element);
    }
    bool validateTimingConversion(const LyxAVVideoTimingData& upstream, const LyxAVVideoTimingData& downstream,
                                  const LyxAVVideoColorData& color) override {
        return validateHorizontalBlankingExpansion(upstream, downstream, color);
    }

private:
    uint32_t configureConversions(uint32_t source);
    uint32_t setConverterControlBit(uint8_t bit, bool on);
    bool isProtocolConverter_ = false;
    LyxAVVideoLinkData linkData_[3] = {};
    bool linkDataValid_[3] = {};
    bool characterErrorsSupported_ = false;
    bool cecTunnelingCapable_ = false;
    uint32_t sendCECGated(const uint8_t* message, uint8_t count);
    uint32_t sendCECInternal(const uint8_t* message, uint8_t count);
    bool cecMessagesEnabled_ = false;
    bool cecTXInUse_ = false;
    bool cecTXWaiting_ = false;
    uint32_t cecTXStatus_ = 0;
};

// The maker's DisplayPort-to-dual-link-DVI adapter: it cannot say that its
// DVI port is dual link, so the service says it.
class LyxDPLegacyDualDVIService : public LyxDPService {
    QUMB_DECLARE_CLASS(LyxDPLegacyDualDVIService)
public:
    explicit LyxDPLegacyDualDVIService(QumbDictionary* properties = nullptr) : LyxDPService(properties) {}
    // Downstream a dual-link DVI sink.
    uint32_t getTransport(uint32_t location, uint32_t* flags);
    // The adapter enables its dual link only for a source it knows.
    bool shouldIdentifySource() override { return true; }
};

constexpr uint32_t kLyxDPAdapterOUI = kLyxDPMakerOUI;
constexpr const char* kLyxDPDualDVIAdapterID = "w4DLKb";

// Probe scores: 1 before DPCD 1.4, 10 from 1.4 on, 100 for the adapter;
// 0 for anything that is not a DisplayPort device or cannot be read.
uint32_t LyxDPServiceProbe(QumbService* provider, void*);
uint32_t LyxDP13ServiceProbe(QumbService* provider, void*);
uint32_t LyxDPLegacyDualDVIServiceProbe(QumbService* provider, void*);
// The service attached and started on the device, or null.
QumbService* LyxDPServiceCreate(QumbService* provider, void*);
QumbService* LyxDP13ServiceCreate(QumbService* provider, void*);
QumbService* LyxDPLegacyDualDVIServiceCreate(QumbService* provider, void*);
