#include "camera/foundation/device/system_configurator_ridez.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/configurator_parts.h"
#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/gpio_driver_vorod.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/task_pool.h"
#include "framework/timer/timer_manager.h"
#include "ziv/device.h"

namespace {

constexpr uint8_t kDefaultDsIds[CSystemConfiguratorRidez::kMCacheStreams][4] = {
    {1, 4}, {3, 10, 11, 12}, {1, 4}, {1, 4}, {1, 13}};
constexpr uint32_t kDsIdMax = 255;
constexpr uint32_t kZuririSlave = 9, kZuririInterrupt = 12, kZuririType = 2;
constexpr uint16_t kZuririEventRegister = 0x1DC0;
constexpr uint32_t kZuririTimeoutMs = 10;
constexpr uint32_t kBridgePriority = 22;
constexpr uint32_t kFirstBridged = 4;
constexpr unsigned long kGpioResetPriority = 20, kGpioResetStackWords = 4096;
constexpr int kGpioResetCpu = 1;
constexpr int64_t kGpioResetWaitUs = 1000000;
constexpr uint64_t kBaseAlignment = 0x1000;
constexpr uint32_t kPmuOnSpmi = 1u << 1;

bool goodBase(uint64_t base) { return CSystemConfigurator::InDeviceWindow(base, kBaseAlignment); }

void profilerMark(const char* name) {
    if (CTimeProfiler::instance) CTimeProfiler::instance->Profiling(name);
}

}  // namespace

// ---- construction

CSystemConfiguratorRidez::CSystemConfiguratorRidez(const char* name, CObject* parent, bool unitTest)
    : CSystemConfigurator(name, parent, unitTest) {
    ZIV_semaphore_init(&mGpioResetDone);
    if (!Built()) return;
    void* lpdpBase = reinterpret_cast<void*>(kLpdpBase);
    if (FW_platformID == 0x100E1) mLpdp = new CLPDPDummy("LPDP", this, lpdpBase, 0);
    else mLpdp = CLPDPRidezCreate("LPDP", this, lpdpBase);
    for (uint32_t s = 0; s < kMCacheStreams; ++s) MCacheStreamReset(s);
    char n[kObjectNameBytes];
    for (uint32_t t = 0; t < kTimers; ++t) {
        snprintf(n, sizeof n, "ISPTimer%u", t);
        mTimers[t] = {new CISPTimerRidez(n, this, reinterpret_cast<void*>(kTimerBase + kTimerStride * t),
                                         kTimerLine0 + t, IspTimerFrequency()),
                      true};
    }
    mDebugUtility = new CDebugUtility("DebugUtil", this);
    if (mDebugUtility) NVStorageProbeCreate(mDebugUtility);  // goes with its parent
    for (uint32_t c = 0; c < kBuses; ++c) mSmbTable[c] = CSystemConfigurator::SMBInstanceGet(c);
    SmbDeviceAppend();
    if (mTable->sysConfig.pmuType & kPmuOnSpmi) {
        SpmiControllerInit(false);
        for (uint32_t c = kFirstBridged; c < kSmbChannels; ++c) {
            if (!mSmbTable[c]) continue;
            mSmbTable[c]->SetSMBRegisters(c, false);
            mSmbTable[c]->Reset();
            mSmbTable[c]->ErrorCountClear();
        }
    }
    mTable->GpioMapAppend(this);
    mPowerSupply = mTable->PowerDiscover(Name(), this);
    mTable->OverwriteVirtualChannelParameters(eConnTblOverwriteAll);
    if (mPowerSupply) {  // the bring-up platforms have none
        mPowerSupply->WaitTaskReady();
        mPowerSupply->Init();
    }
}

CSystemConfiguratorRidez::~CSystemConfiguratorRidez() {
    if (mPowerSupply) mPowerSupply->WaitHWReady();
    for (uint32_t c = kFirstBridged; c < kSmbChannels; ++c) {
        if (mSmbTable[c] && SMBusInstanceGet(c) == mSmbTable[c]) SMBusInstanceSet(c, nullptr);
        delete mSmbTable[c];
        mSmbTable[c] = nullptr;
    }
    // The GPIO drivers on the buses go before their controllers.
    GeneralGpioDeinit();
    for (auto*& s : mSpmi) {
        delete s;
        s = nullptr;
    }
    delete mDebugUtility;
    mDebugUtility = nullptr;
    ZIV_semaphore_uninit(&mGpioResetDone);
}

