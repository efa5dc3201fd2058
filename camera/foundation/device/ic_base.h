// CICBase: the base of the image-capture filters, and the typed facade of
// every capture command. A facade fills its command's argument record
// (capture_command_layout.h: the number, the body length and every field),
// posts it into the filter's own mailbox (header: body length, the low 16
// bits of the filter's command sequence, kind 4), waits until the filter's
// task has run it, and copies the answer's out-fields. Each answers 0 when
// the filter ran the command and 0xFFFFFFFF (-1) when it could not be
// posted (or, timed, the wait ran out). The record types the facades name
// belong to the capture filter and the host command interface; the facade
// copies only the bytes its layout gives, so most are opaque here.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/capture_command_layout.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/active/io_object.h"

// Turns typed calls on a capture filter into fixed-layout messages for that filter's task and
// brings the replies back. A caller's values go into an argument record, Packed lays the record
// into the body of an sCICCommand, Post sends it and waits, and Ask copies the same bytes back
// over the record as the answer. The order matters: the body must be complete before Post, and its
// out-fields mean something only after Post has returned 0. Commands without a channel take
// SendGlobal and a different record offset. Derived filters supply Run and override the device
// getters they can serve, while the command sequence and two long-lived commands belong to the
// filter object.
class CAutoFocusDevice;
class CBuffer;
class CImageSensor;
class COisDevice;
class CStrobeDriver;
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
    // The value is integer + fraction / 32768, so 25 and 8192 give 25.25 degrees. For temperatures
    // below zero both parts carry the sign, so they are added and never subtracted. The no-sensor
    // marker 0xFFFF is 65535 in this 32-bit field, not -1: a test against -1 would miss it and
    // would also catch a real reading of -1 degrees.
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
// Only declared, since PDAFInfoGet passes a pointer to it. Code that reads the fields of a Sensor
// needs the full definition from elsewhere, and the same holds for the other types declared by
// name above.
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
// Eight plain bytes, so the struct has size 8 and alignment 1 and can be copied to any body
// offset. MasterSlaveParamsSet takes it by value, which leaves the caller's copy untouched.
struct sCICMasterParams {
    uint8_t bytes[8];
};

// One capture command being built: the framework command and its body.
struct sCICCommand {
    // Byte offsets into cmd.msg.body, taken from the layout header so that the builder and the
    // argument records share one definition. Packed refuses a record whose kAt differs from
    // kArgsAt, which keeps arguments off the channel and flag. A command without a channel has
    // neither, and its record goes to kGlobalAt instead.
    static constexpr size_t kChannelAt = cic::body::kChannelAt, kFlagAt = cic::body::kFlagAt,
                            kArgsAt = cic::body::kArgsAt;
    // Takes what identifies and addresses the command; the arguments are written afterwards with
    // Put or From. Packed passes Args::kId and Args::kBodyBytes here, so number and length come
    // from the same record type and cannot drift apart.
    sCICCommand(uint32_t command, uint32_t length, uint64_t channel, bool flag);
    // A command without a channel (status LED, non-volatile storage).
    sCICCommand(uint32_t command, uint32_t length);
    // The number of bytes written is sizeof T, so the type of the argument decides the width in
    // the body: an int passed where the layout has a 16-bit field would overwrite the two bytes
    // after it. Pass a variable or cast of exactly the field's type, and only types that may be
    // copied bytewise.
    template <typename T>
    void Put(size_t at, const T& v) {
        // memcpy rather than a cast pointer, because a body offset need not be aligned for T.
        // There is no range check here: at + sizeof v has to stay inside the body, which the
        // static_asserts in Packed and SendGlobal check for whole records but nothing checks for a
        // hand-written offset.
        memcpy(cmd.msg.body + at, &v, sizeof v);
    }
    // n bytes from p (+ skip), when p is given.
    void From(size_t at, const void* p, size_t n, size_t skip = 0) {
        // skip moves only the source, not the destination: From(at, p, 4, 8) copies bytes 8 to 11
        // of p to body bytes at to at + 3. With a null p the body keeps what it held before, so an
        // optional input needs no test at the caller.
        if (p) memcpy(cmd.msg.body + at, static_cast<const uint8_t*>(p) + skip, n);
    }
    // n bytes of the answer into p, when p is given.
    void To(size_t at, void* p, size_t n) const {
        // The null test lets a caller leave out results it does not want. n must be no more than
        // the room behind p, since the destination's size is not known here.
        if (p) memcpy(p, cmd.msg.body + at, n);
    }
    template <typename T>
    void Get(size_t at, T& v) const {
        // The mirror of Put, with the same rule: sizeof v sets the width, so v must have the type
        // of the field in the layout. Unlike To it takes a reference and therefore has no null
        // case.
        memcpy(&v, cmd.msg.body + at, sizeof v);
    }
    // The body length kept next to the command, because Post for a bare sCIOObjectCmd needs it as
    // a separate argument while Post for an sCICCommand can find it here.
    uint32_t length;
    // Both request and reply: Ask reads the answer from the same body bytes that Packed filled.
    // That is why Post takes the command by non-const reference and why the object must live until
    // the reply has been read.
    sCIOObjectCmd cmd;
};

