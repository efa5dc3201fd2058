// CImageSensorIMX603: the IMX603 at 0x10 behind a serial link. Its probe
// powers the module through the power supply's line map and reads the
// identity; the driver programs the register streams of a mode, then
// applies frame-length, exposure and gain updates as queued writes that
// capture commits once per frame (update types: 1 exposure, 2 frame
// length, 3 analog gain, 4 exposure with frame length, 5 digital gain).
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx603/imx603_family.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/split_pd_config.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CNVMParserDualCamera;
class CNVMParserV7;

class CLPDP;
struct sConnectivity;

// The ISP's packed defect table of a mode: {buffer, bytes, entries}.
using sImx603DefectTable = sSensorStaticDefectTable;

class CImageSensorIMX603 : public CImageSensorIMX603Family {
public:
    static constexpr uint32_t kModes = 10, kModesWiZ = 8;
    static constexpr uint32_t kOverrideCode = 0x20181101;
    static constexpr uint32_t kOverrideMaxPairs = 128;
    static constexpr uint32_t kSifrOffsetMargin = 145;                  // rows past the scan window
    static constexpr uint32_t kTestPatterns = 18;                       // the count InfoGet reports
    static constexpr uint32_t kAlpdFreq = 45000, kAlpdFreqLow = 20750;  // units of 200 kHz

    CImageSensorIMX603(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel,
                       const void* module);
    ~CImageSensorIMX603() override;

    static CImageSensorIMX603* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    // The boards' probe-list form: the channel's module record from the
    // configurator's device data.
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static CImageSensorIMX603* instance;

