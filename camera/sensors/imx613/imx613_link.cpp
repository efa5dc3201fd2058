// The IMX613's side of the serial link: the HS output level, the AUX
// bridge onto the receiver's DPCD, and the fast (receiver-assisted) and
// full link trainings.
#include <string.h>

#include "camera/device/camera_link.h"
#include "camera/device/connectivity_table.h"
#include "camera/device/smbus_controller.h"
#include "camera/device/system_configurator.h"
#include "camera/sensors/imx613/image_sensor_imx613.h"
#include "camera/sensors/imx613/imx613_regs.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx613reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr int kErrorLevel = 10;
constexpr uint32_t kAuxPolls = 1002, kAuxMax = 15;
constexpr uint32_t kDefaultLevel = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

constexpr sSensorRegister kFullList[] = {{0x051D, 0}, {0x052C, 0x01}, {0x0524, 1}, {0x0500, 1}, {0x0510, 1}};
constexpr sSensorRegister kFastAux[] = {{0x052C, 0x20}, {0x052D, 7}, {0x051D, 0}, {0x0524, 1},
                                        {0x0525, 1},    {0x0500, 1}, {0x0510, 1}};
constexpr sSensorRegister kFastAuxLess[] = {{0x052C, 0x20}, {0x052D, 7},   {0x051D, 0},   {0x05EC, 1}, {0x05ED, 60},
                                            {0x0554, 4},    {0x0555, 101}, {0x0560, 4},   {0x0561, 101},
                                            {0x0524, 1},    {0x0525, 1},   {0x0500, 1},   {0x0510, 1}};

}  // namespace

bool CImageSensorIMX613::AuxLess() const {
    const sConnectivity* c = Connectivity();
    return c && c->AUX == -2;
}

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

void CImageSensorIMX613::SetHSOutputReg(uint32_t millivolts) {
    if (millivolts < 200 || millivolts > 450) {
        CLogger::Log("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                     static_cast<unsigned>(IDGet()), static_cast<int>(millivolts));
        return;
    }
    const uint8_t code = static_cast<uint8_t>((millivolts - 100) / 25);
    WriteByte(kHsOutput, code);
    WriteByte(kHsOutput + 1, code);
    CLogger::Log("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", static_cast<unsigned>(IDGet()),
                 static_cast<int>(millivolts), code);
}

// ---- AUX bridge

bool CImageSensorIMX613::AuxReady() {
    uint8_t ready = 0;
    return ReadBytes(0x05E8, &ready, 1) == 0 && ready != 0;
}

void CImageSensorIMX613::AuxWaitReady() {
    for (uint32_t i = 0; i < kAuxPolls; ++i)
        if (AuxReady()) return;
    if (mDbgLevel >= kErrorLevel) CLogger::Error("ERR: ", kSource, 3117, "LPDP:AUX ready status stuck! \n");
}

void CImageSensorIMX613::AuxAddress(uint32_t address, uint8_t command) {
    WriteByte(0x05E0, static_cast<uint8_t>((address >> 16) & 0x0F));
    WriteByte(0x05E1, static_cast<uint8_t>(address >> 8));
    WriteByte(0x05E2, static_cast<uint8_t>(address));
    WriteByte(0x05E3, command);
}

int CImageSensorIMX613::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
    if (!AuxReady()) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3099, "LPDP:AUX channel is not ready for aux read! \n");
        return -1;
    }
    AuxAddress(address, static_cast<uint8_t>(0x80 | ((length - 1) & 0x0F)));
    AuxWaitReady();
    uint8_t status[3] = {};
    ReadBytes(0x05E4, status, 3);
    if (status[0] != 1) {
        CLogger::Log("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n", address,
                     status[0], status[1], status[2]);
        return -1;
    }
    // The data window holds 15 bytes: a longer read copies nothing.
    if (length < 16 && buffer) ReadBytes(0x05F0, buffer, length);
    return 0;
}

int CImageSensorIMX613::LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* data) {
    if (!AuxReady()) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3152, "LPDP:AUX channel is not ready for aux write! \n");
        return -1;
    }
    const uint8_t len = static_cast<uint8_t>((length - 1) & 0x0F);
    AuxAddress(address, static_cast<uint8_t>(0x40 | len));
    if (length < 16 && data && mBus) {
        const uint8_t sub[2] = {0x05, 0xF0};
        mBus->Write(mAddress, sub, 2, data, length, kSMBDefaultTimeout);
    }
    WriteByte(0x05E3, static_cast<uint8_t>(0xC0 | len));
    AuxWaitReady();
    uint8_t status[3] = {};
    ReadBytes(0xB184, status, 3);
    if (status[0] == 1) return 0;
    CLogger::Log("::LPDPAuxWrite: 0x%05x failed,  status --- 0x%02x, 0x%02x, 0x%02x.\n", address, status[0],
                 status[1], status[2]);
    return -1;
}

// ---- trainings

