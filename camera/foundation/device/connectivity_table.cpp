#include "camera/foundation/device/connectivity_table.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/strobe_driver.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

CConnectivityTable* CConnectivityTable::instance = nullptr;

namespace {

constexpr size_t kGroupTextBytes = 256;

uint32_t bootArg(uint32_t index) {
    uint32_t word = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(index, &word) == 0) return word;
    return 0;
}

}  // namespace

sVirtualChannel EmptyVirtualChannel(int32_t channel) {
    sVirtualChannel vc{};
    vc.channel = channel;
    vc.multiChannel = -1;
    sConnectivity& c = vc.connectivity;
    c.sensorBus = c.focusBus = c.strobeABus = c.strobeBBus = -1;
    c.sif = c.mipi = c.sideBand = c.sideBandAlt = -1;
    for (int32_t& lane : c.lanes) lane = -1;
    c.AUX = -1;
    return vc;
}

CConnectivityTable::CConnectivityTable(const char* name, CObject* parent) : CObject(name, parent) {
    if (instance) {
        CLogger::Print("ERR: system spec already exists!\n");
        return;
    }
    boardRevision = bootArg(kBoardRevisionBootArg);
    for (uint32_t i = 0; i < kMaxChannels; ++i) vcList[i] = EmptyVirtualChannel(static_cast<int32_t>(i));
    instance = this;
    mOwnsInstance = true;
}

CConnectivityTable::~CConnectivityTable() {
    _ruzFree(refCounts);
    refCounts = nullptr;
    gpioMap = nullptr;
    gpioCount = 0;
    sharedGpioList = nullptr;
    sharedGpioCount = 0;
    if (mOwnsInstance && instance == this) instance = nullptr;
}

unsigned long long CConnectivityTable::SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    Info();
    return 0;
}

uint32_t CConnectivityTable::GpioDriverAppend(CGPIODriver* driver) {
    const uint32_t position = FreeGpioDriverPosition();
    if (!driver || position >= kGpioDrivers) return 1;
    gpioDrivers[position] = driver;
    CLogger::Print("%s %d\n", driver->Name(), static_cast<int>(driver->LineCountGet()));
    driverFirstLine[position] = totalLines;
    totalLines = static_cast<uint16_t>(totalLines + driver->LineCountGet());
    return 0;
}

uint32_t CConnectivityTable::FreeGpioDriverPosition() const {
    for (uint32_t i = 0; i < kGpioDrivers; ++i)
        if (!gpioDrivers[i]) return i;
    return kGpioDrivers;
}

uint32_t CConnectivityTable::GpioMapInit(CObject* parent) {
    GpioDriverAppend(CreateIspGpioDriver("GPIODrvISP", parent));
    return 1;
}

CPowerSupply* CConnectivityTable::PowerDiscover(const char*, CObject*) { return nullptr; }
CGPIODriver* CConnectivityTable::GpioDriverInit(const char*, CObject*, uint32_t) { return nullptr; }
uint32_t CConnectivityTable::SpmiBusUsed(uint32_t) const { return 0; }
uint32_t CConnectivityTable::GetVavevoIntIndex(uint32_t&) const { return 0; }

void CConnectivityTable::GetFStrobeSettings(sFlashStrobeSetting*) {
    if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "Platform specific flash strobe setting not implemented!\n");
}

void CConnectivityTable::GetSMBPhysChannelSettings(uint32_t, sSMBSetupRegs& regs) const { regs = kDefaultSmbRegs; }

void CConnectivityTable::ConnectivityTableUpdate(const sVirtualChannel* list, size_t bytes, const sMultiChannel* groups,
                                                 size_t groupBytes) {
    size_t channels = list ? bytes / sizeof(sVirtualChannel) : 0;
    size_t groupCount = groups ? groupBytes / sizeof(sMultiChannel) : 0;
    if (channels > kMaxChannels || groupCount > kMaxGroups)
        RUZ_ERR(__FILE__, "%s: %zu channels, %zu groups given; %u and %u kept\n", Name(), channels, groupCount,
                kMaxChannels, kMaxGroups);
    if (channels > kMaxChannels) channels = kMaxChannels;
    if (groupCount > kMaxGroups) groupCount = kMaxGroups;
    if (channels) memcpy(vcList, list, channels * sizeof(sVirtualChannel));
    if (groupCount) memcpy(mcList, groups, groupCount * sizeof(sMultiChannel));
    vcCount = channels;
    mcCount = groupCount;
}

uint32_t CConnectivityTable::GetCameraEnableBits() {
    uint32_t bits = 0;
    for (uint64_t n = 0; n < vcCount && n < kMaxChannels; ++n)
        if (vcList[n].connectivity.sensorBus >= 0) bits |= 1u << n;
    sysConfig.cameraEnableBits = bits;
    return bits;
}

