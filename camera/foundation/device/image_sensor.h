// CImageSensor: the base every image-sensor driver implements, with a
// default for each of its 228 operations: the register-table writes in
// bursts, the exposure in time, custom settings, module data, the
// lens-shading grid, shutter and integration limits, the configuration
// queries, the event log and the serial-number text and CRC-8 helpers.
// The drivers supply the configuration table and the operations the base
// leaves pure.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/device/nv_storage.h"

class CImageSensorDummyCore;

struct sCImageSensorConfig {
    uint32_t sensorId;
    uint16_t width, height;
    uint8_t binH, binV;
    uint16_t scale;
    uint32_t maxFrameRate, minFrameRate;  // frames per second x 256
    uint32_t minIntegration;
    uint32_t frameLength;
    uint32_t pixelClock;
    uint32_t index;
    uint16_t blackLevel;  // at the mode's raw bits
    uint8_t settleCount;
    uint8_t reserved;
    uint32_t laneCode;  // lanes - 1
    uint16_t readout[2];
    uint16_t link[2];
    uint32_t pixelFormat;
    uint32_t mode;
};
static_assert(sizeof(sCImageSensorConfig) == 60, "a configuration record is 60 bytes");

struct sSensorRegister {
    uint16_t reg;
    uint16_t value;  // only the low byte is sent
};

// One mode of the driver's configuration table: its record, the register
// list that sets it up and a name for the table print.
struct sSensorConfigEntry {
    sCImageSensorConfig config;
    const sSensorRegister* registers;
    uint32_t registerCount;
    const char* name;
};

struct sSensorRect {
    uint32_t x, y, width, height;
};

struct sSensorHDRInfo {
    uint32_t mode;
    uint32_t ratio;  // 8.8
    uint32_t value;
    uint32_t maxLong, maxShort;
};

// A register RegisterListSearch looks up, with the byte it keeps when the
// list does not hold it.
struct sSensorRegisterQuery {
    uint16_t reg;
    uint8_t fallback;
};

struct sSensorDefectTable {
    const void* table;
    uint32_t count;
};

struct sSensorPDAFInfo {
    uint32_t words[10];
};

struct sSensorFPDC {
    uint8_t bytes[120];
};

// A static defect table as a driver lays it out: its words, their bytes
// and their count.
struct sSensorStaticDefectTable {
    const void* table;
    uint32_t bytes;
    uint32_t count;
};

// A stream selection of a side band: slot, stream id, enable.
struct sStreamIDSel {
    uint8_t slot, streamId, enable;
};
static_assert(sizeof(sStreamIDSel) == 3);

// One stream a sensor sends on its link (`eImageSensorDataType` order: 0
// the image, 1 and 2 the thumbnails, 3 embedded data): whether it is on,
// its data-type code (the side band's stream id), its bytes and size, and
// for embedded data the stream selection it is picked out by.
struct sSensorDataTypeInfo {
    uint8_t enable;
    uint16_t dataType;
    uint32_t size, width, height;
    sStreamIDSel* selection;
    uint32_t selectionCount;
};

struct sSensorStreamInfo {
    static constexpr uint32_t kImage = 0, kTypes = 4;
    sSensorDataTypeInfo type[kTypes];
    // Where a time-of-flight frame's record goes in the buffer its side
    // band fills (0: the stream has none).
    uint32_t metadataOffset;
};

