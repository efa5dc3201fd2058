/*
 * Brings the camera's board configuration up in one constructor pass and then answers queries and
 * settings against what that pass built. The platform identifier selects the connectivity table;
 * the table decides which SMBus controllers are real, and its system settings later steer the
 * choice of tunable mode. Host-supplied addresses are range-checked before they are wired or
 * stored to. Most methods share the table, the tunable manager and the config driver, and test the
 * pointer so that a stopped construction still gives harmless defaults. The free functions at the
 * end forward to the current instance.
 */
#include "camera/foundation/device/system_configurator.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/device/board_tables.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/tunables.h"
#include "framework/core/ruz_lock.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/device.h"

uint32_t FW_platformID = 0;
// While base and size are both zero, InHostShared refuses every non-empty range, so these must be
// set before the constructor reaches Prepare4BootArgs.
uint64_t CSystemConfigurator::hostSharedBase = 0;
uint64_t CSystemConfigurator::hostSharedSize = 0;
CSystemConfigurator* CSystemConfigurator::instance = nullptr;
// Maps a device slot to the index of the boot argument that holds its data address; the indices
// are not contiguous, for example slot 2 reads argument 6.
const uint32_t CSystemConfigurator::bootArgs4Device[kDeviceSlots] = {3, 4, 6, 7, 8, 9, 10, 11};
// All entries start null, and StrobeConfiguratorGet skips a null entry, so a probe takes part once
// something stores it here.
CSystemConfigurator::StrobeProbe CSystemConfigurator::strobeArray[eStrobeProbes] = {};

namespace {

constexpr uint32_t kMemoryDumpBytes = 1536;
constexpr int kSmbDebugLevel = kDbgLevelWarning, kSmbPriority = 22;
// The methods below load and restore cores 0 and 1 by literal number, so changing this count means
// changing those calls as well.
constexpr uint32_t kTunableCores = 2;
constexpr uint32_t kChannels = CConnectivityTable::kMaxChannels;
constexpr uint32_t kGroups = CConnectivityTable::kMaxGroups;
constexpr uint32_t kSensorClockMHz = 18;
// Indexed by the eISPClock values: 0 gives 300, 1 gives 427 and 2 gives 533.
constexpr uint32_t kClockMHz[] = {300, 427, 533};

// True means the range may be read. Each successful call that went through the MMU has to be
// paired with an unwire of the same address and length.
bool wire(uint64_t address, uint64_t length) {
    if (!CMMU::instance) return true;  // no wiring: host memory is mapped at its own address
    return CMMU::instance->WireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), length, 0, 0,
                                      false) == 0;
}

void unwire(uint64_t address, uint64_t length) {
    // A zero length marks a slot that was not filled, so Unrepare4BootArgs can pass every slot
    // through here without checking it first.
    if (CMMU::instance && length)
        CMMU::instance->UnwireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), length, 0, 0);
}

// Little-endian, a byte at a time: the host may place its data at any address.
uint32_t hostWord(uint64_t address) {
    const auto* p = reinterpret_cast<const volatile uint8_t*>(static_cast<uintptr_t>(address));
    uint32_t word = 0;
    // The byte at the lowest address lands in the low bits: bytes 78 56 34 12 (hex) give
    // 0x12345678. Single-byte reads also avoid an unaligned word load.
    for (int i = 0; i < 4; ++i) word |= uint32_t{p[i]} << (8 * i);
    return word;
}

}  // namespace

uint32_t CSystemConfigurator::BootArgGet(uint32_t index) {
    uint32_t word = 0;
    // The word counts only when the lookup succeeds. A stored 0 looks the same as an absent
    // argument to callers.
    if (CEnvironment::instance && CEnvironment::instance->BootArg(index, &word) == 0) return word;
    return 0;
}

bool CSystemConfigurator::InHostShared(uint64_t address, uint64_t length) {
    // Rejecting an oversized length first keeps the subtraction below from wrapping. With base
    // 0x1000 and size 0x100, address 0x10F0 passes with length 0x10 (0xF0 <= 0xF0) and fails with
    // length 0x11 (0xF0 <= 0xEF).
    if (address < hostSharedBase || length > hostSharedSize) return false;
    return address - hostSharedBase <= hostSharedSize - length;
}

bool CSystemConfigurator::InDeviceWindow(uint64_t address, uint64_t alignment) {
    // The alignment must be a power of two, since the mask is built as alignment - 1. Only the
    // start is tested, but both window ends are multiples of 4 and 8, so an aligned register of
    // that size that starts inside also ends inside.
    return address && address >= kDeviceWindowBase && address < kDeviceWindowEnd && (address & (alignment - 1)) == 0;
}

// ---- construction and destruction

