#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/imx505/imx505_settings.h"
#include "framework/environment/environment.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx505reg;

CImageSensorIMX505* CImageSensorIMX505::instance = nullptr;

namespace {

constexpr uint16_t kNoLine = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

bool readId(CSMBusController* bus, uint8_t id[2]) {
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    return bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) == 0;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines,
// each 2 ms after the one before

void CImageSensorIMX505::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    for (uint16_t l : {r.line1, r.line2}) {
        if (l == kNoLine) continue;
        pauseMs(2);
        line(l, true);
    }
    pauseMs(2);
}

void CImageSensorIMX505::PowerOffSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line2, r.line1}) {
        if (l == kNoLine) continue;
        line(l, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

// ---- probe and construction

CImageSensorIMX505* CImageSensorIMX505::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX505> rails(channel);
    uint8_t id[2] = {};
    if (!readId(bus, id)) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        rails.Down();
        return nullptr;
    }
    CLogger::Print("IMX505:%s ID: 0x%02X%02X ch %zu\n", "IsAttached", id[0], id[1], static_cast<size_t>(channel));
    if (id[0] != 0x05 || id[1] != 0x05) {
        rails.Down();
        return nullptr;
    }
    auto* s = new CImageSensorIMX505(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorIMX505::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX505>(bus, name, parent, channel);
}

CImageSensorIMX505::CImageSensorIMX505(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX405Family(name, parent, bus, kAddress, module, false, "drivers/SENSOR/IMX505/CImageSensorIMX505"),
      mChipVersion(0),
      mCfgVersion(imx505cfg::kVersion),
      mTable(imx505cfg::Table()),
      mLinkRateApply(1),
      mLinkCtrl(2),
      mTemperatureReadForce(false),
      mReadoutStart(kNoCode),
      mReadoutEnd(kNoCode),
      mReadoutLines(0),
      mInputClockHz(0),
      mSifrOn(false),
      mBinningFactor(1),
      mNvmLoaded(false),
      mExternalNvm(false),
      mLscVersion(0),
      mDefects{},
      mWindowWords{},
      mDpcRaw{},
      mAps{},
      mHasAps(false),
      mSysCfgCalData(nullptr) {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(imx505cfg::ModeTable(), kModes, imx505cfg::kVersion);
    LineLengthSet(4224);
    FrameLengthSet(3176);
    mTestPatterns = 9;
    mCurrentConfig = 0;
    mHdrRatio = 0x800;
    // The host's module record: the image's size at byte 32, the image
    // from byte 36 (its whole length checked inside the shared region by
    // the configurator), taken up to the NVM's size.
    if (module) {
        uint32_t size = 0;
        memcpy(&size, static_cast<const uint8_t*>(module) + 32, sizeof size);
        memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, size < kNvmBytes ? size : kNvmBytes);
        mExternalNvm = size != 0;
    }
    ModuleDataSet(mNvm, kNvmBytes);
    MipiFreqConfigCountSet(5);
    mStreamInfo.type[kThumbFirst].dataType = 11;
    mStreamInfo.type[kThumbSecond].dataType = 15;
    instance = this;
}

CImageSensorIMX505::~CImageSensorIMX505() {
    if (instance == this) instance = nullptr;
}

uint64_t CImageSensorIMX505::IDGet() const { return kIdentityValue; }

void CImageSensorIMX505::PowerOn() { PowerOnSequence(mRails); }
void CImageSensorIMX505::PowerOff() { PowerOffSequence(mRails); }

// ---- bus helpers (no event records: only the list bursts leave them)

// ---- reset and standby

// ---- register lists and modes

void CImageSensorIMX505::InitConfigRegisterTable() {
    mTable = imx505cfg::Table();
    mCfgVersion = imx505cfg::kVersion;
}

uint32_t CImageSensorIMX505::ModuleInfoGet(sCImageSensorModuleInfo*) {
    pauseMs(40);
    uint8_t b = 0;
    if (ReadBytes(kRevision, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(kChipVersion, &b, 1) == 0) mChipVersion = b;
    mModuleInfo.nvmRevision = uint32_t{mChipVersion} << 8 | mRevision;
    InitConfigRegisterTable();
    NVMDataLoadFromSensor(0, kNvmBytes);
    MipiFreqConfigCountSet(5);
    if (!mNvmParser) {
        NVMParserInit();
        // The host's blocks for this module go on top of the module's image.
        if (mNvmParser && CFDRSysCfgManager::ms_fdrSysCfgManager)
            ParseFdrSysCfgBlocks(this, "CImageSensorIMX505", mNvmParser);
        ModuleInfoGet_New();
    }
    const sConnectivity* c = Connectivity();
    if (c) mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    mModuleInfo.config0 = static_cast<uint8_t>(mLscVersion);
    LoadDefectTable();
    return 0;
}

uint32_t CImageSensorIMX505::InitSettingsSet(uint32_t index) {
    if (index >= kModes) return 1;
    mLinkRateApply = 1;
    mLinkCtrl = 2;
    const unsigned build = uint32_t{mNvm[0x25]} << 8 | mNvm[0x26];
    CLogger::Print("IMX%x ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(kIdentityValue),
                   build, (mCfgVersion >> 16) & 0xFF, (mCfgVersion >> 8) & 0xFF, mCfgVersion & 0xFF,
                   static_cast<int>(index));
    SendList(mTable[imx505cfg::kCommon]);
    SendList(mTable[index]);
    SetHSOutputReg(mHsLevel);
    WriteWord(kLinkRateApply, static_cast<uint16_t>((mLinkRateApply == 0xFF ? 1 : mLinkRateApply) * 0x0101));
    WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 1 : mAlpmEnable);
    WriteByte(kLinkCtrl, mLinkCtrl);
    WriteByte(kLinkCtrl + 1, mLinkCtrl);
    if (mAlpmEnable != 0) {
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : kLinkRates[i]));
    }
    uint8_t b[4] = {};
    if (ReadBytes(kSifrOffset, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t first[2] = {}, last[2] = {};
    if (ReadBytes(kRowStart, first, 2) == 0 && ReadBytes(kRowEnd, last, 2) == 0)
        mReadoutLines = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
    WriteByte(kMiscReset, 0);
    return InputClockFreqSet();
}

void CImageSensorIMX505::SendList(const sImx505List& l) {
    for (size_t i = 0; i < l.count;) {
        size_t n = 1;
        while (i + n < l.count && n < kBurst && l.list[i + n].reg == l.list[i + n - 1].reg + 1) ++n;
        sendSensorConfig(n, l.list + i);
        i += n;
    }
}

// The input clock from the row's divider code: 1056 MHz (top byte 1 or 2,
// else 1600 MHz) divided by byte 1, then byte 0.
uint32_t CImageSensorIMX505::ConfigUpdate(int16_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    const sCImageSensorConfig& m = imx505cfg::Mode(static_cast<uint32_t>(index));
    mCurrentConfig = index;
    LineLengthSet(m.minIntegration);
    FrameLengthSet(m.frameLength);
    mPixelClock = m.pixelClock;
    const uint32_t code = uint32_t{m.link[1]} << 16 | m.link[0];
    const uint8_t top = static_cast<uint8_t>(code >> 24), div1 = static_cast<uint8_t>(code >> 8),
                  div0 = static_cast<uint8_t>(code);
    const uint32_t base = (top == 1 || top == 2) ? 1056000000u : 1600000000u;
    mInputClockHz = div1 && div0 ? base / div1 / div0 : 0;
    mGainCode = mGainCode2 = mReadoutStart = mReadoutEnd = kNoCode;
    mSifrOn = IsSifrMode(index);
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

uint32_t CImageSensorIMX505::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) return 1;
    const sCImageSensorConfig& m = imx505cfg::Mode(static_cast<uint32_t>(index));
    InitSettingsSet(m.index);
    ReadOutSizeSet(false, 0, 0, 0, false);
    OutputSizeSet(m.width, m.height);
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m.width;
    image.height = m.height;
    mSifrOn = IsSifrMode(index);
    SifrSkipRatioSet(mSifrSkipRatio);
    ThumbnailSet(mThumbDivH, mThumbDivV);
    // The thumbnail outputs off, with the next committed batch.
    Queue(kThumb1Enable, 0, 1);
    Queue(kThumb2Enable, 0, 1);
    const float clocks =
        static_cast<float>(mLineLength) * static_cast<float>(mInputClockHz) / static_cast<float>(mPixelClock);
    WriteByte(kLineInputClocks, static_cast<uint8_t>(ceilf(clocks)));
    return 0;
}

