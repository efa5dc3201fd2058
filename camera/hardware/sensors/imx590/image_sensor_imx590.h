// The IMX590 time-of-flight sensor at 0x10 (its module memory at 0x51):
// 15 modes, its register streams, streaming over the camera link, the
// temperature table, and the four transmit banks of 1,636 bytes behind the
// bank-transfer command at 0x01FC (written differentially through a cache,
// checked by the sensor's CRC-16). Exposure and gain are the emitter's
// business: those operations do nothing.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"

namespace imx590 {
// One of the driver's constant register streams and its length.
struct sSensorStream {
    const sSensorRegister* list;
    uint32_t count;
};
}  // namespace imx590

class CImageSensorIMX590 : public CTOFSensor {
public:
    static constexpr uint16_t kAddress = 0x10, kModuleMemory = 0x51;
    static constexpr uint32_t kId = 0x590, kModes = 15, kBanks = 4, kBankBytes = 1636, kBurstWords = 14;
    static constexpr uint32_t kMaxRate = 30720, kNvmBytes = 2048, kSpots = 144;
    // Polls of the transfer-busy register before a transfer counts failed.
    static constexpr uint32_t kBusyPolls = 100;

    // The bank image's spot configuration (image bytes 2 .. 0x1B3).
    struct sSpotConfig {
        uint8_t spx[kSpots];
        uint8_t spy[kSpots];
        uint8_t reserved[0x1B0 - 2 * kSpots];
        uint8_t refX[2];
    };
    static_assert(sizeof(sSpotConfig) == 0x1B2, "spot configuration bytes 2 .. 0x1B3 of the bank image");
    // The bank command's bytes: target, source (4: none), checksum flag, -,
    // the caller's checksum.
    struct sBankCommand {
        uint8_t target, source, checksum, reserved;
        uint16_t shiftChecksum;
    };
    // The spot shift's X and Y (added to every spot, modulo 256).
    struct sXyShift {
        uint8_t x, y;
    };
    // Offset words A, B (flags bit 0) and C (bit 1) of a shift frame.
    struct sOffsets {
        uint32_t flags;
        int32_t b, a;
        uint16_t c;
    };
    static_assert(sizeof(sOffsets) == 16, "flags, word B at 4, word A at 8, word C at 12");
    // The module's VBD calibration (44 bytes).
    struct sTofCalData {
        uint8_t nibble, version, reserved[6];
        float lp[3], hp[3];
        uint8_t lowTrans, reserved2[3];
        float scale;
        uint32_t revision;
    };
    static_assert(sizeof(sTofCalData) == 44, "the calibration record");
    // The module NVM image's extent the driver reads.
    static constexpr uint32_t kExternalNvmBytes = 0x3BF0;

    static CImageSensorIMX590* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    CImageSensorIMX590(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel);
    ~CImageSensorIMX590() override;

