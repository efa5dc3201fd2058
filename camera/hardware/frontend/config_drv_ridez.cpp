#include "camera/hardware/frontend/config_drv_ridez.h"

#include <string.h>

#include "arch/cpu.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/device_assert.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
constexpr uint64_t kResetWord = 0x41A0, kResetBits = 0x6FFFF000, kModeWord = 0x41A8, kSensorClock0 = 0x4190;
constexpr uint64_t kClockGating = 0x41A4, kBwrOverride = 0x72B0, kLtrOverride = 0x72B4, kSramBypass0 = 0x7334;
constexpr uint64_t kTimerControl = 0x0F0, kEnableWord = 0x008, kDmaChain0 = 0x948;
constexpr uint64_t kBusyWord = 0x718, kBusyWord2 = 0x71C;
constexpr int64_t kResetPauseUs = 2000, kPollPauseUs = 1000;
constexpr uint32_t kSettings[] = {0x10020, 0x1F};
constexpr uint32_t kQueueUnits = 10;  // unit + 5 x bank
constexpr uint32_t kChainKeep = 0xFC0C;
}  // namespace

CConfigDrvRidez::CConfigDrvRidez(const char* name, CObject* parent, void* registerBase)
    : CConfigDrv(name, parent, registerBase),
      mDivider(0),
      mFrequency(kTimerHz),
      mDesc{},
      mPlaceholder{},
      mMaskCount{},
      mRouting{},
      mExtended{},
      mDmaChainUsed{},
      mLineHandles{},
      mDispatching{} {
    BuildDescriptors();
    RegisterLines();
    Reset();
}

CConfigDrvRidez::~CConfigDrvRidez() {
    memset(mDmaChainUsed, 0, sizeof mDmaChainUsed);
    for (uint32_t& h : mLineHandles)
        if (h && CISRManager::instance) CISRManager::instance->Unregister(h);
    TimerConfig(false, 0);
    for (const sAispInterruptSourceDesc*& d : mDesc) {
        if (d != &mPlaceholder) _ruzFree(const_cast<sAispInterruptSourceDesc*>(d));
        d = &mPlaceholder;
    }
}

uint32_t CConfigDrvRidez::ControlRead(uint64_t offset) const { return ZIV_reg_read32(kControlBase + offset); }

void CConfigDrvRidez::ControlWrite(uint64_t offset, uint32_t value) const {
    ZIV_reg_write32(kControlBase + offset, value);
}

void CConfigDrvRidez::ControlModify(uint64_t offset, uint32_t clear, uint32_t set) const {
    ControlWrite(offset, (ControlRead(offset) & ~clear) | set);
}

uint32_t CConfigDrvRidez::Reset() {
    ControlModify(kResetWord, 0, kResetBits);
    ZIV_scheduler_pause(kResetPauseUs);
    ControlWrite(kResetWord, 0);
    ZIV_scheduler_pause(kResetPauseUs);
    TimerConfig(true, 0);
    RegModify32(kEnableWord, 0, 1);
    RegisterSettingsLoad(kSettings, sizeof kSettings);
    ControlModify(kModeWord, 3u, 2u);
    return 0;
}

void CConfigDrvRidez::TimerConfig(bool enable, uint8_t divider) {
    mDivider = divider;
    mFrequency = kTimerHz >> (divider & 31);
    tick_per_sec = mFrequency;
    RegModify32(kTimerControl, 1u << 31, enable ? 1u << 31 : 0);
}

void CConfigDrvRidez::IspClockOff() { RegModify32(kTimerControl, 1u << 31, 0); }

void CConfigDrvRidez::TimeCodeGet(uint32_t* low, uint32_t* high) {
    const uint64_t now = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
    if (low) *low = static_cast<uint32_t>(now);
    if (high) *high = static_cast<uint32_t>(now >> 32);
}

uint32_t CConfigDrvRidez::IspTimestampFrequency() {
    if (mDivider && mDbgLevel >= kDbgLevelError) CLogger::Print("Isp TimerConfig invalid! %x\n", mDivider);
    return mFrequency;
}

uint32_t CConfigDrvRidez::ErrorWord(uint64_t offset) {
    const uint32_t value = RegRead32(offset);
    RegWrite32(offset, value);  // write-one-to-clear
    return value;
}

void CConfigDrvRidez::SensorMIPICSIClockGating(uint64_t, bool gate) {
    ControlModify(kClockGating, 1u << 13, gate ? 1u << 13 : 0);
}

void CConfigDrvRidez::SensorClockEnable(uint64_t sensor, bool enable, uint32_t) {
    // The words past the last sensor clock are the page's reset and mode words.
    if (sensor >= kSensorClocks) {
        RUZ_ERR(__FILE__, "%s: no sensor clock %llu\n", Name(), static_cast<unsigned long long>(sensor));
        return;
    }
    ControlWrite(kSensorClock0 + 4 * sensor, enable ? 0 : 1);
}

uint32_t CConfigDrvRidez::CheckProcessingDestinations(uint32_t tries) {
    for (uint32_t i = 0; i < tries; ++i) {
        if (((RegRead32(kBusyWord) & 0xF800) | (RegRead32(kBusyWord2) & 0xFFFF)) == 0) return 0;
        ZIV_scheduler_pause(kPollPauseUs);
    }
    return 1;
}

