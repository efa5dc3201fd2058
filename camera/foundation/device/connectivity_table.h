// CConnectivityTable: how one board wires its cameras. One object exists,
// "ConnectivityTable", made by the system configurator as the board's
// subclass (or as this base loaded with a built-in table); everything else
// reads it through CConnectivityTable::instance or the configurator.
//
// Per camera channel it holds the control buses of the sensor, focus and
// strobes, the receivers and lanes, the sensors probed there and the link
// parameters; then the multi-camera groups, the system-configuration
// record, the GPIO map with its drivers and reference counts, and the
// board answers (strobe supply, SMBus timing). At most six channel records
// and three groups fit: `ConnectivityTableUpdate` copies no more than that.
// It is read by every camera task without a lock; the reference counts
// change only under the configurator's GPIO lock.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/smb_settings.h"
#include "framework/object/object.h"

class CGPIODriver;
class CPowerSupply;
class CImageSensor;
class CSMBusController;

// One entry of a channel's probe list: the sensor's attach probe and its
// tuning-parameter factory. A list ends with an entry whose probe is null.
using SensorAttachProbe = CImageSensor* (*)(CSMBusController* bus, const char* name, CObject* parent, int channel);
using TuningParamsFactory = CObject* (*)(const char* name, CObject* parent, int channel);
struct sSensorProbe {
    SensorAttachProbe attach;
    TuningParamsFactory tuning;
};

// The connectivity part of a channel record (bytes 8..199 of it).
struct sConnectivity {
    int32_t sensorBus;    // SMBus channel of the sensor, -1 none
    int32_t focusBus;     // of the focus actuator, -1 none
    int32_t strobeABus;   // of strobe A, -1 none
    int32_t strobeBBus;   // of strobe B, -1 none
    int32_t sif;          // sensor-interface index, -1 none
    int32_t mipi;         // MIPI CSI-2 receiver index, -1 none
    int32_t lpdpRx;       // serial-link receiver index
    int32_t lpdpBackEnd;  // serial-link back-end index
    int32_t sideBandIn;
    int32_t sideBand;     // -1 none
    int32_t sideBandAlt;  // -1 none
    int32_t lanes[12];    // PHY lanes in link order, -1 no lane
    uint32_t laneSwapPolarity;
    uint32_t reserved0;
    int32_t AUX;  // one more PHY lane; -2 none, -1 not set
    const sSensorProbe* sensorList;
    uint32_t hsOutputVoltage;  // mV
    uint32_t reserved1;
    uint64_t linkRate;  // bit/s
    uint32_t phyTuning[4];
    char name[32];
    uint32_t powerChannel;  // kPowerChannelBase + n: use channel n's rails
    uint32_t orientation;
    uint32_t inputClock;  // 1 = 12 MHz, 2 = 24 MHz, 0 unset
    uint32_t reserved2;
};

struct sVirtualChannel {
    int32_t channel;
    int32_t multiChannel;  // group index, -1 none (AssignMultiChannelToVC)
    sConnectivity connectivity;
};
static_assert(sizeof(sVirtualChannel) == 200, "a channel record is 200 bytes");
static_assert(offsetof(sVirtualChannel, connectivity.lanes) == 52);
static_assert(offsetof(sVirtualChannel, connectivity.AUX) == 108);
static_assert(offsetof(sVirtualChannel, connectivity.sensorList) == 112);
static_assert(offsetof(sVirtualChannel, connectivity.linkRate) == 128);
static_assert(offsetof(sVirtualChannel, connectivity.name) == 152);
static_assert(offsetof(sVirtualChannel, connectivity.powerChannel) == 184);

struct sMultiChannel {
    int32_t master;    // -1 none
    int32_t master3A;  // -1 none
    uint64_t total;    // members
    uint32_t members[3];
    uint32_t reserved;
};
static_assert(sizeof(sMultiChannel) == 32, "a multi-camera group is 32 bytes");

struct sSysConfig {
    uint8_t bMultiCamExtra = 1;
    uint32_t ltmVersion = 0;
    uint32_t msSyncEnChMask = 0;
    uint32_t multiCamChBitMask = 0;
    uint32_t cameraEnableBits = 0x3F;
    uint8_t zuririInterruptType = 0;  // 2: through SPMI
    uint8_t pmuType = 2;              // bit 1: power-management bridges on SPMI
    uint32_t camChIFPEnableBits = 0;
    uint8_t checkIRStrobeTestMode = 0;
    uint8_t unitTestMode = 0;
};

