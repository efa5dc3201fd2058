// The DisplayPort services of the internal embedded panel. The panel's
// link, timing and colour come from the board's display timing, not from
// its EDID; the service forwards the panel's TCON interrupts, writes its
// brightness and virtual temperature into vendor DPCD registers, manages
// ALPM and never reports the link as bad. The agile display adds slow
// adaptive clocking: the eDP link may move to another link rate (agile
// tap) and the panel's CDI clock to another row of its own table, each
// away from an active aggressor the controller selects.
#pragma once
#include "display/dp/service/lyx_dp_service_variants.h"

class LyxAVAsyncEventSource;
class LyxDPAgileLinkRateTable;
class LyxDPLinkRateRangeTable;
class LyxDPSACAggressorTable;

class CorvaneLyxDPDisplay : public LyxDP13Service {
    QUMB_DECLARE_CLASS(CorvaneLyxDPDisplay)
public:
    // Failures of the link trainer that no repetition mends.
    static constexpr uint32_t kTrainAttempts = 5;
    explicit CorvaneLyxDPDisplay(QumbDictionary* properties = nullptr) : LyxDP13Service(properties) {}

    // The panel's keys and the board's link, read once before anything is published.
    uint32_t checkStartConditions() override;
    virtual bool handleStart(QumbService* provider);
    void copyFilteredVideoTimingElements() override;
    void enumerateElements() override;
    bool queryProviderSource(uint32_t type, uint32_t source) override;
    // Source 0's update goes to the panel's device (its controller's
    // update step); other sources have none.
    uint32_t updateLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) override;
    uint32_t setScreenVirtualTemperature(uint32_t value) override;
    uint32_t passThrough7(uint32_t) override { return 0; }
    // The host's brightness level, 0 to 2047, scaled to the panel's range.
    uint32_t passThrough8(uint32_t level) override;
    void handleIRQ() override;
    // Always the board's link, fast; repeated a few times unless the
    // device is gone or unpowered.
    uint32_t trainLink(const LyxDPLinkTrainingData* data, uint32_t options) override;
    uint32_t handleCheckLink(bool* stable) override;

    uint32_t tconInterruptCount() const { return _tconInterruptCount; }
    const LyxAVVideoLinkData& configuredVideoLinkData() const { return _configuredVideoLinkData; }
    const LyxDPLinkTrainingData& configuredLinkData() const { return _configuredLinkData; }

protected:
    // The first 4 bytes (little-endian; fewer when shorter) of a data
    // property found on the device or its providers; false when there is none.
    bool readDeviceProperty(const char* key, uint32_t* out);
    QumbData* copyDeviceData(const char* key);
    void readConfiguration(QumbDictionary* timing);
    void configureALPM();

    uint32_t _lcdPanelId = 0;
    uint32_t _virtualTemperatureFormat = 0;
    uint32_t _tconInterruptCount = 0;
    bool _sinkAnnouncePending = false;
    bool _dpcdBrightnessBigEndian = false;
    uint32_t _dpcdBrightnessBaseAddress = 0;
    uint16_t _dpcdBrightnessMinimum = 0, _dpcdBrightnessMaximum = 2047;
    LyxDPDevice* _embeddedDevice = nullptr;  // not retained
    LyxAVVideoLinkData _configuredVideoLinkData = {};
    LyxDPLinkTrainingData _configuredLinkData = {};
};

class CorvaneLyxAgileDPDisplay : public CorvaneLyxDPDisplay {
    QUMB_DECLARE_CLASS(CorvaneLyxAgileDPDisplay)
public:
    struct Exclusion {
        uint32_t low, high;  // Hz
    };
    explicit CorvaneLyxAgileDPDisplay(QumbDictionary* properties = nullptr) : CorvaneLyxDPDisplay(properties) {}
    void free() override;
    void stop(QumbService* provider) override;
    void message(uint32_t type, void* argument, QumbService* sender) override;
    bool handleStart(QumbService* provider) override;

    // For the slow-adaptive-clocking controller: the tables (retained, or
    // null where the panel does no SAC) and the row selections.
    LyxDPSACAggressorTable* copyCDIAggressorTable();
    LyxDPAgileLinkRateTable* copyEDPAggressorTable();
    uint32_t selectCDIAggressor(uint32_t row);
    uint32_t selectEDPAggressor(uint32_t row);

    // The SAC flags of a device: from the nodes' keys and the boot
    // arguments, then the panel's capability bits; false when a read fails.
    static bool evaluateSACEnable(LyxDPDevice* device, bool* edp, bool* cdi);

    bool edpSACEnabled() const { return _edpSACEnabled; }
    bool cdiSACEnabled() const { return _cdiSACEnabled; }
    uint32_t edpCurrentIndex() const { return _edpCurrentIndex; }
    uint32_t cdiCurrentIndex() const { return _cdiCurrentIndex; }
    uint8_t agileBaseTap() const { return _agileBaseTap; }
    uint8_t agileCurrentTap() const { return _agileCurrentTap; }
    const LyxDPLinkRateRangeTable* agileTapTable() const { return _agileTapTable; }
    uint32_t edpExclusionRangeCount() const { return _edpExclusionRangeCount; }
    uint32_t cdiExclusionRangeCount() const { return _cdiExclusionRangeCount; }

    uint32_t createEDPAggressorTable();
    uint32_t createCDIAggressorTable();
    void selectEDPAggressorOccurred();
    void selectCDIAggressorOccurred();

private:
    bool setUpEDP();
    bool setUpCDI();
    bool publishSACProperties();
    void getExclusionRange(const char* key, const Exclusion** ranges, uint32_t* count);
    bool addSource(LyxAVAsyncEventSource** source, const char* name, void (CorvaneLyxAgileDPDisplay::*action)(),
                   const char* createFailure, const char* addFailure);
    QumbDictionary* copySACGroup(bool supported, const QumbDictionary* table, uint32_t current, uint32_t pending);
    uint32_t allowedRanges(uint64_t configured, uint64_t effectiveMinimum, struct LyxDPLinkRateRange* out,
                           uint32_t* count);

    LyxAVAsyncEventSource* _edpAggressorEventSource = nullptr;
    LyxAVAsyncEventSource* _cdiAggressorEventSource = nullptr;
    LyxDPLinkRateRangeTable* _agileTapTable = nullptr;
    const Exclusion* _edpExclusionRanges = nullptr;
    uint32_t _edpExclusionRangeCount = 0;
    LyxDPAgileLinkRateTable* _edpAggressorTable = nullptr;
    const Exclusion* _cdiExclusionRanges = nullptr;
    uint32_t _cdiExclusionRangeCount = 0;
    LyxDPSACAggressorTable* _cdiAggressorTable = nullptr;
    uint32_t _edpCurrentIndex = 0, _cdiCurrentIndex = 0;
    uint32_t _edpPendingIndex = 0, _cdiPendingIndex = 0;
    uint32_t _cdiNoiseWidth = 1500000;
    bool _cdiSACEnabled = false, _edpSACEnabled = false;
    bool _agileTapChangeAllowed = false;
    uint8_t _agileBaseTap = 0, _agileCurrentTap = 0;
};

// Probe scores: 100 for an embedded DisplayPort device; 10000 for one that
// supports ALPM and has slow adaptive clocking enabled.
uint32_t CorvaneLyxDPDisplayProbe(QumbService* provider, void*);
uint32_t CorvaneLyxAgileDPDisplayProbe(QumbService* provider, void*);
QumbService* CorvaneLyxDPDisplayCreate(QumbService* provider, void*);
QumbService* CorvaneLyxAgileDPDisplayCreate(QumbService* provider, void*);