// ---- SMBus channels and SPMI

void CSystemConfiguratorRidez::SmbDeviceAppend() {
    MarkChannelBuses(mUsedSmbMask);
    if (mTable) mTable->SmbDeviceAppend(mUsedSmbMask);
}

CSMBusController* CSystemConfiguratorRidez::SMBInstanceGet(uint32_t channel) {
    if (channel >= kSmbChannels) return nullptr;
    if (mSmbTable[channel]) return mSmbTable[channel];
    return channel < kBuses ? CSystemConfigurator::SMBInstanceGet(channel) : nullptr;
}

bool CSystemConfiguratorRidez::ReadSocSpmi(sSocSpmi* out) {
    const uint64_t narrow = BootArgGet(kSocSpmiArg), wide = BootArgGet(kSocSpmi2Arg);
    if (!narrow && !wide) {
        CLogger::Print("%s: Fail to get SOC_SPMI boot arg \n", Name());
        return false;
    }
    if (narrow && wide) {
        CLogger::Print(
            "%s: SOC_SPMI boot arg FW_BOOT_ARG_SOC_SPMI and FW_BOOT_ARG_SOC_SPMI2 should not exist at the "
            "same time \n",
            Name());
        return false;
    }
    const uint64_t address = narrow ? narrow : wide;
    const uint64_t bytes = kSocSpmiWords * (narrow ? 4 : 8);
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    if (!InHostShared(address, bytes) || (address & 3) ||
        (CMMU::instance && CMMU::instance->WireShared(p, bytes, 0, 0, false) != 0)) {
        CLogger::Print("%s: Fail to wire shared SOC_SPMI boot arg \n", Name());
        return false;
    }
    uint64_t field[kSocSpmiWords];
    for (uint32_t i = 0; i < kSocSpmiWords; ++i) {
        const auto* w = static_cast<const volatile uint32_t*>(p);
        // A 32-bit base is an offset into the device window: the window is
        // 4 GiB, so its words name every register of it.
        field[i] =
            narrow ? (w[i] ? kDeviceWindowBase + w[i] : 0) : (w[2 * i] | static_cast<uint64_t>(w[2 * i + 1]) << 32);
    }
    if (CMMU::instance) CMMU::instance->UnwireShared(p, bytes, 0, 0);
    out->csr = field[0];
    for (uint32_t b = 0; b < kSpmiBuses; ++b) out->bus[b] = field[2 + b];
    if (!goodBase(out->csr)) {
        CLogger::Print("Invalid SOC_SPMI_CSR base address %#08zx\n", static_cast<size_t>(out->csr));
        return false;
    }
    return true;
}

uint32_t CSystemConfiguratorRidez::SpmiControllerInit(bool reinit) {
    sSocSpmi d{};
    if (!ReadSocSpmi(&d)) return 1;
    char n[kObjectNameBytes];
    for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
        if (!mTable->SpmiBusUsed(bus)) continue;
        if (!goodBase(d.bus[bus])) {
            CLogger::Print("%s: SOC_SPMI bus %u base %#llx refused\n", Name(), bus,
                           static_cast<unsigned long long>(d.bus[bus]));
            delete mSpmi[bus];
            mSpmi[bus] = nullptr;
            continue;
        }
        if (mSpmi[bus]) mSpmi[bus]->ConfigAndBaseAddressSet(d.csr, d.bus[bus]);
        else mSpmi[bus] = new CSpmiControllerRidez(NameWith(n, "Spmi", bus), this, d.csr, d.bus[bus], bus, 30, 32);
    }
    uint32_t result = 0;
    for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
        if (!mTable->SpmiBusUsed(bus) || !mSpmi[bus]) continue;
        mSpmi[bus]->EnableInterrupt();
        if (reinit) continue;
        const uint32_t st = GpioMapAppendSpmiDev(bus, mSpmi[bus]);
        if (st && !result) result = st;
    }
    profilerMark("MSC_SPMI_DONE");
    return result;
}

