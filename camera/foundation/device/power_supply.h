// CPowerSupply: the base of the boards' power supplies. It owns the task
// "PowerSupplyDrvTask" (framework priority 54, 1024 words) and its command
// pipe "PMUCmdPipe" (depth 8): every rail switch runs on that task, one
// command at a time in posting order, so device power sequences never
// interleave. Callers post a command and either wait for it (a reply
// semaphore of eight, claimed per sender) or not.
//
// Commands: 0 nothing (a pass through the queue), 1 CmdInit(false),
// 2 CmdDeInit, 3 re-initialise (time codes and rail flags cleared, then
// CmdInit(true) and SpecialFn(2780)), 4/6 turn a channel's rail on/off,
// 5/7 device power by word (dropped when its channel is not below the
// channel count), 8 all rails on (then SpecialFn(2780)), 9 all rails off,
// 10 end the task.
//
// Device-power word: the channel in bits 24-31, one bit per rail in bits
// 0-23 (bit 0 sensor, 2 focus actuator, 3 strobe). The board answers which
// rails a channel has (ConvertPowerRailBitfields) and their GPIO lines
// (GetPowerRail: a token list).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "framework/pipes/msg.h"

class CPipe;
struct _ziv_thread;

enum ePowerRail : uint32_t {
    ePowerRailSensor = 0,
    ePowerRail1 = 1,
    ePowerRailFocus = 2,
    ePowerRailStrobe = 3,
    ePowerRail4 = 4,
    ePowerRail5 = 5,
    ePowerRailAll = 6,
};

// A rail token list: {token, GPIO map index} pairs ended by kRailEnd. The
// token's low half names the line kind (1 clock, 2 shutdown, 3 and 4 analog
// supplies, 5 digital, 7 I/O, 9 actuator, 10 bias DAC enable).
struct sPowerRailDescr {
    uint32_t token;
    uint32_t value;
};
inline constexpr uint32_t kRailToken = 0xAA550000u;
inline constexpr uint32_t kRailEnd = 0xAA55FFFFu;
constexpr uint32_t RailToken(uint32_t kind) { return kRailToken | kind; }

// One device's GPIO map lines by kind, 0xFFFF for none: kinds 3-11, then 1, 2.
struct sPowerRailInfo {
    uint16_t line3, line4, line5, line6, line7, line8, line9, line10, line11, line1, line2;
};
static_assert(sizeof(sPowerRailInfo) == 22, "a rail map is eleven lines");

struct sConfigScript {
    uint16_t arg;
    uint8_t value;
    uint8_t cmd;
};

struct sPowerSupplyMeasurements {
    int32_t first;  // -1: print the GPIO listing
    uint32_t values[15];
};

enum ePowerOutputSrc : uint32_t {
    ePowerOutputActuator = 1,
    ePowerOutputActuatorLevel = 2,
    ePowerOutputAnalog2 = 3,
    ePowerOutputVpos = 4,
    ePowerOutputVneg = 5
};
enum ePowerOutputParam : uint32_t { ePowerParamFaults = 0, ePowerParamState = 1, ePowerParamVposCode = 2 };

class CPowerSupply : public CDeviceDriver {
public:
    static constexpr uint64_t kRegisterBase = 0x22C104000ull;
    static constexpr uint32_t kChannels = 6, kRails = 6, kReplySems = 8, kTimeCodes = 32;
    static constexpr uint32_t kHookCode = 2780;
    enum eCommand : uint32_t {
        eCmdSync = 0,
        eCmdInit = 1,
        eCmdDeInit = 2,
        eCmdReset = 3,
        eCmdTurnOn = 4,
        eCmdDeviceOn = 5,
        eCmdTurnOff = 6,
        eCmdDeviceOff = 7,
        eCmdAllOn = 8,
        eCmdAllOff = 9,
        eCmdStop = 10,
    };
    static constexpr uint32_t kWaitBit = 0x8000;

    CPowerSupply(const char* name, CObject* parent, unsigned long deviceId);
    ~CPowerSupply() override;

