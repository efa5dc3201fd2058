#include "camera/hardware/sensors/imx343/image_sensor_imx372.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx343reg;

namespace {

using imx343family::identityRead;
using imx343family::kLsc15X;
using imx343family::kLsc15Y;
using imx343family::kNoLine;
using imx343family::line;
using imx343family::moduleNamesOther;
using imx343family::pauseMs;

constexpr const char* kSource = "drivers/SENSOR/IMX372/CImageSensorIMX372";
constexpr uint16_t kLpdpLinkCtrl = 0x202, kStrobeOn = 0x0340;
constexpr uint8_t kProjectImx353 = 0x28;

constexpr float kLsc19X[19] = {0.01f, 0.03f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f, 0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.97f, 0.99f};
constexpr float kLsc19Y[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};

}  // namespace

// ---- power: rail entries 4, 2, 1, 0, then the clock and shutdown lines

void CImageSensorIMX372::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line4, r.line3}) line(l, true);
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(8);
}

void CImageSensorIMX372::PowerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    if (r.line2 != kNoLine) pauseMs(2);
    for (uint16_t l : {r.line1, r.line3, r.line4, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

// ---- probe: an IMX372, or an IMX353 die of camera project 0x28 (or
// none); every refusal after the rails came up takes them down again.

CImageSensorIMX372* CImageSensorIMX372::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX372> rails(channel);
    auto refuse = [&]() -> CImageSensorIMX372* {
        rails.Down();
        return nullptr;
    };
    if (moduleNamesOther(module, kSensorId)) return refuse();
    uint8_t id[2] = {};
    if (!identityRead(bus, kAddress, kIdentity, id)) return refuse();
    if (id[0] != 0x03 || (id[1] != 0x72 && id[1] != 0x53)) return refuse();
    auto* s = new CImageSensorIMX372(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    s->NVMParserInit();
    const uint8_t* n = s->Nvm();
    CLogger::Print("IMX372: %s: nvmRev:%02X %d\n", "IsAttached", n[2], 825);
    // The camera project from the container's build information; without
    // one, from the block that header bytes 6-7 place (the build
    // information's place before header revision 4, which moved it).
    const uint32_t at = uint32_t{n[6]} | uint32_t{n[7]} << 8;
    const CNVMParserDualCamera* container = s->BlockParser();
    const uint32_t project = container              ? container->GetBuildInfoCameraProject() & 0xFF
                             : at + 65 <= kNvmBytes ? n[at + 2]
                                                    : 0;
    CLogger::Print("IMX372 Probably new V2 NVM format: CAMPROJ : 0x%x\n", project);
    if (id[1] == 0x53) {
        if (project != kProjectImx353 && project != 0) {
            delete s;
            return refuse();
        }
        CLogger::Print("IMX372 Sensor Found!: CAMPROJ : 0x%x\n", project);
    }
    return s;
}

CImageSensor* CImageSensorIMX372::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX372>(bus, name, parent, channel);
}

CImageSensorIMX372::CImageSensorIMX372(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX356(name, parent, bus, module), mLscGridType(0) {
    mSource = kSource;
    mPdafDescr = nullptr;  // no phase pixels
    mIntegrationMargin = 32;
    mLinkRateApply = 1;
    mAlpmEnable = 1;
    CLogger::Print("IMX372: %s: %04X\n", "CImageSensorIMX372", static_cast<unsigned>(IDGet()));
}

const sCImageSensorConfig* CImageSensorIMX372::Row(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= imx372cfg::kModes) return nullptr;
    return &imx372cfg::ModeTable(mPixFreqCurrent == 1)[index].config;
}

// ---- module data

void CImageSensorIMX372::NVMParserInit() {
    if (mNvmParser || mSimulated) return;
    NVMDataLoadFromSensor(0, kNvmBytes);
    if (mNvm[0] < 0xFE || mNvm[1] != 0) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", "CImageSensorIMX372", 0, "%s: %s: Unsupport version", Name(), "NVMParserInit");
        return;
    }
    BlockParserInit();
}

bool CImageSensorIMX372::VersionG() const { return mNvmParser && mNvmParser->GetBuildInfoProjectVersion() == 16; }

const imx353cfg::sList* CImageSensorIMX372::Table() const {
    return imx372cfg::Settings(VersionG(), mFabId == 3, mPixFreqCurrent == 1);
}

