// CImageSensorIMX514Family: the driver the IMX514 and the IMX614 share,
// each part's values (identity, lists, fine integration, frame-length
// limit, readout windows, lens-shading grid) from its sIMX514FamilyPart.
// Its probe powers the module and reads the eight identity bytes at
// 0xFFC7; construction reads the fuse and reference bytes, and without a
// host module record runs the clock list and reads the part's 16-byte id
// (a part with one is provisioned). A configuration sends its list, the
// charge pump, the link's output level and rate and the input clock;
// streaming toggles 0x0100. Each part keeps its module data, its test
// pattern's window and its own lists.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/sensors/sensor_defects.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_secure_boot.h"

class CLPDP;
namespace imx514sifr {
template <class>
struct tIMX514FamilySifr;
}
namespace imx514exposure {
template <class>
struct tIMX514FamilyExposure;
}

struct sConnectivity;
struct sSerialLinkModel;

// A configuration's readout window in full-array coordinates and its
// digital crop.
struct sIMX514FamilyWindow {
    uint16_t x0, x1, y0, y1, cropX, cropY;
};

// What one part of the family is: its identity, its lists and the values
// its code reads.
struct sIMX514FamilyPart {
    const char* name;    // "IMX514": the part in its lines
    const char* source;  // the error lines' source
    uint32_t sensorId;
    uint8_t address, idByte;  // the bus address; the identity's first byte (its second is 0x14)
    uint32_t configs;         // at most kMaxConfigs
    uint32_t tableVersion;
    uint16_t arrayColumns;  // the line length until a configuration is set
    // The configuration banner: its prefix ("MD") and the lists' major version.
    const char* banner;
    uint32_t listVersion;
    // Revision byte 0 values (with byte 1 = 0) of a TN module; the line for
    // an unknown pair and whether it is an error line.
    uint8_t tnRevisions[4];
    uint8_t tnRevisionCount;
    const char* unknownRevision;
    bool unknownRevisionIsError;
    // 0: a record's X offset is its list's 0x015C; else the offset that
    // centres the output on this many columns.
    uint16_t centreColumns;
    const sSensorRegister* (*configList)(uint32_t index);
    const char* (*configName)(uint32_t index);
    uint32_t listWrites;
    const sSensorRegister* (*clockList)();
    uint32_t clockWrites;
    const sSensorRegister* (*masterSync)();
    uint32_t masterSyncWrites;
    const sSensorRegister* (*certificate)(bool moduleTypeTN);
    uint32_t certificateWrites;
    const uint8_t* (*defaultKey)();
    const sSerialLinkModel* link;
    const uint16_t* fineIntegration;  // pixel clocks, one per configuration
    // The longest frame the frame-length register takes (0: any), and
    // whether the second exposure's cap reads the length's low 16 bits.
    uint32_t maxFrameLines;
    bool capLow16;
    // The readout window of each configuration, and the column the defect
    // list's column 0 stands at in the first window.
    const sIMX514FamilyWindow* windows;
    const uint8_t* windowOf;
    uint16_t defectColumnBase;
    uint32_t lscColumns, lscRows, lscBytes;
    // The probe's query line, each part's own text (bus name, bus).
    const char* queryLine;
};

class CImageSensorIMX514Family : public CImageSensor, private CSensorSecureBoot::CPort {
public:
    static constexpr uint32_t kMaxConfigs = 10;
    static constexpr uint32_t kNvmBytes = 5136;  // the module image and the part's 16-byte id
    static constexpr uint32_t kUidAt = 0x1400;
    static constexpr int32_t kIntegrationMargin = 32;
    static constexpr uint16_t kNoCode = 0xFFFF;
    static constexpr uint16_t kNoPattern = 9;
    static constexpr uint32_t kLinkRates[6] = {33000, 32650, 32250, 31850, 31650, 32800};  // units of 100 kHz
    static constexpr uint32_t kLowestOverride = 4096;
    static constexpr uint32_t kChargePumpDivider = 8, kChargePumpHz = 31875000;