    unsigned long long SpecialFn(unsigned long long type, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    uint64_t IDGet() const override;
    void PowerOn() override;
    void PowerOff() override;

    uint32_t InitSettingsSet() override;
    // Selects the mode table, fills the module information, decodes the
    // defect map.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void NVMParserInit() override;
    uint32_t ConfigSet(int16_t index) override;
    void ConfigUpdate() override;
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t MipiFreqGet() const override;
    uint64_t LpdpFreqGet() const override;
    uint32_t InterfaceType() const override { return 1; }  // the serial link
    static constexpr uint32_t kLinkFrequencies = 2;
    uint32_t CurrAgileFreqArraySet(uint32_t index) override;
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }
    using CImageSensorIMX603Family::ExposureWithTotalVUpdate;
    using CImageSensorIMX603Family::StreamingStart;
    uint32_t FineIntegrationGet() const override;
    uint32_t coarseIntLinesMinGet() const override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t GetMinVSizeForBracketing(int32_t index) const override;
    // The fixed words, the module record, the pair 0x0178, 0x01B3 and a 0.
    uint32_t InfoGet(void* record) override;
    static constexpr uint16_t kInfoTail0 = 0x0178, kInfoTail1 = 0x01B3;
    void ThumbnailSet(uint32_t h, uint32_t v) override;
    void ThumbnailEnable(bool on) override;
    uint32_t SifrReadoutOffsetQuery(uint32_t n) const override { return (n + 3) & ~3u; }
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t MinEITGet(int32_t index) const override;
    uint32_t IsSifrOnGet() const override { return IsSifrMode(mCurrentConfig); }
    uint32_t FrameSizeRound(uint32_t size) const override { return FrameSizeRound(size, false); }
    uint32_t IntegrationTimeQuery(uint32_t lines) const override;
    void UpdateQuietTime(uint32_t) override;
    // An explicit readout window of rows (none in binned modes).
    void ReadOutSizeSet(uint16_t start, uint16_t end) override;
    void BinningModeSupportGet(uint32_t* supported) const override {
        const sCImageSensorConfig* m = ConfigAt(mCurrentConfig);
        if (supported) *supported = m && (m->binH || m->binV) ? 3 : 0;
    }
    // The same questions of any configuration (the tuning rules').
    void BinningModeSupportGet(uint32_t config, uint32_t* binning) const {
        const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(config));
        if (binning) *binning = m && (m->binH || m->binV) ? 3 : 0;
    }
    uint32_t IsSifrOnGet(uint64_t config) const { return config < 64 && IsSifrMode(static_cast<int32_t>(config)); }
    uint32_t NonImageDataMaxSizeGet() const override;
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override {
        if (h) *h = 8;
        if (v) *v = 8;
    }
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    uint16_t GetFrameCntRegAddr() const override;
    uint32_t SensorHsOutputLevelSet(uint32_t millivolts) override;
    uint32_t FullLinkTraining() override;
    // Through the receiver given by LinkSet.
    uint32_t FastLinkTraining() override;
    // A link without an AUX channel trains in step with the receiver's
    // polls (fast); with one the part trains it alone (full).
    uint32_t LpdpLinkTraining() override;

    // Split phase detection (modes 1, 3, 4, 6, 8, 9).
    using sSplitPd = sSplitPDConfig;
    uint32_t ConfigSplitPDSupported(int32_t mode) const override { return IsSplitPdMode(mode); }
    uint32_t SplitPDOnGet() const override { return mSplitPdOn; }
    uint32_t GetSplitPDConfig(void* out) const override {
        if (out) memcpy(out, &mSpd, sizeof mSpd);
        return 0;
    }
    uint32_t SplitPDEnable(bool on) override;
    uint32_t SplitPDLumiOutEnable(bool on) override;
    uint32_t TotalHSizeSPDGet() const override { return mSplitPdLineLength / 2u; }
    float SidebandGetTotalLineTime() const override;
    // The line the frame's timing counts in: split PD's while it is on.
    void SplitPDLineTimeUpdate(uint32_t on) override;
    // The second readout's least offset: the mode's scan rows + 145 (16
    // bits); none outside the SIFR modes.
    uint32_t OffsetForSifrRDHeightGet(int32_t mode) const override;
    uint32_t GetCITLossForSPD() const override { return GetCITLossForSPD(mCurrentConfig); }
    void MiscEventUpdate(uint32_t event, uint32_t value) override;
    uint32_t GetSplitPDSize(int32_t mode, bool verbose);
    uint32_t SplitPDCfgUpdate(int32_t mode, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    uint32_t SplitPDCropSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    // The image stream's record takes the readout size of the mode the
    // argument names (its 32-bit index); split-PD modes refresh their
    // split-PD configuration for it. A mode the table lacks changes nothing.
    void StreamInfoSet(const void* mode) override;
    uint32_t GetCITLossForSPD(int32_t mode) const;
    const sSplitPd& SplitPd() const { return mSpd; }
    uint16_t SplitPdLineLength() const { return mSplitPdLineLength; }

    // The driver's own operations.
    using sDefect = sSensorDefect;
    static constexpr uint32_t kMaxDefects = 600, kSerialAt = 0x24;
    // The mode's defect pixels: the ISP table into `info`, five-word records
    // {column, row, 0, 255, 255} into `records`; 1 (count 0) for a mode
    // above 9.
    uint32_t StaticDefectTableGet(uint32_t mode, sImx603DefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5]) override;
    using CImageSensor::PerModuleLSCGet;
    using CImageSensor::PerModuleLSCInfoGet;
    void PerModuleLSCInfoGet(uint8_t* nx, uint8_t* ny, uint16_t* bytes) const;
    void PerModuleLSCGet(uint8_t* ok, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t ParseFdrSysCfgDataBlocks();
    CNVMParserV7* OldNvmParser() const { return mOldNvmParser; }
    // Without a module-data parser there is nothing to update from.
    uint32_t UpdateApsCalData(const void*) override { return 1; }
    // The phase-detection record of a mode 0-9 (a PDAF::Sensor): descriptor
    // 7, bound at construction, the driver's calibration unit and the
    // mode's full-array window; 1 above 9. The capture's slot gives the
    // current mode's.
    uint32_t PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const;
    void PDAFInfoGet(sSensorPDAFInfo* info) const override;
    // The module's focus-pixel gain map and crosstalk map in the image,
    // the container's or the fixed layout's: true when both exist.
    bool PDAFNvmGet(const uint8_t** gainMap, const uint8_t** crosstalk) const;
    // Two flags set, sensor type 0, and phase detection where the module
    // holds both focus-pixel maps.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* pdaf) const override {
        if (a) *a = 1;
        if (b) *b = 1;
        if (type) *type = 0;
        if (pdaf) *pdaf = PDAFNvmGet(nullptr, nullptr);
    }
    // The module marks the quiet-time window in APS bytes 990-991.
    bool QuietTimeMarked() const {
        const auto* b = reinterpret_cast<const uint8_t*>(&mAps);
        return b[990] || b[991];
    }
    void LoadDefectTable();
    uint32_t DefectCount() const { return mDefects.count; }
    const sDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    void LscRevisionSet(uint8_t rev) { mLscRevision = rev; }
    void LinkSet(CLPDP* link) { mLink = link; }
    uint32_t FastLinkTraining(CLPDP* link);
    void SetHSOutputReg(uint32_t millivolts);
    // One AUX transaction of up to 15 bytes: 0, or -1 when the bridge is
    // not ready or reports a failure.
    int LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer);
    int LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* data);
    bool AuxLess() const;
    uint32_t HsLevelGet() const { return mHsLevel; }
    uint64_t MipiFreqHz() const;
    uint64_t LpdpFreqHz() const;
    uint32_t InitSettingsSet(uint32_t index);
    uint32_t ExposureWithTotalVUpdate(uint32_t totalV, uint32_t second, uint32_t exposure, uint32_t exposure2) override;
    void TestPatternSet(uint32_t type, bool on) override;
    uint32_t FrameSizeRound(uint32_t size, bool up) const;
    void InputClockFreqSet();
    // Sets the quiet-time window; false (and the old window kept) when the
    // scan end lies outside 0..31 lines after the readout end.
    bool ComputeQuietTime(uint32_t, bool flag);
    void UpdateSifrQuietTime() { mQuietPending = true; }
    uint32_t OrientationRegValGet(uint32_t orientation) const;
    uint32_t OrientationFirstPixGet(uint32_t orientation) const;
    float SensorTemperatureFromRaw(uint16_t raw) override;

    static bool IsSifrMode(int32_t mode) { return mode == 1 || mode == 4 || mode == 8 || mode == 9; }
    static bool IsSplitPdMode(int32_t mode) {
        return mode == 1 || mode == 3 || mode == 4 || mode == 6 || mode == 8 || mode == 9;
    }
    uint32_t OverrideCount() const { return mOverrideCount; }
    uint32_t QuietStartGet() const { return mQuietStart; }
    uint32_t QuietOffsetGet() const { return mQuietOffset; }
    void QuietTimeMark(bool on) { mQuietMarked = on; }
    void HighLinkRateSet(bool high) { mLinkCode = high ? kAlpdFreq : kAlpdFreqLow; }