uint32_t CSystemConfiguratorRidez::GpioMapAppendSpmiDev(uint32_t bus, CSpmiControllerRidez*) {
    const uint32_t position = mTable->FreeGpioDriverPosition();
    if (bus > 1) {
        CLogger::Print("%s: Unsupported SPMI bus %u\n", Name(), bus);
        return 1;
    }
    if (position >= CConnectivityTable::kGpioDrivers) return 1;
    CGPIODriver* driver = mTable->GpioDriverInit(bus == 0 ? "GPIODrvPMU1" : "GPIODrvPMU2", this, bus);
    if (!driver) return 1;
    if (const uint32_t st = driver->Initialize()) {
        RUZ_ERR(__FILE__, "%s: Vorod %u one time config failed!\n", Name(), bus);
        delete driver;
        return st;
    }
    mTable->GpioDriverAppend(driver);
    uint32_t result = 0;
    const uint32_t first = kFirstBridged + 4 * bus;
    for (uint32_t c = first; c < first + 4; ++c) {
        if (!(mUsedSmbMask & (1u << c))) continue;
        const uint32_t st = SmbBridgeControllerInit(c, driver);
        if (st) {
            RUZ_ERR(__FILE__, "%s: Failed to initialize Vorod %u SMB bridge %u\n", Name(), bus, c);
            if (!result) result = st;
        }
    }
    return result;
}

uint32_t CSystemConfiguratorRidez::SmbBridgeControllerInit(uint32_t channel, CGPIODriver* driver) {
    if (channel < kFirstBridged || channel >= kSmbChannels) {
        RUZ_ERR(__FILE__, "%s: Invalid I2C bus %u\n", Name(), channel);
        return 1;
    }
    const uint32_t bus = (channel - kFirstBridged) / 4;
    if (!mSpmi[bus]) {
        RUZ_ERR(__FILE__, "%s SPMI_%u missing, skip bus %u\n", Name(), bus, channel);
        return 1;
    }
    // The bridge chip's driver: the GPIO driver the board made for this bus.
    const int32_t revision = driver ? static_cast<CGPIODriverVorod*>(driver)->RevisionGet() : -1;
    char n[kObjectNameBytes];
    NameWith(n, "Smb", channel);
    const uint8_t sib = static_cast<uint8_t>(channel & 3);
    CSMBusController* smb = nullptr;
    if (revision == 0x00 || revision == 0x81)
        smb = new CSMBusControllerVorodBridge(n, this, sib, static_cast<uint8_t>(bus), kBridgePriority);
    else if (revision == 0x10 || revision == 0xC9)
        smb = new CSMBusControllerVorodBridgeB0(n, this, sib, static_cast<uint8_t>(bus), kBridgePriority);
    else RUZ_ERR(__FILE__, "%s Unsupported chip revision %#x\n", Name(), static_cast<uint32_t>(revision));
    if (smb) {
        delete mSmbTable[channel];
        mSmbTable[channel] = smb;
        SMBusInstanceSet(channel, smb);
    }
    profilerMark("MSC_SPMI_DONE");
    return 0;
}

// ---- Zura requests

void CSystemConfiguratorRidez::ZuraFrequencyRequest(eISPClock clock) {
    const uint32_t mhz = ISPClockToMHzConvert(clock);
    if (!mZuraControlEnabled || mhz == mLastFrequencyMHz) return;
    WriteZuraRequest(mClockDescriptor, mhz);
    mLastFrequencyMHz = mhz;
    CLogger::Print("Requested %s (%dMHz) to Zura\n",
                   clock == 0   ? "Vmin"
                   : clock == 2 ? "Vnom"
                                : "Vmid",
                   static_cast<int>(mhz));
}