void CConnectivityTable::AssignMultiChannelToVC() {
    for (uint64_t g = 0; g < mcCount && g < kMaxGroups; ++g) {
        const sMultiChannel& group = mcList[g];
        for (uint64_t m = 0; m < group.total && m < kMaxGroupMembers; ++m) {
            const uint32_t member = group.members[m];
            if (member < kMaxChannels) vcList[member].multiChannel = static_cast<int32_t>(g);
        }
    }
}

const sGpioMapEntry* CConnectivityTable::GpioEntryGet(uint32_t index) const {
    if (index >= gpioCount || !gpioMap) {
        CLogger::Print("gpio %d not exist!\n", static_cast<int>(index));
        return nullptr;
    }
    return &gpioMap[index];
}

uint32_t CConnectivityTable::RefCntInit() {
    if (gpioCount > 0 && !refCounts) refCounts = static_cast<uint8_t*>(_ruzCalloc(gpioCount, 1));
    return 1;
}

bool CConnectivityTable::IsSharedGpio(uint32_t index) const {
    for (uint16_t i = 0; sharedGpioList && i < sharedGpioCount; ++i)
        if (sharedGpioList[i] == index) return true;
    return false;
}

void CConnectivityTable::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    for (uint64_t i = 0; i < vcCount && i < kMaxChannels; ++i) {
        const sVirtualChannel& vc = vcList[i];
        const sConnectivity& c = vc.connectivity;
        out("   VC (%d) %-12sI2C(sensor %2d focus %2d strobeA %2d strobeB %2d), MultiC %2d, SIF %2d, MIPI %2d\n",
            vc.channel, c.name, c.sensorBus, c.focusBus, c.strobeABus, c.strobeBBus, vc.multiChannel, c.sif, c.mipi);
    }
    for (uint64_t g = 0; g < mcCount && g < kMaxGroups; ++g) {
        const sMultiChannel& group = mcList[g];
        char text[kGroupTextBytes];
        size_t used = static_cast<size_t>(
            snprintf(text, sizeof text, "MultiC (#%zu): tot %zu, Master %d Master3A %d ( ", static_cast<size_t>(g),
                     static_cast<size_t>(group.total), group.master, group.master3A));
        for (uint64_t m = 0; m < group.total && m < kMaxGroupMembers && used < sizeof text; ++m)
            used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%d, ", group.members[m]));
        if (used < sizeof text) snprintf(text + used, sizeof text - used, ")\n");
        out("   %s", text);
    }
    const sSysConfig& s = sysConfig;
    out("SysConfig:\n");
    out("    cameraEnableBits:       %d\n", s.cameraEnableBits);
    out("    multiCamChBitMask:      %d\n", s.multiCamChBitMask);
    out("    msSyncEnChMask:         %d\n", s.msSyncEnChMask);
    out("    unitTestMode:           %d\n", s.unitTestMode);
    out("    ltmVersion:             %d\n", s.ltmVersion);
    out("    pmuType:                %d\n", s.pmuType);
    out("    zuririInterruptType:     %d\n", s.zuririInterruptType);
    out("    camChIFPEnableBits:     %d\n", s.camChIFPEnableBits);
    out("    checkIRStrobeTestMode:  %d\n", s.checkIRStrobeTestMode);
    out("    bMultiCamExtra:         %d\n", s.bMultiCamExtra);
}

void CConnectivityTable::GpioInfo() const {
    for (uint16_t i = 0; gpioMap && i < gpioCount; ++i) {
        const sGpioMapEntry& e = gpioMap[i];
        CGPIODriver* driver = e.driver ? e.driver() : nullptr;
        if (!driver) continue;
        const uint32_t level = driver->GpioRead(e.line);
        const char* use = IsSharedGpio(i) ? "shared" : "alone ";
        const char* net = e.net ? e.net : "";
        int voltage = -1, current = -1;
        if (!driver->GetAdcChannel(e.line, voltage, current)) {
            CLogger::Print("%02d: {%s.%02d %s}, %42s   %d\n", i, driver->Name(), e.line, use, net, level);
            continue;
        }
        const int mv = voltage >= 0 ? static_cast<int>(driver->GetOutputs(static_cast<uint32_t>(voltage), false)) : -1;
        const int ua = current >= 0 ? static_cast<int>(driver->GetOutputs(static_cast<uint32_t>(current), false)) : -1;
        CLogger::Print("%02d: {%s.%02d %s}, %42s   %d    <%d mV, %d uA>\n", i, driver->Name(), e.line, use, net, level,
                       mv, ua);
    }
}
