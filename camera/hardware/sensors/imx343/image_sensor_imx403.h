// CImageSensorIMX403: the IMX403 on the IMX343 family's driver, at 0x10,
// with a 6144-byte module memory. It has no probe of its own: it is the
// base of the IMX503's driver. Nine modes at 1.02 GHz on three lanes,
// three register-setting tables (ES1, and ES2 by the chip's variant), two
// agile link-rate sets (6 and 7 codes) whose choice is recorded while
// stopped and applied by the next init, the output level's two extra
// registers, a 21-bit flash delay and the module's data.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "camera/hardware/sensors/imx343/imx503_settings.h"

class CImageSensorIMX403 : public CImageSensorIMX343 {
public:
    static constexpr uint32_t kSensorId = 0x403;
    static constexpr uint32_t kNvmBytes403 = 6144, kNvmLargest = 8192;
    static constexpr uint32_t kCoarseMax403 = 0x7FFFE;
    static constexpr uint32_t kRawCodeFloor = 4096;  // indices above it are raw codes (200 kHz units)

    CImageSensorIMX403(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       bool simulated = false);

    uint64_t IDGet() const override { return kSensorId; }
    virtual const char* PartName() const { return "IMX403"; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }

    // ---- modes; an index past the table is refused (1), the active mode kept
    const sCImageSensorConfig* Row(int32_t index) const override;
    virtual const sSensorConfigEntry* Modes() const { return imx403cfg::ModeTable(); }
    virtual uint32_t ModeCount() const { return imx403cfg::kModes; }
    virtual const imx343cfg::sWindow& Readout(uint32_t mode) const { return imx403cfg::Readout(mode); }
    uint32_t IsSifrOn(int32_t index) const override {
        return index >= 0 && imx403cfg::Sifr(static_cast<uint32_t>(index));
    }
    uint32_t FineIntegration(int32_t index) const override {
        return index < 0 ? 0 : imx403cfg::FineIntegration(static_cast<uint32_t>(index));
    }
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index) override;
    uint32_t InitSettingsSet(uint32_t index) override;
    using CImageSensorIMX343::InitSettingsSet;
    // ES1 below revision 2; variant 3 the TY table of ES2.
    virtual void InitConfigRegisterTable();
    const imx343cfg::sList* Table() const { return mTable; }
    uint32_t TableVersion() const { return mTableVersion; }
    uint8_t VariantCode() const { return mVariant; }
    uint32_t ReadoutHeight() const { return mReadoutHeight; }

    // ---- the link rate: an index of the active agile set (6 codes, 7 in
    // set 1), -1 (power management off), or a raw code above 4096;
    // queued while streaming, else recorded for the next init
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t CurrAgileFreqArraySet(uint32_t set) override;
    uint32_t MipiFreqGet() const override;
    uint64_t LpdpFreqGet() const override;
    uint32_t PixFreqGet() const override;
    virtual const uint16_t* FreqTable(uint32_t set, uint32_t* count) const;
    uint16_t FreqCode() const;
    bool AlpmEnabled() const { return mAlpm == 1; }

    // ---- the link
    // The level's code at 0x0518 and 0x0519, then 0x051A and 0x051B = 2.
    void SetHSOutputReg(int32_t mV) override;
    uint32_t FullLinkTraining() override;
    uint32_t StreamingStart() override;
    using CImageSensorIMX343::StreamingStart;
    uint32_t StreamingStop() override;
    uint32_t BlackLevelClampEnable(bool) override { return 0; }
    uint32_t MultiDeviceSyncConfig();
    // The channel and the orientation its board entry gives (0 without
    // one), which the init writes to the readout and the information
    // record's first pixel follows.
    void SetVirtualChannel(uint64_t channel) override;

    // ---- readout and quiet windows
    // The window in 16-row blocks (a binned mode's rows doubled, a
    // second-readout mode's halved), in both windows with the offset in
    // its first block; a capture window (not on a binned mode) in the
    // second only; an unchanged window sends nothing.
    void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t first, uint16_t last, uint16_t third, bool) override;
    using CImageSensorIMX343::ReadOutSizeSet;
    // The two windows of each readout for `lines` of readout (no more than
    // the readout's).
    uint32_t ComputeQuietTime(uint32_t lines, bool flag) override;
    // The capture's per-frame call: the eight windows once the readout moved.
    void UpdateQuietTime(uint32_t) override;
    uint32_t QuietWindow(uint32_t i) const { return i < 8 ? mQuiet[i] : 0; }
    uint32_t SifrReadoutOffsetQuery(uint32_t offset) const override { return (offset + 15) / 16 * 16; }
    // The mode's readout rows (its table's window, as its list writes it)
    // and the part's margin: 169 with a binning factor, else 185.
    uint32_t OffsetForSifrRDHeightGet(int32_t mode) const override;
    virtual uint32_t SifrHeightMargin() const { return mBinningFactor ? 169 : 185; }

    // ---- the temperature word at 0x012A (raw x 105 / 2047 - 10 degrees):
    // stopped, asked for at once and read 2 ms later
    float SensorTemperatureReadTrigger() override;
    using CImageSensorIMX343::SensorTemperatureReadTrigger;
    float SensorTemperatureGet() override;
    void TemperatureReadForce(bool on) { mTemperatureReadForce = on; }

    // ---- timing and the strobe
    uint32_t FrameSizeRound(uint32_t lines) const override { return lines & ~3u; }
    uint32_t coarseIntLinesMinGet() const override { return 16; }
    // The records as the family's; the factors go out only while the
    // first thumbnail output is on.
    void ThumbnailSet(uint32_t h, uint32_t v) override;
    // The family's record with the orientation's first pixel, 1,000,000
    // in the longest-frame word and 358 in the tail.
    uint32_t InfoGet(void* record) override;
    uint16_t InfoTailWord() const override { return 358; }
    // The mode's frame length; mode 0's the longest its clock allows at 50
    // frames a second.
    uint32_t GetMinVSizeForBracketing(int32_t index) const override;
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    sDefectWindow DefectWindow(uint32_t mode) const override;

    // ---- the module: 6144 bytes; the block-registry parser unless the
    // image's version bytes say otherwise; LSC revision 2 assumed without one
    void NVMParserInit() override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t LscRevision() const { return mLscRevision; }
    // Without the module's focus-pixel sections the base's empty
    // description; else the family's, a window taller than the
    // descriptor's rows (a second-readout mode's two frames) halved.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const override;
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* hasPdaf) const override;
    using CImageSensorIMX343::PDAFInfoGet;