void CSystemConfiguratorRidez::ZuraFrequencyRequest(uint32_t mhz) {
    if (!mZuraControlEnabled || (mhz == mLastFrequencyMHz && mFreqDitherMode == mLastDitherPeriod)) return;
    WriteZuraRequest(mClockDescriptor, (mhz & 0xFFFF) | static_cast<uint32_t>(mFreqDitherMode) << 16);
    mLastFrequencyMHz = mhz;
    mLastDitherPeriod = mFreqDitherMode;
    CLogger::Print("Requested %d MHz to Zura with dither period %d us\n", static_cast<int>(mhz),
                   static_cast<int>(mFreqDitherMode));
}

void CSystemConfiguratorRidez::ZuraBandWidthRequest(uint32_t read, uint32_t write) {
    mTotalBandwidth = read + write;
    if (!mZuraControlEnabled || (read == mLastReadBandwidth && write == mLastWriteBandwidth)) return;
    mLastReadBandwidth = read;
    mLastWriteBandwidth = write;
    WriteZuraRequest(mBandwidthDescriptor, (read & 0xFFFF) | (write & 0xFFFF) << 16);
}

// ---- memory-cache streams and stream-clear blocks

void CSystemConfiguratorRidez::MCacheStreamReset(uint32_t stream) {
    if (stream >= kMCacheStreams) return;
    mMCacheStreams[stream] = {};
    memcpy(mMCacheStreams[stream].dsId, kDefaultDsIds[stream], sizeof kDefaultDsIds[stream]);
}

uint32_t CSystemConfiguratorRidez::DsIdClearBlockSet(uint32_t index, uint64_t address) {
    if (index >= kDsIdBlocks) return 1;
    const uint64_t last = address + 4 * (kDsIdMax - 1);
    if (address && (!goodBase(address) || last >= kDeviceWindowEnd)) {
        CLogger::Print("%s: stream-clear block %u at %#llx refused\n", Name(), index,
                       static_cast<unsigned long long>(address));
        return 1;
    }
    mDsIdClearBlocks[index] = reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address));
    return 0;
}

void CSystemConfiguratorRidez::DsIdClrRegClear(uint32_t id, uint32_t value) {
    if (id == 0 || id > kDsIdMax) return;  // words 0..254 exist
    for (volatile uint32_t* block : mDsIdClearBlocks) {
        if (!block) continue;
        const uint64_t at = reinterpret_cast<uintptr_t>(block + (id - 1));
        ZIV_reg_write32(at, (ZIV_reg_read32(at) & ~3u) | (value & 3));
    }
}

uint32_t CSystemConfiguratorRidez::DsIdClrRegCheck(uint32_t id) {
    if (id == 0 || id > kDsIdMax) return 0;
    uint32_t bits = 0;
    for (volatile uint32_t* block : mDsIdClearBlocks)
        if (block) bits |= ZIV_reg_read32(reinterpret_cast<uintptr_t>(block + (id - 1))) & 3;
    return bits;
}

uint32_t CSystemConfiguratorRidez::ClrBeTileBufferStrideGet(uint32_t width, uint32_t format, bool chroma) const {
    const uint32_t plane = chroma ? 1 : 0;
    const uint32_t tile = plane ? 16 : 32;
    uint32_t bits = 0;
    switch (format) {
        case 18:
        case 25: bits = plane ? 32 : 16; break;
        case 19:
        case 26: bits = plane ? 20 : 10; break;
        case 0:
        case 27: bits = plane ? 16 : 8; break;
        default: return 0;
    }
    const uint32_t n = ((width >> plane) + tile - 1) / tile;
    return bits * tile * n * tile / 8;
}

void CSystemConfiguratorRidez::DumpIspRegisters(uint32_t) {
    // The dump's table of register runs belongs to the chip's register map,
    // which this firmware does not carry: it answers as without a back
    // channel.
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("No RPC available!\n");
}

CObject* CSystemConfiguratorRidez::GetDebugUtility() const { return mDebugUtility; }

// ---- the Zuriri interrupt (SPMI bus 0; answers 0 where that bus has no controller)

