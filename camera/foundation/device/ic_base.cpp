#include "camera/foundation/device/ic_base.h"

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kKTraceStreamingStart = 361;
constexpr uint32_t kChannelBody = 20;

}  // namespace

sCICCommand::sCICCommand(uint32_t command, uint32_t length, uint64_t channel, bool flag) : length(length), cmd{} {
    Put(0, command);
    Put(kChannelAt, channel);
    Put(kFlagAt, static_cast<uint8_t>(flag ? 1 : 0));
}

sCICCommand::sCICCommand(uint32_t command, uint32_t length) : length(length), cmd{} {
    Put(0, command);
    Put(4, uint8_t{1});
}

CICBase::CICBase(const char* name, CObject* parent, int priority, uint64_t firstChannel, unsigned long channels,
                 uint32_t poolPorts)
    : CMultiFilter(name, parent, priority, channels, 1, 13, channels, 1, 16, poolPorts + 1),
      mPoolPorts(poolPorts),
      mFlag(0),
      mFirstChannel(firstChannel),
      mSequence(0),
      mStreamingStarted{},
      mFullStop{} {}

int CICBase::Start() {
    const int r = CIOObject::Start();
    for (unsigned long i = 0; i < mChannelCount; ++i) ChannelStart(i);
    return r;
}

int CICBase::Stop() {
    for (unsigned long i = 0; i < mChannelCount; ++i) ChannelStop(i, -1);
    return CIOObject::Stop();
}

uint32_t CICBase::Post(sCICCommand& c, int timeout) { return Post(c.cmd, c.length, timeout); }

uint32_t CICBase::Post(sCIOObjectCmd& cmd, uint32_t length, int timeout) {
    cmd.msg.SetHeader(eRuzMsgCommand, static_cast<uint32_t>(mSequence++), length);
    return Cmd(&cmd, timeout) == 0 ? 0 : kStatusFailed;
}

void CICBase::Build(sCIOObjectCmd& cmd, uint32_t command, uint64_t channel) {
    cmd = sCIOObjectCmd{};
    memcpy(cmd.msg.body, &command, 4);
    memcpy(cmd.msg.body + sCICCommand::kChannelAt, &channel, 8);
    cmd.msg.body[sCICCommand::kFlagAt] = 1;
}

// ---- the facades with more than a layout

uint32_t CICBase::StreamingStart(uint64_t a1) {
    IspTracePoint(kKTraceStreamingStart);
    sCICCommand c(8, kChannelBody, a1, true);
    return Post(c);
}

uint32_t CICBase::PostStreamingStart(uint64_t a1) {
    Build(mStreamingStarted, 196, a1);
    return Post(mStreamingStarted, kChannelBody, -1);
}

uint32_t CICBase::WaitForFullStop(uint64_t a1, int32_t a2) {
    Build(mFullStop, 223, a1);
    const uint32_t st = Post(mFullStop, kChannelBody, a2);
    if (st != 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "bases/CICBase", __LINE__, "%s [%p]: WaitForFullStop timed out!\n", Name(),
                       static_cast<void*>(this));
    return st;
}

uint32_t CICBase::CapturePrepareToStop(uint64_t a1) {
    sCICCommand c(222, kChannelBody, a1, true);
    const uint32_t st = Post(c);
    if (st == 0) return st;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "bases/CICBase", __LINE__, "%s [%p]: Stop timed out!\n", Name(),
                       static_cast<void*>(this));
    if (CImageSensor* sensor = ImageSensorGet()) sensor->EventDump(false);
    return st;
}