uint32_t CImageSensorIMX505::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index == -1) index = mCurrentConfig;
    if (!config || index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    *config = imx505cfg::Mode(static_cast<uint32_t>(index));
    return 0;
}

void CImageSensorIMX505::BinningModeSupportGet(uint32_t* supported) const {
    if (supported) *supported = BinningModeSupport(static_cast<uint32_t>(mCurrentConfig));
}

// ---- streaming

uint32_t CImageSensorIMX505::StreamingStart() {
    const uint32_t sync = mSyncMode == 2 || mSyncMode == 3 ? 0x0300 : mSyncMode == 1 ? 0x0201 : 0;
    Queue(kSyncControl, sync, 2);
    Commit(0, false);
    WriteByte(kModeSelect, 1);
    mStreaming = true;
    CLogger::Print("[%u us] %s %d\n", ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())),
                   "StreamingStart", __LINE__);
    return 0;
}

// No wait for the frame in flight; the gains go out again after it.
uint32_t CImageSensorIMX505::StreamingStop() {
    WriteByte(kModeSelect, 0);
    WriteByte(kLinkPower, 1);
    WriteByte(kLinkEnable, 0);
    const uint32_t err = WriteChecked(kLinkReset, 0);
    mGainCode = mGainCode2 = kNoCode;
    mStreaming = false;
    return err;
}

