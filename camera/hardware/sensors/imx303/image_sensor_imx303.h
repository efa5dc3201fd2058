// CImageSensorIMX303: the FPGA bring-up board's sensor at 0x10, over a
// two-lane serial link: two revisions (1, the first engineering sample,
// and later) with eight modes each, a SIFR second readout in mode 4 (and 7
// on later parts) with its two thumbnails, and a 4096-byte module NVM.
// What is built here: the probes, the modes and their register lists, the
// thumbnails, multi-sensor sync, streaming, the per-frame controls, the
// link rate table, the output swing patch and the module's calibration
// records (stabiliser, position sensor, distortion).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CImageSensorIMX303 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x10;
    static constexpr uint32_t kId = 0x303, kModes = 8, kNvmBytes = 4096, kMargin = 14, kLinkRates = 8;
    static constexpr uint32_t kSifrSLines = 6384, kMaxSifrLines = 408, kPatterns = 9, kValues = 10;
    static constexpr uint16_t kNoValue = 0xFFFF;
    static constexpr uint32_t kLscOffset = 96, kLscBytes = 660, kMaxDefects = 308;
    using Defect = sSensorDefect;
    // The readout window of a mode and its digital crop.
    struct Window {
        uint16_t xStart, xEnd, yStart, yEnd, cropX, cropY;
    };

    CImageSensorIMX303(const char* name, CObject* parent, CSMBusController* bus, const void* module, bool fake);
    ~CImageSensorIMX303() override;
    static CImageSensorIMX303* instance;

    // A module record naming another sensor gives null without bus traffic;
    // the identity must read 03 03.
    static CImageSensorIMX303* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static CImageSensorIMX303* IsFakeAttached(CSMBusController* bus, const char* name, CObject* parent,
                                              const void* module, uint8_t moduleConfig, uint32_t sensorId);

    uint64_t IDGet() const override { return kId; }
    uint32_t Reset() override;
    uint32_t Standby(bool) override;
    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    // ---- the module NVM: the revision, the NVM (the host's image, or read
    // page by page), the module information, lens shading and defects
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    const uint8_t* Nvm() const { return mNvm; }
    uint32_t GetProjectID() const override { return mNvm[1]; }
    uint32_t GetProjectVer() const override { return mNvm[2]; }
    uint32_t getSensorSerialNumString(char* text, size_t size) override;
    using CImageSensor::getSensorSerialNumString;
    const uint16_t* OpticalCentre() const { return mOpticalCentre; }
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t LoadDefectTable();
    // ---- the calibration records: copies of the whole record, 1 without
    // one (the position and distortion records also for the "C3040" module
    // read with error correction off); no extrinsic-base record
    uint32_t OisCalDataGet(void* out) override;
    uint32_t ApsCalDataGet(void* out) override;
    uint32_t DistCalDataGet(void* out) override;
    uint32_t OisCalFudgeFactorSet(float factor) override;
    uint32_t DefectCount() const { return mDefects.count; }
    const Defect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    using CImageSensor::StaticDefectTableGet;
    // A mode without a window or a row is refused with 1 and no output.
    uint32_t StaticDefectTableGet(uint32_t config, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*dpc)[5]) override;
    // A mode past 7 is refused with 1, the active mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStart(uint32_t frameLength, uint32_t integration, uint32_t analogGain);
    using CImageSensor::StreamingStart;
    uint32_t StreamingStop() override;
    bool IsStreaming() const override { return mStreaming; }
    void MultiDeviceSyncConfig();
    void GetRegisterValues(uint16_t* out) const;
    const uint16_t* RegisterValues() const { return mRegisterValues; }

    void ThumbnailSet(uint32_t divH, uint32_t divV) override;
    void ThumbnailGet(uint32_t* divH, uint32_t* divV) const override;
    void ThumbnailGet(uint32_t type, uint32_t* divH, uint32_t* divV, uint32_t* width, uint32_t* height) const;
    // Types 0-3; another is refused with 1.
    uint32_t ThumbnailEnable(uint32_t type, bool on);
    using CImageSensor::ThumbnailEnable;
    uint32_t NonImageDataMaxSizeGet(uint32_t type) const;
    using CImageSensor::NonImageDataMaxSizeGet;
    bool SifrOn() const { return mSifrOn; }
    uint32_t IsSifrOnGet() const override { return mSifrOn ? 1 : 0; }

    uint32_t InfoGet(void* record) override;
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override;
    uint32_t InterfaceType() const override { return 1; }
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t PixFreqGet() const override;
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    uint32_t BinningModeSupportGet(int32_t config, uint32_t* out) const;
    using CImageSensor::BinningModeSupportGet;
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    // 190 and 191 set the sync mode (1, 0) and keep the level; another
    // value sets the level and answers the previous one.
    int DbgLevelSet(int level) override;
    uint8_t Revision() const { return mRevision; }

    // ---- exposure, gains, frame timing and the SIFR readout
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;
    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    // The base's order: integration first, then the frame length.
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    static uint32_t GainCode(uint32_t gain, uint32_t* realised);
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t lines) override;
    uint16_t SIFRRatioGet() const override { return mSifrOn ? mHdrRatio : kUnity; }
    uint32_t IsHDRConfiguration(int32_t) const override { return 0; }
    void UpdateHdrWB(uint16_t gain1, uint16_t gain2) override;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    void ReadOutSizeSet(bool window, uint16_t firstRow, uint16_t lastRow, uint16_t height, bool shortLatch);
    using CImageSensor::ReadOutSizeSet;
    void FlashOutRequest(bool on) override;
    float SensorTemperatureReadTrigger() override;
    using CImageSensor::SensorTemperatureReadTrigger;
    void TemperatureReadForceSet(bool on) { mTemperatureForce = on; }
    uint32_t BlackLevelClampEnable(bool on) override;
    void ReadBlackLevel(int32_t* a, int32_t* b, bool readTotal, bool readChannels, bool readSecond);
    // The capture's slot: every reading, as five words each.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    void HdrRatioRequestSet(uint16_t ratio) { mHdrRatioRequest = ratio; }
    uint16_t HdrRatioInUse() const { return mHdrRatio; }

    // ---- the serial link: AUX requests through the sensor's bridge, the
    // training, the rate (an index, or a code above 4096), the output swing
    // and the test patterns
    int32_t LPDPAuxWrite(uint32_t dpcd, uint8_t length, const uint8_t* data);
    int32_t LPDPAuxRead(uint32_t dpcd, uint8_t length, uint8_t* data);
    uint32_t FullLinkTraining() override;
    int32_t LPDPChannelAssignment(int port) const;
    uint32_t GetLPDPChannelAssignment() const override { return static_cast<uint32_t>(LPDPChannelAssignment(0)); }
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t MipiFreqGet() const override;
    uint64_t LpdpFreqGet() const override { return uint64_t{MipiFreqGet()} * 2; }
    static uint16_t LinkCode(uint32_t index);
    // Even lines covering at most 100 us of wake time for a rate code.
    static uint16_t WakeLines(uint32_t code, float lineTimeUs);
    uint16_t LpdpWakeLines() const { return mLpdpWakeLines; }
    uint32_t LinkOverride() const { return mLinkOverride; }
    uint32_t AgileStepsPending() const { return mAgileSteps; }
    void SensorAgileMipiTrigger() override;
    uint32_t SensorHsOutputLevelSet(uint32_t millivolts) override;
    uint32_t HsOutputLevel() const { return mHsOutputLevel; }
    void TestPatternSet(uint32_t pattern, bool on) override;

