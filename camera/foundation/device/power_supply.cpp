#include "camera/foundation/device/power_supply.h"

#include <string.h>
#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

CPowerSupply* CPowerSupply::instance = nullptr;
bool CPowerSupply::diagsImage = false;

namespace {

constexpr uint32_t kTaskPriority = 54, kTaskStackWords = 1024, kPipeDepth = 8;
constexpr int kTaskCpu = 1;
constexpr int64_t kReplyRetryUs = 1000;
constexpr size_t kReplyIndexByte = kRuzMsgBodyBytes - 1;
constexpr uint32_t kTokenFirst = 0xAA550001u, kTokenLast = 0xAA55000Bu;
// A pipe with a consumer marker but no filter object: the task pends on it.
CObject* const kNoFilter = reinterpret_cast<CObject*>(uintptr_t{0xFFFFFFFF});

// A channel-and-rail command: the 64-bit channel at body offset 8 (after the
// command word and its padding), the rail after it; 20 bytes in all.
struct sChannelRail {
    uint64_t channel;
    uint32_t rail;
};
constexpr size_t kChannelRailOffset = 8, kChannelRailBytes = 12;

uint16_t* railLine(sPowerRailInfo* info, uint32_t kind) {
    uint16_t* f = &info->line3;  // kinds 3..11, then 1 and 2
    return kind >= 3 ? f + (kind - 3) : f + 9 + (kind - 1);
}

}  // namespace

CPowerSupply::CPowerSupply(const char* name, CObject* parent, unsigned long deviceId)
    : CDeviceDriver(name, parent, static_cast<uint64_t>(deviceId)),
      mChannelCount(kChannels),
      mPipe(nullptr),
      mTask(nullptr),
      mReplySem{},
      mReadySem(nullptr),
      mReplyHeld{},
      mCameraPowerBitEnable(0),
      mRailOn{},
      mDevices{} {
    mRegisterBase = reinterpret_cast<void*>(kRegisterBase);
    for (auto& s : mReplySem) s = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
    mReadySem = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
    mPipe = new CPipe("PMUCmdPipe", this, kPipeDepth);
    if (mPipe) mPipe->AttachFilter(kNoFilter);
    for (auto& t : mPowerOnTimeCode) t = ~0ull;
}

CPowerSupply::~CPowerSupply() {
    if (mTask) {
        WaitHWReady();
        Post(eCmdStop, -1, nullptr, 0);  // the task answers, then ends
        mTask = nullptr;
    }
    if (mPipe) {
        mPipe->Drain(nullptr, nullptr);
        mPipe->AttachFilter(nullptr);
        delete mPipe;
    }
    for (auto& s : mReplySem) {
        if (s) {
            ZIV_semaphore_try(ruzSemaphore(s));
            CSemaphorePool::instance->Return(s);
        }
    }
    if (mReadySem) CSemaphorePool::instance->Return(mReadySem);
    if (instance == this) instance = nullptr;
}

void CPowerSupply::Info() const {
    CDeviceDriver::Info();
    CLogger::Print("  Class: CPowerSupply\n");
    CLogger::Print("   cameraPowerBitEnable = %08x\n", mCameraPowerBitEnable);
}

uint32_t CPowerSupply::NotSupported(const char* op) {
    CLogger::Log("%s: %s Not Supported\n", Name(), op);
    return 0;
}

uint32_t CPowerSupply::GetState() { return NotSupported("GetState"); }
uint32_t CPowerSupply::GetBoardInfo(unsigned int*, unsigned int*) { return NotSupported("GetBoardInfo"); }
uint32_t CPowerSupply::MiscOutputSet(ePowerOutputSrc, float, int, unsigned long) {
    return NotSupported("MiscOutputSet");
}
uint32_t CPowerSupply::MiscOutputParamGet(ePowerOutputParam, unsigned int*) {
    return NotSupported("MiscOutputParamGet");
}
uint32_t CPowerSupply::ManualConversionRead(uint16_t, uint16_t) { return NotSupported("ManualConversionRead"); }
uint32_t CPowerSupply::GetPowerRail(unsigned long, ePowerRail, void**) { return NotSupported("GetPowerRail"); }

// ---- the task

void CPowerSupply::Run() {
    if (mTask || !CTaskPool::instance || !mPipe) return;
    mTask = CTaskPool::instance->SpawnWithOpts("PowerSupplyDrvTask", kTaskPriority, kTaskStackWords, &TaskEntry, this,
                                               kTaskCpu);
}

void CPowerSupply::TaskEntry() { static_cast<CPowerSupply*>(CTaskPool::instance->InqTaskArg(nullptr))->Task(); }

