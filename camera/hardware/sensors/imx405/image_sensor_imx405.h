// CImageSensorIMX405: the wide camera's IMX405 at 0x10 behind the serial
// link. Its probe powers the module through the power supply's line map
// and reads the identity; the revision picks the ES1 or ES2 register
// lists; a mode sends the common list, then the mode's, and streaming
// toggles the mode-select register.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/foundation/calibration/calibration_records.h"

class CNVMParserDualCamera;

class CImageSensorIMX405 : public tIMX405FamilyPart<CImageSensorIMX405> {
public:
    static constexpr uint32_t kModes = 9;
    static const sDefectLayout kDefectLayout;

    static constexpr uint8_t kBusAddress = imx405reg::kAddress;
    static constexpr uint16_t kIdentityCode = imx405reg::kIdentityValue;
    static constexpr const char* kPartName = "IMX405";

    CImageSensorIMX405(const char* name, CObject* parent, CSMBusController* bus, const void* module);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    void InitConfigRegisterTable();
    uint32_t InitSettingsSet(uint32_t index) override;
    // Reads the revision and picks the register lists.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t FineIntegration(int32_t index) const override;
    uint32_t StreamingStop() override;
    void BinningModeSupportGet(uint32_t* supported) const override;
    // Full training: the lane setting, the link powered, the swing, the
    // start list, then the receiver's lane status (DPCD 0x202) through the
    // AUX window until both lanes are done, 12 reads at most; the part's
    // training result is reported. Streaming is never refused (0).
    uint32_t FullLinkTraining() override;
    // Latches the temperature and reads it: raw x 105 / 2047 - 9 degrees.
    float SensorTemperatureReadTrigger() override;

    // A block-registry image gets its container (a child object), whose
    // records the calibration getters then answer.
    void NVMParserInit() override;
    CNVMParserDualCamera* NvmParser() const { return mNvmParser; }
    uint32_t ExtBaseCalDataGet(void* out) override;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    // The grid, its positions and whether the block's CRC-8 (polynomial
    // 0xEA from byte 2) matches; version 2's corners extrapolated.
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;
    uint32_t LscOffset() const { return mLscOffset; }
    uint32_t LscVersion() const { return mLscVersion; }
    const uint16_t* FocusDac() const { return mFocusDac; }
    const uint16_t* VcmCodes() const { return mVcm; }
    // Sign, a 7-bit exponent of bias 63 and a 16-bit fraction.
    static float Float24(const uint8_t* bytes);
    static float Half(const uint8_t* bytes);

    // Each mode's readout window on the full array: first column, first
    // row, then the digital crop's column and row.
    struct sReadoutWindow {
        uint16_t column, row, cropColumn, cropRow;
    };
    static const sReadoutWindow& ReadoutWindow(uint32_t mode);

    // The calibration records the NVM fills: the position-sensing record
    // whole (the module blocks' fields over the fixed map's), the
    // distortion record in part.
    void GetAPSCalData(sApsCalData* aps);
    void ContainerApsMerge(sApsCalData* aps);
    uint32_t ApsCalDataGet(void* out) override;
    uint32_t OisCalDataGet(void* out) override;
    uint32_t DistCalDataGet(void* out) override;
    // The block-registry container's focus-pixel correction: its count,
    // coefficients and check word; 1 without the container.
    uint32_t FPDCGet(sSensorFPDC* record) const override;
    // The phase-detection description of a mode: descriptor 4 (bound at
    // construction), the driver's calibration unit, the mode's window.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const;
    // The capture's slot: the description of the current mode.
    void PDAFInfoGet(sSensorPDAFInfo* info) const override;
    // The module focuses (first flag) and its phase pixels feed the AF
    // engine (last flag): the flow gives the channel its AF-engine filter.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override {
        if (a) *a = 1;
        if (b) *b = 0;
        if (type) *type = 0;
        if (d) *d = 1;
    }
    uint32_t FocusPixelMaxCountGet() const override;
    const sDistortionCalData& DistCal() const { return mDist; }
    uint16_t ModuleWord() const { return mModuleWord; }

    // The readout window: the mode's own (custom false: both windows, the
    // digital crop's row offset, the lines of the window) or the caller's
    // rows in the second window (ignored in a binned mode), with the
    // output height and the end-of-readout line position.
    void ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) override;
    using CImageSensorIMX405Family::ReadOutSizeSet;

    bool Es1() const { return mRevision < 2; }
    uint32_t CfgVersion() const { return mCfgVersion; }

protected:
    uint32_t ModeCount() const override { return kModes; }
    uint8_t NvmEcc(const uint8_t* header) override;
    uint8_t NvmEccAfterHeader(const uint8_t* header, uint8_t ecc) override;
    bool BinnedMode(uint32_t mode) const override;
    sDefectWindow DefectWindow(uint32_t mode) const override;
    // The module's focus codes (a UT module's with the 1024 offset, an NV
    // module's as they stand) and the position sensor's peak codes.
    void FocusCalibrationPrint() const override;

private:
    void ModuleIdentity();
    void ModuleColourReCal();
    void LscSelect();
    void ModuleCalibration();
    static void ExtrapolateCorners(uint8_t* table);

    uint8_t mChipVersion;
    uint32_t mCfgVersion;
    const struct sImx405List* mTable;
    uint32_t mLscOffset, mLscVersion;
    uint16_t mFocusDac[4], mVcm[4];
    CNVMParserDualCamera* mNvmParser = nullptr;
    sApsCalData mAps;
    sDistortionCalData mDist;
    uint16_t mModuleWord;
    const PDAF::SensorDescr* mPdafDescr = PDAF::SensorDescr::Get(PDAF::IN_IMX405_2x1HHC);
    // The module's decoded phase-pixel calibration from its gain and
    // crosstalk sections at 0x0B00 and 0x0C40: all zero (uncalibrated) when
    // the decoder refuses them.
    static constexpr uint32_t kPdafGainAt = 0x0B00, kPdafXtalkAt = 0x0C40;
    PDAF::SensorUnit mPdafUnit = {};
    void PdafUnitDecode();
};