CSystemConfigurator::CSystemConfigurator(const char* name, CObject* parent, bool unitTest) : CObject(name, parent) {
    // Published before the members are built, so code called from the steps below can already
    // reach this object. Members not yet made are null at that point.
    instance = this;
    char n[kObjectNameBytes];
    mMemoryDump = new CMemoryDump(NameAppend(n, "MemDump"), this, kMemoryDumpBytes);
    mConfigDrv = CConfigDrv::Instance(parent);
    IspTracePoint(ktrace::kMscConfigdrvAvailable);
    mTunableManager = TunableManager::Create(ChipIDGet(), kTunableCores, this);
    // An early return leaves mBuilt false and the remaining pointers null, which the destructor
    // copes with. Callers have to ask Built() because the constructor itself returns no result.
    if (!mTunableManager) {
        Stop("Pre-Halde is not supported !!!");
        return;
    }
    IspTracePoint(ktrace::kMscTunableDone);
    ConnectivityTableCreate();
    if (!mTable) {
        Stop(nullptr);
        return;
    }
    // Has to be set before SmbChannelInit, which reads it through IsUnitTestMode to decide between
    // real controllers and dummies.
    mTable->sysConfig.unitTestMode = unitTest ? 1 : 0;
    ChannelMappingInit();
    // A board that set its camera mask keeps it (Kaltro's 15; the bring-up
    // platforms set 63 after loading channels that have no buses); the
    // others get the mask of the channels with a sensor bus.
    const bool explicitMask = mTable->sysConfig.cameraEnableBits != sSysConfig{}.cameraEnableBits ||
                              FW_platformID == 0x100E1 || FW_platformID == 0x100E4;
    if (!explicitMask) mTable->GetCameraEnableBits();
    mTable->AssignMultiChannelToVC();
    CLogger::Print("%s: boardRev %#x platform %#x\n", Name(), mTable->boardRevision, FW_platformID);
    // A virtual call in a constructor stops at this class, so this call and GeneralGpioInit below
    // run the versions of CSystemConfigurator and not a subclass's override.
    SmbChannelInit();
    mDummySmb = new CSMBusControllerDummy(NameWith(n, "DummySmb", 0), this, nullptr, 0, kSmbPriority);
    IspTracePoint(ktrace::kMscSmbDone);
    mPowerSupply = nullptr;
    IspTracePoint(ktrace::kMscLpdpDone);
    GeneralGpioInit();
    ResetParams();
    mZuraControlEnabled = false;
    if (unitTest) {
        mTunableManager->RestoreTunables(0);
        mTunableManager->RestoreTunables(1);
    }
    AlgoMisc::CreateInstance();
    Prepare4BootArgs();
    const sSysConfig& s = mTable->sysConfig;
    CLogger::Print("ISP Config: ltm ver %x, cam msk 0x%x, zuriri int type %d, pmu %d\n", s.ltmVersion,
                   s.cameraEnableBits, s.zuririInterruptType, s.pmuType);
    // Reached only when both the tunable manager and the table exist, so Built() vouches for those
    // two pointers.
    mBuilt = true;
}

// Only logs; the caller must return by itself to end construction.
void CSystemConfigurator::Stop(const char* why) {
    if (why) CLogger::Print("%s: %s\n", Name(), why);
    CLogger::Print("%s: not built on platform %#x\n", Name(), FW_platformID);
}

CSystemConfigurator::~CSystemConfigurator() {
    // The tunables are restored while the manager still exists; it is deleted further down.
    if (mTunableManager) {
        mTunableManager->RestoreTunables(0);
        mTunableManager->RestoreTunables(1);
    }
    // The timers belong to this object even while lent out, so a borrower must not use one after
    // this point.
    for (sTimerEntry& t : mTimers) {
        delete t.timer;
        t = {nullptr, false};
    }
    GeneralGpioDeinit();
    delete mPowerSupply;
    delete mLpdp;
    for (uint32_t n = 0; n < kBuses; ++n) {
        // The global slot is cleared only if it still names this object's controller, so a
        // controller registered later by someone else stays in place.
        if (SMBusInstanceGet(n) == mSmb[n]) SMBusInstanceSet(n, nullptr);
        delete mSmb[n];
        mSmb[n] = nullptr;
    }
    delete mDummySmb;
    delete mTunableManager;
    if (mConfigDrv == CConfigDrv::instance) CConfigDrv::instance = nullptr;
    delete mConfigDrv;
    delete mMemoryDump;
    delete AlgoMisc::mpInstance;
    AlgoMisc::mpInstance = nullptr;
    // Cleared only when it still points here, so destroying an older configurator does not hide a
    // newer one.
    if (instance == this) instance = nullptr;
    mReservedPointer = nullptr;
    mDefaultClockForced = false;
    // Releases the host memory wired by Prepare4BootArgs. After a stopped construction all sizes
    // are 0 and this does nothing.
    Unrepare4BootArgs();
    delete mTable;
}

