// The IMX614's authenticated boot, as the IMX514 family runs it.
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/imx514/imx514_family_boot.h"

namespace {

using B = tIMX514FamilyBoot<CImageSensorIMX614>;

}  // namespace

uint32_t CImageSensorIMX614::SecureBootSeqSet(const void* blob, uint32_t length) {
    return B::SecureBootSeqSet(*this, blob, length);
}
uint64_t CImageSensorIMX614::BootStateGet() { return B::BootStateGet(*this); }
uint32_t CImageSensorIMX614::BootSequence(uint32_t flags) { return B::BootSequence(*this, flags); }
void CImageSensorIMX614::StatusRegistersDump() { B::StatusRegistersDump(*this); }
void CImageSensorIMX614::ConfigTablePrint() const { B::ConfigTablePrint(*this); }
unsigned long long CImageSensorIMX614::SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    return B::SpecialFn(*this, command);
}
