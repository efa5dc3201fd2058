// CImageSensorIMX343: the IMX343 family's driver at 0x10, the base of the
// family's parts' drivers, which probe and construct it. It keeps the
// three mode tables (ES1, and the ES2 part's at 801.6 and 792 MHz), the
// register-setting tables by module kind, the link rates, the output and
// readout windows, streaming and multi-sensor sync, and turns exposures,
// gains and frame lengths into queued register writes. Every single write
// it makes is also an event-log record.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/hardware/sensors/imx343/imx343_settings.h"
#include "camera/hardware/sensors/nvm_fixed_point.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CNVMParserDualCamera;
class CNVMParserV1;

struct sApsCalData;

class CImageSensorIMX343 : public CImageSensor {
public:
    static constexpr uint32_t kNvmBytes = 4096;
    static constexpr uint32_t kSensorId = 0x343;
    static constexpr uint16_t kNoCode = 0xFFFF;
    static constexpr uint32_t kCoarseMax = 0x3FFFE;
    static constexpr uint32_t kSyncOffsetLines = 40;

    // `simulated`: a fake part without a bus, its frames from the base's core.
    CImageSensorIMX343(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       bool simulated = false);
    ~CImageSensorIMX343() override = default;

    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void PowerRailUpdate(const sPowerRailInfo* rail) override {
        CImageSensor::PowerRailUpdate(rail);
        if (rail) mRails = *rail;
    }

    uint64_t IDGet() const override { return kSensorId; }
    uint32_t InterfaceType() const override { return 1; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }
    uint32_t LatchPointLineCountGet() override { return 1; }
    bool IsStreaming() const override { return mStreaming; }
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;

    // ---- the part and its module: the revision (below 2: ES1) and the
    // module's kind and build bytes, from the image's flat or block layout
    void RevisionSet(uint8_t revision) { mRevision = revision; }
    bool Es1() const { return mRevision < 2; }
    imx343cfg::eKind ModuleKind() const;
    uint8_t ModuleByte(uint32_t flat, uint32_t block) const { return mNvm[mNewNvmFormat ? block : flat]; }
    void NewNvmFormatSet(bool on) { mNewNvmFormat = on; }
    const uint8_t* Nvm() const { return mNvm; }
    uint32_t NvmSize() const { return mNvmSize; }
    // The part's OTP through its 64-byte page window: one byte, or the
    // image (whole pages from 0, else four bytes a read), ECC by the
    // image's header unless boot argument 0 turns it off. Nothing in fake
    // mode, over the host's image, or once the whole image is in.
    uint32_t NVMReadByteFromSensor(uint32_t offset, uint8_t* byte);
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    bool NvmLoaded() const { return mNvmLoaded; }

