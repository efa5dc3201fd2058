// The LED flash drivers: CStrobeLM3566 (one or two chips of a cool and a
// warm LED) and CStrobeLM3567 (one chip, a cool and a warm pair). An LED
// register holds the cool code in its high byte and the warm code in its
// low byte; torch codes set torch, pre-flash and flashlight currents,
// flash codes the main flash. Limits are 16.16 (mA, the main-flash maximum
// in A; a level of 0x10000 is 100 %); override words hold cool and warm in
// 8.8 (mA, amperes for the main flash), 0 for none.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/strobe_driver.h"

class CSMBusController;

class CStrobeLM356x : public CStrobeDriver {
public:
    static constexpr uint32_t kColourRows = 70, kLumaRows = 64, kCalibBytes = 12;
    static constexpr uint32_t kArm = 0xFFFE;       // SetStrobe: arm without changing the currents
    static constexpr uint32_t kBlendNone = 10000;  // a blend index past every blend point

    struct sChip {
        float torchSlope, torchOffset, flashSlope, flashOffset;
        float refCap;
        uint8_t codeMask;
        uint16_t warmScale;
    };
    struct sCalib {
        uint8_t type, valid;
        float values[4];
    };

    // Code to mA, rounded.
    uint32_t TorchToMa(uint32_t code) const;
    uint32_t FlashToMa(uint32_t code) const;
    virtual uint32_t MaToTorch(float mA) const = 0;
    virtual uint32_t MaToFlash(float mA) const = 0;
    // mA to a flash or torch code, rounded, negatives at 0 and held at the
    // chip's largest code.
    uint32_t RoundedCode(bool flash, float mA) const;

