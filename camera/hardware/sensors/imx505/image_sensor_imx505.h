// CImageSensorIMX505: the K9x boards' super-wide IMX505 at 0x20 behind the
// serial link, the IMX405's register map with its own tables. Its probe
// powers the module through the power supply's line map and reads the
// identity; a mode sends the common list, then the mode's, and streaming
// toggles the mode-select register. The module NVM is in the block
// layout, so its calibration comes through the container.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/sensor_defects.h"

struct sConnectivity;

class CNVMParserDualCamera;

class CImageSensorIMX505 : public CImageSensorIMX405Family {
public:
    static constexpr uint32_t kModes = 8;

    CImageSensorIMX505(const char* name, CObject* parent, CSMBusController* bus, const void* module);
    ~CImageSensorIMX505() override;

    static CImageSensorIMX505* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static CImageSensorIMX505* instance;
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    uint64_t IDGet() const override;
    void PowerOn() override;
    void PowerOff() override;

    void InitConfigRegisterTable();
    uint32_t InitSettingsSet() override { return InitSettingsSet(static_cast<uint32_t>(mCurrentConfig)); }
    // The lists, the link fix-ups and the input clock (its status; a mode
    // outside 0-7 is refused with 1).
    uint32_t InitSettingsSet(uint32_t index);
    // Reads the revision, loads the NVM and makes its container.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    // Clamped to the mode's rates; the frame length follows (SIFR modes
    // keep theirs, at least 6384 lines). Queued only: the next committed
    // batch takes it.
    uint32_t FrameRateSet(uint32_t fps256) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::StreamingStart;
    // Both readouts' lines kept inside the frame named with the frame
    // length; the second readout's line offset rides with its exposure.
    uint32_t ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t lineOffset, uint32_t clocks, uint32_t clocks2);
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
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;
    uint32_t MinEITGet(int32_t index) const override;
    // The mode's digital crop (column, row) of its readout window.
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    // 0x100 is 1x binning, 0x40 the 2 x 2-binned gain of 4x; others only 1x.
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    uint32_t FineIntegrationGet() const override { return FineIntegration(mCurrentConfig); }
    static uint32_t FineIntegration(int32_t index);
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t InfoGet(void* record) override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t InterfaceType() const override { return 1; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }
    uint32_t IsHDRConfiguration(int32_t) const override { return 0; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    void BinningModeSupportGet(uint32_t* supported) const override;
    // 3 for the 2 x 2-binned modes 3 and 6, else 0.
    static uint32_t BinningModeSupport(uint32_t index) { return index == 3 || index == 6 ? 3 : 0; }
    static bool IsSifrMode(int32_t index) { return index == 4 || index == 5; }
    // The mode's output in the pixel array (config -1: the active mode).
    uint32_t ReadOutOffsetGet(uint16_t* x, uint16_t* y, int32_t config) const;
    // The capture's slot: 0, 0 for a mode the table lacks.
    void ReadOutOffsetGet(int32_t config, uint16_t* x, uint16_t* y) const override {
        if (x) *x = 0;
        if (y) *y = 0;
        ReadOutOffsetGet(x, y, config);
    }
    // 190 and 191 the sync mode, 104 the focus calibration, 100, 102 and
    // 103 nothing; others the base's.
    int DbgLevelSet(int level) override;
    // Full training: the lane setting, the link powered, the swing, the
    // start list, then the receiver's lane status (DPCD 0x202) through the
    // AUX window until both lanes are done, 12 reads at most; the part's
    // training result is reported. Streaming is never refused (0).
    uint32_t FullLinkTraining() override;
    uint32_t PixFreqGet() const override { return mPixelClock; }
    // While streaming (or forced): the last conversion, raw x 105 / 2047 -
    // 9 degrees, and the next one started; else the value last read.
    float SensorTemperatureReadTrigger() override;
    void TemperatureReadForce(bool on) { mTemperatureReadForce = on; }
    // The board's input clock: 12 or 24 MHz; another code writes nothing
    // and answers 1.
    uint32_t InputClockFreqSet();

    // The module NVM through the part's page window, clamped to the image;
    // read once whole. Header bytes FE 00 (or boot argument 0 bit 0) turn
    // ECC off.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    // The host's module record carried the image: nothing is read from the part.
    bool ExternalNvm() const { return mExternalNvm; }
    // A block-registry image gets its container (a child object), whose
    // records the calibration getters then answer.
    void NVMParserInit() override;
    // The module record's fields the driver fills itself, then the
    // container's.
    void ModuleInfoGet_New();
    CNVMParserDualCamera* NvmParser() const { return mNvmParser; }
    uint32_t ExtBaseCalDataGet(void* out) override;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    // The 19 x 15 grid of the module's shading block (info byte, CRC-8 of
    // polynomial 0xEA in Koopman notation over the block from byte 2, then
    // four planes), its positions and whether the CRC matched; the four
    // corners of every plane extrapolated whatever it says.
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;
    static void ExtrapolateCorners(uint8_t* table);
    uint32_t LscVersion() const { return mLscVersion; }
    // The container's build information as the project's signed byte.
    uint32_t GetProjectID() const override;
    uint32_t GetProjectVer() const override;
    // The record's single-module focal length; `valid` set only with a record.
    float GetFixedPinHoleFocalLength(uint8_t* valid) const override;
    // The module's defect list on the full array, sorted by row, then
    // column; a class-0 entry is a 2 x 4 cluster.
    using sDefect = sSensorDefect;
    static constexpr uint32_t kMaxDefects = 500;
    void LoadDefectTable();
    // The ISP's packed defect table of a mode: {buffer, bytes, entries}.
    using sDefectTable = sSensorStaticDefectTable;
    // Modes 0-7 (another answers 1 with a count of 0): the defects inside
    // the mode's readout window and output, as packed (row << 13 | column)
    // words sorted with the 0xFFFFFF marker before the first row of 2048 or
    // more, and as records {x, y, 0, 255, 255} (at most `room`).
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5],
                                  uint32_t room);
    // The capture's slot: its callers give no room, and no mode holds more
    // records than the list's places.
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5]) override {
        return StaticDefectTableGet(mode, info, count, records, kMaxDefects);
    }
    uint32_t DefectCount() const { return mDefects.count; }
    const sDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }

    // Each mode's readout window on the full array: first and last column,
    // first and last row, then the digital crop's column and row.
    struct sReadoutWindow {
        uint16_t column, lastColumn, row, lastRow, cropColumn, cropRow;
    };
    // The centred 4160 x 2808 area of mode 0 in the 4224 x 3176 array.
    static constexpr uint16_t kCentreColumns = 32, kCentreRows = 184;
    static const sReadoutWindow& ReadoutWindow(uint32_t mode);

    // The container's records: 1 without a container.
    uint32_t ApsCalDataGet(void* out) override;
    uint32_t DistCalDataGet(void* out) override;
    uint32_t FPDCGet(sSensorFPDC*) const override { return 1; }
    bool HasAps() const { return mHasAps; }

    // The readout window: the mode's own (custom false: both windows, the
    // digital crop's row offset, the lines of the window) or the caller's
    // rows in the second window (ignored in a binned mode), with the
    // output height and the end-of-readout line position.
    void ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd);
    // The capture's window: rows first to last, as a custom window.
    void ReadOutSizeSet(uint16_t first, uint16_t last) override;
    uint16_t ReadoutStart() const { return mReadoutStart; }
    uint16_t ReadoutEnd() const { return mReadoutEnd; }
    // Thumbnails (the family's): the factors and the thumbnail's size.
    // The factors alone, as the capture asks them of any sensor.
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override { ThumbnailGet(0, h, v, nullptr, nullptr); }
    // The factors, and the thumbnail's size in mode `index` when asked.
    void ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width, uint32_t* height) const;
    // 4 x the thumbnail's even width x even height in a two-readout mode, else 0.
    uint32_t NonImageDataMaxSize(uint32_t index) const;

    uint8_t Revision() const { return mRevision; }
    uint32_t CfgVersion() const { return mCfgVersion; }
    uint32_t ReadoutLines() const { return mReadoutLines; }
    uint32_t SifrLineOffset() const { return mSifrLineOffset; }

