#include <stdlib.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx505reg;

namespace {

constexpr uint32_t kLaneStatus = 0x00202, kTrainingReads = 12;
constexpr int kErrorLevel = 10;
constexpr uint8_t kTrained = 0x77;
constexpr const char* kSource = "drivers/SENSOR/IMX505/CImageSensorIMX505";
constexpr sSensorRegister kTrainingList[] = {{0x0514, 0x18}, {0x051D, 0x00}, {0x052C, 0x21},
                                             {0x0524, 0x01}, {0x0500, 0x01}, {0x0510, 0x01}};
constexpr uint32_t k12MHz = 1, k24MHz = 2;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

uint32_t CImageSensorIMX505::FullLinkTraining() {
    sCImageSensorConfig m{};
    const uint32_t lanes = ConfigGet(-1, &m) == 0 ? m.laneCode : 4;
    const auto laneByte = static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80);
    const sConnectivity* c = Connectivity();
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining",
                       static_cast<unsigned>(c->laneSwapPolarity), 584);
        WriteByte(kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    WriteByte(kLinkLanes, laneByte);
    WriteByte(kLinkPower, 0);
    SetHSOutputReg(mHsLevel);
    sendSensorConfig(sizeof kTrainingList / sizeof kTrainingList[0], kTrainingList);
    pauseMs(2);
    uint8_t lane[6] = {};
    bool done = false;
    for (uint32_t i = 0; i < kTrainingReads && !done; ++i) {
        if (LPDPAuxRead(kLaneStatus, 6, lane) != 0) {
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", kLaneStatus);
            continue;
        }
        done = lane[0] == kTrained;
    }
    if (!done) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, __LINE__, "LPDP full link training had failed: 0x%02x\n", lane[0]);
        return 0;
    }
    uint8_t s[4] = {};
    ReadBytes(kLinkState, s, 4);
    if (s[0] == 0x4D && s[2] == 0 && s[3] == 0)
        CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0, 0x4D);
    else CLogger::Print("LPDP full link training error: 0x%02x%02x%02x  0x%02X\n", s[1], s[2], s[3], s[0]);
    return 0;
}

uint32_t CImageSensorIMX505::InputClockFreqSet() {
    const sConnectivity* c = Connectivity();
    const uint32_t code = c ? c->inputClock : 0;
    if (code != k12MHz && code != k24MHz) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: external clock frequency not set.\n", Name());
        return 1;
    }
    CLogger::Print(code == k12MHz ? "%s IMX505: running at 12mHz\n" : "%s IMX505: running at 24mHz\n",
                   "InputClockFreqSet");
    WriteWord(kInputClock, code == k12MHz ? 0x0C00 : 0x1800);
    return WriteChecked(kPllPreDivider, static_cast<uint8_t>(code));
}

uint32_t CImageSensorIMX505::WriteChecked(uint16_t reg, uint8_t value) {
    return mBus ? mBus->Write(mAddress, reg, value, kSMBDefaultTimeout) : 1;
}
