// One DisplayPort sink or branch device behind a DisplayPort controller:
// its DPCD read and written through the controller's AUX channel, its
// receiver, DSC, FEC and downstream-port capabilities cached and
// published, capability queries for the sink (scope 1), the transmitter
// (2) or the link (3), and the link primitives the training policy is
// built from: each programs the sink first, then the transmitter.
#pragma once
#include <functional>

#include "display/av/device/lyx_av_device.h"
#include "display/dp/link/lyx_dp_training_data.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"

class LyxDPController;
class QumbString;

enum : uint32_t {
    kLyxDPScopeSink = 1,
    kLyxDPScopeTransmitter = 2,
    kLyxDPScopeLink = 3,
};
enum : uint32_t {
    kLyxDPMessageLinkSuspending = 0xe0115102,
    kLyxDPMessageLinkSuspended = 0xe0115103,
};
constexpr uint32_t kLyxDPStatusNotReady = 0xe00002d8;
constexpr uint32_t kLyxDPRetryBudgetMs = 500;
constexpr uint32_t kLyxDPFirstReadBudgetMs = 5000;
// The converter handshake: the query the source writes at 300h and the
// answer the maker's converter gives (OUI, identification, revisions). Both
// carry the maker's OUI as every other source identification does (first
// DPCD byte lowest).
constexpr uint8_t kLyxDPMakerOUIBytes[3] = {uint8_t(kLyxDPMakerOUI), uint8_t(kLyxDPMakerOUI >> 8),
                                            uint8_t(kLyxDPMakerOUI >> 16)};
constexpr uint8_t kLyxDPConverterQuery[12] = {kLyxDPMakerOUIBytes[0],
                                              kLyxDPMakerOUIBytes[1],
                                              kLyxDPMakerOUIBytes[2],
                                              'G',
                                              'L',
                                              'Z',
                                              'S',
                                              'R',
                                              'C',
                                              0x01,
                                              0x01,
                                              0x00};
constexpr uint8_t kLyxDPConverterAnswer[12] = {kLyxDPMakerOUIBytes[0],
                                               kLyxDPMakerOUIBytes[1],
                                               kLyxDPMakerOUIBytes[2],
                                               'G',
                                               'L',
                                               'Z',
                                               'C',
                                               'V',
                                               'T',
                                               0x01,
                                               0x02,
                                               0x00};

// The device's DSC capabilities (and its scope-1 link capabilities).
struct LyxDPDSCCapabilities {
    uint8_t version;  // major in the high nibble
    uint8_t zero0;
    uint16_t features;
    uint16_t zero1;
    uint8_t lineBufferDepth;  // bits; 0 for a reserved code
    uint8_t bppIncrement;     // 1/16 bpp
    uint16_t maxSliceWidth;
    uint16_t sliceCountMask;
    uint32_t rcBufferBits;
    uint32_t peakThroughput0;
    uint32_t peakThroughput1;
    uint8_t zero2[8];
};
static_assert(sizeof(LyxDPDSCCapabilities) == 32, "the DSC record is 32 bytes");

struct LyxDPDFPRecord {
    uint32_t type;  // LyxAVTransport numbering
    uint8_t detailed;
    uint32_t maxClockMHz;
    uint8_t maxBPCCode;
    uint8_t flags[4];
};

class LyxDPDevice : public LyxAVDevice {
    QUMB_DECLARE_CLASS(LyxDPDevice)
public:
    using Callback = std::function<void*()>;
    explicit LyxDPDevice(QumbDictionary* properties = nullptr) : LyxAVDevice(properties) {}
    void free() override;
    LyxAVEventLog* createEventLog() override;
    bool createEndpointClient() override;
    bool handleStart(QumbService* provider) override;
    LyxDPController* dpController() const { return dpController_; }
    uint32_t getTransport(uint32_t location, uint32_t* flags) override;
    uint32_t setTransport(uint32_t location, uint32_t type);
    // I2C over AUX; EDID offsets past 255 go through the segment pointer.
    uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override;
    uint32_t ddcWrite(uint32_t address, uint32_t offset, const uint8_t* buffer, uint32_t length) override;

