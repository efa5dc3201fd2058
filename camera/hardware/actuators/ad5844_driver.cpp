#include "camera/hardware/actuators/ad5844_driver.h"

#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;
constexpr uint16_t kNoLine = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

bool readId(CSMBusController* bus, uint8_t address, uint8_t* low) {
    const uint8_t reg = CAutoFocusAD5844::kRegId;
    uint8_t v[2] = {};
    if (bus->Read(address, &reg, 1, v, sizeof v, kNoLimit) != 0) return false;
    *low = v[1];
    return true;
}

// A probe leaves no error behind on the bus: the failed reads it caused
// are taken back, and never more than it caused.
void undoProbeErrors(CSMBusController* bus, uint32_t before) {
    const uint32_t now = bus->ErrorCountGet();
    if (now > before) bus->ErrorCountAdd(before - now);
}

void enableLine(uint16_t line, bool on) {
    if (line != kNoLine && CSystemConfigurator::instance) CSystemConfigurator::instance->GpioSet(line, on);
}

}  // namespace

CAutoFocusAD5844* CAutoFocusAD5844::IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void*,
                                               unsigned long channel) {
    if (!bus) return nullptr;
    sPowerRailInfo rail;
    memset(&rail, 0xFF, sizeof rail);
    CPowerSupply* ps = CPowerSupply::instance;
    void* descr = nullptr;
    if (ps && ps->GetPowerRail(channel, ePowerRailFocus, &descr) && descr) ps->PowerRailMapping(descr, &rail);
    if (rail.line9 != kNoLine) {
        enableLine(rail.line9, true);
        pauseMs(2);
    }
    const uint32_t errors = bus->ErrorCountGet();
    uint8_t low = 0;
    uint8_t address = kAddress;
    bool found = false;
    if (readId(bus, kAddress, &low)) {
        found = low == 0x05;
        if (found) CLogger::Print("%s: %s AD5844 succeed!\n", name, "IsAttached");
    } else {
        undoProbeErrors(bus, errors);
        address = kStrapAddress;
        found = readId(bus, kStrapAddress, &low) && low == 0x05;
        if (found) CLogger::Print("%s: %s AD5844 succeed\n", name, "IsAttached");
    }
    if (!found) {
        undoProbeErrors(bus, errors);
        enableLine(rail.line9, false);
        return nullptr;
    }
    auto* d = new CAutoFocusAD5844(name, parent, bus, address, address == kStrapAddress);
    d->mChannel = channel;
    d->PowerRailUpdate(&rail);
    return d;
}

CAutoFocusAD5844::CAutoFocusAD5844(const char* name, CObject* parent, CSMBusController* bus, uint8_t address,
                                   bool alternate)
    : COisDevice(name, parent, alternate ? kStrapAddress : kAddress, bus),
      mAddress(alternate ? kStrapAddress : kAddress) {
    (void)address;
    ApsAvailableSet(true);
    if (Reset() != 0 && mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Init failed\n", Name());
}

// ---- bus helpers

uint32_t CAutoFocusAD5844::Queue(uint8_t reg, uint16_t value) {
    CSMBusController* bus = BusController();
    return bus ? bus->EnqueueQuickWrite(mAddress, reg, 1, value, 2, kNoLimit) : 1;
}

uint32_t CAutoFocusAD5844::Flush() {
    CSMBusController* bus = BusController();
    return bus ? bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit) : 1;
}