class CICBase : public CMultiFilter {
public:
    // The unsigned form of -1. Compare a status with this constant or with 0; a test for less than
    // zero is never true on a uint32_t.
    static constexpr uint32_t kStatusFailed = 0xFFFFFFFFu;
    // Gives callers the record's own limit in the same 8-bit type as the count of
    // UBCaptureFramePropertySet. The initialisation converts to uint8_t, so the layout's limit has
    // to stay at 255 or below; 256 would turn into 0.
    static constexpr uint8_t kMaxFrameProperties = cic::sUBCaptureFramePropertySet::kMaxProperties;

    CICBase(const char* name, CObject* parent, int priority, uint64_t firstChannel, unsigned long channels,
            uint32_t poolPorts);

    int Start() override;
    int Stop() override;
    // Pure virtual, so CICBase cannot be created by itself and each concrete filter has to provide
    // it.
    virtual int Run() = 0;
    virtual void DMAInfo(uint64_t) {}
    // The getters from here on answer null unless a derived filter overrides them, so a filter
    // without such a device needs no code, and callers have to test the pointer before using it.
    virtual CImageSensor* ImageSensorGet() { return nullptr; }
    // The lens devices the filter drives and its module's data (null
    // without them), for the lens controller.
    virtual CAutoFocusDevice* FocusDeviceGet() { return nullptr; }
    virtual COisDevice* StabiliserDeviceGet() { return nullptr; }
    // The channel's strobe (a time-of-flight channel's projector), for the
    // depth histogram's compliance query; null without one.
    virtual CStrobeDriver* StrobeDriverGet() { return nullptr; }
    virtual void* ModuleDataGet() { return nullptr; }
    // The lens controller drives a focus actuator of the channel that the
    // filter does not: it still takes the frames.
    virtual void LensControllerFocusSet(bool) {}
    virtual void ChannelReset() {}

    uint64_t FirstChannel() const { return mFirstChannel; }
    // The full 64-bit count, whereas a mailbox header has room for the low 16 bits only. To match
    // a header against it, mask first: sequence 65537 appears in the header as 1, the same as
    // sequence 1.
    uint64_t SequenceCounter() const { return mSequence; }

