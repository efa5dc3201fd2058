// CImageSensorIMX414: the front camera's IMX414 at 0x10 behind the serial
// link. Its probe powers the module, reads the eight identity bytes at
// 0xFFC7 and opens the NVM path; a mode resets the part, sends its list,
// the link's output level and rate and the input clock; streaming toggles
// the mode-select register.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/sensors/sensor_defects.h"
#include "camera/hardware/sensors/sensor_secure_boot.h"

struct sConnectivity;

class CImageSensorIMX414 : public CImageSensor, private CSensorSecureBoot::CPort {
public:
    static constexpr uint32_t kModes = 10;
    static constexpr uint32_t kNvmBytes = 5136;  // the module image and the part's 16-byte id
    static constexpr uint32_t kIntegrationMargin = 16;
    static constexpr uint32_t kFineIntegration = 1384;
    static constexpr uint16_t kNoCode = 0xFFFF;
    static constexpr uint16_t kNoPattern = 9;
    static constexpr uint32_t kLinkRates[5] = {27000, 26930, 25800, 26450, 25730};  // units of 200 kHz
    struct sChargePump {
        uint32_t divider, hz;
    };
    static constexpr sChargePump kChargePumps[3] = {{7, 29314285}, {8, 25650000}, {9, 22800000}};

    CImageSensorIMX414(const char* name, CObject* parent, CSMBusController* bus, const void* module);
    ~CImageSensorIMX414() override;

