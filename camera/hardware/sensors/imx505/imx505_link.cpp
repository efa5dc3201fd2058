/*
 * Starts link training with the part's own register list and sets the input clock from the board's
 * connectivity record. InputClockFreqSet has to run after the common list, which writes the 12 MHz
 * values and would otherwise undo a 24 MHz setting.
 */
#include <stdlib.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx505reg;

namespace {
constexpr const char* kSource = "drivers/SENSOR/IMX505/CImageSensorIMX505";
constexpr sSensorRegister kTrainingList[] = {{0x0514, 0x18},
                                             {sensorlink::kTrainingPrepare, 0x00},
                                             {sensorlink::kTrainingStart, 0x21},
                                             {sensorlink::kTrainingArm, 0x01},
                                             {sensorlink::kReset, 0x01},
                                             {sensorlink::kEnable, 0x01}};
constexpr uint32_t k12MHz = 1, k24MHz = 2;

}  // namespace

uint32_t CImageSensorIMX505::FullLinkTraining() {
    // The length is taken from the array, so entries can be added to kTrainingList without a
    // change here.
    return FullTraining(kTrainingList, sizeof kTrainingList / sizeof kTrainingList[0], 584);
}

uint32_t CImageSensorIMX505::InputClockFreqSet() {
    const sConnectivity* c = Connectivity();
    // Without a connectivity record the code is 0, which is refused like any other unknown clock
    // before a register is touched.
    const uint32_t code = c ? c->inputClock : 0;
    if (code != k12MHz && code != k24MHz) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "%s: external clock frequency not set.\n", Name());
        return 1;
    }
    CLogger::Print(code == k12MHz ? "%s IMX505: running at 12mHz\n" : "%s IMX505: running at 24mHz\n",
                   "InputClockFreqSet");
    // The high byte is the frequency in MHz: 0x0C is 12 and 0x18 is 24. The code then doubles as
    // the pre-divider, 1 or 2, so both clocks come down to 12 MHz.
    WriteWord(kInputClock, code == k12MHz ? 0x0C00 : 0x1800);
    return WriteChecked(kPllPreDivider, static_cast<uint8_t>(code));
}

uint32_t CImageSensorIMX505::WriteChecked(uint16_t reg, uint8_t value) {
    return mBus ? mBus->Write(mAddress, reg, value, kSMBDefaultTimeout) : 1;
}
