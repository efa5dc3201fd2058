// CStrobeDriver: the base of the camera's light-source drivers (flash,
// torch, projectors, flood illuminators). The base answers the emitter
// operations with harmless defaults and keeps what every driver shares:
// the strobe currents and their override, the current-limit words, the
// turn-on permission and its watchdog, and the external-flash parameters.
// CGPIODriver: the interface of a GPIO source (the ISP's lines and the
// expanders on the control buses); its defaults answer 0 for success and
// 1 for "not supported by this source".
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/device/projector_records.h"

struct sExternalFlashParams {
    uint64_t word0;
    // Two 16-bit values, logged as extF (low half) and intF (high half). The constructor's default
    // 0x09600708 unpacks to extF 1800 and intF 2400.
    uint32_t word1;
};

// Byte arrays only, so the 18 bytes have no padding and can be copied to or from a raw block at
// any alignment.
struct sPerModuleLEDCalibData {
    uint8_t header[2];
    uint8_t data[16];
};

// The operations keep the interface's slot order after the peripheral's 24;
// Reset, Standby, PowerOff, SetStrobe and DurationGet are the drivers'.
class CStrobeDriver : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kUnity = 0x10000;  // 1.0 in 16.16
    // Compare against eAllowed by name: eLockedDown is -1, so a plain nonzero test would take a
    // locked-down driver for an allowed one.
    enum ePermission : int32_t { eLockedDown = -1, eDenied = 0, eAllowed = 1 };

    // The definition ignores registerBase; name, parent, id and bus go on to the peripheral base.
    // A new driver starts with zero currents, limits at 1.0, permission denied and the watchdog
    // off, so AllowOn has to come before Permission() reads eAllowed.
    CStrobeDriver(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint16_t id);

    void PowerRailUpdate(const sPowerRailInfo* rail) override { mPowerRail.Store(rail); }  // 21
    // Pure here, like SetStrobe and DurationGet, so a concrete driver can't be built without its
    // own way to turn the light off.
    void PowerOff() override = 0;                                                          // 23
    virtual void SetColorMode(uint8_t, uint16_t) {}                                        // 24
    virtual void SetCCT(uint16_t, uint32_t) {}                      // 25: colour temperature, blend
    virtual uint32_t GetCStrMax() { return 0; }                     // 26
    virtual uint32_t GetCPreMax() { return 0; }                     // 27
    virtual uint32_t Fp2Cpre(uint32_t) { return 0; }                // 28
    virtual uint32_t gStrLookup(uint32_t) { return 0; }             // 29
    virtual uint32_t AdjustMainFlash(uint32_t) { return 0; }        // 30
    virtual void SetTorch(uint16_t, uint16_t) {}                    // 31
    virtual void SetPreFlash(uint16_t, uint16_t) {}                 // 32
    virtual uint32_t SetStrobe(uint16_t led1, uint16_t led2) = 0;   // 33
    virtual void QuickBoot() {}                                     // 34
    virtual uint32_t DurationGet() = 0;                             // 35
    virtual void LEDIndicatorContrl(bool) {}                        // 36
    virtual void LEDTorchControl(uint32_t) {}                       // 37: the torch level, 0 off
    virtual void LEDIndividualFlashlightControl(uint32_t, bool) {}  // 38
    // The base has no register scale to convert with, so it ignores the register and reports zero
    // for both LEDs.
    virtual void LEDConvertStrobeRegisterToCurrents(uint32_t, uint16_t* led1, uint16_t* led2) const {  // 39
        clearPair(led1, led2);
    }
    virtual void LEDTorchCurrentsGet(uint16_t* led1, uint16_t* led2) const { clearPair(led1, led2); }  // 40
    virtual uint32_t StrobeNTCStatusGet() { return 0; }                                                // 41
    virtual void SetLEDType(uint32_t, uint16_t) {}     // 42: the LED kind the configurator found (eFlashLEDType)
    virtual uint32_t GetLEDType() const { return 0; }  // 43
    virtual void GetWhitePointProjector(float* x, float* y) const {  // 44
        if (x) *x = 0;
        if (y) *y = 0;
    }
    virtual uint32_t GetProjectorDefaultLUT(void*) { return 0; }  // 45
    virtual void Reserved46() {}
    // The base takes no mode and answers 1. The two overloads share a name, so a driver that
    // overrides just one hides the other from calls made through its own type; calls through
    // CStrobeDriver still see both.
    virtual uint32_t ProjectorModeControl(const uint8_t*) { return 1; }  // 47: a 72-byte mode
    // 48: strobe type, value, level, duration (us), the status block
    virtual uint32_t ProjectorModeControl(uint32_t, uint32_t, uint32_t, uint32_t, void*) { return 1; }
    virtual uint32_t TorchOnGet() const { return 0; }  // 49
    virtual void Reserved50() {}
    virtual uint32_t ISRReady() { return 0; }                                        // 51
    // All ones rather than 0, so the default can't be mistaken for a status with no bits set.
    virtual uint32_t InterruptCheck() { return 0xFFFFFFFF; }                         // 52
    virtual uint32_t GetProjectorErrors(ProjectorError*) { return 1; }               // 53
    virtual uint32_t LEDPreFlashCurrentLimitSet(uint32_t, uint32_t) { return 0; }    // 54
    // Takes the limit in 1/256 and stores it as 16.16. LED 0 also resets the second limit to 1.0,
    // while any other LED number changes the second limit alone, and only for limits above 16.
    virtual uint32_t LEDMainFlashCurrentLimitSet(uint32_t led, uint32_t limit);      // 55
    virtual uint32_t LEDTorchCurrentLimitSet(uint32_t, uint32_t) { return 0; }       // 56
    virtual uint32_t LEDFlashlightCurrentLimitSet(uint32_t, uint32_t) { return 0; }  // 57
    // Only word1 decides whether StrobeCurrentGet uses the override; writing it as 0 brings the
    // recorded currents back. word0 is stored but plays no part in that choice.
    virtual uint32_t LEDTotalStrobeOverrideSet(uint32_t word0, uint32_t word1);      // 58
    virtual uint32_t GetPrimaryPulseWidth() { return 0; }                            // 59
    virtual uint32_t GetProjectorSpec(void*) { return 1; }                           // 60
    virtual uint32_t IsPDECompatible(uint32_t* a, uint32_t* b) const {               // 61
        if (a) *a = 0;
        if (b) *b = 0;
        return 0;
    }
    virtual uint32_t ProjectorTemperatureReadGet(sProjectorTemperature*) { return 0; }  // 62
    // The colour table (CCT range, rows) and the luminance table (warm
    // scale, rows); 0 taken.
    virtual uint32_t LEDColorParamsConfig(uint16_t, uint16_t, uint16_t, const void*) { return 0; }  // 63
    virtual uint32_t LEDLumaParamsConfig(uint16_t, uint16_t, const void*) { return 0; }             // 64
    // The base sets mPowerOn to 0 at construction and doesn't update it afterwards, so a driver
    // has to maintain it in its own power sequence for this answer to follow the hardware.
    virtual uint32_t IsPowerOn() const { return mPowerOn; }                                         // 65
    virtual void FlagSet(bool on) { mFlag = on ? 1 : 0; }                                           // 66
    virtual void Value67Set(uint32_t v) { mValues[0] = v; }
    virtual void Value68Set(uint32_t v) { mValues[1] = v; }
    virtual void Value69Set(uint32_t v) { mValues[2] = v; }
    virtual void SetDebugEntry(uint32_t, uint32_t) {}  // 70
    virtual uint32_t Value71Get() const { return mValue71; }
    // Any LED other than 0 reads the second slot, matching the setter. The result is 16.16, not
    // the setter's unit: a limit set as 128 reads back as 32768.
    virtual uint32_t MainFlashCurrentLimitGet(uint32_t led) const { return led ? mMainLimit[1] : mMainLimit[0]; }  // 72
    virtual uint32_t StrobeErrorCountGet() const { return mStrobeErrors; }                                         // 73
    virtual uint32_t ValidateConfig() { return 0; }                                                                // 74
    virtual uint32_t ValidateGenuine() { return 0; }                                                               // 75
    virtual uint32_t RecoverESDFault() { return 0; }                                                               // 76
    virtual uint32_t NVMDataGet(uint32_t, uint8_t*, uint32_t) { return 0; }                                        // 77
    virtual void SetCalCurrents(const void*) {}                                                                    // 78
    virtual void SetDirizSN(const void*) {}                                                                        // 79
    virtual void SetRivaraParams(const void*, uint32_t) {}                                  // 80: bytes, length
    // The base discards the bytes yet still returns 0. A driver with calibration data overrides
    // this and fills mLedCalibration, which the getter below then copies out; until then the
    // getter gives zeros.
    virtual uint32_t SetLEDPerModuleCalibData(const uint8_t*, unsigned long) { return 0; }  // 81
    virtual void GetLEDPerModuleCalibData(sPerModuleLEDCalibData* data) const {             // 82
        if (data) *data = mLedCalibration;
    }
    // This and the next two change only mPermission and switch nothing off. A driver therefore has
    // to consult Permission() before lighting, or override them to act on the LED. After LockDown,
    // AllowOn and DenyOn both leave the state at -1.
    virtual void LockDown();                                             // 83
    virtual void AllowOn();                                              // 84
    virtual void DenyOn();                                               // 85
    // Restarts the count from the present time code; it has to be called again within each
    // interval to keep WDTExpired at 0.
    virtual void ResetWDTimer();                                         // 86
    // An interval of 0 disables the watchdog. Any call also restarts the count, so a new interval
    // is never measured from an old start.
    virtual void SetWDTInterval(uint32_t ms);                            // 87
    // Polled, not latched: it answers 1 only once more than the interval has passed, goes back to
    // 0 after ResetWDTimer, and leaves the permission alone. Whoever polls it has to turn the
    // light off.
    virtual uint32_t WDTExpired();                                       // 88
    // Answers 1 and leaves the buffer untouched, so the result has to be checked before the string
    // is read.
    virtual uint32_t GetSerialNumberString(char*, size_t) { return 1; }  // 89
    virtual void SetErrorRecovery(bool) {}                               // 90
    virtual uint32_t GetProjectorStatus() { return 0xFFFFFFFF; }         // 91
    virtual uint32_t Reserved92() { return 0; }
    virtual uint32_t ProjectorIsFiring() { return 0; }    // 93
    virtual uint32_t EnterProtectionMode() { return 0; }  // 94
    virtual uint32_t Reserved95() { return 0; }
    virtual uint32_t Reserved96() { return 0; }
    virtual uint32_t ProjectorState() { return 0; }                             // 97
    virtual uint32_t StrobePulseCountGet() { return 0; }                        // 98
    virtual uint32_t ChangeOTPPage(uint32_t) { return 0; }                      // 99
    virtual uint32_t EnableTestMode(bool) { return 0; }                         // 100
    virtual void ReloadStrobeSN() {}                                            // 101
    virtual uint32_t TofSetLaserIntensity(uint32_t) { return 1; }               // 102
    // The default writes nothing through the pointer; its 1 tells the caller that no intensity was
    // delivered.
    virtual uint32_t TofGetLaserIntensity(uint32_t*) { return 1; }              // 103
    virtual uint32_t TofSetLaserIntensityScale(float) { return 1; }             // 104
    virtual uint32_t TofSetBankLaserIntensity(uint8_t, uint32_t) { return 1; }  // 105
    virtual uint32_t TofGetProjectorCompliance(uint32_t*) { return 1; }         // 106
    virtual void Value107Set(uint32_t v) { mValue107 = v; }
    virtual uint32_t Value107Get() const { return mValue107; }                    // 108
    // The pointer is only kept and handed back. This class neither reads through it nor frees it,
    // so its target stays the caller's to manage.
    virtual void PointerSet(void* p) { mPointer = p; }                            // 109
    virtual void* PointerGet() const { return mPointer; }                         // 110
    virtual void Resume() {}                                                      // 111
    // Leaves the float as it was even though it returns 0, so a caller should give it a value
    // beforehand.
    virtual uint32_t MiscOutputParamGet(uint32_t, float*, uint8_t) { return 0; }  // 112
    virtual uint32_t GetFloodCurrentRatioByTemperature(float) { return 255; }     // 113
    virtual uint32_t SetFloodTempLimit(float) { return 0xFFFFFFFF; }              // 114
    virtual uint32_t GetFloodTempLimit(float*) { return 0; }                      // 115
    // A null pointer keeps the parameters already held; otherwise the whole struct is replaced, so
    // to change one half of word1, read the struct first and write it back.
    virtual void SetExtFlashParams(const sExternalFlashParams* params);           // 116
    virtual void GetExtFlashParams(sExternalFlashParams* params);                 // 117
    virtual uint32_t QuickReset() { return 1; }                                   // 118
    virtual void Value119Set(uint32_t v) { mValue119 = v; }
    virtual uint32_t GetProjectorRes() { return 0; }  // 120

    // What the flash sequence asks beyond the slots: the preflash lit at a
    // strobe register, the main-to-preflash level of two registers (8.8),
    // and the cool-off's duty pair (a = -1: none).
    virtual void PreFlashRegisterSet(uint32_t) {}
    // 256 is 1.0 in 8.8, so without a driver's table the main flash and the preflash count as
    // equally bright.
    virtual uint32_t PreFlashLevelLookup(uint32_t, uint32_t) { return 256; }
    virtual void FlashDurationGet(int32_t* a, uint32_t* b) const {
        if (a) *a = -1;
        if (b) *b = 0;
    }
    // The structured-light projector's own driver, where this is one (the
    // LED type alone is the host's to set on some strobes).
    virtual class CStrobeVozidi* StructuredLightProjector() { return nullptr; }
    // The host's debug words: the NTC enable, the NTC and IVFM threshold
    // overrides (0 none) and the transmit-pin force disable, kept here for
    // the chips that use them (theirs override); the debug entry as the
    // driver holds it (none here).
    virtual void NtcEnableSet(bool on) { mNtcEnableWord = on; }
    virtual void NtcOverrideSet(uint32_t value) { mNtcOverrideWord = value; }
    virtual void IvfmOverrideSet(uint32_t value) { mIvfmOverrideWord = value; }
    virtual void TxPinForceDisableSet(uint32_t value) { mTxPinForceDisable = value; }
    virtual uint32_t DebugEntryGet() const { return 0; }
    bool NtcEnableGet() const { return mNtcEnableWord; }
    uint32_t NtcOverrideGet() const { return mNtcOverrideWord; }
    uint32_t IvfmOverrideGet() const { return mIvfmOverrideWord; }
    uint32_t TxPinForceDisableGet() const { return mTxPinForceDisable; }

    int32_t Permission() const { return mPermission; }
    // Records the pair for StrobeCurrentGet and drives no LED; lighting is SetStrobe's work, in
    // the driver.
    void StrobeCurrentSet(uint16_t led1, uint16_t led2);
    // Gives the override's currents while one is set, otherwise the recorded pair. Either pointer
    // may be null when only one LED matters.
    void StrobeCurrentGet(uint16_t* led1, uint16_t* led2) const;
    // Stays 0 until a driver writes its estimate to mPreFlashCCT; the base computes none.
    uint32_t PreFlashCCTEstimateGet() const { return mPreFlashCCT; }

    // One copy for the whole program, not one for each LED driver: a change made for one driver is
    // seen by the others.
    static uint32_t strobe_hi_period_frames;

