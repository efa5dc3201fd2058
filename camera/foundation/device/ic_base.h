// CICBase: the base of the image-capture filters, and the typed facade of
// every capture command. A facade packs its arguments into a framework
// command (header: body length, the low 16 bits of the filter's command
// sequence, kind 4; body: command number at 0, the camera channel at 4
// (unaligned), the flag byte at 12, the arguments from 20), posts it into
// the filter's own mailbox, waits until the filter's task has run it, and
// copies the answer's out-fields. Each answers 0 when the filter ran the
// command and 0xFFFFFFFF (-1) when it could not be posted (or, timed, the
// wait ran out). The record types the facades name belong to the capture
// filter and the host command interface; the facade copies only the bytes
// its layout gives, so most are opaque here.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/active/io_object.h"

class CAutoFocusDevice;
class CBuffer;
class CImageSensor;
class COisDevice;
struct ProjectorMode;
struct sAWBReflowParam;
struct sCICAgileFreqArrayTotal;
struct sCICCaptureNowOptions;
struct sCICChargePumpFreq;
struct sCICCmdDistortionData;
struct sCICCmdDistortionInfo;
struct sCICCmdSensorCurrentChargePumpFreqSet;
struct sCICCmdSensorCurrentMipiFreqSet;
struct sCICCmdSensorCurrentPixFreqSet;
struct sCICConfigurationGet;
struct sCICCurrCfgChargePumpTotal;
struct sCICCurrCfgMIPITotal;
struct sCICCurrentAgileFreqArray;
struct sCICCurrentChargePump;
struct sCICCurrentMipi;
struct sCICCurrentPix;
struct sCICFlashParam;
struct sCICFocusConfig;
struct sCICFocusSoftLandingConfig;
struct sCICHwInfo;
struct sCICInfo;
struct sCICLpdpFreq;
struct sCICMipiFreq;
struct sCICNVStorageInfo;
struct sCICOisStatus;
struct sCICPixFreq;
struct sCICPowerSupplyInfo;
struct sCICProjectorTemp;
struct sCICSensorFrameCnt;
struct sCICSensorInfo;
struct sCImageSensorStaticDefecTableInfo;
// A sensor temperature: the integer part and a fraction in 1/32768, both
// signed (-1.5 degrees is -1 and -16384); 0xFFFF as the integer without a
// sensor.
struct sCICSensorTemp {
    int32_t integer;
    int16_t fraction;
};
struct sCIspCmdChCameraAgileFreqArraySet;
struct sCIspCmdChSensorFPDCGet;
struct sCIspMultiCamSlaveConfig;
struct sCIspStaticDPCData;
struct sCIspTofBankCommandParams;
struct sCIspTofBankXyShiftParams;
struct sCIspTofFrameConfig;
struct sCIspTofFrameSequences;
struct sCIspTofGlobalConfig;
struct sCameraCalibrationData;
struct sMultiCamZoomCmdParam;
struct sProjectorUsage;
struct sRectSize;
struct sSensorNoiseModel;
struct sZoomParam;
namespace PDAF {
struct Sensor;
}
using eBankOpMode = uint32_t;
using eCICDevice = uint32_t;
using eCICErrorSource = uint32_t;
using eCICManualFrameRateMode = uint32_t;
using eCICQudraFullCaptureMode = uint32_t;
using eCICStillCapturePrepareType = uint32_t;
using eCIspTofProjectorMode = uint32_t;
using eContextSwitchConfiguration = uint32_t;
using eDMACompandExpandType = uint32_t;
using eFEPixelFormat = uint32_t;
using eFEPixelPackType = uint32_t;
using eICDistCalType = uint32_t;
using eImageSensorBinningType = uint32_t;
using ePreviewStreamSel = uint32_t;
using eProcWindow = uint32_t;
using eRegistrationMode = uint32_t;
using eRegistrationScheme = uint32_t;
using eReplayInputOption = uint32_t;
using eStreamingMode = uint32_t;
struct sCICMasterParams {
    uint8_t bytes[8];
};

