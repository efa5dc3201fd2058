// The IMX514 family's authenticated boot.
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_family_boot.h"

namespace {

using B = tIMX514FamilyBoot<CImageSensorIMX514Family>;

}  // namespace

uint32_t CImageSensorIMX514Family::SecureBootSeqSet(const void* blob, uint32_t length) {
    return B::SecureBootSeqSet(*this, blob, length);
}
uint64_t CImageSensorIMX514Family::BootStateGet() { return B::BootStateGet(*this); }
uint32_t CImageSensorIMX514Family::BootSequence(uint32_t flags) { return B::BootSequence(*this, flags); }
void CImageSensorIMX514Family::StatusRegistersDump() { B::StatusRegistersDump(*this); }
void CImageSensorIMX514Family::ConfigTablePrint() const { B::ConfigTablePrint(*this); }
unsigned long long CImageSensorIMX514Family::SpecialFn(unsigned long long command, unsigned long long,
                                                       unsigned long long, unsigned long long) {
    return B::SpecialFn(*this, command);
}