    virtual uint32_t readDPCD(uint32_t address, void* buffer, uint32_t length,
                              uint32_t retryBudgetMs = kLyxDPRetryBudgetMs);
    virtual uint32_t writeDPCD(uint32_t address, const void* buffer, uint32_t length,
                               uint32_t retryBudgetMs = kLyxDPRetryBudgetMs);
    virtual uint32_t cacheCapabilities();
    // Reads the sink's power state: the record's first data byte says whether it is in D0.
    uint32_t getDataLatency(LyxAVLinkRecord* link) override;
    uint32_t getConverterOUI() const { return converterOUI_; }
    bool converterPresent() const { return converter_; }
    void registerCallback(Callback callback);
    void* invokeRegisteredCallback() { return callback_ ? callback_() : nullptr; }

    uint32_t getDPCDRevision() const { return (major_ & 0xf) << 4 | (minor_ & 0xf); }
    uint32_t getMajorRevision() const { return major_; }
    uint32_t getMinorRevision() const { return minor_; }
    virtual uint32_t getMinLaneCount(uint32_t scope);
    virtual uint32_t getMaxLaneCount(uint32_t scope);
    virtual uint32_t getMinLinkRate(uint32_t scope);
    virtual uint32_t getMaxLinkRate(uint32_t scope);
    virtual uint32_t getMaxLinkTrainingPattern(uint32_t scope);
    virtual bool supportsALPM(uint32_t scope);
    virtual bool supportsASSR(uint32_t scope);
    virtual bool supportsDSC(uint32_t scope);
    virtual bool supportsFEC(uint32_t scope);
    virtual bool supportsDownspread(uint32_t scope);
    virtual bool supportsEnhancedMode(uint32_t scope);
    virtual bool supportsVSCColorimetry(uint32_t scope);
    virtual bool supportsLaneCount(uint32_t count);
    virtual bool supportsLinkRate(uint32_t rate);
    bool supportsFastLinkTraining() const { return fastTraining_; }
    uint32_t getCRReadInterval() const { return crInterval_; }
    uint32_t getEQReadInterval() const { return eqInterval_; }
    bool supportsHorizontalBlankingExpansion() const { return hblankCapable_; }
    // Pixels the expansion buffer holds at a bits-per-pixel (0 when not capable).
    uint32_t getHorizontalBlankingExpansionBufferSize(uint32_t bitsPerPixel);
    bool dfpSupportsPassThroughYCbCr422() const { return dfpPass422_; }
    bool dfpSupportsPassThroughYCbCr420() const { return dfpPass420_; }
    bool dfpSupportsConversionToYCbCr422() const { return dfpTo422_; }
    bool dfpSupportsConversionToYCbCr420() const { return dfpTo420_; }
    const LyxDPDSCCapabilities& dscCapabilities() const { return dsc_; }
    LyxDPDFPRecord getDownstreamPort(uint32_t index) const;
    uint32_t getDownstreamPortCount() const { return portCount_; }
    uint32_t getDownstreamPortType(uint32_t index) const { return getDownstreamPort(index).type; }
    uint32_t getDFPMaxClockRate() const { return dfpMaxClock_; }
    uint32_t getDFPMaxColorDepth() const { return dfpMaxDepth_; }
    uint32_t isBranchDevice() const { return portCount_ ? 1 : 0; }
    // 10h-13h as 10h, 11h, 12h, 12h; later revisions 12h when `word` is 84h, else 13h.
    uint32_t getDisplayPortVersion(uint32_t word) const;
    bool extendedLaneCountControl() const { return (klx_ & 0x100) != 0; }
    void signalInactiveSinkDetected();
    // While on, the service dispatches no sink interrupts; leaving it
    // registers the device again so that matching runs anew.
    uint32_t setUpdateMode(bool on);
    bool updateMode() const { return updateMode_; }
    void setUpdated(uint64_t value);
    // The six identification characters and their end, and the branch OUI.
    void getBranchIdentity(char name[7], uint8_t oui[3]);
    uint32_t getDefaultTrainingData(uint32_t tag, LyxDPLinkTrainingData* record);
    uint32_t getCurrentTrainingData(LyxDPLinkTrainingData* record);