    static CImageSensorIMX414* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);
    static bool NVMDataAccessible(uint16_t address, CSMBusController* bus);

    uint64_t IDGet() const override;
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    void PowerOn() override;
    void PowerOff() override;
    // Power-cycles the part unless its whole NVM image has been read.
    void HWReset();

    uint32_t InitSettingsSet() override { return InitSettingsSet(static_cast<uint32_t>(mCurrentConfig)); }
    virtual uint32_t InitSettingsSet(uint32_t list);
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    void InputClockFreqSet();
    uint32_t StreamingStart() override;
    uint32_t StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain, uint32_t exposure2, uint32_t gain2);
    uint32_t StreamingStop() override;
    uint32_t InfoGet(void* record) override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t InterfaceType() const override { return 1; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }
    uint32_t PixFreqGet() const override { return 820800000u; }
    bool IsStreaming() const override { return mStreaming; }
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override;

    // ---- exposure, gains, frame timing (pixel clocks, lines, 8.8 gains)
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::TotalVSizeSet;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    uint32_t ExposureUpdate(uint32_t clocks, uint32_t clocks2) override;
    // The exposure first, as the capture's exposure path calls the base's slot.
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    uint32_t ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t subFrame, uint32_t clocks,
                                      uint32_t clocks2) override;
    static uint32_t FineIntegration(int32_t mode) { return mode >= 0 && mode < 10 ? kFineIntegration : 0; }
    uint32_t FineIntegrationGet() const override { return FineIntegration(mCurrentConfig); }
    uint32_t MinEITGet(int32_t mode) const override;
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;
    uint32_t IntegrationTimeQuery(uint32_t lines) const override { return (lines + 1) & ~1u; }
    uint32_t SifrReadoutOffsetQuery(uint32_t lines) const override { return (lines + 1) & ~1u; }
    uint32_t FrameSizeRound(uint32_t lines) const override { return lines & ~1u; }
    // 256 - 65536 / gain, at most 224 (8.0), one lower when that would
    // exceed the request; `applied` gets the gain the code gives.
    static uint32_t GainCode(uint32_t gain, uint32_t* applied = nullptr);
    // The gain the code applies, which the exposure path reads.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override {
        uint32_t applied = 0;
        GainCode(gain, &applied);
        return applied;
    }
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t DigitalGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t TotalVSizeSet(uint32_t frameLength, uint32_t subFrame) override;

    // ---- geometry and SIFR
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    uint32_t ImageDataRegionGet(int32_t mode, sSensorRect* region) const override;
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    void BinningModeSupportGet(uint32_t* supported) const override { *supported = BinningSupport(mCurrentConfig); }
    uint32_t BinningSupport(int32_t mode) const;
    static bool IsSifrMode(int32_t mode) { return mode == 4 || mode == 6; }
    uint32_t IsSifrOnGet() const override { return IsSifrMode(mCurrentConfig); }
    uint16_t SIFRRatioGet() const override { return mSifrOn ? mHdrRatio : static_cast<uint16_t>(kUnity); }
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t SifrSkipRatioGet() const override { return mSifrSkipRatio; }
    // A mode without a second readout has no SIFR offset.
    uint32_t OffsetForSifrRDHeightGet(int32_t mode) const override {
        if (mode == -1) mode = mCurrentConfig;
        return IsSifrMode(mode) ? OffsetForSifrRDHeight(mode) : 0;
    }
    uint32_t OffsetForSifrRDHeight(int32_t mode) const;
    void ThumbnailGet(uint32_t* divX, uint32_t* divY) const override;
    bool ThumbnailSize(int32_t mode, unsigned long* width, unsigned long* height) const;
    uint32_t NonImageDataMaxSizeGet() const override { return NonImageDataMaxSize(mCurrentConfig); }
    uint32_t NonImageDataMaxSize(int32_t mode) const;

    // ---- context switch, charge pump, test patterns
    void ContextSwitchStreamingSuspend() override { StreamingStop(); }
    void ContextSwitchStreamingResume() override { StreamingStart(); }
    uint32_t ContextSensorConfigGet(int16_t mode, sCImageSensorConfig* config) override;
    void ContextSwitch(int16_t mode) override;
    uint16_t ChargePumpFreqConfigGet() const override { return mChargePump; }
    uint32_t ChargePumpFreqConfigSet(uint16_t index) override;
    uint32_t ChargePumpFreqGet() const override { return ChargePumpFreq(mChargePump); }
    static uint32_t ChargePumpFreq(uint32_t index) { return index <= 2 ? kChargePumps[index].hz : 0; }
    void TestPatternSet(uint32_t pattern, bool enable) override;
    void PendingTestPatternSet(uint16_t pattern) { mPendingTestPattern = pattern; }

    // ---- link
    uint32_t FullLinkTraining() override;
    int32_t LPDPAuxRead(uint32_t dpcdAddress, uint8_t length, uint8_t* out);
    void SetHSOutputReg(int32_t mV);
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    uint32_t MipiFreqConfigSet(uint32_t value) override;
    uint32_t MipiFreqGet() const override { return MipiFreq(MipiFreqConfigCurrent()); }
    uint64_t LpdpFreqGet() const override { return LpdpFreq(MipiFreqConfigCurrent()); }
    uint32_t MipiFreq(uint32_t index) const;
    uint64_t LpdpFreq(uint32_t index) const;
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }
    uint8_t AlpmEnableGet() const { return mAlpmEnable; }
    int32_t HsOutputLevelGet() const { return mHsLevel; }

    // ---- module NVM, defects, temperature
    static constexpr uint32_t kMaxDefects = 500;
    using sDefect = sSensorDefect;
    // The ISP's packed defect table of a mode: {buffer, bytes, entries}.
    using sDefectTable = sSensorStaticDefectTable;
    // Reads the image page by page (or four bytes at a time), clamped to
    // the image's 5120 bytes; nothing while streaming or once it is read.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void LoadDefectTable();
    static void GetDerivedDefect(uint8_t type, uint8_t k, uint8_t direction, int16_t x, int16_t y, int16_t& outX,
                                 int16_t& outY);
    // Modes 0-9; records get at most `room` entries of five halves.
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5],
                                  uint32_t room);
    // The capture's slot: its callers give no room, and no mode holds more
    // records than the list's places.
    uint32_t StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count, uint16_t (*records)[5]) override {
        return StaticDefectTableGet(mode, info, count, records, kMaxDefects);
    }
    uint32_t DefectCount() const { return mDefects.count; }
    const sDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    float SensorTemperatureReadTrigger() override;
    // Lens shading: a 15 x 11 grid per colour channel, four channels.
    static constexpr uint32_t kLscColumns = 15, kLscRows = 11, kLscBytes = 660;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    // Copies the grid (re-extrapolating its edges on a version-1 module
    // with an actuator); valid when the status shows data and the checksum
    // sums to 0.
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    // Averages (clamped to +/-64) and sums of the optical-black rows.
    void ReadBlackLevel(int32_t* avg, int32_t* sums, bool readFirst, bool readFour, bool readSums);
    // The capture's slot: every average and sum.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    uint32_t BlackLevelClampEnable(bool on) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    bool SecondTable() const { return mSecondTable; }
    uint16_t CameraBuild() const { return mCameraBuild; }
    const uint16_t* OpticalCentre() const { return mOpticalCentre; }

    // ---- authenticated boot
    static constexpr uint64_t kBootedPlain = 0x210, kBootedProvisioned = 0x213;
    // Builds the certificate and patch lists from the host's blob: a
    // 32-byte header whose words 1-3 give the sections' byte lengths, then
    // the sections of {u16 register big-endian, u8 value}. Once only; a
    // blob shorter than its header announces is refused.
    uint32_t SecureBootSeqSet(const void* blob, uint32_t length) override;
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t address) override {
        return mBoot.KeySet(key, keyLength, address);
    }
    uint32_t PublicKeyGet(uint8_t* out, uint32_t outLength, uint8_t* extra, uint32_t extraLength) override {
        return mBoot.KeyGet(out, outLength, extra, extraLength, mBootRequired, mDbgLevel);
    }
    uint32_t IsBootRequired() const override { return mBootRequired; }
    uint32_t Boot() override { return BootSequence(1); }
    // 1 booted (or nothing to do), 0 failed; flag 2 leaves the part's key unread.
    virtual uint32_t BootSequence(uint32_t flags);
    virtual uint64_t GetSensorState();
    void SensorConfigUpdate(const sSensorRegister* list, uint32_t count);
    void StatusRegistersDump();
    // 0 the boot lists, 1 the frame count, 2 the id and keys, 3 the status
    // registers; anything else does nothing.
    unsigned long long SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                 unsigned long long) override;
    uint32_t BootEntryTotal() const { return mBoot.Total(); }
    uint32_t PatchCount() const { return mBoot.PatchCount(); }
    uint32_t CertCount() const { return mBoot.CertCount(); }
    uint32_t VtPatchCount() const { return mBoot.VtPatchCount(); }
    const sSensorRegister* CertList() const { return mBoot.CertList(); }
    const sSensorRegister* PatchList() const { return mBoot.PatchList(); }
    const sSensorRegister* VtPatchList() const { return mBoot.VtPatchList(); }

    bool SifrOn() const { return mSifrOn; }
    uint32_t SifrSubFrameLength() const { return mSifrSubFrameLength; }
    uint32_t InputClockHz() const { return mInputClockHz; }
    bool ContextActive() const { return mContextActive; }
    void NvmLoadedSet(bool loaded) { mNvmLoaded = loaded; }
    const uint8_t* Nvm() const { return mNvm; }