uint32_t CImageSensorIMX372::ModuleInfoGet(sCImageSensorModuleInfo*) {
    CLogger::Print("IMX372: %s: \n", "ModuleInfoGet");
    ChipRead();
    CLogger::Print("IMX372: %s: reg:0002 sensorFabID:0x%x,  %d\n", "ModuleInfoGet", mModuleInfo.nvmRevision >> 8, 1225);
    CLogger::Print("IMX372: %s: FABID: 0x%x, ver: 0x%x\n", "ModuleInfoGet", mFabId, mRawChipVersion);
    mPixFreqCount = 2;
    MipiFreqConfigCountSet(4);
    if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgDataBlocks();
    mNewNvmFormat = mNvm[0] >= 0xFE && mNvm[1] == 0;
    if (mNewNvmFormat) {
        BlockParserInit();
        ModuleInfoGet_New();
        ModuleInfoOwn();
    }
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c) mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    uint8_t lsc = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&lsc) == 0) mLscGridType = lsc & 0x1F;
    mModuleInfo.lscVersion = mLscGridType;
    LoadDefectStream(0, eStreamSplit::eTypeLow, 8, 12);
    return 0;
}

void CImageSensorIMX372::ModuleInfoOwn() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.actuatorPresent = 0;
    m.focusPresent = 0;
    static constexpr uint16_t kModuleCode[4] = {0x0FCC, 0x0FCD, 0x0FCF, 0x0FD0};
    uint8_t code[4];
    for (uint32_t i = 0; i < 4; ++i) code[i] = mNvm[kModuleCode[i]];
    memcpy(&m.moduleId, code, sizeof code);
    if (mNvmParser)
        m.cameraBuild = static_cast<uint16_t>((mNvmParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                                              (mNvmParser->GetBuildInfoConfigNumber() & 0xFF));
}

void CImageSensorIMX372::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    CLogger::Print("372:%s: \n", "PerModuleLSCInfoGet");
    const bool small = mLscGridType < 2;
    if (columns) *columns = small ? 15 : 19;
    if (rows) *rows = small ? 11 : 15;
    if (bytes) *bytes = small ? 660 : 1140;
}

void CImageSensorIMX372::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    const bool small = mLscGridType < 2;
    if (xs && ys) {
        memcpy(xs, small ? kLsc15X : kLsc19X, small ? sizeof kLsc15X : sizeof kLsc19X);
        memcpy(ys, small ? kLsc15Y : kLsc19Y, small ? sizeof kLsc15Y : sizeof kLsc19Y);
    }
    const size_t bytes = small ? 660 : 1140;
    const bool ok = mNewNvmFormat && ModuleLSCGet(grid, bytes);
    if (valid) *valid = ok ? 1 : 0;
}

uint32_t CImageSensorIMX372::PDAFInfoGet(uint32_t, PDAF::Sensor* sensor) const {
    if (!sensor) return 1;
    *sensor = {};
    return 0;
}

// ---- the link rate

uint32_t CImageSensorIMX372::MipiFreqConfigSet(uint32_t request) {
    const uint16_t index = static_cast<uint16_t>(request);
    if (index >= MipiFreqConfigCountGet()) {
        if (index <= 4096) return 1;
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                       static_cast<long long>(index) * 200000);
        if (!mStreaming) return 0;
        UpdateQueue(kLinkFreq, index, 2);
        UpdateQueue(kLinkFreqApply, 1, 1);
        return Commit(0, true);
    }
    if (index == mMipiCurrent) return 0;
    if (mStreaming) {
        UpdateQueue(kLinkFreq, imx353cfg::kLinkRates[index], 2);
        UpdateQueue(kLinkFreqApply, 1, 1);
    }
    mMipiCurrent = index;
    mLinkFreqOverride = 0;
    return mStreaming ? Commit(0, true) : 0;
}

// ---- init settings

// Fab 3's own lists go with a flex of revision 5 only.
imx372cfg::ePsrr CImageSensorIMX372::Fab3Flex() const {
    using imx372cfg::ePsrr;
    if (!mNvmParser || mNvmParser->GetBuildInfoFlexRev() != 5) return ePsrr::BrwYgt;
    const uint32_t flex = mNvmParser->GetBuildInfoFlex();
    return flex == 1 ? ePsrr::BrwYgtMektec : flex == 2 ? ePsrr::BrwYgtFujikura : ePsrr::BrwYgt;
}

// The supply-rejection list of the platform, fab and module flex.
void CImageSensorIMX372::UpdateTuningRegisters372() {
    using imx372cfg::ePsrr;
    const uint32_t platform = FW_platformID & 0xFF;
    const bool fab3 = mFabId == 3;
    ePsrr which;
    switch (platform) {
        case 0xE0:
            if (mFabId != 0 && !fab3) {
                if (mDbgLevel >= kDbgLevelError)
                    CLogger::Error("ERR: ", "IMX372RegSetting", 0, "%s: unknown sensorFabID %x\n",
                                   "UpdateTuningRegisters", mFabId);
                return;
            }
            which = !fab3 ? ePsrr::BrwNgk : Fab3Flex();
            break;
        case 0xE1: which = fab3 ? ePsrr::BrxYgt : ePsrr::BrxNgk; break;
        case 0xE2: which = fab3 ? ePsrr::MbyYgt : ePsrr::MbyNgk; break;
        case 0xE3: which = fab3 ? ePsrr::MrzYgt : ePsrr::MrzNgk; break;
        default:
            CLogger::Print("IMX372::%s - Unsupported platform ID 0x%x\n", "UpdateTuningRegisters", platform);
            return;
    }
    const imx353cfg::sList l = imx372cfg::Psrr(which);
    if (l.list && l.count) sendSensorConfig(l.count, l.list);
}

