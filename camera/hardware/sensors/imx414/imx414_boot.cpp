// The IMX414's authenticated boot on the shared boot lists: its state word
// (0x1300 and 0x3013), the host's upload, and the debug dumps.
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "framework/log/logger.h"

using namespace imx414reg;

namespace {

constexpr uint16_t kState = 0x1300, kStateTail = 0x3013;

}  // namespace

uint32_t CImageSensorIMX414::SecureBootSeqSet(const void* blob, uint32_t length) {
    return mBoot.Upload(blob, length, mBootRequired, mDbgLevel, Name());
}

uint64_t CImageSensorIMX414::GetSensorState() {
    uint8_t s[12] = {}, t[4] = {};
    ReadBytes(kState, s, sizeof s);
    ReadBytes(kStateTail, t, sizeof t);
    return uint64_t{s[3]} << 56 | uint64_t{s[7]} << 48 | uint64_t{s[11]} << 40 | uint64_t{t[0]} << 24 |
           uint64_t{t[1]} << 16 | uint64_t{t[2]} << 8 | t[3];
}

bool CImageSensorIMX414::BootRead(uint16_t reg, uint8_t* out, uint32_t n) { return ReadBytes(reg, out, n) == 0; }

void CImageSensorIMX414::SensorConfigUpdate(const sSensorRegister* list, uint32_t count) {
    sendSensorConfig(count, list);
    CSensorSecureBoot::Settle(count);
}

uint32_t CImageSensorIMX414::BootSequence(uint32_t flags) {
    const unsigned long long t0 = IspTimeCodeGet();
    if (!mBus) return 1;
    const bool ok = mBoot.Run(*this, flags, mBootRequired, mDbgLevel);
    const uint32_t hz = IspTimestampFrequency();
    const unsigned long long us = hz ? (IspTimeCodeGet() - t0) * 1000000ull / hz : 0;
    CLogger::Print("IMX414 bootseq syscfg %016llx tm %llu\n", static_cast<unsigned long long>(GetSensorState()), us);
    mStreaming = false;
    if (!ok) StatusRegistersDump();
    return ok ? 1 : 0;
}

void CImageSensorIMX414::StatusRegistersDump() {
    const int level = mDbgLevel;
    mDbgLevel = 255;
    GetSensorState();
    mDbgLevel = level;
    CSensorSecureBoot::PrintStatusRegisters(*this);
}

unsigned long long CImageSensorIMX414::SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    switch (command) {
        case 0: mBoot.PrintLists(); break;
        case 1: CLogger::Print("IMX414: FrmCnt: %02x\n", GetFrameCount()); break;
        case 2: mBoot.PrintIdAndKeys(mNvm + kNvmImageBytes, mBootRequired, mDbgLevel); break;
        case 3: StatusRegistersDump(); break;
        default: break;
    }
    return 0;
}
