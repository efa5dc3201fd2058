// CSystemConfigurator: the camera firmware's one owner of chip- and
// board-level configuration, made once early in the controller's power-on
// as this generation's subclass (system_configurator_ridez.h) and reached
// through CSystemConfigurator::instance. It selects the board from the
// platform identifier and builds its connectivity table, creates the
// tunable manager and picks the tunable mode per streaming configuration,
// makes the SMBus controllers of the buses the board uses (a dummy for the
// others), owns GPIO access with per-line reference counts, lends the six
// ISP timers, holds the multi-camera settings, maps the host's per-slot
// sensor-module device data and carries the requests to the power
// processor (Zura).
//
// Operations run on the calling task; only the reference-counted GPIO
// lines are serialised, by gpioLock (recursive). Host-given values (device
// data blocks, request descriptors, channels, groups, buses from debug
// functions) are checked before use: a bad one is refused with an error
// line, never used as an index or an address.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smb_settings.h"
#include "framework/object/object.h"

struct _ruz_mutex;
class CConfigDrv;
class CISPTimer;
class CLPDP;
class CMemoryDump;
class CPowerSupply;
class CSMBusController;
class CSpmiControllerRidez;
class CStrobeDriver;
class TunableManager;

// The platform identifier the host gave in its boot block; the image sets
// it before the controller's power-on.
extern uint32_t FW_platformID;

// Where a Zura request goes: its scratch register and the interrupt
// register rung after a 32-bit store (1 << bit); size 8 stores 64 bits and
// rings nothing.
struct __attribute__((packed)) sCIspZuraControlDescriptor {
    uint64_t scratch;
    uint64_t interrupt;
    uint8_t bit;
    uint8_t size;
    uint8_t reserved[2];
};
static_assert(sizeof(sCIspZuraControlDescriptor) == 20, "the host's descriptor is 20 bytes");

enum eISPClock : uint32_t { eISPClockVmin = 0, eISPClockVmid = 1, eISPClockVnom = 2 };

class CSystemConfigurator : public CObject {
public:
    static constexpr uint32_t kBuses = 4;
    static constexpr uint32_t kTimers = 6;
    static constexpr uint32_t kDeviceSlots = 8;
    static constexpr uint32_t kDeviceHeaderBytes = 36;
    static constexpr uint32_t kDeviceLengthAt = 32;
    static constexpr uint32_t kAllGpioCounts = CConnectivityTable::kAllGpioCounts;
    static constexpr uint64_t kSmbBase = 0x22C110000ull, kSmbStride = 0x1000;
    // Registers the host may name (request and stream-clear registers,
    // SPMI blocks) lie in the chip's device window, the 4 GiB the kernel
    // maps for registers.
    static constexpr uint64_t kDeviceWindowBase = 0x200000000ull, kDeviceWindowEnd = 0x300000000ull;
    static const uint32_t bootArgs4Device[kDeviceSlots];

    // The host-shared region device data must lie in (the image sets it
    // from the boot block).
    static uint64_t hostSharedBase, hostSharedSize;

    CSystemConfigurator(const char* name, CObject* parent, bool unitTest);
    ~CSystemConfigurator() override;

    // False when construction stopped (no board table, no tunables).
    bool Built() const { return mBuilt; }