uint32_t CAutoFocusAD5844::WriteNow(uint8_t reg, uint16_t value) {
    CSMBusController* bus = BusController();
    const uint8_t v[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return bus ? bus->Write(mAddress, &reg, 1, v, sizeof v, kNoLimit) : 1;
}

uint32_t CAutoFocusAD5844::ReadReg(uint8_t reg, uint16_t* value) const {
    CSMBusController* bus = BusController();
    uint8_t v[2] = {};
    const uint32_t r = bus ? bus->Read(mAddress, &reg, 1, v, sizeof v, kNoLimit) : 1;
    if (r == 0) *value = static_cast<uint16_t>(v[0] << 8 | v[1]);
    return r;
}

// ---- start-up

uint32_t CAutoFocusAD5844::Reset() {
    if (!BusController()) return 0;
    Queue(kRegControl, 0x0800);
    Flush();
    uint16_t rev = 0;
    mRevision = ReadReg(kRegRevision, &rev) == 0 ? static_cast<uint8_t>(rev) : 0;
    if (mRevision == 0) {
        CLogger::Print("ERROR: deprecated hardware.  This device is not supported \n");
    } else {
        ControlRegSet();
        static const uint8_t kFixed[][3] = {{kRegStatus, 0x00, 0x00}, {kRegOisX, 0x10, 0x00}, {kRegOisY, 0x00, 0x00},
                                            {kRegAfCode, 0x10, 0x00}, {0x0E, 0x0A, 0x02},     {0x0F, 0x04, 0x0F},
                                            {0x10, 0x00, 0x18},       {0x13, 0x75, 0xD5},     {0x16, 0x73, 0xE5},
                                            {0x19, 0x01, 0x11}};
        for (const auto& w : kFixed) WriteNow(w[0], static_cast<uint16_t>(w[1] << 8 | w[2]));
        Queue(kRegOisBias, mOisBias);
        Queue(kRegApsBias, mApsCurrentBias);
        Queue(kRegAfeGain, mAfeGain);
        Queue(kRegAfeOffset, mAfeOffset);
        Queue(kRegArc, mArcImage);
        Flush();
        InnerLoopInit();
    }
    Queue(kRegHallTrim, mHallTrim);
    Flush();
    pauseMs(1);
    if (!mFocusEnabled) WriteDrive(ClampDrive(static_cast<int32_t>(mParkCode) - kZeroCurrent), true);
    if (!mApsBiasOn || !mOisBiasOn) {
        uint16_t c = 0;
        ReadReg(kRegControl, &c);
        if (!mApsBiasOn) c &= 0xEDF;
        if (!mOisBiasOn) c &= 0xF6F;
        Queue(kRegControl, c);
        Flush();
    }
    return 0;
}

uint32_t CAutoFocusAD5844::ControlRegSet(uint32_t) {
    Queue(kRegLoopControl, static_cast<uint16_t>(0x57FF | (mHallSwap ? 0x8000 : 0)));
    Queue(kRegAfCode, static_cast<uint16_t>((mDrive & 0x7FF) | (mFocusPwm << 11)));
    Queue(kRegOisX, static_cast<uint16_t>((mOisX & 0x7FF) | (mOisPwm << 11)));
    Queue(kRegOisY, static_cast<uint16_t>(mOisY & 0x7FF));
    Flush();
    mDriveDirty = mOisDirty = false;
    uint16_t control = mApsBiasOn ? 0x7BF : 0x69F;
    if (!mOisBiasOn) control &= 0x72F;
    WriteNow(kRegControl, control);
    CLogger::Print("%s: %s Sending control reg\n", Name(), "ControlRegSet");
    return 0;
}

uint32_t CAutoFocusAD5844::Start() {
    if (!BusController()) return 0;
    Queue(kRegStart, 0x00E3);
    Flush();
    for (uint32_t tries = 1; !IsDeviceActive(); ++tries) {
        pauseMs(1);
        if (tries == 2) {
            CLogger::Print("%s: %s AD5844 device inactive after %u tries\n", Name(), "Start", tries);
            return 1;
        }
    }
    return 0;
}

uint32_t CAutoFocusAD5844::IsDeviceActive() const {
    uint16_t v = 0;
    if (ReadReg(kRegControl, &v) != 0) {
        CLogger::Print("%s: %s I2C read failed\n", Name(), "IsDeviceActive");
        return 0;
    }
    return (v & 0x1FFF) != 0;
}

uint32_t CAutoFocusAD5844::GetThermalShutdownStatus() {
    uint16_t v = 0;
    ReadReg(kRegStatus, &v);
    CLogger::Print("%s: %s Status %#04x\n", Name(), "GetThermalShutdownStatus", v);
    return (v >> 6) & 1;
}

void CAutoFocusAD5844::PowerOn() {
    const uint16_t line = reinterpret_cast<const sPowerRailInfo*>(mPowerRail.bytes)->line9;
    if (line == kNoLine) return;
    enableLine(line, true);
    pauseMs(2);
}

void CAutoFocusAD5844::PowerOff() {
    enableLine(reinterpret_cast<const sPowerRailInfo*>(mPowerRail.bytes)->line9, false);
}

// ---- focus drive

uint16_t CAutoFocusAD5844::ClampCode(uint32_t code) const {
    return static_cast<uint16_t>(code < mClampLow ? mClampLow : code > mClampHigh ? mClampHigh : code);
}

uint32_t CAutoFocusAD5844::MoveToPosition(uint16_t position) { return MoveTo(position, 0); }

void CAutoFocusAD5844::MoveToPosition(uint16_t position, uint32_t fraction) { MoveTo(position, fraction & 0xFFFF); }

uint32_t CAutoFocusAD5844::MoveTo(uint16_t position, uint32_t fraction) {
    const uint64_t span = static_cast<uint32_t>(mMacro) - mInfinity + 1;
    uint32_t code = mInfinity + static_cast<uint32_t>((span * ((uint64_t{position} << 16) | fraction)) >> 24);
    mTargetCode = static_cast<uint16_t>(code);
    code = mFocusEnabled ? ClampCode(code) : mParkCode;
    mCurrentCode = static_cast<uint16_t>(code);
    mLogical = position;
    CurrentPositionSet(position);
    return WriteDrive(ClampDrive(static_cast<int32_t>(code) - kZeroCurrent), false);
}

void CAutoFocusAD5844::ApsSetRawActuatorValue(int32_t code) {
    mPendingVel = ClampDrive(code);
    WriteDrive(mPendingVel, false);
}

// The focus loop open: the drive register carries the code and the PWM
// mode.
uint32_t CAutoFocusAD5844::QueueDrive(int32_t code, bool force) {
    if (!mDriveDirty && code == mDrive && !force) return 0;
    const uint32_t r = Queue(kRegAfCode, static_cast<uint16_t>((code & 0x7FF) | (mFocusPwm << 11)));
    if (r != 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: %s: AF_CODE I2C enqueue fail, dac %u PWMMode %u", Name(), "WriteDrive",
                       static_cast<unsigned>(code & 0x7FF), mFocusPwm);
    return r;
}

// The focus loop closed: the code is the loop's target; a drive register
// left dirty (a new PWM mode) first gets zero drive in that mode.
uint32_t CAutoFocusAD5844::QueueLoopTarget(int32_t code, bool force) {
    if (mDriveDirty && Queue(kRegAfCode, static_cast<uint16_t>(mFocusPwm << 11)) != 0) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s: PWMMode %u I2C enqueue fail", Name(), "WriteDrive", mFocusPwm);
        mDriveDirty = false;
    }
    if (code == mDrive && !force) return 0;
    const uint32_t r = Queue(kRegFocusTarget, static_cast<uint16_t>(code & 0x7FF));
    if (r != 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: %s: AF_POS I2C enqueue fail, dac %u", Name(), "WriteDrive",
                       static_cast<unsigned>(code & 0x7FF));
    return r;
}