private:
    void SyncWrites() override;
    // A new second-readout length moves the SIFR quiet time.
    void SecondFrameLengthQueued() override { mQuietPending = true; }
    template <class>
    friend struct tIMX603FamilyLink;
    const char* Source() const override;
    bool SifrConfig(int32_t mode) const override { return IsSifrMode(mode); }
    uint32_t QueueBlock(uint16_t reg, const uint8_t* bytes, size_t n);
    void ReadOutFromMode();
    void ReadOutRows(uint32_t start, uint32_t end, uint32_t height);
    bool TakeOverrides(uint64_t first, uint64_t last);
    const sSensorRegister* SplitPdStream(bool enable, uint32_t* count) const;
    void ModuleInfoGetParsedNVM();
    void FixedLayoutModuleInfo();
    void AddEntry(uint32_t category, uint32_t entry);
    bool LscGrid(uint8_t* nx, uint8_t* ny, uint16_t* bytes, float* xs, float* ys) const;

    uint32_t mLinkCode;  // last written to 0x0528
    uint32_t LinkCodeFor() const;
    uint32_t mReadoutStart, mReadoutEnd, mReadoutLines;
    uint32_t mQuietStart, mQuietEnd, mQuietOffset;
    // Blocks the bus sends after the call that queued them.
    uint8_t mRowsBlock[4] = {}, mQuietBlock[7] = {};
    bool mQuietPending, mQuietMarked;
    uint8_t mLinkRegValue;
    uint32_t mAlpmEnable, mAlpdMode, mLinkFreqOverride;
    uint32_t mLinkIndex, mLinkIndexFreq;
    uint32_t mLastPattern;
    uint32_t mSyncDelay;
    uint32_t mHsLevel;
    CLPDP* mLink;
    sSensorRegister* mOverride;
    uint32_t mOverrideCount;
    uint32_t mVariant;
    sSplitPd mSpd;
    uint32_t mSpdLast[4];
    bool mSplitPdOn, mLumaOut, mFrameMarker, mRoiChanged;
    uint16_t mSplitPdLineLength;
    uint64_t mSpdEnableUs;
    uint8_t mLscRevision;
    CNVMParserV7* mOldNvmParser = nullptr;  // a fixed-layout image's, without a container
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mWindowWords[kMaxDefects];
    // The ISP table, used from its first 64-byte-aligned word (objects
    // come from a heap that does not align them further).
    uint32_t mDpcRaw[kMaxDefects + 1 + 16];
    uint32_t* Dpc() {
        return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(mDpcRaw) + 63) & ~uintptr_t{63});
    }
};
