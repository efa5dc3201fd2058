// CImageSensorIMX372: the super-wide IMX372 on the IMX356's driver code, at
// 0x20. Its probe powers the rails and also takes an IMX353 die of camera
// project 0x28 (or none). Eleven modes per pixel clock (6, 7 and 10 SIFR;
// 4, 5 and 7 pipelined), a register-setting table by project version, fab
// and clock, a supply-rejection list by platform, fab and flex, a module
// image in the block layout with a coded defect stream, and no
// phase-detection pixels.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"

class CImageSensorIMX372 : public CImageSensorIMX356 {
public:
    static constexpr uint32_t kSensorId = 0x372;

    static CImageSensorIMX372* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    CImageSensorIMX372(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    uint64_t IDGet() const override { return 882; }
    const char* PartName() const override { return "IMX372"; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    const sCImageSensorConfig* Row(int32_t index) const override;
    uint32_t InitSettingsSet(uint32_t index) override;
    // The image from the part; a container only for the block layout.
    void NVMParserInit() override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t IsSifrOn(int32_t index) const override {
        return index >= 0 && imx372cfg::Sifr(static_cast<uint32_t>(index));
    }
    // The family's offset (the readout lines + 241 or + 57): the IMX372
    // stands on the IMX353, not on the IMX356's own count.
    uint32_t OffsetForSifrRDHeightGet(int32_t config) const override {
        return CImageSensorIMX343::OffsetForSifrRDHeightGet(config);
    }
    uint32_t FineIntegration(int32_t index) const override {
        return index < 0 ? 0 : imx372cfg::FineIntegration(static_cast<uint32_t>(index));
    }
    // A table index, or a raw code above 4096 that is only logged (and
    // sent while streaming) without changing the selection.
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    // An all-zero record for every mode: no phase-detection pixels.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const override;
    using CImageSensorIMX343::PDAFInfoGet;
    // 15 x 11 (660) below grid type 2, else 19 x 15 (1140); the grid from
    // the container.
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint8_t LscGridType() const { return mLscGridType; }
    uint32_t IsPipelinedConfiguration(int32_t index) const override { return index == 4 || index == 5 || index == 7; }
    // Binned or pipelined modes take frame lengths in fours, the others
    // in twos; integration times round up to the mode's step.
    uint32_t FrameSizeRound(uint32_t lines) const override;
    uint32_t IntegrationTimeQuery(uint32_t lines) const override;
    // The family's second flag and type: the super-wide module reports no
    // focus and no phase detection.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override {
        CImageSensorIMX356::GetBasicModuleInfo(a, b, type, d);
        if (a) *a = 0;
        if (d) *d = 0;
    }
    // The position sensor's record's single-module focal length.
    float GetFixedPinHoleFocalLength(uint8_t* valid) const override;
    // The overlay distortion: the container's record and validity, the
    // position sensor's record's overlay focal length with its flag.
    uint32_t DistOverlayCalDataGet(void* out) override;
    uint32_t IsValid_distortionOL() const override;
    float GetFixedPinHoleFocalLengthDistOL(uint8_t* valid) const override;
    // The swap polarity first, then the family's training.
    uint32_t FullLinkTraining() override;
    // The pulse without the family's strobe-select entries; the request
    // of the later parts.
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override { FlashOutRequestLater(on); }
    // The table of the project version (16: G), fab (3: Y) and clock.
    const imx353cfg::sList* Table() const;
    bool VersionG() const;

protected:
    const imx353cfg::sWindow& CropRow(uint32_t mode) const override { return imx372cfg::Window(mode); }
    uint32_t ModeCount() const override { return imx372cfg::kModes; }
    const sCImageSensorConfig& PdafRow(uint32_t mode) const override { return imx372cfg::ModeTable(true)[mode].config; }
    uint8_t LaneSetting(uint32_t laneCode) const override {
        return laneCode < 4 ? static_cast<uint8_t>(laneCode + 0x81) : 0x80;
    }
    void UpdateTuningRegisters372();
    // Into the record whatever the container answers: a module without a
    // position-sensor block still has its overlay's values.
    void ApsFromContainer() override;
    imx372cfg::ePsrr Fab3Flex() const;
    // What the super-wide module's record takes over the family's: its
    // module code from the top of the image, its build from the container.
    void ModuleInfoOwn();

    uint8_t mLscGridType;
};