// One capture command being built: the framework command and its body.
struct sCICCommand {
    static constexpr size_t kChannelAt = 4, kFlagAt = 12, kArgsAt = 20;
    sCICCommand(uint32_t command, uint32_t length, uint64_t channel, bool flag);
    // A command without a channel (status LED, non-volatile storage).
    sCICCommand(uint32_t command, uint32_t length);
    template <typename T>
    void Put(size_t at, const T& v) {
        memcpy(cmd.msg.body + at, &v, sizeof v);
    }
    // n bytes from p (+ skip), when p is given.
    void From(size_t at, const void* p, size_t n, size_t skip = 0) {
        if (p) memcpy(cmd.msg.body + at, static_cast<const uint8_t*>(p) + skip, n);
    }
    // n bytes of the answer into p, when p is given.
    void To(size_t at, void* p, size_t n) const {
        if (p) memcpy(p, cmd.msg.body + at, n);
    }
    uint32_t length;
    sCIOObjectCmd cmd;
};

class CICBase : public CMultiFilter {
public:
    static constexpr uint32_t kStatusFailed = 0xFFFFFFFFu;
    static constexpr uint8_t kMaxFrameProperties = 12;

    CICBase(const char* name, CObject* parent, int priority, uint64_t firstChannel, unsigned long channels,
            uint32_t poolPorts);

    int Start() override;
    int Stop() override;
    virtual int Run() = 0;
    virtual void DMAInfo(uint64_t) {}
    virtual CImageSensor* ImageSensorGet() { return nullptr; }
    // The lens devices the filter drives and its module's data (null
    // without them), for the lens controller.
    virtual CAutoFocusDevice* FocusDeviceGet() { return nullptr; }
    virtual COisDevice* StabiliserDeviceGet() { return nullptr; }
    virtual void* ModuleDataGet() { return nullptr; }
    // The lens controller drives a focus actuator of the channel that the
    // filter does not: it still takes the frames.
    virtual void LensControllerFocusSet(bool) {}
    virtual void ChannelReset() {}

    uint64_t FirstChannel() const { return mFirstChannel; }
    uint64_t SequenceCounter() const { return mSequence; }