void CSystemConfigurator::ConnectivityTableCreate() {
    mTable = BoardConnectivityTableCreate(FW_platformID, this);
    if (!mTable) {
        CLogger::Print("%s: no board for platform %#x\n", Name(), FW_platformID);
        return;
    }
    // On return mTable is either null or the very object that CConnectivityTable::instance names,
    // so both routes to the table agree.
    if (CConnectivityTable::instance != mTable) {
        delete mTable;  // a table of an earlier configurator is still the instance
        mTable = nullptr;
    }
}

char* CSystemConfigurator::NameWith(char* buf, const char* suffix, uint32_t n) const {
    ObjectNameWith(buf, Name(), suffix, n);
    return buf;
}

// ---- host-given device data

void CSystemConfigurator::Prepare4BootArgs() {
    for (uint32_t slot = 0; slot < kDeviceSlots; ++slot) {
        const uint64_t address = BootArgGet(bootArgs4Device[slot]);
        if (!address) continue;  // not given
        // The header is wired by itself first because the full size is unknown until the length
        // word inside it has been read.
        if (!InHostShared(address, kDeviceHeaderBytes) || !wire(address, kDeviceHeaderBytes)) {
            CLogger::Print("%s: device data %u at %#llx outside the shared region\n", Name(), slot,
                           static_cast<unsigned long long>(address));
            continue;
        }
        // The length word is the last four of the 36 header bytes and counts what follows the
        // header. A length of 100 gives a total of 136 bytes.
        const uint64_t length = hostWord(address + kDeviceLengthAt);
        // Undone before the whole block is wired, so each accepted slot ends up with one wiring
        // that matches the recorded address and size.
        unwire(address, kDeviceHeaderBytes);
        const uint64_t size = kDeviceHeaderBytes + length;
        if (!InHostShared(address, size) || !wire(address, size)) {
            CLogger::Print("%s: device data %u at %#llx: %llu bytes past the shared region\n", Name(), slot,
                           static_cast<unsigned long long>(address), static_cast<unsigned long long>(length));
            continue;
        }
        // Stored only after both checks pass, so a refused slot reads as address 0 and size 0 in
        // the getters. One bad slot does not stop the others.
        mBootArgsConfig[slot] = address;
        mBootArgsSize[slot] = static_cast<uint32_t>(size);
    }
}

void CSystemConfigurator::Unrepare4BootArgs() {
    for (uint32_t slot = 0; slot < kDeviceSlots; ++slot) {
        unwire(mBootArgsConfig[slot], mBootArgsSize[slot]);
        mBootArgsConfig[slot] = 0;
        mBootArgsSize[slot] = 0;
    }
}

uint64_t CSystemConfigurator::SensorModuleDeviceData(uint32_t slot) const {
    return slot < kDeviceSlots ? mBootArgsConfig[slot] : 0;
}

// The size includes the 36-byte header. An out-of-range slot gives 0, the same as a slot without
// data.
uint32_t CSystemConfigurator::SensorModuleDeviceDataSize(uint32_t slot) const {
    return slot < kDeviceSlots ? mBootArgsSize[slot] : 0;
}

// ---- SMBus channels

void CSystemConfigurator::MarkChannelBuses(uint32_t& mask) const {
    // Bits are added to the caller's mask, never cleared. A negative bus means the channel has
    // none, and the upper limit keeps the shift within 32 bits. A channel with sensor bus 1, focus
    // bus 3 and both strobe buses -1 adds 0xA.
    for (uint64_t n = 0; mTable && n < mTable->vcCount && n < kChannels; ++n) {
        const sConnectivity& c = mTable->vcList[n].connectivity;
        for (int32_t bus : {c.sensorBus, c.focusBus, c.strobeABus, c.strobeBBus})
            if (bus >= 0 && bus < 32) mask |= 1u << bus;
    }
}

void CSystemConfigurator::SmbChannelInit() {
    MarkChannelBuses(mUsedSmbMask);
    // The controllers take their speed and setup words from the bus
    // settings, which the board's table fills for every bus.
    for (uint32_t bus = 0; mTable && bus < CSMBSettings::kBuses; ++bus) {
        sSMBSetupRegs regs{};
        mTable->GetSMBPhysChannelSettings(bus, regs);
        CSMBSettings::RegisterMapSet(bus, regs);
    }
    char n[kObjectNameBytes];
    for (uint32_t bus = 0; bus < kBuses; ++bus) {
        CSMBusController* smb = nullptr;
        // In unit test mode every bus gets a dummy, whatever the mask says.
        if (!IsUnitTestMode() && (mUsedSmbMask & (1u << bus))) {
            // Each controller has its own register block: bus 2 sits at 0x22C110000 + 2 * 0x1000 =
            // 0x22C112000.
            smb = new CSMBusController(NameWith(n, "Smb", bus), this,
                                       reinterpret_cast<void*>(kSmbBase + bus * kSmbStride), bus, kSmbPriority);
            if (smb) {
                smb->DbgLevelSet(kSmbDebugLevel);
                smb->SetSMBRegisters(bus, false);
            }
        } else {
            // Each unused bus gets a dummy of its own, separate from mDummySmb, because the
            // destructor deletes every slot and a shared object would be deleted twice.
            smb = new CSMBusControllerDummy(NameWith(n, "DummySmb1", 0), this, nullptr, 0, kSmbPriority);
        }
        mSmb[bus] = smb;
        SMBusInstanceSet(bus, smb);
    }
}

