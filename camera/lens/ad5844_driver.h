// CAutoFocusAD5844: the AD5844 focus actuator on a module's control bus
// (16-bit registers behind an 8-bit address, values most significant byte
// first), found by its attach probe at 0x3C or, on the strap option,
// 0x1C. This share: probe, start-up, the open-loop focus drive in DAC codes
// with its clamp window, ringing control and standby.
#pragma once
#include <stdint.h>

#include "camera/device/focus_device.h"

class CAutoFocusAD5844 : public CAutoFocusDevice {
public:
    static constexpr uint8_t kAddress = 0x3C, kStrapAddress = 0x1C;
    static constexpr uint16_t kIdentification = 0x5844;
    static constexpr uint8_t kRegId = 0x00, kRegRevision = 0x01, kRegControl = 0x02, kRegStart = 0x03,
                             kRegOisX = 0x04, kRegOisY = 0x05, kRegAfCode = 0x06, kRegHallTrim = 0x0A,
                             kRegAfeOffset = 0x0B, kRegOisBias = 0x0C, kRegApsBias = 0x0D, kRegAfeGain = 0x11,
                             kRegArc = 0x12, kRegLoopControl = 0x56, kRegStatus = 0xFF;
    static constexpr float kMaPerCode = 0.14655593f;
    static constexpr int kDriveLimit = 1023;
    static constexpr uint16_t kZeroCurrent = 1024;

    static CAutoFocusAD5844* IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                        const void* sensorInfo, unsigned long channel);
    CAutoFocusAD5844(const char* name, CObject* parent, CSMBusController* bus, uint8_t address, bool alternate);

    uint64_t IDGet() const override { return kIdentification; }
    using CAutoFocusDevice::Info;
    void Info() const override;
    uint32_t Reset() override;
    uint32_t Start() override;
    uint32_t ControlRegSet(uint32_t = 0) override;
    uint32_t Standby(bool on) override { return EnterStandby(on, true); }
    uint32_t StandbySkipMove(bool on) override { return EnterStandby(on, false); }
    void PowerOn() override;
    void PowerOff() override;
    uint32_t GetThermalShutdownStatus() override;
    uint32_t IsDeviceActive() const override;
    uint32_t MoveToPosition(uint16_t position) override;
    void FocusLimitsSet(uint16_t infinity, uint16_t macro) override {
        NativeFocusLimitsSet(static_cast<uint16_t>(2 * infinity), static_cast<uint16_t>(2 * macro));
    }
    void FocusLimitsGet(uint16_t* infinity, uint16_t* macro) const override;
    void NativeFocusLimitsSet(uint16_t infinity, uint16_t macro) override;
    uint32_t NativeFocusLimitsGet(uint16_t* infinity, uint16_t* macro) const override;
    uint32_t NativeDacUnitsGet() const override { return 11; }
    uint32_t SettlingTimeGet() const override { return 30000; }
    uint32_t ARCOnOff(bool on) override;
    uint32_t ARCModeSet(uint32_t mode) override;
    uint32_t EnableAFRingingControlSet(bool on) override;
    void EnableAFRingingControlGet(uint8_t* on) const override {
        if (on) *on = mArcModuleEnable ? 1 : 0;
    }
    float GetAFCurrent() override { return static_cast<float>(mDrive) * kMaPerCode; }
    void ApsSetRawActuatorValue(int32_t code) override;
    void APSGetRawActuatorValue(int32_t* code) override {
        if (code) *code = mDrive;
    }

    uint8_t RevisionGet() const { return mRevision; }
    uint16_t ArcImageGet() const { return mArcImage; }
    uint16_t CurrentCodeGet() const { return mCurrentCode; }
    int32_t DriveGet() const { return mDrive; }
    uint32_t FocusEnable(bool on) override {
        FocusEnable(on, static_cast<uint16_t>(mParkCode / 2));
        return 0;
    }
    void FocusEnable(bool on, uint16_t park);
    unsigned long ChannelNumberGet() const { return mChannel; }
    // The ringing base period from the focus resonance (Hz).
    void ArcBaseFromResonance(float hz);

private:
    uint32_t EnterStandby(bool on, bool move);
    uint32_t WriteDrive(int32_t code, bool force);
    uint16_t NextArcImage(int32_t last, int32_t next);
    uint32_t Queue(uint8_t reg, uint16_t value);
    uint32_t Flush();
    uint32_t WriteNow(uint8_t reg, uint16_t value);
    uint32_t ReadReg(uint8_t reg, uint16_t* value) const;
    uint32_t QueueArcImage();
    static int32_t ClampDrive(int32_t c) { return c < -kDriveLimit ? -kDriveLimit : c > kDriveLimit ? kDriveLimit : c; }
    uint16_t ClampCode(uint32_t code) const;

    uint8_t mAddress;
    unsigned long mChannel = 0;
    bool mFocusEnabled = true;
    uint16_t mParkCode = kZeroCurrent;
    uint16_t mInfinity = 0, mMacro = 0x7FF;
    uint16_t mClampLow = 0, mClampHigh = 0x7FF;
    uint16_t mTargetCode = kZeroCurrent, mCurrentCode = kZeroCurrent;
    int32_t mDrive = 0;
    uint16_t mLogical = 0;
    uint8_t mFocusPwm = 2, mOisPwm = 2;
    bool mDriveDirty = false, mOisDirty = false;
    bool mArcModuleEnable = false, mArcOn = false, mArcRequest = false, mFineMove = false;
    uint16_t mArcBase = 0x9F, mArcImage = 0x019F;
    bool mApsBiasOn = true, mOisBiasOn = true;
    uint8_t mRevision = 0;
    uint16_t mAfeGain = 0x06E4, mApsCurrentBias = 0x0C0C, mOisBias = 0x2121, mAfeOffset = 0;
    uint16_t mHallTrim = 0;
    int16_t mOisX = 0, mOisY = 0;
    bool mHallSwap = false;
};