    // ---- virtual operations, in their slot order
    unsigned long long SpecialFn(unsigned long long a, unsigned long long code, unsigned long long aux,
                                 unsigned long long value) override;  // 3
    using CObject::Info;
    void Info() const override;                                                                       // 4
    virtual uint32_t SpmiControllerInit(bool) { return 1; }                                           // 5
    virtual void IspClockInit();                                                                      // 6
    virtual uint32_t IspSensorInputClockInit(uint32_t index, uint32_t frequency, bool flag);          // 7
    virtual void IspSensorInputClockOff(uint32_t) {}                                                  // 8
    virtual uint32_t SensorInputClockGet(uint32_t sif);                                               // 9: Hz
    virtual uint32_t IspTimestampFrequency();                                                         // 10
    virtual uint32_t IspTimerFrequency();                                                             // 11
    virtual uint32_t IspSMBFrequency();                                                               // 12
    virtual void GetFStrobeSettings(sFlashStrobeSetting* setting);                                    // 13
    virtual void IspClockOff();                                                                       // 14
    virtual uint32_t ClockToMicroSecondConvert(uint32_t ticks);                                       // 15
    virtual uint32_t GeneralGpioInit();                                                               // 16
    virtual void IspHPerfBlockInit(uint32_t channel, bool, uint32_t streamingMode, bool force6);      // 17
    virtual void IspHPerfBlockInit(uint32_t channel, bool a, bool b, bool c);                         // 18
    virtual void IspHPerfBlockInitDual(uint32_t channel, bool, uint32_t streamingMode, bool force6);  // 19
    virtual void IspHPerfBlockReset();                                                                // 20
    virtual void UnloadRawReprocessingTunables(uint32_t) {}                                           // 21
    virtual void LoadRawReprocessingTunables(uint32_t);                                               // 22
    virtual void LoadUnitTestTunables() {}                                                            // 23
    virtual CSMBusController* SMBInstanceGet(uint32_t bus);                                           // 24
    virtual CSpmiControllerRidez* SpmiInstanceGet(uint32_t) { return nullptr; }                       // 25
    virtual void SaveHWRegConfigs() {}                                                                // 26
    virtual void LoadHWRegConfigs() {}                                                                // 27
    virtual uint32_t ZuraControlSetup(const sCIspZuraControlDescriptor* clock,
                                      const sCIspZuraControlDescriptor* bandwidth);   // 28
    virtual void CameraStopHook(uint32_t) {}                                          // 29
    virtual void ZuraBandWidthRequest(uint32_t read, uint32_t write);                 // 30
    virtual uint32_t ZuraBandWidthTotalGet() const { return mTotalBandwidth; }        // 31
    virtual void ZuraFrequencyRequest(eISPClock clock);                               // 32
    virtual void ZuraFrequencyRequestDefault();                                       // 33
    virtual void ZuraFrequencyRequest(uint32_t mhz) { (void)mhz; }                    // 34
    virtual uint32_t ISPClockToMHzConvert(uint32_t clock);                            // 35
    virtual void CreateISPEngine(uint32_t a, uint32_t b);                             // 36
    virtual void DeleteISPEngine();                                                   // 37
    virtual uint32_t RTBWRGet(uint32_t channel, uint32_t& read, uint32_t& write);     // 38
    virtual uint32_t RTBWRTotalGet(uint32_t& read, uint32_t& write);                  // 39
    virtual uint32_t ExtraRTBWRGet(uint32_t index, uint32_t& read, uint32_t& write);  // 40
    virtual void IRRGBModeSet(uint32_t value) { mIrRgbMode = value; }                 // 41
    uint32_t IRRGBMode() const { return mIrRgbMode; }
    virtual void RTDmaConfig(uint32_t channel, uint32_t dma, uint32_t a, uint32_t b, float time);  // 42
    virtual void ExtraRTDmaConfig(uint32_t channel, uint32_t index, uint32_t bytes, float time);   // 43
    virtual void MCacheStreamReset(uint32_t) {}                                                    // 44
    virtual uint32_t Fixed45() const { return 0; }                                                 // 45
    virtual void DsIdClrRegClear(uint32_t, uint32_t) {}                                            // 46
    virtual uint32_t DsIdClrRegCheck(uint32_t) { return 0; }                                       // 47
    virtual uint32_t ClrBeTileBufferStrideGet(uint32_t, uint32_t, bool) const { return 0; }        // 48
    virtual void DumpIspRegisters(uint32_t) {}                                                     // 49
    virtual void FlowPropertyHook() {}                                                             // 50
    virtual uint32_t IsHWBlockSupported(uint32_t) const { return 1; }                              // 51
    virtual CObject* GetDebugUtility() const { return nullptr; }                                   // 52
    virtual uint32_t ZuririInterruptCtrl(bool, volatile unsigned long*) { return 0; }              // 53
    virtual uint32_t ZuririIntEventClear() { return 0; }                                           // 54
    virtual uint64_t ZuririIntTimeStamp() { return 0; }                                            // 55
    virtual uint32_t VavevoInterruptCtrl(bool enable, volatile unsigned long* semaphore);          // 56
    virtual uint32_t VavevoIntEventClear();                                                        // 57
    virtual uint32_t MaxPipelineWidthGet() const { return 4224; }                                  // 58
    virtual uint32_t MaxPipelineHeightGet() const { return 3176; }                                 // 59
    // The largest frame a channel streams (its raw and front-end sizes).
    virtual uint32_t MaxChannelFrameWidth() const { return 4224; }               // 60
    virtual uint32_t MaxChannelFrameHeight() const { return 3024; }              // 61
    virtual uint32_t Fixed62() const { return 2304; }                            // 62
    virtual uint32_t CTFBufferHeaderSizeGet() const { return 128; }              // 63
    virtual void GetUCGDCSensorCropConstraint(uint32_t& a, uint32_t& b) const {  // 64
        a = 2;
        b = 4;
    }
    virtual void GpioReset();                                                               // 65
    virtual void GpioResetWait() {}                                                         // 66
    virtual void GpioSuspend();                                                             // 67
    virtual void SmbChannelInit();                                                          // 68
    virtual uint32_t GpioIsrRegister(uint32_t index, volatile unsigned long* semaphore);    // 69
    virtual uint32_t GpioIsrUnregister(uint32_t index, volatile unsigned long* semaphore);  // 70
    virtual uint32_t GpioIsrClear(uint32_t index);                                          // 71
    virtual uint32_t RegistrationBudgetGet() const { return 0; }                            // 72
    virtual uint32_t RegistrationLimitGet() const { return 0; }                             // 73
    virtual uint32_t SkipDeviceDiscovery();                                                 // 74
    virtual uint32_t Fixed75() const { return 3; }                                          // 75
    virtual void SubChannelGet(uint32_t channel, uint32_t& count, uint32_t members[3]);     // 76