// The virtual operations keep the interface's slot order (after the
// peripheral's 24); "pure" ones are the drivers'. Configuration queries take
// an index into the table, -1 for the current one, and answer 0 (or clear
// their outputs) for an index the table does not hold.
class CImageSensor : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kEventLogRecords = 150;
    static constexpr uint32_t kCustomSettings = 64;
    static constexpr uint32_t kBurst = 200, kSyncBurst = 49, kQueuedBurst = 50;
    static constexpr uint16_t kNoContextSwitch = 0xFFFF;
    static constexpr uint16_t kNoFrameCountRegister = 0xFFFF;
    static constexpr uint32_t kUnity = 256;  // 8.8 fixed point

    // Frame events (0-4) and DMA configurations (7) carry a 64-bit time
    // code in `value`; bus events (5, 6) the register there and its value
    // in `value2`; DMA configurations their base and address in `value2`
    // and `value3`.
    struct sEvent {
        uint32_t type;
        uint32_t frame;
        uint64_t value, value2, value3;
        uint64_t reserved;
    };
    static_assert(sizeof(sEvent) == 40, "an event record is 40 bytes");

    CImageSensor(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint16_t address,
                 const void* moduleData, bool simulated);

    // 3, 4: a = 12 prints the configuration table.
    unsigned long long SpecialFn(unsigned long long a, unsigned long long, unsigned long long,
                                 unsigned long long) override;
    using CDeviceDriver::Info;
    void Info() const override;
    uint32_t Reset() override { return 0; }                                                // 13
    uint32_t Standby(bool) override { return 0; }                                          // 14
    void PowerRailUpdate(const sPowerRailInfo* rail) override { mPowerRail.Store(rail); }  // 21

    virtual uint32_t InitSettingsSet() = 0;                                        // 24
    virtual uint32_t sendSensorConfig(size_t count, const sSensorRegister* list);  // 25
    // Rewrites the list in place into the bus format as it goes.
    virtual uint32_t sendSensorConfigQueued(size_t count, sSensorRegister* list);  // 26
    virtual uint32_t FullLinkTraining();                                           // 27
    virtual uint32_t FastLinkTraining();                                           // 28
    virtual void RegisterListSearch(const sSensorRegisterQuery* queries, uint32_t count, const sSensorRegister* list,
                                    uint32_t length, uint8_t* output, bool keepFallback) const;  // 29
    virtual uint32_t Reserved30() { return 0; }
    virtual uint32_t Reserved31() { return 4; }
    virtual uint32_t NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool reload);  // 32
    virtual uint32_t NVMDataLoadFromSensor(uint32_t, uint32_t) { return 0; }                           // 33
    virtual void NVMParserInit() {}                                                                    // 34
    virtual uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) = 0;                                 // 35
    virtual uint32_t TestPatternCountGet() const { return mTestPatterns; }                             // 36
    virtual uint32_t ConfigSet(int16_t index) = 0;                                                     // 37
    virtual void ConfigUpdate() {}                                                                     // 38
    virtual uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) = 0;                        // 39
    virtual uint32_t ImageDataRegionGet(int32_t index, sSensorRect* region) const;                     // 40
    virtual int16_t CurrentConfigGet() const { return mCurrentConfig; }                                // 41
    virtual uint16_t ChargePumpFreqConfigGet() const { return mChargePump; }                           // 42
    virtual uint32_t ChargePumpFreqConfigSet(uint16_t index) {                                         // 43
        mChargePump = index;
        return 0;
    }
    virtual uint32_t ChargePumpFreqGet() const { return 0; }         // 44
    virtual uint32_t MipiFreqConfigSet(uint32_t index);              // 45
    virtual uint32_t MipiFreqGet() const { return 0; }               // 46
    virtual uint64_t LpdpFreqGet() const { return 0; }               // 47: bit/s, past 32 bits
    virtual uint32_t PixFreqGet() const { return 0; }                // 48
    virtual uint32_t CurrAgileFreqArraySet(uint32_t index);          // 49
    virtual uint32_t FrameRateSet(uint32_t framesPerSecond256) = 0;  // 50
    // Stops at the first failure and answers it.
    virtual uint32_t AESettingsUpdate(uint32_t analogGain, uint32_t lines, uint32_t digitalGain);    // 51
    virtual uint32_t AnalogGainUpdate(uint32_t gain) = 0;                                            // 52
    virtual uint32_t AnalogGainUpdate(uint32_t gain, uint32_t) { return AnalogGainUpdate(gain); }    // 53
    virtual uint32_t DigitalGainUpdate(uint32_t gain) = 0;                                           // 54
    virtual uint32_t DigitalGainUpdate(uint32_t gain, uint32_t) { return DigitalGainUpdate(gain); }  // 55
    virtual void PixelClockSet(uint32_t hz) { mPixelClock = hz; }                                    // 56
    virtual uint32_t PixelClockGet() const { return mPixelClock; }                                   // 57
    virtual uint32_t ExposureUpdateDelayGet() const { return 1; }                                    // 58
    virtual uint32_t GainUpdateDelayGet() const { return 0; }                                        // 59
    virtual uint32_t IsUpdateAllowed() const { return 1; }                                           // 60
    virtual uint32_t ExposureTimeUpdate(uint32_t microseconds);                                      // 61
    virtual uint32_t FineIntegrationGet() const { return 0; }                                        // 62
    virtual uint32_t coarseIntLinesMinGet() const { return 1; }                                      // 63
    virtual uint32_t ExposureUpdate(uint32_t lines) = 0;                                             // 64
    virtual uint32_t ExposureUpdate(uint32_t lines, uint32_t) { return ExposureUpdate(lines); }      // 65
    virtual uint32_t ExposureWithTotalVUpdate(uint32_t lines, uint32_t totalV) = 0;                  // 66
    // The two-readout form: frame length, second readout's offset, both
    // exposures; a one-readout part keeps the first exposure alone.
    virtual uint32_t ExposureWithTotalVUpdate(uint32_t totalV, uint32_t, uint32_t lines, uint32_t) {  // 67
        return ExposureWithTotalVUpdate(lines, totalV);
    }
    // In simulated mode the internal core streams; otherwise nothing.
    virtual uint32_t StreamingStartSimulate();               // 68
    virtual uint32_t StreamingStopSimulate();                // 69
    virtual uint32_t StreamingStart() = 0;                   // 70
    virtual uint32_t StreamingStop() = 0;                    // 71
    virtual uint32_t StreamingStart(uint32_t) { return 0; }  // 72
    virtual uint32_t Reserved73() { return 1; }
    virtual uint32_t Reserved74() { return 0; }
    virtual void ContextSwitchStreamingSuspend() {}                                            // 75
    virtual void ContextSwitchStreamingResume() {}                                             // 76
    virtual uint32_t OutputSizeSet(uint16_t width, uint16_t height) = 0;                       // 77
    virtual uint32_t StartPositionSet(uint16_t x, uint16_t y) = 0;                             // 78
    virtual uint32_t TotalVSizeSet(uint32_t lines) = 0;                                        // 79
    virtual uint32_t TotalVSizeSet(uint32_t lines, uint32_t) { return TotalVSizeSet(lines); }  // 80
    virtual uint32_t TotalVSizeGet() const { return mFrameLength; }                            // 81
    virtual uint32_t TotalHSizeGet() const { return mLineLength; }                             // 82
    virtual uint32_t TotalHSizeSPDGet() const { return 0; }                                    // 83
    virtual uint16_t ReadoutValueGet() const { return mReadoutValue; }                         // 84
    // The least SIFR readout offset of a configuration (-1: the current one).
    virtual uint32_t OffsetForSifrRDHeightGet(int32_t) const { return 0; }  // 85
    // Microseconds; 0 without a pixel clock.
    virtual float LineTimeGet() const;                               // 86
    virtual float FrameTimeGet() const;                              // 87
    virtual float MinFrameTimeGet(int32_t index) const;              // 88
    virtual float ReadOutTimeGet(int32_t index) const;               // 89
    virtual uint32_t GetMinVSizeForBracketing(int32_t index) const;  // 90
    virtual void TestPatternSet(uint32_t, bool) {}                   // 91: pattern, on
    virtual void FlashOutPulseConfig(uint32_t, uint32_t) {}          // 92
    virtual void FlashOutRequest(bool) {}                            // 93
    virtual void Reserved94() {}
    virtual void FlashOutTrigger() {}  // 95
    // 0 when stored; 1 (nothing stored) once the 64 pairs are taken.
    virtual uint32_t CustomSettingsSet(uint16_t reg, uint16_t value);                     // 96
    virtual void CustomSettingsProgram();                                                 // 97
    virtual void InputClockSet(uint32_t hz) { mInputClock = hz; }                         // 98
    virtual uint32_t InverseBinningGainFactorSet(uint16_t) { return 0; }                  // 99
    virtual uint16_t InverseBinningGainFactorGet() const { return mInverseBinningGain; }  // 100
    virtual uint32_t ModeWordGet() const { return mModeWord; }                            // 101
    virtual float SensorTemperatureReadTrigger() { return mTemperature; }                 // 102
    virtual float SensorTemperatureGet() { return mTemperature; }                         // 103
    // Starts a read that signals the pooled semaphore `done` when its bytes
    // are in; the temperature is then SensorTemperatureGet's. A driver
    // without such a read reads nothing here (its read is the synchronous
    // one) and signals at once.
    virtual float SensorTemperatureReadTrigger(volatile unsigned long* done);
    virtual void SensorAgileMipiTrigger() {}                                               // 104
    virtual uint32_t InfoGet(void* record) = 0;                                            // 105
    virtual uint32_t LatchPointLineCountGet() = 0;                                         // 106
    virtual uint16_t ContextSwitchConfigGet(int16_t) const { return kNoContextSwitch; }    // 107
    virtual uint32_t ContextSensorConfigGet(int16_t index, sCImageSensorConfig* config) {  // 108
        return ConfigGet(index, config);
    }
    virtual void ContextSwitch(int16_t) {}                               // 109
    virtual void StaticDefectTableGet(sSensorDefectTable* table) const;  // 110
    // The static defects of configuration `mode` as the capture filter asks
    // them: the table's information, the defect count and the records
    // (x, y and three words each); none (1, count 0) without a table.
    virtual uint32_t StaticDefectTableGet(uint32_t, sSensorStaticDefectTable* info, uint32_t* count, uint16_t (*)[5]) {
        if (info) *info = {};
        if (count) *count = 0;
        return 1;
    }
    virtual uint32_t SensorAnalogGainQuery(uint32_t gain) = 0;                         // 111
    virtual uint32_t SensorShutterValueQuery(uint32_t value) const;                    // 112
    virtual uint32_t SifrReadoutOffsetQuery(uint32_t offset) const { return offset; }  // 113
    virtual uint32_t Reserved114() { return 0; }
    virtual void PerModuleLSCInfoGet(uint32_t* a, uint32_t* b, uint32_t* c) const;  // 115
    // Whether the module's shading grid is valid, the grid and its node
    // positions; the base has none.
    virtual void PerModuleLSCGet(uint8_t* valid, uint8_t*, float*, float*) const {  // 116
        if (valid) *valid = 0;
    }
    virtual void PerModuleComputeUniformLSCGridPos(uint32_t nx, uint32_t ny, float x0, float x1, float y0, float y1,
                                                   float* xs, float* ys);  // 117
    virtual uint32_t Reserved118() { return 0; }
    virtual uint32_t BLCUpdateSuspend() { return 0; }                                                          // 119
    virtual uint32_t BLCUpdateResume() { return 0; }                                                           // 120
    virtual uint32_t BlackLevelClampEnable(bool) { return 0; }                                                 // 121
    virtual uint16_t IsContextSwitchRequired(const sCImageSensorConfig* requested, sCImageSensorConfig* out);  // 122
    virtual uint8_t StatusByteGet() const { return mStatusByte; }                                              // 123
    virtual void UpdateHdrWB(uint16_t high, uint16_t low) {                                                    // 124
        mHdrWB = static_cast<uint32_t>(high) << 16 | low;
    }
    virtual uint32_t IsHDRConfiguration(int32_t) const { return 0; }        // 125
    virtual uint32_t IsNonQudraConfiguration(int32_t) const { return 0; }   // 126
    virtual uint32_t IsPipelinedConfiguration(int32_t) const { return 0; }  // 127
    virtual uint32_t UpdateHdrRatio(uint32_t ratio);                        // 128
    virtual uint32_t HDRUpdateDelayGet() const { return 0; }                // 129
    virtual void HdrRatioSet(uint16_t ratio) { mHdrRatio = ratio; }         // 130
    virtual uint16_t HdrRatioGet() const;                                   // 131
    virtual uint16_t SIFRRatioGet() const { return kUnity; }                // 132
    virtual void SifrSkipRatioSet(uint32_t) {}                              // 133
    // Whether the sensor leaves a two-readout configuration's second
    // readout out of its frames while no skip ratio asks for it.
    virtual uint32_t SifrLinesSkippedGet() const { return 0; }                 // 134
    virtual uint32_t SifrSkipRatioGet() const { return 0; }                    // 135
    virtual uint32_t SplitPDOnGet() const { return 0; }                        // 136
    virtual uint32_t PixelMaxValueGet(int32_t index) const;                    // 137
    virtual uint32_t HDRConfigGet(int32_t index, sSensorHDRInfo* info) const;  // 138
    virtual void HDRConfigUpdate(uint32_t) {}                                  // 139
    virtual uint32_t SetBinningMode(uint32_t) { return 0; }                    // 140
    virtual void BinningModeSupportGet(uint32_t* supported) const {            // 141
        if (supported) *supported = 0;
    }
    virtual uint32_t getSensorSerialNumString(char*, size_t) { return 1; }  // 142
    virtual uint32_t MinEITGet(int32_t index) const;                        // 143
    virtual uint32_t MaxIntegrationTimeGet(int32_t index) const;            // 144
    virtual uint32_t Reserved145() { return 0; }
    virtual uint32_t NonImageDataMaxSizeGet() const { return 0; }        // 146
    virtual void StreamInfoSet(const void*) {}                           // 147
    virtual sSensorStreamInfo* StreamInfoGet() { return &mStreamInfo; }  // 148
    virtual void ThumbnailSet(uint32_t, uint32_t) {}                     // 149
    virtual void ThumbnailGet(uint32_t*, uint32_t*) const {}             // 150
    virtual void ThumbnailEnable(bool) {}                                // 151
    virtual uint32_t FocusPixelMaxCountGet() const { return 0; }         // 152
    virtual uint32_t OisCalDataGet(void*) { return 1; }                  // 153
    virtual uint32_t ApsCalDataGet(void*) { return 1; }                  // 154
    virtual uint32_t UpdateApsCalData(const void*) { return 1; }         // 155
    virtual uint32_t DistCalDataGet(void*) { return 1; }                 // 156
    virtual uint32_t DistOverlayCalDataGet(void*) { return 1; }          // 157
    virtual uint32_t ExtBaseCalDataGet(void*) { return 1; }              // 158
    virtual uint32_t OisCalFudgeFactorSet(float) { return 0; }           // 159
    virtual void PDAFInfoGet(sSensorPDAFInfo* info) const {              // 160
        if (info) *info = {};
    }
    virtual uint32_t PDPPresetGet() const { return 0; }          // 161
    virtual uint32_t ConfigBinningModeGet(int32_t index) const;  // 162
    virtual void Reserved163() {}
    virtual float SidebandGetTotalLineTime() const { return 0.0f; }  // 164
    virtual uint32_t Reserved165() { return 0; }
    virtual uint32_t Reserved166() { return 0; }
    virtual uint32_t LpdpLinkTraining() { return FullLinkTraining(); }  // 167
    virtual uint32_t CreateNewConfig(const sCImageSensorConfig*);       // 168
    // Fills the module information from the sections given that validate.
    virtual void NVStorageInit(CNVStorageSerialNumber* serial, CNVStorageColorCal* color, CNVStorageLscTable* lsc,
                               CNVStorageSection* defects);                    // 169
    virtual void ReadBlackLevel(uint32_t* first, uint32_t* second) const;      // 170: five words each
    virtual void ReadEVMBlackLevel(uint32_t* levels) const;                    // 171: five words
    virtual void SetSyncMode(uint32_t mode) { mSyncMode = mode; }              // 172
    virtual uint32_t SyncModeGet() const { return mSyncMode; }                 // 173
    virtual void SyncParameterSet(uint32_t value) { mSyncParameter = value; }  // 174
    virtual void SyncFlagSet(uint8_t flag) { mSyncFlag = flag; }               // 175
    virtual uint32_t InterfaceType() const { return 0; }                       // 176
    virtual uint32_t GetLPDPChannelAssignment() const { return 0xFFFFFFFF; }   // 177
    virtual uint32_t GetProjectID() const { return 0; }                        // 178
    virtual uint32_t GetProjectVer() const { return 0; }                       // 179
    virtual void FrameSkipIntervalSet(uint32_t) {}                             // 180
    virtual uint32_t GetCITLossForSPD() const { return 0; }                    // 181
    virtual void ReadOutSizeSet(uint16_t, uint16_t) {}                         // 182
    virtual uint32_t Reserved183() { return 0; }
    virtual void ReadOutOffsetGet(int32_t index, uint16_t* first, uint16_t* second) const;                     // 184
    virtual void AttachSema(volatile unsigned long* a, volatile unsigned long* b, volatile unsigned long* c);  // 185
    virtual uint32_t SensorHsOutputLevelSet(uint32_t) { return 1; }                                            // 186
    virtual uint32_t ValidateConfig() { return 0; }                                                            // 187
    virtual void LinkConfigGet(uint32_t* a, uint32_t* b, uint32_t* c) const;                                   // 188
    // The host's authenticated-boot blob, already inside the shared region.
    virtual uint32_t SecureBootSeqSet(const void*, uint32_t) { return 1; }  // 189
    virtual uint32_t Reserved190() { return 1; }
    virtual uint16_t ModuleInfoWordGet() const { return mModuleInfo.afterSerial; }  // 191
    virtual uint32_t Reserved192() { return 0; }
    // The bytes of the sensor's key given (0 without one).
    virtual uint32_t PublicKeyGet(uint8_t*, uint32_t, uint8_t*, uint32_t) { return 0; }  // 193
    virtual uint32_t PublicKeySet(const uint8_t*, uint32_t, uint64_t) { return 0; }      // 194
    virtual uint32_t IsBootRequired() const { return 0; }                                // 195
    virtual uint32_t Reserved196() { return 1; }
    virtual uint32_t Boot() { return 1; }  // 197
    virtual void Reserved198(uint16_t* a, uint16_t* b) const;
    virtual uint32_t IsSifrOnGet() const { return 0; }           // 199
    virtual uint32_t SifrBinningFactorGet(int32_t index) const;  // 200
    // Two flags, the sensor's type (eSensorType), a flag.
    virtual void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const;  // 201
    virtual void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const;                             // 202
    virtual uint32_t FrameSizeRound(uint32_t size) const { return size; }                          // 203
    virtual uint32_t IntegrationTimeQuery(uint32_t time) const { return time; }                    // 204
    virtual void UpdateQuietTime(uint32_t) {}                                                      // 205
    virtual uint32_t FPDCGet(sSensorFPDC* record) const;                                           // 206
    virtual uint32_t GetSplitPDConfig(void*) const { return 0; }                                   // 207
    virtual uint32_t SplitPDCropSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }          // 208
    virtual uint32_t SplitPDEnable(bool) { return 0xFFFFFFFF; }                                    // 209
    virtual uint32_t SplitPDLumiOutEnable(bool) { return 0xFFFFFFFF; }                             // 210
    virtual void SplitPDLineTimeUpdate(uint32_t) {}                                                // 211
    virtual uint32_t ConfigSplitPDSupported(int32_t) const { return 0; }                           // 212
    virtual void SetVirtualChannel(uint64_t word) { mVirtualChannel = word; }                      // 213
    virtual uint64_t VirtualChannelGet() const { return mVirtualChannel; }                         // 214
    virtual float GetFixedPinHoleFocalLength(uint8_t* valid) const;                                // 215
    // The overlay distortion's own focal length where a module has one.
    virtual float GetFixedPinHoleFocalLengthDistOL(uint8_t* valid) const {  // 216
        return GetFixedPinHoleFocalLength(valid);
    }
    virtual uint32_t IsValid_distortionOL() const { return 0; }      // 217
    virtual uint32_t IsReadOutWindowSupported() const { return 1; }  // 218
    virtual uint32_t Reserved219() { return 0; }
    virtual uint32_t shouldReconfigureFSyncTimer() const { return 0; }  // 220
    virtual uint32_t SensorTypeGet() const;                             // 221
    // The frame and line lengths the mode's register list sets (0 without).
    virtual void ScanWindowGet(int32_t index, uint32_t* frameLength, uint32_t* lineLength) const;  // 222
    virtual void SensorConfigsPrint() const;                                                       // 223
    virtual void MiscEventUpdate(uint32_t, uint32_t) {}                                            // 224
    virtual uint32_t Reserved225() { return 0; }
    virtual uint16_t GetFrameCntRegAddr() const { return kNoFrameCountRegister; }  // 226
    // One byte from the frame-count register; 0xFFFFFFFF without one or on a bus error.
    virtual uint32_t GetFrameCount();  // 227
    // The exposure path's queries.
    virtual bool IsStreaming() const { return false; }
    virtual uint32_t MainClockGet() const { return mPixelClock; }          // Hz
    virtual uint32_t VBlankFromFrameStartGet(int32_t) const { return 0; }  // 1: blanking counted from frame start
    virtual uint32_t ExposureMarginLinesGet() const { return 0; }
    virtual uint32_t FrameLengthExtraLinesGet() const { return 0; }
    // The raw first pixel (0 R, 1 Gr, 2 Gb, 3 B); a driver that names none reads R first.
    virtual uint32_t FirstPixelTypeGet() const { return 0; }

    virtual void EventDump(bool dma) const;
    const sCImageSensorModuleInfo& ModuleInfo() const { return mModuleInfo; }
    uint16_t BusAddress() const { return mAddress; }
    CImageSensorDummyCore* Core() const { return mCore; }
    static uint32_t MaxIntegrationTime(const sCImageSensorConfig& config);
    void LineLengthSet(uint32_t pixelClocks) { mLineLength = pixelClocks; }
    void FrameLengthSet(uint32_t lines) { mFrameLength = lines; }
    void ModuleDataSet(uint8_t* data, uint32_t size) {
        mModuleData = data;
        mModuleDataSize = size;
    }
    // The driver's table of modes; `version` prints as major.minor.patch
    // from its bytes 2, 1 and 0.
    void ConfigTableSet(const sSensorConfigEntry* table, uint32_t count, uint32_t version) {
        mConfigs = table;
        mConfigCount = table ? count : 0;
        mConfigVersion = version;
    }
    void MipiFreqConfigCountSet(uint32_t n) { mMipiCount = n; }
    void AgileFreqArrayCountSet(uint32_t n) { mAgileCount = n; }
    uint32_t MipiFreqConfigCountGet() const { return mMipiCount; }
    uint32_t AgileFreqArrayCountGet() const { return mAgileCount; }
    uint32_t MipiFreqConfigCurrent() const { return mMipiCurrent; }
    uint32_t AgileFreqCurrent() const { return mAgileCurrent; }
    uint32_t AgileFreqPrevious() const { return mAgilePrevious; }
    uint32_t HdrWBGet() const { return mHdrWB; }
    // The time-of-flight interface of a sensor that has one.
    virtual class CTOFSensor* TofSensor() { return nullptr; }
    // The module's indicator LED when the driver provides one; none here.
    virtual CDeviceDriver* LEDDeviceGet() { return nullptr; }

    void EventLog(uint32_t type, uint64_t value, uint32_t frame, uint64_t value2, uint64_t value3);
    uint32_t EventCount() const { return mEventCount; }
    const sEvent& Event(uint32_t i) const { return mEvents[i % kEventLogRecords]; }
    uint32_t CustomSettingCount() const { return mCustomCount; }

    // CRC-8, initial value 0, most significant bit first.
    static uint8_t ComputeCRC8(const uint8_t* bytes, size_t length, uint8_t polynomial);
    // 17 characters over "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ" from three
    // words; 0 when the check character matches.
    static uint32_t getSensorSerialNumString(char* text, size_t size, uint32_t a, uint32_t b, uint32_t c);
    static uint32_t getSensorSerialNumString(char* text, size_t size, const uint8_t* bytes);
    // From the parser's three build words, 0xFFFFFFFF each without a parser.
    static uint32_t getSensorSerialNumString(char* text, size_t size, CNVMParserBase* parser);