protected:
    // Null pointers are skipped, so the defaults built on it accept a caller that wants only one
    // of the two values.
    static void clearPair(uint16_t* a, uint16_t* b) {
        if (a) *a = 0;
        if (b) *b = 0;
    }

    // The override doesn't touch these, so the last recorded pair reappears when it is cleared.
    uint16_t mCurrent[2];
    uint16_t mValue100;
    // 16.16, like the main, torch and flashlight limits. The base's setters for the preflash,
    // torch and flashlight limits drop their arguments, so those stay at 1.0 unless a driver
    // writes them.
    uint32_t mPreFlashLimit;
    uint32_t mMainLimit[2];
    uint32_t mTorchLimit, mFlashlightLimit;
    uint16_t mValues50[2];
    // The two halves of the second word are added together before the currents are derived, so
    // 0x00800000 and 0x00400040 give the same result.
    uint32_t mOverride[2];
    uint32_t mPowerOn;
    uint8_t mFlag;
    uint32_t mValues[3];
    uint32_t mStrobeErrors;
    uint32_t mValue71;
    int32_t mPermission;
    // ISP time code of the last restart. It means nothing while the interval is 0, as WDTExpired
    // tests the interval first.
    uint64_t mWDTReset;
    uint64_t mWDTInterval;  // ISP time-code ticks; 0 disables the watchdog
    uint32_t mValue119;
    uint32_t mWordUnity;
    sPerModuleLEDCalibData mLedCalibration;
    uint32_t mValue107;
    sPowerRailRecord mPowerRail;
    void* mPointer;
    uint32_t mPreFlashCCT;
    sExternalFlashParams mExtFlash;
    // Set here because the constructor's list leaves these four out: NTC starts enabled, with no
    // override and no forced pin.
    bool mNtcEnableWord = true;
    uint32_t mNtcOverrideWord = 0, mIvfmOverrideWord = 0, mTxPinForceDisable = 0;
};