    unsigned long long SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                 unsigned long long) override {
        return 0;
    }
    using CObject::Info;
    void Info() const override;
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }

    virtual uint32_t sendScript(unsigned long count, const sConfigScript* entries);
    virtual uint32_t PowerChangeHook(uint32_t, bool) { return 1; }
    virtual void CmdInit(bool) {}
    virtual void CmdDeInit() {}
    virtual int Cmd(ruzMsg* msg, int wait);
    virtual uint32_t CmdTurnOnPower(unsigned long channel, ePowerRail rail);
    virtual uint32_t CmdTurnOffPower(unsigned long channel, ePowerRail rail);
    virtual uint32_t CmdTurnOnAllRail();
    virtual uint32_t CmdTurnOffAllRail();
    virtual uint32_t CmdTurnOnDevicePower(unsigned int bits);
    virtual uint32_t CmdTurnOffDevicePower(unsigned int bits);
    virtual uint32_t ConvertPowerRailBitfields(unsigned long channel, ePowerRail rail) = 0;
    virtual void EnablePowerRail(bool on, unsigned long channel, unsigned int bits);
    virtual void Run();
    virtual uint32_t WaitHWReady();
    virtual void WaitTaskReady();
    virtual uint32_t RegisterDevice(CDeviceDriverPeripheral* device, unsigned long channel, ePowerRail rail);
    virtual uint32_t TurnOnAllRail();
    virtual uint32_t TurnOffAllRail();
    virtual uint32_t TurnOnPower(unsigned long channel, ePowerRail rail);
    virtual uint32_t TurnOffPower(unsigned long channel, ePowerRail rail);
    virtual uint32_t TurnOnDevicePower(unsigned int bits);
    virtual uint32_t TurnOffDevicePower(unsigned int bits);
    virtual void TurnOnRailTemporarily(bool* wasOn, unsigned long channel, ePowerRail rail);
    virtual void RestoreTemporaryRailState(bool wasOn, unsigned long channel, ePowerRail rail);
    virtual bool IsPowerOn(unsigned long channel, ePowerRail rail);
    virtual uint32_t MeasurementsReadGet(sPowerSupplyMeasurements*) { return 0; }
    virtual uint64_t GetPowerOnTimeCode(unsigned int index) const;
    virtual uint32_t Init();
    virtual uint32_t GetState();
    virtual uint32_t GetBoardInfo(unsigned int* platformId, unsigned int* revision);
    virtual uint32_t MiscOutputSet(ePowerOutputSrc src, float level, int flag, unsigned long channel);
    virtual uint32_t MiscOutputParamGet(ePowerOutputParam param, unsigned int* out);
    virtual uint32_t ManualConversionRead(uint16_t regOffset, uint16_t index);
    virtual uint32_t GetPowerRail(unsigned long channel, ePowerRail rail, void** descr);
    virtual void PowerRailMapping(const void* descr, sPowerRailInfo* info);
    virtual uint32_t ValidateConfig() { return 0; }
    virtual void ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descr);
    virtual uint32_t DeInit();

    uint64_t ChannelCount() const { return mChannelCount; }
    bool TaskRunning() const { return mTask != nullptr; }

    static CPowerSupply* instance;
    // Diagnostics images switch rails without registered devices.
    static bool diagsImage;
    // The device registered for a channel's rail (none out of range).
    CDeviceDriverPeripheral* Device(unsigned long channel, uint32_t rail) const {
        return channel < kChannels && rail < kRails ? mDevices[channel][rail] : nullptr;
    }

protected:
    // Logs "%s: %s Not Supported" for a board without that operation.
    uint32_t NotSupported(const char* op);
    void ClearRailState();
    void MarkRail(unsigned long channel, uint32_t rail, bool on) {
        if (channel < kChannels && rail < kRails) mRailOn[channel][rail] = on ? 1 : 0;
    }
    uint64_t mChannelCount;

private:
    static void TaskEntry();
    void Task();
    int Post(uint32_t command, int wait, const void* args, size_t argBytes, size_t argOffset = 4);
    int ClaimReply();
    void Dispatch(const ruzMsg& msg);
    bool ValidChannel(unsigned long channel) const { return channel < mChannelCount && channel < kChannels; }
    // A host's rail number: one rail (0-5) or the whole channel (6).
    static bool ValidRail(ePowerRail rail) { return rail <= ePowerRailAll; }

    CPipe* mPipe;
    _ziv_thread* mTask;
    volatile unsigned long* mReplySem[kReplySems];
    volatile unsigned long* mReadySem;
    uint8_t mReplyHeld[kReplySems];
    uint64_t mPowerOnTimeCode[kTimeCodes];
    uint32_t mCameraPowerBitEnable;
    uint8_t mRailOn[kChannels][kRails];
    CDeviceDriverPeripheral* mDevices[kChannels][kRails];
};

class CSMBusController;

// The SN657095 power-management companion, probed for presence only.
class CPowerSupplySN657095 {
public:
    static constexpr uint8_t kAddress = 0x48, kIdentity = 0x84;
    // True, with 0x48 in `address`, when register 0 reads the chip's identity;
    // a failed read leaves no bus error behind.
    static bool IsPresent(CSMBusController* bus, uint8_t* address);
};
