// CImageSensorIMX405Family: what the IMX405 and the IMX505 (one register
// map, one link) do alike: the test patterns, the flash strobe, the
// black-level reads, the link's swing and rate, the reset and standby and the
// rails. Each chip's driver derives from it and keeps its own
// lists, modes, module data and names.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_defects.h"

struct sConnectivity;

class CImageSensorIMX405Family : public CImageSensor {
public:
    static constexpr uint32_t kNvmBytes = 6144;
    static constexpr uint16_t kNoCode = 0xFFFF;
    static constexpr uint32_t kIntegrationMargin = 32;
    static constexpr uint16_t kLinkRates[5] = {31050, 30050, 30500, 30800, 31350};  // units of 200 kHz

    uint64_t IDGet() const override { return mIdentity; }
    // The part's own sequences on the rails the probe mapped.
    void PowerOn() override { mPowerOn(mRails); }
    void PowerOff() override { mPowerOff(mRails); }
    bool IsStreaming() const override { return mStreaming; }
    using CImageSensor::StreamingStart;
    uint32_t InitSettingsSet() override { return InitSettingsSet(static_cast<uint32_t>(mCurrentConfig)); }
    virtual uint32_t InitSettingsSet(uint32_t index) = 0;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t ConfigSet(int16_t index) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t StreamingStart() override;
    // Each mode's fine integration, in pixel clocks (0 past the table).
    virtual uint32_t FineIntegration(int32_t index) const = 0;
    uint32_t FineIntegrationGet() const override { return FineIntegration(mCurrentConfig); }
    uint32_t MinEITGet(int32_t index) const override;
    // The mode's digital crop (column, row) of its readout window.
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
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
    // 190 and 191 the sync mode, 104 the part's focus calibration, 100,
    // 102 and 103 nothing; others the base's.
    int DbgLevelSet(int level) override;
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
    // The module NVM through the part's page window, clamped to the image;
    // read once whole.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    // The host's module record carried the image: nothing is read from the part.
    bool ExternalNvm() const { return mExternalNvm; }

    // ---- the two readouts (SIFR) of modes 4 and 5, the readout window,
    // thumbnails and the mode's queries
    static bool IsSifrMode(int32_t index) { return index == 4 || index == 5; }
    using CImageSensor::ExposureWithTotalVUpdate;
    // Both readouts' lines kept inside the frame named with the frame
    // length; the second readout's line offset rides with its exposure.
    uint32_t ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t lineOffset, uint32_t clocks,
                                      uint32_t clocks2) override;
    // Whole 4-line steps in the binned modes, 2-line steps otherwise.
    uint32_t FrameSizeRound(uint32_t size) const override { return FrameSizeRound(size, false); }
    uint32_t FrameSizeRound(uint32_t size, bool up) const;
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t SifrSkipRatioGet() const override { return mSifrSkipRatio; }
    bool SifrOn() const { return mSifrOn; }
    // The SIFR queries: the HDR ratio while two readouts run (1x else), the
    // readout offset in 8-line steps, the first readout's region.
    uint16_t SIFRRatioGet() const override { return mSifrOn ? mHdrRatio : kUnity; }
    uint32_t SifrReadoutOffsetQuery(uint32_t lines) const override { return (lines + 7) / 8 * 8; }
    uint32_t IsSifrOnGet() const override { return mSifrOn; }
    // The mode's line length, frame length, clocks and SIFR state (a mode
    // past the table answers 1).
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;
    // 0x100 is 1x binning, 0x40 the 2 x 2-binned gain of 4x; others only 1x.
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    uint32_t InfoGet(void* record) override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t InterfaceType() const override { return 1; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }
    uint32_t IsHDRConfiguration(int32_t) const override { return 0; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    uint32_t PixFreqGet() const override { return mPixelClock; }
    // The part's readout window (custom: the caller's rows).
    virtual void ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) = 0;
    // The capture's window: rows first to last, as a custom window.
    void ReadOutSizeSet(uint16_t first, uint16_t last) override;
    uint16_t ReadoutStart() const { return mReadoutStart; }
    uint16_t ReadoutEnd() const { return mReadoutEnd; }
    uint32_t ReadoutLines() const { return mReadoutLines; }
    uint32_t SifrLineOffset() const { return mSifrLineOffset; }
    // Thumbnails: the factors and the thumbnail's size.
    // The factors alone, as the capture asks them of any sensor.
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override { ThumbnailGet(0, h, v, nullptr, nullptr); }
    // The factors, and the thumbnail's size in mode `index` when asked.
    void ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width, uint32_t* height) const;
    // 4 x the thumbnail's even width x even height in a two-readout mode, else 0.
    uint32_t NonImageDataMaxSize(uint32_t index) const;

    // ---- defects: the module's list on the full array, sorted by row,
    // then column (a class-0 entry is a 2 x 4 cluster), taken as far as
    // the list's room and the image's end reach
    using sDefect = sSensorDefect;
    static constexpr uint32_t kMaxDefects = 500;
    void LoadDefectTable();
    // The ISP's packed defect table of a mode: {buffer, bytes, entries}.
    using sDefectTable = sSensorStaticDefectTable;
    // A mode of the part's (another answers 1 with a count of 0): the
    // defects inside the mode's readout window and output, as packed
    // (row << 13 | column) words sorted with the 0xFFFFFF marker before the
    // first row of 2048 or more, and as records {x, y, 0, 255, 255} (at
    // most `room`).
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5],
                                  uint32_t room);
    // The capture's slot: its callers give no room, and no mode holds more
    // records than the list's places.
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5]) override {
        return StaticDefectTableGet(mode, info, count, records, kMaxDefects);
    }
    uint32_t DefectCount() const { return mDefects.count; }
    const sDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    // Where a part's module keeps its defect list and how it codes it: the
    // count bytes of classes 11 and 12, the codes' offsets (on the extra
    // classes too, or not), and the list's origin on the array.
    struct sDefectLayout {
        uint32_t class11, class12;
        int32_t rowCode, columnCode;
        bool extraCoded;
        int32_t rowBase, columnBase;
    };
    // Where the parts' mode set, rate and start differ: a mode set sets
    // the two-readout skip again, and commits its thumbnail writes; a rate
    // commits its frame length (else the next committed batch takes it); a
    // start logs its time.
    struct sRules {
        bool modeSetsSkip, modeCommits, rateCommits, startLogged;
    };
    // A mode's readout window on the array as the defect table reads it:
    // first column and row, then the digital crop's column and row.
    struct sDefectWindow {
        uint16_t column, row, cropColumn, cropRow;
    };