uint32_t CICBase::DeviceNVMGet(uint64_t a1, eCICDevice a2, uint8_t* a3, uint32_t a4, uint32_t* a5) {
    sCICCommand c(28, 52, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(28, a3);
    c.Put(36, static_cast<uint64_t>(a4));
    if (a5) c.Put(44, static_cast<uint64_t>(*a5));
    const uint32_t st = Post(c);
    c.To(44, a5, 4);  // the low 32 bits
    return st;
}

uint32_t CICBase::DoFlash(uint64_t a1, const sCICFlashParam* a2) {
    sCICCommand c(36, 52, a1, true);
    c.From(20, a2, 28);
    c.Put(48, uint32_t{0});
    const uint32_t st = Post(c);
    uint32_t status = 0;
    c.To(48, &status, 4);
    return st | status;
}

uint32_t CICBase::SensorInterfaceConfig(uint64_t a1, eFEPixelFormat a2, eFEPixelPackType a3, bool a4, bool a5) {
    sCICCommand c(43, 36, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(24, static_cast<uint32_t>(a3));
    c.Put(28, static_cast<uint32_t>(!a5 ? 0 : a2 == 1 ? 1 : 2));
    c.Put(32, a4);
    return Post(c);
}

uint32_t CICBase::SensorCurrentAgileFreqArraySet(uint64_t a1, sCIspCmdChCameraAgileFreqArraySet* a2) {
    sCICCommand c(57, 44, a1, true);
    c.From(20, a2, 8, 12);
    c.Put(28, a2 ? reinterpret_cast<uint8_t*>(a2) + 20 : nullptr);
    if (Post(c) != 0) return kStatusFailed;
    uint32_t status = 0;
    c.To(36, &status, 4);
    return status;
}

uint64_t CICBase::MetaDataSizeGet(uint64_t a1) {
    uint64_t size = 0;
    sCICCommand c(88, 28, a1, true);
    c.Put(20, &size);
    Post(c);
    return size;
}

uint32_t CICBase::MultiCamZoomUpdate(uint8_t a1, sMultiCamZoomCmdParam* a2) {
    sCICCommand c(97, 36, 0, true);
    c.Put(20, a1);
    c.Put(28, a2);
    return Post(c);
}

// The property area holds 12 bytes and the reflow area 24: a larger count
// would copy past both.
uint32_t CICBase::UBCaptureFramePropertySet(uint64_t a1, uint8_t* a2, sAWBReflowParam* a3, uint8_t a4) {
    if (a4 > kMaxFrameProperties) {
        CLogger::Error("ERR: ", "bases/CICBase", __LINE__, "%s: %u frame properties refused (at most %u)\n", Name(), a4,
                       kMaxFrameProperties);
        return kStatusFailed;
    }
    sCICCommand c(203, 60, a1, true);
    c.From(20, a2, a4);
    c.From(32, a3, 2u * a4);  // zeros when a3 is null: the body starts cleared
    c.Put(56, a4);
    return Post(c);
}

uint32_t CICBase::StatusLEDBrightnessManSet(uint16_t a1) {
    sCICCommand c(157, 8);
    c.Put(6, a1);
    return Post(c);
}

uint32_t CICBase::StatusLEDBrightnessManGet(uint16_t* a1) {
    sCICCommand c(158, 20);
    c.Put(12, a1);
    return Post(c);
}

uint32_t CICBase::StatusLEDDebugSet(uint8_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(159, 10);
    c.Put(5, a1);
    c.Put(6, a2);
    c.Put(8, a3);
    return Post(c);
}

uint32_t CICBase::NVStorageInfoGet(sCICNVStorageInfo* a1) {
    sCICCommand c(160, 20);
    c.Put(12, a1);
    return Post(c);
}

// ---- the facades that are their layout

uint32_t CICBase::Reset(uint64_t a1, bool a2) {
    sCICCommand c(1, 20, a1, a2);
    return Post(c);
}

uint32_t CICBase::ConfigurationGet(uint64_t a1, uint32_t a2, sCICConfigurationGet* a3, eContextSwitchConfiguration a4) {
    sCICCommand c(2, 36, a1, true);
    c.Put(20, a2);
    c.Put(24, static_cast<uint32_t>(a4));
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::ConfigurationCurrentGet(uint64_t a1, uint32_t* a2) {
    sCICCommand c(3, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ConfigurationSet(uint64_t a1, uint32_t a2, bool a3) {
    sCICCommand c(4, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::CaptureConfig(uint64_t a1, uint16_t a2, uint16_t a3, const sBTRect* a4, uint16_t a5, uint16_t a6,
                                bool a7) {
    sCICCommand c(6, 44, a1, a7);
    c.Put(20, a2);
    c.Put(22, a3);
    c.From(24, a4, 16);
    c.Put(40, a5);
    c.Put(42, a6);
    return Post(c);
}

uint32_t CICBase::CaptureStart(uint64_t a1) {
    sCICCommand c(7, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::FocusPositionSet(uint64_t a1, uint32_t a2, uint16_t a3, bool a4) {
    sCICCommand c(10, 28, a1, a4);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::FocusStepSizeSet(uint64_t a1, uint16_t a2, bool a3) {
    sCICCommand c(11, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::FocusLimitsSet(uint64_t a1, uint16_t a2, uint16_t a3, bool a4) {
    sCICCommand c(12, 28, a1, a4);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::FocusConfigGet(uint64_t a1, sCICFocusConfig* a2) {
    sCICCommand c(13, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::FocusSoftLandingConfigSet(uint64_t a1, const sCICFocusSoftLandingConfig* a2) {
    sCICCommand c(14, 36, a1, true);
    c.From(20, a2, 8, 0);
    c.From(28, a2, 8, 8);
    return Post(c);
}

uint32_t CICBase::FocusSoftLandingConfigGet(uint64_t a1, sCICFocusSoftLandingConfig* a2) {
    sCICCommand c(15, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::StreamingModeSet(uint64_t a1, eStreamingMode a2, bool a3) {
    sCICCommand c(16, 28, a1, a3);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::StreamingModeGet(uint64_t a1, eStreamingMode* a2, bool a3) {
    sCICCommand c(17, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::InitExposureTimeSet(uint64_t a1, uint32_t a2, bool a3) {
    sCICCommand c(20, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ManualSensorDigitalGainSet(uint64_t a1, uint16_t a2, bool a3) {
    sCICCommand c(22, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ManualDigitalGainSet(uint64_t a1, uint16_t a2, bool a3) {
    sCICCommand c(23, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ManualFrameRateSet(uint64_t a1, uint32_t a2, eCICManualFrameRateMode a3, bool a4) {
    sCICCommand c(24, 28, a1, a4);
    c.Put(20, a2);
    c.Put(24, static_cast<uint32_t>(a3));
    return Post(c);
}

uint32_t CICBase::TestPatternConfig(uint64_t a1, uint16_t a2, uint16_t a3, bool a4) {
    sCICCommand c(25, 28, a1, a4);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::HwInfoGet(uint64_t a1, sCICHwInfo* a2, bool a3) {
    sCICCommand c(26, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::InfoGet(uint64_t a1, sCICInfo* a2) {
    sCICCommand c(27, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::DeviceNVMReload(uint64_t a1, eCICDevice a2, uint64_t a3, uint64_t a4) {
    sCICCommand c(29, 44, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::WarmStartupSet(uint64_t a1, bool a2, bool a3) {
    sCICCommand c(30, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDTorchSet(uint64_t a1, uint32_t a2) {
    sCICCommand c(33, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDIndicatorSet(uint64_t a1, uint8_t a2, uint8_t a3, uint8_t a4) {
    sCICCommand c(34, 28, a1, true);
    c.Put(20, a2);
    c.Put(21, a3);
    c.Put(22, a4);
    return Post(c);
}

uint32_t CICBase::LEDTurnOff(uint64_t a1) {
    sCICCommand c(35, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::StrobeNTCStatusGet(uint64_t a1, uint8_t* a2) {
    sCICCommand c(37, 28, a1, true);
    const uint32_t st = Post(c);
    if (st == 0) c.To(20, a2, 1);
    return st;
}

uint32_t CICBase::StrobeNTCStatusGetEnable(uint64_t a1, bool a2) {
    sCICCommand c(38, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDParmsSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(39, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::SensorCustomSettingsSet(uint64_t a1, uint16_t a2, const uint16_t* a3, const uint8_t* a4) {
    sCICCommand c(40, 44, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::SensorTemperatureGet(uint64_t a1, sCICSensorTemp* a2) {
    sCICCommand c(41, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorFrameCntGet(uint64_t a1, sCICSensorFrameCnt* a2) {
    sCICCommand c(42, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ISPConfigured(uint64_t a1, bool a2) {
    sCICCommand c(45, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SetfileInfoSet(uint64_t a1, uint32_t a2, uint32_t a3) {
    sCICCommand c(46, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::SensorDefectTableGet(uint64_t a1, uint32_t a2, sCImageSensorStaticDefecTableInfo* a3, uint32_t* a4,
                                       sCIspStaticDPCData* a5, bool a6) {
    sCICCommand c(47, 60, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(44, a5);
    c.Put(52, a6);
    const uint32_t st = Post(c);
    c.To(36, a4, 4);
    return st;
}

uint32_t CICBase::SensorCurrentMipiFreqGet(uint64_t a1, sCICCurrentMipi* a2) {
    sCICCommand c(48, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorMipiFrequencyGet(uint64_t a1, sCICMipiFreq* a2, uint32_t a3) {
    sCICCommand c(49, 36, a1, true);
    c.Put(20, a3);
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::SensorMipiFreqSet(uint64_t a1, sCICCmdSensorCurrentMipiFreqSet* a2) {
    sCICCommand c(50, 28, a1, true);
    c.From(20, a2, 8, 16);
    return Post(c);
}

uint32_t CICBase::SensorCurrentMipiFrequencyTotalGet(uint64_t a1, sCICCurrCfgMIPITotal* a2) {
    sCICCommand c(51, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorCurrentChargePumpFreqGet(uint64_t a1, sCICCurrentChargePump* a2) {
    sCICCommand c(52, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorChargePumpFrequencyGet(uint64_t a1, sCICChargePumpFreq* a2, uint32_t a3) {
    sCICCommand c(53, 36, a1, true);
    c.Put(20, a3);
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::SensorChargePumpFreqSet(uint64_t a1, sCICCmdSensorCurrentChargePumpFreqSet* a2) {
    sCICCommand c(54, 28, a1, true);
    c.From(20, a2, 8, 16);
    return Post(c);
}

uint32_t CICBase::SensorCurrentChargePumpFrequencyTotalGet(uint64_t a1, sCICCurrCfgChargePumpTotal* a2) {
    sCICCommand c(55, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorCurrentAgileFreqArrayGet(uint64_t a1, sCICCurrentAgileFreqArray* a2) {
    sCICCommand c(56, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorAgileFreqArrayTotalGet(uint64_t a1, sCICAgileFreqArrayTotal* a2) {
    sCICCommand c(58, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorChareterizationSet(uint64_t a1, uint8_t a2, const sSensorNoiseModel* a3) {
    sCICCommand c(60, 44, a1, true);
    c.Put(20, a2);
    c.From(24, a3, 16);
    return Post(c);
}

uint32_t CICBase::ISOChareterizationSet(uint64_t a1, uint8_t a2, uint32_t a3, uint32_t a4) {
    sCICCommand c(61, 36, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    c.Put(28, a4);
    return Post(c);
}

uint32_t CICBase::ISOBaseGet(uint64_t a1, uint32_t a2, uint32_t* a3) {
    sCICCommand c(62, 28, a1, true);
    c.Put(20, a2);
    const uint32_t st = Post(c);
    c.To(24, a3, 4);
    return st;
}

uint32_t CICBase::LSCTableSourceSet(uint64_t a1, uint8_t a2) {
    sCICCommand c(63, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorPerModuleLSCInfoGet(uint64_t a1, uint8_t* a2, uint8_t* a3, uint16_t* a4) {
    sCICCommand c(64, 44, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::SensorPerModuleLSCGet(uint64_t a1, uint8_t* a2, uint8_t* a3, float* a4, float* a5) {
    sCICCommand c(65, 52, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    c.Put(44, a5);
    return Post(c);
}

uint32_t CICBase::SensorCurrentPixFreqGet(uint64_t a1, sCICCurrentPix* a2) {
    sCICCommand c(66, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorPixFrequencyGet(uint64_t a1, sCICPixFreq* a2, uint32_t a3) {
    sCICCommand c(67, 36, a1, true);
    c.Put(20, a3);
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::SensorPixFreqSet(uint64_t a1, sCICCmdSensorCurrentPixFreqSet* a2) {
    sCICCommand c(68, 28, a1, true);
    c.From(20, a2, 8, 16);
    return Post(c);
}

uint32_t CICBase::ErrorCountGet(uint64_t a1, eCICErrorSource a2, uint32_t* a3) {
    sCICCommand c(69, 36, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::DeviceReset(uint64_t a1, eCICDevice a2) {
    sCICCommand c(70, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::SensorBLCUpdateSuspend(uint64_t a1) {
    sCICCommand c(71, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::SensorBLCUpdateResume(uint64_t a1) {
    sCICCommand c(72, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::DynamicBLCEnable(uint64_t a1, bool a2) {
    sCICCommand c(73, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::DynamicBLCConfig(uint64_t a1, bool a2, uint8_t a3) {
    sCICCommand c(74, 28, a1, true);
    c.Put(20, a2);
    c.Put(21, a3);
    return Post(c);
}

uint32_t CICBase::SensorBLCReadEnable(uint64_t a1, bool a2) {
    sCICCommand c(75, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorInstall(uint64_t a1, uint32_t a2) {
    sCICCommand c(76, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorPublicKey(uint64_t a1, bool a2, uint8_t* a3, uint32_t* a4, uint64_t a5, uint8_t* a6,
                                  uint32_t a7) {
    sCICCommand c(77, 68, a1, true);
    c.Put(20, a5);
    c.Put(28, a2);
    c.Put(36, a3);
    c.Put(44, a4);
    c.Put(52, a6);
    c.Put(60, a7);
    return Post(c);
}

uint32_t CICBase::SensorFPDCGet(uint64_t a1, sCIspCmdChSensorFPDCGet* a2) {
    sCICCommand c(78, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDTorchManualSet(uint64_t a1, uint16_t a2) {
    sCICCommand c(79, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDTorchColorModeSet(uint64_t a1, uint8_t a2, uint16_t a3) {
    sCICCommand c(80, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::LEDTorchCurrentsGet(uint64_t a1, uint16_t* a2, uint16_t* a3) {
    sCICCommand c(81, 28, a1, true);
    const uint32_t st = Post(c);
    if (st == 0) c.To(20, a2, 2);
    if (st == 0) c.To(22, a3, 2);
    return st;
}

uint32_t CICBase::HighFPSAFConfig(uint64_t a1, bool a2) {
    sCICCommand c(82, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::HighFPSAFRestoreAEEnable(uint64_t a1, bool a2) {
    sCICCommand c(83, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorHdrRatioSet(uint64_t a1, uint16_t a2) {
    sCICCommand c(84, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorBinningModeSet(uint64_t a1, eImageSensorBinningType a2) {
    sCICCommand c(85, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::SensorBinningModeSupportGet(uint64_t a1, uint32_t a2, uint32_t* a3) {
    sCICCommand c(86, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::MetaDataNVMEnable(uint64_t a1, bool a2) {
    sCICCommand c(87, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::InitFrameRateSet(uint64_t a1, uint32_t a2) {
    sCICCommand c(89, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::PropertyWrite(uint64_t a1, uint32_t a2, uint32_t a3) {
    sCICCommand c(90, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::PropertyRead(uint64_t a1, uint32_t a2, uint32_t* a3) {
    sCICCommand c(91, 28, a1, true);
    c.Put(20, a2);
    c.From(24, a3, 4);
    const uint32_t st = Post(c);
    if (st == 0) c.To(24, a3, 4);
    return st;
}

uint32_t CICBase::RegisterBankOpModeSet(uint64_t a1, eBankOpMode a2) {
    sCICCommand c(92, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::ManualExposureGainSet(uint64_t a1, uint32_t a2, uint16_t a3, uint16_t a4, uint16_t a5, uint32_t a6,
                                        uint32_t a7, bool a8) {
    sCICCommand c(93, 44, a1, a8);
    c.Put(20, a2);
    c.Put(24, a3);
    c.Put(26, a5);
    c.Put(28, a4);
    c.Put(32, a6);
    c.Put(36, a7);
    return Post(c);
}

uint32_t CICBase::ManualExposureGainProjectorSet(uint64_t a1, uint32_t a2, uint16_t a3, uint16_t a4, uint16_t a5,
                                                 uint32_t a6, ProjectorMode* a7, uint32_t a8, bool a9) {
    sCICCommand c(94, 52, a1, a9);
    c.Put(20, a2);
    c.Put(24, a3);
    c.Put(26, a5);
    c.Put(28, a4);
    c.Put(32, a6);
    c.Put(36, a8);
    c.Put(44, a7);
    return Post(c);
}

uint32_t CICBase::Zoom1xFESCropSet(uint64_t a1, sBTRect* a2) {
    sCICCommand c(95, 36, a1, true);
    c.From(20, a2, 16);
    return Post(c);
}

uint32_t CICBase::ZoomUpdate(uint64_t a1, sZoomParam* a2) {
    sCICCommand c(96, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::FSCLSizeSet(uint64_t a1, sBTRect* a2, uint16_t a3, uint16_t a4) {
    sCICCommand c(98, 44, a1, true);
    c.From(20, a2, 16);
    c.Put(36, a3);
    c.Put(38, a4);
    return Post(c);
}

uint32_t CICBase::ProcWindowSizeSet(uint64_t a1, eProcWindow a2, const sBTRect* a3, const sRectSize* a4) {
    sCICCommand c(99, 44, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::OisStatusGet(uint64_t a1, sCICOisStatus* a2) {
    sCICCommand c(106, 36, a1, true);
    const uint32_t st = Post(c);
    c.To(20, a2, 4);
    return st;
}

uint32_t CICBase::ProjectorScriptSet(uint64_t a1, uint32_t a2, uint32_t a3) {
    sCICCommand c(123, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::SensorSecureBootSequenceSet(uint64_t a1, uint32_t a2, uint32_t a3) {
    sCICCommand c(124, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::SetImageOrientation(uint64_t a1, int32_t a2) {
    sCICCommand c(134, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::CameraAlignmentCalSet(uint64_t a1, const void* a2, uint64_t a3) {
    sCICCommand c(135, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::PDAFInfoGet(uint64_t a1, int32_t a2, PDAF::Sensor* a3) {
    sCICCommand c(136, 68, a1, true);
    c.Put(20, a2);
    const uint32_t st = Post(c);
    c.To(28, a3, 40);
    return st;
}

uint32_t CICBase::FocusDACLimitingEnable(uint64_t a1, bool a2, bool a3) {
    sCICCommand c(137, 28, a1, a3);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorEnableSideband(uint64_t a1, uint8_t a2, uint8_t a3) {
    sCICCommand c(138, 28, a1, a3 != 0);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorWDTSet(uint64_t a1, uint32_t a2) {
    sCICCommand c(139, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorForceOff(uint64_t a1) {
    sCICCommand c(140, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::ProjectorAllowOn(uint64_t a1) {
    sCICCommand c(141, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::ProjectorLUTSet(uint64_t a1, const ProjectorMode* a2, uint32_t a3) {
    sCICCommand c(142, 100, a1, true);
    c.From(20, a2, 72);
    c.Put(92, a3);
    return Post(c);
}

uint32_t CICBase::ProjectorSequenceSet(uint64_t a1, uint16_t* a2, uint16_t* a3) {
    sCICCommand c(143, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::ProjectorCalCurrentSet(uint64_t a1, uint32_t* a2) {
    sCICCommand c(144, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorSerialNumSet(uint64_t a1, uint32_t a2, const void* a3, uint32_t a4) {
    sCICCommand c(145, 36, a1, true);
    c.Put(20, a2);
    c.Put(24, a4);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::ProjectorTemperatureGet(uint64_t a1, sCICProjectorTemp* a2) {
    sCICCommand c(146, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorSpecGet(uint64_t a1, uint16_t* a2, uint16_t* a3, uint32_t* a4, uint32_t* a5, uint32_t* a6,
                                   uint16_t* a7) {
    sCICCommand c(147, 68, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    c.Put(44, a5);
    c.Put(52, a6);
    c.Put(60, a7);
    return Post(c);
}

uint32_t CICBase::ProjectorRequest(uint64_t a1, uint32_t a2, uint32_t a3, uint32_t* a4, uint32_t* a5, uint32_t* a6,
                                   uint64_t a7) {
    sCICCommand c(148, 60, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    c.Put(28, a4);
    c.Put(36, a5);
    c.Put(44, a6);
    c.Put(52, a7);
    return Post(c);
}

uint32_t CICBase::RivaraParamsSet(uint64_t a1, uint8_t* a2, uint32_t a3) {
    sCICCommand c(149, 36, a1, true);
    c.Put(20, a3);
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorUsageGet(uint64_t a1, sProjectorUsage* a2) {
    sCICCommand c(150, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorChangeOTPPage(uint64_t a1, uint32_t a2) {
    sCICCommand c(151, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, uint32_t{0});
    return Post(c);
}

uint32_t CICBase::ProjectorEnableTestMode(uint64_t a1, bool a2) {
    sCICCommand c(152, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, uint32_t{0});
    return Post(c);
}

uint32_t CICBase::PreviewStreamSet(uint64_t a1, ePreviewStreamSel a2) {
    sCICCommand c(153, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::QudraFullResCaptureEnable(uint64_t a1, eCICQudraFullCaptureMode a2) {
    sCICCommand c(154, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::CaptureNow(uint64_t a1, const sCICCaptureNowOptions* a2) {
    sCICCommand c(155, 28, a1, true);
    c.From(20, a2, 8, 0);
    return Post(c);
}

uint32_t CICBase::CreateNewConfig(uint64_t a1, uint8_t a2, uint16_t a3, uint16_t a4, uint16_t a5, uint16_t a6) {
    sCICCommand c(156, 36, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    c.Put(24, a4);
    c.Put(26, a5);
    c.Put(28, a6);
    return Post(c);
}

uint32_t CICBase::SensorPowerOffCmd(uint64_t a1) {
    sCICCommand c(161, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::SensorPowerOnCmd(uint64_t a1) {
    sCICCommand c(162, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::FocusEnable(uint64_t a1, bool a2, uint16_t a3, uint32_t* a4, bool a5) {
    sCICCommand c(163, 28, a1, a5);
    c.Put(20, a2);
    c.Put(22, a3);
    const uint32_t st = Post(c);
    c.To(24, a4, 4);
    return st;
}

uint32_t CICBase::StatsUseSlinForBLC(uint64_t a1, bool a2) {
    sCICCommand c(164, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::QuadraFullResCaptureConfig(uint64_t a1, bool a2) {
    sCICCommand c(165, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::FocusGravityZOverride(uint64_t a1, bool a2, int16_t a3, bool a4) {
    sCICCommand c(166, 28, a1, a4);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::CapturePrepare(uint64_t a1, eCICStillCapturePrepareType a2) {
    sCICCommand c(167, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::AFStatConfig(uint64_t a1, bool a2) {
    sCICCommand c(168, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::CameraOisVideoExtendedStroke(uint64_t a1, bool a2) {
    sCICCommand c(169, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::NativeFocusLimitsSet(uint64_t a1, uint16_t a2, uint16_t a3, bool a4) {
    sCICCommand c(170, 28, a1, a4);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::NativeFocusLimitsGet(uint64_t a1, uint16_t* a2, uint16_t* a3, uint16_t* a4, bool a5) {
    sCICCommand c(171, 44, a1, a5);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::LEDFlashlightSelectSet(uint64_t a1, uint32_t a2) {
    sCICCommand c(173, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::LEDPreFlashCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(174, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::LEDMainFlashCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(175, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::LEDTorchCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(176, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::LEDTotalStrobeOverrideSet(uint64_t a1, uint32_t a2, uint32_t a3) {
    sCICCommand c(177, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::LEDFlashlightCurrentSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(178, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::DistortionInfoGet(uint64_t a1, sCICCmdDistortionInfo* a2, eICDistCalType a3) {
    sCICCommand c(179, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, static_cast<uint32_t>(a3));
    return Post(c);
}

uint32_t CICBase::LEDColorConfigParamsSet(uint64_t a1, uint16_t a2, uint16_t a3, uint16_t a4, void* a5) {
    sCICCommand c(180, 36, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    c.Put(24, a4);
    c.Put(28, a5);
    return Post(c);
}

uint32_t CICBase::LEDLumaConfigParamsSet(uint64_t a1, uint16_t a2, uint16_t a3, void* a4) {
    sCICCommand c(181, 36, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    c.Put(28, a4);
    return Post(c);
}

uint32_t CICBase::LEDPerModuleCalibDataSet(uint64_t a1, const void* a2, uint64_t a3) {
    sCICCommand c(182, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::SensorBlackLevelUpdate(uint64_t a1, uint16_t a2) {
    sCICCommand c(183, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::DistortionDataGet(uint64_t a1, sCICCmdDistortionData* a2, eICDistCalType a3) {
    sCICCommand c(184, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, static_cast<uint32_t>(a3));
    return Post(c);
}

uint32_t CICBase::SensorHsOutputLevelSet(uint64_t a1, uint16_t a2) {
    sCICCommand c(185, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::PowerSupplyInfoGet(uint64_t a1, sCICPowerSupplyInfo* a2) {
    sCICCommand c(186, 36, a1, true);
    c.Put(20, static_cast<uint32_t>(a1));
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::SBSEnable(uint64_t a1, bool a2) {
    sCICCommand c(187, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ProjectorValidateConfig(uint64_t a1, int32_t a2, uint32_t* a3) {
    sCICCommand c(188, 28, a1, true);
    c.Put(20, a2);
    const uint32_t st = Post(c);
    c.To(24, a3, 4);
    return st;
}

uint32_t CICBase::SensorValidateConfig(uint64_t a1, uint32_t* a2) {
    sCICCommand c(189, 28, a1, true);
    const uint32_t st = Post(c);
    c.To(20, a2, 4);
    return st;
}

uint32_t CICBase::PowerSupplyValidateConfig(uint64_t a1, uint32_t* a2) {
    sCICCommand c(190, 28, a1, true);
    const uint32_t st = Post(c);
    c.To(20, a2, 4);
    return st;
}

uint32_t CICBase::VisionRawResizeEnable(uint64_t a1, bool a2) {
    sCICCommand c(191, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::DevAccessAllowed(uint64_t a1, uint32_t a2, uint32_t a3, bool* a4) {
    sCICCommand c(192, 36, a1, true);
    c.Put(20, a3);
    c.Put(24, a2);
    const uint32_t st = Post(c);
    c.To(28, a4, 1);
    return st;
}

uint32_t CICBase::Replay(uint64_t a1, const char* a2, uint64_t a3, bool a4, uint64_t a5, eReplayInputOption a6,
                         const char* a7, CBuffer* a8, CBuffer* a9, const char* a10) {
    sCICCommand c(193, 92, a1, true);
    c.Put(20, a2);
    c.Put(28, a10);
    c.Put(36, a3);
    c.Put(44, a4);
    c.Put(52, a5);
    c.Put(60, static_cast<uint32_t>(a6));
    c.Put(68, a7);
    c.Put(76, a8);
    c.Put(84, a9);
    return Post(c);
}

uint32_t CICBase::ReplayPixelFormatGet(uint64_t a1, eFEPixelFormat* a2, eFEPixelPackType* a3, bool* a4,
                                       eDMACompandExpandType* a5) {
    sCICCommand c(194, 52, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    c.Put(44, a5);
    return Post(c);
}

uint32_t CICBase::ReplaySifDMAEn(uint64_t a1, bool a2) {
    sCICCommand c(195, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::MultiCamFOVDeltaSet(uint64_t a1, uint16_t a2, uint16_t a3) {
    sCICCommand c(197, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    return Post(c);
}

uint32_t CICBase::PreviewScalerSet(uint64_t a1, uint8_t a2) {
    sCICCommand c(198, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::CameraCalibrationDataSet(uint64_t a1, sCameraCalibrationData* a2) {
    sCICCommand c(199, 60, a1, true);
    c.From(20, a2, 40);
    return Post(c);
}

uint32_t CICBase::SensorInfoGet(uint64_t a1, sCICSensorInfo* a2) {
    sCICCommand c(200, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::CameraControlROISet(uint64_t a1, sBTRect* a2) {
    sCICCommand c(201, 36, a1, true);
    c.From(20, a2, 16);
    return Post(c);
}

uint32_t CICBase::InitSifrBufferConfig(uint64_t a1) {
    sCICCommand c(202, 20, a1, true);
    return Post(c);
}

uint32_t CICBase::TofPreloadFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2, const sCIspTofFrameConfig* a3) {
    sCICCommand c(204, 36, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    return Post(c);
}

uint32_t CICBase::TofFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2, const sCIspTofFrameConfig* a3,
                              uint32_t a4) {
    sCICCommand c(205, 44, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    return Post(c);
}

uint32_t CICBase::TofOffsetFrameSet(uint64_t a1, const sCIspTofBankCommandParams* a2,
                                    const sCIspTofBankXyShiftParams* a3, const uint8_t* a4,
                                    const sCIspTofGlobalConfig* a5, uint32_t a6, uint32_t a7) {
    sCICCommand c(206, 60, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.Put(36, a4);
    c.Put(44, a5);
    c.Put(52, a6);
    c.Put(56, a7);
    return Post(c);
}

uint32_t CICBase::TofFrameSequenceSet(uint64_t a1, const sCIspTofFrameSequences* a2) {
    sCICCommand c(207, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::TofComplianceModeSet(uint64_t a1, uint32_t a2, bool a3) {
    sCICCommand c(208, 28, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    return Post(c);
}

uint32_t CICBase::TofBuiltinSequenceSet(uint64_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6) {
    sCICCommand c(210, 44, a1, true);
    c.Put(20, a2);
    c.Put(24, a3);
    c.Put(28, a4);
    c.Put(32, a5);
    c.Put(36, a6);
    return Post(c);
}

uint32_t CICBase::TofControlModeSet(uint64_t a1, eCIspTofProjectorMode a2, bool a3, bool a4) {
    sCICCommand c(211, 36, a1, true);
    c.Put(20, a3);
    c.Put(24, static_cast<uint32_t>(a2));
    c.Put(28, a4);
    return Post(c);
}

uint32_t CICBase::TofPriRandomSwapSet(uint64_t a1, bool a2, uint16_t a3, uint16_t a4) {
    sCICCommand c(212, 28, a1, true);
    c.Put(20, a2);
    c.Put(22, a3);
    c.Put(24, a4);
    return Post(c);
}

uint32_t CICBase::VHDREnable(uint64_t a1, bool a2) {
    sCICCommand c(213, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::TFEnable(uint64_t a1, bool a2) {
    sCICCommand c(214, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::RegistrationEnable(uint64_t a1, eRegistrationMode a2, eRegistrationScheme a3) {
    sCICCommand c(215, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    c.Put(24, static_cast<uint32_t>(a3));
    return Post(c);
}

uint32_t CICBase::FEPRawOutputEnable(uint64_t a1, bool a2) {
    sCICCommand c(216, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::SensorLpdpFrequencyGet(uint64_t a1, sCICLpdpFreq* a2, uint32_t a3) {
    sCICCommand c(217, 36, a1, true);
    c.Put(20, a3);
    c.Put(28, a2);
    return Post(c);
}

uint32_t CICBase::SensorStreamingStandby(uint64_t a1, bool a2) {
    sCICCommand c(218, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::WaitDeviceReady(uint64_t a1, eCICDevice a2) {
    sCICCommand c(219, 28, a1, true);
    c.Put(20, static_cast<uint32_t>(a2));
    return Post(c);
}

uint32_t CICBase::MasterSlaveParamsSet(uint64_t a1, sCICMasterParams a2, uint8_t a3, sCIspMultiCamSlaveConfig* a4) {
    sCICCommand c(220, 100, a1, true);
    c.Put(20, a2);
    c.Put(28, a3);
    c.From(32, a4, 64);
    return Post(c);
}

uint32_t CICBase::UseSingleHeightBuffers4SlavesSet(uint64_t a1, uint16_t a2) {
    sCICCommand c(224, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ExternalStrobeParamGet(uint64_t a1, sExternalFlashParams* a2) {
    sCICCommand c(228, 28, a1, true);
    c.Put(20, a2);
    return Post(c);
}

uint32_t CICBase::ExternalStrobeParamSet(uint64_t a1, sExternalFlashParams* a2) {
    sCICCommand c(229, 36, a1, true);
    c.From(20, a2, 8, 0);
    c.From(28, a2, 8, 8);
    return Post(c);
}

uint32_t CICBase::ProjectorValidateGenuine(uint64_t a1, uint32_t* a2) {
    sCICCommand c(230, 28, a1, true);
    const uint32_t st = Post(c);
    c.To(20, a2, 4);
    return st;
}