CSMBusController* CSystemConfigurator::SMBInstanceGet(uint32_t bus) { return bus < kBuses ? mSmb[bus] : nullptr; }

void CSystemConfigurator::GetDeviceSMBRegisterMap(uint32_t bus, sSMBSetupRegs* out) const {
    if (!out || !mTable) return;
    mTable->GetSMBPhysChannelSettings(bus, *out);
}

// ---- clocks and converters

void CSystemConfigurator::IspClockInit() {
    IspSensorInputClockInit(0, kSensorClockMHz, false);
    IspSensorInputClockInit(1, kSensorClockMHz, false);
}

uint32_t CSystemConfigurator::IspSensorInputClockInit(uint32_t index, uint32_t, bool flag) {
    // The frequency argument has no effect here; the config driver is told only the index, the
    // enable and the flag. The result is 0 even without a driver.
    if (mConfigDrv) mConfigDrv->SensorClockEnable(index, true, flag ? 1 : 0);
    return 0;
}

// The board names the clock each channel's sensor runs from (1: 12 MHz,
// 2: 24 MHz, 0 none); a sensor interface's clock is the first one named by
// a channel on it, 0 when none is.
uint32_t CSystemConfigurator::SensorInputClockGet(uint32_t sif) {
    const CConnectivityTable* t = mTable;
    for (uint64_t ch = 0; t && ch < t->vcCount && ch < CConnectivityTable::kMaxChannels; ++ch) {
        const sConnectivity& c = t->vcList[ch].connectivity;
        // The sign is tested before the cast, since -1 would otherwise become a huge unsigned
        // number. A channel on this interface that names no known clock does not end the search:
        // if channel 0 has code 0 and channel 3 has code 2, the answer is 24 MHz.
        if (c.sif < 0 || static_cast<uint32_t>(c.sif) != sif) continue;
        if (c.inputClock == 1) return 12000000;
        if (c.inputClock == 2) return 24000000;
    }
    return 0;
}

uint32_t CSystemConfigurator::IspTimestampFrequency() { return mConfigDrv ? mConfigDrv->IspTimestampFrequency() : 0; }
uint32_t CSystemConfigurator::IspTimerFrequency() { return mConfigDrv ? mConfigDrv->IspTimerFrequency() : 0; }
uint32_t CSystemConfigurator::IspSMBFrequency() { return mConfigDrv ? mConfigDrv->IspSMBFrequency() : 0; }
void CSystemConfigurator::IspClockOff() {
    if (mConfigDrv) mConfigDrv->IspClockOff();
}
uint32_t CSystemConfigurator::ClockToMicroSecondConvert(uint32_t ticks) {
    return mConfigDrv ? mConfigDrv->ClockToMicroSecondConvert(ticks) : 0;
}

void CSystemConfigurator::GetFStrobeSettings(sFlashStrobeSetting* setting) {
    if (mTable) mTable->GetFStrobeSettings(setting);
}

uint32_t CSystemConfigurator::SkipDeviceDiscovery() { return mTable ? mTable->SkipDeviceDiscovery() : 0; }

uint32_t CSystemConfigurator::ISPClockToMHzConvert(uint32_t clock) {
    // Guards the three-entry array; any other value is logged and answered with 0.
    if (clock < 3) return kClockMHz[clock];
    CLogger::Print("ISP_CLOCK_UNDEFINED - eISPClock 0x%x\n", clock);
    return 0;
}

void CSystemConfigurator::DefaultISPClkControlSet(uint32_t clock, uint32_t mhz, bool force) {
    // A forced setting sticks: later unforced calls return without change until ResetParams clears
    // the flag, while another forced call still replaces it.
    if (force) mDefaultClockForced = true;
    else if (mDefaultClockForced) return;
    mDefaultClock = clock;
    mDefaultClockMHz = mhz;
    ZuraFrequencyRequestDefault();
}

void CSystemConfigurator::ResetParams() {
    mDefaultClock = mDefaultClockMHz = mLastFrequencyMHz = 0;
    mFreqDitherMode = mLastDitherPeriod = 0;
    mTotalBandwidth = mLastReadBandwidth = mLastWriteBandwidth = 0;
    mStatsMasterMode = mIrRgbMode = 0;
    mDefaultClockForced = false;
    mReservedByte0 = 0;
    // Starts at -1 because 0 is a usable channel number.
    mStatsMaster = -1;
}

