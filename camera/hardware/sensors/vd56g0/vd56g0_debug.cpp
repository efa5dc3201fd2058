// The VD56G0's diagnostic commands (sync and stream settings, the module
// record's print, the key report and the key self-test, the debug print
// mask and the status-register dump) and the prints the VD56G2 shares.
#include <stdio.h>
#include <string.h>

#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_debug.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kAnalogTest = 0x0125;
constexpr uint32_t kSerialAt = 212, kNvmVersionAt = 412, kBarCodeAt = 452, kBuild40At = 462;
// A fixed nonce for the key self-test: the sensor's own key comes back
// under it, so a run shows the exchange without a host key.
constexpr uint64_t kTestNonce = 0x5445535431323334ull;  // "TEST1234"
const char* const kSource = "drivers/SENSOR/VD56G0/CImageSensorVD56G0B0";

}  // namespace

void CImageSensorVD56G0::StatusRegistersDump() {
    vd56g0::StatusRegistersPrint([this](uint16_t reg, uint8_t* b, size_t n) { return ReadBytes(reg, b, n); });
}

void CImageSensorVD56G0::KeyReport() {
    uint8_t key[kKeyBytes] = {}, status[8] = {};
    PublicKeyGet(key, kKeyBytes, status, sizeof status);
    vd56g0::KeyReportPrint("VD56G0", key, status);
}

// The sensor's key read first when the boot has not read it yet.
uint32_t CImageSensorVD56G0::KeySelfTest() {
    uint8_t key[kKeyBytes];
    if (!mSensorKeyRead && PublicKeyGet(key, kKeyBytes, nullptr, 0) == 0) return 1;
    return PublicKeySet(mSensorKey, kKeyBytes, kTestNonce, nullptr, 0);
}

unsigned long long CImageSensorVD56G0::ModuleRecordPrint() {
    const uint8_t v = mNvm[kNvmVersionAt];
    return vd56g0::ModuleRecordPrint(mModuleInfo, mNvm, v == 0xAB || v == 0xAC);
}

namespace vd56g0 {

unsigned long long ModuleRecordPrint(const sCImageSensorModuleInfo& m, const uint8_t* n, bool early) {
    const uint8_t v = n[kNvmVersionAt];
    char sn[17];
    for (uint32_t i = 0; i < 8; ++i) snprintf(sn + 2 * i, 3, "%02x", n[kSerialAt + i]);
    char serial[sizeof m.serial + 1] = {};
    memcpy(serial, m.serial, sizeof m.serial);
    CLogger::Print("nvm version: %x\n", v);
    CLogger::Print("moduleSerialNumString: %17s\n", serial);
    CLogger::Print("moduleYear: %d\n", m.year);
    CLogger::Print("moduleWorkWeek: %02d\n", m.month);
    CLogger::Print("moduleDayofWeek: %d\n", m.day);
    CLogger::Print("moduleIRFilterID: 0x%04x\n", m.irFilterId);
    CLogger::Print("moduleIntegrator: 0x%04x\n", m.config1);
    CLogger::Print("moduleLensID: 0x%04x\n", m.lensId);
    CLogger::Print("moduleBuild: 0x%04x\n", m.cameraBuild);
    CLogger::Print("sensor ver: 0x%04x\n", (early ? n[418] : n[420]) >> 2 & 7);
    CLogger::Print("sensor SN: %s\n", sn);
    if (m.cameraBuild == 0x50) return 0;
    if (m.cameraBuild == 0x40) {
        const uint8_t* c = n + kBuild40At;
        CLogger::Print("optical center: %d, %d\n", c[0] << 4 | c[1] >> 4, (c[1] << 8 & 0xFFF) | c[2]);
        CLogger::Print("EFL: %d\n", c[3] << 2 | (c[4] >> 6 & 2) | c[5] >> 7);
        CLogger::Print("sensor cal temp: %d\n", c[4] & 0x7F);
        CLogger::Print("lens cal temp: %d\n", c[5] & 0x7F);
    }
    const uint8_t* b = n + kBarCodeAt;
    char bar[9];
    snprintf(bar, sizeof bar, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    CLogger::Print("bar code: %s\n", bar);
    return static_cast<unsigned long long>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

void KeyReportPrint(const char* sensor, const uint8_t* key, const uint8_t* status) {
    constexpr uint32_t kKeyBytes = CImageSensorVD56G0::kKeyBytes;
    CLogger::Print("%s: EC Public Keys:\n", sensor);
    for (uint32_t at = 0; at < kKeyBytes; at += 8)
        CLogger::Print("    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x\n", at, key[at], key[at + 1], key[at + 2],
                       key[at + 3], key[at + 4], key[at + 5], key[at + 6], key[at + 7]);
    // The NVM revision and the three check-value bytes.
    CLogger::Print("%s KCV Status: %02x %02x %02x %02x\n", sensor, status[3], status[5], status[6], status[7]);
}

}  // namespace vd56g0

unsigned long long CImageSensorVD56G0::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                 unsigned long long) {
    if (a == kStatusDumpCommand) {
        StatusRegistersDump();
        return 0;
    }
    if (a == 0) {
        switch (b) {
            case 0: SetSyncMode(2); return 0;
            case 1: SetSyncMode(0); return 0;
            case 2: mMisc = 0x00; return 0;
            case 3: mMisc = 0x10; return 0;
            case 4: mMisc = 0x20; return 0;
            case 16: mStreamMode = static_cast<uint8_t>(c & 3); return 0;
            case 32: return ChargePumpFreqConfigSet(0);
            case 33: return ChargePumpFreqConfigSet(1);
            case 240:
            case 241: {
                const bool on = b == 240;
                const uint16_t v[4] = {0x0F, 0xFF, 0x8F, 0xFF};
                sSensorRegister s[4];
                for (uint16_t i = 0; i < 4; ++i)
                    s[i] = {static_cast<uint16_t>(kAnalogTest + i), on ? v[i] : uint16_t{0}};
                SensorConfigUpdate(s, 4);
                return 0;
            }
            default: return 0;
        }
    }
    if (a == 1) {
        if (b == 0) return ModuleRecordPrint();
        if (b == 1) return static_cast<unsigned long long>(mLineTime * mCoarse);
        if (b == 2 && mDbgLevel >= kDbgLevelError)
            RUZ_ERR(kSource, "%s %d backdoor fn deprecated!\n", Name(), __LINE__);
        return 0;
    }
    if (a == 2) {
        if (b == kKeyReportCommand) KeyReport();
        else if (b == kKeySelfTestCommand) return KeySelfTest();
        else if (b == 255) mDebugMask = static_cast<uint16_t>(c);
    }
    return 0;
}
