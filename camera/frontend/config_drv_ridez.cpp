#include "camera/frontend/config_drv_ridez.h"

#include "arch/cpu.h"
#include "camera/device/device_assert.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
constexpr uint64_t kResetWord = 0x41A0, kResetBits = 0x6FFFF000, kModeWord = 0x41A8, kSensorClock0 = 0x4190;
constexpr uint64_t kTimerControl = 0x0F0, kEnableWord = 0x008;
constexpr int64_t kResetPauseUs = 2000;
constexpr uint32_t kSettings[] = {0x10020, 0x1F};
constexpr uint32_t kQueueUnits = 10;  // unit + 5 x bank
}  // namespace

CConfigDrvRidez::CConfigDrvRidez(const char* name, CObject* parent, void* registerBase)
    : CConfigDrv(name, parent, registerBase), mDivider(0), mFrequency(kTimerHz) {
    Reset();
}

uint32_t CConfigDrvRidez::ControlRead(uint64_t offset) const { return ZIV_reg_read32(kControlBase + offset); }

void CConfigDrvRidez::ControlWrite(uint64_t offset, uint32_t value) const {
    ZIV_reg_write32(kControlBase + offset, value);
}

uint32_t CConfigDrvRidez::Reset() {
    ControlWrite(kResetWord, ControlRead(kResetWord) | kResetBits);
    ZIV_scheduler_pause(kResetPauseUs);
    ControlWrite(kResetWord, 0);
    ZIV_scheduler_pause(kResetPauseUs);
    TimerConfig(true, 0);
    RegModify32(kEnableWord, 0, 1);
    RegisterSettingsLoad(kSettings, sizeof kSettings);
    ControlWrite(kModeWord, (ControlRead(kModeWord) & ~3u) | 2u);
    return 0;
}

void CConfigDrvRidez::TimerConfig(bool enable, uint8_t divider) {
    mDivider = divider;
    mFrequency = kTimerHz >> (divider & 31);
    tick_per_sec = mFrequency;
    RegModify32(kTimerControl, 1u << 31, enable ? 1u << 31 : 0);
}

void CConfigDrvRidez::TimeCodeGet(uint32_t* low, uint32_t* high) {
    const uint64_t now = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
    if (low) *low = static_cast<uint32_t>(now);
    if (high) *high = static_cast<uint32_t>(now >> 32);
}

uint32_t CConfigDrvRidez::IspTimestampFrequency() {
    if (mDivider && mDbgLevel >= kDbgLevelError) CLogger::Print("Isp TimerConfig invalid! %x\n", mDivider);
    return mFrequency;
}

void CConfigDrvRidez::SensorClockEnable(uint64_t sensor, bool enable, uint32_t) {
    // The words past the last sensor clock are the page's reset and mode words.
    if (sensor >= kSensorClocks) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: no sensor clock %llu\n", Name(),
                       static_cast<unsigned long long>(sensor));
        return;
    }
    ControlWrite(kSensorClock0 + 4 * sensor, enable ? 0 : 1);
}

void CConfigDrvRidez::SensorInterfaceQChainSet(uint64_t sif, uint32_t bank, uint64_t mask) {
    DEVICE_ASSERT(bank <= 1 && sif + 5ull * bank < kQueueUnits);
    const uint64_t base = 0x40000 + 0x10000 * sif + 0x8000ull * bank;
    RegWrite32(base + 0x0C, static_cast<uint32_t>(mask));
    RegWrite32(base + 0x10, static_cast<uint32_t>(mask >> 32));
}

void CConfigDrvRidez::SidebandQChainSet(uint64_t band, uint32_t bank, uint64_t mask) {
    DEVICE_ASSERT(bank <= 1 && band + 5ull * bank < kQueueUnits);
    const uint64_t base = 0xD0000 + 0x10000 * band + 0x8000ull * bank;
    RegModify32(base + 0x04, 0xFFFFFFFFu, static_cast<uint32_t>(mask));
    RegModify32(base + 0x08, 0xFFFFFFFFu, static_cast<uint32_t>(mask >> 32));
}

CConfigDrv* CConfigDrvZaroInit(CObject* parent) {
    return new CConfigDrvRidez("RidezConfigDrv", parent, reinterpret_cast<void*>(CConfigDrvRidez::kRegisterBase));
}
