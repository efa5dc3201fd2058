// The serial link: the sensor's side of full training, reads of the
// receiver's DPCD through the sensor's AUX window, the link-rate table and
// the output swing.
#include <stddef.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx414reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX414/CImageSensorIMX414";
constexpr uint32_t kLowestOverride = 4096;
constexpr int kPolls = 1002;
// The lines the training's error logs carry.
constexpr int kLineNoAuxReady = 3306, kLineTrainingFailed = 3330, kLineAuxNotReady = 3361, kLineAuxStuck = 3379;
constexpr uint32_t kLaneStatus = dpcd::kLaneStatus;

constexpr sSensorRegister kLinkTraining[10] = {{sensorlink::kTrainingStart, 0x01},
                                               {sensorlink::kLanes, 0x82},
                                               {0x052A, 0x00},
                                               {sensorlink::kHsOutput, 0x0C},
                                               {0x0519, 0x0C},
                                               {sensorlink::kTrainingPrepare, 0x00},
                                               {0x0512, 0x00},
                                               {0x051C, 0x00},
                                               {sensorlink::kTrainingArm, 0x01},
                                               {sensorlink::kRateApply, 0x01}};
constexpr sSensorRegister kLinkStart[2] = {{sensorlink::kReset, 0x01}, {sensorlink::kEnable, 0x01}};

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

const sConnectivity* CImageSensorIMX414::Connectivity() const {
    return SensorConnectivity(static_cast<uint32_t>(mVirtualChannel));
}

// ---- training

uint32_t CImageSensorIMX414::FullLinkTraining() {
    const uint32_t lanes = Row(mCurrentConfig).laneCode;
    WriteByte(kLaneControl, static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80));
    uint8_t mode[4] = {};
    ReadBytes(kOperationMode, mode, 4);
    sendSensorConfig(10, kLinkTraining);
    SetHSOutputReg(mHsLevel);
    pauseMs(20);
    sendSensorConfig(2, kLinkStart);
    pauseMs(60);
    uint8_t status[4] = {}, ready = 0;
    ReadBytes(kLinkStatus, status, 4);
    ReadBytes(kAuxReady, &ready, 1);
    if (ready != 1) {
        ReadBytes(kOperationMode, mode, 4);
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", "CImageSensorIMX414", kLineNoAuxReady,
                           "IMX414 LPDP FL No AuxReady():%d IMX414_OPERATION_MODE:  0x%02x%02x%02x%02x\n", ready,
                           mode[0], mode[1], mode[2], mode[3]);
        StatusRegistersDump();
        return 0;
    }
    uint8_t lane[6] = {};
    for (int i = 0; i < kPolls; ++i) {
        if (LPDPAuxRead(kLaneStatus, 6, lane) != 0) {
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", kLaneStatus);
            continue;
        }
        if ((lane[0] & 0x0F) == 7) {
            CLogger::Print("LPDP full link training done. %02x\n", lane[0]);
            return 0;
        }
    }
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, kLineTrainingFailed, "LPDP full link training had failed: 0x%02x\n", lane[0]);
    StatusRegistersDump();
    return 0;
}

int32_t CImageSensorIMX414::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    uint8_t ready = 0;
    ReadBytes(kAuxReady, &ready, 1);
    if (ready == 0) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, kLineAuxNotReady, "LPDP:AUX channel is not ready for aux read! \n");
        return -1;
    }
    WriteByte(kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(address));
    WriteByte(kAuxRequest, static_cast<uint8_t>(((length - 1u) | 0x80u) & 0x8Fu));
    int polls = 0;
    for (ready = 0; polls < kPolls && ready == 0; ++polls) ReadBytes(kAuxReady, &ready, 1);
    if (ready == 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, kLineAuxStuck, "LPDP:AUX ready status stuck! \n");
    uint8_t status[3] = {};
    ReadBytes(kAuxStatus, status, 3);
    if (status[0] != 1) {
        CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n", address,
                       status[0], status[1], status[2]);
        return -1;
    }
    if (length >= 1 && length <= 15 && out) ReadBytes(kAuxData, out, length);
    return 0;
}

// ---- output swing

void CImageSensorIMX414::SetHSOutputReg(int32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(kIdentityValue), static_cast<int>(mV));
        return;
    }
    const auto code = static_cast<uint8_t>((mV - 100) / 25);
    WriteByte(kHsOutput, code);
    WriteByte(kHsOutput2, code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x%02x\n", static_cast<unsigned>(kIdentityValue),
                   static_cast<int>(mV), code, code);
}

uint32_t CImageSensorIMX414::SensorHsOutputLevelSet(uint32_t mV) {
    if (mV >= 200 && mV <= 450) mHsLevel = static_cast<int32_t>(mV);
    SetHSOutputReg(static_cast<int32_t>(mV));  // anything outside the range is printed, not written
    return 0;
}

// ---- link rate

uint32_t CImageSensorIMX414::MipiFreqConfigSet(uint32_t v) {
    if (v < mMipiCount) {
        mAlpmEnable = 0;
        if (mStreaming && v != MipiFreqConfigCurrent()) {
            Queue(kLinkFreq, kLinkRates[v] & 0xFFFF, 2);
            Queue(kLinkApply, 0x0101, 2);
        }
        mMipiCurrent = v;
        mLinkFreqOverride = 0;
    } else if ((v & 0xFFFF) == 0xFFFF) {
        mAlpmEnable = 0;
        mLinkFreqOverride = 0;
    } else if (v <= kLowestOverride) {
        return 1;
    } else {
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                       static_cast<long long>(v) * 200000);
        mAlpmEnable = 0;
        if (mStreaming) {
            Queue(kLinkFreq, v & 0xFFFF, 2);
            Queue(kLinkApply, 0x0101, 2);
        }
        mLinkFreqOverride = v;
    }
    if (!mStreaming) return 0;
    Queue(kAlpmEnable, mAlpmEnable, 1);
    return Commit(0, false);
}

uint32_t CImageSensorIMX414::MipiFreq(uint32_t index) const {
    if (Row(mCurrentConfig).pixelFormat == 1) return index < 5 ? kLinkRates[index] * 100000u : 0;
    return mLinkFreqOverride * 100000u;
}

uint64_t CImageSensorIMX414::LpdpFreq(uint32_t index) const {
    const uint64_t override = uint64_t{mLinkFreqOverride} * 200000u;
    uint64_t hz = override;
    if (MipiFreqConfigCurrent() <= 4) {
        if ((index & 0xFFFF) <= 4) {
            hz = uint64_t{kLinkRates[index & 0xFFFF] & 0xFFFF} * 200000u;
        } else {
            CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet", static_cast<ptrdiff_t>(index));
        }
    }
    return hz;
}