// ---- requests to the power processor

uint32_t CSystemConfigurator::ZuraControlSetup(const sCIspZuraControlDescriptor* clock,
                                               const sCIspZuraControlDescriptor* bandwidth) {
    // Each descriptor names registers the firmware will store into: only
    // aligned registers of the device window, and an interrupt bit that
    // fits the 32-bit register, are taken.
    for (const sCIspZuraControlDescriptor* d : {clock, bandwidth}) {
        // Both descriptors are checked before either is copied, so a refusal returns 1 and leaves
        // the earlier descriptors and the enabled state as they were.
        if (!d) return 1;
        // A size of 8 selects a 64-bit store and needs 8-byte alignment. Any other size is handled
        // as a 32-bit store, and only then are the interrupt register and bit checked, because the
        // 64-bit path does not use them.
        const uint64_t alignment = d->size == 8 ? 8 : 4;
        const bool ok = InDeviceWindow(d->scratch, alignment) &&
                        (d->size == 8 || (d->bit <= 31 && InDeviceWindow(d->interrupt, 4)));
        if (!ok) {
            CLogger::Print("%s: Zura descriptor refused (scratch %#llx interrupt %#llx bit %u size %u)\n", Name(),
                           static_cast<unsigned long long>(d->scratch), static_cast<unsigned long long>(d->interrupt),
                           d->bit, d->size);
            return 1;
        }
    }
    mClockDescriptor = *clock;
    mBandwidthDescriptor = *bandwidth;
    // Set before the request below, since WriteZuraRequest drops everything while this is false.
    mZuraControlEnabled = true;
    ZuraFrequencyRequest(eISPClockVmin);
    return 0;
}

void CSystemConfigurator::WriteZuraRequest(const sCIspZuraControlDescriptor& d, uint64_t word) {
    if (!mZuraControlEnabled) return;
    if (d.size == 8) {
        ZIV_reg_write64(d.scratch, word);
        return;
    }
    // The upper half of the word is dropped on this path. The value must be in the scratch
    // register before the interrupt is raised, or the receiver could read the previous request.
    ZIV_reg_write32(d.scratch, static_cast<uint32_t>(word));
    // The shift is defined because ZuraControlSetup accepted only bits 0 to 31 for 32-bit
    // descriptors.
    ZIV_reg_write32(d.interrupt, 1u << d.bit);
}

void CSystemConfigurator::ZuraBandWidthRequest(uint32_t, uint32_t) {
    CLogger::Print("%s: %s not implemented!\n", Name(), "ZuraBandWidthRequest");
}

void CSystemConfigurator::ZuraFrequencyRequest(eISPClock) {
    CLogger::Print("%s: %s not implemented!\n", Name(), "ZuraFrequencyRequest");
}

void CSystemConfigurator::ZuraFrequencyRequestDefault() {
    // The argument's type picks the overload, so the cast below matters. A default of clock 1 with
    // 427 MHz goes to the MHz overload; clock 1 with 0 MHz goes to the eISPClock one.
    if (mDefaultClockMHz) ZuraFrequencyRequest(mDefaultClockMHz);
    else ZuraFrequencyRequest(static_cast<eISPClock>(mDefaultClock));
}

// ---- the engine and the tunables

void CSystemConfigurator::CreateISPEngine(uint32_t, uint32_t) { IspTracePoint(ktrace::kIspengineCreated); }

void CSystemConfigurator::DeleteISPEngine() { CLogger::Print("%s: %s not implemented!\n", Name(), "DeleteISPEngine"); }

void CSystemConfigurator::StaticTunablesCheck() {
    if (mTunableManager) mTunableManager->CheckStaticTunables();
}

namespace {
uint32_t tunableModeFor(uint32_t mcMask, uint32_t channel, uint32_t streamingMode) {
    // These are the four ways to have three of the four low channel bits set, and 15 is all four.
    // The comparison is exact, so 0x17 falls through to the streaming mode. The mask outranks that
    // mode: with mask 3 and streaming mode 1, channel 3 gets 2 and channel 4 gets 0.
    if (mcMask == 7 || mcMask == 11 || mcMask == 13 || mcMask == 14) return 4;
    if (mcMask == 15) return 5;
    if (streamingMode == 1) return channel >= 2 && channel != 4 ? 2 : 0;
    if (streamingMode == 3) return channel < 2 || channel == 4 ? 1 : 3;
    return 0;
}
}  // namespace