    // Names the controller's flows call, each the least of what it does.
    void PostCameraStopHook() {}
    uint32_t SIFLatencyToleranceGet(uint32_t) const { return 0; }
    uint32_t SidebandLatencyGet(uint32_t) const { return 0; }
    int32_t ExposureLimit() const { return -1; }
    bool EnableFHS() const { return false; }

    // ---- non-virtual operations
    CISPTimer* ISPTimerGet();
    void ISPTimerReturn(CISPTimer* timer);
    CSMBusController* DummyInstanceGet() const { return mDummySmb; }
    CLPDP* LPDPInstanceGet() const { return mLpdp; }
    CPowerSupply* PowerSupplyGet() const { return mPowerSupply; }
    uint32_t GpioSet(uint32_t index, bool on);
    uint32_t GpioForceSet(uint32_t index, bool on);
    uint32_t GpioSetHiZ(uint32_t index);
    uint32_t GpioRead(uint32_t index);
    uint32_t getRCAMStrobeGpio(uint16_t& index) const;
    uint8_t GpioRefCount(uint32_t index) const;
    void DefaultISPClkControlSet(uint32_t clock, uint32_t mhz, bool force);
    uint32_t DefaultISPClkControlGet() const { return mDefaultClock; }
    uint32_t DefaultISPClkInMHzGet() const { return mDefaultClockMHz; }
    void FreqDitherModeSet(uint16_t us) { mFreqDitherMode = us; }
    uint16_t FreqDitherModeGet() const { return mFreqDitherMode; }
    void StatsMasterModeSet(uint32_t mode) { mStatsMasterMode = mode; }
    uint32_t StatsMasterModeGet() const { return mStatsMasterMode; }
    void StatsMasterSet(int32_t channel) { mStatsMaster = channel; }
    int32_t StatsMasterGet() const { return mStatsMaster; }

    sSysConfig* SysConfigGet() const;
    void LTMVersionSet(uint32_t version);
    uint32_t LTMVersionGet() const;
    void MultiCamSet(uint32_t word);
    void MSSyncSet(bool on, uint32_t channel);
    uint32_t MSSyncGet(uint32_t channel) const;
    void IspConfigCameraIFPSet(uint32_t channel, bool on);
    bool IsUnitTestMode() const;
    uint32_t SifInterfaceUpdate(uint32_t channel, int32_t sif);
    const sConnectivity* ConnectivitiesGet(uint32_t channel) const;
    uint32_t MasterChannelSet(uint32_t channel, int32_t master);
    int32_t MasterChannelGet(uint32_t channel) const;
    uint32_t Master3AChannelSet(uint32_t channel, int32_t master);
    int32_t Master3AChannelGet(uint32_t channel) const;
    uint64_t SensorModuleDeviceData(uint32_t slot) const;
    uint32_t SensorModuleDeviceDataSize(uint32_t slot) const;
    void GetDeviceSMBRegisterMap(uint32_t bus, sSMBSetupRegs* out) const;
    void* GetDeviceSensorResetMap(uint32_t channel);
    void* GetDeviceSensorClockMap(uint32_t channel);
    CStrobeDriver* StrobeConfiguratorGet(CSMBusController* bus, const char* name, uint32_t sensorId, uint32_t channel);
    void ResetParams();
    void StaticTunablesCheck();
    void GeneralGpioDeinit();
    uint32_t UsedSmbMask() const { return mUsedSmbMask; }
    TunableManager* TunableManagerGet() const { return mTunableManager; }
    CConnectivityTable* Table() const { return mTable; }
    bool ZuraControlEnabled() const { return mZuraControlEnabled; }