uint32_t CImageSensorIMX613::PolaritySwap() {
    const sConnectivity* c = Connectivity();
    if (c && c->laneSwapPolarity) {
        CLogger::Log("%s: Swap Pol: 0x%x,  Line: %d\n", Name(), c->laneSwapPolarity, 0);
        WriteByte(0x05D4, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    return 0;
}

uint8_t CImageSensorIMX613::PhaseSet(uint8_t phase) {
    WriteByte(kTrainingPhase, phase);
    uint8_t back = 0;
    ReadBytes(kTrainingPhase, &back, 1);
    return back;
}

uint32_t CImageSensorIMX613::FastLinkTraining() { return FastLinkTraining(mLink); }

// The full training reads the receiver's lane status over AUX: a link
// without an AUX channel can only train with the receiver's help.
uint32_t CImageSensorIMX613::LpdpLinkTraining() {
    if (!AuxLess()) return FullLinkTraining();
    CLPDP* link = mLink;
    if (!link && CSystemConfigurator::instance) link = CSystemConfigurator::instance->LPDPInstanceGet();
    return FastLinkTraining(link);
}

uint32_t CImageSensorIMX613::FastLinkTraining(CLPDP* link) {
    const sConnectivity* c = Connectivity();
    uint8_t lanes = 0;
    if (c)
        for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
    PolaritySwap();
    WriteByte(kLinkLanes, static_cast<uint8_t>(lanes | 0x80));
    SetHSOutputReg(mHsLevel);
    const bool auxLess = AuxLess();
    if (auxLess)
        sendSensorConfig(sizeof kFastAuxLess / sizeof kFastAuxLess[0], kFastAuxLess);
    else
        sendSensorConfig(sizeof kFastAux / sizeof kFastAux[0], kFastAux);
    if (auxLess) {
        CLogger::Log("***** IMX613: Using AUX-LESS LPDP configuration *****\n");
    } else {
        if (mDbgLevel >= 20) CLogger::Error("WRN: ", kSource, 3290, "Using aux during fast link training.\n");
        WriteByte(kLinkReset, 1);
        Commit(0);
        pauseMs(2);
        const uint8_t rate[2] = {0x14, 0x83};
        LPDPAuxWrite(0x100, 2, rate);
    }
    pauseMs(1);
    PhaseSet(3);
    if (!link) return 1;
    if (const uint32_t r = link->DPRXCLaneClockRecoveryDonePoll(mChannel, lanes, 5)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3325, "%s: %s: DPRX lane clock recovery poll timed out after %u ms",
                           Name(), "FastLinkTraining", 5u);
        return r;
    }
    uint8_t status[4] = {};
    const uint8_t tps1[4] = {0x21, 0x03, 0x03, 0x03}, tps2[4] = {0x22, 0x03, 0x03, 0x03}, off[4] = {0, 3, 3, 3};
    if (!auxLess) {
        LPDPAuxWrite(0x102, 4, tps1);
        pauseMs(2);
        LPDPAuxRead(0x202, 4, status);
    }
    PhaseSet(2);
    if (const uint32_t r = link->DPRXCLaneLinkTrainDonePoll(mChannel, lanes, 2)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3387, "%s: %s: DPRX lane link train done poll timed out after %u ms",
                           Name(), "FastLinkTraining", 2u);
        return r;
    }
    if (!auxLess) {
        pauseMs(2);
        LPDPAuxWrite(0x102, 4, tps2);
        pauseMs(2);
        LPDPAuxRead(0x202, 3, status);
    }
    if (const uint32_t r = link->DPRXCInterLaneAlignDonePoll(mChannel, 5)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3421, "%s: %s: DPRX interlane align done poll timed out after %u ms",
                           Name(), "FastLinkTraining", 5u);
        return r;
    }
    if (!auxLess) {
        pauseMs(1);
        LPDPAuxWrite(0x102, 4, off);
        pauseMs(1);
        LPDPAuxRead(0x202, 3, status);
        pauseMs(1);
    }
    PhaseSet(0);
    return FastTrainingResult();
}

uint32_t CImageSensorIMX613::FastTrainingResult() {
    uint8_t error = 0, state = 0;
    ReadBytes(kLinkError, &error, 1);
    if (error) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3505, "IMX613 LPDP Man fast link training has failed: 0x%02x\n", error);
        return 1;
    }
    ReadBytes(kLinkState, &state, 1);
    if (state == 0x4C) {
        CLogger::Log("L: %d: Link Training State\n", 0);
    } else if (state == 0x44) {
        CLogger::Log("L: %d: Manual DPCD RW State\n", 0);
    } else if (state != 0x4D) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3498, "IMX613 LPDP fast link training has failed: 0x%02x\n", state);
        return 1;
    }
    CLogger::Log("IMX613 Man Fast Link Training Passed: 0x%x\n", state);
    uint8_t b = 0;
    ReadBytes(0x052C, &b, 1);
    ReadBytes(kTrainingPhase, &b, 1);
    ReadBytes(kTrainingPhase, &b, 1);
    return 0;
}

uint32_t CImageSensorIMX613::FullLinkTraining() {
    PolaritySwap();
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
        if (LPDPAuxRead(0x202, 6, lane) != 0) {
            CLogger::Log("Failed in reading rx dpcd at addr (0x%05x)\n ", 0x202);
            continue;
        }
        done = lane[0] == 0x77 && lane[1] == 0x07;
    }
    if (!done) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3602, "LPDP full link training had failed: 0x%02x%02x\n", lane[0], lane[1]);
        return 0;
    }
    uint8_t s[4] = {};
    ReadBytes(kLinkState, s, 4);
    if (s[0] == 0x4D && s[2] == 0 && s[3] == 0)
        CLogger::Log("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", s[0], s[1], s[2]);
    else
        CLogger::Log("LPDP full link training error: 0x%02x%02x  0x%02X\n", s[0], s[1], s[2]);
    return 0;
}