void CSystemConfigurator::IspHPerfBlockInit(uint32_t channel, bool, uint32_t streamingMode, bool force6) {
    uint32_t mode = 0;
    CIspRTResourceManager* rt = CIspRTResourceManager::instance;
    // A resource manager that is not legacy decides from the two stats modes and ignores the
    // channel and streaming mode; otherwise the multi-camera mask and streaming mode decide.
    if (rt && !rt->Legacy()) {
        const bool s0 = rt->GetStatsMode(0) == 1, s1 = rt->GetStatsMode(1) == 1;
        // Both at 1 give mode 1, only the first gives 7, only the second gives 8 and neither gives
        // 0.
        mode = s0 && s1 ? 1 : s0 ? 7 : s1 ? 8 : 0;
    } else {
        mode = tunableModeFor(mTable ? mTable->sysConfig.multiCamChBitMask : 0, channel, streamingMode);
    }
    // Applied last so that it overrides whichever branch was taken.
    if (force6) mode = 6;
    if (!mTunableManager) return;
    mTunableManager->LoadTunables(0, mode);
    mTunableManager->LoadTunables(1, mode);
}

void CSystemConfigurator::IspHPerfBlockInit(uint32_t, bool a, bool b, bool c) {
    // The flags run opposite to s0 and s1 in the overload above: a and b both true give 0, only a
    // gives 8, only b gives 7 and neither gives 1. The third flag wins over both.
    const uint32_t mode = c ? 6 : a ? (b ? 0 : 8) : (b ? 7 : 1);
    if (!mTunableManager) return;
    mTunableManager->LoadTunables(0, mode);
    mTunableManager->LoadTunables(1, mode);
}

void CSystemConfigurator::IspHPerfBlockInitDual(uint32_t channel, bool, uint32_t streamingMode, bool force6) {
    // Unlike IspHPerfBlockInit, this does not consult the resource manager; the mask and streaming
    // mode decide unless force6 is set.
    const uint32_t mode =
        force6 ? 6 : tunableModeFor(mTable ? mTable->sysConfig.multiCamChBitMask : 0, channel, streamingMode);
    if (!mTunableManager) return;
    mTunableManager->LoadTunables(0, mode);
    mTunableManager->LoadTunables(1, mode);
}

void CSystemConfigurator::IspHPerfBlockReset() {
    if (mTunableManager) mTunableManager->ReLoadAllTunables();
}

void CSystemConfigurator::LoadRawReprocessingTunables(uint32_t) {
    if (!mTunableManager) return;
    mTunableManager->RestoreTunables(0);
    mTunableManager->RestoreTunables(1);
}

uint32_t CSystemConfigurator::RTBWRGet(uint32_t channel, uint32_t& read, uint32_t& write) {
    // Zeroed first so the caller has defined values even when there is no tunable manager.
    read = write = 0;
    return mTunableManager ? mTunableManager->GetRTBWR(channel, read, write) : 0;
}

uint32_t CSystemConfigurator::RTBWRTotalGet(uint32_t& read, uint32_t& write) {
    read = write = 0;
    return mTunableManager ? mTunableManager->GetRTBWR(read, write) : 0;
}

uint32_t CSystemConfigurator::ExtraRTBWRGet(uint32_t index, uint32_t& read, uint32_t& write) {
    read = write = 0;
    return mTunableManager ? mTunableManager->GetExtraRTBWR(index, read, write) : 0;
}

void CSystemConfigurator::RTDmaConfig(uint32_t channel, uint32_t dma, uint32_t a, uint32_t b, float time) {
    // Written as a negated comparison so that a NaN is refused together with zero and negative
    // times, before the division.
    if (!mTunableManager || !(time > 0)) return;
    const uint32_t product = a * b;
    // Adding 0.99 before the cast truncates rounds nearly all fractions up. With a = 4224, b = 10
    // and time 7, the product 42240 becomes 5280 after the shift, 5280 / 7 is about 754.29, and
    // 755 is passed on.
    const float bwr = static_cast<float>(product >> 3) / time + 0.99f;
    mTunableManager->ConfigRTDma(channel, true, dma, static_cast<uint32_t>(bwr));
}

void CSystemConfigurator::ExtraRTDmaConfig(uint32_t channel, uint32_t index, uint32_t bytes, float time) {
    if (!mTunableManager || !(time > 0)) return;
    // The same rounding without the division by 8, as the amount is already in bytes: 1000 bytes
    // over 3.0 give 334.
    mTunableManager->ConfigExtraRTDma(channel, true, index,
                                      static_cast<uint32_t>(static_cast<float>(bytes) / time + 0.99f));
}

// ---- ISP timers

CISPTimer* CSystemConfigurator::ISPTimerGet() {
    // Hands out the first free entry and marks it taken. No lock is held between the test and the
    // mark, so two tasks must not call this at the same time.
    for (sTimerEntry& t : mTimers)
        if (t.timer && t.free) {
            t.free = false;
            return t.timer;
        }
    RUZ_ERR(__FILE__, "ISPTimerGet: NULL\n");
    return nullptr;
}

