// The IMX514 family's per-frame updates and its information record.
#include <string.h>

#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/imx514/imx514_family_exposure.h"

using namespace imx514reg::family;

namespace {

using F = imx514exposure::tIMX514FamilyExposure<CImageSensorIMX514Family>;

}  // namespace

uint32_t CImageSensorIMX514Family::IntegrationLines(uint32_t clocks, int32_t cap) const {
    return F::IntegrationLines(*this, clocks, cap);
}
uint32_t CImageSensorIMX514Family::ExposureUpdate(uint32_t clocks) { return F::ExposureUpdate(*this, clocks); }
uint32_t CImageSensorIMX514Family::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    return F::ExposureWithTotalVUpdate(*this, clocks, frameLength);
}
uint32_t CImageSensorIMX514Family::DigitalGainUpdate(uint32_t gain) { return F::DigitalGainUpdate(*this, gain); }
uint32_t CImageSensorIMX514Family::FrameRateSet(uint32_t fps256) { return F::FrameRateSet(*this, fps256); }
uint32_t CImageSensorIMX514Family::TotalVSizeSet(uint32_t frameLength) { return F::TotalVSizeSet(*this, frameLength); }
uint32_t CImageSensorIMX514Family::OutputSizeSet(uint16_t width, uint16_t height) {
    return F::OutputSizeSet(*this, width, height);
}
uint32_t CImageSensorIMX514Family::StartPositionSet(uint16_t x, uint16_t y) { return F::StartPositionSet(*this, x, y); }

// The base's six words, the module record, two halves and a word.
uint32_t CImageSensorIMX514Family::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const uint32_t head[4] = {mPart.address, 400000, 9, 2};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    memset(p + 18, 0, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {0x0178, 0x0100};
    const uint32_t zero = 0;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &zero, 4);
    return 0;
}