// ---- information record: 196 bytes

uint32_t CImageSensorIMX505::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    memset(p, 0, 196);
    const uint32_t head[4] = {kAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {376, 230};
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    return 0;
}

// ---- debug levels

void CImageSensorIMX505::FocusCalibrationPrint() const {
    const uint32_t project = mNvmParser ? mNvmParser->GetBuildInfoCameraProject() : 0;
    const char* label = project == 23 || project == 25 ? "Wide" : project == 24 || project == 26 ? "Tele" : "?";
    CLogger::Print("\n");
    CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", label, 0);
    CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", label, 0);
    if (mHasAps) {
        CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", label, mAps.infdPeak);
        CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", label, mAps.mcupPeak);
        CLogger::Print("%s APS_sensor_infinity_temp:                                 %8.8f\n", label,
                       static_cast<double>(mAps.apsRefTemp.value[0]));
        CLogger::Print("%s APS_sensor_macro_temp:                                    %8.8f\n", label,
                       static_cast<double>(mAps.apsRefTemp.value[1]));
        CLogger::Print("%s APS_infinity_ChartDistance:                               %8.8f\n", label,
                       static_cast<double>(mAps.colorAfFocus[0]));
        CLogger::Print("%s APS_macro_ChartDistance:                                  %8.8f\n", label,
                       static_cast<double>(mAps.colorAfFocus[1]));
        CLogger::Print("%s vcm sag                                                   %8.8f\n", label,
                       static_cast<double>(mAps.vcmSagUm));
    }
    CLogger::Print("\n");
}

int CImageSensorIMX505::DbgLevelSet(int level) {
    switch (level) {
        case 100:
        case 102:
        case 103: return mDbgLevel;
        case 104: FocusCalibrationPrint(); return level;
        case 190:
        case 191:
            mSyncMode = level == 190 ? 1 : 0;
            CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", static_cast<int>(mSyncMode));
            return level;
        default: return CImageSensor::DbgLevelSet(level);
    }
}