void CSystemConfigurator::ISPTimerReturn(CISPTimer* timer) {
    // The null test matters because empty entries also hold a null timer and would match. A timer
    // that is not in the list changes nothing.
    for (sTimerEntry& t : mTimers)
        if (timer && t.timer == timer) t.free = true;
}

// ---- the connectivity table's settings

sSysConfig* CSystemConfigurator::SysConfigGet() const { return mTable ? &mTable->sysConfig : nullptr; }
void CSystemConfigurator::LTMVersionSet(uint32_t version) {
    if (mTable) mTable->sysConfig.ltmVersion = version;
}
uint32_t CSystemConfigurator::LTMVersionGet() const { return mTable ? mTable->sysConfig.ltmVersion : 0; }

void CSystemConfigurator::MultiCamSet(uint32_t word) {
    if (!mTable) return;
    // For 0x2000B, bits 16 to 19 are non-zero, so the extra flag is set, and the low six bits
    // store mask 11, which tunableModeFor turns into mode 4.
    mTable->sysConfig.bMultiCamExtra = (word & 0xF0000) != 0;
    mTable->sysConfig.multiCamChBitMask = word & 0x3F;
}

void CSystemConfigurator::MSSyncSet(bool on, uint32_t channel) {
    // A shift by 32 or more is undefined for a 32-bit mask, so such channels are ignored here and
    // read back as 0 in MSSyncGet.
    if (!mTable || channel >= 32) return;
    if (on) mTable->sysConfig.msSyncEnChMask |= 1u << channel;
    else mTable->sysConfig.msSyncEnChMask &= ~(1u << channel);
}

uint32_t CSystemConfigurator::MSSyncGet(uint32_t channel) const {
    return mTable && channel < 32 ? (mTable->sysConfig.msSyncEnChMask >> channel) & 1 : 0;
}

void CSystemConfigurator::IspConfigCameraIFPSet(uint32_t channel, bool on) {
    if (!mTable || channel >= 32) return;
    if (on) mTable->sysConfig.camChIFPEnableBits |= 1u << channel;
    else mTable->sysConfig.camChIFPEnableBits &= ~(1u << channel);
}

// False until the table exists, as the flag lives in the table's settings.
bool CSystemConfigurator::IsUnitTestMode() const { return mTable && mTable->sysConfig.unitTestMode; }

uint32_t CSystemConfigurator::SifInterfaceUpdate(uint32_t channel, int32_t sif) {
    if (!mTable || channel >= kChannels) {
        CLogger::Print("vc %d INVALID\n", static_cast<int>(channel));
        return 1;
    }
    // Takes effect at once for SensorInputClockGet, which reads this field on each call. The limit
    // is the array size, whereas ConnectivitiesGet also requires the channel to be below vcCount.
    mTable->vcList[channel].connectivity.sif = sif;
    return 0;
}

const sConnectivity* CSystemConfigurator::ConnectivitiesGet(uint32_t channel) const {
    // A shared empty entry is returned for a bad channel, so callers can read through the result
    // without a null test. A valid channel gets a pointer to the live table entry, which later
    // updates will change.
    static const sConnectivity kEmpty = EmptyVirtualChannel(-1).connectivity;
    if (mTable && channel < mTable->vcCount && channel < kChannels) return &mTable->vcList[channel].connectivity;
    CLogger::Print("vc %d INVALID\n", static_cast<int>(channel));
    return &kEmpty;
}

uint32_t CSystemConfigurator::TableMultiChannel(uint32_t channel) const {
    // The callers must have checked mTable and the channel first. A group number that is negative
    // or too large becomes 0xFFFFFFFF, so the callers have one value to test before indexing
    // mcList.
    const int32_t g = mTable->vcList[channel].multiChannel;
    return g >= 0 && static_cast<uint32_t>(g) < kGroups ? static_cast<uint32_t>(g) : 0xFFFFFFFFu;
}

// Host-named channels and groups are refused with 1 rather than stopping
// the firmware.
uint32_t CSystemConfigurator::MasterChannelSet(uint32_t channel, int32_t master) {
    if (!mTable || channel >= kChannels) return 1;
    const uint32_t g = TableMultiChannel(channel);
    // A channel that belongs to no group stores nothing and still returns 0; 1 is kept for an
    // invalid channel or a missing table.
    if (g != 0xFFFFFFFFu) mTable->mcList[g].master = master;
    return 0;
}

int32_t CSystemConfigurator::MasterChannelGet(uint32_t channel) const {
    if (!mTable || channel >= kChannels) return -1;
    const uint32_t g = TableMultiChannel(channel);
    // A channel without a group, or in a group whose master is -1, is its own master. Channel 3 in
    // a group with master 2 gives 2, and with master -1 gives 3; a result of -1 means the channel
    // was invalid.
    if (g == 0xFFFFFFFFu || mTable->mcList[g].master == -1) return static_cast<int32_t>(channel);
    return mTable->mcList[g].master;
}

