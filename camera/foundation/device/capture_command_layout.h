// The capture commands on the wire between a CICBase facade and the capture
// filter that serves them: each command's number, the body length the
// facade posts and its arguments, declared once here and read and written
// through these records on both sides.
//
// A body: the command number at 0, the 64-bit camera channel at 4
// (unaligned), the apply-at-next-trigger flag byte at 12, the arguments
// from 20. The filter's payload starts after the command number, so it
// sees the channel at 0, the flag at 8 and the arguments at 16. The
// commands without a channel (status LED, module storage) carry a marker
// byte where the channel would be and their arguments from byte 4.
//
// Replies go back into the argument area (the fields named for a reply) or
// through the pointers among the arguments. Units: frame rates in 1/256
// frames per second, gains in 1/256, exposures in microseconds where the
// name says so.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "camera/foundation/records/bt_rect.h"

namespace cic {

// Body offsets (the facade's side).
namespace body {
inline constexpr size_t kCommandAt = 0, kChannelAt = 4, kFlagAt = 12, kArgsAt = 20;
// A command without a channel: the marker byte in the channel's place.
inline constexpr size_t kGlobalAt = kChannelAt;
}  // namespace body
inline constexpr uint8_t kGlobalMarker = 1;
// Payload offsets (the filter's side: the body past the command number).
inline constexpr size_t kPayloadAt = 4;
inline constexpr size_t kPayloadFlagAt = body::kFlagAt - kPayloadAt, kPayloadArgsAt = body::kArgsAt - kPayloadAt;
// A wrapper's own answer word, between the flag and the arguments.
inline constexpr size_t kPayloadAnswerAt = 12;
static_assert(kPayloadAnswerAt > kPayloadFlagAt && kPayloadAnswerAt + sizeof(int32_t) <= kPayloadArgsAt);

enum eCommand : uint32_t {
    kCmdTrigger = 0,  // releases the commands held for the next trigger
    kCmdReset = 1,
    kCmdConfigurationGet = 2,
    kCmdConfigurationCurrentGet = 3,
    kCmdConfigurationSet = 4,
    kCmdCaptureConfigReserved = 5,
    kCmdCaptureConfig = 6,
    kCmdCaptureStart = 7,
    kCmdStreamingStart = 8,
    kCmdCaptureStop = 9,
    kCmdFocusPositionSet = 10,
    kCmdFocusStepSizeSet = 11,
    kCmdFocusLimitsSet = 12,
    kCmdFocusConfigGet = 13,
    kCmdFocusSoftLandingConfigSet = 14,
    kCmdFocusSoftLandingConfigGet = 15,
    kCmdStreamingModeSet = 16,
    kCmdStreamingModeGet = 17,
    kCmdExposureTimeSet = 18,
    kCmdMetaRecordSpareGet = 19,  // whether the frame-record pool holds a spare record
    kCmdInitExposureTimeSet = 20,
    kCmdManualAnalogGainSet = 21,
    kCmdManualSensorDigitalGainSet = 22,
    kCmdManualDigitalGainSet = 23,
    kCmdManualFrameRateSet = 24,
    kCmdTestPatternConfig = 25,
    kCmdHwInfoGet = 26,
    kCmdInfoGet = 27,
    kCmdDeviceNVMGet = 28,
    kCmdDeviceNVMReload = 29,
    kCmdWarmStartupSet = 30,
    kCmdLEDTorchSet = 33,
    kCmdLEDIndicatorSet = 34,
    kCmdLEDTurnOff = 35,
    kCmdDoFlash = 36,
    kCmdStrobeNTCStatusGet = 37,
    kCmdStrobeNTCStatusGetEnable = 38,
    kCmdLEDParmsSet = 39,
    kCmdSensorCustomSettingsSet = 40,
    kCmdSensorTemperatureGet = 41,
    kCmdSensorFrameCntGet = 42,
    kCmdSensorInterfaceConfig = 43,
    kCmdSensorInterfaceReserved = 44,
    kCmdISPConfigured = 45,
    kCmdSetfileInfoSet = 46,
    kCmdSensorDefectTableGet = 47,
    kCmdSensorCurrentMipiFreqGet = 48,
    kCmdSensorMipiFrequencyGet = 49,
    kCmdSensorMipiFreqSet = 50,
    kCmdSensorCurrentMipiFrequencyTotalGet = 51,
    kCmdSensorCurrentChargePumpFreqGet = 52,
    kCmdSensorChargePumpFrequencyGet = 53,
    kCmdSensorChargePumpFreqSet = 54,
    kCmdSensorCurrentChargePumpFrequencyTotalGet = 55,
    kCmdSensorCurrentAgileFreqArrayGet = 56,
    kCmdSensorCurrentAgileFreqArraySet = 57,
    kCmdSensorAgileFreqArrayTotalGet = 58,
    kCmdFocusSearchLimitsSet = 59,
    kCmdSensorChareterizationSet = 60,
    kCmdISOChareterizationSet = 61,
    kCmdISOBaseGet = 62,
    kCmdLSCTableSourceSet = 63,
    kCmdSensorPerModuleLSCInfoGet = 64,
    kCmdSensorPerModuleLSCGet = 65,
    kCmdSensorCurrentPixFreqGet = 66,
    kCmdSensorPixFrequencyGet = 67,
    kCmdSensorPixFreqSet = 68,
    kCmdErrorCountGet = 69,
    kCmdDeviceReset = 70,
    kCmdSensorBLCUpdateSuspend = 71,
    kCmdSensorBLCUpdateResume = 72,
    kCmdDynamicBLCEnable = 73,
    kCmdDynamicBLCConfig = 74,
    kCmdSensorBLCReadEnable = 75,
    kCmdSensorInstall = 76,
    kCmdSensorPublicKey = 77,
    kCmdSensorFPDCGet = 78,
    kCmdLEDTorchManualSet = 79,
    kCmdLEDTorchColorModeSet = 80,
    kCmdLEDTorchCurrentsGet = 81,
    kCmdHighFPSAFConfig = 82,
    kCmdHighFPSAFRestoreAEEnable = 83,
    kCmdSensorHdrRatioSet = 84,
    kCmdSensorBinningModeSet = 85,
    kCmdSensorBinningModeSupportGet = 86,
    kCmdMetaDataNVMEnable = 87,
    kCmdMetaDataSizeGet = 88,
    kCmdInitFrameRateSet = 89,
    kCmdPropertyWrite = 90,
    kCmdPropertyRead = 91,
    kCmdRegisterBankOpModeSet = 92,
    kCmdManualExposureGainSet = 93,
    kCmdManualExposureGainProjectorSet = 94,
    kCmdZoom1xFESCropSet = 95,
    kCmdZoomUpdate = 96,
    kCmdMultiCamZoomUpdate = 97,
    kCmdFSCLSizeSet = 98,
    kCmdProcWindowSizeSet = 99,
    kCmdOisReserved = 100,
    kCmdOisTemperatureGet = 101,
    kCmdReserved102 = 102,
    kCmdReserved103 = 103,
    kCmdOisTemperatureGet2 = 105,
    kCmdOisStatusGet = 106,
    kCmdOisReserved108 = 108,
    kCmdOisReserved109 = 109,
    kCmdOisValuesGet = 110,
    kCmdOisReserved111 = 111,
    kCmdOisReserved112 = 112,
    kCmdOisReserved113 = 113,
    kCmdOisReserved114 = 114,
    kCmdOisReserved115 = 115,
    kCmdOisReserved116 = 116,
    kCmdFocusOffsetsSet = 117,
    kCmdReserved120 = 120,
    kCmdReserved122 = 122,
    kCmdProjectorScriptSet = 123,
    kCmdSensorSecureBootSequenceSet = 124,
    kCmdFocusDriveSet = 125,
    kCmdFocusOptionSet = 126,
    kCmdFocusOptionGet = 127,
    kCmdReserved128 = 128,
    kCmdReserved129 = 129,
    kCmdFocusEndStopSet = 130,
    kCmdFocusEndStopGet = 131,
    kCmdFocusApsBiasSet = 132,
    kCmdOisBiasSet = 133,
    kCmdSetImageOrientation = 134,
    kCmdCameraAlignmentCalSet = 135,
    kCmdPDAFInfoGet = 136,
    kCmdFocusDACLimitingEnable = 137,
    kCmdSensorEnableSideband = 138,
    kCmdProjectorWDTSet = 139,
    kCmdProjectorForceOff = 140,
    kCmdProjectorAllowOn = 141,
    kCmdProjectorLUTSet = 142,
    kCmdProjectorSequenceSet = 143,
    kCmdProjectorCalCurrentSet = 144,
    kCmdProjectorSerialNumSet = 145,
    kCmdProjectorTemperatureGet = 146,
    kCmdProjectorSpecGet = 147,
    kCmdProjectorRequest = 148,
    kCmdRivaraParamsSet = 149,
    kCmdProjectorUsageGet = 150,
    kCmdProjectorChangeOTPPage = 151,
    kCmdProjectorEnableTestMode = 152,
    kCmdPreviewStreamSet = 153,
    kCmdQudraFullResCaptureEnable = 154,
    kCmdCaptureNow = 155,
    kCmdCreateNewConfig = 156,
    kCmdStatusLEDBrightnessManSet = 157,
    kCmdStatusLEDBrightnessManGet = 158,
    kCmdStatusLEDDebugSet = 159,
    kCmdNVStorageInfoGet = 160,
    kCmdSensorPowerOffCmd = 161,
    kCmdSensorPowerOnCmd = 162,
    kCmdFocusEnable = 163,
    kCmdStatsUseSlinForBLC = 164,
    kCmdQuadraFullResCaptureConfig = 165,
    kCmdFocusGravityZOverride = 166,
    kCmdCapturePrepare = 167,
    kCmdAFStatConfig = 168,
    kCmdCameraOisVideoExtendedStroke = 169,
    kCmdNativeFocusLimitsSet = 170,
    kCmdNativeFocusLimitsGet = 171,
    kCmdLEDFlashlightSelectSet = 173,
    kCmdLEDPreFlashCurrentSet = 174,
    kCmdLEDMainFlashCurrentSet = 175,
    kCmdLEDTorchCurrentSet = 176,
    kCmdLEDTotalStrobeOverrideSet = 177,
    kCmdLEDFlashlightCurrentSet = 178,
    kCmdDistortionInfoGet = 179,
    kCmdLEDColorConfigParamsSet = 180,
    kCmdLEDLumaConfigParamsSet = 181,
    kCmdLEDPerModuleCalibDataSet = 182,
    kCmdSensorBlackLevelUpdate = 183,
    kCmdDistortionDataGet = 184,
    kCmdSensorHsOutputLevelSet = 185,
    kCmdPowerSupplyInfoGet = 186,
    kCmdSBSEnable = 187,
    kCmdProjectorValidateConfig = 188,
    kCmdSensorValidateConfig = 189,
    kCmdPowerSupplyValidateConfig = 190,
    kCmdVisionRawResizeEnable = 191,
    kCmdDevAccessAllowed = 192,
    kCmdReplay = 193,
    kCmdReplayPixelFormatGet = 194,
    kCmdReplaySifDMAEn = 195,
    kCmdPostStreamingStart = 196,
    kCmdMultiCamFOVDeltaSet = 197,
    kCmdPreviewScalerSet = 198,
    kCmdCameraCalibrationDataSet = 199,
    kCmdSensorInfoGet = 200,
    kCmdCameraControlROISet = 201,
    kCmdInitSifrBufferConfig = 202,
    kCmdUBCaptureFramePropertySet = 203,
    kCmdTofPreloadFrameSet = 204,
    kCmdTofFrameSet = 205,
    kCmdTofOffsetFrameSet = 206,
    kCmdTofFrameSequenceSet = 207,
    kCmdTofComplianceModeSet = 208,
    kCmdTofBuiltinSequenceSet = 210,
    kCmdTofControlModeSet = 211,
    kCmdTofPriRandomSwapSet = 212,
    kCmdVHDREnable = 213,
    kCmdTFEnable = 214,
    kCmdRegistrationEnable = 215,
    kCmdFEPRawOutputEnable = 216,
    kCmdSensorLpdpFrequencyGet = 217,
    kCmdSensorStreamingStandby = 218,
    kCmdWaitDeviceReady = 219,
    kCmdMasterSlaveParamsSet = 220,
    kCmdCapturePrepareToStop = 222,
    kCmdWaitForFullStop = 223,
    kCmdUseSingleHeightBuffers4SlavesSet = 224,
    kCmdExternalStrobeParamGet = 228,
    kCmdExternalStrobeParamSet = 229,
    kCmdProjectorValidateGenuine = 230,
};

// The devices a command names (eCICDevice).
enum eDevice : uint32_t {
    kDeviceSensor = 0,
    kDeviceStrobe = 2,
    kDeviceNVStorage = 4,           // the module-memory chip
    kDeviceFirstSection = 5,        // its sections: serial number, colour, shading, defects,
    kDeviceLastSection = 9,         // the display-ALS window
    kDeviceFirstStrobeMemory = 10,  // the strobe's memories, read with modes 1, 0 and 3
    kDeviceLastStrobeMemory = 12,
};

// ---- the argument records, by command. kId and kBodyBytes name the
// command and the body length its facade posts; kAt is where the record
// starts in the body.
template <eCommand Id, uint32_t BodyBytes, size_t At = body::kArgsAt>
struct sCommand {
    static constexpr eCommand kId = Id;
    static constexpr uint32_t kBodyBytes = BodyBytes;
    static constexpr size_t kAt = At;
};

// A command of the channel alone (no arguments).
template <eCommand Id>
struct sNoArgs : sCommand<Id, body::kArgsAt> {};

// One value; the body is padded to 8 argument bytes.
template <eCommand Id, typename T>
struct sOne : sCommand<Id, body::kArgsAt + 8> {
    T value;
};

// One pointer the filter answers through.
template <eCommand Id, typename T>
struct sReplyPointer : sCommand<Id, body::kArgsAt + 8> {
    T* out;
};

// An index and the record the filter fills for it.
template <eCommand Id>
struct sIndexedGet : sCommand<Id, body::kArgsAt + 16> {
    uint32_t index;
    uint32_t reserved;
    void* out;
};

// Two 16-bit values (the LED currents, field-of-view deltas, limits).
template <eCommand Id>
struct sTwoU16 : sCommand<Id, body::kArgsAt + 8> {
    uint16_t first, second;
};

// Two 32-bit values.
template <eCommand Id>
struct sTwoU32 : sCommand<Id, body::kArgsAt + 8> {
    uint32_t first, second;
};

// A 32-bit reply written in place.
template <eCommand Id>
struct sReplyWord : sCommand<Id, body::kArgsAt + 8> {
    uint32_t reply;
};

// A command's pointer and the size of what it points to.
template <eCommand Id>
struct sBlob : sCommand<Id, body::kArgsAt + 16> {
    const void* data;
    uint64_t bytes;
};

using sReset = sNoArgs<kCmdReset>;  // the flag byte is the reset's argument

struct sConfigurationGet : sCommand<kCmdConfigurationGet, 36> {
    uint32_t index;
    uint32_t context;  // -1 the plain configuration, 1-4 a context-switch context
    void* record;      // sCICConfigurationGet
};

using sConfigurationCurrentGet = sReplyPointer<kCmdConfigurationCurrentGet, uint32_t>;
using sConfigurationSet = sOne<kCmdConfigurationSet, uint32_t>;  // the configuration index

struct sCaptureConfig : sCommand<kCmdCaptureConfig, 44> {
    uint16_t width, height;
    sBTRect crop;  // zero without one
    uint16_t rawWidth, rawHeight;
};

using sCaptureStart = sNoArgs<kCmdCaptureStart>;
using sStreamingStart = sNoArgs<kCmdStreamingStart>;

struct sFocusPositionSet : sCommand<kCmdFocusPositionSet, 28> {
    uint32_t request;
    uint16_t position;
    uint16_t reserved;
};

using sFocusStepSizeSet = sOne<kCmdFocusStepSizeSet, uint16_t>;

struct sFocusLimitsSet : sCommand<kCmdFocusLimitsSet, 28> {
    uint16_t infinity, macro;
};

using sFocusConfigGet = sReplyPointer<kCmdFocusConfigGet, void>;

// The soft-landing record (16 bytes), carried whole: a 14 sets one field
// of it, a 15 reads the infinity side back into the caller's record.
struct sFocusSoftLanding {
    uint16_t value, selector;
    uint32_t delay, stepDelay;
    uint32_t reserved;
};
static_assert(sizeof(sFocusSoftLanding) == 16);

struct sFocusSoftLandingConfigSet : sCommand<kCmdFocusSoftLandingConfigSet, 36> {
    sFocusSoftLanding config;
};

using sFocusSoftLandingConfigGet = sReplyPointer<kCmdFocusSoftLandingConfigGet, sFocusSoftLanding>;
using sStreamingModeSet = sOne<kCmdStreamingModeSet, uint32_t>;  // eStreamingMode
using sStreamingModeGet = sReplyPointer<kCmdStreamingModeGet, uint32_t>;
using sExposureTimeSet = sOne<kCmdExposureTimeSet, uint32_t>;                        // microseconds
using sManualAnalogGainSet = sOne<kCmdManualAnalogGainSet, uint16_t>;                // 1/256
using sInitExposureTimeSet = sOne<kCmdInitExposureTimeSet, uint32_t>;                // microseconds
using sManualSensorDigitalGainSet = sOne<kCmdManualSensorDigitalGainSet, uint16_t>;  // 1/256
using sManualDigitalGainSet = sOne<kCmdManualDigitalGainSet, uint16_t>;              // 1/256

struct sManualFrameRateSet : sCommand<kCmdManualFrameRateSet, 28> {
    uint32_t frameRateQ8;
    uint32_t mode;  // eCICManualFrameRateMode
};

struct sTestPatternConfig : sCommand<kCmdTestPatternConfig, 28> {
    uint16_t enable, pattern;
};

struct sHwInfoGet : sCommand<kCmdHwInfoGet, 36> {
    void* info;                // sCICHwInfo
    uint8_t strobeSerialText;  // a flag
    uint8_t reserved[7];
};

using sInfoGet = sReplyPointer<kCmdInfoGet, void>;  // sCICInfo

struct sDeviceNVMGet : sCommand<kCmdDeviceNVMGet, 52> {
    uint32_t device;  // eCICDevice
    uint32_t reserved;
    uint8_t* buffer;
    uint64_t offset;
    uint64_t length;  // in: the bytes asked; out: the bytes read
};

struct sDeviceNVMReload : sCommand<kCmdDeviceNVMReload, 44> {
    uint32_t device;
    uint32_t reserved;
    uint64_t offset, length;
};

using sWarmStartupSet = sOne<kCmdWarmStartupSet, uint8_t>;
using sLEDTorchSet = sOne<kCmdLEDTorchSet, uint32_t>;  // the torch level

struct sLEDIndicatorSet : sCommand<kCmdLEDIndicatorSet, 28> {
    uint8_t on, second, third;
};

using sLEDTurnOff = sNoArgs<kCmdLEDTurnOff>;

// The flash request the host gives (sCICFlashParam, 28 bytes).
struct sFlashRequest {
    uint8_t mode, preflashSetting;
    uint16_t reserved;
    uint32_t duration;
    uint16_t currentOverride[2];  // the two preflash currents
    uint32_t strobeMaxLoad;       // 0x10000 = 1.0
    uint32_t time[2];             // 64-bit, kept in 32-bit halves: the record aligns to 4
    uint32_t flashId;
};
static_assert(sizeof(sFlashRequest) == 28 && offsetof(sFlashRequest, strobeMaxLoad) == 12 &&
              offsetof(sFlashRequest, flashId) == 24);

struct sDoFlash : sCommand<kCmdDoFlash, 52> {
    sFlashRequest request;
    uint32_t status;  // the reply: 0, or -1 for a refused flash
};

struct sStrobeNTCStatusGet : sCommand<kCmdStrobeNTCStatusGet, 28> {
    uint8_t status;  // the reply
};

using sStrobeNTCStatusGetEnable = sOne<kCmdStrobeNTCStatusGetEnable, uint8_t>;

struct sLEDParmsSet : sCommand<kCmdLEDParmsSet, 28> {
    uint16_t type, option;
};

struct sSensorCustomSettingsSet : sCommand<kCmdSensorCustomSettingsSet, 44> {
    uint16_t count;
    uint16_t reserved[3];
    const uint16_t* addresses;
    const uint8_t* values;
};

using sSensorTemperatureGet = sReplyPointer<kCmdSensorTemperatureGet, void>;  // sCICSensorTemp
using sSensorFrameCntGet = sReplyPointer<kCmdSensorFrameCntGet, uint32_t>;

struct sSensorInterfaceConfig : sCommand<kCmdSensorInterfaceConfig, 36> {
    uint32_t pixelFormat;  // eFEPixelFormat
    uint32_t packType;     // eFEPixelPackType
    uint32_t dmaMode;      // 0 plain; with the DMA flag 1 for format 1, else 2
    uint8_t compressed;    // a flag
    uint8_t reserved[3];
};

using sISPConfigured = sOne<kCmdISPConfigured, uint8_t>;  // wait for the context switch

struct sSetfileInfoSet : sCommand<kCmdSetfileInfoSet, 28> {
    uint32_t address, size;
};

struct sSensorDefectTableGet : sCommand<kCmdSensorDefectTableGet, 60> {
    uint32_t config;
    uint32_t reserved;
    void* info;      // sCImageSensorStaticDefecTableInfo
    uint32_t count;  // the reply
    uint32_t reserved2;
    void* dpc;           // sCIspStaticDPCData
    uint8_t sifBinning;  // a flag
    uint8_t reserved3[7];
};

// The frequency queries: the current selection, the number offered, the
// frequency of an index, and the selection set (the record's 8 bytes from
// its byte 16: index, then the failure reply).
template <eCommand Id>
using sFrequencyCurrentGet = sReplyPointer<Id, int32_t>;
template <eCommand Id>
using sFrequencyTotalGet = sReplyPointer<Id, uint32_t>;
template <eCommand Id>
using sFrequencyGet = sIndexedGet<Id>;

template <eCommand Id>
struct sFrequencySet : sCommand<Id, 28> {
    static constexpr size_t kFromRecordAt = 16;  // in sCICCmdSensorCurrent*FreqSet
    uint32_t index;
    uint32_t failed;  // the reply: 1 when the sensor refused
};

using sSensorCurrentMipiFreqGet = sFrequencyCurrentGet<kCmdSensorCurrentMipiFreqGet>;
using sSensorMipiFrequencyGet = sFrequencyGet<kCmdSensorMipiFrequencyGet>;
using sSensorMipiFreqSet = sFrequencySet<kCmdSensorMipiFreqSet>;
using sSensorCurrentMipiFrequencyTotalGet = sFrequencyTotalGet<kCmdSensorCurrentMipiFrequencyTotalGet>;
using sSensorCurrentChargePumpFreqGet = sFrequencyCurrentGet<kCmdSensorCurrentChargePumpFreqGet>;
using sSensorChargePumpFrequencyGet = sFrequencyGet<kCmdSensorChargePumpFrequencyGet>;
using sSensorChargePumpFreqSet = sFrequencySet<kCmdSensorChargePumpFreqSet>;
using sSensorCurrentChargePumpFrequencyTotalGet = sFrequencyTotalGet<kCmdSensorCurrentChargePumpFrequencyTotalGet>;
using sSensorCurrentAgileFreqArrayGet = sFrequencyCurrentGet<kCmdSensorCurrentAgileFreqArrayGet>;
using sSensorAgileFreqArrayTotalGet = sFrequencyTotalGet<kCmdSensorAgileFreqArrayTotalGet>;
using sSensorCurrentPixFreqGet = sFrequencyCurrentGet<kCmdSensorCurrentPixFreqGet>;
using sSensorPixFrequencyGet = sFrequencyGet<kCmdSensorPixFrequencyGet>;
using sSensorPixFreqSet = sFrequencySet<kCmdSensorPixFreqSet>;
using sSensorLpdpFrequencyGet = sFrequencyGet<kCmdSensorLpdpFrequencyGet>;

// sCIspCmdChCameraAgileFreqArraySet: the frequency id and the count at 12,
// the array from 20.
struct sSensorCurrentAgileFreqArraySet : sCommand<kCmdSensorCurrentAgileFreqArraySet, 44> {
    static constexpr size_t kFromRecordAt = 12, kArrayInRecordAt = 20;
    uint32_t frequencyId, count;
    const uint32_t* array;
    uint32_t failed;  // the reply
    uint32_t reserved;
};

struct sSensorChareterizationSet : sCommand<kCmdSensorChareterizationSet, 44> {
    uint8_t mode;  // the sensor-mode record
    uint8_t reserved[3];
    uint32_t noiseModel[4];  // sSensorNoiseModel: the record's first four values
};

struct sISOChareterizationSet : sCommand<kCmdISOChareterizationSet, 36> {
    uint8_t mode;
    uint8_t reserved[3];
    uint32_t isoBase, isoLast;  // the record's last two values
};

struct sISOBaseGet : sCommand<kCmdISOBaseGet, 28> {
    uint32_t config;
    uint32_t isoBase;  // the reply
};

using sLSCTableSourceSet = sOne<kCmdLSCTableSourceSet, uint8_t>;

struct sSensorPerModuleLSCInfoGet : sCommand<kCmdSensorPerModuleLSCInfoGet, 44> {
    uint8_t* columns;
    uint8_t* rows;
    uint16_t* bytes;
};

struct sSensorPerModuleLSCGet : sCommand<kCmdSensorPerModuleLSCGet, 52> {
    uint8_t* columns;
    uint8_t* rows;
    float* gains;
    float* centres;
};

struct sErrorCountGet : sCommand<kCmdErrorCountGet, 36> {
    uint32_t source;  // eCICErrorSource
    uint32_t reserved;
    uint32_t* count;
};

using sDeviceReset = sOne<kCmdDeviceReset, uint32_t>;  // eCICDevice
using sSensorBLCUpdateSuspend = sNoArgs<kCmdSensorBLCUpdateSuspend>;
using sSensorBLCUpdateResume = sNoArgs<kCmdSensorBLCUpdateResume>;
using sDynamicBLCEnable = sOne<kCmdDynamicBLCEnable, uint8_t>;

struct sDynamicBLCConfig : sCommand<kCmdDynamicBLCConfig, 28> {
    uint8_t enable;  // a flag
    uint8_t intervalFrames;
};

using sSensorBLCReadEnable = sOne<kCmdSensorBLCReadEnable, uint8_t>;
using sSensorInstall = sOne<kCmdSensorInstall, uint32_t>;  // the sensor id

struct sSensorPublicKey : sCommand<kCmdSensorPublicKey, 68> {
    uint64_t address;
    uint8_t get;  // a flag
    uint8_t reserved[7];
    uint8_t* key;
    uint32_t* length;
    uint8_t* extra;
    uint32_t extraLength;
    uint32_t reserved2;
};

using sSensorFPDCGet = sReplyPointer<kCmdSensorFPDCGet, void>;     // sCIspCmdChSensorFPDCGet
using sLEDTorchManualSet = sOne<kCmdLEDTorchManualSet, uint16_t>;  // the torch level

struct sLEDTorchColorModeSet : sCommand<kCmdLEDTorchColorModeSet, 28> {
    uint8_t mode;
    uint8_t reserved;
    uint16_t value;
};

struct sLEDTorchCurrentsGet : sCommand<kCmdLEDTorchCurrentsGet, 28> {
    uint16_t cool, warm;  // the reply
};

using sHighFPSAFConfig = sOne<kCmdHighFPSAFConfig, uint8_t>;
using sHighFPSAFRestoreAEEnable = sOne<kCmdHighFPSAFRestoreAEEnable, uint8_t>;
using sSensorHdrRatioSet = sOne<kCmdSensorHdrRatioSet, uint16_t>;
using sSensorBinningModeSet = sOne<kCmdSensorBinningModeSet, uint32_t>;  // eImageSensorBinningType

struct sSensorBinningModeSupportGet : sCommand<kCmdSensorBinningModeSupportGet, 36> {
    uint32_t mode;
    uint32_t reserved;
    uint32_t* supported;
};

using sMetaDataNVMEnable = sOne<kCmdMetaDataNVMEnable, uint8_t>;
using sMetaDataSizeGet = sReplyPointer<kCmdMetaDataSizeGet, uint64_t>;
using sInitFrameRateSet = sOne<kCmdInitFrameRateSet, uint32_t>;  // 1/256 frames per second

template <eCommand Id>
struct sPropertyAccessOf : sCommand<Id, 28> {
    uint32_t property;
    uint32_t value;  // a read's selector in, its value out
};
using sPropertyWrite = sPropertyAccessOf<kCmdPropertyWrite>;
using sPropertyRead = sPropertyAccessOf<kCmdPropertyRead>;
using sPropertyAccess = sPropertyRead;  // a write's record is the same

using sRegisterBankOpModeSet = sOne<kCmdRegisterBankOpModeSet, uint32_t>;  // eBankOpMode

// The manual exposure (93) and with the projector's mode (94).
struct sManualExposureGain {
    uint32_t exposureUs;
    uint16_t analogGain, sensorDigitalGain, ispGain;  // 1/256
    uint16_t reserved;
    uint32_t frameRateQ8;  // 0 keeps the rate
    uint32_t tag;
};
static_assert(offsetof(sManualExposureGain, ispGain) == 8 && offsetof(sManualExposureGain, tag) == 16);

struct sManualExposureGainSet : sCommand<kCmdManualExposureGainSet, 44> {
    sManualExposureGain exposure;
};

struct sManualExposureGainProjectorSet : sCommand<kCmdManualExposureGainProjectorSet, 52> {
    static constexpr size_t kModeBytes = 72;  // ProjectorMode
    sManualExposureGain exposure;
    uint32_t reserved;
    const void* mode;  // ProjectorMode
};

// 94 as the filter's queue entry keeps it: the caller's mode copied in when
// the command is taken, since the command may run after its sender went on.
struct sManualExposureGainProjectorHeld {
    static constexpr size_t kAt = body::kArgsAt;
    sManualExposureGainProjectorSet command;
    uint8_t modeHeld;
    uint8_t reserved[7];
    uint8_t mode[sManualExposureGainProjectorSet::kModeBytes];
};
static_assert(offsetof(sManualExposureGainProjectorSet, mode) == 24 &&
              offsetof(sManualExposureGainProjectorHeld, modeHeld) == 32 &&
              offsetof(sManualExposureGainProjectorHeld, mode) == 40);

struct sZoom1xFESCropSet : sCommand<kCmdZoom1xFESCropSet, 36> {
    sBTRect crop;
};

using sZoomUpdate = sReplyPointer<kCmdZoomUpdate, const void>;  // sZoomParam

struct sMultiCamZoomUpdate : sCommand<kCmdMultiCamZoomUpdate, 36> {
    uint8_t count;
    uint8_t reserved[7];
    const void* entries;  // sMultiCamZoomCmdParam
};

struct sFSCLSizeSet : sCommand<kCmdFSCLSizeSet, 44> {
    sBTRect rect;
    uint16_t width, height;
};

struct sProcWindowSizeSet : sCommand<kCmdProcWindowSizeSet, 44> {
    uint32_t window;  // eProcWindow
    uint32_t reserved;
    const void* rect;  // sBTRect
    const void* size;  // sRectSize
};

struct sOisStatusGet : sCommand<kCmdOisStatusGet, 36> {
    uint8_t status[4];  // the reply: sCICOisStatus
};

struct sProjectorScriptSet : sCommand<kCmdProjectorScriptSet, 28> {
    uint32_t length, address;
};

struct sSensorSecureBootSequenceSet : sCommand<kCmdSensorSecureBootSequenceSet, 28> {
    uint32_t size, address;  // the script in host memory
};

using sSetImageOrientation = sOne<kCmdSetImageOrientation, int32_t>;
using sCameraAlignmentCalSet = sBlob<kCmdCameraAlignmentCalSet>;

struct sPDAFInfoGet : sCommand<kCmdPDAFInfoGet, 68> {
    static constexpr size_t kSensorBytes = 40;  // PDAF::Sensor
    int32_t index;                              // below 0: the current configuration
    uint32_t reserved;
    uint8_t sensor[kSensorBytes];  // the reply
};

using sFocusDACLimitingEnable = sOne<kCmdFocusDACLimitingEnable, uint8_t>;
using sSensorEnableSideband = sOne<kCmdSensorEnableSideband, uint8_t>;
using sProjectorWDTSet = sOne<kCmdProjectorWDTSet, uint32_t>;  // milliseconds
using sProjectorForceOff = sNoArgs<kCmdProjectorForceOff>;
using sProjectorAllowOn = sNoArgs<kCmdProjectorAllowOn>;

struct sProjectorLUTSet : sCommand<kCmdProjectorLUTSet, 100> {
    uint8_t mode[sManualExposureGainProjectorSet::kModeBytes];  // ProjectorMode
    uint32_t index;
};

struct sProjectorSequenceSet : sCommand<kCmdProjectorSequenceSet, 36> {
    uint16_t* first;
    uint16_t* second;
};

using sProjectorCalCurrentSet = sReplyPointer<kCmdProjectorCalCurrentSet, const void>;

struct sProjectorSerialNumSet : sCommand<kCmdProjectorSerialNumSet, 36> {
    uint32_t kind;
    uint32_t length;
    const void* data;
};

using sProjectorTemperatureGet = sReplyPointer<kCmdProjectorTemperatureGet, uint8_t>;  // sCICProjectorTemp

struct sProjectorSpecGet : sCommand<kCmdProjectorSpecGet, 68> {
    uint16_t* type;
    uint16_t* hwVersion;
    uint32_t* driveCurrentUa;
    uint32_t* maxCurrentUa;
    uint32_t* floodPulse;
    uint16_t* build;
};

struct sProjectorRequest : sCommand<kCmdProjectorRequest, 60> {
    uint32_t type, device;
    uint32_t* word1;
    uint32_t* word2;
    uint32_t* word3;
    uint64_t count;
};

struct sRivaraParamsSet : sCommand<kCmdRivaraParamsSet, 36> {
    uint32_t length;
    uint32_t reserved;
    uint8_t* data;
};

using sProjectorUsageGet = sReplyPointer<kCmdProjectorUsageGet, uint8_t>;  // sProjectorUsage

// 151 and 152: the argument and the driver's result in place.
template <eCommand Id>
struct sWithResult : sCommand<Id, 28> {
    uint32_t value;  // the page, or the test-mode flag as a word
    uint32_t result;
};
using sProjectorChangeOTPPage = sWithResult<kCmdProjectorChangeOTPPage>;
using sProjectorEnableTestMode = sWithResult<kCmdProjectorEnableTestMode>;

using sPreviewStreamSet = sOne<kCmdPreviewStreamSet, uint32_t>;                    // ePreviewStreamSel
using sQudraFullResCaptureEnable = sOne<kCmdQudraFullResCaptureEnable, uint32_t>;  // eCICQudraFullCaptureMode

struct sCaptureNow : sCommand<kCmdCaptureNow, 28> {
    // sCICCaptureNowOptions: its kind first (0 a still capture).
    uint32_t type;
    uint32_t option;
};

struct sCreateNewConfig : sCommand<kCmdCreateNewConfig, 36> {
    uint8_t index;
    uint8_t reserved;
    uint16_t sizes[4];
};

// The commands without a channel: their records start at the marker byte.
struct sStatusLEDBrightnessManSet : sCommand<kCmdStatusLEDBrightnessManSet, 8, body::kGlobalAt> {
    uint8_t marker;
    uint8_t reserved;
    uint16_t brightness;
};

struct sStatusLEDBrightnessManGet : sCommand<kCmdStatusLEDBrightnessManGet, 20, body::kGlobalAt> {
    uint8_t marker;
    uint8_t reserved[7];
    uint16_t* brightness;
};

struct sStatusLEDDebugSet : sCommand<kCmdStatusLEDDebugSet, 10, body::kGlobalAt> {
    uint8_t marker, operation;
    uint16_t first, second;
};

// Six 8-byte entries: the storage chip, then its sections.
struct sNVStorageInfoGet : sCommand<kCmdNVStorageInfoGet, 20, body::kGlobalAt> {
    static constexpr size_t kInfoBytes = 6 * 8;
    uint8_t marker;
    uint8_t reserved[7];
    uint8_t* info;  // sCICNVStorageInfo
};

using sSensorPowerOffCmd = sNoArgs<kCmdSensorPowerOffCmd>;
using sSensorPowerOnCmd = sNoArgs<kCmdSensorPowerOnCmd>;

struct sFocusEnable : sCommand<kCmdFocusEnable, 28> {
    uint8_t enable;  // a flag
    uint8_t reserved;
    uint16_t value;
    uint32_t failed;  // the reply: 1 when the actuator refused (or is absent)
};

using sStatsUseSlinForBLC = sOne<kCmdStatsUseSlinForBLC, uint8_t>;
using sQuadraFullResCaptureConfig = sOne<kCmdQuadraFullResCaptureConfig, uint8_t>;

struct sFocusGravityZOverride : sCommand<kCmdFocusGravityZOverride, 28> {
    uint8_t enable;  // a flag
    uint8_t reserved;
    int16_t gravityZ;
};

using sCapturePrepare = sOne<kCmdCapturePrepare, uint32_t>;  // eCICStillCapturePrepareType
using sAFStatConfig = sOne<kCmdAFStatConfig, uint8_t>;
using sCameraOisVideoExtendedStroke = sOne<kCmdCameraOisVideoExtendedStroke, uint8_t>;

struct sNativeFocusLimitsSet : sCommand<kCmdNativeFocusLimitsSet, 28> {
    uint16_t infinity, macro;
};

struct sNativeFocusLimitsGet : sCommand<kCmdNativeFocusLimitsGet, 44> {
    uint16_t* infinity;
    uint16_t* macro;
    uint16_t* current;
};

using sLEDFlashlightSelectSet = sOne<kCmdLEDFlashlightSelectSet, uint32_t>;
using sLEDPreFlashCurrentSet = sTwoU16<kCmdLEDPreFlashCurrentSet>;
using sLEDMainFlashCurrentSet = sTwoU16<kCmdLEDMainFlashCurrentSet>;
using sLEDTorchCurrentSet = sTwoU16<kCmdLEDTorchCurrentSet>;
using sLEDTotalStrobeOverrideSet = sTwoU32<kCmdLEDTotalStrobeOverrideSet>;
using sLEDFlashlightCurrentSet = sTwoU16<kCmdLEDFlashlightCurrentSet>;

// 179 and 184: the reply record, then the calibration kind.
template <eCommand Id>
struct sDistortionGet : sCommand<Id, 36> {
    void* out;
    uint32_t calType;  // eICDistCalType
    uint32_t reserved;
};
using sDistortionInfoGet = sDistortionGet<kCmdDistortionInfoGet>;
using sDistortionDataGet = sDistortionGet<kCmdDistortionDataGet>;

struct sLEDColorConfigParamsSet : sCommand<kCmdLEDColorConfigParamsSet, 36> {
    uint16_t first, second, third;
    uint16_t reserved;
    const void* params;
};

struct sLEDLumaConfigParamsSet : sCommand<kCmdLEDLumaConfigParamsSet, 36> {
    uint16_t first, second;
    uint32_t reserved;
    const void* params;
};

using sLEDPerModuleCalibDataSet = sBlob<kCmdLEDPerModuleCalibDataSet>;
using sSensorBlackLevelUpdate = sOne<kCmdSensorBlackLevelUpdate, uint16_t>;
using sSensorHsOutputLevelSet = sOne<kCmdSensorHsOutputLevelSet, uint16_t>;

struct sPowerSupplyInfoGet : sCommand<kCmdPowerSupplyInfoGet, 36> {
    uint32_t request;  // the facade sends the channel's low word; 0 means all
    uint32_t reserved;
    void* info;  // sCICPowerSupplyInfo
};

using sSBSEnable = sOne<kCmdSBSEnable, uint8_t>;

struct sProjectorValidateConfig : sCommand<kCmdProjectorValidateConfig, 28> {
    int32_t config;
    uint32_t result;  // the reply
};

using sSensorValidateConfig = sReplyWord<kCmdSensorValidateConfig>;
using sPowerSupplyValidateConfig = sReplyWord<kCmdPowerSupplyValidateConfig>;
using sVisionRawResizeEnable = sOne<kCmdVisionRawResizeEnable, uint8_t>;

struct sDevAccessAllowed : sCommand<kCmdDevAccessAllowed, 36> {
    uint32_t address, device;
    uint8_t allowed;  // the reply
    uint8_t reserved[3];
};

struct sReplay : sCommand<kCmdReplay, 92> {
    const char* name1;
    const char* name3;
    uint64_t frameCount;
    uint8_t loop;  // a flag
    uint8_t reserved[7];
    uint64_t repeatCount;
    uint32_t inputKind;  // eReplayInputOption
    uint32_t reserved2;
    const char* name2;
    void* hostRaw;   // CBuffer
    void* hostMeta;  // CBuffer
};

struct sReplayPixelFormatGet : sCommand<kCmdReplayPixelFormatGet, 52> {
    uint32_t* pixelFormat;
    uint32_t* packType;
    uint8_t* compressed;
    uint32_t* compandType;
};

using sReplaySifDMAEn = sOne<kCmdReplaySifDMAEn, uint8_t>;
using sPostStreamingStart = sNoArgs<kCmdPostStreamingStart>;
using sMultiCamFOVDeltaSet = sTwoU16<kCmdMultiCamFOVDeltaSet>;
using sPreviewScalerSet = sOne<kCmdPreviewScalerSet, uint8_t>;

// The calibration the host gives (sCameraCalibrationData, 40 bytes): its
// width and height, the calibrated principal point, scale and second value.
struct sCalibration {
    uint32_t width, height;
    double x, y, scale, second;
};
static_assert(sizeof(sCalibration) == 40);

struct sCameraCalibrationDataSet : sCommand<kCmdCameraCalibrationDataSet, 60> {
    uint8_t calibration[sizeof(sCalibration)];  // unaligned in the body: copied out whole
};

using sSensorInfoGet = sReplyPointer<kCmdSensorInfoGet, uint8_t>;  // sCICSensorInfo

struct sCameraControlROISet : sCommand<kCmdCameraControlROISet, 36> {
    sBTRect roi;
};

using sInitSifrBufferConfig = sNoArgs<kCmdInitSifrBufferConfig>;

struct sUBCaptureFramePropertySet : sCommand<kCmdUBCaptureFramePropertySet, 60> {
    static constexpr uint8_t kMaxProperties = 12;
    uint8_t properties[kMaxProperties];
    uint16_t values[kMaxProperties];  // sAWBReflowParam
    uint8_t count;
    uint8_t reserved;
};

struct sTofPreloadFrameSet : sCommand<kCmdTofPreloadFrameSet, 36> {
    const uint8_t* bank;    // sCIspTofBankCommandParams
    const uint8_t* config;  // sCIspTofFrameConfig
};

struct sTofFrameSet : sCommand<kCmdTofFrameSet, 44> {
    const uint8_t* bank;
    const uint8_t* config;
    uint32_t frameNumber;
    uint32_t reserved;
};

struct sTofOffsetFrameSet : sCommand<kCmdTofOffsetFrameSet, 60> {
    const uint8_t* bank;
    const uint8_t* xyShift;  // sCIspTofBankXyShiftParams
    const uint8_t* spots;
    const uint8_t* global;  // sCIspTofGlobalConfig
    uint32_t offsetNumber, offsetFlags;
};

using sTofFrameSequenceSet = sReplyPointer<kCmdTofFrameSequenceSet, const uint8_t>;  // sCIspTofFrameSequences

struct sTofComplianceModeSet : sCommand<kCmdTofComplianceModeSet, 28> {
    uint32_t type;
    uint8_t oneShot;  // a flag
    uint8_t reserved[3];
};

struct sTofBuiltinSequenceSet : sCommand<kCmdTofBuiltinSequenceSet, 44> {
    uint32_t type, index, second, third;
    uint32_t bank;  // above 3: all four
};

struct sTofControlModeSet : sCommand<kCmdTofControlModeSet, 36> {
    uint32_t exclusive;      // a bool on the facade's side, read as a word
    uint32_t projectorMode;  // eCIspTofProjectorMode
    uint32_t byClient;       // a bool, read as a word
};

struct sTofPriRandomSwapSet : sCommand<kCmdTofPriRandomSwapSet, 28> {
    uint8_t enable;  // a flag
    uint8_t reserved;
    uint16_t priFirst, priSecond;
};

using sVHDREnable = sOne<kCmdVHDREnable, uint8_t>;
using sTFEnable = sOne<kCmdTFEnable, uint8_t>;

struct sRegistrationEnable : sCommand<kCmdRegistrationEnable, 28> {
    uint32_t mode;    // eRegistrationMode
    uint32_t scheme;  // eRegistrationScheme
};

using sFEPRawOutputEnable = sOne<kCmdFEPRawOutputEnable, uint8_t>;
using sSensorStreamingStandby = sOne<kCmdSensorStreamingStandby, uint8_t>;
using sWaitDeviceReady = sOne<kCmdWaitDeviceReady, uint32_t>;  // eCICDevice, 0 the sensor

struct sMasterSlaveParamsSet : sCommand<kCmdMasterSlaveParamsSet, 100> {
    uint8_t master[8];  // sCICMasterParams
    uint8_t slaveCount;
    uint8_t reserved[3];
    uint8_t slaves[64];  // sCIspMultiCamSlaveConfig
};

using sCapturePrepareToStop = sNoArgs<kCmdCapturePrepareToStop>;
using sWaitForFullStop = sNoArgs<kCmdWaitForFullStop>;
using sUseSingleHeightBuffers4SlavesSet = sOne<kCmdUseSingleHeightBuffers4SlavesSet, uint16_t>;
using sExternalStrobeParamGet = sReplyPointer<kCmdExternalStrobeParamGet, void>;  // sExternalFlashParams

struct sExternalStrobeParamSet : sCommand<kCmdExternalStrobeParamSet, 36> {
    uint64_t word0, word1;  // sExternalFlashParams; the filter's result replaces word0's low half
};

using sProjectorValidateGenuine = sReplyWord<kCmdProjectorValidateGenuine>;

// ---- the filter's side: a payload's arguments as their record, and the
// record written back for the replies in place.
template <typename Args>
Args Take(const uint8_t* payload) {
    static_assert(Args::kAt >= kPayloadAt);
    Args a;
    memcpy(&a, payload + (Args::kAt - kPayloadAt), sizeof a);
    return a;
}

template <typename Args>
void Give(uint8_t* payload, const Args& a) {
    memcpy(payload + (Args::kAt - kPayloadAt), &a, sizeof a);
}

// A record with its padding cleared, as the body around it is.
template <typename Args>
Args Blank() {
    Args a;
    memset(&a, 0, sizeof a);
    return a;
}

// A record's every byte is a field's: the facade copies it whole into a
// cleared body, and padding would carry whatever the stack held.
template <typename Args>
inline constexpr bool kNoPadding = std::is_empty_v<Args> || std::has_unique_object_representations_v<Args>;

// Every record fits the body its facade posts.
template <typename Args>
inline constexpr bool kFits = std::is_empty_v<Args> || Args::kAt + sizeof(Args) <= Args::kBodyBytes;

}  // namespace cic
