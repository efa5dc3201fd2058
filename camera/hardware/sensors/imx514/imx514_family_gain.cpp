// The IMX514 family's analog gain, test patterns and temperature.
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_gain_code.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx514reg::family;

uint32_t CImageSensorIMX514Family::GainCode(uint32_t& gain) { return SensorGainCode(gain, &gain); }

uint32_t CImageSensorIMX514Family::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain);
    if (code == mGainCode) return 0;
    Queue(kAnalogGain, code, 1);
    const uint32_t err = Commit(3, true);
    mGainCode = static_cast<uint16_t>(code);
    return err;
}

void CImageSensorIMX514Family::TestPatternSet(uint32_t type, bool enable) {
    CLogger::Print("%s: TestPatternSet idx %d - %d\n", mPart.name, static_cast<int>(type), enable ? 1 : 0);
    if (!enable || type > 8) {
        WriteByte(kLinkPatternA, 0);
        WriteByte(kLinkPatternB, 1);
        return;
    }
    PatternWindowSet();
    struct {
        uint16_t r[4];
    } constexpr kColours[5] = {
        {{0x200, 0x200, 0x200, 0x200}}, {{0x3FF, 0, 0, 0}}, {{0, 0x3FF, 0, 0x3FF}}, {{0, 0, 0x3FF, 0}}, {{0, 0, 0, 0}}};
    if (type == 0) {
        WriteWord(kTestPattern, 2);
    } else if (type <= 4) {
        for (uint16_t i = 0; i < 4; ++i) WriteWord(static_cast<uint16_t>(0x0602 + 2 * i), kColours[type - 1].r[i]);
        WriteWord(kTestPattern, 1);
    } else if (type == 5 || type == 6) {
        WriteWord(kTestPattern, type == 5 ? 0x100 : 9);
    } else {
        mAlpmEnable = 0;
        CLogger::Print(type == 7 ? "PRBS7 selected. disable alpm, restart link training...\n"
                                 : "D102 selected. disable alpm, restart link training...\n");
        const sSensorRegister off[2] = {{kAlpmEnable, 0}, {kLinkApply, 1}};
        sendSensorConfig(2, off);
        ZIV_scheduler_pause(200 * 1000);
        const sSensorRegister on[4] = {{0x05D2, 1},
                                       {kLinkPatternA, static_cast<uint16_t>(type == 7 ? 6 : 1)},
                                       {kLinkPatternB, 1},
                                       {0x05D3, static_cast<uint16_t>(type == 7 ? 3 : 0)}};
        sendSensorConfig(4, on);
    }
}

float CImageSensorIMX514Family::SensorTemperatureReadTrigger() {
    uint8_t raw[2] = {};
    const uint8_t sub[2] = {kTemperature >> 8, kTemperature & 0xFF};
    if (mBus && mBus->Read(mAddress, sub, 2, raw, 2, 2) == 0)
        mTemperature = static_cast<float>(static_cast<double>(raw[0] << 8 | raw[1]) * 105.0 / 2047.0 - 10.0);
    return mTemperature;
}
