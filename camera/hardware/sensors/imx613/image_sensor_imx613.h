// CImageSensorIMX613: the tele camera's IMX613 at 0x20 behind a serial link. Its probe
// powers the module through the power supply's line map and reads the
// identity; the driver programs the register streams of a mode, then
// applies frame-length, exposure and gain updates as queued writes that
// capture commits once per frame (update types: 1 exposure, 2 frame
// length, 3 analog gain, 4 exposure with frame length, 5 digital gain).
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx603/imx603_family.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CNVMParserDualCamera;

class CLPDP;
struct sConnectivity;

// The ISP's packed defect table of a mode: {buffer, bytes, entries}.
using sImx613DefectTable = sSensorStaticDefectTable;

class CImageSensorIMX613 : public CImageSensorIMX603Family {
public:
    static constexpr uint32_t kModes = 6;
    static constexpr uint32_t kAlpdFreq = 40000;  // units of 200 kHz

    CImageSensorIMX613(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel,
                       const void* module);
    ~CImageSensorIMX613() override;

    static CImageSensorIMX613* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    // The boards' probe-list form: the channel's module record from the
    // configurator's device data.
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static CImageSensorIMX613* instance;

    uint64_t IDGet() const override;
    void PowerOn() override;
    void PowerOff() override;

    uint32_t InitSettingsSet() override;
    // The family's reset between its two time-stamped lines.
    uint32_t Reset() override;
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
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }
    using CImageSensorIMX603Family::ExposureWithTotalVUpdate;
    using CImageSensorIMX603Family::StreamingStart;
    uint32_t FineIntegrationGet() const override;
    uint32_t coarseIntLinesMinGet() const override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t GetMinVSizeForBracketing(int32_t index) const override;
    uint32_t InfoGet(void* record) override;
    uint32_t SifrReadoutOffsetQuery(uint32_t n) const override { return (n + 3) & ~3u; }
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t MinEITGet(int32_t index) const override;
    uint32_t IsSifrOnGet() const override { return IsSifrMode(mCurrentConfig); }
    uint32_t FrameSizeRound(uint32_t size) const override { return FrameSizeRound(size, false); }
    uint32_t IntegrationTimeQuery(uint32_t lines) const override;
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

    // The driver's own operations.
    using sDefect = sSensorDefect;
    static constexpr uint32_t kMaxDefects = 500, kSerialAt = 0x24;
    // The mode's defect pixels: the ISP table into `info`, five-word records
    // {column, row, 0, 255, 255} into `records`; 1 (count 0) for a mode
    // above 5.
    uint32_t StaticDefectTableGet(uint32_t mode, sImx613DefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5]) override;
    using CImageSensor::PerModuleLSCGet;
    using CImageSensor::PerModuleLSCInfoGet;
    void PerModuleLSCInfoGet(uint8_t* nx, uint8_t* ny, uint16_t* bytes) const;
    void PerModuleLSCGet(uint8_t* ok, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t ParseFdrSysCfgDataBlocks();
    // Without a module-data parser there is nothing to update from.
    uint32_t UpdateApsCalData(const void*) override { return 1; }
    // The phase-detection record of a mode 0-5 from the module's
    // calibration (cleared while the module is uncalibrated); 1 above 5
    // on an uncalibrated module.
    uint32_t PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const;
    // The module's focus-pixel gain map and crosstalk map: true when both exist.
    bool PDAFNvmGet(const uint8_t** gainMap, const uint8_t** crosstalk) const;
    // Two flags set, sensor type 0, and phase detection where the module
    // holds both focus-pixel maps.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* pdaf) const override {
        if (a) *a = 1;
        if (b) *b = 1;
        if (type) *type = 0;
        if (pdaf) *pdaf = PDAFNvmGet(nullptr, nullptr);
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
    // The two white-balance clip levels of a SIFR readout, from the red and
    // blue gains (x 4096); nothing outside one, or for a gain of 0.
    void UpdateHdrWB(uint16_t gainR, uint16_t gainB) override;
    // The second readout's least offset: the mode's scan rows + 161; none
    // outside the SIFR modes.
    uint32_t OffsetForSifrRDHeightGet(int32_t mode) const override;
    static constexpr uint32_t kSifrOffsetMargin = 161;
    uint32_t FrameSizeRound(uint32_t size, bool up) const;
    void InputClockFreqSet();
    uint32_t OrientationRegValGet(uint32_t orientation) const;
    uint32_t OrientationFirstPixGet(uint32_t orientation) const;
    float SensorTemperatureFromRaw(uint16_t raw) override;

    static bool IsSifrMode(int32_t mode) { return mode == 1 || mode == 4; }

private:
    // Exposure, gains, frame length, readout rows and frame skipping go
    // out only with time left before the frame latches them.
    bool TimedUpdates() const override { return true; }
    void OwnFrameLengthWrite(const sCImageSensorConfig& m);
    void SyncWrites() override;
    template <class>
    friend struct tIMX603FamilyLink;
    const char* Source() const override;
    bool SifrConfig(int32_t mode) const override { return IsSifrMode(mode); }
    void ReadOutFromMode();
    void ReadOutRows(uint32_t start, uint32_t end, uint32_t height, bool both);
    void ModuleInfoGetParsedNVM();
    void AddEntry(uint32_t category, uint32_t entry);

    uint32_t mLinkCode;  // last written to 0x0528
    uint32_t LinkCodeFor() const;
    uint32_t mReadoutStart, mReadoutEnd, mReadoutLines;
    uint8_t mLinkRegValue;
    uint32_t mAlpmEnable, mAlpdMode, mLinkFreqOverride;
    uint32_t mLinkIndex;  // 0, or 0xFFFF with the override switched off, or the raw code
    uint32_t mLastPattern;
    uint32_t mSyncDelay;
    uint32_t mHsLevel;
    CLPDP* mLink;
    uint32_t mVariant;
    uint8_t mLscRevision;
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mWindowWords[kMaxDefects];
    // The ISP table, used from its first 64-byte-aligned word (objects
    // come from a heap that does not align them further).
    uint32_t mDpcRaw[kMaxDefects + 1 + 16];
    uint32_t* Dpc() {
        return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(mDpcRaw) + 63) & ~uintptr_t{63});
    }
};