uint32_t CSystemConfigurator::Master3AChannelSet(uint32_t channel, int32_t master) {
    if (!mTable || channel >= kChannels) return 1;
    const uint32_t g = TableMultiChannel(channel);
    // Kept apart from the plain master, so setting one does not move the other.
    if (g != 0xFFFFFFFFu) mTable->mcList[g].master3A = master;
    return 0;
}

int32_t CSystemConfigurator::Master3AChannelGet(uint32_t channel) const {
    if (!mTable || channel >= kChannels) return -1;
    const uint32_t g = TableMultiChannel(channel);
    if (g == 0xFFFFFFFFu || mTable->mcList[g].master3A == -1) return static_cast<int32_t>(channel);
    return mTable->mcList[g].master3A;
}

void CSystemConfigurator::SubChannelGet(uint32_t channel, uint32_t& count, uint32_t members[3]) {
    // Stays 0, with members left untouched, when no group holds the channel. Callers may pass null
    // for members when they want only the count.
    count = 0;
    for (uint64_t g = 0; mTable && g < mTable->mcCount && g < kGroups; ++g) {
        const sMultiChannel& group = mTable->mcList[g];
        for (uint64_t m = 0; m < group.total && m < 3; ++m) {
            if (group.members[m] != channel) continue;
            count = static_cast<uint32_t>(group.total);
            if (members) memcpy(members, group.members, sizeof group.members);
            return;
        }
    }
}

void* CSystemConfigurator::GetDeviceSensorResetMap(uint32_t) {
    CLogger::Print("%s: %s: Ridez support deprecated, use new GPIODrv\n", Name(), "GetDeviceSensorResetMap");
    return nullptr;
}

void* CSystemConfigurator::GetDeviceSensorClockMap(uint32_t) {
    CLogger::Print("%s: %s: Ridez support deprecated, use new GPIODrv\n", Name(), "GetDeviceSensorClockMap");
    return nullptr;
}

// ---- strobes

CStrobeDriver* CSystemConfigurator::StrobeConfiguratorGet(CSMBusController* bus, const char* name, uint32_t sensorId,
                                                          uint32_t channel) {
    if (FW_platformID == 0x100E0) return nullptr;
    // The enumeration's count doubles as the marker for no probe, so the loop below can skip
    // unused places.
    eStrobeProbe probes[2] = {eStrobeProbes, eStrobeProbes};
    uint16_t type = 0;
    switch (sensorId) {
        case 0x337:
        case 0x343:
        case 0x353:
        case 0x356:
        case 0x372:
        case 0x403:
        case 0x405:
        case 0x503:
        case 0x505:
        case 0x603:
        case 0x613:
            probes[0] = eLM3566;
            probes[1] = eLM3567;
            type = 10;
            break;
        case 0x414:
        case 0x514:
        case 0x614:
            probes[0] = eDisplay;
            type = 11;
            break;
        case 0x590:
            probes[0] = eDozire;
            type = 12;
            break;
        case 0xD56:
            probes[0] = eVozidi;
            type = 4;
            break;
        case 0x354:
        case 0x190: RUZ_ERR(__FILE__, "Unknown Sensor: 0x%x\n", sensorId); return nullptr;
        default: CLogger::Print("Unknown Strobe combination, 0x%x\n", sensorId); return nullptr;
    }
    for (eStrobeProbe p : probes) {
        // Candidates are tried in order, so eLM3566 goes before eLM3567. Ids with one candidate
        // leave the second place at the marker.
        if (p == eStrobeProbes || !strobeArray[p]) continue;
        if (CStrobeDriver* d = strobeArray[p](bus, name, this, channel)) {
            // The LED type follows from the sensor id and is the same whichever of the two
            // candidates answered.
            d->SetLEDType(type, 0);
            return d;
        }
    }
    return nullptr;
}

void IspClockOff() {
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->IspClockOff();
}

uint32_t IspSensorInputClockInit(uint32_t index, uint32_t frequency, bool flag) {
    // A 0 is returned both without a configurator and from the base class's own method, so it does
    // not tell whether a clock was enabled.
    return CSystemConfigurator::instance
               ? CSystemConfigurator::instance->IspSensorInputClockInit(index, frequency, flag)
               : 0;
}

void IspSensorInputClockOff(uint32_t index) {
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->IspSensorInputClockOff(index);
}

// The index is a sensor interface number, not a channel; the result is in Hz.
uint32_t SensorInputClockGet(uint32_t index) {
    return CSystemConfigurator::instance ? CSystemConfigurator::instance->SensorInputClockGet(index) : 0;
}