    CImageSensorIMX514Family(const sIMX514FamilyPart& part, const char* name, CObject* parent, CSMBusController* bus,
                             const void* module, unsigned long channel);
    ~CImageSensorIMX514Family() override = default;

    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);
    // The probe of part T (its record `T::kPart`): refused on a host module
    // record of another id or identity bytes other than the part's; a
    // refusal after the rails came up takes them down again, or the next
    // row of the probe list would raise their use counts once more.
    template <class T>
    static T* Attach(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                     unsigned long channel);

    const sIMX514FamilyPart& Part() const { return mPart; }
    uint32_t Configs() const { return mPart.configs; }
    uint32_t SensorId() const { return mPart.sensorId; }
    uint64_t IDGet() const override { return mPart.sensorId; }
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void HWReset();

    // The built-in lists into `out` (at most the part's count), and their records.
    void InitConfigList(sSensorConfigEntry* out, uint32_t count) const;
    void ParseSensorConfig(sSensorConfigEntry* entries, uint32_t count);
    uint32_t InitSettingsSet() override { return InitSettingsSet(static_cast<uint32_t>(mCurrentConfig)); }
    uint32_t InitSettingsSet(uint32_t index);
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    void InputClockFreqSet();
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t InterfaceType() const override { return 1; }
    uint16_t GetFrameCntRegAddr() const override { return 0x0018; }
    uint32_t PixFreqGet() const override { return 255000000u; }
    // The module's basic facts: only the second flag is set; a colour
    // sensor (kind 0).
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override {
        if (a) *a = 0;
        if (b) *b = 1;
        if (type) *type = 0;
        if (d) *d = 0;
    }
    bool IsStreaming() const override { return mStreaming; }
    uint32_t IsSifrOnGet() const override { return IsSifrOn(mCurrentConfig); }
    // Sets the exposure, frame length and gains, then streams.
    uint32_t StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain, uint32_t exposure2, uint32_t gain2);
    bool IsSifrOn(int32_t index) const {
        return index >= 0 && static_cast<uint32_t>(index) < mPart.configs && mSifrConfigOn[index];
    }

    // ---- exposure, digital gain, frame timing (pixel clocks, lines, 8.8 gains)
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::TotalVSizeSet;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    // The exposure first, as the capture's exposure path calls the base's slot.
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t TotalVSizeSet(uint32_t frameLength, uint32_t subFrame) override;
    uint32_t ExposureUpdate(uint32_t clocks, uint32_t clocks2) override;
    // Both exposures less the fine part, the second and the sub-frame
    // length only when both are given.
    uint32_t ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t subFrame, uint32_t clocks,
                                      uint32_t clocks2) override;
    uint32_t DigitalGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t FineIntegration(int32_t index) const;
    uint32_t FineIntegrationGet() const override { return FineIntegration(mCurrentConfig); }
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;
    uint32_t MinEITGet(int32_t index) const override;
    uint32_t MaxIntegrationTimeGet(int32_t index) const override;
    uint32_t FrameSizeRound(uint32_t lines) const override { return lines & ~1u; }
    uint32_t IntegrationTimeQuery(uint32_t t) const override { return (t + 1) & ~1u; }
    uint32_t SifrReadoutOffsetQuery(uint32_t t) const override { return (t + 1) & ~1u; }

    // ---- SIFR, readout window, regions, binning, context switch
    uint16_t SIFRRatioGet() const override { return mSifrOn ? mHdrRatio : static_cast<uint16_t>(kUnity); }
    void SifrSkipRatioSet(uint32_t ratio) override;
    uint32_t SifrSkipRatioGet() const override { return mSifrSkipRatio; }
    bool SifrOn() const { return mSifrOn; }
    uint32_t SifrLineOffset() const { return mSifrLineOffset; }
    // A configuration without a second readout has no SIFR offset: the
    // readout height there would hold its frames past their rate.
    uint32_t OffsetForSifrRDHeightGet(int32_t index) const override {
        if (index == -1) index = mCurrentConfig;
        return IsSifrOn(index) ? OffsetForSifrRDHeight(index) : 0;
    }
    uint32_t OffsetForSifrRDHeight(int32_t index) const;
    // A custom window (not on a binned configuration) or the current
    // configuration's, in steps of 8 lines; written when it changed.
    void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t start, uint16_t end, uint16_t height, bool);
    // The capture's window: rows first to last, as a custom window.
    void ReadOutSizeSet(uint16_t first, uint16_t last) override;
    uint32_t IsReadOutWindowSupported() const override { return 0; }
    uint32_t ReadoutLines() const { return mReadoutLines; }
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;
    void ThumbnailGet(uint32_t* divX, uint32_t* divY) const override;
    uint32_t NonImageDataMaxSizeGet() const override { return NonImageDataMaxSize(mCurrentConfig); }
    uint32_t NonImageDataMaxSize(int32_t index) const;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    void BinningModeSupportGet(uint32_t* supported) const override {
        if (supported) *supported = BinningSupport(mCurrentConfig);
    }
    uint32_t BinningSupport(int32_t index) const;
    uint16_t IsContextSwitchRequired(const sCImageSensorConfig* requested, sCImageSensorConfig* out) override;
    void ContextSwitch(int16_t index) override;
    void ContextSwitchStreamingSuspend() override { StreamingStop(); }
    void ContextSwitchStreamingResume() override { StreamingStart(); }
    bool ContextActive() const { return mContextActive; }
    uint32_t ChargePumpFreqGet() const override { return mChargePump == 0 ? kChargePumpHz : 0; }
    uint32_t ChargePumpFreqConfigSet(uint16_t index) override;
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    uint32_t InfoGet(void* record) override;

    // ---- gain: code 256 - 65536 / gain, at most 224 (8.0), one lower when
    // that would exceed the request; `gain` gets the gain the code gives.
    static uint32_t GainCode(uint32_t& gain);
    // The gain the code applies, which the exposure path reads.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override {
        GainCode(gain);
        return gain;
    }
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;

    // ---- link
    uint32_t FullLinkTraining() override;
    uint32_t FastLinkTraining() override { return LpdpLinkTraining(); }
    uint32_t FastLinkTraining(CLPDP* rx);
    // Full training with an AUX channel, else the receiver's fast one.
    uint32_t LpdpLinkTraining() override;
    int32_t LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data);
    int32_t LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out);
    bool AuxLess() const;
    uint32_t MipiFreqGet() const override { return MipiFreq(MipiFreqConfigCurrent()); }
    uint64_t LpdpFreqGet() const override { return LpdpFreq(MipiFreqConfigCurrent()); }
    uint32_t MipiFreq(uint32_t index) const;
    uint64_t LpdpFreq(uint32_t index) const;
    // The module build byte of the NVM (below 2: early modules).
    uint8_t ModuleBuild() const { return mModuleBuild; }
    // 0x80 | the lanes the channel's three lane groups use.
    static uint8_t LaneSetting(const sConnectivity& c);
    void SetHSOutputReg(int32_t mV);
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    uint32_t MipiFreqConfigSet(uint32_t value) override;
    uint32_t LinkFreqOverrideGet() const { return mLinkFreqOverride; }
    uint8_t AlpmEnableGet() const { return mAlpmEnable; }
    void TestPatternSet(uint32_t pattern, bool enable) override;
    // The pattern's window (0x0620-0x0626) for the current configuration.
    virtual void PatternWindowSet() = 0;
    void PendingTestPatternSet(uint16_t pattern) { mPendingTestPattern = pattern; }

    float SensorTemperatureReadTrigger() override;

    // ---- authenticated boot (with the built-in lists on a part that is
    // not provisioned)
    uint32_t SecureBootSeqSet(const void* blob, uint32_t length) override;
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t address) override {
        return mBoot.KeySet(key, keyLength, address);
    }
    uint32_t PublicKeyGet(uint8_t* out, uint32_t outLength, uint8_t* extra, uint32_t extraLength) override {
        return mBoot.KeyGet(out, outLength, extra, extraLength, mBootRequired, mDbgLevel);
    }
    uint32_t IsBootRequired() const override { return mBootRequired; }
    uint32_t Boot() override { return BootSequence(1); }
    // 1 booted (or a bus without a part), 0 failed; flag 2 leaves the
    // part's keys unread.
    uint32_t BootSequence(uint32_t flags);
    void StatusRegistersDump();
    // 0 the boot lists, 1 the frame count, 2 the id and keys, 3 the status
    // registers, 12 and 0xBEEF the configurations; anything else nothing.
    unsigned long long SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                 unsigned long long) override;
    const CSensorSecureBoot& BootLists() const { return mBoot; }

    // ---- module NVM, defects, lens shading, black level
    static constexpr uint32_t kNvmImageBytes = 5120, kMaxDefects = 500;
    using sReadoutWindow = sIMX514FamilyWindow;
    const sReadoutWindow& ReadoutWindow(int32_t index) const;
    // Reads the image page by page (or four bytes at a time), clamped to
    // its 5120 bytes; nothing while streaming, once it is read or when the
    // host gave it.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
    // Configurations 0 to the part's last; records get at most `room` entries of five halves.
    uint32_t StaticDefectTableGet(uint32_t index, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5], uint32_t room);
    uint32_t StaticDefectTableGet(uint32_t index, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*records)[5]) override {
        return StaticDefectTableGet(index, info, count, records, kMaxDefects);
    }
    uint32_t DefectCount() const { return mDefects.count; }
    const sSensorDefect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void ReadBlackLevel(int32_t* avg, int32_t* sums, bool readFirst, bool readFour, bool readSums);
    void ReadEVMBlackLevel(int32_t* avg, bool readFirst, bool readFour);
    // The capture's slots: every average and sum of the first readout, the
    // averages of the second.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    void ReadEVMBlackLevel(uint32_t* levels) const override;
    uint32_t BlackLevelClampEnable(bool on) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    uint16_t CameraBuild() const { return mCameraBuild; }
    uint8_t LscInfo() const { return mLscInfo; }

    bool ModuleTypeTN() const { return mModuleTypeTN; }
    uint8_t FuseType() const { return mFuseType; }
    bool BootRequired() const { return mBootRequired; }
    uint32_t InputClockHz() const { return mInputClockHz; }
    const uint8_t* Nvm() const { return mNvm; }