protected:
    // The flat layout as this part reads it: lens calibration first, AF
    // limits as stored, the camera build word left alone.
    static constexpr sFlatLayoutReading kFlat403{true, 0, false};
    const sSensorRegister* TrainingList() const override;
    uint8_t LaneSetting(uint32_t laneCode) const override {
        return laneCode < 4 ? static_cast<uint8_t>(0x80 + laneCode + 1) : 0x80;
    }
    uint32_t AgileSetSize(uint32_t set) const {
        uint32_t n = 0;
        FreqTable(set, &n);
        return n;
    }
    // What a rate request leaves to be sent: while streaming, queued.
    uint32_t ApplyLinkRate();
    // 0x0525 and 0x0550 of the recorded choice, then the rate code while
    // power management is on.
    void InitLinkRegisters();
    // The part's register 0x0511 and the board's swap polarity first.
    void LaneSetup(const char* what, uint32_t lineMark);
    virtual uint16_t SyncRegister() const { return 0x6F26; }
    // The information record's first-pixel word: the orientation's.
    virtual uint32_t FirstPixelWord() const { return OrientationFirstPixGet(mOrientation); }

    uint8_t mNvmLarge[kNvmLargest];
    const imx343cfg::sList* mTable;
    uint32_t mTableVersion;
    uint8_t mVariant;
    uint32_t mReadoutHeight;
    uint16_t mLpdpLinkCtrl;
    uint8_t mLinkRateApply, mAlpm;
    int32_t mMipiIndex;  // -1: power management off
    uint32_t mLscRevision;
    uint32_t mQuiet[8];
    uint16_t mTemperatureRaw;
    bool mTemperatureReadForce;
};