// A source has to supply at least GpioSet and GpioRead; the other operations declared here have
// defaults, so a simple one needs little more. Lines are numbered from 0, and the count is fixed
// at construction.
class CGPIODriver : public CDeviceDriverPeripheral {
public:
    CGPIODriver(const char* name, CObject* parent, uint64_t id, uint16_t lines);
    // The form without an argument forwards to the virtual one with false, so a source that
    // overrides Reset(bool) serves both. Overriding only one of them hides the other name in that
    // class.
    uint32_t Reset() override { return Reset(false); }
    uint32_t Standby(bool) override { return 0; }
    virtual uint32_t RegisterReadHook() { return 0; }
    // Same forwarding as Reset: a source's set-up belongs in the bool form, which both calls
    // reach.
    virtual uint32_t Initialize() { return Initialize(false); }
    virtual uint32_t Initialize(bool) { return 0; }
    virtual uint32_t DeInitialize() { return 0; }
    virtual uint32_t Reset(bool) { return 0; }
    virtual uint32_t Configure(uint32_t, uint32_t, uint8_t) { return 0; }
    // Falls through to Configure, so a source overrides this only if its lines need different
    // handling from its general settings.
    virtual uint32_t ConfigureLine(uint32_t line, uint32_t attrib, uint8_t value) {
        return Configure(line, attrib, value);
    }
    virtual uint32_t PowerOnOffSlotConfigure(uint32_t, uint32_t) { return 1; }
    virtual uint32_t PowerOnOffSlotTimingConfigure(uint32_t, uint32_t) { return 1; }
    virtual uint32_t ClockConfigure(uint32_t, bool, uint32_t) { return 1; }
    virtual uint32_t LineCountGet() const { return mLines; }
    // With 16 lines, 0 to 15 are valid and 16 is not; a source built with 0 lines accepts none.
    virtual uint32_t IsValidLine(uint32_t line) const { return line < mLines ? 1 : 0; }
    // Nothing in the base checks the line before this or GpioRead is called, so the range test
    // falls to the caller or the source.
    virtual uint32_t GpioSet(uint32_t line, bool value) = 0;
    virtual uint32_t GpioSetHiZ(uint32_t) { return 0; }
    virtual uint32_t GpioRead(uint32_t line) = 0;
    virtual uint32_t SetVoltage(uint32_t, int) { return 0; }
    virtual float GetOutputs(uint32_t, bool) { return 0; }
    // Returns 0 and leaves both references as they were.
    virtual uint32_t GetAdcChannel(uint32_t, int&, int&) { return 0; }
    // The base doesn't keep the address, so after the answer 1 nothing here will ever write to it.
    virtual uint32_t GpioInterruptRegister(uint32_t, volatile unsigned long*) { return 1; }
    virtual uint32_t GpioInterruptUnregister(uint32_t, volatile unsigned long*) { return 1; }
    virtual uint32_t GpioInterruptClear(uint32_t) { return 1; }
    virtual uint32_t BuckConfigure(uint32_t, uint32_t, uint8_t) { return 1; }

private:
    uint64_t mWord;
    uint8_t mValue;
    uint16_t mLines;
};
