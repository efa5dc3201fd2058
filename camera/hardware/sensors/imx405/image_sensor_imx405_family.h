// CImageSensorIMX405Family: what the IMX405 and the IMX505 (one register
// map, one link) do alike: the test patterns, the flash strobe, the
// black-level reads, the link's swing and rate, the reset and standby and the
// rails. Each chip's driver derives from it and keeps its own
// lists, modes, module data and names.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"

struct sConnectivity;

class CImageSensorIMX405Family : public CImageSensor {
public:
    static constexpr uint32_t kNvmBytes = 6144;
    static constexpr uint16_t kNoCode = 0xFFFF;
    static constexpr uint32_t kIntegrationMargin = 32;
    static constexpr uint16_t kLinkRates[5] = {31050, 30050, 30500, 30800, 31350};  // units of 200 kHz

    bool IsStreaming() const override { return mStreaming; }
    // The link held in reset around the chip's soft reset, then the
    // register access opened; standby powers the link down.
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;
    void PowerRailUpdate(const sPowerRailInfo* rail) override {
        CImageSensor::PowerRailUpdate(rail);
        if (rail) mRails = *rail;
    }

    // Image patterns (0-5, 9 and up) at 0x0600, their colours at
    // 0x0602-0x0608; the link patterns PN31, PRBS7 and D10.2 (6-8) only
    // while streaming, each undone by its own writes at the disable.
    void TestPatternSet(uint32_t pattern, bool enable) override;
    uint32_t ActiveTestPattern() const { return mActiveTestPattern; }
    // The strobe: a pulse of at least two lines after a delay in lines
    // (a delay past the frame is logged and kept); a request lights it for
    // 1.2 frames a strobe period.
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override;
    void FlashOutTrigger() override;
    uint32_t BlackLevelClampEnable(bool on) override;
    // Five levels each (four colours, then the level), big-endian signed
    // words; the EVM read's limited to +/-64 with a warning, the first
    // read's too where the chip's driver asks it.
    void ReadBlackLevel(int32_t* ev0, int32_t* evm, bool readLevel, bool readColors, bool readEvm);
    void ReadEVMBlackLevel(int32_t* out, bool readLevel, bool readColors);
    // The capture's slots: both readings of the first readout in full, the
    // second readout's averages.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    void ReadEVMBlackLevel(uint32_t* levels) const override;

    using CImageSensor::ExposureUpdate;
    using CImageSensor::TotalVSizeSet;
    // Integration in pixel clocks: (t - fine) / line length lines, even,
    // kept 32 lines inside the frame and at least 2; the two-readout form
    // keeps each readout inside half the frame.
    uint32_t ExposureUpdate(uint32_t clocks) override;
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    uint32_t ExposureUpdate(uint32_t clocks, uint32_t clocks2) override;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t TotalVSizeSet(uint32_t frameLength, uint32_t lineOffset) override;
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;

    // The gains: queued and committed at once; an analog code the sensor
    // already holds is not sent again, and a pending second-readout skip
    // ratio rides with the analog gains.
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t DigitalGainUpdate(uint32_t gain, uint32_t gain2) override;
    // The gain (8.8) the sensor applies for a request: the exposure path
    // splits what the code cannot give into the digital gain.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override {
        uint32_t applied = 0;
        GainCode(gain, &applied);
        return applied;
    }
    // The code, with `gain` rewritten to the gain the sensor applies.
    static uint32_t GainCode(uint32_t gain, uint32_t* applied = nullptr);

    // Immediate writes; a two-readout mode outputs half its rows per readout.
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    void FrameSkipIntervalSet(uint32_t n) override;
    // Thumbnails: the two reduced outputs of a two-readout mode, records 1
    // and 2 of the stream records (data types 11 and 15). Their sizes follow
    // the active mode and the factors (h << 8 | v at 0x01D1 and 0x01DD).
    static constexpr uint32_t kThumbFirst = 1, kThumbSecond = 2;
    void ThumbnailSet(uint32_t h, uint32_t v) override;
    using CImageSensor::ThumbnailEnable;
    // Record `type` (0-3) on or off; the thumbnails' own outputs follow.
    void ThumbnailEnable(uint32_t type, bool on);

    // The receiver's DPCD through the AUX window: 0, or -1 (not ready, a
    // failed status); more than 15 bytes read nothing.
    int32_t LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out);
    // Output swing: 200 to 450 mV as (mV - 100) / 25 at 0x0518.
    void SetHSOutputReg(int32_t mV);
    // Multiples of 25 mV from 200 to 450, or 0xFFFF for the default (275 mV
    // on a module whose NVM byte 2 is 12, else the channel's).
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    // A table index, 0xFFFF (link-rate selection off) or an override code
    // in 200 kHz units; while streaming, an override more than 5 % off the
    // rate in force is refused.
    uint32_t MipiFreqConfigSet(uint32_t value) override;
    // In Hz, saturated: the link's 6 GHz do not fit the interface's word.
    uint32_t MipiFreqGet() const override { return Saturated(uint64_t{LinkCode()} * 100000u); }
    uint64_t LpdpFreqGet() const override { return uint64_t{LinkCode()} * 200000u; }
    uint32_t LinkCode() const;
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }
    const uint8_t* Nvm() const { return mNvm; }

protected:
    CImageSensorIMX405Family(const char* name, CObject* parent, CSMBusController* bus, uint16_t address,
                             const void* module, bool clampFirstBlackRead, const char* logSource)
        : CImageSensor(name, parent, nullptr, bus, address, module, false),
          mClampFirstBlackRead(clampFirstBlackRead),
          mLogSource(logSource) {}

    sPowerRailInfo mRails;  // each chip's own power sequences take them
    bool mStreaming = false;
    uint8_t mRevision = 0;
    uint32_t mActiveTestPattern = 0;
    uint16_t mGainCode = kNoCode, mGainCode2 = kNoCode;
    uint32_t mSifrSkipRatio = 0;
    bool mSifrSkipPending = false;
    uint32_t mThumbDivH = 8, mThumbDivV = 8;
    uint32_t mSifrLineOffset = 0;
    uint8_t mAlpmEnable = 0xFF;
    int32_t mHsLevel = -1;
    uint32_t mLinkFreqOverride = 0;
    uint8_t mNvm[kNvmBytes] = {};

    uint32_t IntegrationLines(uint32_t clocks, uint32_t frameLength) const;
    static uint32_t Saturated(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
    const sConnectivity* Connectivity() const;

private:
    bool mClampFirstBlackRead;
    const char* mLogSource;  // the error lines' source, the chip's driver
};