uint32_t CSystemConfiguratorRidez::ZuririInterruptCtrl(bool enable, volatile unsigned long* semaphore) {
    if (mTable->sysConfig.zuririInterruptType != kZuririType || !mSpmi[0]) return 0;
    if (enable) mSpmi[0]->ExternalInterruptSemaRegister(kZuririSlave, kZuririInterrupt, semaphore);
    else mSpmi[0]->ExternalInterruptSemaUnregister(kZuririInterrupt, semaphore);
    return 1;
}

uint32_t CSystemConfiguratorRidez::ZuririIntEventClear() {
    if (mTable->sysConfig.zuririInterruptType != kZuririType || !mSpmi[0]) return 0;
    uint8_t v = 0;
    if (mSpmi[0]->ReadLong(kZuririSlave, kZuririEventRegister, &v, 1, kZuririTimeoutMs) == 0)
        mSpmi[0]->WriteLong(kZuririSlave, kZuririEventRegister, &v, 1, kZuririTimeoutMs);
    return 1;
}

uint64_t CSystemConfiguratorRidez::ZuririIntTimeStamp() {
    if (mTable->sysConfig.zuririInterruptType != kZuririType || !mSpmi[0]) return 0;
    return mSpmi[0]->LastInterruptTimeUs();
}

// ---- the GPIO reset task

void CSystemConfiguratorRidez::Progress(uint32_t code) {
    if (CEnvironment::instance) CEnvironment::instance->LogToGPR(code, kGprProgress);
}

void CSystemConfiguratorRidez::GpioReset() {
    if (!CTaskPool::instance) return;
    mGpioResetTask = CTaskPool::instance->SpawnWithOpts("GpioResetTask", kGpioResetPriority, kGpioResetStackWords,
                                                        &GpioResetTaskEntry, this, kGpioResetCpu);
    if (!mGpioResetTask) ZIV_semaphore_signal(&mGpioResetDone);  // nothing to wait for
}

void CSystemConfiguratorRidez::GpioResetWait() {
    const ziv_status_t rc = ZIV_semaphore_wait_timeout(&mGpioResetDone, kGpioResetWaitUs);
    if (rc != ZIV_ST_OK) RUZ_ERR(__FILE__, "Gpio Reset Task run more than 1 second, rc %d\n", static_cast<int>(rc));
    mGpioResetTask = nullptr;
}

void CSystemConfiguratorRidez::GpioResetTaskEntry() {
    static_cast<CSystemConfiguratorRidez*>(CTaskPool::instance->InqTaskArg(nullptr))->GpioResetTask();
}

void CSystemConfiguratorRidez::ResetGpioDriver(uint32_t position) {
    CGPIODriver* d = mTable->gpioDrivers[position];
    if (!d) return;
    IspTracePoint(ktrace::kGpioResetStart);
    d->Reset();
    IspTracePoint(ktrace::kGpioResetDone);
}

void CSystemConfiguratorRidez::GpioResetTask() {
    const bool onSpmi = mTable->sysConfig.pmuType & kPmuOnSpmi;
    if (onSpmi) SpmiControllerInit(true);
    ResetGpioDriver(0);
    Progress(kProgressIspGpio);
    uint32_t position = 1;
    if (onSpmi) {
        for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
            if (!mTable->SpmiBusUsed(bus) || !mSpmi[bus]) continue;
            if (position < CConnectivityTable::kGpioDrivers && mTable->gpioDrivers[position]) ResetGpioDriver(position);
            else CLogger::Print("%s: GPIO driver index %d is null pointer\n", Name(), static_cast<int>(position));
            ++position;
            Progress(kProgressBusGpio + bus);
        }
        IspTracePoint(ktrace::kSmbResetStart);
        for (uint32_t c = kFirstBridged; c < kSmbChannels; ++c) {
            if (!mSmbTable[c]) continue;
            mSmbTable[c]->SetSMBRegisters(c, false);
            mSmbTable[c]->ErrorCountClear();
        }
        IspTracePoint(ktrace::kSmbResetDone);
    }
    Progress(kProgressDone);
    profilerMark("SMB_Reset_Done");
    for (; position < CConnectivityTable::kGpioDrivers; ++position) ResetGpioDriver(position);
    ZIV_semaphore_signal(&mGpioResetDone);
}