    // The strobe probes, tried by sensor id; each answers a driver when its
    // chip answers, else null (none is linked until the strobe drivers come).
    using StrobeProbe = CStrobeDriver* (*)(CSMBusController* bus, const char* name, CObject* parent, uint32_t channel);
    enum eStrobeProbe { eVozidi, eLM3566, eDuvo, eDisplay, eDozire, eLM3567, eStrobeProbes };
    static StrobeProbe strobeArray[eStrobeProbes];

    // A boot argument word, 0 when not given.
    static uint32_t BootArgGet(uint32_t index);
    // [address, address + length) inside the host-shared region, in 64-bit sums.
    static bool InHostShared(uint64_t address, uint64_t length);
    // A register block the host names: non-zero, aligned, in the device window.
    static bool InDeviceWindow(uint64_t address, uint64_t alignment);

    static CSystemConfigurator* instance;

protected:
    // The object's name, the suffix and the number ("...Smb1").
    char* NameWith(char* buf, const char* suffix, uint32_t n) const;
    void ConnectivityTableCreate();
    void ChannelMappingInit() {}
    void Prepare4BootArgs();
    void Unrepare4BootArgs();
    // The entry of a GPIO index and its driver; null (and the line logged
    // at debug level 10 and above) when either does not exist or the line
    // is not the driver's.
    CGPIODriver* GpioResolve(uint32_t index, const sGpioMapEntry** entry, bool forSet);
    void WriteZuraRequest(const sCIspZuraControlDescriptor& d, uint64_t word);
    void MarkChannelBuses(uint32_t& mask) const;
    void Stop(const char* why);
    bool HasTable() const { return mTable != nullptr; }
    uint32_t TableMultiChannel(uint32_t channel) const;

    CSMBusController* mSmb[kBuses] = {};
    CSMBusController* mDummySmb = nullptr;
    TunableManager* mTunableManager = nullptr;
    int32_t mStatsMaster = -1;
    uint32_t mIrRgbMode = 0;
    uint8_t mReservedByte0 = 0;
    uint32_t mStatsMasterMode = 0;
    uint8_t mReservedByte1 = 0;
    volatile uint32_t* mDsIdClearBlocks[4] = {};
    void* mReservedPointer = nullptr;
    bool mZuraControlEnabled = false;
    bool mDefaultClockForced = false;
    sCIspZuraControlDescriptor mClockDescriptor = {};
    sCIspZuraControlDescriptor mBandwidthDescriptor = {};
    struct sTimerEntry {
        CISPTimer* timer;
        bool free;
    } mTimers[kTimers] = {};
    CMemoryDump* mMemoryDump = nullptr;
    CConfigDrv* mConfigDrv = nullptr;
    CLPDP* mLpdp = nullptr;
    CPowerSupply* mPowerSupply = nullptr;
    uint32_t mDefaultClock = 0;
    uint32_t mDefaultClockMHz = 0;
    uint32_t mLastFrequencyMHz = 0;
    uint16_t mFreqDitherMode = 0;
    uint16_t mLastDitherPeriod = 0;
    uint32_t mTotalBandwidth = 0;
    uint32_t mLastReadBandwidth = 0, mLastWriteBandwidth = 0;
    uint32_t mUsedSmbMask = 0;
    _ruz_mutex* mGpioLock = nullptr;
    uint64_t mBootArgsConfig[kDeviceSlots] = {};
    uint32_t mBootArgsSize[kDeviceSlots] = {};
    CConnectivityTable* mTable = nullptr;
    bool mBuilt = false;
};

// The drivers' clock helpers: the system configurator's operations of the
// same names (nothing, or 0, before it exists).
void IspClockOff();
uint32_t IspSensorInputClockInit(uint32_t index, uint32_t frequency, bool flag);
void IspSensorInputClockOff(uint32_t index);
uint32_t SensorInputClockGet(uint32_t index);