uint32_t CAutoFocusAD5844::WriteDrive(int32_t code, bool force) {
    const uint16_t arc = NextArcImage(mDrive, code);
    const bool arcChanged = arc != mArcImage;
    if (arcChanged) {
        if (Queue(kRegArc, arc) == 0) {
            mArcImage = arc;
        } else if (mDbgLevel >= kDbgLevelError) {
            CLogger::Print("%s: %s: ARC control %u I2C enqueue fail", Name(), "WriteDrive", arc);
        }
    }
    if (!mDriveDirty && code == mDrive && !force && !arcChanged) return 0;
    const uint32_t queued = mFocusLoopClosed ? QueueLoopTarget(code, force) : QueueDrive(code, force);
    if (queued != 0) return queued;
    const uint32_t r = Flush();
    if (r != 0) {
        CLogger::Print("%s: %s [%.2f ms]: I2C trigger fail! INNER %s, %8.8d afDAC 0x%03x\n", Name(), "WriteDrive",
                       IspSeconds() * 1000, mFocusLoopClosed ? "closed" : "open", static_cast<int>(code),
                       static_cast<unsigned>(code & 0x7FF));
        return r;
    }
    mDriveDirty = false;
    mDrive = code;
    return 0;
}

// ---- limits

void CAutoFocusAD5844::NativeFocusLimitsSet(uint16_t infinity, uint16_t macro) {
    mInfinity = mClampLow = infinity;
    mMacro = mClampHigh = macro;
    DacLimitsUpdate();
}

uint32_t CAutoFocusAD5844::NativeFocusLimitsGet(uint16_t* infinity, uint16_t* macro) const {
    if (infinity) *infinity = mInfinity;
    if (macro) *macro = mMacro;
    return NativeDacUnitsGet();
}

void CAutoFocusAD5844::FocusLimitsGet(uint16_t* infinity, uint16_t* macro) const {
    if (infinity) *infinity = static_cast<uint16_t>(mInfinity / 2);
    if (macro) *macro = static_cast<uint16_t>(mMacro / 2);
}

uint32_t CAutoFocusAD5844::FocusEnable(bool on, uint16_t park) {
    mFocusEnabled = on;
    mParkCode = static_cast<uint16_t>(2 * park);
    if (on) return 0;
    mCurrentCode = mParkCode;
    if (mStandbyState != eStandbyOn) WriteDrive(ClampDrive(static_cast<int32_t>(mParkCode) - kZeroCurrent), false);
    return 0;
}

// ---- the AF machine's moves

void CAutoFocusAD5844::SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* c, bool infinity) const {
    static constexpr uint32_t kStepDelayUs = 16667, kSlowStepDelayUs = 1000, kRate = 1, kLargestStep = 0xFF;
    if (c)
        *c = {{infinity ? 0xFFu : 0u, 1, kStepDelayUs, infinity ? 0u : 0xFFu, 1, kSlowStepDelayUs, 1,
               kRate | kLargestStep << 16, 0}};
}

