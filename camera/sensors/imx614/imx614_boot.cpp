// The IMX614's authenticated boot on the shared boot lists: its state word
// (0x1300 and 0x1330), the host's upload, and the debug dumps.
#include <string.h>

#include "camera/device/camera_utils.h"
#include "camera/device/smbus_controller.h"
#include "camera/sensors/imx614/image_sensor_imx614.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kState = 0x1300, kStateTail = 0x1330;

}  // namespace

uint32_t CImageSensorIMX614::SecureBootSeqSet(const void* blob, uint32_t length) {
    return mBoot.Upload(blob, length, mBootRequired, mDbgLevel, Name());
}

// Bytes 3, 7 and 11 of the first read on top, then byte 7 and bytes 0-3 of
// the second.
uint64_t CImageSensorIMX614::BootStateGet() {
    uint8_t s[12] = {}, t[8] = {};
    ReadBytes(kState, s, sizeof s);
    ReadBytes(kStateTail, t, sizeof t);
    return uint64_t{s[3]} << 56 | uint64_t{s[7]} << 48 | uint64_t{s[11]} << 40 | uint64_t{t[7]} << 32 |
           uint64_t{t[0]} << 24 | uint64_t{t[1]} << 16 | uint64_t{t[2]} << 8 | t[3];
}

uint32_t CImageSensorIMX614::BootSequence(uint32_t flags) {
    const unsigned long long t0 = IspTimeCodeGet();
    if (!mBus) return 1;
    const bool ok = mBoot.Run(*this, flags, mBootRequired, mDbgLevel);
    const uint32_t hz = IspTimestampFrequency();
    const unsigned long long start = hz ? t0 * 1000000ull / hz : 0;
    const unsigned long long us = hz ? (IspTimeCodeGet() - t0) * 1000000ull / hz : 0;
    CLogger::Print("IMX614 bootseq syscfg %016llx %llu ~ %llu\n", static_cast<unsigned long long>(BootStateGet()), start,
                   us);
    mStreaming = false;
    if (!ok) StatusRegistersDump();
    return ok ? 1 : 0;
}

void CImageSensorIMX614::StatusRegistersDump() {
    const int level = mDbgLevel;
    mDbgLevel = 255;
    BootStateGet();
    mDbgLevel = level;
    CSensorSecureBoot::PrintStatusRegisters(*this);
}

void CImageSensorIMX614::ConfigTablePrint() const {
    CLogger::Print("IMX614 Config Table: num %lu\n\n", static_cast<unsigned long>(kConfigs));
    for (uint32_t i = 0; i < kConfigs; ++i) {
        const sCImageSensorConfig& c = mTable[i].config;
        uint32_t divisor = 0;
        memcpy(&divisor, c.link, sizeof divisor);
        CLogger::Print("index: %u\n", c.index);
        CLogger::Print("   ID: %x\n", c.sensorId);
        CLogger::Print("width: %d\n", c.width);
        CLogger::Print("height: %d\n", c.height);
        CLogger::Print(" SIFR: %x\n", mSifrConfigOn[i] ? 1 : 0);
        CLogger::Print(" binW: %x\n", c.binH);
        CLogger::Print(" binH: %x\n", c.binV);
        CLogger::Print(" gain: 0x%x\n", c.scale);
        CLogger::Print("max fps: %f\n", static_cast<double>(c.maxFrameRate) / 256.0);
        CLogger::Print("min fps: %f\n", static_cast<double>(c.minFrameRate) / 256.0);
        CLogger::Print("line length: %d\n", static_cast<int>(c.minIntegration));
        CLogger::Print("frame length: %d\n", static_cast<int>(c.frameLength));
        CLogger::Print("pix clk: %u\n", c.pixelClock);
        CLogger::Print("black lvl: 0x%x\n", c.blackLevel);
        CLogger::Print("settle time: 0x%x\n", c.settleCount);
        CLogger::Print("lanes: %d\n", static_cast<int>(c.laneCode));
        CLogger::Print("X offset: 0x%x\n", c.readout[0]);
        CLogger::Print("Y offset: 0x%x\n", c.readout[1]);
        CLogger::Print("clk divisor: 0x%x\n", divisor);
        CLogger::Print("RAW format: %d\n\n", static_cast<int>(c.pixelFormat));
    }
}

unsigned long long CImageSensorIMX614::SpecialFn(unsigned long long command, unsigned long long,
                                                 unsigned long long, unsigned long long) {
    switch (command) {
        case 0: mBoot.PrintLists(); break;
        case 1: CLogger::Print("IMX614: FrmCnt: %02x\n", GetFrameCount()); break;
        case 2: mBoot.PrintIdAndKeys(mNvm + kUidAt, mBootRequired, mDbgLevel); break;
        case 3: StatusRegistersDump(); break;
        case 12: SensorConfigsPrint(); break;
        case 0xBEEF: ConfigTablePrint(); break;
        default: break;
    }
    return 0;
}