    // ---- the module's defect pixels: thirteen categories of records in
    // the image (x less xOffset, y less yOffset; category 0 a 2 x 4 block),
    // mirrored on mode 0's array for orientation 3, at most 500 and never
    // past the image's end; a mode's table in its window, binned 2:1 where
    // the mode bins, cropped, with the marker before row 2048.
    static constexpr uint32_t kMaxDefects = 500;
    void OrientationSet(uint32_t o) { mOrientation = o; }
    void LoadDefectTable(uint16_t base, uint16_t base2, uint16_t xOffset, uint16_t yOffset);
    // The later modules' coded stream: sections 0-10 from `base` + 0xB00
    // (a 2 x 4 block, pairs at 2, 4 or 6 by the entry's type, single
    // pixels), 11 and 12 from the container; the two drivers split an
    // entry differently. Each pixel once, at most 500, none past the
    // image's end or the container's copy; the coded entries not read are
    // logged and answered.
    enum class eStreamSplit { eColumnHigh, eTypeLow };
    static constexpr uint32_t kHermitBytes = 28;
    uint32_t LoadDefectStream(uint16_t base, eStreamSplit split, uint16_t xOffset, uint16_t yOffset);
    uint32_t DefectCount() const { return mDefects.count; }
    const sSensorDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    uint32_t StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5]) override;
    using CImageSensor::StaticDefectTableGet;
    // A mode's readout window start and digital crop (the parts differ).
    struct sDefectWindow {
        uint16_t x0, y0, cropX, cropY;
    };
    virtual sDefectWindow DefectWindow(uint32_t mode) const;

    // ---- per-module lens shading: 15 x 11 cells, 660 bytes
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t LscDataOffset() const { return mNewNvmFormat ? 128 : 96; }

    // ---- lens calibration from the flat layout: the stabiliser's record
    // (436 bytes) and the position sensor's (1640), fields by byte position
    static constexpr uint32_t kOisBytes = 436, kApsBytes = 1640;
    // The flat layout's position-sensor map, by the byte positions the
    // module's map numbers its fields with. The loader fills
    // `sApsCalData` by name; imx343_lens_cal.cpp holds each group the
    // map keeps together to its fields' spacing in the record.
    struct ApsFlat {
        static constexpr uint32_t kControllerVersion = 168, kStartupRegs = 180, kOisBias = 188, kDriveTrim = 192,
                                  kSensitivity = 196;
        static constexpr uint32_t kProject = 348, kResonance = 356, kDistortionM = 372, kDistortionB = 376;
        static constexpr uint32_t kChartCurve = 784;
        static constexpr uint32_t kInfinityPeak = 818, kMacroPeak = 820, kPeakScale = 824, kStartStep = 828,
                                  kStartStepValid = 830, kEndStep = 832, kEndStepValid = 834, kEndStepFlag = 835;
    };
    static int32_t ConvertWord(uint16_t high, uint8_t highBits, uint16_t low, uint8_t lowBits) {
        return nvmfix::ConvertWord(high, highBits, low, lowBits);
    }
    static float ConvertQS(uint32_t v, uint32_t intBits, uint32_t fracBits, uint32_t exp) {
        return nvmfix::ConvertQS(v, intBits, fracBits, exp);
    }
    static float ConvertAS(uint32_t v, uint32_t intBits, uint32_t fracBits, float scale, float offset) {
        return nvmfix::ConvertAS(v, intBits, fracBits, scale, offset);
    }
    static int32_t OffsetPair(uint8_t sign, uint8_t fraction);
    void ModuleInfoGetWY();
    void OisCalDataLoadFromNVM();
    void UncalibratedTravelLimits();
    void ApsCalDataLoadFromNVM();
    void ApsFlatSteps(sApsCalData* a) const;
    void ApsFlatPeaks(sApsCalData* a) const;
    uint32_t OisCalFudgeFactorSet(float factor) override;
    uint32_t OisCalDataGet(void* out) override;
    uint32_t ApsCalDataGet(void* out) override;
    // The container's distortion and extrinsic records; 1 without a
    // container or the block.
    uint32_t DistCalDataGet(void* out) override;
    uint32_t ExtBaseCalDataGet(void* out) override;
    const uint8_t* OisRecord() const { return mOis; }
    const uint8_t* ApsRecord() const { return mAps; }
    float FudgeFactor() const { return mFudge; }

    // ---- the layouts' parsers (children of the driver) once the image is
    // in: the block layout's container and the newest fixed-layout parser
    // beside it; the M81 parser for a 20/243 image of camera build 'P'
    void BlockParserInit();
    CNVMParserDualCamera* BlockParser() const { return mNvmParser; }
    // The container's shading grid into `grid` when it is the grid the
    // module's revision names (`bytes`): a smaller block copied into the
    // revision's table would leave its tail stale yet report it valid.
    bool ModuleLSCGet(uint8_t* grid, size_t bytes) const;
    CNVMParserV1* OldParser() const { return mOldNvmParser; }
    // The module information record from the block layout's parser (the
    // container, else the fixed-layout one).
    void ModuleInfoGet_New();
    // The container's position-sensor record, taken only when it answers.
    virtual void ApsFromContainer();
    // The module information record from the flat layout's bytes, then
    // its lens calibration.
    void ModuleInfoGet_Old() { ModuleInfoFlatRead(kFamilyFlat); }
    // How a part reads the flat layout: whether the lens calibration comes
    // before every record field, what is added to the stored AF limits,
    // whether the camera build word is written.
    struct sFlatLayoutReading {
        bool lensCalFirst;
        uint16_t afLimitBase;
        bool cameraBuild;
    };
    static constexpr sFlatLayoutReading kFamilyFlat{false, 1024, true};
    void ModuleInfoFlatRead(const sFlatLayoutReading& how);
    // The focus-pixel gain map and crosstalk sections with the bytes the
    // image leaves after each (0 outside it); true when both are there.
    bool PDAFNvmGet(const uint8_t** gain, unsigned* gainBytes, const uint8_t** xtalk, unsigned* xtalkBytes) const;
    // The unit from the module's sections (`PDAFNvmGet`'s), or from the
    // given ones; nothing without a descriptor or a section. A section cut
    // short by the image's end leaves it zero (phase detection uncalibrated).
    void PdafUnitDecode();
    void PdafUnitDecode(const uint8_t* gain, unsigned gainBytes, const uint8_t* xtalk, unsigned xtalkBytes);
    // The coefficient count word, the 100 coefficient bytes and the check
    // word, from the fixed-layout parser or the container; 1 without one.
    uint32_t FPDCGet(sSensorFPDC* record) const override;
    // The project and its version: NVM bytes 1 and 2 of the flat layout,
    // else the container's build information.
    uint32_t GetProjectID() const override;
    uint32_t GetProjectVer() const override;
    // The family's modules focus and feed the AF engine (three flags,
    // sensor type 0).
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override {
        if (a) *a = 1;
        if (b) *b = 1;
        if (type) *type = 0;
        if (d) *d = 1;
    }
    // The host's calibration blocks for this module through the container:
    // 0, or 1 without the manager or a container (logged at level 10).
    uint32_t ParseFdrSysCfgDataBlocks();
    // The module's serial text: the flat layout's 11 bytes at 19, else the
    // container's.
    uint32_t getSensorSerialNumString(char* text, size_t size) override;
    using CImageSensor::getSensorSerialNumString;

    // ---- modes: the table of the revision and pixel clock; an index past
    // the nine rows is refused (1) and the active mode kept
    virtual const sCImageSensorConfig* Row(int32_t index) const;
    uint32_t InitSettingsSet() override { return InitSettingsSet(static_cast<uint32_t>(mCurrentConfig)); }
    virtual uint32_t InitSettingsSet(uint32_t index);
    uint32_t ConfigSet(int16_t index) override;
    virtual uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }
    // The information record: bus address, bus clock, pattern count, kind,
    // limit, the longest frame (us), the module block, then two words.
    uint32_t InfoGet(void* record) override;
    virtual uint16_t InfoTailWord() const { return 312; }
    uint32_t HDRConfigGet(int32_t index, sSensorHDRInfo* info) const override;
    // No HDR mode: a ratio is never stored.
    uint32_t UpdateHdrRatio(uint32_t) override { return 0; }
    // The SIFR image's clip levels from the white-balance gains (x4096),
    // while SIFR is on; a zero gain is refused.
    void UpdateHdrWB(uint16_t gainR, uint16_t gainB) override;
    // 0-3 as they are; another orientation logged, 0 and 4.
    uint32_t OrientationRegValGet(uint32_t orientation) const;
    uint32_t OrientationFirstPixGet(uint32_t orientation) const;
    // The optical-black averages (first readout, clamped to +/-64; the
    // four colours in the capture's order) and the sums of the second.
    void ReadBlackLevel(int32_t* ev0, int32_t* evm, bool total, bool colours, bool evmToo);
    void ReadEVMBlackLevel(int32_t* evm, bool total, bool colours);
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    void ReadEVMBlackLevel(uint32_t* levels) const override;
    uint32_t BlackLevelClampEnable(bool on) override;
    // 190 and 191 the sync mode (master, none), 104 the calibration
    // report, 102-104 no level change; any other the level.
    int DbgLevelSet(int code) override;
    // The module's position, its AF limits and its position sensor's
    // calibration values.
    void CalibrationReport() const;
    // The quiet time of `lines` read out, queued for the next trigger.
    virtual uint32_t ComputeQuietTime(uint32_t lines, bool flag);
    // A second readout's change marks the quiet times for rewriting; a
    // part whose second-readout windows follow the line offset works them
    // out again here.
    virtual void UpdateSifrQuietTime() { mQuietTimeDirty = true; }
    virtual uint32_t IsSifrOn(int32_t) const { return 0; }
    uint32_t IsSifrOnGet() const override { return IsSifrOn(mCurrentConfig); }
    uint32_t IsPipelinedConfiguration(int32_t index) const override { return index == 4 || index == 5; }
    virtual uint32_t FineIntegration(int32_t) const { return 0; }
    uint32_t FineIntegrationGet() const override { return FineIntegration(mCurrentConfig); }
    uint32_t PixFreqGet() const override;
    // Ten values a mode (0x0174, 0x0176, 0x015C, 0x015E, 0x0160, 0x0162,
    // 0x0178, 0x017A, 0x0164, 0x0166, each a register pair) as the common
    // list and then the mode's list leave them, the part's defaults where
    // neither sets them.
    static constexpr uint32_t kModeValues = 10, kModeRows = 10;
    virtual void GetRegisterValues();
    uint16_t ModeRegValue(uint32_t mode, uint32_t value) const {
        return mode < kModeRows && value < kModeValues ? mModeRegValues[mode][value] : 0;
    }
    uint32_t InputClockHz() const { return mInputClock; }
    uint32_t IntegrationMargin() const { return mIntegrationMargin; }
    uint32_t CoarseMask() const { return mCoarseMask; }
    uint32_t ReadoutLines() const { return mReadoutLines; }
    uint32_t SifrLineOffset() const { return mSifrLineOffset; }

    // ---- the link rate: a table index, or a rate code above 4096 that
    // while streaming must lie within 5 % of the rate in force
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t MipiFreqGet() const override;
    uint64_t LpdpFreqGet() const override;
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }

    // ---- the link: the receiver's DPCD through the part's AUX master (0,
    // or -1 not ready or failed; more than 15 bytes move no data), full
    // training polled at most 1002 times, the output level
    int32_t LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out);
    int32_t LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data);
    uint32_t FullLinkTraining() override;
    // 200 to 450 mV in steps of 25, or 0xFFFF for the channel's default.
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    virtual void SetHSOutputReg(int32_t mV);
    int32_t HsOutputLevel() const { return mHsLevel; }
    // Image patterns at 0x0600 (1-4 with their colours); the link patterns
    // PN31 (6), PRBS7 (7) and D10.2 (8), the last two only while streaming;
    // another pattern while PN31 runs turns PN31 off first.
    void TestPatternSet(uint32_t pattern, bool on) override;
    uint32_t TestPattern() const { return mTestPattern; }

    // ---- the flash strobe: a pulse of at least two lines after a delay in
    // lines (one past the frame logged and kept); a request lit for 1.2
    // frames a strobe period; the high period of a line in input clocks
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override;
    void FlashOutTrigger() override;
    void FlashHiPeriod1Line();
    float LineTimeUs() const;

    // ---- output, streaming, sync (immediate writes)
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    using CImageSensor::StreamingStart;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t MultiDeviceSyncConfig();
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;

    // ---- phase detection: a mode's description (the descriptor the part
    // binds, none on a part without phase pixels; its unit; the mode's
    // window on the array and binning); a mode without a row is refused
    // with 1. The other getter hands out the current mode's.
    virtual uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const;
    void PDAFInfoGet(sSensorPDAFInfo* info) const override;
    const PDAF::SensorDescr* PdafDescr() const { return mPdafDescr; }
    const PDAF::SensorUnit& PdafUnit() const { return mPdafUnit; }

    // A SIFR mode's region is its first readout (the top half).
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;

    // ---- thumbnails: the two reduced outputs (stream records 1 and 2) of
    // the active mode by the factors (h << 8 | v at 0x01D1 and 0x01DD)
    static constexpr uint32_t kThumbFirst = 1, kThumbSecond = 2;
    void ThumbnailSet(uint32_t h, uint32_t v) override;
    // The factors and both thumbnail records' sizes; nothing written.
    void ThumbnailRecordsSet(uint32_t h, uint32_t v);
    using CImageSensor::ThumbnailEnable;
    // Record `type` (0-3) on or off; the thumbnails' own outputs follow.
    void ThumbnailEnable(uint32_t type, bool on);
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override {
        if (h) *h = mThumbDivH;
        if (v) *v = mThumbDivV;
    }
    uint32_t NonImageDataMaxSizeGet() const override;
    uint32_t SetBinningMode(uint32_t mode) override { return mode == 1 || mode == 2 ? 0 : 1; }
    void BinningModeSupportGet(uint32_t* supported) const override;

    // ---- exposure, gains, frame timing (pixel clocks, lines, 8.8 gains)
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::TotalVSizeSet;
    // Lines past the fine part, kept `integrationMargin` inside the limit,
    // at least 2, masked (the long exposure by the mode's mask).
    uint32_t CoarseLines(uint32_t clocks, uint32_t limit, bool shortExposure) const;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    uint32_t ExposureUpdate(uint32_t clocks, uint32_t shortClocks) override;
    // The base's slot takes the exposure first.
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    uint32_t ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sifrLines, uint32_t clocks,
                                      uint32_t shortClocks) override;
    // The code of an 8.8 gain (below 1.0: 1.0), `gain` rewritten to the
    // gain it gives.
    static uint32_t GainCode(uint32_t& gain);
    // The gain the code applies, which the exposure path reads.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override {
        GainCode(gain);
        return gain;
    }
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t shortGain) override;
    static uint32_t DigitalCode(uint32_t gain) { return (gain < 0x7FF ? gain : 0x7FF) / 8; }
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t DigitalGainUpdate(uint32_t gain, uint32_t shortGain) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t TotalVSizeSet(uint32_t frameLength, uint32_t sifrLines) override;
    uint32_t FrameSizeRound(uint32_t lines) const override { return lines & ~1u; }
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;
    uint32_t MinEITGet(int32_t index) const override;
    uint32_t MaxIntegrationTimeGet(int32_t index) const override;
    uint32_t GetMinVSizeForBracketing(int32_t index) const override;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    void FrameSkipIntervalSet(uint32_t n) override;
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t SifrSkipRatioGet() const override { return mSifrSkipRatio; }
    uint16_t SIFRRatioGet() const override { return mSifrOn ? mHdrRatio : static_cast<uint16_t>(kUnity); }
    bool SifrOn() const { return mSifrOn; }
    uint32_t SifrReadoutOffsetQuery(uint32_t offset) const override;
    uint32_t OffsetForSifrRDHeightGet(int32_t) const override;
    static uint32_t RowReadoutLines(const sCImageSensorConfig* row);
    bool QuietTimeDirty() const { return mQuietTimeDirty; }
    // A SIFR window (not in a binned mode) in steps of 4 rows, or the
    // mode's own in both halves; written when it changed.
    virtual void ReadOutSizeSet(bool sifr, uint16_t, uint16_t, uint16_t yStart, uint16_t yEnd, uint16_t height, bool);
    void ReadOutSizeSet(uint16_t first, uint16_t last) override;

