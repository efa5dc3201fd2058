// A stabiliser that answers every call with nothing: tests override only
// the calls they watch.
#pragma once
#include "camera/foundation/device/focus_device.h"

namespace camtest {

// Can be constructed directly as a working COisDevice. The overrides ignore their arguments, so
// output pointers stay unwritten and a test must initialise whatever it passes.
struct OisQuiet : COisDevice {
    explicit OisQuiet(const char* name) : COisDevice(name, nullptr, 0x0C, nullptr) {}
    // This override would hide the base's other MoveToPosition overloads; the using-declaration
    // after it brings them back, so they stay callable on an OisQuiet.
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    using COisDevice::MoveToPosition;
    uint32_t OisMoveToPosition(int32_t, int32_t) override { return 0; }
    uint32_t OisTriggerPositionRead() override { return 0; }
    // Returns 0 without writing either position, so the caller reads back its own earlier values.
    uint32_t OisGetPosition(int32_t*, int32_t*) override { return 0; }
    uint32_t OisGetLastDriveValue(int32_t*, int32_t*) override { return 0; }
    uint32_t OisGetRawActuatorValue(int32_t*, int32_t*) override { return 0; }
    uint32_t OisGetActuatorIsSaturated() override { return 0; }
    float OisGetMeanVaskelCurrent() override { return 0; }
    uint32_t OisStandby(bool) override { return 0; }
    uint32_t OisSetRawActuatorValue(int32_t, int32_t) override { return 0; }
    uint32_t OisGetRawSensorMeasurement(int32_t*, int32_t*) override { return 0; }
    float OisTemperatureGet() override { return 0; }
    uint32_t OisCalibrationDataGet(void*) override { return 0; }
    uint32_t OisCalibrationDataSet(const void*) override { return 0; }
    uint32_t OisReserved186() override { return 0; }
    uint32_t OisReserved189() override { return 0; }
};

}  // namespace camtest
