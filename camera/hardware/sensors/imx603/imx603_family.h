// CImageSensorIMX603Family: what the IMX603 and its sibling the IMX613 do
// to the letter alike on the family's register map: register access and the
// queued writes capture commits once per frame (update types: 1 exposure,
// 2 frame length, 3 analog gain, 4 exposure with frame length, 5 digital
// gain), frame rate and length, exposure and gain updates, the start with
// its first exposure, frame skipping, the temperature read and the flash
// output. Each part keeps its modes, readout, SIFR rules and module data.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CNVMParserDualCamera;

struct sConnectivity;

class CImageSensorIMX603Family : public CImageSensor {
public:
    // What PatternWrite did with a type: wrote it, refused it (7 or 8
    // while stopped), or left it to the part.
    enum ePattern { ePatternWritten, ePatternRefused, ePatternOther };
    static constexpr uint32_t kCoarseMargin = 64, kMaxCoarse = 0xFFFFE;
    static constexpr uint32_t kMaxGainCode = 224;
    static constexpr uint32_t kNoCode = 0xFFFFFFFF;

    uint32_t Reset() override;
    // Only while streaming: 1 otherwise.
    uint32_t Standby(bool on) override;
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    void SetVirtualChannel(uint64_t channel) override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    // A SIFR mode's image data is its first readout's rows.
    uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const override;
    uint32_t PixFreqGet() const override;
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::StreamingStart;
    using CImageSensor::TotalVSizeSet;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    // Remembered only once the sensor took them.
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t gain2) override;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint32_t DigitalGainUpdate(uint32_t gain, uint32_t gain2) override;
    // Exposures in pixel clocks.
    uint32_t ExposureUpdate(uint32_t exposure) override;
    uint32_t ExposureUpdate(uint32_t exposure, uint32_t exposure2) override;
    uint32_t ExposureWithTotalVUpdate(uint32_t exposure, uint32_t totalV) override;
    // The second readout's frame length and exposure (SIFR modes).
    uint32_t ExposureWithTotalVUpdate(uint32_t totalV, uint32_t second, uint32_t exposure,
                                      uint32_t exposure2) override = 0;
    uint32_t TotalVSizeSet(uint32_t lines) override;
    // The frame length and the second readout's, queued when they changed.
    uint32_t TotalVSizeSet(uint32_t lines, uint32_t second) override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    // The HDR ratio while two readouts run, 1x else.
    uint16_t SIFRRatioGet() const override { return mSifrActive ? CImageSensor::SIFRRatioGet() : kUnity; }
    uint32_t SifrSkipRatioGet() const override { return mSifrRatio; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    // A mode set while the part streams reaches it at once: the part joins
    // or leaves its group's line without a new mode set.
    void SetSyncMode(uint32_t mode) override;
    uint32_t StreamingStart(uint32_t totalV, uint32_t exposure, uint32_t gain, uint32_t exposure2, uint32_t gain2);
    float SensorTemperatureReadTrigger() override;
    float SensorTemperatureReadTrigger(volatile unsigned long* done) override;
    // The bytes of the last asynchronous read, converted and kept.
    float SensorTemperatureGet() override;
    // The gain the code applies, which the exposure path reads.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    // The code, and the gain it realises written back (8.8).
    uint32_t SensorAnalogGainQuery(uint32_t* gain);
    uint32_t SensorShutterValueQuery(uint32_t exposure) const override;
    uint32_t MaxIntegrationTimeGet(int32_t index) const override;
    void FrameSkipIntervalSet(uint32_t n) override;
    // Microseconds: the pulse's delay and width, in lines of the mode.
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override;
    void FlashOutTrigger() override;
    // Whole words inside the part's OTP image only.
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    // Five values each: four colours, then the total; clamped to +/-64.
    void ReadEVMBlackLevel(int* out, bool total, bool colours);
    void ReadBlackLevel(int* ev0, int* second, bool total, bool colours, bool secondSet);
    // The capture's slots: both readings of the first readout in full, the
    // second readout's averages.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    void ReadEVMBlackLevel(uint32_t* levels) const override;
    static constexpr uint32_t kOisBytes = 436;
    // Copies of the module's OIS and APS blocks: 0, or 1 without a target.
    uint32_t OisCalDataGet(void* out) override;
    uint32_t ApsCalDataGet(void* out) override;
    // The block-registry container's records: 0, or 1 without one.
    uint32_t ExtBaseCalDataGet(void* out) override;
    uint32_t DistCalDataGet(void* out) override;
    // The focus-pixel correction: the request's revision word, the check
    // word after it, the coefficients from byte 8; 1 without a record or
    // module parser.
    uint32_t FPDCGet(sSensorFPDC* record) const override;
    // The module's camera project and its version, as bytes (0 without a parser).
    uint32_t GetProjectID() const override;
    uint32_t GetProjectVer() const override;
    // The description's largest focus-grid cell count times its pixels per cell.
    uint32_t FocusPixelMaxCountGet() const override;
    // The parser the module queries read: the block-registry container's.
    const CNVMParserBase* ModuleParser() const;
    // The container of a block-registry image (a child object), or null.
    CNVMParserDualCamera* NvmParser() const { return mNvmParser; }
    bool NvmComplete() const { return mNvmComplete; }
    const uint8_t* NvmImage() const { return mNvm; }
    bool Streaming() const { return mStreaming; }
    ePattern PatternWrite(uint32_t type);
    // The part's writes for the current sync mode.
    virtual void SyncWrites() = 0;
    // A new second-readout length went out.
    virtual void SecondFrameLengthQueued() {}
    // A part's defect list and the buffers its tables are built in.
    struct sDefectList {
        const sSensorDefect* at;
        uint32_t count;
        uint32_t* windowWords;  // room for every defect
        uint32_t* dpc;          // the packed table, 64-byte aligned
    };
    // A mode's readout window on the array: its first column and row, then
    // the digital crop's column and row.
    struct sDefectWindow {
        uint16_t column, row, cropColumn, cropRow;
    };
    // The defects inside the mode's window and output, as packed
    // (row << 13 | column) words sorted with the 0xFFFFFF marker before the
    // first row of 2048 or more, and as records {x, y, 0, 255, 255}; 1 for
    // a mode without a window or record, or no count.
    uint32_t DefectTable(const sDefectList& list, const sDefectWindow* window, const sCImageSensorConfig* m,
                         sSensorStaticDefectTable* info, uint32_t* count, uint16_t (*records)[5]);
    bool PatternOff(uint32_t last);
    uint32_t CoarseMaskGet() const { return mCoarseMask; }

protected:
    CImageSensorIMX603Family(const char* name, CObject* parent, CSMBusController* bus, uint8_t address,
                             const void* module, uint32_t otpBytes, uint32_t coarseMask, unsigned long channel);

    // The error lines' source.
    virtual const char* Source() const = 0;
    virtual bool SifrConfig(int32_t mode) const = 0;
    virtual float SensorTemperatureFromRaw(uint16_t raw) = 0;

    uint32_t WriteByte(uint16_t reg, uint8_t value);
    uint32_t WriteWord(uint16_t reg, uint16_t value);
    uint32_t ReadBytes(uint16_t reg, uint8_t* out, size_t n);
    uint32_t Queue(uint16_t reg, uint32_t value, size_t bytes);
    // With `checkTime` the controller refuses the whole queue when it cannot
    // reach the part before the frame latches its settings.
    uint32_t Commit(uint32_t type, bool checkTime = false);
    // A frame's own updates (exposure, gains, frame length, readout rows,
    // frame skipping): time-checked where the part asks for it.
    uint32_t CommitUpdate(uint32_t type) { return Commit(type, TimedUpdates()); }
    virtual bool TimedUpdates() const { return false; }
    uint32_t CoarseLines(uint32_t exposure, uint32_t maximum, uint32_t mask) const;
    uint8_t GainCode(uint32_t gain);
    const sCImageSensorConfig* Mode() const { return ConfigAt(mCurrentConfig); }
    const sConnectivity* Connectivity() const;
    void NVMFromModuleRecord();
    bool ExternalNVMLoaded() const;
    void OtpPage(uint32_t page);
    void BlockRegistryModuleInfo();
    // What a layout parser's record fixes, the module serial's raw bytes
    // and the build date of its text.
    void IdentityFields(bool parsed, const char (&serial)[18]);
    void ColourAndLimits(const uint16_t (&c)[4], uint16_t infinity, uint16_t macro);
    void OisAndApsLines(int32_t oisResult, const sOisCalData& ois) const;
    void ClampBlack(int* v, const char* what) const;
    void ReadBlackFrom(uint16_t totalReg, uint16_t coloursReg, int* out, bool total, bool colours, const char* what);
    // The module's phase-pixel gain and crosstalk sections decoded into the
    // unit, each bounded by the image's end; a section missing or cut short
    // leaves the unit all zero (phase detection runs uncalibrated).
    void PdafUnitDecode();
    // The phase-detection record of a mode (modes up to `lastMode`): the
    // window in full-array pixels from the mode's readout start and digital
    // crop `origin` {x start, y start, crop x, crop y}; a SIFR mode's first
    // readout is half its rows.
    uint32_t PdafRecord(uint32_t mode, uint32_t lastMode, const uint16_t (&origin)[4], sSensorPDAFInfo* info) const;

    unsigned long mChannel;

    bool mStreaming;
    uint8_t mTempRaw[2] = {};  // the asynchronous read's destination
    uint32_t mCoarseMask;
    uint32_t mSifrRatio;
    bool mSifrPending, mSifrActive;
    uint32_t mGainCode, mGainCode2;
    uint32_t mSecondFrameLength;
    uint32_t mOrientation;
    sPowerRailInfo mRails;
    // The module's image: the part's OTP size of the family's largest.
    const uint32_t mOtpBytes;
    bool mNvmComplete;
    uint32_t mNvmBytes;                             // of mNvm, those the module data filled
    const PDAF::SensorDescr* mPdafDescr = nullptr;  // the part's, set by its constructor
    PDAF::SensorUnit mPdafUnit = {};
    bool mPdafCalibrated = false;
    static constexpr uint32_t kRawSerialAt = 0x24;
    uint8_t mNvm[8192];
    CNVMParserDualCamera* mNvmParser = nullptr;
    uint8_t mOis[kOisBytes];
    sApsCalData mAps;
};
