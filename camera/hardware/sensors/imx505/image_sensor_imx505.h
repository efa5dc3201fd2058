// CImageSensorIMX505: the K9x boards' super-wide IMX505 at 0x20 behind the
// serial link, the IMX405's register map with its own tables. Its probe
// powers the module through the power supply's line map and reads the
// identity; a mode sends the common list, then the mode's, and streaming
// toggles the mode-select register. The module NVM is in the block
// layout, so its calibration comes through the container.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/foundation/calibration/calibration_records.h"

class CNVMParserDualCamera;

class CImageSensorIMX505 : public tIMX405FamilyPart<CImageSensorIMX505> {
public:
    static constexpr uint32_t kModes = 8;
    static const sDefectLayout kDefectLayout;

    static constexpr uint8_t kBusAddress = imx505reg::kAddress;
    static constexpr uint16_t kIdentityCode = imx505reg::kIdentityValue;
    static constexpr const char* kPartName = "IMX505";

    CImageSensorIMX505(const char* name, CObject* parent, CSMBusController* bus, const void* module);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    void InitConfigRegisterTable();
    // The lists, the link fix-ups and the input clock (its status; a mode
    // outside 0-7 is refused with 1).
    uint32_t InitSettingsSet(uint32_t index) override;
    // Reads the revision, loads the NVM and makes its container.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t FineIntegration(int32_t index) const override;
    uint32_t StreamingStop() override;
    void BinningModeSupportGet(uint32_t* supported) const override;
    // 3 for the 2 x 2-binned modes 3 and 6, else 0.
    static uint32_t BinningModeSupport(uint32_t index) { return index == 3 || index == 6 ? 3 : 0; }
    // The mode's output in the pixel array (config -1: the active mode).
    uint32_t ReadOutOffsetGet(uint16_t* x, uint16_t* y, int32_t config) const;
    // The capture's slot: 0, 0 for a mode the table lacks.
    void ReadOutOffsetGet(int32_t config, uint16_t* x, uint16_t* y) const override {
        if (x) *x = 0;
        if (y) *y = 0;
        ReadOutOffsetGet(x, y, config);
    }
    // Full training: the lane setting, the link powered, the swing, the
    // start list, then the receiver's lane status (DPCD 0x202) through the
    // AUX window until both lanes are done, 12 reads at most; the part's
    // training result is reported. Streaming is never refused (0).
    uint32_t FullLinkTraining() override;
    // While streaming (or forced): the last conversion, raw x 105 / 2047 -
    // 9 degrees, and the next one started; else the value last read.
    float SensorTemperatureReadTrigger() override;
    void TemperatureReadForce(bool on) { mTemperatureReadForce = on; }
    // The board's input clock: 12 or 24 MHz; another code writes nothing
    // and answers 1.
    uint32_t InputClockFreqSet();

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
    void ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) override;
    using CImageSensorIMX405Family::ReadOutSizeSet;

    uint8_t Revision() const { return mRevision; }
    uint32_t CfgVersion() const { return mCfgVersion; }

protected:
    uint32_t ModeCount() const override { return kModes; }
    uint8_t NvmEcc(const uint8_t* header) override;
    uint8_t NvmEccAfterHeader(const uint8_t* header, uint8_t ecc) override;
    bool BinnedMode(uint32_t mode) const override;
    sDefectWindow DefectWindow(uint32_t mode) const override;

private:
    void FocusCalibrationPrint() const override;
    // An immediate byte write that answers the bus's status (1 without a bus).
    uint32_t WriteChecked(uint16_t reg, uint8_t value);
    // A register list a run of consecutive registers at a time, each run
    // written synchronously: the bridged bus of the K9x boards drops
    // commands queued faster than its chip executes them.
    void SendList(const struct sImx505List& list);
    void ModuleColour(const CNVMParserDualCamera& p);

    uint8_t mChipVersion;
    uint32_t mCfgVersion;
    const struct sImx505List* mTable;
    uint8_t mLinkRateApply, mLinkCtrl;
    bool mTemperatureReadForce;
    uint32_t mLscVersion;
    CNVMParserDualCamera* mNvmParser = nullptr;
    sApsCalData mAps;
    bool mHasAps;
    const uint8_t* mSysCfgCalData;
};
