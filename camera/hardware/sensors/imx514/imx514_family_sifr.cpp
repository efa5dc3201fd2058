// The IMX514 family's two-exposure (SIFR) updates, integration queries,
// readout window, regions, binning, context switch and charge pump, with
// each part's fine integration.
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_family_sifr.h"

namespace {

using F = imx514sifr::tIMX514FamilySifr<CImageSensorIMX514Family>;

}  // namespace

uint32_t CImageSensorIMX514Family::FineIntegration(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= mPart.configs) return 0;
    return mPart.fineIntegration[index];
}

uint32_t CImageSensorIMX514Family::SifrLines(uint32_t clocks, int64_t cap) const {
    return F::SifrLines(*this, clocks, cap);
}
uint32_t CImageSensorIMX514Family::ExposureUpdate(uint32_t clocks, uint32_t clocks2) {
    return F::ExposureUpdate(*this, clocks, clocks2);
}
uint32_t CImageSensorIMX514Family::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sub, uint32_t clocks,
                                                            uint32_t clocks2) {
    return F::ExposureWithTotalVUpdate(*this, frameLength, sub, clocks, clocks2);
}
uint32_t CImageSensorIMX514Family::SensorShutterValueQuery(uint32_t clocks) const {
    return F::SensorShutterValueQuery(*this, clocks);
}
uint32_t CImageSensorIMX514Family::MinEITGet(int32_t index) const { return F::MinEITGet(*this, index); }
uint32_t CImageSensorIMX514Family::MaxIntegrationTimeGet(int32_t index) const {
    return F::MaxIntegrationTimeGet(*this, index);
}
uint32_t CImageSensorIMX514Family::AnalogGainUpdate(uint32_t gain, uint32_t gain2) {
    return F::AnalogGainUpdate(*this, gain, gain2);
}
uint32_t CImageSensorIMX514Family::DigitalGainUpdate(uint32_t gain, uint32_t gain2) {
    return F::DigitalGainUpdate(*this, gain, gain2);
}
uint32_t CImageSensorIMX514Family::TotalVSizeSet(uint32_t frameLength, uint32_t sub) {
    return F::TotalVSizeSet(*this, frameLength, sub);
}
uint32_t CImageSensorIMX514Family::OffsetForSifrRDHeight(int32_t index) const {
    return F::OffsetForSifrRDHeight(*this, index);
}
void CImageSensorIMX514Family::SifrSkipRatioSet(uint32_t ratio) { F::SifrSkipRatioSet(*this, ratio); }
void CImageSensorIMX514Family::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t start, uint16_t end,
                                              uint16_t height, bool) {
    F::ReadOutSizeSet(*this, custom, start, end, height);
}
void CImageSensorIMX514Family::ReadOutSizeSet(uint16_t first, uint16_t last) { F::ReadOutSizeSet(*this, first, last); }
void CImageSensorIMX514Family::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    F::SensorDigitalCropGet(*this, x, y);
}
uint32_t CImageSensorIMX514Family::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    return F::ImageDataRegionGet(*this, index, region);
}
void CImageSensorIMX514Family::ThumbnailGet(uint32_t* divX, uint32_t* divY) const {
    F::ThumbnailGet(*this, divX, divY);
}
uint32_t CImageSensorIMX514Family::NonImageDataMaxSize(int32_t index) const {
    return F::NonImageDataMaxSize(*this, index);
}
uint32_t CImageSensorIMX514Family::InverseBinningGainFactorSet(uint16_t factor) {
    return F::InverseBinningGainFactorSet(*this, factor);
}
uint32_t CImageSensorIMX514Family::BinningSupport(int32_t index) const { return F::BinningSupport(*this, index); }
uint16_t CImageSensorIMX514Family::IsContextSwitchRequired(const sCImageSensorConfig* requested,
                                                           sCImageSensorConfig* out) {
    return F::IsContextSwitchRequired(*this, requested, out);
}
void CImageSensorIMX514Family::ContextSwitch(int16_t index) { F::ContextSwitch(*this, index); }
uint32_t CImageSensorIMX514Family::ChargePumpFreqConfigSet(uint16_t index) {
    return F::ChargePumpFreqConfigSet(*this, index);
}
uint32_t CImageSensorIMX514Family::StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain,
                                                  uint32_t exposure2, uint32_t gain2) {
    return F::StreamingStart(*this, frameLength, exposure, gain, exposure2, gain2);
}