protected:
    uint32_t IntegrationLines(uint32_t clocks, uint32_t cap) const;
    const sConnectivity* Connectivity() const;
    const sCImageSensorConfig& Row(int32_t mode) const;
    void AccessCode();

    sPowerRailInfo mRails;
    bool mStreaming, mSifrOn, mNvmLoaded, mContextActive, mSecondTable;
    uint32_t mSifrSkipRatio;
    uint16_t mGainCode, mGainCode2, mPendingTestPattern;
    uint32_t mSifrSubFrameLength;
    uint32_t mMipiSaved;
    uint32_t mBinningFactor = 1;
    uint8_t mAlpmEnable, mThumbDivX, mThumbDivY;
    int32_t mHsLevel;
    uint32_t mLinkFreqOverride;
    uint32_t mInputClockHz;
    float mLineTimeUs;
    bool mExternalNvm;
    CSensorSecureBoot mBoot;
    bool mBootRequired;
    uint16_t mCameraBuild;
    uint16_t mNvmMap[32];
    uint16_t mOpticalCentre[4] = {};
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mWindowWords[kMaxDefects];
    uint32_t mDpcRaw[kMaxDefects + 1 + 16];  // the table, from its first 64-byte boundary
    uint8_t mNvm[kNvmBytes];

private:
    uint32_t* Dpc() {
        const auto at = reinterpret_cast<uintptr_t>(mDpcRaw);
        return reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    }
    void ReadNvmRange(uint32_t offset, uint32_t size);
    uint64_t BootStateGet() override { return GetSensorState(); }
    void BootListSend(const sSensorRegister* list, uint32_t count) override { sendSensorConfig(count, list); }
    bool BootRead(uint16_t reg, uint8_t* out, uint32_t n) override;
};