    // Link primitives.
    uint32_t setLinkRate(uint32_t rate);
    uint32_t getLinkRate(uint32_t* out);
    uint32_t setLaneCount(uint32_t count);
    uint32_t getLaneCount(uint32_t* out);
    uint32_t setEnhancedMode(bool on);
    uint32_t setDownspread(bool on);
    uint32_t setASSREnabled(bool on);
    uint32_t getRequestedDriveSettings(LyxDPDriveSetting* drive, uint32_t count);
    uint32_t getDriveSettings(LyxDPDriveSetting* drive, uint32_t count);
    uint32_t setTrainingPatternAndDriveSettings(uint32_t pattern, const LyxDPDriveSetting* drive, uint32_t count,
                                                bool scrambled);
    uint32_t setDriveSettings(const LyxDPDriveSetting* drive, uint32_t count);
    uint32_t clearTrainingPattern();
    uint32_t setQualityPattern(uint32_t pattern, bool scrambled);
    uint32_t setQualityPatternAutoScramble(uint32_t pattern);
    uint32_t getLaneStatus(uint32_t* out, uint32_t count);
    uint32_t getLaneAlignStatus(uint8_t* out);
    uint32_t updateLinkStatus();
    uint32_t updateLinkSinkDeviceStatus();
    uint32_t getDeviceServiceIRQVector(uint8_t* out);
    uint32_t getSinkStatus(uint8_t* out);
    uint32_t getSinkCount(uint32_t* out);
    // The event-status-indicator copies (2002h-200Fh, DSC at 2011h).
    uint32_t updateESIStatus();
    uint32_t getSinkCountESI(uint32_t* out);
    uint32_t getDeviceServiceIRQVectorESI(uint16_t* out);  // ESI0 low, ESI1 high
    uint32_t getLinkServiceIRQVectorESI(uint8_t* out);
    uint32_t getDSCStatus(uint8_t* out);
    // Lanes 0-3 from the event-status copy; with the lane extension, lanes
    // 4 on from the extension's lane status of the last `updateLinkStatus`.
    uint32_t getLaneStatusESI(uint32_t* out, uint32_t count);
    uint32_t getLaneAlignStatusESI(uint8_t* out);
    uint32_t getSinkStatusESI(uint8_t* out);
    // The embedded panel's status bytes 2006h, 2007h, 2008h, 2009h-200Ah and
    // 200Bh of the last `updateESIStatus`; unsupported for other devices.
    uint32_t getEmbeddedStatusESI0(uint8_t* out);
    uint32_t getEmbeddedStatusESI1(uint8_t* out);
    uint32_t getEmbeddedStatusESI2(uint8_t* out);
    uint32_t getEmbeddedStatusESI3(uint16_t* out);
    uint32_t getEmbeddedStatusESI4(uint8_t* out);
    // Marks the capabilities stale and terminates the services on the
    // device, so that matching attaches new ones; endpoint clients stay.
    void invalidateCapabilities();
    uint32_t recacheCapabilitiesIfNeeded();
    uint32_t clearSymbolErrorCounts();
    uint32_t getSymbolErrorCount(uint32_t lane, uint32_t* out);
    uint32_t setFECReady(bool on);
    uint32_t setFECSymbol(uint32_t symbol);
    uint32_t setFECDecodeEnabled(bool on);
    uint32_t setFECErrorCountConfig(uint32_t selection, uint32_t lane);
    // One FEC error count (selection 1-5 as FEC_ERROR_COUNT_SEL) of a lane.
    uint32_t getFECErrorCount(uint32_t selection, uint32_t lane, uint32_t* out);
    uint32_t isDSCEnabled(bool* out);
    // EDP_CONFIGURATION_SET (10Ah) bit 0.
    uint32_t isASSREnabled(bool* out);
    // The two bytes at 3054h, set when either is non-zero.
    uint32_t isHorizontalBlankingExpansionEnabled(bool* out);
    uint32_t setDSCEnabled(bool on);
    uint32_t clearDSCStatus(bool legacy, bool esi);
    uint32_t readOUI(uint32_t which, uint8_t out[3]);
    virtual uint32_t readDeviceID(uint32_t which, QumbString** out);
    uint32_t isSinkPoweredOn(bool* out);
    uint32_t setPower(uint32_t level);
    uint32_t suspendLinkIfActive();
    // ALPM: the cached flag (sink scope); enabling programs the sink's
    // RECEIVER_ALPM_CONFIGURATION (116h) bit 0 first, disabling the
    // transmitter first.
    uint32_t getALPMEnabled(bool* out);
    uint32_t setALPMEnabled(bool on);
    // The controller's agile link-rate operations for this device.
    bool supportsAgileTapChange();
    uint64_t getRequiredLaneRate(const LyxAVVideoLinkData& link);
    LyxDPAgileLinkRateTable* copyAgileLinkRateTable();
    uint32_t setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count, uint32_t filter);
    uint32_t updateLinkRate(uint32_t row, uint32_t address, const uint8_t* data, uint32_t length);
    void logTrainingEvent(uint32_t status, const LyxDPLinkTrainingData* record);

