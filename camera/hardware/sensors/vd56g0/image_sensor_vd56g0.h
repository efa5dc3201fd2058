// The VD56G0 infrared sensor at 0x18 (1104 x 1312 from a 162 MHz pixel
// clock) and its silicon revisions: A0 and A4 carry their firmware in
// their init settings and have no boot; B0, B2 and BA start from a boot
// ROM and take a clock block, a certificate, a patch and a final block
// (built in, or the host's for a provisioned part), optionally a key
// exchange, then enter standby (state 7) and stream on command.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_host_keys.h"
#include "framework/core/ruz_lock.h"

class CImageSensorVD56G0 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x18;
    static constexpr uint32_t kId = 0xD56, kModes = 3, kClockEntries = 13, kChargePumps = 3, kPatterns = 8;
    static constexpr uint32_t kLineLength = 1368, kFrameLength = 1972, kPixelClock = 162000000;
    static constexpr uint32_t kExposureMargin = 200, kNvmBytes = 1024, kKeyBytes = vd56g0::sHostKeys::kKeyBytes,
                              kKdfBytes = vd56g0::sHostKeys::kKdfBytes;
    static constexpr uint32_t kPdpGainAt = 567, kPdpParamsAt = 951;
    enum eRevision : uint32_t { eA0, eA4, eB0, eB2, eBA, eG2 };  // eG2: the VD56G2's serial-link variant
    // Boot flags: stop after the key exchange; skip the host part of it;
    // read the sensor's key (and dump nothing on failure).
    static constexpr uint32_t kBootPartial = 1, kBootNoHostKey = 2, kBootReadKey = 4;

    // The revision class for the identity bytes (device id high, low,
    // major, minor), the VD56G2's driver for its identity, or null with the
    // log line that refuses them; a module record naming another sensor
    // gives null without bus traffic.
    static CImageSensor* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                    uint8_t config, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    // The class the identity selects (false: none), without a bus.
    static bool RevisionOf(const uint8_t id[4], eRevision* revision);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    CImageSensorVD56G0(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel, eRevision revision, uint16_t revisionWord);
    ~CImageSensorVD56G0() override;

    eRevision Revision() const { return mRevision; }
    uint64_t IDGet() const override { return kId; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    uint32_t Reset() override;
    // true: the stop command while streaming (1 otherwise); false: the
    // start command again while the streaming flag is set.
    uint32_t Standby(bool on) override;

    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    // Reads the NVM and fills the module information from its layout.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    // Boots to read the key-less NVM window in 64-byte chunks; the loaded
    // flag only for a whole 1024-byte read. The status poll is bounded.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    const uint8_t* Nvm() const { return mNvm; }
    // 9 x 9 (324 bytes) from shading revision 2, 9 x 11 (396) below it for
    // builds under 0x50; otherwise the outputs are left alone.
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;
    uint32_t LscRevision() const;
    // Boots (configuration 2 with the host key exchange, the others
    // without); 1 when the boot fails or the index has no row.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    using CImageSensor::StreamingStart;
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    bool IsStreaming() const override { return mStreaming; }
    float FrameTimeGet() const override { return mFrameTime; }

    using CImageSensor::ExposureTimeUpdate;
    uint32_t ExposureTimeUpdate(uint32_t microseconds) override;
    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t SensorShutterValueQuery(uint32_t clocks) const override;
    uint16_t Coarse() const { return mCoarse; }

    uint32_t SensorAnalogGainQuery(uint32_t gain) override { return GainCode(gain); }
    static uint32_t GainCode(uint32_t gain);
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t gain) override;

    // An index above 7 refused; false while streaming writes 0x012E = 0.
    void TestPatternSet(uint32_t pattern, bool on) override;
    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t MipiFreqGet() const override;
    static uint32_t ClockFrequency(uint32_t index);
    uint32_t PixFreqGet() const override { return kPixelClock; }
    uint32_t ChargePumpFreqConfigSet(uint16_t index) override;
    uint32_t ChargePumpFreqGet() const override;
    using CImageSensor::SensorTemperatureReadTrigger;
    float SensorTemperatureReadTrigger() override;
    uint32_t InfoGet(void* record) override;
    // The second flag, sensor type 1 (infrared) and phase detection.
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* pdaf) const override {
        if (a) *a = 0;
        if (b) *b = 1;
        if (type) *type = 1;
        if (pdaf) *pdaf = 1;
    }
    uint32_t LatchPointLineCountGet() override { return 9; }
    uint32_t ValidateConfig() override;
    uint32_t GetFrameCount() override;
    uint32_t GetProjectVer() const override { return static_cast<uint32_t>(static_cast<int8_t>(mChipStatus >> 8)); }

    // Queues 0x0140 by init index and 0x0124 with the misc byte (bit 0
    // under sync mode 2).
    void ApplyMiscSettings(uint32_t index);
    // Stream-mode byte (c & 3 for 0/16), misc byte, sync modes, charge pump.
    // SpecialFn(2, kKeyReportCommand) prints the sensor's key and check
    // values, (2, kKeySelfTestCommand) takes the sensor's key as host key
    // under a fixed nonce; (kStatusDumpCommand) dumps the status registers.
    static constexpr unsigned long long kKeyReportCommand = 0x4B455952, kKeySelfTestCommand = 0x4B455954,
                                        kStatusDumpCommand = 0x44554D50;
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    void StatusRegistersDump();

    // ---- authenticated boot (B revisions; A0 and A4 answer 0)
    uint32_t BootSequence(uint32_t flags);
    uint32_t Preboot();
    uint32_t SensorClockInit();
    uint16_t QueryBootStatus(uint32_t step);
    void BootSeqLoad();
    uint32_t PublicKeyExchange(uint32_t flags);
    void KDF_HMACBoot();
    uint32_t SecureStreamingStart();
    uint32_t SecureBootSeqSet(const void* sequence, uint32_t length) override;
    // Key of 56 bytes stored; a non-zero nonce kept; data of 1-32 bytes as
    // the key-derivation input. Longer data is refused (1), nothing kept.
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce) override;
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce, const uint8_t* data,
                          uint32_t dataLength);
    uint32_t PublicKeyGet(uint8_t* key, uint32_t capacity, uint8_t* status, uint32_t statusLength) override;
    // Type 0: the stream nonce. 1 for every type.
    uint32_t EmbeddedDataSet(uint32_t type, const void* data, uint32_t length);
    uint32_t Boot() override;
    bool IsBootDone() const { return mBooted; }
    uint32_t ChipStatus() const { return mChipStatus; }
    bool Provisioned() const { return (mChipStatus & 8) != 0; }
    bool AuthenticatedStreaming() const { return mAuthStreaming; }
    uint32_t BootCount() const { return mBootCount; }
    bool BootLockHeld() { return ruzMutexOwned(&mBootLock); }
    void DebugMaskSet(uint16_t mask) { mDebugMask = mask; }

    // The built-in blocks (register, value pairs) by revision and ROM
    // version: clock, certificate, patch, final.
    struct sBlocks {
        const sSensorRegister* list[4];
        uint16_t count[4];
    };
    static sBlocks BuiltInBlocks(eRevision revision, uint8_t romVersion);
    // The PDP preset of revisions B2 and BA (null for the others).
    const PDAF::ISP::PDP* PdpPreset() const { return mPdpPreset; }