private:
    void OwnFrameLengthWrite(const sCImageSensorConfig& row);
    static constexpr uint32_t kFudgeAt = 308;  // the stabiliser record's fudge factor
    bool Es1() const { return mRevision == 1; }
    bool OldLayout() const;
    void ModuleInfoGetUT();
    void OisCalDataLoadFromNVM();
    void ApsCalDataLoadFromNVM();
    void DistortionCalDataLoadFromNVM();
    void PostDistortionCaldataLoad(bool c3);
    const char* ProjectTag() const;
    void ShowDistortionData();
    void ShowApsData();
    bool C3040EccOff() const;
    void SelectTable();
    bool LoadPage(uint32_t page);
    void FocusCodes();
    bool SifrS() const { return !Es1() && mCurrentConfig == 7; }
    const sCImageSensorConfig* Row(int32_t index) const;
    const Window* WindowOf(int32_t index) const;
    void UpdateLpdpOutPatch();
    bool AuxReady(bool bounded);
    void QueuePowerBlock();
    float Es1LineTime() const;
    void LinkPattern(uint32_t pattern);
    void LinkPatternOff(uint32_t pattern);
    void QueueIntegration(uint32_t clocks, uint32_t limit);
    void AccessSequence(bool secondLevel);
    uint32_t RawCommit(uint32_t type, bool timed) { return Commit(type, timed); }

    uint8_t mRevision, mRevision2;
    uint16_t* mRegisterValues;
    uint16_t mLastGainCode;
    uint16_t mSifrWindowStart, mSifrWindowEnd;
    uint8_t mThumbH, mThumbV;
    bool mSifrOn;
    bool mStreaming;
    bool mTemperatureForce;
    uint32_t mReadoutHeight, mSecondIntegration;
    uint16_t mHdrRatioRequest;
    uint32_t mSyncOffset;
    uint32_t mBinningFactor;
    uint32_t mHsOutputLevel;
    uint16_t mLpdpControl, mLpdpWakeLines;
    uint8_t mLpdpWakeTime;
    uint16_t mLpdpTimer1, mLpdpTimer2;
    uint8_t mLinkRateApply, mAlpmEnable;
    uint32_t mLinkOverride;
    uint32_t mAgileSteps;
    float mLpdpLineTime;
    uint32_t mTestPattern;
    uint8_t mNvm[kNvmBytes];
    uint8_t* mOisRecord;
    uint8_t* mApsRecord;
    uint8_t* mDistRecord;
    bool mExternalNvm;
    tSensorDefects<kMaxDefects> mDefects;
    uint8_t* mTableBuffer;
    uint32_t* mDefectTable;
    char mSerialText[18];
    uint16_t mOpticalCentre[4];
};