protected:
    uint32_t readEnableBit(uint32_t address, bool* out);
    bool publishDynamicProperties();
    // The maker's converter answers a query written to the source
    // identification field; once per device object.
    void checkForConverterExtension();
    void updateDFPCapabilities(const uint8_t* receiverCaps);
    uint32_t readDSCCapabilities();
    bool updateDeviceProperties();
    uint32_t laneCountCheck(uint32_t count);
    uint32_t readLaneExtension();
    uint32_t commonSetTrainingPatternAndDriveSettings(bool setPattern, uint32_t pattern, bool scrambled,
                                                      const LyxDPDriveSetting* drive, uint32_t count);
    void cacheLanes(const uint8_t* bytes, uint32_t firstLane, uint32_t* lanes);

    LyxDPController* dpController_ = nullptr;
    QumbString* sinkID_ = nullptr;
    QumbString* branchID_ = nullptr;
    uint32_t minor_ = 0, major_ = 0;
    uint8_t sinkOUI_[3] = {0xff, 0xff, 0xff};
    uint8_t branchOUI_[3] = {0xff, 0xff, 0xff};
    uint32_t converterOUI_ = 0xffffff;
    uint32_t crInterval_ = 100, eqInterval_ = 400;
    uint32_t sinkCount_ = 0;
    uint8_t irqVector_ = 0;
    uint32_t laneStatus_[kLyxDPMaxLanes] = {};
    uint8_t alignStatus_ = 0, sinkStatus_ = 0, dscStatus_ = 0;
    uint32_t dfpMaxClock_ = 0, dfpMaxDepth_ = 0;
    bool dfpConversion_ = false, dfpPass422_ = false, dfpPass420_ = false, dfpTo422_ = false, dfpTo420_ = false;
    bool converter_ = false;
    uint16_t klx_ = 0;
    bool alpmCapable_ = false, alpmEnabled_ = false;
    LyxDPDSCCapabilities dsc_{};
    bool hblankCapable_ = false, hblankBytes_ = false, hblankPerPort_ = false;
    uint32_t hblankSize_ = 0;
    bool assr_ = false, enhanced_ = false, downspread_ = false, fastTraining_ = false, fec_ = false;
    uint32_t maxLanes_ = 0, maxRate_ = 0, maxPattern_ = kLyxDPPatternTPS2;
    Callback callback_;
    uint32_t portCount_ = 0;
    LyxDPDFPRecord ports_[16] = {};
    bool vscColorimetry_ = false;
    bool updateMode_ = false;
    bool capabilitiesStale_ = false;
    uint32_t sinkCountESI_ = 0;
    uint8_t esi0_ = 0, esi1_ = 0, linkServiceESI0_ = 0, dscStatusESI_ = 0, alignStatusESI_ = 0, sinkStatusESI_ = 0;
    uint32_t laneStatusESI_[4] = {};
    uint8_t embeddedESI_[6] = {};
};
