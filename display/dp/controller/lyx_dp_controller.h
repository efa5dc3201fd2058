// The AV controller of one DisplayPort transmitter port: the transmitter
// side of every link operation a DisplayPort device forwards, the
// transmitter's capabilities, and the defaults of lane-count and link-rate
// validation, drive-setting legalisation and quality-pattern scrambling.
// The transmitter controller of the chip fills the hardware operations;
// the base answers them as unsupported.
#pragma once
#include "display/av/controller/lyx_av_controller.h"
#include "display/dp/link/lyx_dp_training_data.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"

class LyxDPController : public LyxAVController {
    QUMB_DECLARE_CLASS(LyxDPController)
public:
    explicit LyxDPController(QumbDictionary* properties = nullptr) : LyxAVController(properties) {}
    bool start(QumbService* provider) override;
    uint32_t getTransport() override { return 0; }
    LyxAVEventLog* createEventLog() override;
    bool createEndpointClient() override;

private:
    bool publishProperties();

public:
    // Transmitter capabilities (scope 2 of the device's queries).
    virtual uint32_t getMinLaneCount() { return 1; }
    virtual uint32_t getMaxLaneCount() { return 0; }
    virtual uint32_t getMinLinkRate() { return kLyxDPRateRBR; }
    virtual uint32_t getMaxLinkRate() { return 0; }
    virtual uint32_t getMaxLinkTrainingPattern() { return kLyxDPPatternTPS2; }
    virtual uint32_t getDownstreamPortCount() { return 0; }
    virtual bool getSupportsLaneMapping() { return false; }
    virtual uint32_t getLaneMapping() { return 0; }
    virtual bool supportsALPM() { return false; }
    virtual bool supportsASSR() { return false; }
    virtual bool supportsEnhancedMode() { return false; }
    virtual bool supportsDownspread() { return false; }
    virtual bool supportsFEC() { return false; }
    virtual bool supportsVSCColorimetry() { return false; }
    // Capability overrides the host may ask for; the transmitter controller has them.
    virtual uint32_t setSupportsEnhancedMode(bool) { return kQumbUnsupported; }
    virtual uint32_t setSupportsDownspread(bool) { return kQumbUnsupported; }
    virtual uint32_t setMinLaneCount(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t setMaxLaneCount(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t setMinLinkRate(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t setMaxLinkRate(uint32_t) { return kQumbUnsupported; }
    void setScramblingInhibited(bool inhibited) { scramblingInhibited_ = inhibited; }
    bool isScramblingInhibited() const { return scramblingInhibited_; }

    // Per-device transmitter operations (the transmitter serves only the
    // device on its port).
    virtual uint32_t readDPCD(QumbService* device, uint32_t address, void* buffer, uint32_t length,
                              uint32_t retryBudgetMs);
    virtual uint32_t writeDPCD(QumbService* device, uint32_t address, const void* buffer, uint32_t length,
                               uint32_t retryBudgetMs);
    // I2C over AUX: `length` bytes from `offset` of the I2C device, the
    // offset written first (and the segment pointer 30h for EDID offsets
    // beyond 255).
    virtual uint32_t readI2C(QumbService* device, uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length);
    virtual uint32_t writeI2C(QumbService* device, uint32_t address, uint32_t offset, const uint8_t* buffer,
                              uint32_t length);
    virtual uint32_t getCurrentTrainingData(QumbService* device, LyxDPLinkTrainingData* out);
    virtual uint32_t setLinkRate(QumbService* device, uint32_t rate);
    virtual uint32_t getLinkRate(QumbService* device, uint32_t* out);
    virtual uint32_t setLaneCount(QumbService* device, uint32_t count);
    virtual uint32_t getLaneCount(QumbService* device, uint32_t* out);
    virtual uint32_t setEnhancedMode(QumbService* device, bool on);
    virtual uint32_t getEnhancedMode(QumbService* device, bool* out);
    virtual uint32_t setDownspread(QumbService* device, bool on);
    virtual uint32_t getDownspread(QumbService* device, bool* out);
    virtual uint32_t getDriveSettings(QumbService* device, LyxDPDriveSetting* drive, uint32_t count);
    // The hardware step of `setDriveSettings`: the pairs are legal already.
    virtual uint32_t applyDriveSettings(QumbService* device, const LyxDPDriveSetting* drive, uint32_t count,
                                        bool* maxSwingReached, bool* maxPreEmphasisReached);
    virtual uint32_t setTrainingPattern(QumbService* device, uint32_t pattern, bool scrambled);
    virtual uint32_t getTrainingPattern(QumbService* device, uint32_t* out);
    virtual uint32_t setQualityPattern(QumbService* device, uint32_t pattern, bool scrambled);
    virtual uint32_t getQualityPattern(QumbService* device, uint32_t* out);
    virtual uint32_t suspendLink(QumbService*) { return 0; }
    virtual void signalInactiveSinkDetected(QumbService*) {}
    virtual uint32_t setALPMEnabled(QumbService*, bool) { return kQumbUnsupported; }
    virtual uint32_t setFECSymbol(QumbService*, uint32_t) { return kQumbUnsupported; }
    virtual uint32_t setFECReady(QumbService*, bool on) { return on ? kQumbUnsupported : 0; }
    virtual uint32_t setFECEnabled(QumbService*, bool on) { return on ? kQumbUnsupported : 0; }
    virtual uint32_t setASSREnabled(QumbService*, bool on) { return on ? kQumbUnsupported : 0; }
    virtual uint32_t getFECEnabled(QumbService*, bool* out);
    virtual uint32_t getStreamClockMode(QumbService*, uint32_t) { return 0; }

    // Legalises every lane's pair in place, then the hardware step.
    virtual uint32_t setDriveSettings(QumbService* device, LyxDPDriveSetting* drive, uint32_t count,
                                      bool* maxSwingReached, bool* maxPreEmphasisReached);
    // FFFFFFFFh: every lane; a lane of the port: that lane only.
    virtual uint32_t setLaneDriveSettings(uint32_t lane, const LyxDPDriveSetting& drive);
    virtual uint32_t setQualityPatternAutoScramble(uint32_t pattern);
    virtual bool supportsLaneCount(uint32_t count);
    virtual bool supportsLinkRate(uint32_t rate);
    virtual uint32_t getDefaultTrainingData(QumbService* device, uint32_t tag, LyxDPLinkTrainingData* record);
    virtual void logTrainingEvent(uint32_t status, uint32_t command, const LyxDPLinkTrainingData* record);
    // The per-lane rate of the 8b/10b-coded stream spread over the fewest lanes.
    virtual uint64_t getRequiredLaneRate(QumbService* device, const LyxAVVideoLinkData& link);
    // Agile link rates of the device's link: whether the link may move
    // between a panel's agile taps, the transmitter's table (retained) and
    // the ranges it is built from, and a move of the running link to a row
    // with the DPCD bytes the sink takes with it. None in the base.
    virtual bool supportsAgileTapChange(QumbService*) { return false; }
    virtual LyxDPAgileLinkRateTable* copyAgileLinkRateTable(QumbService*) { return nullptr; }
    virtual uint32_t setAgileLinkRateRanges(QumbService*, const LyxDPLinkRateRange*, uint32_t, uint32_t) {
        return kQumbUnsupported;
    }
    virtual uint32_t updateLinkRate(QumbService*, uint32_t, uint32_t, const uint8_t*, uint32_t) {
        return kQumbUnsupported;
    }

private:
    bool scramblingInhibited_ = false;
};