protected:
    CImageSensorIMX405Family(const char* name, CObject* parent, CSMBusController* bus, uint16_t address,
                             const void* module, bool clampFirstBlackRead, const char* logSource,
                             const sDefectLayout& defects, const sRules& rules)
        : CImageSensor(name, parent, nullptr, bus, address, module, false),
          mDefectLayout(defects),
          mRules(rules),
          mClampFirstBlackRead(clampFirstBlackRead),
          mLogSource(logSource) {}

    // The common part of each part's construction: the mode table, the
    // starting geometry, the host's module image and the stream types.
    using PowerSequence = void (*)(const sPowerRailInfo& rail);
    void Setup(const sSensorConfigEntry* modes, uint32_t version, const void* module, uint16_t identity,
               PowerSequence on, PowerSequence off);
    // The probe of part T: its identity read at its address; a refusal
    // after the rails came up takes them down again.
    template <class T>
    static T* Attach(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                     unsigned long channel, uint8_t address, uint16_t identity, const char* part);
    static bool Identify(CSMBusController* bus, uint8_t address, uint16_t identity, const char* part,
                         unsigned long channel);

    // The ECC for the image from its first page (0x21 on, 0x29 off), then
    // as the part settles it once the page's lines are out.
    virtual uint8_t NvmEcc(const uint8_t* header) = 0;
    virtual uint8_t NvmEccAfterHeader(const uint8_t* header, uint8_t ecc) = 0;
    virtual uint32_t ModeCount() const = 0;
    virtual bool BinnedMode(uint32_t mode) const = 0;
    virtual sDefectWindow DefectWindow(uint32_t mode) const = 0;
    // The focus calibration's lines at debug level 104.
    virtual void FocusCalibrationPrint() const = 0;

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
    bool mNvmLoaded = false, mExternalNvm = false;
    bool mSifrOn = false;
    uint32_t mBinningFactor = 1;
    uint16_t mReadoutStart = kNoCode, mReadoutEnd = kNoCode;
    uint32_t mReadoutLines = 0;
    uint32_t mInputClockHz = 0;
    uint16_t mIdentity = 0;
    PowerSequence mPowerOn = nullptr, mPowerOff = nullptr;

    uint32_t IntegrationLines(uint32_t clocks, uint32_t frameLength) const;
    uint32_t FullTraining(const sSensorRegister* list, uint32_t count, int line);
    static uint32_t Saturated(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
    const sConnectivity* Connectivity() const;

    const sDefectLayout& mDefectLayout;
    const sRules mRules;
    tSensorDefects<kMaxDefects> mDefects{};
    uint32_t mWindowWords[kMaxDefects] = {};
    uint32_t mDpcRaw[kMaxDefects + 1 + 16] = {};  // the table, from its first 64-byte boundary
    uint32_t* Dpc() {
        const auto at = reinterpret_cast<uintptr_t>(mDpcRaw);
        return reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    }

private:
    bool mClampFirstBlackRead;
    const char* mLogSource;  // the error lines' source, the chip's driver
};

template <class T>
T* CImageSensorIMX405Family::Attach(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                    unsigned long channel, uint8_t address, uint16_t identity, const char* part) {
    if (!bus) return nullptr;
    ProbeRails<T> rails(channel);
    if (!Identify(bus, address, identity, part, channel)) {
        rails.Down();
        return nullptr;
    }
    auto* s = new T(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}

// What each part of the family declares alike for its probe: the driver
// the probe made last (the tuning rules ask it), the attach probe at the
// part's address and identity, and the board's probe.
template <class T>
class tIMX405FamilyPart : public CImageSensorIMX405Family {
public:
    static inline T* instance = nullptr;
    static T* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module, uint8_t,
                         unsigned long channel) {
        return Attach<T>(bus, name, parent, module, channel, T::kBusAddress, T::kIdentityCode, T::kPartName);
    }
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
        return SensorProbe<T>(bus, name, parent, channel);
    }
    ~tIMX405FamilyPart() override {
        if (instance == this) instance = nullptr;
    }

protected:
    using CImageSensorIMX405Family::CImageSensorIMX405Family;
};