    // The colour table: rows of {CCT, flash 1, flash 2, flash register,
    // torch 1, torch 2, torch register}; 2 to 70 rows, else refused (1).
    uint32_t LEDColorParamsConfig(uint16_t minCCT, uint16_t maxCCT, uint16_t count, const void* rows) override;
    // The luminance table: rows of {current, cool, warm} in per mille;
    // 2 to 64 rows, else refused (1).
    uint32_t LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, const void* rows) override;
    // 12 bytes at least, else refused (1) and nothing changed.
    uint32_t SetLEDPerModuleCalibData(const uint8_t* bytes, unsigned long length) override;
    void SetColorMode(uint8_t mode, uint16_t value) override;
    void RegisterToNormalizedLuminance(int kind, uint32_t reg, uint16_t* out) const;
    uint32_t NormalizedLuminanceToRegister(int kind, const uint16_t* lum) const;
    uint32_t AdjustMainFlash(uint16_t ratio, uint32_t strobe) const;
    // The CCT's pre-flash (torch column) and strobe (flash column) registers.
    void MapCCT(uint16_t cct, uint32_t blend, uint32_t* pre, uint32_t* strobe) const;
    void SetCCT(uint16_t cct, uint32_t blend) override;
    // The main-to-pre-flash luminance ratio, 8.8.
    uint32_t gStrLookup(uint32_t pre, uint32_t strobe);
    uint32_t Fp2Cpre(uint8_t mode, uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint16_t budget,
                     uint32_t last) const;
    void GetWhitePointProjector(uint32_t reg, float* fraction, float* warmShare, uint32_t* type, sCalib* calib) const;
    // Cool and warm currents in mA of the whole flash (every chip, both LEDs
    // of a pair); total = cool + warm.
    void StrobeRegisterToCurrents(uint32_t reg, uint32_t* total, uint32_t* cool) const;
    // Mode 0 sets the maximum (value << 8), any other mode the level (0x100
    // is 100 %); 0 when taken, 1 when ignored.
    uint32_t LimitSet(uint32_t which, uint16_t mode, uint16_t value);
    uint32_t GetCStrMax() override { return mStrobeReg; }
    uint32_t GetCPreMax() override { return mPreReg; }
    uint32_t TorchOnGet() const override { return mTorchOn; }
    void SetLEDType(uint32_t type, uint16_t) override { mLedType = type; }
    uint32_t GetLEDType() const override { return mLedType; }
    uint32_t IsPowerOn() const override { return mPowerOn; }
    using CStrobeDriver::Info;
    void Info() const override;
    // The indicator has no light of its own here: asking for it re-runs the
    // chip's set-up, which does nothing on a chip already set up.
    void LEDIndicatorContrl(bool) override { Reset(); }
    uint32_t DurationGet() override { return mDuration[0]; }
    void DurationGet(uint32_t* first, uint32_t* second) const;
    void PreFlashRegisterSet(uint32_t reg) override { SetPreFlash(reg); }
    uint32_t PreFlashLevelLookup(uint32_t pre, uint32_t strobe) override { return gStrLookup(pre, strobe); }
    void FlashDurationGet(int32_t* a, uint32_t* b) const override {
        uint32_t first = 0;
        DurationGet(&first, b);
        if (a) *a = static_cast<int32_t>(first);
    }
    virtual void SetTorch(uint32_t reg) = 0;
    virtual void SetPreFlash(uint32_t reg) = 0;
    virtual uint32_t SetStrobeRegister(uint32_t reg) = 0;
    uint32_t SetStrobe(uint16_t led1, uint16_t led2) override {
        return SetStrobeRegister(static_cast<uint32_t>(led1) << 8 | led2);
    }
    void LEDTorchControl(uint32_t level) override;
    void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) const override { TorchCurrentsGet(cool, warm); }
    // Chips whose currents a flash sums (two LM3566 chips).
    virtual uint32_t ChipFactor() const { return 1; }
    // The register a torch level starts from.
    virtual uint32_t TorchRegister() const { return mPreReg; }
    virtual void TorchCurrentsGet(uint16_t* cool, uint16_t* warm) const = 0;
    // Four 8-bit shares of 255 of the flashlight maximum, b3 the highest.
    virtual void FlashlightLevels(uint32_t levels) = 0;
    virtual uint32_t NTCStatusGet() = 0;
    uint32_t StrobeNTCStatusGet() override { return NTCStatusGet(); }

    const sCalib& Calib() const { return mCalib; }
    uint32_t ColourCount() const { return mColourCount; }
    uint32_t LumaCount() const { return mLumaCount; }
    uint32_t Level(uint32_t which) const { return mLevel[which]; }
    void OverrideSet(uint32_t which, uint32_t word) { mOverrideWord[which] = word; }
    // The host's pre-flash and main-flash overrides: the chips' own words.
    uint32_t LEDTotalStrobeOverrideSet(uint32_t pre, uint32_t main) override {
        mOverrideWord[ePre] = pre;
        mOverrideWord[eMain] = main;
        return CStrobeDriver::LEDTotalStrobeOverrideSet(pre, main);
    }
    // The four limit setters: mode 0 the maximum, any other the level.
    uint32_t LEDPreFlashCurrentLimitSet(uint32_t mode, uint32_t value) override {
        return LimitSet(ePre, static_cast<uint16_t>(mode), static_cast<uint16_t>(value));
    }
    uint32_t LEDMainFlashCurrentLimitSet(uint32_t mode, uint32_t value) override {
        LimitSet(eMain, static_cast<uint16_t>(mode), static_cast<uint16_t>(value));
        return value & 0xFF;
    }
    uint32_t LEDTorchCurrentLimitSet(uint32_t mode, uint32_t value) override {
        return LimitSet(eTorch, static_cast<uint16_t>(mode), static_cast<uint16_t>(value));
    }
    uint32_t LEDFlashlightCurrentLimitSet(uint32_t mode, uint32_t value) override {
        return LimitSet(eLight, static_cast<uint16_t>(mode), static_cast<uint16_t>(value));
    }
    // The host's NTC and IVFM words: taken at the chip's next programming.
    void NtcEnableSet(bool on) override {
        CStrobeDriver::NtcEnableSet(on);
        mNtcEnable = on;
    }
    void NtcOverrideSet(uint32_t value) override {
        CStrobeDriver::NtcOverrideSet(value);
        mNtcOverride = value;
    }
    void IvfmOverrideSet(uint32_t value) override {
        CStrobeDriver::IvfmOverrideSet(value);
        mIvfmOverride = value;
    }
    enum : uint32_t { ePre = 0, eMain = 1, eTorch = 2, eLight = 3 };