protected:
    // The sensor's registers on its own bus: 2-byte addresses, most
    // significant byte first; nothing is sent without a bus (a read then
    // answers 1). `Queue` and `Commit` stage writes for the bus's trigger.
    void WriteByte(uint16_t reg, uint8_t value);
    void WriteWord(uint16_t reg, uint16_t value);
    uint32_t ReadBytes(uint16_t reg, uint8_t* out, size_t n);
    void Queue(uint16_t reg, uint32_t value, size_t bytes);
    uint32_t Commit(uint32_t type, bool timed);

    // The table's record of a mode (-1: the current one); null when absent.
    const sSensorConfigEntry* ConfigEntry(int32_t index) const;
    const sCImageSensorConfig* ConfigAt(int32_t index) const {
        const sSensorConfigEntry* e = ConfigEntry(index);
        return e ? &e->config : nullptr;
    }

    uint16_t mAddress;
    const void* mModuleDevice;
    bool mSimulated;
    uint32_t mPixelClock;
    uint32_t mInputClock;
    uint32_t mLineLength;
    uint16_t mReadoutValue;
    uint32_t mFrameLength;
    const sSensorConfigEntry* mConfigs;
    uint32_t mConfigCount;
    uint32_t mConfigVersion;
    int16_t mCurrentConfig;
    uint16_t mChargePump;
    uint32_t mMipiCount, mMipiCurrent;
    uint32_t mPixFreqCount, mPixFreqCurrent;
    uint32_t mAgileCount, mAgileCurrent, mAgilePrevious;
    uint16_t mInverseBinningGain;
    uint32_t mModeWord, mLimitWord;
    bool mModuleLoaded;
    uint16_t mHdrRatioLimit, mHdrRatio;
    uint32_t mHdrWB;
    float mTemperature;
    uint32_t mTestPatterns;
    uint8_t mStatusByte;
    uint32_t mSyncMode, mSyncParameter;
    uint8_t mSyncFlag;
    uint32_t mLinkConfig[3];
    sSensorRegister mCustom[kCustomSettings];
    uint32_t mCustomCount;
    sPowerRailRecord mPowerRail;
    uint64_t mVirtualChannel;
    uint32_t mInformation[40];  // the 160-byte information record
    sSensorStreamInfo mStreamInfo;
    sEvent mEvents[kEventLogRecords];
    uint32_t mEventCount;
    sCImageSensorModuleInfo mModuleInfo;
    CNVStorageLscTable* mLscSection;
    CImageSensorDummyCore* mCore;
};

