// CImageSensorIMX353: the IMX353 on the IMX343 family's driver, at 0x20,
// and the base of the IMX356's. It has ten modes (the tenth a SIFR mode)
// in three tables (ES1, and at the 801.6 and 792 MHz pixel clocks), its
// own crop table, link-rate requests (a table index, 0xFFFF for link power
// management off, or a raw rate code above 4096), thumbnails from its
// rows, and its quiet times.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/hardware/sensors/imx343/imx353_settings.h"

class CImageSensorIMX353 : public CImageSensorIMX343 {
public:
    static constexpr uint8_t kAddress = 0x20;
    static constexpr uint16_t kAlpmOff = 0xFFFF;
    // A flat image's focus-pixel gain map and crosstalk sections.
    static constexpr uint32_t kFlatPdafGain = 0x7C0, kFlatPdafXtalk = 0x900;

    CImageSensorIMX353(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    uint64_t IDGet() const override { return 851; }
    // The integrator's (TN: NVM byte 1 or 34 is 0x1A, else MT) table for the
    // revision, clock and fab, its banner, the extra list of its version;
    // an index with no list in the table is refused with 1.
    uint32_t InitSettingsSet(uint32_t index) override;
    // The revision and fab, the module image, the mode values, the layout.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void GetRegisterValues() override;
    bool TnModule() const { return ModuleByte(1, 34) == 0x1A; }
    uint16_t InitReadoutStart() const { return mInitReadoutStart; }
    const sCImageSensorConfig* Row(int32_t index) const override;
    uint32_t ConfigUpdate(int16_t index) override;
    // A mode past the table is refused with 1 and the active one kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t IsSifrOn(int32_t index) const override { return index == 9; }
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;

    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t MipiFreqGet() const override { return static_cast<uint32_t>(RateCode() * 100000u); }
    uint64_t LpdpFreqGet() const override { return RateCode() * 200000u; }
    uint8_t AlpmEnable() const { return mAlpmEnable; }
    // The family's levels; a refusal names the driver.
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    // A SIFR mode's larger thumbnail: 2 bytes a pixel of the even sizes.
    uint32_t NonImageDataMaxSizeGet() const override;
    uint8_t LinkRateApply() const { return mLinkRateApply; }

    // Quiet times from the readout window past the init's first row.
    uint32_t ComputeQuietTime(uint32_t lines, bool flag) override;
    uint16_t InfoTailWord() const override { return 256; }
    void UpdateSifrQuietTime() override;
    // The capture's per-frame call: the four windows once they changed.
    void UpdateQuietTime(uint32_t) override;
    uint32_t QuietTime(uint32_t i) const { return i < 8 ? mQuietTime[i] : 0; }

    sDefectWindow DefectWindow(uint32_t mode) const override {
        const imx353cfg::sWindow& w = CropRow(mode);
        return {w.x0, w.y0, w.cropX, w.cropY};
    }

    // A mode's phase-detection window on the array from its crop row (a
    // second-readout mode's, taller than the descriptor's rows, halved); a
    // mode past the table is refused with 1.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const override;
    using CImageSensorIMX343::PDAFInfoGet;

    void ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width, uint32_t* height) const;
    using CImageSensorIMX343::ThumbnailGet;

protected:
    // The crop row of a mode (the parts' tables differ).
    virtual const imx353cfg::sWindow& CropRow(uint32_t mode) const { return imx353cfg::Imx353Window(mode); }
    virtual uint32_t ModeCount() const { return imx353cfg::kModes; }
    // The mode row the phase-detection window takes its size from.
    virtual const sCImageSensorConfig& PdafRow(uint32_t mode) const {
        return imx353cfg::Imx353Table(imx353cfg::eTable::Es1)[mode].config;
    }
    // The margin and coarse mask of a mode.
    virtual void MarginsSet(const sCImageSensorConfig& row, int16_t index);
    virtual void OutputWindowSet() {}
    // Indices 4-4096 and, on the IMX353, the negative ones.
    virtual bool RateIndexRefused(uint16_t index) const { return (index >= 4 && index <= 4096) || index >= 0x8000; }
    const sSensorRegister* TrainingList() const override;
    // The table's rate of a table index, else the override's.
    uint64_t RateCode() const;
    // 0x0525, 0x0550 and, with link power management on, the rate.
    void LinkRegistersWrite();
    // The supply's third output on for the binned init lists (3 and 8).
    void BinnedSupplySet(uint32_t initIndex) const;

    uint8_t mLinkRateApply, mAlpmEnable, mFabId;
    uint16_t mInitReadoutStart;
    uint32_t mQuietTime[8];
    const char* mSource;
};
