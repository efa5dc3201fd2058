/*
 * Reads the time base through the configuration driver singleton and the chip identity from a
 * device register, and builds bounded object names. Time helpers fetch the driver on each call;
 * where they find none, they yield 0. The chip queries share one range test on the register's high
 * half, which must pass before the id table is indexed.
 */
#include "camera/foundation/device/camera_utils.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/profile.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace {

constexpr uint32_t kChipCodeFirst = 8;
constexpr uint32_t kChipIds[] = {9, 10, 11, 13, 14};  // codes 8 to 12
constexpr uint32_t kRevisionCode = 11;                // the one chip whose revision is asked
constexpr int kMaxMinorRevision = 5;
constexpr const char* kUnsupported = "Pre-Halde is not supported !!!";

uint32_t chipCode() { return ZIV_reg_read32(kDeviceProfile.chipIdRegister) >> 16; }
// The 5 equals the number of entries in kChipIds, so a passing code gives an index of 0 to 4;
// change both together.
bool supported(uint32_t code) { return code >= kChipCodeFirst && code < kChipCodeFirst + 5; }

// An older chip: logged; the neural engine cannot run on it and stops.
void unsupportedChip() {
    RUZ_ERR(__FILE__, "%s", kUnsupported);
    if (kDeviceProfile.profile == eDeviceProfileNeuralEngine) DeviceAssertFailed(__FILE__, __LINE__, kUnsupported);
}

}  // namespace

unsigned long long IspTimeCodeGet() {
    uint32_t low = 0, high = 0;
    if (CConfigDrv* drv = CConfigDrv::Instance(nullptr)) drv->TimeCodeGet(&low, &high);
    // Widening must precede the shift, since shifting a 32-bit value by 32 is undefined. High 1
    // and low 5 give 4294967301.
    return (static_cast<unsigned long long>(high) << 32) | low;
}

unsigned long long IspTimeStampGet(uint32_t) { return IspTimeCodeGet(); }

uint32_t IspTimestampFrequency() {
    CConfigDrv* drv = CConfigDrv::Instance(nullptr);
    return drv ? drv->IspTimestampFrequency() : 0;
}

uint32_t ClockToMicroSecondConvert(uint32_t ticks) {
    if (!kDeviceProfile.frequencyInMHz) return CConfigDrv::ClockToMicroSecondConvertHz(ticks);
    CConfigDrv* drv = CConfigDrv::Instance(nullptr);
    return drv ? drv->ClockToMicroSecondConvert(ticks) : 0;
}

float ClockToSecondConvert(uint32_t ticks) { return static_cast<float>(ClockToMicroSecondConvert(ticks)) / 1000000.0f; }

double IspSeconds() {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<double>(IspTimeCodeGet()) / hz : 0.0;
}

uint32_t ChipIDFromRegister(uint32_t value) {
    const uint32_t code = value >> 16;
    // For 0x000B0000 the code is 11, the index 3 and the answer 13.
    return supported(code) ? kChipIds[code - kChipCodeFirst] : kChipIdUnsupported;
}

uint32_t ChipIDGet() {
    const uint32_t code = chipCode();
    if (!supported(code)) {
        unsupportedChip();
        return kChipIdUnsupported;
    }
    return kChipIds[code - kChipCodeFirst];
}

uint32_t ChipRevGet() {
    const uint32_t code = chipCode();
    if (!supported(code)) {
        unsupportedChip();
        return 0;
    }
    if (code != kRevisionCode || !CEnvironment::instance) return 0;
    const int minor = CEnvironment::instance->ChipMinorRev();
    // The range test runs on the signed value, so a negative revision becomes 0 instead of a huge
    // unsigned number.
    return minor < 0 || minor > kMaxMinorRevision ? 0 : static_cast<uint32_t>(minor);
}

void ObjectNameWith(char* out, const char* base, const char* suffix, uint32_t n) {
    constexpr size_t kNameBytes = 32;
    char text[2 * kNameBytes + 16];
    // Each part is capped at 32 characters, so with ten digits and the terminator at most 75 of
    // the 80 bytes are used.
    snprintf(text, sizeof text, "%.32s%.32s%u", base ? base : "", suffix ? suffix : "", n);
    // Cutting at 31 leaves room for the terminator; an overlong name loses its number first.
    const size_t length = strnlen(text, kNameBytes - 1);
    memcpy(out, text, length);
    out[length] = 0;
}