// A GPIO map entry: the getter answers the line's driver (null when that
// driver does not exist).
using GpioDriverGetter = CGPIODriver* (*)();
struct sGpioMapEntry {
    GpioDriverGetter driver;
    uint16_t line;
    uint8_t reserved[6];
    const char* net;
};
static_assert(sizeof(sGpioMapEntry) == 24, "a GPIO map entry is 24 bytes");

// The flash driver's supply settings of a board.
struct sFlashStrobeSetting {
    uint16_t ntcVoltageMv;
    uint16_t monitorVoltageMv;
    uint8_t byte4;
    uint8_t byte5;  // sets bit 6 of the input-voltage monitor preset
};

enum eConnTblVirtualChannelOverwriteSelect : uint32_t { eConnTblOverwriteAll = 0x7FFFFFFF };

class CConnectivityTable : public CObject {
public:
    static constexpr uint32_t kMaxChannels = 6;
    static constexpr uint32_t kMaxGroups = 3;
    static constexpr uint32_t kMaxGroupMembers = 3;
    static constexpr uint32_t kGpioDrivers = 8;
    static constexpr uint32_t kPowerChannelBase = 0xD1AC000;
    static constexpr uint32_t kBoardRevisionBootArg = 12;
    static constexpr uint32_t kAllGpioCounts = 0xDEADBEEF;  // GpioForceSet's "every line"
    static constexpr sSMBSetupRegs kDefaultSmbRegs = {1000000, {0x313333A9, 0x30030020, 0x30006020}};

    CConnectivityTable(const char* name, CObject* parent);
    ~CConnectivityTable() override;

    // Slots 3..18 in their order.
    unsigned long long SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                 unsigned long long) override;
    using CObject::Info;
    void Info() const override;
    virtual uint32_t GpioMapInit(CObject* parent);
    virtual uint32_t GpioMapAppend(CObject*) { return 1; }
    virtual void SmbDeviceAppend(uint32_t& usedSmbMask) { (void)usedSmbMask; }
    virtual CPowerSupply* PowerDiscover(const char* name, CObject* parent);
    virtual CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus);
    virtual uint32_t SpmiBusUsed(uint32_t bus) const;
    virtual uint32_t GetVavevoIntIndex(uint32_t& index) const;
    virtual uint32_t Reserved12() { return 0; }
    virtual void OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect) {}
    virtual void GetFStrobeSettings(sFlashStrobeSetting* setting);
    virtual uint32_t SkipDeviceDiscovery() const { return 0; }
    virtual uint32_t Reserved16() { return 1; }
    virtual uint32_t Reserved17() { return 0; }
    virtual void GetSMBPhysChannelSettings(uint32_t bus, sSMBSetupRegs& regs) const;

    // Copies at most six channel records and three groups; a longer table
    // is cut there with an error line (the arrays hold no more).
    void ConnectivityTableUpdate(const sVirtualChannel* list, size_t bytes, const sMultiChannel* groups,
                                 size_t groupBytes);
    uint32_t GetCameraEnableBits();
    void AssignMultiChannelToVC();
    const sGpioMapEntry* GpioEntryGet(uint32_t index) const;
    uint32_t RefCntInit();
    void GpioInfo() const;

    // Appends a GPIO driver at the next free map position (prints its name
    // and line count); 1 when all eight positions are taken or no driver.
    uint32_t GpioDriverAppend(CGPIODriver* driver);
    // The first empty driver position, kGpioDrivers when none.
    uint32_t FreeGpioDriverPosition() const;
    bool IsSharedGpio(uint32_t index) const;

    uint32_t boardRevision = 0;
    sSysConfig sysConfig;
    CGPIODriver* gpioDrivers[kGpioDrivers] = {};
    uint16_t driverFirstLine[kGpioDrivers] = {};
    const sGpioMapEntry* gpioMap = nullptr;
    uint16_t gpioCount = 0;
    const uint32_t* sharedGpioList = nullptr;
    uint16_t sharedGpioCount = 0;
    uint16_t totalLines = 0;
    uint8_t* refCounts = nullptr;
    uint16_t rcamStrobeGpio = 0xFFFF;
    sVirtualChannel vcList[kMaxChannels] = {};
    sMultiChannel mcList[kMaxGroups] = {};
    uint64_t vcCount = 0;
    uint64_t mcCount = 0;

    static CConnectivityTable* instance;

private:
    bool mOwnsInstance = false;
};

// The ISP's own GPIO driver ("GPIODrvISP", 16 lines), made by the GPIO
// drivers' file; the base table's GpioMapInit appends it at position 0.
CGPIODriver* CreateIspGpioDriver(const char* name, CObject* parent);

// A channel record with every bus, receiver and lane unset, the name empty.
sVirtualChannel EmptyVirtualChannel(int32_t channel);
