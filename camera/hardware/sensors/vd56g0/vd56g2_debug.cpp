// The VD56G2's diagnostic commands: the VD56G0's table with its command
// codes, the module record's print in the newer layout, and a key report
// that has no key to show (the part is never provisioned).
#include "camera/foundation/device/isp_utils.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g2.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_debug.h"
#include "framework/log/logger.h"

namespace {

// First of four consecutive registers, 0x0125 to 0x0128, that debug commands 240 and 241 write as
// one list.
constexpr uint16_t kAnalogTest = 0x0125;
constexpr uint32_t kKeyBytes = CImageSensorVD56G0::kKeyBytes;
const char* const kSource = "drivers/SENSOR/VD56G2/CImageSensorVD56G2";

}  // namespace

// The wait grows with the list and its division truncates: 40 entries give 40 * 25000 / 1000000 =
// 1, while fewer than 40 give 0. Widening count to 64 bits first keeps the product from wrapping
// for long lists.
void CImageSensorVD56G2::SensorConfigUpdate(const sSensorRegister* list, uint32_t count) {
    sendSensorConfig(count, list);
    ISP_delay(nullptr, static_cast<uint32_t>(uint64_t{count} * 25000 / 1000000));
}

// The shared printer does the reading through this lambda, so it needs nothing of this class but
// ReadBytes.
void CImageSensorVD56G2::StatusRegistersDump() {
    vd56g0::StatusRegistersPrint([this](uint16_t reg, uint8_t* b, size_t n) { return ReadBytes(reg, b, n); });
}

// Neither buffer is written and 0 is returned, so a caller that goes on to read them must have
// initialised them itself.
uint32_t CImageSensorVD56G2::PublicKeyGet(uint8_t*, uint32_t capacity, uint8_t*, uint32_t) {
    if (mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "PublicKeyGet: Not Available. %d\n", capacity);
    return 0;
}

// a picks the command group, b the command and c its argument. Unknown groups and commands do
// nothing and return 0, the same value most handled commands return.
unsigned long long CImageSensorVD56G2::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                 unsigned long long) {
    if (a == 0) {
        switch (b) {
            // The command number is not the mode number: command 0 sets mode 2 and command 1 sets
            // mode 0.
            case 0: SetSyncMode(2); return 0;
            case 1: SetSyncMode(0); return 0;
            case 2: mMisc = 0x00; return 0;
            case 3: mMisc = 0x10; return 0;
            case 4: mMisc = 0x20; return 0;
            // The mask keeps the mode within 0 to 3, so an argument of 7 stores 3.
            case 16: mStreamMode = static_cast<uint8_t>(c & 3); return 0;
            case 32: return ChargePumpFreqConfigSet(0);
            case 33: return ChargePumpFreqConfigSet(1);
            // Both commands write the same four registers: 240 loads the pattern in v and 241
            // writes zeros over it.
            case 240:
            case 241: {
                const uint16_t v[4] = {0x0F, 0xFF, 0x8F, 0xFF};
                sSensorRegister s[4];
                for (uint16_t i = 0; i < 4; ++i)
                    s[i] = {static_cast<uint16_t>(kAnalogTest + i), b == 240 ? v[i] : uint16_t{0}};
                SensorConfigUpdate(s, 4);
                return 0;
            }
            default: return 0;
        }
    }
    if (a == 1) {
        if (b == 0) return vd56g0::ModuleRecordPrint(mModuleInfo, mNvm, false);
        if (b == 1) {
            // Microseconds per line, multiplied below by mCoarse; the cast in the return drops the
            // fraction.
            const float lineUs = static_cast<float>(mLineLength) * 1e6f / static_cast<float>(kPixelClock);
            return static_cast<unsigned long long>(lineUs * mCoarse);
        }
        if (b == 2) StatusRegistersDump();
        return 0;
    }
    if (a == 2) {
        if (b == CImageSensorVD56G0::kKeyReportCommand) {
            // Zeroed because PublicKeyGet leaves both buffers alone and the report below reads
            // them regardless.
            uint8_t key[kKeyBytes] = {}, status[8] = {};
            PublicKeyGet(key, kKeyBytes, status, sizeof status);
            vd56g0::KeyReportPrint("VD56G2", key, status);
        } else if (b == CImageSensorVD56G0::kKeySelfTestCommand) {
            // The self-test starts from the sensor's key, which this part
            // never gives.
            uint8_t key[kKeyBytes];
            // PublicKeyGet returns 0, so the answer is 1, and key is never read while
            // uninitialised.
            return PublicKeyGet(key, kKeyBytes, nullptr, 0) == 0 ? 1 : 0;
        } else if (b == 255) {
            // Keeps the low 16 bits of c: 0x12345 stores 0x2345.
            mDebugMask = static_cast<uint16_t>(c);
        }
    }
    return 0;
}