    uint32_t Reset(uint64_t channel, bool atNextTrigger);  // 1
    uint32_t ConfigurationGet(uint64_t channel, uint32_t index, sCICConfigurationGet* record,
                              eContextSwitchConfiguration context);                   // 2
    uint32_t ConfigurationCurrentGet(uint64_t channel, uint32_t* index);              // 3
    uint32_t ConfigurationSet(uint64_t channel, uint32_t index, bool atNextTrigger);  // 4
    uint32_t CaptureConfig(uint64_t channel, uint16_t width, uint16_t height, const sBTRect* crop, uint16_t rawWidth,
                           uint16_t rawHeight, bool atNextTrigger);                                        // 6
    uint32_t CaptureStart(uint64_t channel);                                                               // 7
    uint32_t StreamingStart(uint64_t channel);                                                             // 8
    // Arguments after channel are request, then position, and both are plain integers, so swapped
    // values compile. The flag comes last, as in the other setters that have one, and travels in
    // the body at kFlagAt rather than acting in the caller.
    uint32_t FocusPositionSet(uint64_t channel, uint32_t request, uint16_t position, bool atNextTrigger);  // 10
    uint32_t FocusStepSizeSet(uint64_t channel, uint16_t stepSize, bool atNextTrigger);                    // 11
    uint32_t FocusLimitsSet(uint64_t channel, uint16_t infinity, uint16_t macro, bool atNextTrigger);      // 12
    uint32_t FocusConfigGet(uint64_t channel, sCICFocusConfig* config);                                    // 13
    uint32_t FocusSoftLandingConfigSet(uint64_t channel, const sCICFocusSoftLandingConfig* config);        // 14
    uint32_t FocusSoftLandingConfigGet(uint64_t channel, sCICFocusSoftLandingConfig* config);              // 15
    uint32_t StreamingModeSet(uint64_t channel, eStreamingMode mode, bool atNextTrigger);                  // 16
    uint32_t StreamingModeGet(uint64_t channel, eStreamingMode* mode, bool atNextTrigger);                 // 17
    uint32_t InitExposureTimeSet(uint64_t channel, uint32_t exposureUs, bool atNextTrigger);               // 20
    // Q8 is fixed point with 8 fractional bits: 256 stands for a gain of 1.0 and 384 for 1.5. In
    // 16 bits the largest value is 65535, just under 256.0, so a caller has to clamp before
    // converting or a larger gain wraps to a small one.
    uint32_t ManualSensorDigitalGainSet(uint64_t channel, uint16_t gainQ8, bool atNextTrigger);            // 22
    uint32_t ManualDigitalGainSet(uint64_t channel, uint16_t gainQ8, bool atNextTrigger);                  // 23
    // The rate is Q8 as well, so 30 frames per second is 30 * 256 = 7680. It has 32 bits because
    // 16 would end just below 256 frames per second.
    uint32_t ManualFrameRateSet(uint64_t channel, uint32_t frameRateQ8, eCICManualFrameRateMode mode,
                                bool atNextTrigger);                                                      // 24
    uint32_t TestPatternConfig(uint64_t channel, uint16_t enable, uint16_t pattern, bool atNextTrigger);  // 25
    uint32_t HwInfoGet(uint64_t channel, sCICHwInfo* info, bool strobeSerialText);                        // 26
    uint32_t InfoGet(uint64_t channel, sCICInfo* info);                                                   // 27
    uint32_t DeviceNVMGet(uint64_t channel, eCICDevice device, uint8_t* buffer, uint32_t offset,
                          uint32_t* length);                                                          // 28
    uint32_t DeviceNVMReload(uint64_t channel, eCICDevice device, uint64_t offset, uint64_t length);  // 29
    uint32_t WarmStartupSet(uint64_t channel, bool warm, bool atNextTrigger);                         // 30
    uint32_t LEDTorchSet(uint64_t channel, uint32_t level);                                           // 33
    uint32_t LEDIndicatorSet(uint64_t channel, uint8_t on, uint8_t second, uint8_t third);            // 34
    uint32_t LEDTurnOff(uint64_t channel);                                                            // 35
    uint32_t DoFlash(uint64_t channel, const sCICFlashParam* flash);                                  // 36
    uint32_t StrobeNTCStatusGet(uint64_t channel, uint8_t* status);                                   // 37
    uint32_t StrobeNTCStatusGetEnable(uint64_t channel, bool enable);                                 // 38
    uint32_t LEDParmsSet(uint64_t channel, uint16_t type, uint16_t option);                           // 39
    // One count covers both arrays: addresses and values must each hold at least count elements.
    // The element widths differ, 16 bits for an address and 8 for a value, so the two cannot be
    // filled from one buffer of equal-sized pairs.
    uint32_t SensorCustomSettingsSet(uint64_t channel, uint16_t count, const uint16_t* addresses,
                                     const uint8_t* values);                       // 40
    uint32_t SensorTemperatureGet(uint64_t channel, sCICSensorTemp* temperature);  // 41
    uint32_t SensorFrameCntGet(uint64_t channel, sCICSensorFrameCnt* count);       // 42
    uint32_t SensorInterfaceConfig(uint64_t channel, eFEPixelFormat format, eFEPixelPackType packType, bool compressed,
                                   bool dma);                                    // 43
    uint32_t ISPConfigured(uint64_t channel, bool waitForSwitch);                // 45
    // Address first, then size, each 32 bits. ProjectorScriptSet and SensorSecureBootSequenceSet
    // take the size or length first, and since all are uint32_t the compiler does not notice a
    // swap. An address above 4 GiB would lose its upper half in the conversion.
    uint32_t SetfileInfoSet(uint64_t channel, uint32_t address, uint32_t size);  // 46
    uint32_t SensorDefectTableGet(uint64_t channel, uint32_t config, sCImageSensorStaticDefecTableInfo* info,
                                  uint32_t* count, sCIspStaticDPCData* dpc, bool sifBinning);                // 47
    uint32_t SensorCurrentMipiFreqGet(uint64_t channel, sCICCurrentMipi* current);                           // 48
    // Asks for one entry by index, so reading several entries costs one command and one wait each.
    // The charge pump, pixel clock and LPDP getters with an index have the same shape.
    uint32_t SensorMipiFrequencyGet(uint64_t channel, sCICMipiFreq* frequency, uint32_t index);              // 49
    uint32_t SensorMipiFreqSet(uint64_t channel, sCICCmdSensorCurrentMipiFreqSet* set);                      // 50
    uint32_t SensorCurrentMipiFrequencyTotalGet(uint64_t channel, sCICCurrCfgMIPITotal* total);              // 51
    uint32_t SensorCurrentChargePumpFreqGet(uint64_t channel, sCICCurrentChargePump* current);               // 52
    uint32_t SensorChargePumpFrequencyGet(uint64_t channel, sCICChargePumpFreq* frequency, uint32_t index);  // 53
    uint32_t SensorChargePumpFreqSet(uint64_t channel, sCICCmdSensorCurrentChargePumpFreqSet* set);          // 54
    uint32_t SensorCurrentChargePumpFrequencyTotalGet(uint64_t channel, sCICCurrCfgChargePumpTotal* total);  // 55
    uint32_t SensorCurrentAgileFreqArrayGet(uint64_t channel, sCICCurrentAgileFreqArray* current);           // 56
    uint32_t SensorCurrentAgileFreqArraySet(uint64_t channel, sCIspCmdChCameraAgileFreqArraySet* set);       // 57
    uint32_t SensorAgileFreqArrayTotalGet(uint64_t channel, sCICAgileFreqArrayTotal* total);                 // 58
    uint32_t SensorChareterizationSet(uint64_t channel, uint8_t mode, const sSensorNoiseModel* model);       // 60
    uint32_t ISOChareterizationSet(uint64_t channel, uint8_t mode, uint32_t isoBase, uint32_t isoLast);      // 61
    uint32_t ISOBaseGet(uint64_t channel, uint32_t config, uint32_t* isoBase);                               // 62
    uint32_t LSCTableSourceSet(uint64_t channel, uint8_t source);                                            // 63
    // Returns the table's dimensions and byte count without the table. SensorPerModuleLSCGet takes
    // no buffer size, so ask here first when the room for its gains has to be worked out at run
    // time.
    uint32_t SensorPerModuleLSCInfoGet(uint64_t channel, uint8_t* columns, uint8_t* rows, uint16_t* bytes);  // 64
    // gains and centres are bare pointers with no capacity, so the caller must provide enough room
    // for everything the layout copies out.
    uint32_t SensorPerModuleLSCGet(uint64_t channel, uint8_t* columns, uint8_t* rows, float* gains,
                                   float* centres);                                            // 65
    uint32_t SensorCurrentPixFreqGet(uint64_t channel, sCICCurrentPix* current);               // 66
    uint32_t SensorPixFrequencyGet(uint64_t channel, sCICPixFreq* frequency, uint32_t index);  // 67
    uint32_t SensorPixFreqSet(uint64_t channel, sCICCmdSensorCurrentPixFreqSet* set);          // 68
    // The enum-like parameter types in these declarations are aliases of uint32_t. The compiler
    // therefore accepts an eCICDevice where an eCICErrorSource belongs, and it could not tell two
    // overloads apart by them.
    uint32_t ErrorCountGet(uint64_t channel, eCICErrorSource source, uint32_t* count);         // 69
    uint32_t DeviceReset(uint64_t channel, eCICDevice device);                                 // 70
    uint32_t SensorBLCUpdateSuspend(uint64_t channel);                                         // 71
    uint32_t SensorBLCUpdateResume(uint64_t channel);                                          // 72
    uint32_t DynamicBLCEnable(uint64_t channel, bool enable);                                  // 73
    uint32_t DynamicBLCConfig(uint64_t channel, bool enable, uint8_t intervalFrames);          // 74
    uint32_t SensorBLCReadEnable(uint64_t channel, bool enable);                               // 75
    uint32_t SensorInstall(uint64_t channel, uint32_t sensorId);                               // 76
    // The two buffers are described differently: the length of key goes by pointer, so the call is
    // able to change it, while extraLength goes by value and stays the caller's.
    uint32_t SensorPublicKey(uint64_t channel, bool get, uint8_t* key, uint32_t* length, uint64_t address,
                             uint8_t* extra, uint32_t extraLength);                              // 77
    uint32_t SensorFPDCGet(uint64_t channel, sCIspCmdChSensorFPDCGet* record);                   // 78
    uint32_t LEDTorchManualSet(uint64_t channel, uint16_t level);                                // 79
    uint32_t LEDTorchColorModeSet(uint64_t channel, uint8_t mode, uint16_t value);               // 80
    uint32_t LEDTorchCurrentsGet(uint64_t channel, uint16_t* cool, uint16_t* warm);              // 81
    uint32_t HighFPSAFConfig(uint64_t channel, bool on);                                         // 82
    uint32_t HighFPSAFRestoreAEEnable(uint64_t channel, bool enable);                            // 83
    uint32_t SensorHdrRatioSet(uint64_t channel, uint16_t ratio);                                // 84
    uint32_t SensorBinningModeSet(uint64_t channel, eImageSensorBinningType mode);               // 85
    uint32_t SensorBinningModeSupportGet(uint64_t channel, uint32_t mode, uint32_t* supported);  // 86
    uint32_t MetaDataNVMEnable(uint64_t channel, bool enable);                                   // 87
    // Has no out-pointer and returns 64 bits, so the return value itself has to carry the answer.
    // Do not treat it like the 32-bit status of its neighbours, where 0 means that the command
    // ran.
    uint64_t MetaDataSizeGet(uint64_t channel);                                                  // 88
    uint32_t InitFrameRateSet(uint64_t channel, uint32_t frameRateQ8);                           // 89
    uint32_t PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);                 // 90
    uint32_t PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);                 // 91
    uint32_t RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode);                          // 92
    // Exposure, three gains and the frame rate travel in one record, so the filter receives them
    // as a set. Sending the same values through the single setters would take several commands,
    // and other work could fall between them. frameRateQ8 has 8 fractional bits; exposureUs is in
    // microseconds, so 1/30 s is 33333.
    uint32_t ManualExposureGainSet(uint64_t channel, uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain,
                                   uint16_t sensorDigitalGain, uint32_t frameRateQ8, uint32_t tag,
                                   bool atNextTrigger);  // 93
    uint32_t ManualExposureGainProjectorSet(uint64_t channel, uint32_t exposureUs, uint16_t analogGain,
                                            uint16_t ispGain, uint16_t sensorDigitalGain, uint32_t frameRateQ8,
                                            ProjectorMode* mode, uint32_t tag, bool atNextTrigger);                // 94
    uint32_t Zoom1xFESCropSet(uint64_t channel, sBTRect* crop);                                                    // 95
    uint32_t ZoomUpdate(uint64_t channel, sZoomParam* zoom);                                                       // 96
    // Takes a count in place of a channel: one call covers count entries, at most 255 by the type,
    // and entries must point to at least that many.
    uint32_t MultiCamZoomUpdate(uint8_t count, sMultiCamZoomCmdParam* entries);                                    // 97
    uint32_t FSCLSizeSet(uint64_t channel, sBTRect* rect, uint16_t width, uint16_t height);                        // 98
    uint32_t ProcWindowSizeSet(uint64_t channel, eProcWindow window, const sBTRect* rect, const sRectSize* size);  // 99
    uint32_t OisStatusGet(uint64_t channel, sCICOisStatus* status);                                      // 106
    uint32_t ProjectorScriptSet(uint64_t channel, uint32_t length, uint32_t address);                    // 123
    uint32_t SensorSecureBootSequenceSet(uint64_t channel, uint32_t size, uint32_t address);             // 124
    uint32_t SetImageOrientation(uint64_t channel, int32_t orientation);                                 // 134
    uint32_t CameraAlignmentCalSet(uint64_t channel, const void* record, uint64_t bytes);                // 135
    uint32_t PDAFInfoGet(uint64_t channel, int32_t index, PDAF::Sensor* sensor);                         // 136
    uint32_t FocusDACLimitingEnable(uint64_t channel, bool enable, bool atNextTrigger);                  // 137
    uint32_t SensorEnableSideband(uint64_t channel, uint8_t enable, uint8_t atNextTrigger);              // 138
    uint32_t ProjectorWDTSet(uint64_t channel, uint32_t intervalMs);                                     // 139
    uint32_t ProjectorForceOff(uint64_t channel);                                                        // 140
    uint32_t ProjectorAllowOn(uint64_t channel);                                                         // 141
    uint32_t ProjectorLUTSet(uint64_t channel, const ProjectorMode* mode, uint32_t index);               // 142
    uint32_t ProjectorSequenceSet(uint64_t channel, uint16_t* first, uint16_t* second);                  // 143
    // No count is passed, so the record's layout decides how many words are read; a shorter array
    // would be read past its end.
    uint32_t ProjectorCalCurrentSet(uint64_t channel, uint32_t* currents);                               // 144
    uint32_t ProjectorSerialNumSet(uint64_t channel, uint32_t kind, const void* data, uint32_t length);  // 145
    uint32_t ProjectorTemperatureGet(uint64_t channel, sCICProjectorTemp* temperature);                  // 146
    uint32_t ProjectorSpecGet(uint64_t channel, uint16_t* type, uint16_t* hwVersion, uint32_t* driveCurrentUa,
                              uint32_t* maxCurrentUa, uint32_t* floodPulse, uint16_t* build);  // 147
    uint32_t ProjectorRequest(uint64_t channel, uint32_t type, uint32_t device, uint32_t* word1, uint32_t* word2,
                              uint32_t* word3, uint64_t count);                           // 148
    uint32_t RivaraParamsSet(uint64_t channel, uint8_t* data, uint32_t length);           // 149
    uint32_t ProjectorUsageGet(uint64_t channel, sProjectorUsage* usage);                 // 150
    uint32_t ProjectorChangeOTPPage(uint64_t channel, uint32_t page);                     // 151
    uint32_t ProjectorEnableTestMode(uint64_t channel, bool enable);                      // 152
    uint32_t PreviewStreamSet(uint64_t channel, ePreviewStreamSel stream);                // 153
    uint32_t QudraFullResCaptureEnable(uint64_t channel, eCICQudraFullCaptureMode mode);  // 154
    uint32_t CaptureNow(uint64_t channel, const sCICCaptureNowOptions* options);          // 155
    uint32_t CreateNewConfig(uint64_t channel, uint8_t index, uint16_t size0, uint16_t size1, uint16_t size2,
                             uint16_t size3);                                                                   // 156
    // Without a channel, the record of a status LED command starts at kGlobalAt. Packed would
    // reject it at compile time, so Send and Ask cannot carry it.
    uint32_t StatusLEDBrightnessManSet(uint16_t brightness);                                                    // 157
    uint32_t StatusLEDBrightnessManGet(uint16_t* brightness);                                                   // 158
    uint32_t StatusLEDDebugSet(uint8_t operation, uint16_t first, uint16_t second);                             // 159
    // The answer cannot come through the shared helpers: Ask insists on a record at kArgsAt, and
    // SendGlobal takes a const record and copies nothing back. Such a getter has to keep its own
    // sCICCommand and read it with Get or To after Post.
    uint32_t NVStorageInfoGet(sCICNVStorageInfo* info);                                                         // 160
    uint32_t SensorPowerOffCmd(uint64_t channel);                                                               // 161
    uint32_t SensorPowerOnCmd(uint64_t channel);                                                                // 162
    // Two results: the return value tells whether the command ran, while failed reports separately
    // on the request itself. A return of 0 alone does not show that the focus change took effect.
    uint32_t FocusEnable(uint64_t channel, bool enable, uint16_t value, uint32_t* failed, bool atNextTrigger);  // 163
    uint32_t StatsUseSlinForBLC(uint64_t channel, bool use);                                                    // 164
    uint32_t QuadraFullResCaptureConfig(uint64_t channel, bool on);                                             // 165
    uint32_t FocusGravityZOverride(uint64_t channel, bool enable, int16_t gravityZ, bool atNextTrigger);        // 166
    uint32_t CapturePrepare(uint64_t channel, eCICStillCapturePrepareType type);                                // 167
    uint32_t AFStatConfig(uint64_t channel, bool config);                                                       // 168
    uint32_t CameraOisVideoExtendedStroke(uint64_t channel, bool extended);                                     // 169
    uint32_t NativeFocusLimitsSet(uint64_t channel, uint16_t infinity, uint16_t macro, bool atNextTrigger);     // 170
    uint32_t NativeFocusLimitsGet(uint64_t channel, uint16_t* infinity, uint16_t* macro, uint16_t* current,
                                  bool atNextTrigger);                                                  // 171
    uint32_t LEDFlashlightSelectSet(uint64_t channel, uint32_t selection);                              // 173
    uint32_t LEDPreFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second);                  // 174
    uint32_t LEDMainFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second);                 // 175
    uint32_t LEDTorchCurrentSet(uint64_t channel, uint16_t first, uint16_t second);                     // 176
    uint32_t LEDTotalStrobeOverrideSet(uint64_t channel, uint32_t first, uint32_t second);              // 177
    uint32_t LEDFlashlightCurrentSet(uint64_t channel, uint16_t first, uint16_t second);                // 178
    uint32_t DistortionInfoGet(uint64_t channel, sCICCmdDistortionInfo* info, eICDistCalType calType);  // 179
    uint32_t LEDColorConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, uint16_t third,
                                     void* params);                                                     // 180
    uint32_t LEDLumaConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, void* params);   // 181
    uint32_t LEDPerModuleCalibDataSet(uint64_t channel, const void* data, uint64_t bytes);              // 182
    uint32_t SensorBlackLevelUpdate(uint64_t channel, uint16_t level);                                  // 183
    uint32_t DistortionDataGet(uint64_t channel, sCICCmdDistortionData* data, eICDistCalType calType);  // 184
    uint32_t SensorHsOutputLevelSet(uint64_t channel, uint16_t level);                                  // 185
    uint32_t PowerSupplyInfoGet(uint64_t channel, sCICPowerSupplyInfo* info);                           // 186
    uint32_t SBSEnable(uint64_t channel, bool enable);                                                  // 187
    // The verdict is in result. A return of 0 only means that the filter answered, so a caller
    // must look at both; the same goes for the other validating commands with a result pointer.
    uint32_t ProjectorValidateConfig(uint64_t channel, int32_t config, uint32_t* result);               // 188
    uint32_t SensorValidateConfig(uint64_t channel, uint32_t* result);                                  // 189
    uint32_t PowerSupplyValidateConfig(uint64_t channel, uint32_t* result);                             // 190
    uint32_t VisionRawResizeEnable(uint64_t channel, bool enable);                                      // 191
    // The answer is in allowed, not in the return value: 0 means the question was answered, which
    // includes the answer no.
    uint32_t DevAccessAllowed(uint64_t channel, uint32_t device, uint32_t address, bool* allowed);      // 192
    // loop stands between two 64-bit counts, and integers convert to bool silently, so a forgotten
    // or shifted argument can still compile. Check the order frameCount, loop, repeatCount at each
    // call.
    uint32_t Replay(uint64_t channel, const char* name1, uint64_t frameCount, bool loop, uint64_t repeatCount,
                    eReplayInputOption inputKind, const char* name2, CBuffer* hostRaw, CBuffer* hostMeta,
                    const char* name3);  // 193
    uint32_t ReplayPixelFormatGet(uint64_t channel, eFEPixelFormat* pixelFormat, eFEPixelPackType* packType,
                                  bool* compressed, eDMACompandExpandType* compandType);       // 194
    uint32_t ReplaySifDMAEn(uint64_t channel, bool enable);                                    // 195
    // Its command is mStreamingStarted in the filter object, not a local of the call, so its
    // storage outlives the call. There is one such command per filter, and a further call uses the
    // same storage.
    uint32_t PostStreamingStart(uint64_t channel);                                             // 196
    uint32_t MultiCamFOVDeltaSet(uint64_t channel, uint16_t first, uint16_t second);           // 197
    uint32_t PreviewScalerSet(uint64_t channel, uint8_t scaler);                               // 198
    uint32_t CameraCalibrationDataSet(uint64_t channel, sCameraCalibrationData* calibration);  // 199
    uint32_t SensorInfoGet(uint64_t channel, sCICSensorInfo* info);                            // 200
    uint32_t CameraControlROISet(uint64_t channel, sBTRect* roi);                              // 201
    uint32_t InitSifrBufferConfig(uint64_t channel);                                           // 202
    // properties[i] goes with values[i], so both arrays need count elements. Keep count within
    // kMaxFrameProperties, the number the record has room for.
    uint32_t UBCaptureFramePropertySet(uint64_t channel, uint8_t* properties, sAWBReflowParam* values,
                                       uint8_t count);  // 203
    uint32_t TofPreloadFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                                const sCIspTofFrameConfig* config);  // 204
    uint32_t TofFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank, const sCIspTofFrameConfig* config,
                         uint32_t frameNumber);  // 205
    uint32_t TofOffsetFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                               const sCIspTofBankXyShiftParams* xyShift, const uint8_t* spots,
                               const sCIspTofGlobalConfig* global, uint32_t offsetNumber, uint32_t offsetFlags);  // 206
    uint32_t TofFrameSequenceSet(uint64_t channel, const sCIspTofFrameSequences* sequences);                      // 207
    uint32_t TofComplianceModeSet(uint64_t channel, uint32_t type, bool oneShot);                                 // 208
    uint32_t TofBuiltinSequenceSet(uint64_t channel, uint32_t type, uint32_t index, uint32_t second, uint32_t third,
                                   uint32_t bank);                                                            // 210
    uint32_t TofControlModeSet(uint64_t channel, eCIspTofProjectorMode mode, bool exclusive, bool byClient);  // 211
    uint32_t TofPriRandomSwapSet(uint64_t channel, bool enable, uint16_t priFirst, uint16_t priSecond);       // 212
    uint32_t VHDREnable(uint64_t channel, bool enable);                                                       // 213
    uint32_t TFEnable(uint64_t channel, bool enable);                                                         // 214
    uint32_t RegistrationEnable(uint64_t channel, eRegistrationMode mode, eRegistrationScheme scheme);        // 215
    uint32_t FEPRawOutputEnable(uint64_t channel, bool enable);                                               // 216
    uint32_t SensorLpdpFrequencyGet(uint64_t channel, sCICLpdpFreq* frequency, uint32_t index);               // 217
    uint32_t SensorStreamingStandby(uint64_t channel, bool standby);                                          // 218
    uint32_t WaitDeviceReady(uint64_t channel, eCICDevice device);                                            // 219
    uint32_t MasterSlaveParamsSet(uint64_t channel, sCICMasterParams master, uint8_t slaveCount,
                                  sCIspMultiCamSlaveConfig* slaves);                  // 220
    uint32_t CapturePrepareToStop(uint64_t channel);                                  // 222
    // A failed status after a timeout does not withdraw the command: the filter may still run it
    // later. It therefore lives in mFullStop, since a command on the caller's stack would be gone
    // by then. As with Post, a negative timeout waits without limit.
    uint32_t WaitForFullStop(uint64_t channel, int32_t timeoutMs);                    // 223
    uint32_t UseSingleHeightBuffers4SlavesSet(uint64_t channel, uint16_t single);     // 224
    uint32_t ExternalStrobeParamGet(uint64_t channel, sExternalFlashParams* params);  // 228
    uint32_t ExternalStrobeParamSet(uint64_t channel, sExternalFlashParams* params);  // 229
    uint32_t ProjectorValidateGenuine(uint64_t channel, uint32_t* result);            // 230