private:
    void SensorConfigUpdate(const sSensorRegister* list, uint32_t count);
    void UpdateClockConfig();
    bool WaitForState(uint16_t reg, uint8_t value, uint8_t mask, uint32_t tries, uint8_t* out = nullptr);
    uint32_t StartCommand();
    uint32_t BootFailed(uint32_t flags);
    void BootLockRelease() { ruzMutexGive(&mBootLock); }
    void KeyReport();
    uint32_t KeySelfTest();
    unsigned long long ModuleRecordPrint();
    void UpdateFrameTime() { mFrameTime = mLineTime * static_cast<float>(mFrameLength); }

    eRevision mRevision;
    uint16_t mRevisionWord;
    uint32_t mChipStatus;
    sPowerRailInfo mRails;
    bool mStreaming, mBooted, mAuthStreaming, mSensorKeyRead;
    float mLineTime, mFrameTime;
    uint32_t mPendingExposure;
    uint16_t mCoarse;
    uint8_t mStreamMode, mMisc;
    int32_t mClockEntry;
    uint16_t mDebugMask;
    uint32_t mBootCount;
    uint8_t mSensorKey[kKeyBytes];
    vd56g0::sHostKeys mHostKeys;
    uint8_t mNvmRevision, mKcv[3];
    _ruz_mutex mBootLock;
    sBlocks mBlocks;
    sSensorRegister* mHostBuffer;
    uint32_t mHostTotal;
    uint8_t* mNvm;
    bool mNvmLoaded, mNvmExternal;
    PDAF::ISP::PDP* mPdpPreset;  // filled from the module data when the revision has one
};
