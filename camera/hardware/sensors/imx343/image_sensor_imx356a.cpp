#include "camera/hardware/sensors/imx343/image_sensor_imx356a.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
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

constexpr const char* kSource = "drivers/SENSOR/IMX356A/CImageSensorIMX356A";
constexpr uint32_t kDpcdLaneStatus = dpcd::kLaneStatus, kTrainingReads = 5;
constexpr uint16_t kLpdpLinkCtrl = 0x202;

constexpr float kLsc17X[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kLsc17Y[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

}  // namespace

// ---- power: rail entries 4, 0, 2, 1, then the clock and shutdown lines

void CImageSensorIMX356A::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line3, r.line5, r.line4}) line(l, true);
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(8);
}

void CImageSensorIMX356A::PowerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    line(r.line1, false);
    if (r.line1 != kNoLine) pauseMs(2);
    for (uint16_t l : {r.line4, r.line5, r.line3, r.line7}) line(l, false);
}

// ---- probe: two identity reads, the second deciding; every refusal after
// the rails came up takes them down again.

CImageSensorIMX356A* CImageSensorIMX356A::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                     const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX356A> rails(channel);
    auto refuse = [&]() -> CImageSensorIMX356A* {
        rails.Down();
        return nullptr;
    };
    CLogger::Print("IMX356A: %s: Line:%d\n", "IsAttached", 100);
    if (moduleNamesOther(module, kSensorId)) return refuse();
    CLogger::Print("IMX356A: %s: Line:%d\n", "IsAttached", 117);
    uint8_t id[2] = {};
    identityRead(bus, kAddress, kIdentity, id);  // the first answer is not trusted
    if (!identityRead(bus, kAddress, kIdentity, id)) return refuse();
    if (id[0] != 0x03 || (id[1] != 0x56 && id[1] != 0x53)) return refuse();
    auto* s = new CImageSensorIMX356A(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    s->NVMParserInit();
    const uint8_t project = s->Nvm()[kProjectByte];
    CLogger::Print("IMX356A: CAMPROJ : 0x%x sensor rev 0x%x\n", project, (project >> 2) & 7);
    return s;
}

CImageSensor* CImageSensorIMX356A::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX356A>(bus, name, parent, channel);
}

CImageSensorIMX356A::CImageSensorIMX356A(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX356(name, parent, bus, module), mTable(nullptr), mTableVersion(0), mLscGridType(0) {
    mSource = kSource;
}

void CImageSensorIMX356A::InitConfigRegisterTable() {
    const bool m801 = mPixFreqCurrent == 1;
    const imx353cfg::sList* t = imx356acfg::Settings(mFabId, m801);
    if (!t) {
        CLogger::Print(
            m801 ? "%s ERROR: Unknown Sensor FAB ID: 0x%x n" : "%s ERROR: 198 Unknown Sensor FAB ID: 0x%x \n",
            "InitConfigRegisterTable", mFabId);
        return;
    }
    mTable = t;
    mTableVersion = imx356acfg::Version(mFabId, m801);
}

uint32_t CImageSensorIMX356A::ModuleInfoGet(sCImageSensorModuleInfo*) {
    ChipRead();
    InitConfigRegisterTable();
    MipiFreqConfigCountSet(4);
    mPixFreqCount = 2;
    if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgDataBlocks();
    // The mode values come from the ABN table at every fab.
    const imx353cfg::sList* abn = imx356acfg::Settings(0, mPixFreqCurrent == 1);
    const sSensorRegister* lists[imx356cfg::kModes];
    size_t counts[imx356cfg::kModes];
    for (uint32_t m = 0; m < imx356cfg::kModes; ++m) lists[m] = abn[m].list, counts[m] = abn[m].count;
    RegisterValuesFill(imx356cfg::kModes, abn[imx356acfg::kCommon].list, abn[imx356acfg::kCommon].count, lists, counts,
                       0x08);
    if (mNvm[0] >= 0xFE && mNvm[1] == 0) {
        mNewNvmFormat = true;
        BlockParserInit();
        ModuleInfoGet_New();
        if (mNvmParser)
            mModuleInfo.cameraBuild = static_cast<uint16_t>((mNvmParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                                                            (mNvmParser->GetBuildInfoConfigNumber() & 0xFF));
    }
    LoadDefectStream(0, eStreamSplit::eColumnHigh, 8, 12);
    if (const sConnectivity* c = SensorConnectivity(VirtualChannelGet()))
        mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    PdafUnitDecode();
    mModuleInfo.processCode = 5;
    CLogger::Print("IMX356A:colorFilterType = %d process = %d\n", 0, 5);
    uint8_t lsc = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&lsc) == 0) mLscGridType = lsc & 0x1F;
    mModuleInfo.lscVersion = mLscGridType;
    return 0;
}