void CPowerSupply::Task() {
    if (mReadySem) ZIV_semaphore_signal(ruzSemaphore(mReadySem));
    instance = this;
    for (;;) {
        ruzMsg msg;
        if (mPipe->Pend(&msg, -1) != 0) continue;
        uint32_t word = 0;
        memcpy(&word, msg.body, sizeof word);
        const uint32_t command = word & 0x7FFF;
        if (command != eCmdStop) Dispatch(msg);
        if (word & kWaitBit) {
            const uint8_t index = msg.body[kReplyIndexByte];
            if (index < kReplySems && mReplySem[index]) ZIV_semaphore_signal(ruzSemaphore(mReplySem[index]));
        }
        if (command == eCmdStop) return;  // nothing of the object is touched after the answer
    }
}

void CPowerSupply::ClearRailState() {
    for (auto& t : mPowerOnTimeCode) t = ~0ull;
    memset(mRailOn, 0, sizeof mRailOn);
    mCameraPowerBitEnable = 0;
}

void CPowerSupply::Dispatch(const ruzMsg& msg) {
    uint32_t word = 0, bits = 0;
    sChannelRail cr = {};
    memcpy(&word, msg.body, sizeof word);
    memcpy(&bits, msg.body + 4, sizeof bits);
    memcpy(&cr.channel, msg.body + kChannelRailOffset, sizeof cr.channel);
    memcpy(&cr.rail, msg.body + kChannelRailOffset + 8, sizeof cr.rail);
    const ePowerRail rail = static_cast<ePowerRail>(cr.rail);
    switch (word & 0x7FFF) {
        case eCmdInit: CmdInit(false); break;
        case eCmdDeInit: CmdDeInit(); break;
        case eCmdReset:
            ClearRailState();
            CmdInit(true);
            SpecialFn(kHookCode, 0, 0, 0);
            break;
        case eCmdTurnOn: CmdTurnOnPower(cr.channel, rail); break;
        case eCmdTurnOff: CmdTurnOffPower(cr.channel, rail); break;
        case eCmdDeviceOn:
            if ((bits >> 24) < mChannelCount) CmdTurnOnDevicePower(bits);
            break;
        case eCmdDeviceOff:
            if ((bits >> 24) < mChannelCount) CmdTurnOffDevicePower(bits);
            break;
        case eCmdAllOn:
            CmdTurnOnAllRail();
            SpecialFn(kHookCode, 0, 0, 0);
            break;
        case eCmdAllOff: CmdTurnOffAllRail(); break;
        default: break;
    }
}

// ---- posting

// The lowest reply semaphore no other sender holds; a ninth sender waits
// until one is free.
int CPowerSupply::ClaimReply() {
    for (;;) {
        for (uint32_t i = 0; i < kReplySems; ++i)
            if (mReplySem[i] && !__atomic_exchange_n(&mReplyHeld[i], 1, __ATOMIC_ACQ_REL)) return static_cast<int>(i);
        ZIV_scheduler_pause(kReplyRetryUs);
    }
}

int CPowerSupply::Cmd(ruzMsg* msg, int wait) {
    if (!msg || !mPipe || !mTask) return -1;
    if (wait != -1) return mPipe->Post(msg, -1);
    uint32_t word = 0;
    memcpy(&word, msg->body, sizeof word);
    word |= kWaitBit;
    memcpy(msg->body, &word, sizeof word);
    const int index = ClaimReply();
    msg->body[kReplyIndexByte] = static_cast<uint8_t>(index);
    int result = mPipe->Post(msg, -1);
    if (result == 0) result = ZIV_semaphore_wait(ruzSemaphore(mReplySem[index])) == ZIV_ST_OK ? 0 : -1;
    __atomic_store_n(&mReplyHeld[index], 0, __ATOMIC_RELEASE);
    return result;
}

int CPowerSupply::Post(uint32_t command, int wait, const void* args, size_t argBytes, size_t argOffset) {
    ruzMsg msg = {};
    msg.SetHeader(eRuzMsgCommand, 0, static_cast<uint32_t>(argOffset + argBytes));
    memcpy(msg.body, &command, sizeof command);
    if (args && argBytes) memcpy(msg.body + argOffset, args, argBytes);
    return Cmd(&msg, wait);
}

uint32_t CPowerSupply::Init() { return Post(eCmdInit, -1, nullptr, 0) == 0 ? 1 : 0; }
uint32_t CPowerSupply::DeInit() { return Post(eCmdDeInit, -1, nullptr, 0) == 0 ? 1 : 0; }
uint32_t CPowerSupply::WaitHWReady() { return Post(eCmdSync, -1, nullptr, 0) == 0 ? 1 : 0; }
uint32_t CPowerSupply::Reset() {
    Post(eCmdReset, 0, nullptr, 0);
    return 0;
}
uint32_t CPowerSupply::TurnOnAllRail() { return Post(eCmdAllOn, 0, nullptr, 0) == 0 ? 1 : 0; }
uint32_t CPowerSupply::TurnOffAllRail() { return Post(eCmdAllOff, -1, nullptr, 0) == 0 ? 1 : 0; }