uint32_t CAutoFocusAD5844::InfinityToStandby(uint32_t* delay) {
    if (delay) *delay = kStandbyDelay;
    if (!mFocusEnabled) {
        WriteDrive(ClampDrive(static_cast<int32_t>(mParkCode) - kZeroCurrent), false);
        Standby(true);
        return 1;
    }
    const bool atZero = mCurrentCode == kZeroCurrent;
    mCurrentCode = mTargetCode = kZeroCurrent;
    if (atZero) Standby(true);
    else WriteDrive(0, false);
    return 1;
}

uint32_t CAutoFocusAD5844::StandbyToInfinity(uint32_t* delay) {
    if (delay) *delay = kStandbyDelay;
    if (!mFocusEnabled) {
        WriteDrive(ClampDrive(static_cast<int32_t>(mParkCode) - kZeroCurrent), false);
        return 1;
    }
    if (mTargetCode == mInfinity) return 1;
    mTargetCode = mInfinity;
    mCurrentCode = ClampCode(mInfinity);
    WriteDrive(ClampDrive(static_cast<int32_t>(mCurrentCode) - kZeroCurrent), false);
    return 0;
}

uint32_t CAutoFocusAD5844::GetLogicalOLPosFromCurrentDAC() {
    const uint32_t span = static_cast<uint32_t>(mMacro) - mInfinity + 1;
    if (mMacro < mInfinity || span == 0) return 0;
    int32_t code = mDrive + kZeroCurrent;
    code = code < mInfinity ? mInfinity : code > mMacro ? mMacro : code;
    return static_cast<uint32_t>(code - mInfinity) * 256 / span;
}

// ---- standby

uint32_t CAutoFocusAD5844::EnterStandby(bool on, bool move) {
    if (!on) {
        mStandbyState = eStandbyActive;
        return 0;
    }
    if (mStandbyState == eStandbyOn) return 0;
    if (mFocusEnabled) {
        if (move && mCurrentCode != kZeroCurrent) WriteDrive(0, false);
        mCurrentCode = kZeroCurrent;
    }
    mStandbyState = eStandbyOn;
    return 0;
}

// ---- ringing control

void CAutoFocusAD5844::ArcBaseFromResonance(float hz) {
    if (!(hz > 20.0f && hz < 2000.0f)) return;  // a record's nonsense keeps the factory period
    mArcBase = static_cast<uint16_t>((static_cast<int32_t>(1.0f / (hz * 0.0000512f)) - 128) & 0xFF);
    mArcImage = static_cast<uint16_t>(mArcBase | (mArcImage & 0x300));
}

uint16_t CAutoFocusAD5844::NextArcImage(int32_t last, int32_t next) {
    if (!mArcOn) return mArcImage;
    if (mFineMove) {
        mFineMove = false;
        return (mArcImage & 0x300) ? mArcBase : mArcImage;
    }
    const int32_t d = abs(next - last);
    const uint16_t mode = d < 4 ? 1 : d < 8 ? 2 : 3;
    return ((mArcImage >> 8) & 3) != mode ? static_cast<uint16_t>(mArcBase | mode << 8) : mArcImage;
}

// New PWM modes: the focus drive is written again in its mode, the OIS X
// drive register with the OIS mode.
void CAutoFocusAD5844::SetPWM(int8_t ois, int8_t focus) {
    mOisPwm = static_cast<uint8_t>(ois & 3), mFocusPwm = static_cast<uint8_t>(focus & 3);
    mDriveDirty = true;
    ApsSetRawActuatorValue(mDrive);
    Queue(kRegOisX, static_cast<uint16_t>((mOisX & 0x7FF) | (mOisPwm << 11)));
    Flush();
    mOisDirty = false;
}

uint32_t CAutoFocusAD5844::QueueArcImage() {
    if (mStandbyState != eStandbyActive) return 0;
    const uint32_t r = Queue(kRegArc, mArcImage);
    return r != 0 ? r : Flush();
}

uint32_t CAutoFocusAD5844::ARCOnOff(bool on) {
    mArcRequest = on;
    if (!mArcModuleEnable || !on) {
        mArcImage = 0;
        mArcOn = false;
    } else if (!mArcOn) {
        mArcImage = static_cast<uint16_t>(mArcBase | 0x100);
        mArcOn = true;
    }
    return QueueArcImage();
}

uint32_t CAutoFocusAD5844::ARCModeSet(uint32_t mode) {
    if (!mArcModuleEnable || !mArcOn) return 0;
    mArcImage = static_cast<uint16_t>((mode <= 1 ? 0x100 : 0x300) | mArcBase);
    const uint32_t r = Queue(kRegArc, mArcImage);
    return r != 0 ? r : Flush();
}

uint32_t CAutoFocusAD5844::EnableAFRingingControlSet(bool on) {
    mArcModuleEnable = on;
    return ARCOnOff(mArcRequest);
}