void CImageSensorIMX356A::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    const bool small = mLscGridType < 2;
    if (columns) *columns = small ? 15 : 17;
    if (rows) *rows = small ? 11 : 13;
    if (bytes) *bytes = small ? 660 : 884;
}

void CImageSensorIMX356A::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    const bool small = mLscGridType < 2;
    if (xs && ys) {
        memcpy(xs, small ? kLsc15X : kLsc17X, small ? sizeof kLsc15X : sizeof kLsc17X);
        memcpy(ys, small ? kLsc15Y : kLsc17Y, small ? sizeof kLsc15Y : sizeof kLsc17Y);
    }
    const bool ok = mNewNvmFormat && ModuleLSCGet(grid, small ? 660 : 884);
    if (valid) *valid = ok ? 1 : 0;
}

// On platform 0xE2 the EDY lists by fab; elsewhere the ABD list for fab 2.
void CImageSensorIMX356A::UpdateTuningRegisters356A() {
    using imx356acfg::ePsrr;
    const uint32_t platform = FW_platformID & 0xFF;
    imx353cfg::sList l{nullptr, 0};
    if (platform == 0xE2) l = imx356acfg::Psrr(mFabId == 3 ? ePsrr::EdyYgt : ePsrr::EdyNgk);
    else if (mFabId == 2) l = imx356acfg::Psrr(ePsrr::Abd);
    if (!l.list) {
        CLogger::Print("IMX365A::%s - Unsupported platform ID 0x%x, fabID 0x%x\n", "UpdateTuningRegisters", platform,
                       mFabId);
        return;
    }
    sendSensorConfig(l.count, l.list);
}

uint32_t CImageSensorIMX356A::InitSettingsSet(uint32_t index) {
    if (index >= imx356cfg::kModes) return 1;
    InitConfigRegisterTable();
    if (!mTable) return 1;
    CLogger::Print("IMX356A Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", ModuleCode(),
                   (mTableVersion >> 16) & 0xFF, (mTableVersion >> 8) & 0xFF, mTableVersion & 0xFF,
                   static_cast<int>(index));
    sendSensorConfig(mTable[imx356acfg::kCommon].count, mTable[imx356acfg::kCommon].list);
    sendSensorConfig(mTable[index].count, mTable[index].list);
    UpdateTuningRegisters356A();
    InputClockFreqSet();
    RegOneByteUpdate(sensorlink::kLinkCtrl, 2);
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, kLpdpLinkCtrl & 0xFF);
    BinnedSupplySet(index);
    LinkRegistersWrite();
    uint8_t b[3] = {};
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    SetHSOutputReg(mHsLevel);
    RegOneByteUpdate(0x5204, 0);
    CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", IspSeconds());
    return 0;
}

// ---- the link: a short poll of the receiver's lane status

uint32_t CImageSensorIMX356A::FullLinkTraining() {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c && c->laneSwapPolarity) {
        CLogger::Print("IMX356A::%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining", c->laneSwapPolarity, 467);
        RegOneByteUpdate(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    RegOneByteUpdate(sensorlink::kLanes, r ? LaneSetting(r->laneCode) : 0x81);
    RegOneByteUpdate(kLinkPower, 0);
    SetHSOutputReg(mHsLevel);
    pauseMs(1);
    sendSensorConfig(5, TrainingList());
    pauseMs(20);
    uint8_t lane[6] = {};
    bool locked = false;
    for (uint32_t i = 0; i < kTrainingReads && !locked; ++i) {
        if (LPDPAuxRead(kDpcdLaneStatus, sizeof lane, lane) != 0) {
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", static_cast<unsigned>(kDpcdLaneStatus));
            continue;
        }
        locked = lane[0] == 0x77 && lane[1] == 0x07;
    }
    if (!locked) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "LPDP full link training had failed: 0x%02x%02x\n", lane[0], lane[1]);
        return 0;
    }
    TrainingResultReport();
    return 0;
}