uint32_t CImageSensorIMX372::InitSettingsSet(uint32_t index) {
    if (index > imx372cfg::kModes - 1) return 1;
    mLinkRateApply = 1;
    const bool m801 = mPixFreqCurrent == 1;
    const uint32_t version = m801 ? imx372cfg::kVersion801 : imx372cfg::kVersion792;
    CLogger::Print("IMX%x %s Sensor Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(kSensorId),
                   mRawChipVersion < 2 ? "ES1" : "ES2", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF,
                   static_cast<int>(index));
    const imx353cfg::sList* t = Table();
    sendSensorConfig(t[imx372cfg::kCommon].count, t[imx372cfg::kCommon].list);
    sendSensorConfig(t[index].count, t[index].list);
    UpdateTuningRegisters372();
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "InitSettingsSet", c->laneSwapPolarity, 161);
        RegOneByteUpdate(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    BinnedSupplySet(index);
    // The apply word carries the flag in both bytes.
    const uint8_t apply = mLinkRateApply == 0xFF ? 1 : mLinkRateApply, alpm = mAlpmEnable == 0xFF ? 1 : mAlpmEnable;
    RegOneWordUpdate(kLinkFreqApply, static_cast<uint16_t>(apply << 8 | apply));
    RegOneByteUpdate(sensorlink::kAlpmEnable, alpm);
    RegOneByteUpdate(sensorlink::kLinkCtrl, kLpdpLinkCtrl & 0xFF);
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, kLpdpLinkCtrl & 0xFF);
    if (alpm)
        RegOneWordUpdate(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride
                                                                            : imx353cfg::kLinkRates[mMipiCurrent & 3]));
    uint8_t b[3] = {}, rows[2] = {};
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), rows, 2);
    ReadBytes(kReadoutRows, rows, 2);
    SetHSOutputReg(mHsLevel);
    CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", IspSeconds());
    InputClockFreqSet();
    return 0;
}

// ---- frame timing, training and the strobe

uint32_t CImageSensorIMX372::FrameSizeRound(uint32_t lines) const {
    uint32_t binned = 0;
    BinningModeSupportGet(&binned);
    return binned || IsPipelinedConfiguration(mCurrentConfig) ? lines & ~3u : lines & ~1u;
}

uint32_t CImageSensorIMX372::IntegrationTimeQuery(uint32_t lines) const {
    uint32_t binned = 0;
    BinningModeSupportGet(&binned);
    return binned ? (lines + 3) & ~3u : (lines + 1) & ~1u;
}

float CImageSensorIMX372::GetFixedPinHoleFocalLength(uint8_t* valid) const {
    sApsCalData a;
    memcpy(&a, mAps, sizeof a);
    if (valid) *valid = 1;
    return a.singleModulePfl;
}

void CImageSensorIMX372::ApsFromContainer() {
    if (!mNvmParser) return;
    sApsCalData aps;
    memcpy(&aps, mAps, sizeof aps);
    mNvmParser->GetAPSCalData(&aps, 0);
    memcpy(mAps, &aps, sizeof aps);
}

uint32_t CImageSensorIMX372::DistOverlayCalDataGet(void* out) {
    if (!out) return 1;
    return mNvmParser ? mNvmParser->GetDistortionOverlayCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX372::IsValid_distortionOL() const {
    return mNvmParser && mNvmParser->IsValidDistortionOverlayCalData() ? 1 : 0;
}

float CImageSensorIMX372::GetFixedPinHoleFocalLengthDistOL(uint8_t* valid) const {
    sApsCalData a;
    memcpy(&a, mAps, sizeof a);
    if (valid) *valid = a.apsOlValid ? 1 : 0;
    return a.apsOlValid ? a.apsOlPflZRef : 0.0f;
}

uint32_t CImageSensorIMX372::FullLinkTraining() {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining", c->laneSwapPolarity, 2628);
        RegOneByteUpdate(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    return CImageSensorIMX343::FullLinkTraining();
}

void CImageSensorIMX372::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    QueueFlashPulse(delayUs, widthUs, kSource, true);
    UpdateQueue(kStrobeOn, 1, 1);
    Commit(0, false);
}