void CConfigDrvRidez::BandwidthOverride(uint64_t offset, bool enableA, uint8_t valueA, bool enableB,
                                        uint8_t valueB) const {
    const uint32_t set =
        (valueA & 0x7Fu) | (enableA ? 1u << 15 : 0) | (valueB & 0x7Fu) << 16 | (enableB ? 1u << 31 : 0);
    ControlModify(offset, 0x807F807Fu, set);
}

void CConfigDrvRidez::SispBWROverride(bool enableA, uint8_t valueA, bool enableB, uint8_t valueB) {
    BandwidthOverride(kBwrOverride, enableA, valueA, enableB, valueB);
}

void CConfigDrvRidez::SispLTROverride(bool enableA, uint8_t valueA, bool enableB, uint8_t valueB) {
    BandwidthOverride(kLtrOverride, enableA, valueA, enableB, valueB);
}

uint64_t CConfigDrvRidez::QueueBase(uint64_t block, uint64_t unit, uint32_t bank) {
    DEVICE_ASSERT(bank <= 1 && unit + 5ull * bank < kQueueUnits);
    return block + 0x10000 * unit + 0x8000ull * bank;
}

void CConfigDrvRidez::SensorInterfaceQChainSet(uint64_t sif, uint32_t bank, uint64_t mask) {
    const uint64_t base = QueueBase(0x40000, sif, bank);
    RegWrite32(base + 0x0C, static_cast<uint32_t>(mask));
    RegWrite32(base + 0x10, static_cast<uint32_t>(mask >> 32));
}

void CConfigDrvRidez::SidebandQChainSet(uint64_t band, uint32_t bank, uint64_t mask) {
    const uint64_t base = QueueBase(0xD0000, band, bank);
    RegModify32(base + 0x04, 0xFFFFFFFFu, static_cast<uint32_t>(mask));
    RegModify32(base + 0x08, 0xFFFFFFFFu, static_cast<uint32_t>(mask >> 32));
}

void CConfigDrvRidez::SIFLatencyToleranceFactorSet(uint64_t sif, uint32_t bank, uint32_t factor) {
    RegWrite32(QueueBase(0x40000, sif, bank) + 0x18, factor ? (0x100000u / factor) & 0xFFFF : 0);
}

uint32_t CConfigDrvRidez::SetupDmaChain(uint32_t source, uint32_t target, uint32_t depth) {
    for (uint32_t slot = 0; slot < kDmaChains; ++slot) {
        if (mDmaChainUsed[slot]) continue;
        mDmaChainUsed[slot] = 1;
        const uint64_t reg = kDmaChain0 + 4 * slot;
        RegWrite32(reg, source << 24 | (target & 0xFF) << 16 | (depth & 0x3F) << 4 | (RegRead32(reg) & kChainKeep) | 3);
        return slot;
    }
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("DMA_CHAIN: All chain configs in use\n");
    return 0xFFFFFFFFu;
}

void CConfigDrvRidez::ClearDmaChain(uint32_t slot) {
    DEVICE_ASSERT(slot < kDmaChains);
    if (!mDmaChainUsed[slot] && mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("DMA_CHAIN: index %d already disabled\n", static_cast<int>(slot));
    mDmaChainUsed[slot] = 0;
    const uint64_t reg = kDmaChain0 + 4 * slot;
    RegWrite32(reg, (RegRead32(reg) & kChainKeep) | 0x40);
}

void CConfigDrvRidez::SRAMBypassConfig(uint8_t enable, uint8_t index, uint32_t flag, uint16_t source, uint8_t mode) {
    const uint64_t r0 = kSramBypass0 + 20ull * index, r1 = r0 + 4, r2 = r0 + 8;
    const uint32_t rev = enable ? ChipRevGet() : 0;
    if (enable && rev <= 2 && mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("SRAM not supported on Vadoru A0/A1, rev %d\n", static_cast<int>(rev));
    if (!enable || rev <= 2) {
        ControlModify(r0, 1u, 0);
        ControlModify(r1, 0x3FFFFFFCu, 0);
        ControlModify(r2, 1u, 0);
        return;
    }
    uint32_t fieldA = 0, fieldB = 0, flagBit = flag & 1;
    if (source <= 4) {
        fieldA = 64u * (3u * source + 7);
        fieldB = 3u * source + 6;
    } else if (source <= 8) {
        fieldA = 64u * (source + 15u);
        flagBit = 0;
    }
    ControlModify(r0, 3u, flagBit << 1 | 1);
    ControlWrite(r1, (ControlRead(r1) & 0xC0000003u) | (fieldA & 0x3FFF) << 2 | fieldB << 22);
    ControlModify(r2, 1u, mode == 0 ? 1u : 0);
}

CConfigDrv* CConfigDrvZaroInit(CObject* parent) {
    return new CConfigDrvRidez("RidezConfigDrv", parent, reinterpret_cast<void*>(CConfigDrvRidez::kRegisterBase));
}