void CPowerSupply::WaitTaskReady() {
    if (mReadySem && mTask) ZIV_semaphore_wait(ruzSemaphore(mReadySem));
}

// A channel whose record names another channel's rails is powered as that
// channel.
uint32_t CPowerSupply::TurnOnPower(unsigned long channel, ePowerRail rail) {
    CConnectivityTable* t = CConnectivityTable::instance;
    if (t && channel < CConnectivityTable::kMaxChannels) {
        const uint32_t alias = t->vcList[channel].connectivity.powerChannel;
        if ((alias & CConnectivityTable::kPowerChannelBase) == CConnectivityTable::kPowerChannelBase)
            channel = alias & 0xFFF;
    }
    const sChannelRail cr = {channel, rail};
    Post(eCmdTurnOn, -1, &cr, kChannelRailBytes, kChannelRailOffset);
    return 1;
}

uint32_t CPowerSupply::TurnOffPower(unsigned long channel, ePowerRail rail) {
    const sChannelRail cr = {channel, rail};
    Post(eCmdTurnOff, -1, &cr, kChannelRailBytes, kChannelRailOffset);
    return 1;
}

uint32_t CPowerSupply::TurnOnDevicePower(unsigned int bits) {
    Post(eCmdDeviceOn, 0, &bits, sizeof bits);
    return 1;
}

uint32_t CPowerSupply::TurnOffDevicePower(unsigned int bits) {
    Post(eCmdDeviceOff, 0, &bits, sizeof bits);
    return 1;
}

void CPowerSupply::TurnOnRailTemporarily(bool* wasOn, unsigned long channel, ePowerRail rail) {
    const bool on = IsPowerOn(channel, rail);
    if (wasOn) *wasOn = on;
    if (!on) TurnOnPower(channel, rail);
}

void CPowerSupply::RestoreTemporaryRailState(bool wasOn, unsigned long channel, ePowerRail rail) {
    if (!wasOn) TurnOffPower(channel, rail);
}

// ---- state

uint32_t CPowerSupply::RegisterDevice(CDeviceDriverPeripheral* device, unsigned long channel, ePowerRail rail) {
    if (channel >= kChannels || rail >= kRails) return 0;
    mDevices[channel][rail] = device;
    return 1;
}

bool CPowerSupply::IsPowerOn(unsigned long channel, ePowerRail rail) {
    if (channel >= kChannels) return false;
    if (rail < kRails) return mRailOn[channel][rail] != 0;
    if (rail != ePowerRailAll) return false;
    for (uint32_t r = 0; r < kRails; ++r)
        if (mDevices[channel][r] && (ConvertPowerRailBitfields(channel, static_cast<ePowerRail>(r)) & 0xFFFFFF) &&
            !mRailOn[channel][r])
            return false;
    return true;
}

uint64_t CPowerSupply::GetPowerOnTimeCode(unsigned int index) const {
    return index < kTimeCodes ? mPowerOnTimeCode[index] : ~0ull;
}

// ---- task-side handlers

uint32_t CPowerSupply::CmdTurnOnPower(unsigned long channel, ePowerRail rail) {
    if (!ValidChannel(channel) || !ValidRail(rail)) return 0;
    const uint32_t word = ConvertPowerRailBitfields(channel, rail);
    const uint32_t result = PowerChangeHook(word, true);
    CmdTurnOnDevicePower(word);
    for (uint32_t r = 0; r < kRails; ++r)
        if ((rail == ePowerRailAll || r == rail) && mDevices[channel][r]) mRailOn[channel][r] = 1;
    return result;
}

uint32_t CPowerSupply::CmdTurnOffPower(unsigned long channel, ePowerRail rail) {
    if (!ValidChannel(channel) || !ValidRail(rail)) return 0;
    const uint32_t word = ConvertPowerRailBitfields(channel, rail);
    CmdTurnOffDevicePower(word);
    const uint32_t result = PowerChangeHook(word, false);
    for (uint32_t r = 0; r < kRails; ++r)
        if (rail == ePowerRailAll || r == rail) mRailOn[channel][r] = 0;
    return result;
}

uint32_t CPowerSupply::CmdTurnOnDevicePower(unsigned int bits) {
    const unsigned long channel = bits >> 24;
    const uint32_t mask = bits & 0xFFFFFF;
    IspTracePoint(ktrace::kPmuPoweronStart);
    CLogger::Print("%s: ch %zu 0x:%x TS: %f \n", "CmdTurnOnDevicePower", static_cast<size_t>(channel), mask,
                   IspSeconds());
    for (uint32_t r = 0; r < 4 && channel < kChannels; ++r) {
        if (!(mask & (1u << r))) continue;
        if (CDeviceDriverPeripheral* d = mDevices[channel][r]) {
            d->PowerOn();
            mRailOn[channel][r] = 1;
        } else if (diagsImage) {
            EnablePowerRail(true, channel, mask);
        }
    }
    IspTracePoint(ktrace::kPmuPoweronDone);
    return 1;
}