// A sensor without hardware behind it: every driver operation answers 0
// (ConfigSet selects the mode, ConfigGet reads the base's table, the gain
// query answers the gain asked). The simulated core is one.
template <class Base>
class CSensorWithoutHardware : public Base {
public:
    using Base::AnalogGainUpdate;
    using Base::Base;
    using Base::DigitalGainUpdate;
    using Base::ExposureUpdate;
    using Base::ExposureWithTotalVUpdate;
    using Base::StreamingStart;
    using Base::TotalVSizeSet;
    uint32_t InitSettingsSet() override { return 0; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }
    uint32_t ConfigSet(int16_t index) override {
        this->mCurrentConfig = index;
        return 0;
    }
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override {
        const sCImageSensorConfig* c = this->ConfigAt(index);
        if (!c || !config) return 1;
        *config = *c;
        return 0;
    }
    uint32_t FrameRateSet(uint32_t) override { return 0; }
    uint32_t AnalogGainUpdate(uint32_t) override { return 0; }
    uint32_t DigitalGainUpdate(uint32_t) override { return 0; }
    uint32_t ExposureUpdate(uint32_t) override { return 0; }
    uint32_t ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
    uint32_t StreamingStart() override { return 0; }
    uint32_t StreamingStop() override { return 0; }
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    uint32_t TotalVSizeSet(uint32_t) override { return 0; }
    uint32_t InfoGet(void*) override { return 0; }
    uint32_t LatchPointLineCountGet() override { return 0; }
    uint32_t SensorAnalogGainQuery(uint32_t gain) override { return gain; }
};