private:
    void FocusCalibrationPrint() const;
    // An immediate byte write that answers the bus's status (1 without a bus).
    uint32_t WriteChecked(uint16_t reg, uint8_t value);
    // A register list a run of consecutive registers at a time, each run
    // written synchronously: the bridged bus of the K9x boards drops
    // commands queued faster than its chip executes them.
    void SendList(const struct sImx505List& list);

    uint8_t mChipVersion;
    uint32_t mCfgVersion;
    const struct sImx505List* mTable;
    uint8_t mLinkRateApply, mLinkCtrl;
    bool mTemperatureReadForce;
    uint16_t mReadoutStart, mReadoutEnd;
    uint32_t mReadoutLines;
    uint32_t mInputClockHz;
    bool mSifrOn;
    uint32_t mBinningFactor;
    bool mNvmLoaded, mExternalNvm;
    uint32_t mLscVersion;
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mWindowWords[kMaxDefects];
    uint32_t mDpcRaw[kMaxDefects + 1 + 16];  // the table, from its first 64-byte boundary
    uint32_t* Dpc() {
        const auto at = reinterpret_cast<uintptr_t>(mDpcRaw);
        return reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    }
    CNVMParserDualCamera* mNvmParser = nullptr;
    sApsCalData mAps;
    bool mHasAps;
    const uint8_t* mSysCfgCalData;
};
