// The VD56G2 (serial-link variant, device id 0x5062, major 0x0B, minors
// up to 0x0F), the VD56G0's successor at the same address: its registers
// moved, a 168 MHz pixel clock, a boot that writes every block with fixed
// pauses instead of polls, and streams started from outside under the
// synchronised modes. It is never provisioned.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_host_keys.h"
#include "framework/core/ruz_lock.h"

class CImageSensorVD56G2 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x18;
    static constexpr uint32_t kId = 0xD56, kModes = 3, kPatterns = 7, kExposureMargin = 1397;
    static constexpr uint32_t kLineLength = 1228, kPixelClock = 168000000, kClockHz = 794882812;
    static constexpr uint32_t kBusFrequency = 1000000;

    CImageSensorVD56G2(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel, uint16_t revisionWord);

    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);
    uint64_t IDGet() const override { return kId; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    uint32_t Reset() override;
    // Any argument: the stop command, the streaming flag cleared.
    uint32_t Standby(bool on) override;
    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    ~CImageSensorVD56G2() override;
    // The module NVM through the sensor after a boot of every block (or
    // the host's module data); never counted loaded, so each read reboots.
    static constexpr uint32_t kNvmBytes = 1024;
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    const uint8_t* Nvm() const { return mNvm; }
    // The newer NVM layout whatever its version; nothing printed.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t LscRevision() const;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;
    // The host's certificate, patch and final sections in place of the
    // built-in ones, each closed by this sensor's boot command (0x0200 =
    // 0x02, 0x04, 0x40) unless it ends with one; taken once.
    uint32_t SecureBootSeqSet(const void* sequence, uint32_t length) override;
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    // Under sync modes 2 and 3 only the stream-mode byte: the start comes
    // from outside.
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    using CImageSensor::StreamingStart;
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    bool IsStreaming() const override { return mStreaming; }
    uint32_t FrameRateSet(uint32_t fps256) override;
    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint16_t Coarse() const { return mCoarse; }
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    void TestPatternSet(uint32_t pattern, bool on) override;
    // Index 0 only.
    uint32_t MipiFreqConfigSet(uint32_t index) override { return index == 0 ? 0 : 1; }
    uint32_t MipiFreqGet() const override { return kClockHz; }
    uint32_t PixFreqGet() const override { return kPixelClock; }
    uint32_t ChargePumpFreqConfigSet(uint16_t index) override;
    uint32_t ChargePumpFreqGet() const override { return mChargePump == 0 ? 54000000 : 0; }
    using CImageSensor::SensorTemperatureReadTrigger;
    // Quarter degrees, signed.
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
    uint32_t GetFrameCount() override;
    uint32_t MinEITGet(int32_t) const override { return kPixelClock / 5000; }
    // 1: the part's frame length is not the driver's; 2: its coarse
    // exposure; 0: both agree.
    uint32_t ValidateConfig() override;
    static uint32_t ControlBusFrequencyGet() { return kBusFrequency; }

    // Every present block with its pause; flag 1 stops before standby
    // (and still counts as booted), flag 4 dumps nothing.
    uint32_t BootSequence(uint32_t flags);
    uint32_t Boot() override { return BootSequence(1); }
    bool IsBootDone() const { return mBooted; }

    // The VD56G0's diagnostic commands with its command codes, except that
    // (1, 2) dumps the status registers and no third code exists.
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    void StatusRegistersDump();
    // Never provisioned: no key to give.
    uint32_t PublicKeyGet(uint8_t* key, uint32_t capacity, uint8_t* status, uint32_t statusLength) override;
    // The host's key, stream nonce and key-derivation data, kept as the
    // VD56G0 keeps them; this part exchanges none of them (its streams
    // start plain).
    using CImageSensor::PublicKeySet;
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce) override {
        return PublicKeySet(key, keyLength, nonce, nullptr, 0);
    }
    uint32_t PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce, const uint8_t* data,
                          uint32_t dataLength) {
        return mHostKeys.Set(Name(), key, keyLength, nonce, data, dataLength);
    }
    // 1 for every type.
    uint32_t EmbeddedDataSet(uint32_t type, const void* data, uint32_t length) {
        mHostKeys.EmbeddedDataTake(type, data, length);
        return 1;
    }
    const vd56g0::sHostKeys& HostKeys() const { return mHostKeys; }
    uint8_t Misc() const { return mMisc; }
    uint8_t StreamMode() const { return mStreamMode; }
    uint16_t DebugMask() const { return mDebugMask; }

private:
    uint32_t Write8(uint16_t reg, uint8_t value);
    void SensorConfigUpdate(const sSensorRegister* list, uint32_t count);
    uint8_t* mNvm;
    bool mNvmLoaded = false, mNvmExternal = false;
    sSensorRegister* mHostBuffer = nullptr;
    const sSensorRegister* mHostList[3] = {};
    uint16_t mHostCount[3] = {};
    sPowerRailInfo mRails;
    uint16_t mRevisionWord;
    bool mStreaming, mBooted;
    uint16_t mCoarse;
    uint8_t mStreamMode, mMisc = 0;
    uint16_t mDebugMask = 0;
    _ruz_mutex mBootLock;
    vd56g0::sHostKeys mHostKeys;
};
