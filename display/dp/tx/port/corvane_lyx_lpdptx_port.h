// The port of a core whose PHY is the low-power DisplayPort PHY (the
// internal panel's link): PHY power, impedance calibration, the transmit
// equalisation offset, the PLL (power, lock, frequency), the lanes, the
// link rate and the drive levels through the platform's drive table. Its
// operations run on the caller's thread, the controller's gated context;
// drive settings take the port's own gate.
#pragma once
#include "display/dp/device/lyx_dp_tx_port.h"

class CorvaneLyxDPTXNub;
class LyxDPLinkRateRangeTable;

class CorvaneLyxLPDPTXPort : public LyxDPTXPort {
    QUMB_DECLARE_CLASS(CorvaneLyxLPDPTXPort)
public:
    struct DriveEntry {
        uint32_t margin, deEmphasis;
    };
    static constexpr uint32_t kLanes = 4;

    explicit CorvaneLyxLPDPTXPort(QumbDictionary* properties = nullptr) : LyxDPTXPort(properties) {}
    static bool portMatch(QumbService* provider);
    static QumbService* portCreate(QumbService* provider);
    bool handleStart(QumbService* provider) override;
    void handleStop(QumbService* provider) override;

    uint32_t activate(bool alreadyUp) override;
    uint32_t deactivate() override;
    uint32_t getMaxLinkRate() override { return 0x1E; }
    uint32_t getLinkRate(uint32_t* code) override;
    uint32_t setLinkRate(uint32_t code) override;
    uint32_t setLaneCount(uint32_t count) override;
    uint32_t getLaneCount() const { return _activeLaneCount; }
    uint32_t setDriveSettings(const LyxDPDriveSetting* levels, uint32_t lanes) override;
    uint32_t getDriveSettings(LyxDPDriveSetting* levels, uint32_t lanes) override;
    uint32_t preparePllFrequency(uint64_t rate);

    virtual void configurePhy();
    virtual void disableLinkClock();
    virtual void enableLinkClock();
    virtual void pllPowerDown();
    virtual void pllPowerUp();
    // False when the rate is not one the PLL is set up for (nothing written).
    virtual bool pllConfigureFrequency(uint64_t rate, bool* highRate, bool notifyWrapper);
    virtual void setupLinkCalibration();

    LyxDPAgileLinkRateTable* copyAgileLinkRateTable() override;
    uint32_t setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count, RateFilter filter) override;
    uint32_t updateLinkRate(uint32_t index, uint64_t* rate) override;
    // The platform's agile rates inside `ranges` (and accepted by `filter`), or null.
    LyxDPAgileLinkRateTable* createAgileLinkRateTable(const LyxDPLinkRateRangeTable* ranges, const RateFilter& filter);

    bool driveTableValid() const { return _driveTableValid; }
    DriveEntry driveEntry(uint32_t swing, uint32_t pre) const { return _driveTable[swing & 3][pre & 3]; }

private:
    uint32_t reg(uint32_t offset);
    void field(uint32_t offset, uint32_t shift, uint32_t mask, uint32_t value);
    void bit(uint32_t offset, uint32_t bit, bool on) { field(offset, bit, 1u << bit, on ? 1 : 0); }
    void phyFailure(const char* method, const char* what);
    static uint32_t lane(uint32_t l) { return 0x5000 + 0x1000 * l; }

    CorvaneLyxDPTXNub* _nub = nullptr;
    DriveEntry _driveTable[4][4] = {};
    uint8_t _driveTableValid = 0;
    LyxDPDriveSetting _laneDriveLevels[kLanes] = {};
    uint32_t _activeLaneCount = 0;
    uint8_t _linkRateCode = 0;
    LyxDPLinkRateRangeTable* _agileRanges = nullptr;
    LyxDPAgileLinkRateTable* _agileTable = nullptr;

public:
    void free() override;
};
