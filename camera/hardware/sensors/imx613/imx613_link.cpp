// The IMX613's side of the serial link: its output-level check and full
// training; the swing, AUX bridge and fast training are the IMX603
// family's link with this part's lists.
#include <string.h>

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/imx613/imx613_regs.h"
#include "camera/hardware/sensors/imx603/imx603_family_link.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx613reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr uint32_t kDefaultLevel = 0xFFFF;
// The line the full training's failure log carries.
constexpr int kLineTrainingFailed = 3602;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

constexpr sSensorRegister kFullList[] = {{sensorlink::kTrainingPrepare, 0},
                                         {sensorlink::kTrainingStart, 0x01},
                                         {sensorlink::kTrainingArm, 1},
                                         {sensorlink::kReset, 1},
                                         {sensorlink::kEnable, 1}};
constexpr sIMX603LinkModel kLinkModel = {kSource, true};

using L = tIMX603FamilyLink<CImageSensorIMX613>;

}  // namespace

bool CImageSensorIMX613::AuxLess() const { return L::AuxLess(*this); }

uint32_t CImageSensorIMX613::SensorHsOutputLevelSet(uint32_t millivolts) {
    if (millivolts == kDefaultLevel) {
        const sConnectivity* c = Connectivity();
        millivolts = c ? c->hsOutputVoltage : 0;
        CLogger::Log("%s LPDP output level == 0xFFFF: using default: %d mV.\n", Name(), static_cast<int>(millivolts));
    } else if (millivolts < 200 || millivolts > 450 || millivolts % 25 != 0) {
        CLogger::Log("%s ERROR: LPDP Illegal Set Output Level: %d mV\n", Name(), static_cast<int>(millivolts));
        return 1;
    }
    mHsLevel = millivolts;
    return 0;
}

void CImageSensorIMX613::SetHSOutputReg(uint32_t millivolts) { L::SetHSOutputReg(*this, millivolts); }
int CImageSensorIMX613::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
    return L::AuxRead(*this, kLinkModel, address, length, buffer);
}
int CImageSensorIMX613::LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* data) {
    return L::AuxWrite(*this, kLinkModel, address, length, data);
}
uint32_t CImageSensorIMX613::FastLinkTraining() { return FastLinkTraining(mLink); }
uint32_t CImageSensorIMX613::LpdpLinkTraining() { return L::Lpdp(*this, kLinkModel); }
uint32_t CImageSensorIMX613::FastLinkTraining(CLPDP* link) { return L::Fast(*this, kLinkModel, link); }

uint32_t CImageSensorIMX613::FullLinkTraining() {
    L::PolaritySwap(*this);
    const sCImageSensorConfig* m = Mode();
    const uint32_t code = m ? m->laneCode & 0xFFFF : 0;
    WriteByte(kLinkLanes, static_cast<uint8_t>(0x80 | (code <= 3 ? code + 1 : 0)));
    WriteByte(0xD610, 0);
    SetHSOutputReg(mHsLevel);
    pauseMs(1);
    sendSensorConfig(sizeof kFullList / sizeof kFullList[0], kFullList);
    pauseMs(20);
    bool done = false;
    uint8_t lane[6] = {};
    for (uint32_t i = 0; i < 5 && !done; ++i) {
        if (LPDPAuxRead(dpcd::kLaneStatus, 6, lane) != 0) {
            CLogger::Log("Failed in reading rx dpcd at addr (0x%05x)\n ", dpcd::kLaneStatus);
            continue;
        }
        done = lane[0] == 0x77 && lane[1] == 0x07;
    }
    if (!done) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, kLineTrainingFailed, "LPDP full link training had failed: 0x%02x%02x\n",
                           lane[0], lane[1]);
        return 0;
    }
    uint8_t s[4] = {};
    ReadBytes(kLinkState, s, 4);
    if (s[0] == sensorlink::kLinkStateUp && s[2] == 0 && s[3] == 0)
        CLogger::Log("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", s[0], s[1], s[2]);
    else CLogger::Log("LPDP full link training error: 0x%02x%02x  0x%02X\n", s[0], s[1], s[2]);
    return 0;
}