    uint32_t Reset(uint64_t a1, bool a2);  // 1
    uint32_t ConfigurationGet(uint64_t a1, uint32_t a2, sCICConfigurationGet* a3,
                              eContextSwitchConfiguration a4);     // 2
    uint32_t ConfigurationCurrentGet(uint64_t a1, uint32_t* a2);   // 3
    uint32_t ConfigurationSet(uint64_t a1, uint32_t a2, bool a3);  // 4
    uint32_t CaptureConfig(uint64_t a1, uint16_t a2, uint16_t a3, const sBTRect* a4, uint16_t a5, uint16_t a6,
                           bool a7);                                                                        // 6
    uint32_t CaptureStart(uint64_t a1);                                                                     // 7
    uint32_t StreamingStart(uint64_t a1);                                                                   // 8
    uint32_t FocusPositionSet(uint64_t a1, uint32_t a2, uint16_t a3, bool a4);                              // 10
    uint32_t FocusStepSizeSet(uint64_t a1, uint16_t a2, bool a3);                                           // 11
    uint32_t FocusLimitsSet(uint64_t a1, uint16_t a2, uint16_t a3, bool a4);                                // 12
    uint32_t FocusConfigGet(uint64_t a1, sCICFocusConfig* a2);                                              // 13
    uint32_t FocusSoftLandingConfigSet(uint64_t a1, const sCICFocusSoftLandingConfig* a2);                  // 14
    uint32_t FocusSoftLandingConfigGet(uint64_t a1, sCICFocusSoftLandingConfig* a2);                        // 15
    uint32_t StreamingModeSet(uint64_t a1, eStreamingMode a2, bool a3);                                     // 16
    uint32_t StreamingModeGet(uint64_t a1, eStreamingMode* a2, bool a3);                                    // 17
    uint32_t InitExposureTimeSet(uint64_t a1, uint32_t a2, bool a3);                                        // 20
    uint32_t ManualSensorDigitalGainSet(uint64_t a1, uint16_t a2, bool a3);                                 // 22
    uint32_t ManualDigitalGainSet(uint64_t a1, uint16_t a2, bool a3);                                       // 23
    uint32_t ManualFrameRateSet(uint64_t a1, uint32_t a2, eCICManualFrameRateMode a3, bool a4);             // 24
    uint32_t TestPatternConfig(uint64_t a1, uint16_t a2, uint16_t a3, bool a4);                             // 25
    uint32_t HwInfoGet(uint64_t a1, sCICHwInfo* a2, bool a3);                                               // 26
    uint32_t InfoGet(uint64_t a1, sCICInfo* a2);                                                            // 27
    uint32_t DeviceNVMGet(uint64_t a1, eCICDevice a2, uint8_t* a3, uint32_t a4, uint32_t* a5);              // 28
    uint32_t DeviceNVMReload(uint64_t a1, eCICDevice a2, uint64_t a3, uint64_t a4);                         // 29
    uint32_t WarmStartupSet(uint64_t a1, bool a2, bool a3);                                                 // 30
    uint32_t LEDTorchSet(uint64_t a1, uint32_t a2);                                                         // 33
    uint32_t LEDIndicatorSet(uint64_t a1, uint8_t a2, uint8_t a3, uint8_t a4);                              // 34
    uint32_t LEDTurnOff(uint64_t a1);                                                                       // 35
    uint32_t DoFlash(uint64_t a1, const sCICFlashParam* a2);                                                // 36
    uint32_t StrobeNTCStatusGet(uint64_t a1, uint8_t* a2);                                                  // 37
    uint32_t StrobeNTCStatusGetEnable(uint64_t a1, bool a2);                                                // 38
    uint32_t LEDParmsSet(uint64_t a1, uint16_t a2, uint16_t a3);                                            // 39
    uint32_t SensorCustomSettingsSet(uint64_t a1, uint16_t a2, const uint16_t* a3, const uint8_t* a4);      // 40
    uint32_t SensorTemperatureGet(uint64_t a1, sCICSensorTemp* a2);                                         // 41
    uint32_t SensorFrameCntGet(uint64_t a1, sCICSensorFrameCnt* a2);                                        // 42
    uint32_t SensorInterfaceConfig(uint64_t a1, eFEPixelFormat a2, eFEPixelPackType a3, bool a4, bool a5);  // 43
    uint32_t ISPConfigured(uint64_t a1, bool a2);                                                           // 45
    uint32_t SetfileInfoSet(uint64_t a1, uint32_t a2, uint32_t a3);                                         // 46
    uint32_t SensorDefectTableGet(uint64_t a1, uint32_t a2, sCImageSensorStaticDefecTableInfo* a3, uint32_t* a4,
                                  sCIspStaticDPCData* a5, bool a6);                                  // 47
    uint32_t SensorCurrentMipiFreqGet(uint64_t a1, sCICCurrentMipi* a2);                             // 48
    uint32_t SensorMipiFrequencyGet(uint64_t a1, sCICMipiFreq* a2, uint32_t a3);                     // 49
    uint32_t SensorMipiFreqSet(uint64_t a1, sCICCmdSensorCurrentMipiFreqSet* a2);                    // 50
    uint32_t SensorCurrentMipiFrequencyTotalGet(uint64_t a1, sCICCurrCfgMIPITotal* a2);              // 51
    uint32_t SensorCurrentChargePumpFreqGet(uint64_t a1, sCICCurrentChargePump* a2);                 // 52
    uint32_t SensorChargePumpFrequencyGet(uint64_t a1, sCICChargePumpFreq* a2, uint32_t a3);         // 53
    uint32_t SensorChargePumpFreqSet(uint64_t a1, sCICCmdSensorCurrentChargePumpFreqSet* a2);        // 54
    uint32_t SensorCurrentChargePumpFrequencyTotalGet(uint64_t a1, sCICCurrCfgChargePumpTotal* a2);  // 55
    uint32_t SensorCurrentAgileFreqArrayGet(uint64_t a1, sCICCurrentAgileFreqArray* a2);             // 56
    uint32_t SensorCurrentAgileFreqArraySet(uint64_t a1, sCIspCmdChCameraAgileFreqArraySet* a2);     // 57
    uint32_t SensorAgileFreqArrayTotalGet(uint64_t a1, sCICAgileFreqArrayTotal* a2);                 // 58
    uint32_t SensorChareterizationSet(uint64_t a1, uint8_t a2, const sSensorNoiseModel* a3);         // 60
    uint32_t ISOChareterizationSet(uint64_t a1, uint8_t a2, uint32_t a3, uint32_t a4);               // 61
    uint32_t ISOBaseGet(uint64_t a1, uint32_t a2, uint32_t* a3);                                     // 62
    uint32_t LSCTableSourceSet(uint64_t a1, uint8_t a2);                                             // 63
    uint32_t SensorPerModuleLSCInfoGet(uint64_t a1, uint8_t* a2, uint8_t* a3, uint16_t* a4);         // 64
    uint32_t SensorPerModuleLSCGet(uint64_t a1, uint8_t* a2, uint8_t* a3, float* a4, float* a5);     // 65
    uint32_t SensorCurrentPixFreqGet(uint64_t a1, sCICCurrentPix* a2);                               // 66
    uint32_t SensorPixFrequencyGet(uint64_t a1, sCICPixFreq* a2, uint32_t a3);                       // 67
    uint32_t SensorPixFreqSet(uint64_t a1, sCICCmdSensorCurrentPixFreqSet* a2);                      // 68
    uint32_t ErrorCountGet(uint64_t a1, eCICErrorSource a2, uint32_t* a3);                           // 69
    uint32_t DeviceReset(uint64_t a1, eCICDevice a2);                                                // 70
    uint32_t SensorBLCUpdateSuspend(uint64_t a1);                                                    // 71
    uint32_t SensorBLCUpdateResume(uint64_t a1);                                                     // 72
    uint32_t DynamicBLCEnable(uint64_t a1, bool a2);                                                 // 73
    uint32_t DynamicBLCConfig(uint64_t a1, bool a2, uint8_t a3);                                     // 74
    uint32_t SensorBLCReadEnable(uint64_t a1, bool a2);                                              // 75
    uint32_t SensorInstall(uint64_t a1, uint32_t a2);                                                // 76
    uint32_t SensorPublicKey(uint64_t a1, bool a2, uint8_t* a3, uint32_t* a4, uint64_t a5, uint8_t* a6,
                             uint32_t a7);                                         // 77
    uint32_t SensorFPDCGet(uint64_t a1, sCIspCmdChSensorFPDCGet* a2);              // 78
    uint32_t LEDTorchManualSet(uint64_t a1, uint16_t a2);                          // 79
    uint32_t LEDTorchColorModeSet(uint64_t a1, uint8_t a2, uint16_t a3);           // 80
    uint32_t LEDTorchCurrentsGet(uint64_t a1, uint16_t* a2, uint16_t* a3);         // 81
    uint32_t HighFPSAFConfig(uint64_t a1, bool a2);                                // 82
    uint32_t HighFPSAFRestoreAEEnable(uint64_t a1, bool a2);                       // 83
    uint32_t SensorHdrRatioSet(uint64_t a1, uint16_t a2);                          // 84
    uint32_t SensorBinningModeSet(uint64_t a1, eImageSensorBinningType a2);        // 85
    uint32_t SensorBinningModeSupportGet(uint64_t a1, uint32_t a2, uint32_t* a3);  // 86
    uint32_t MetaDataNVMEnable(uint64_t a1, bool a2);                              // 87
    uint64_t MetaDataSizeGet(uint64_t a1);                                         // 88
    uint32_t InitFrameRateSet(uint64_t a1, uint32_t a2);                           // 89
    uint32_t PropertyWrite(uint64_t a1, uint32_t a2, uint32_t a3);                 // 90
    uint32_t PropertyRead(uint64_t a1, uint32_t a2, uint32_t* a3);                 // 91
    uint32_t RegisterBankOpModeSet(uint64_t a1, eBankOpMode a2);                   // 92
    uint32_t ManualExposureGainSet(uint64_t a1, uint32_t a2, uint16_t a3, uint16_t a4, uint16_t a5, uint32_t a6,
                                   uint32_t a7, bool a8);  // 93
    uint32_t ManualExposureGainProjectorSet(uint64_t a1, uint32_t a2, uint16_t a3, uint16_t a4, uint16_t a5,
                                            uint32_t a6, ProjectorMode* a7, uint32_t a8, bool a9);    // 94
    uint32_t Zoom1xFESCropSet(uint64_t a1, sBTRect* a2);                                              // 95
    uint32_t ZoomUpdate(uint64_t a1, sZoomParam* a2);                                                 // 96
    uint32_t MultiCamZoomUpdate(uint8_t a1, sMultiCamZoomCmdParam* a2);                               // 97
    uint32_t FSCLSizeSet(uint64_t a1, sBTRect* a2, uint16_t a3, uint16_t a4);                         // 98
    uint32_t ProcWindowSizeSet(uint64_t a1, eProcWindow a2, const sBTRect* a3, const sRectSize* a4);  // 99
    uint32_t OisStatusGet(uint64_t a1, sCICOisStatus* a2);                                            // 106
    uint32_t ProjectorScriptSet(uint64_t a1, uint32_t a2, uint32_t a3);                               // 123
    uint32_t SensorSecureBootSequenceSet(uint64_t a1, uint32_t a2, uint32_t a3);                      // 124
    uint32_t SetImageOrientation(uint64_t a1, int32_t a2);                                            // 134
    uint32_t CameraAlignmentCalSet(uint64_t a1, const void* a2, uint64_t a3);                         // 135
    uint32_t PDAFInfoGet(uint64_t a1, int32_t a2, PDAF::Sensor* a3);                                  // 136
    uint32_t FocusDACLimitingEnable(uint64_t a1, bool a2, bool a3);                                   // 137
    uint32_t SensorEnableSideband(uint64_t a1, uint8_t a2, uint8_t a3);                               // 138
    uint32_t ProjectorWDTSet(uint64_t a1, uint32_t a2);                                               // 139
    uint32_t ProjectorForceOff(uint64_t a1);                                                          // 140
    uint32_t ProjectorAllowOn(uint64_t a1);                                                           // 141
    uint32_t ProjectorLUTSet(uint64_t a1, const ProjectorMode* a2, uint32_t a3);                      // 142
    uint32_t ProjectorSequenceSet(uint64_t a1, uint16_t* a2, uint16_t* a3);                           // 143
    uint32_t ProjectorCalCurrentSet(uint64_t a1, uint32_t* a2);                                       // 144
    uint32_t ProjectorSerialNumSet(uint64_t a1, uint32_t a2, const void* a3, uint32_t a4);            // 145
    uint32_t ProjectorTemperatureGet(uint64_t a1, sCICProjectorTemp* a2);                             // 146
    uint32_t ProjectorSpecGet(uint64_t a1, uint16_t* a2, uint16_t* a3, uint32_t* a4, uint32_t* a5, uint32_t* a6,
                              uint16_t* a7);  // 147
    uint32_t ProjectorRequest(uint64_t a1, uint32_t a2, uint32_t a3, uint32_t* a4, uint32_t* a5, uint32_t* a6,
                              uint64_t a7);                                                                 // 148
    uint32_t RivaraParamsSet(uint64_t a1, uint8_t* a2, uint32_t a3);                                        // 149
    uint32_t ProjectorUsageGet(uint64_t a1, sProjectorUsage* a2);                                           // 150
    uint32_t ProjectorChangeOTPPage(uint64_t a1, uint32_t a2);                                              // 151
    uint32_t ProjectorEnableTestMode(uint64_t a1, bool a2);                                                 // 152
    uint32_t PreviewStreamSet(uint64_t a1, ePreviewStreamSel a2);                                           // 153
    uint32_t QudraFullResCaptureEnable(uint64_t a1, eCICQudraFullCaptureMode a2);                           // 154
    uint32_t CaptureNow(uint64_t a1, const sCICCaptureNowOptions* a2);                                      // 155
    uint32_t CreateNewConfig(uint64_t a1, uint8_t a2, uint16_t a3, uint16_t a4, uint16_t a5, uint16_t a6);  // 156
    uint32_t StatusLEDBrightnessManSet(uint16_t a1);                                                        // 157
    uint32_t StatusLEDBrightnessManGet(uint16_t* a1);                                                       // 158
    uint32_t StatusLEDDebugSet(uint8_t a1, uint16_t a2, uint16_t a3);                                       // 159
    uint32_t NVStorageInfoGet(sCICNVStorageInfo* a1);                                                       // 160
    uint32_t SensorPowerOffCmd(uint64_t a1);                                                                // 161
    uint32_t SensorPowerOnCmd(uint64_t a1);                                                                 // 162
    uint32_t FocusEnable(uint64_t a1, bool a2, uint16_t a3, uint32_t* a4, bool a5);                         // 163
    uint32_t StatsUseSlinForBLC(uint64_t a1, bool a2);                                                      // 164
    uint32_t QuadraFullResCaptureConfig(uint64_t a1, bool a2);                                              // 165
    uint32_t FocusGravityZOverride(uint64_t a1, bool a2, int16_t a3, bool a4);                              // 166
    uint32_t CapturePrepare(uint64_t a1, eCICStillCapturePrepareType a2);                                   // 167
    uint32_t AFStatConfig(uint64_t a1, bool a2);                                                            // 168
    uint32_t CameraOisVideoExtendedStroke(uint64_t a1, bool a2);                                            // 169
    uint32_t NativeFocusLimitsSet(uint64_t a1, uint16_t a2, uint16_t a3, bool a4);                          // 170
    uint32_t NativeFocusLimitsGet(uint64_t a1, uint16_t* a2, uint16_t* a3, uint16_t* a4, bool a5);          // 171
    uint32_t LEDFlashlightSelectSet(uint64_t a1, uint32_t a2);                                              // 173
    uint32_t LEDPreFlashCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3);                                  // 174
    uint32_t LEDMainFlashCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3);                                 // 175
    uint32_t LEDTorchCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3);                                     // 176
    uint32_t LEDTotalStrobeOverrideSet(uint64_t a1, uint32_t a2, uint32_t a3);                              // 177
    uint32_t LEDFlashlightCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3);                                // 178
    uint32_t DistortionInfoGet(uint64_t a1, sCICCmdDistortionInfo* a2, eICDistCalType a3);                  // 179
    uint32_t LEDColorConfigParamsSet(uint64_t a1, uint16_t a2, uint16_t a3, uint16_t a4, void* a5);         // 180
    uint32_t LEDLumaConfigParamsSet(uint64_t a1, uint16_t a2, uint16_t a3, void* a4);                       // 181
    uint32_t LEDPerModuleCalibDataSet(uint64_t a1, const void* a2, uint64_t a3);                            // 182
    uint32_t SensorBlackLevelUpdate(uint64_t a1, uint16_t a2);                                              // 183
    uint32_t DistortionDataGet(uint64_t a1, sCICCmdDistortionData* a2, eICDistCalType a3);                  // 184
    uint32_t SensorHsOutputLevelSet(uint64_t a1, uint16_t a2);                                              // 185
    uint32_t PowerSupplyInfoGet(uint64_t a1, sCICPowerSupplyInfo* a2);                                      // 186
    uint32_t SBSEnable(uint64_t a1, bool a2);                                                               // 187
    uint32_t ProjectorValidateConfig(uint64_t a1, int32_t a2, uint32_t* a3);                                // 188
    uint32_t SensorValidateConfig(uint64_t a1, uint32_t* a2);                                               // 189
    uint32_t PowerSupplyValidateConfig(uint64_t a1, uint32_t* a2);                                          // 190
    uint32_t VisionRawResizeEnable(uint64_t a1, bool a2);                                                   // 191
    uint32_t DevAccessAllowed(uint64_t a1, uint32_t a2, uint32_t a3, bool* a4);                             // 192
    uint32_t Replay(uint64_t a1, const char* a2, uint64_t a3, bool a4, uint64_t a5, eReplayInputOption a6,
                    const char* a7, CBuffer* a8, CBuffer* a9, const char* a10);  // 193
    uint32_t ReplayPixelFormatGet(uint64_t a1, eFEPixelFormat* a2, eFEPixelPackType* a3, bool* a4,
                                  eDMACompandExpandType* a5);                                       // 194
    uint32_t ReplaySifDMAEn(uint64_t a1, bool a2);                                                  // 195
    uint32_t PostStreamingStart(uint64_t a1);                                                       // 196
    uint32_t MultiCamFOVDeltaSet(uint64_t a1, uint16_t a2, uint16_t a3);                            // 197
    uint32_t PreviewScalerSet(uint64_t a1, uint8_t a2);                                             // 198
    uint32_t CameraCalibrationDataSet(uint64_t a1, sCameraCalibrationData* a2);                     // 199
    uint32_t SensorInfoGet(uint64_t a1, sCICSensorInfo* a2);                                        // 200
    uint32_t CameraControlROISet(uint64_t a1, sBTRect* a2);                                         // 201
    uint32_t InitSifrBufferConfig(uint64_t a1);                                                     // 202
    uint32_t UBCaptureFramePropertySet(uint64_t a1, uint8_t* a2, sAWBReflowParam* a3, uint8_t a4);  // 203
    uint32_t TofPreloadFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2,
                                const sCIspTofFrameConfig* a3);  // 204
    uint32_t TofFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2, const sCIspTofFrameConfig* a3,
                         uint32_t a4);  // 205
    uint32_t TofOffsetFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2, const sCIspTofBankXyShiftParams* a3,
                               const uint8_t* a4, const sCIspTofGlobalConfig* a5, uint32_t a6, uint32_t a7);  // 206
    uint32_t TofFrameSequenceSet(uint64_t a1, const sCIspTofFrameSequences* a2);                              // 207
    uint32_t TofComplianceModeSet(uint64_t a1, uint32_t a2, bool a3);                                         // 208
    uint32_t TofBuiltinSequenceSet(uint64_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                   uint32_t a6);                                                                // 210
    uint32_t TofControlModeSet(uint64_t a1, eCIspTofProjectorMode a2, bool a3, bool a4);                        // 211
    uint32_t TofPriRandomSwapSet(uint64_t a1, bool a2, uint16_t a3, uint16_t a4);                               // 212
    uint32_t VHDREnable(uint64_t a1, bool a2);                                                                  // 213
    uint32_t TFEnable(uint64_t a1, bool a2);                                                                    // 214
    uint32_t RegistrationEnable(uint64_t a1, eRegistrationMode a2, eRegistrationScheme a3);                     // 215
    uint32_t FEPRawOutputEnable(uint64_t a1, bool a2);                                                          // 216
    uint32_t SensorLpdpFrequencyGet(uint64_t a1, sCICLpdpFreq* a2, uint32_t a3);                                // 217
    uint32_t SensorStreamingStandby(uint64_t a1, bool a2);                                                      // 218
    uint32_t WaitDeviceReady(uint64_t a1, eCICDevice a2);                                                       // 219
    uint32_t MasterSlaveParamsSet(uint64_t a1, sCICMasterParams a2, uint8_t a3, sCIspMultiCamSlaveConfig* a4);  // 220
    uint32_t CapturePrepareToStop(uint64_t a1);                                                                 // 222
    uint32_t WaitForFullStop(uint64_t a1, int32_t a2);                                                          // 223
    uint32_t UseSingleHeightBuffers4SlavesSet(uint64_t a1, uint16_t a2);                                        // 224
    uint32_t ExternalStrobeParamGet(uint64_t a1, sExternalFlashParams* a2);                                     // 228
    uint32_t ExternalStrobeParamSet(uint64_t a1, sExternalFlashParams* a2);                                     // 229
    uint32_t ProjectorValidateGenuine(uint64_t a1, uint32_t* a2);                                               // 230

protected:
    // Posts and waits (timeout in ms, negative: without limit); 0 or -1.
    uint32_t Post(sCICCommand& c, int timeout = -1);
    // The same for a command kept in the object.
    uint32_t Post(sCIOObjectCmd& cmd, uint32_t length, int timeout);
    void Build(sCIOObjectCmd& cmd, uint32_t command, uint64_t channel);

private:
    uint32_t mPoolPorts;
    uint8_t mFlag;
    uint64_t mFirstChannel;
    uint64_t mSequence;
    sCIOObjectCmd mStreamingStarted;  // PostStreamingStart's command
    sCIOObjectCmd mFullStop;          // WaitForFullStop's: a timed-out wait leaves it queued
};