uint32_t CPowerSupply::CmdTurnOffDevicePower(unsigned int bits) {
    const unsigned long channel = bits >> 24;
    const uint32_t mask = bits & 0xFFFFFF;
    CLogger::Print("%s: ch %zu 0x:%x TS: %f \n", "CmdTurnOffDevicePower", static_cast<size_t>(channel), mask,
                   IspSeconds());
    for (int r = 3; r >= 0 && channel < kChannels; --r) {
        if (!(mask & (1u << r))) continue;
        if (CDeviceDriverPeripheral* d = mDevices[channel][r]) {
            d->PowerOff();
            mRailOn[channel][r] = 0;
        } else if (diagsImage) {
            EnablePowerRail(false, channel, mask);
        }
    }
    return 1;
}

uint32_t CPowerSupply::CmdTurnOffAllRail() {
    for (uint32_t c = 0; c < mChannelCount && c < kChannels; ++c) {
        CmdTurnOffDevicePower((c << 24) | (ConvertPowerRailBitfields(c, ePowerRailAll) & 0xFFFFFF));
        memset(mRailOn[c], 0, kRails);
    }
    return 0;
}

// Channel by channel, as the off path does: the device-power handlers take
// one channel per word.
uint32_t CPowerSupply::CmdTurnOnAllRail() {
    for (uint32_t c = 0; c < mChannelCount && c < kChannels; ++c)
        CmdTurnOnDevicePower((c << 24) | (ConvertPowerRailBitfields(c, ePowerRailAll) & 0xFFFFFF));
    for (uint32_t c = 0; c < kChannels; ++c)
        for (uint32_t r = 0; r < kRails; ++r)
            if (mDevices[c][r]) mRailOn[c][r] = 1;
    return 0;
}

// ---- rail lists

void CPowerSupply::EnablePowerRail(bool on, unsigned long channel, unsigned int bits) {
    for (ePowerRail rail : {ePowerRailSensor, ePowerRailFocus, ePowerRailStrobe}) {
        if (!(bits & (1u << rail))) continue;
        void* list = nullptr;
        if (GetPowerRail(channel, rail, &list) && list) ForceTurnOnPowerRail(on, static_cast<sPowerRailDescr*>(list));
    }
}

void CPowerSupply::ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descr) {
    for (const sPowerRailDescr* p = descr; p && p->token != kRailEnd; ++p) {
        if (p->token >= kTokenFirst && p->token <= kTokenLast) BoardGpioSet(p->value, on);
        else CLogger::Print("Unsupported power rail token %x", p->token);
    }
}

void CPowerSupply::PowerRailMapping(const void* descr, sPowerRailInfo* info) {
    if (!info) return;
    for (auto* p = static_cast<const sPowerRailDescr*>(descr); p && p->token != kRailEnd; ++p) {
        if (p->token >= kTokenFirst && p->token <= kTokenLast)
            *railLine(info, p->token & 0xFFFF) = static_cast<uint16_t>(p->value);
        else CLogger::Print("Unsupported power rail token %x", p->token);
    }
}

// ---- scripts

uint32_t CPowerSupply::sendScript(unsigned long count, const sConfigScript* entries) {
    for (unsigned long i = 0; entries && i < count; ++i) {
        const sConfigScript& e = entries[i];
        switch (e.cmd) {
            case 0x00:
            case 0x01: break;
            case 0x11: ISP_delay(nullptr, e.value); break;
            case 0x12:
            case 0x13:
                // The sensor reset and clock maps answer offset 0 here.
                if (BoardGpioAvailable()) RegWrite32(0, e.value);
                break;
            case 0x14: BoardGpioSet(e.arg, e.value != 0); break;
            case 0xFF: return 1;
            default:
                if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "%s: unknown script cmd %x\n", Name(), e.cmd);
                break;
        }
    }
    return 1;
}

// ---- SN657095 presence

bool CPowerSupplySN657095::IsPresent(CSMBusController* bus, uint8_t* address) {
    if (!bus) return false;
    const uint8_t reg = 0;
    uint8_t id = 0;
    if (bus->Read(kAddress, &reg, 1, &id, 1, kSMBDefaultTimeout) != 0) {
        // An absent chip is an answer, not a bus error.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return false;
    }
    if (id != kIdentity) return false;
    if (address) *address = kAddress;
    return true;
}