protected:
    // Bound by each part's constructor.
    const PDAF::SensorDescr* mPdafDescr = nullptr;
    PDAF::SensorUnit mPdafUnit = {};

    // The search registers' defaults: 0x0162 reads 0x0B on the IMX343, 0x08
    // on its successors.
    void RegisterValuesFill(uint32_t modes, const sSensorRegister* common, size_t commonCount,
                            const sSensorRegister* const* lists, const size_t* counts, uint8_t row0162);
    // A mode's table of `list` (see StaticDefectTableGet) through the
    // driver's word buffer and aligned table, both of `listCount` or more.
    uint32_t DefectTableFrom(const sSensorDefect* list, uint32_t listCount, uint32_t* words, uint32_t* table,
                             uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count, uint16_t (*records)[5]);
    // The helpers of every single write: at once or queued, each recorded.
    void RegOneByteUpdate(uint16_t reg, uint8_t value);
    void RegOneWordUpdate(uint16_t reg, uint16_t value);
    void UpdateQueue(uint16_t reg, uint32_t value, size_t bytes);
    const sSensorConfigEntry* Table() const;
    // The five writes before full training (the parts differ in one).
    virtual const sSensorRegister* TrainingList() const;
    // 0x0511 of a mode row's lane code (0x80 past the codes it knows).
    virtual uint8_t LaneSetting(uint32_t laneCode) const {
        return laneCode + 1 <= 3 ? static_cast<uint8_t>(0x82 + laneCode) : 0x80;
    }
    bool AuxReady(const char* what);
    void AuxWait();
    // The pulse's writes up to its delay (a delay past the frame logged
    // under `source`; a later part also clears 0x5204), queued; the later
    // parts' request and its strobe line.
    void QueueFlashPulse(uint32_t delayUs, uint32_t widthUs, const char* source, bool laterPart);
    void FlashOutRequestLater(bool on);
    // The part's training result (0x05C4): passed or the error's bytes.
    void TrainingResultReport();

    sPowerRailInfo mRails;
    bool mStreaming, mNewNvmFormat, mSifrOn, mSifrSkipRatioPending, mQuietTimeDirty;
    uint8_t mRevision;
    uint16_t mGainCode, mShortGainCode;
    uint32_t mIntegrationMargin, mCoarseMask, mReadoutLines, mSifrLineOffset, mSifrReadoutLines;
    uint32_t mSifrSkipRatio, mLinkFreqOverride, mBinningFactor;
    uint16_t mReadoutStart, mReadoutEnd;
    uint8_t mThumbDivH, mThumbDivV;
    int32_t mHsLevel;
    uint32_t mTestPattern;
    uint16_t mModeRegValues[kModeRows][kModeValues];
    bool mNvmLoaded, mExternalNvm;
    uint32_t mOrientation;
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mDefectWords[kMaxDefects];
    uint32_t mDefectRaw[kMaxDefects + 1 + 16];  // the table, from its first 64-byte boundary
    uint32_t* DefectTable() {
        const auto at = reinterpret_cast<uintptr_t>(mDefectRaw);
        return reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    }
    float mFudge;
    CNVMParserDualCamera* mNvmParser;
    CNVMParserV1* mOldNvmParser;
    uint8_t mOis[kOisBytes];
    uint8_t mAps[kApsBytes];
    // The image: the family's 4096 bytes here, or a later part's larger
    // buffer (`NvmBufferSet`).
    uint8_t mNvmOwn[kNvmBytes];
    uint8_t* mNvm;
    uint32_t mNvmSize;
    // A part whose module memory is larger takes its own buffer, with the
    // host's image (when it gave one) copied in again.
    void NvmBufferSet(uint8_t* buffer, uint32_t size, const void* module);
};
