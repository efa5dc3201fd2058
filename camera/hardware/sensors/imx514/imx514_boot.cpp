// The IMX514's authenticated boot, as the IMX514 family runs it.
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx514/imx514_family_boot.h"

namespace {

using B = tIMX514FamilyBoot<CImageSensorIMX514>;

}  // namespace

uint32_t CImageSensorIMX514::SecureBootSeqSet(const void* blob, uint32_t length) {
    return B::SecureBootSeqSet(*this, blob, length);
}
uint64_t CImageSensorIMX514::BootStateGet() { return B::BootStateGet(*this); }
// Boot() comes here with flags 1, in which the flag 2 that leaves the part's keys unread is clear.
uint32_t CImageSensorIMX514::BootSequence(uint32_t flags) { return B::BootSequence(*this, flags); }
void CImageSensorIMX514::StatusRegistersDump() { B::StatusRegistersDump(*this); }
void CImageSensorIMX514::ConfigTablePrint() const { B::ConfigTablePrint(*this); }
unsigned long long CImageSensorIMX514::SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    // Only the command is passed on. The other three arguments are unnamed and dropped, so no
    // command can take a parameter through them.
    return B::SpecialFn(*this, command);
}
