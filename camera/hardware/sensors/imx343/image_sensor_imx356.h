// CImageSensorIMX356: the IMX356 on the IMX353's driver, at 0x20. Its probe
// also takes an IMX353 die of the matching camera project. Ten modes per
// pixel clock (7 and 9 SIFR modes; 4, 5 and 7 pipelined), one register-
// setting table per pixel clock with a supply-rejection list per sensor
// fab, a programmable input clock, a temperature sensor and its own
// readout-window programming.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx353.h"

class CImageSensorIMX356 : public CImageSensorIMX353 {
public:
    static constexpr uint32_t kSensorId = 0x356;
    static constexpr uint16_t kProjectByte = 0x34;

    static CImageSensorIMX356* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);

    CImageSensorIMX356(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    uint64_t IDGet() const override { return 854; }
    const sCImageSensorConfig* Row(int32_t index) const override;
    uint32_t InitSettingsSet(uint32_t index) override;
    // The whole module image from the part (unless the host gave it).
    void NVMParserInit() override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t IsPipelinedConfiguration(int32_t index) const override { return index == 4 || index == 5 || index == 7; }
    uint32_t IsSifrOn(int32_t index) const override { return index == 7 || index == 9; }
    uint32_t FineIntegration(int32_t index) const override {
        return index < 0 ? 0 : imx356cfg::FineIntegration(static_cast<uint32_t>(index));
    }
    uint32_t coarseIntLinesMinGet() const override { return IsPipelinedConfiguration(mCurrentConfig) ? 16 : 8; }
    // The input clock of the channel's kind (12 or 24 MHz; none logged).
    void InputClockFreqSet();
    // The part as its messages name it.
    virtual const char* PartName() const { return "IMX356"; }
    // An explicit window (not in a binned mode) or the mode's own, aligned
    // to the mode's lines; an unchanged window queues only the offset.
    void ReadOutSizeSet(bool sifr, uint16_t, uint16_t, uint16_t yStart, uint16_t yEnd, uint16_t height,
                        bool commit) override;
    using CImageSensorIMX343::ReadOutSizeSet;
    // The mode's own window's last line less its first, plus 241 in a
    // pipelined mode and 57 otherwise; 0 without a second readout.
    uint32_t OffsetForSifrRDHeightGet(int32_t config) const override;
    // Without the module's focus-pixel sections the base's empty
    // description and no phase-detection flag; else the IMX353's.
    uint32_t PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const override;
    using CImageSensorIMX353::PDAFInfoGet;
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* hasPdaf) const override;
    float SensorTemperatureReadTrigger() override;
    float SensorTemperatureGet() override;
    uint8_t FabId() const { return mFabId; }
    uint8_t RawChipVersion() const { return mRawChipVersion; }
    const sSensorRegister* Settings(uint32_t entry) const;

protected:
    const imx353cfg::sWindow& CropRow(uint32_t mode) const override { return imx356cfg::Window(mode); }
    const sCImageSensorConfig& PdafRow(uint32_t mode) const override { return imx356cfg::ModeTable(true)[mode].config; }
    void MarginsSet(const sCImageSensorConfig& row, int16_t index) override;
    void OutputWindowSet() override { ReadOutSizeSet(false, 0, 0, 0, 0, 0, false); }
    bool RateIndexRefused(uint16_t index) const override { return index >= 4 && index <= 4096; }
    void UpdateTuningRegisters();
    uint16_t ModuleCode() const;
    // A mode's own readout window: its first and last line (aligned to the
    // mode's lines) and the lines it outputs; false for a mode past the
    // table.
    struct sDefaultWindow {
        uint32_t start, end, lines, offset;
    };
    bool DefaultWindow(int32_t config, sDefaultWindow* w) const;
    // The revision (at least 2), the version word and the fab.
    void ChipRead();

    uint8_t mRawChipVersion, mTemperatureByte;
};
