// CImageSensorIMX503: the wide IMX503 on the IMX403's driver, at 0x10,
// with an 8192-byte module memory. Its probe takes the identity 05 03, or
// 00 00 (not loaded yet) when its link register 0x0510 reads back what was
// written; the fake probe builds it on the dummy bus for channel 1. 21
// modes (TN or TY lists by the chip's variant), fast link training through
// the receiver's polls (with or without the AUX channel), the host's
// register overrides, its own defect records (600 places) and the split
// phase-detection side band of its PD modes.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/split_pd_config.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx403.h"

class CLPDP;

class CImageSensorIMX503 : public CImageSensorIMX403 {
public:
    static constexpr uint32_t kSensorId = 0x503;
    static constexpr uint32_t kNvmBytes503 = 8192;
    static constexpr uint32_t kMaxDefects503 = 600;
    static constexpr uint32_t kHermitBuffer = 25;  // the parser's list buffer: 7 records of 25 bits
    static constexpr uint64_t kOverrideCode = 0x20181101;
    static constexpr uint32_t kOverrideRecordBytes = 12, kOverrideMax = 128;
    static constexpr uint32_t kSpdBuffer = 128, kSpdTemplate = 12, kSpdPacket = 384;

    static CImageSensorIMX503* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, unsigned long channel);
    static CImageSensorIMX503* IsFakeAttached(CSMBusController* bus, const char* name, CObject* parent,
                                              const void* module, uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static CImageSensor* FakeProbe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    CImageSensorIMX503(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel, bool fake);
    ~CImageSensorIMX503() override;

    uint64_t IDGet() const override { return kSensorId; }
    const char* PartName() const override { return "IMX503"; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    unsigned long long SpecialFn(unsigned long long type, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    uint32_t OverrideCount() const { return mOverrideCount; }
    const sSensorRegister* Overrides() const { return mOverride; }
    bool AuxLess() const { return mAuxLess; }

    // ---- modes
    const sSensorConfigEntry* Modes() const override { return imx503cfg::ModeTable(); }
    uint32_t ModeCount() const override { return imx503cfg::kModes; }
    const imx343cfg::sWindow& Readout(uint32_t mode) const override { return imx503cfg::Readout(mode); }
    uint32_t IsSifrOn(int32_t index) const override {
        return index >= 0 && imx503cfg::Sifr(static_cast<uint32_t>(index));
    }
    uint32_t FineIntegration(int32_t index) const override {
        return index < 0 ? 0 : imx503cfg::FineIntegration(static_cast<uint32_t>(index));
    }
    void InitConfigRegisterTable() override;
    uint32_t InitSettingsSet(uint32_t index) override;
    using CImageSensorIMX403::InitSettingsSet;
    uint32_t ConfigUpdate(int16_t index) override;
    uint32_t ConfigSet(int16_t index) override;
    // The phase-detection record of the mode the capture names (its u32
    // index), without its timing.
    void StreamInfoSet(const void* config) override;
    void InputClockFreqSet();
    uint32_t SensorTypeGet() const override { return mCurrentConfig == 8 ? 3 : 0; }
    uint32_t IntegrationTimeQuery(uint32_t lines) const override;

    // ---- the link: six codes in either agile set (mode 7 the second)
    const uint16_t* FreqTable(uint32_t set, uint32_t* count) const override;
    uint32_t CurrAgileFreqArraySet(uint32_t set) override;
    void SetHSOutputReg(int32_t mV) override;
    uint32_t FullLinkTraining() override;
    // Through the receiver's polls: 0, the failed poll's answer, or 1 for
    // the part's own failure. Without AUX no DPCD register is touched.
    uint32_t FastLinkTraining(CLPDP* rx);
    uint32_t FastLinkTraining() override;
    uint32_t LpdpLinkTraining() override;
    uint32_t StreamingStop() override;
    void TestPatternSet(uint32_t pattern, bool on) override;

    // ---- the module
    void NVMParserInit() override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    // Categories 0-10 of 25- to 27-bit records (9 and 10 from the
    // parser's lists), less the offsets; at most 600 pixels, each once.
    uint32_t LoadDefectTable503(uint16_t base, uint16_t columnOffset, uint16_t rowOffset);
    uint32_t DefectCount503() const { return mDefects503.count; }
    const sSensorDefect& DefectAt503(uint32_t i) const { return mDefects503.Get(i); }
    bool DefectTableAllocated() const { return mDefects503.count != 0; }
    uint32_t StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5]) override;
    using CImageSensorIMX403::StaticDefectTableGet;
    // The family's description; a second-readout mode's window halved.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const override;
    using CImageSensorIMX403::PDAFInfoGet;
    // Phase detection is taken as carried whatever the module holds: the
    // split-PD side band feeds the AF engine from the sensor itself.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* hasPdaf) const override {
        CImageSensorIMX343::GetBasicModuleInfo(a, b, type, hasPdaf);
    }
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint16_t ConfigNumber() const { return mConfigNumber; }

    // ---- split phase detection
    uint32_t GetSplitPDConfig(void* out) const override;
    const sSplitPDConfig& SplitPd() const { return mSpd; }
    bool RoiChanged() const { return mRoiChanged; }
    uint32_t SplitPDOnGet() const override { return mSplitPdOn; }
    uint32_t TotalHSizeSPDGet() const override { return mSpdLineLength / 2u; }
    uint32_t ConfigSplitPDSupported(int32_t mode) const override;
    uint32_t SplitPDEnable(bool on) override;
    uint32_t SplitPDLumiOutEnable(bool on) override;
    uint32_t SplitPDCropSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void SplitPDLineTimeUpdate(uint32_t on) override;
    float SidebandGetTotalLineTime() const override;
    uint32_t GetCITLossForSPD() const override { return GetCITLossForSPD(mCurrentConfig); }
    uint32_t GetCITLossForSPD(int32_t mode) const;

    // ---- quiet windows in the part's own layout (the IMX403's readout
    // windows; none on the fake part)
    // The windows for `lines` of readout (no more than the readout's).
    uint32_t ComputeQuietTime(uint32_t lines, bool flag) override;
    // The capture's per-frame call: the windows, once the readout moved,
    // as {start, 0, end} bursts.
    void UpdateQuietTime(uint32_t) override;
    uint32_t SifrReadoutOffsetQuery(uint32_t offset) const override;

    uint32_t coarseIntLinesMinGet() const override { return 4; }
    // The part has no thumbnail outputs: the call only logs.
    void ThumbnailSet(uint32_t h, uint32_t v) override;

    // ---- the strobe and the temperature in the part's own registers
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override;
    float SensorTemperatureReadTrigger() override;
    using CImageSensorIMX403::SensorTemperatureReadTrigger;
    uint32_t SifrHeightMargin() const override { return 189; }
    uint32_t SplitPDCfgUpdate(int32_t mode, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void SplitPDLineLenSet(int32_t mode);
    uint32_t GetSplitPDSize(int32_t mode, bool verbose);
    uint16_t SpdLineLength() const { return mSpdLineLength; }
    // The entries the last enable or disable queued.
    uint32_t SpdSent() const { return mSpdSent; }
    const sSensorRegister* SpdBuffer() const { return mSpdBuffer; }

protected:
    const sSensorRegister* TrainingList() const override;
    uint16_t SyncRegister() const override { return 0x7F26; }
    uint32_t FirstPixelWord() const override { return 1; }
    bool TakeOverrides(uint64_t first, uint64_t last);
    void PhaseWrite(uint8_t phase);
    void SplitPdRecordUpdate(uint32_t index, const char* what);

    bool mFake, mAuxLess;
    sSensorRegister* mOverride;
    uint32_t mOverrideCount;
    uint16_t mConfigNumber;
    tSensorDefects<kMaxDefects503> mDefects503;
    uint32_t mDefectWords503[kMaxDefects503];
    uint32_t mDefectRaw503[kMaxDefects503 + 1 + 16];
    sSplitPDConfig mSpd;
    bool mSplitPdOn, mLumiOutOn, mRoiChanged;
    uint16_t mSpdLineLength;
    uint32_t mSpdLast[4];
    sSensorRegister mSpdBuffer[kSpdBuffer];
    uint32_t mSpdSent;
};