protected:
    // The divisor of the four levels: 255, or their sum when it reaches 256.
    uint32_t FlashlightDivisor(uint32_t levels) const;
    CStrobeLM356x(const char* name, CObject* parent, CSMBusController* bus, uint16_t address, const sChip& chip,
                  unsigned long channel);
    uint32_t Write(CSMBusController* bus, uint16_t address, uint8_t reg, uint32_t value, uint32_t bytes);
    bool Read(CSMBusController* bus, uint16_t address, uint8_t reg, uint8_t* out, uint32_t bytes);
    void LoadDefaultTables(const uint16_t (*colour)[7], const uint16_t (*luma)[3], uint16_t lumaRows);
    void BoardSettingsRead();
    const uint16_t (*CalibRanges() const)[2];
    // Scale k applied to a current in mA, truncated.
    static uint32_t Scaled(float k, uint32_t mA) { return static_cast<uint32_t>(k * static_cast<float>(mA)); }
    float LevelOf(uint32_t which) const { return static_cast<float>(mLevel[which]) / 65536.0f; }
    float MaxOf(uint32_t which) const { return static_cast<float>(mMax[which]) / 65536.0f; }
    uint16_t LumaAt(uint32_t column, uint16_t current) const;
    uint16_t CurrentAt(uint32_t column, uint16_t luminance) const;

    const sChip& mChip;
    unsigned long mChannel;
    uint16_t mAddress;
    uint16_t mColour[kColourRows][7];
    uint32_t mColourCount;
    uint16_t mMinCCT, mMaxCCT, mStep;
    int32_t mFirst[2], mLast[2];  // flash, torch
    uint32_t mLastReg[2];
    uint32_t mNormaliser;
    float mRefShare[2];
    uint16_t mLuma[kLumaRows][3];
    uint32_t mLumaCount;
    uint16_t mWarmScale;
    uint32_t mMax[4], mLevel[4];
    uint32_t mOverrideWord[3];
    bool mNtcEnable;
    uint32_t mNtcOverride, mIvfmOverride, mIvfmTrips, mTriggerMode;
    uint32_t mLedType;
    sCalib mCalib;
    bool mTorchOn;
    bool mLed[4];
    uint16_t mLastTorch[2];
    uint16_t mTorchLevel;
    uint8_t mColourMode;
    uint16_t mCctEstimate;
    uint32_t mBlendEstimate;
    uint32_t mCmPre, mCmStrobe, mPreReg, mStrobeReg;
    uint32_t mDuration[2];
    sFlashStrobeSetting mBoard;
};

class CStrobeLM3566 : public CStrobeLM356x {
public:
    static constexpr uint16_t kAddress = 0x63, kAddress2 = 0x67;
    static CStrobeLM3566* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    uint64_t IDGet() const override { return 0x3566; }
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    void PowerOn() override;
    void PowerOff() override;
    uint32_t MaToTorch(float mA) const override;
    uint32_t MaToFlash(float mA) const override;
    void SetTorch(uint32_t reg) override;
    void SetPreFlash(uint32_t reg) override;
    uint32_t SetStrobeRegister(uint32_t reg) override;
    void TorchCurrentsGet(uint16_t* cool, uint16_t* warm) const override;
    void FlashlightLevels(uint32_t levels) override;
    uint32_t NTCStatusGet() override;
    uint8_t IvfmByte() const { return mIvfm; }
    uint32_t ChipFactor() const override { return mChips; }
    uint32_t ChipCount() const { return mChips; }

private:
    CStrobeLM3566(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel);
    uint8_t NtcByte(bool withOverride) const;
    void ApplyIvfmOverride(const char* op);
    void TorchSequence(uint32_t reg, bool pre);
    uint32_t WriteBoth(uint8_t reg, uint32_t value, uint32_t bytes);
    void BoardA4Setting();
    CSMBusController* mBus2;
    uint32_t mChips;
    uint8_t mNtc, mIvfm;
};

class CStrobeLM3567 : public CStrobeLM356x {
public:
    static constexpr uint16_t kAddress = 0x65;
    static CStrobeLM3567* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    uint64_t IDGet() const override { return 0x3567; }
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    void PowerOn() override;
    void PowerOff() override;
    uint32_t IsPowerOn() const override;
    uint32_t MaToTorch(float mA) const override;
    uint32_t MaToFlash(float mA) const override;
    void SetTorch(uint32_t reg) override;
    void SetPreFlash(uint32_t reg) override;
    uint32_t SetStrobeRegister(uint32_t reg) override;
    void TorchCurrentsGet(uint16_t* cool, uint16_t* warm) const override;
    void FlashlightLevels(uint32_t levels) override;
    uint32_t NTCStatusGet() override;
    void UpdateStrobeOverrides();
    uint32_t TorchRegister() const override;
    // Also keeps the result as the register a torch level starts from.
    void SetCCT(uint16_t cct, uint32_t blend) override {
        CStrobeLM356x::SetCCT(cct, blend);
        mCctTorch = mPreReg;
    }

private:
    CStrobeLM3567(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel);
    void WriteTorchCodes(uint8_t cool, uint8_t warm, uint8_t enable);
    uint8_t mEnable;
    uint32_t mCctTorch;
};