protected:
    // A command's record posted on the channel; Ask copies the answered
    // record back.
    template <typename Args>
    uint32_t Send(const Args& a, uint64_t channel, bool atNextTrigger = true) {
        sCICCommand c = Packed(a, channel, atNextTrigger);
        // Uses the default timeout, so the wait has no limit and the local c stays alive until
        // Post is done with it. Adding a finite timeout here would let c go out of scope while the
        // command may still be queued.
        return Post(c);
    }
    template <typename Args>
    uint32_t Ask(Args& a, uint64_t channel, bool atNextTrigger = true) {
        sCICCommand c = Packed(a, channel, atNextTrigger);
        const uint32_t st = Post(c);
        // Runs whatever Post returned, so after a failure the record may simply hold the values
        // that were sent. Only the status tells whether they are an answer.
        c.Get(Args::kAt, a);
        return st;
    }
    // A command whose answer is one word in place.
    template <typename Args>
    uint32_t AskWord(Args a, uint64_t channel, uint32_t* reply) {
        // a is a by-value copy, so the caller's record keeps its request values, and only reply
        // leaves the function. The flag is not offered here and goes out as Ask's default, true.
        const uint32_t st = Ask(a, channel);
        if (reply) *reply = a.reply;
        return st;
    }
    // A command without a channel (its record starts at the marker).
    template <typename Args>
    uint32_t SendGlobal(const Args& a) {
        // Checked at compile time: the record passes the layout's fit and padding checks and
        // starts at kGlobalAt. Without the offset check, a record meant for a channel could be
        // sent here with no channel or flag in its body.
        static_assert(cic::kFits<Args> && Args::kAt == cic::body::kGlobalAt && cic::kNoPadding<Args>);
        sCICCommand c(Args::kId, Args::kBodyBytes);
        c.Put(Args::kAt, a);
        return Post(c);
    }
    // Posts and waits (timeout in ms, negative: without limit); 0 or -1.
    uint32_t Post(sCICCommand& c, int timeout = -1);
    // The same for a command kept in the object.
    uint32_t Post(sCIOObjectCmd& cmd, uint32_t length, int timeout);
    // Prepares one of the commands kept in the object. It takes no length, so the caller has to
    // give the matching length to the Post overload for a bare sCIOObjectCmd.
    void Build(sCIOObjectCmd& cmd, uint32_t command, uint64_t channel);