    uint64_t IDGet() const override { return kId; }
    // Its frames come over the serial camera link.
    uint32_t InterfaceType() const override { return 1; }
    void PowerOn() override;
    void PowerOff() override;
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool on) override;
    bool Powered() const { return mPowered; }
    bool IsPoweredOn() const override { return mPowered; }

    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    // The module memory's serial number and version, the OTP read whole.
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    // Whole 64-byte OTP pages for offset 0 and a multiple of 64 (others are
    // not read); each page's ready bit is polled at most kOtpPolls times,
    // then the read fails (2, logged). Loaded once all 2,048 bytes are.
    static constexpr uint32_t kOtpPolls = 100, kOtpPage = 64;
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    bool OtpLoaded() const { return mOtpLoaded; }
    const uint8_t* Otp() const { return mNvm; }
    // Modes 0-14; 15 or more refused with 1, the active mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    static uint32_t InitIndexOf(uint32_t mode);
    uint32_t FrameDataSize() const { return mFrameDataSize; }
    uint32_t OutputWidth() const { return mOutputWidth; }
    // The rate clamped to the mode's range; nothing written.
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t AnalogGainUpdate(uint32_t) override { return 0; }
    uint32_t DigitalGainUpdate(uint32_t) override { return 0; }
    uint32_t ExposureUpdate(uint32_t) override { return 0; }
    uint32_t ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
    uint32_t TotalVSizeSet(uint32_t) override { return 0; }
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::TotalVSizeSet;
    uint32_t OutputSizeSet(uint16_t width, uint16_t) override { return width; }
    uint32_t StartPositionSet(uint16_t x, uint16_t) override { return x; }
    uint32_t SensorAnalogGainQuery(uint32_t) override { return 0; }
    uint32_t LatchPointLineCountGet() override { return 0; }
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    using CImageSensor::StreamingStart;
    bool IsStreaming() const override { return mStreaming; }
    void SetSyncMode(uint32_t mode) override { mSyncMode = mode <= 1 ? 3 : mode; }
    using CImageSensor::SensorTemperatureReadTrigger;
    float SensorTemperatureReadTrigger() override;
    static float TemperatureOfCode(uint8_t code);
    uint32_t InfoGet(void* record) override;
    static constexpr uint32_t kInfoEmitter = 2;  // the information record's last word
    uint32_t RevisionIndex() const { return mRevision; }

    // ---- link
    // 200-450 mV in 25 mV steps stored; 0xFFFF the channel's default; any
    // other level refused (1), the old one kept.
    uint32_t SensorHsOutputLevelSet(uint32_t mV) override;
    uint32_t HsOutputLevel() const { return mHsLevel; }
    // The level's code (mV - 100) / 100 to 0x0218 and 0x0219; nothing for
    // a level outside 200-450.
    void SetHSOutputReg(uint32_t mV);
    // 0xFFFF: no frequency set (ALPM off); 0: the index's frequency; 1 to
    // 0x1000 refused (1); above: an override in Hz.
    uint32_t MipiFreqConfigSet(uint32_t frequency) override;
    uint64_t LpdpFreqGet() const override { return mFreqOverride ? mFreqOverride : 2700000000ull; }
    uint32_t FullLinkTraining() override;
    uint32_t FastLinkTraining() override { return FastLinkTraining(nullptr); }
    uint32_t FastLinkTraining(class CLPDP* link);
    uint32_t LpdpLinkTraining() override;
    // 0x100000: a link fault, a bad state while streaming or a bus error;
    // 0x200000: the VBD mean above 1020.0 over 31 samples or more.
    uint32_t ValidateConfig() override;
    // 0 VBD reset, 1 a sample, 2 the mean; 4 the DNL configuration index
    // (above 2 refused with 1); 6 the DNL frame (a step past mode 11
    // refused, the mode kept), 7 whether the mode is a DNL test mode; 8 the
    // VT-PLL multiplier; 9 and 10 the DNL mode word; 11 the index.
    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    void DnlBistSet(bool on) { mDnlBist = on; }
    bool DnlBist() const { return mDnlBist; }

    // ---- self-test frames and register dumps
    // A bit field of a register: a width of 8 or more sets the whole byte.
    struct sBitField {
        uint16_t reg, width, offset, value;
    };
    static constexpr uint32_t kDnlFrames = 5, kDnlFrameBytes = 2048, kDnlTableEntries = 74, kBistGroup = 58;
    // Runs of consecutive registers sent as one burst each (at most 58
    // registers); narrow fields read the register and replace their bits.
    uint32_t sendSensorBistConfig(size_t count, const sBitField* entries);
    // Index 6 and 8-11, 14: the configuration index's patches into the five
    // frame tables, the frame images built from them, the self-test's
    // streams and the index's own table (6: none).
    uint32_t DnlBistPrepare(uint32_t index);
    // The frame selection's mode change made true on the part: the new
    // mode's frame table, as its init settings would send it.
    uint32_t DnlFrameSend(uint32_t index);
    static const uint8_t* DnlFrameImage(uint32_t frame);
    static const sBitField* DnlFrameTable(uint32_t frame);
    // The sensor's DNL frame value (0x0951) into frame image `frame`; the
    // image, null past the fifth.
    const uint8_t* DnlFrameValueStore(uint64_t frame);
    // Registers 0x0000 onward into `buffer` (kDumpBytes): kDumpReads reads
    // of 59 bytes and a last of 55; the first read error ends it.
    static constexpr uint32_t kDumpBytes = 63539, kDumpRead = 59, kDumpReads = 1076;
    uint32_t RegisterDumpRead(uint8_t* buffer);
    // The dump in host-shared memory saved as the host's "VantrelRegs.bin":
    // 1 without memory or when the host did not take the file.
    uint32_t TofRegisterDump();
    // The check table's registers against their expected values (the
    // longer table when `extended`); the number of mismatches.
    uint32_t RegisterCheck(bool extended);

    // ---- banks
    static uint16_t BankCrc(const uint8_t* image, uint32_t length);
    // 1 (with its log line) when a spot breaks the ranges or spacings.
    uint32_t TofValidateBankConfig(const sSpotConfig* spots) const;
    uint32_t TofBankConfigSet(const void* command, bool* written, const void* image) override;
    uint32_t TofBankConfigCopy(uint8_t source, uint8_t target) override;
    // A shift frame: spots moved, the first word, the offset words and the
    // reference spots, checked by the sensor (TBCERR); the cache follows
    // only what the sensor took.
    uint32_t TofBankXyShiftSet(const void* command, bool* written, const void* shift, const uint8_t* refSpots,
                               uint32_t firstWord, uint32_t flags, void* offsets) override;
    // Each field of the mask's bits sent only when it differs from the
    // cache; tables of more than 16 entries refused (1) before any write.
    uint32_t TofGlobalConfigSet(const void* config, bool* written, uint32_t mask) override;
    uint32_t TofDitheringSet(const uint8_t* table, uint16_t word, bool* written);
    uint32_t TofVbdMonitorParamsSet(uint32_t period, const void* modulation) override;
    uint32_t TofCalDataGet(void* record) override;
    uint32_t TofSetExternalNVM(uint64_t address) override;
    uint32_t MiscOutputParamGet(uint32_t param, float* out, uint8_t bank) override;
    uint32_t shouldReconfigureFSyncTimer() const override;
    void TestPatternSet(uint32_t index, bool enable) override;
    uint32_t WriteBankCached(const uint8_t* image, uint32_t length, uint8_t bank, bool* written);
    // Forgets the bank images (the next write of each sends it whole).
    static void InitCache();
    uint16_t TofPllVtMpyGet() const { return mVtPllMultiplier; }

    // ---- frame sync and the transmit banks
    // 1 unpowered; 0 in DNL self-test mode; else the trigger's error, or 1
    // when the transmit-bank counter shows the trigger missed.
    uint32_t TriggerManualSync() override;
    // The five sequence bytes sent only when they differ from the cache.
    uint32_t TofTbcSeqSet(const void* sequence) override;
    uint32_t TofTbcConfigSet(uint8_t a, uint8_t b) override;
    uint32_t TofReadTbcCnt() override;
    void TofEnableI2CCutoffDetection() override;
    // 4 when the cut-off happened (the flag cleared), else 0 or a bus error.
    uint32_t TofI2CCutoffDetectionVerify() override;
    // Whether the transmit-bank counter was not 0; the cut-off forced anyway.
    uint32_t TofForceI2CCutoff() override;
    void TofPauseStreaming(bool pause) override;
    void TofPllVtMpySet(uint16_t multiplier, bool apply) override;
    void TofSetFreeRun(bool on) override;

private:
    uint32_t Command(uint32_t word);
    uint32_t WaitNotBusy();
    // The single global registers into their cache (0xFF elsewhere).
    void GlobalCacheRead();
    void VbdSpotsWrite();
    void StreamRecordSet();
    // The channel's link without AUX: its board's choice, or forced while
    // the self-test runs.
    bool AuxLess() const;
    // Init index 7's bit-field settings after its streams.
    void BistFieldsSend();
    static constexpr uint32_t kFrameStream = 1;

    sPowerRailInfo mRails;
    bool mPowered, mStreaming;
    uint32_t mRevision;
    uint16_t mVtPllMultiplier;
    uint32_t mFrameDataSize, mOutputWidth;
    uint32_t mHsLevel, mFreqOverride;
    uint16_t mFreqIndex;
    bool mFreqSet, mDnlBist, mOtpLoaded = false;
    uint32_t mDnlIndex;
    bool mAuxLessLogged = false;
    float mVbdMean;
    uint64_t mVbdCount;
    float mLineTime;
    uint8_t* mNvm;
    const uint8_t* mExternalNvm = nullptr;
    unsigned long long mDnlMode = 0;
};