// CTOFSensor: a time-of-flight sensor, an image sensor with the bank,
// calibration and safety operations of the time-of-flight sequencer; the
// base answers 1 ("not supported") where it gives a value.
class CTOFSensor : public CImageSensor {
public:
    using CImageSensor::CImageSensor;
    CTOFSensor* TofSensor() override { return this; }
    virtual uint32_t TriggerManualSync() { return 1; }                                // 228
    virtual uint32_t TofBankConfigSet(const void*, bool*, const void*) { return 1; }  // 229
    virtual uint32_t TofReserved230() { return 1; }
    virtual uint32_t TofBankConfigCopy(uint8_t, uint8_t) { return 1; }  // 231
    virtual uint32_t TofBankXyShiftSet(const void*, bool*, const void*, const uint8_t*, uint32_t, uint32_t, void*) {
        return 1;
    }                                                                                // 232
    virtual uint32_t TofGlobalConfigSet(const void*, bool*, uint32_t) { return 1; }  // 233
    virtual uint32_t TofReserved234() { return 1; }
    virtual uint32_t TofTbcSeqSet(const void*) { return 1; }                      // 235
    virtual uint32_t TofTbcConfigSet(uint8_t, uint8_t) { return 1; }              // 236
    virtual uint32_t TofReadTbcCnt() { return 0; }                                // 237
    virtual void TofEnableI2CCutoffDetection() {}                                 // 238
    virtual uint32_t TofI2CCutoffDetectionVerify() { return 1; }                  // 239
    virtual uint32_t TofForceI2CCutoff() { return 1; }                            // 240
    virtual uint32_t TofVbdMonitorParamsSet(uint32_t, const void*) { return 1; }  // 241
    virtual void TofPauseStreaming(bool) {}                                       // 242
    virtual uint32_t TofCalDataGet(void*) { return 1; }                           // 243
    virtual uint32_t TofSetExternalNVM(uint64_t) { return 1; }                    // 244
    virtual void TofPllVtMpySet(uint16_t, bool) {}                                // 245
    virtual uint32_t TofReserved246() { return 0; }
    virtual void TofSetFreeRun(bool) {}                                           // 247
    virtual uint32_t MiscOutputParamGet(uint32_t, float*, uint8_t) { return 0; }  // 248
    virtual uint32_t TofValueGet() const { return mTofValue; }                    // 249
    // The sensor's power flag (set by PowerOn, cleared by PowerOff); a
    // sensor that keeps none is taken as powered.
    virtual bool IsPoweredOn() const { return true; }  // 250
    // Whether MiscOutputParamGet answers the time-of-flight output parameters.
    bool TofOutputParamsReported() const { return mTofOutputParams; }

protected:
    uint32_t mTofValue = 0;         // kept by the time-of-flight driver
    bool mTofOutputParams = false;  // set by a driver whose sensor reports them
};

// The two gain fields of the per-frame metadata the sensor tuning reads.
struct sMetaDataGains {
    uint32_t gain;        // the frame's gain word
    uint16_t gainFactor;  // 8.8
};