private:
    template <typename Args>
    static sCICCommand Packed(const Args& a, uint64_t channel, bool atNextTrigger) {
        // Makes a record with the wrong offset or size a compile error instead of a damaged
        // message. The padding check below matters because Put copies the whole object, and
        // padding bytes would carry undefined content into the body.
        static_assert(cic::kFits<Args> && Args::kAt == cic::body::kArgsAt);
        static_assert(cic::kNoPadding<Args>);
        sCICCommand c(Args::kId, Args::kBodyBytes, channel, atNextTrigger);
        // An empty struct still has sizeof 1 in C++, so Put would write one stray byte at kArgsAt
        // for a command that has no arguments. The test is made at compile time and drops the copy
        // for such records.
        if constexpr (!std::is_empty_v<Args>) c.Put(Args::kAt, a);
        return c;
    }

    uint32_t mPoolPorts;
    uint8_t mFlag;
    uint64_t mFirstChannel;
    // Counts in 64 bits although the header carries only 16 of them, so the header value repeats
    // every 65536 commands while this one goes on.
    uint64_t mSequence;
    sCIOObjectCmd mStreamingStarted;  // PostStreamingStart's command
    sCIOObjectCmd mFullStop;          // WaitForFullStop's: a timed-out wait leaves it queued
};