protected:
    template <class>
    friend struct tIMX514FamilyLink;
    template <class>
    friend struct tIMX514FamilyBoot;
    template <class>
    friend struct imx514sifr::tIMX514FamilySifr;
    template <class>
    friend struct imx514exposure::tIMX514FamilyExposure;
    // The frame length the part takes, and what the second exposure's cap reads of it.
    uint32_t FrameLines(uint32_t frameLength) const {
        return mPart.maxFrameLines && frameLength > mPart.maxFrameLines ? mPart.maxFrameLines : frameLength;
    }
    uint32_t CapLines(uint32_t frameLength) const { return mPart.capLow16 ? frameLength & 0xFFFF : frameLength; }
    uint64_t BootStateGet() override;
    void BootListSend(const sSensorRegister* list, uint32_t count) override { sendSensorConfig(count, list); }
    bool BootRead(uint16_t reg, uint8_t* out, uint32_t n) override { return ReadBytes(reg, out, n) == 0; }
    void ConfigTablePrint() const;
    void ReadNvmRange(uint32_t offset, uint32_t size);
    uint32_t* Dpc() {
        const auto at = reinterpret_cast<uintptr_t>(mDpcRaw);
        return reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    }
    const sConnectivity* Connectivity() const;
    const sCImageSensorConfig& Row(int32_t index) const;
    uint32_t IntegrationLines(uint32_t clocks, int32_t cap) const;
    uint32_t SifrLines(uint32_t clocks, int64_t cap) const;
    void ReadFuses();
    void ReadUniqueId();
    static uint32_t DividedClock(const sCImageSensorConfig& c);

    const sIMX514FamilyPart& mPart;
    sPowerRailInfo mRails;
    sSensorConfigEntry mTable[kMaxConfigs];
    bool mSifrConfigOn[kMaxConfigs];
    bool mStreaming, mModuleTypeTN, mBootRequired;
    uint8_t mFuseType, mFrev0, mFrev1, mAlpmEnable, mModuleBuild;
    uint16_t mGainCode, mGainCode2, mPendingTestPattern;
    int32_t mHsLevel;
    uint32_t mLinkFreqOverride, mInputClockHz;
    float mLineTimeUs;
    bool mExternalNvm;
    bool mSifrOn, mSifrSkipRatioPending, mContextActive;
    uint32_t mSifrSkipRatio, mSifrLineOffset, mCoarseMask, mReadoutLines, mBinningFactor, mMipiSaved;
    uint16_t mReadoutStart, mReadoutEnd;
    uint8_t mThumbDivX, mThumbDivY;
    CSensorSecureBoot mBoot;
    bool mNvmLoaded;
    uint16_t mCameraBuild;
    uint8_t mLscInfo;
    tSensorDefects<kMaxDefects> mDefects;
    uint32_t mWindowWords[kMaxDefects];
    uint32_t mDpcRaw[kMaxDefects + 1 + 16];  // the table, from its first 64-byte boundary
    uint8_t mNvm[kNvmBytes];

private:
    static bool Identify(const sIMX514FamilyPart& part, CSMBusController* bus, const void* module);
};

template <class T>
T* CImageSensorIMX514Family::Attach(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                    unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<T> rails(channel);
    if (!Identify(T::kPart, bus, module)) {
        rails.Down();
        return nullptr;
    }
    auto* s = new T(name, parent, bus, module, channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}
