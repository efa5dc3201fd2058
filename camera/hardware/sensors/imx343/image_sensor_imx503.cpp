#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"

#include <string.h>

#include <iterator>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_lists.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

using imx343family::kNoLine;
using imx343family::line;
using imx343family::moduleWord;

constexpr const char* kSource = "drivers/SENSOR/IMX503/CImageSensorIMX503";
constexpr uint16_t kInputClock = 0x0124, kPllSelect = 0x0304, kLumaEnable = 0xD60E;
constexpr uint32_t kModuleSizeAt = 32;

constexpr sSensorRegister kFullTraining[5] = {{sensorlink::kTrainingPrepare, 0x00},
                                              {sensorlink::kTrainingStart, 0x21},
                                              {sensorlink::kTrainingArm, 0x01},
                                              {sensorlink::kReset, 0x01},
                                              {sensorlink::kEnable, 0x01}};

void pause(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines,
// with plain pauses

void CImageSensorIMX503::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    pause(2);
    line(r.line1, true);
    line(r.line2, true);
    pause(8);
}

void CImageSensorIMX503::PowerOffSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line2, r.line1}) {
        if (l == kNoLine) continue;
        line(l, false);
        pause(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pause(2);
}

// ---- probes: 05 03, or 00 00 with the link register's echo; every
// refusal after the rails came up takes them down again

CImageSensorIMX503* CImageSensorIMX503::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX503> rails(channel);
    uint8_t id[2] = {};
    if (!imx343family::identityRead(bus, kAddress, kIdentity, id)) {
        rails.Down();
        return nullptr;
    }
    CLogger::Print("IMX503::%s : SensorID(at 0000): %02x%02x  LINE:%d\n", "IsAttached", id[0], id[1], 882);
    auto write = [&](uint16_t reg, uint8_t v) {
        const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
        return bus->Write(kAddress, sub, 2, &v, 1, kSMBDefaultTimeout) == 0;
    };
    if (id[0] == 0x05 && id[1] == 0x03) {
        CLogger::Print("IMX503: isAttach(3)\n");
    } else if (id[0] == 0 && id[1] == 0) {
        CLogger::Print("IMX503: isAttach(4)\n");
        const uint8_t sub[2] = {0x05, 0x10};
        uint8_t back = 0;
        if (!write(kLinkEcho, 1) || bus->Read(kAddress, sub, 2, &back, 1, kSMBDefaultTimeout) != 0 || back != 1) {
            rails.Down();
            return nullptr;
        }
        CLogger::Print("IMX503: isAttach(5)\n");
        write(kLinkEcho, 0);
    } else {
        rails.Down();
        return nullptr;
    }
    auto* s = new CImageSensorIMX503(name, parent, bus, module, channel, false);
    CLogger::Print("IMX503::%s OK %p LINE:%d\n", "IsAttached", static_cast<void*>(s), 919);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    s->NVMParserInit();
    return s;
}

CImageSensorIMX503* CImageSensorIMX503::IsFakeAttached(CSMBusController*, const char* name, CObject* parent,
                                                       const void* module, uint8_t, unsigned long) {
    if (!module || moduleWord(module, kModuleSizeAt) == 0) return nullptr;
    const uint32_t id = moduleWord(module, 0);
    if (id != 0 && id != kSensorId) return nullptr;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    auto* s = new CImageSensorIMX503(name, parent, sc ? sc->DummyInstanceGet() : nullptr, module, 1, true);
    s->SetVirtualChannel(1);
    s->ModuleInfoGet(nullptr);
    return s;
}

CImageSensor* CImageSensorIMX503::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX503>(bus, name, parent, channel);
}

CImageSensor* CImageSensorIMX503::FakeProbe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    return IsFakeAttached(bus, name, parent, SensorModuleRecord(slot), 0, slot);
}

// The fake part has no bus behind it: it takes the host's module record
// and stays off the bus, but has no simulated core: the bring-up board's
// sensor interface carries its frames, whose syncs the core's would double.
CImageSensorIMX503::CImageSensorIMX503(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel, bool fake)
    : CImageSensorIMX403(name, parent, bus, module, false),
      mFake(fake),
      mAuxLess(false),
      mOverride(nullptr),
      mOverrideCount(0),
      mConfigNumber(0),
      mDefects503{},
      mDefectWords503{},
      mDefectRaw503{},
      mSpd{},
      mSplitPdOn(false),
      mLumiOutOn(false),
      mRoiChanged(false),
      mSpdLineLength(6656),
      mSpdLast{},
      mSpdBuffer{},
      mSpdSent(0) {
    mSimulated = fake;
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::ON_IMX503_1x1HVD);
    NvmBufferSet(mNvmLarge, kNvmBytes503, module);
    mCoarseMask = 0xFFFFC;
    mIntegrationMargin = 64;
    mTestPatterns = 18;
    mSyncParameter = 0;
    mVirtualChannel = channel;
    mTable = imx503cfg::Table(false);
    mTableVersion = imx503cfg::kVersion;
    ConfigTableSet(imx503cfg::ModeTable(), imx503cfg::kModes, imx503cfg::kVersion);
    MipiFreqConfigCountSet(6);
    mSpd.one = 1;
    mSpd.lumaStreamFlag = 1;
    mSpd.roiX0 = 0;
    mSpd.roiY0 = 0;
    mSpd.roiX1 = 4223;
    mSpd.roiY1 = 3175;
    mSpd.lumaScale = mSpd.lumaScale2 = 2;
    mSpd.size = GetSplitPDSize(3, false);
    CLogger::Print("%s splitPD cap %d\n", Name(), static_cast<int>(mSpd.size));
    mStreamInfo.type[sSensorStreamInfo::kImage].enable = 1;
    mStreamInfo.type[3].dataType = 0x0B00 | 0x01;
    mStreamInfo.type[3].width = mSpd.lumaWidth;
    const sConnectivity* c = SensorConnectivity(channel);
    mAuxLess = c && c->AUX == -2;
}

CImageSensorIMX503::~CImageSensorIMX503() { delete[] mOverride; }

// ---- the host's register overrides

// Host memory: whole 12-byte records inside the shared region; the first
// record and those after it up to a zero register, at most 128.
bool CImageSensorIMX503::TakeOverrides(uint64_t first, uint64_t last) {
    if (first == 0 || last <= first) return false;
    const uint64_t bytes = last - first;
    if (bytes % kOverrideRecordBytes != 0 || !CSystemConfigurator::InHostShared(first, bytes)) return false;
    const uint64_t records = bytes / kOverrideRecordBytes;
    const auto* at = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(first));
    auto word = [&](uint64_t record, uint32_t field) {
        uint32_t v = 0;
        memcpy(&v, at + record * kOverrideRecordBytes + 4 * field, sizeof v);
        return v;
    };
    uint64_t n = 1;
    while (n < records && word(n, 0) != 0) ++n;
    if (n > kOverrideMax) return false;
    auto* list = new sSensorRegister[n];
    if (!list) return false;
    for (uint64_t i = 0; i < n; ++i)
        list[i] = {static_cast<uint16_t>(word(i, 0)), static_cast<uint16_t>(word(i, 1) & 0xFF)};
    delete[] mOverride;
    mOverride = list;
    mOverrideCount = static_cast<uint32_t>(n);
    return true;
}

unsigned long long CImageSensorIMX503::SpecialFn(unsigned long long type, unsigned long long a, unsigned long long b,
                                                 unsigned long long) {
    if (type == kOverrideCode) {
        if (TakeOverrides(a, b)) CLogger::Log("IMX503 overwrite cmds [%d]\n", static_cast<int>(mOverrideCount));
        else if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "invalid override data! %llx %d\n", a,
                           static_cast<int>(b > a ? b - a : 0));
        else CLogger::Log("invalid override data! %llx %d\n", a, static_cast<int>(b > a ? b - a : 0));
    } else if (type == 12) {
        CImageSensor::SpecialFn(type, 0, 0, 0);
    } else if (type == 2) {
        GetSplitPDSize(static_cast<int32_t>(a), true);
    }
    return 0;
}

// ---- modes and init

void CImageSensorIMX503::InitConfigRegisterTable() {
    mTable = imx503cfg::Table(mVariant != 0);
    mTableVersion = imx503cfg::kVersion;
    ConfigTableSet(imx503cfg::ModeTable(), imx503cfg::kModes, imx503cfg::kVersion);
}

void CImageSensorIMX503::InputClockFreqSet() {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    const uint32_t clock = c ? c->inputClock : 0;
    if (clock == 1 || clock == 2) {
        CLogger::Print(clock == 1 ? "%s IMX503: running at 12mHz\n" : "%s IMX503: running at 24mHz\n",
                       "InputClockFreqSet");
        RegOneWordUpdate(kInputClock, clock == 1 ? 0x0C00 : 0x1800);
        RegOneByteUpdate(kPllSelect, static_cast<uint8_t>(clock));
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 0, "%s: external clock frequency not set.\n", "InputClockFreqSet");
    }
}

uint32_t CImageSensorIMX503::InitSettingsSet(uint32_t index) {
    if (index >= imx503cfg::kModes) return 1;
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(index));
    mLpdpLinkCtrl = 0x0202;
    sendSensorConfig(imx503cfg::StartFirst().count, imx503cfg::StartFirst().list);
    sendSensorConfig(imx503cfg::StartSecond().count, imx503cfg::StartSecond().list);
    RegOneByteUpdate(kSoftwareReset, 4);
    RegOneByteUpdate(kLumaEnable, 1);
    CLogger::Print("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(IDGet()),
                   mVariant ? "TY" : "TN", mConfigNumber, (mTableVersion >> 16) & 0xFF, (mTableVersion >> 8) & 0xFF,
                   mTableVersion & 0xFF, static_cast<int>(index));
    sendSensorConfig(mTable[imx503cfg::kCommon].count, mTable[imx503cfg::kCommon].list);
    sendSensorConfig(mTable[index].count, mTable[index].list);
    SplitPDEnable(false);
    memset(mSpdLast, 0, sizeof mSpdLast);
    const bool sifr = IsSifrOn(static_cast<int32_t>(index)) != 0;
    mStreamInfo.type[3].size =
        SplitPDCfgUpdate(static_cast<int32_t>(index), 0, 0, r->width, r->height >> (sifr ? 1 : 0));
    InputClockFreqSet();
    RegOneByteUpdate(sensorlink::kLinkCtrl, static_cast<uint8_t>(mLpdpLinkCtrl));
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, static_cast<uint8_t>(mLpdpLinkCtrl));
    if (CPowerSupply::instance)
        CPowerSupply::instance->MiscOutputSet(ePowerOutputAnalog2, 0.0f, r->binH || r->binV ? 1 : 0,
                                              VirtualChannelGet());
    InitLinkRegisters();
    // A configuration that streams another's list (mode 13 mode 5's) starts
    // at its own frame length, not that list's row's.
    const sCImageSensorConfig* own = Row(mCurrentConfig);
    const sCImageSensorConfig* timing = own && own->index == index ? own : r;
    RegOneWordUpdate(static_cast<uint16_t>(kFrameLength + 1), static_cast<uint16_t>(timing->frameLength & 0xFFFE));
    uint8_t b[3] = {};
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t start[2] = {}, end[2] = {};
    if (ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), end, 2) == 0 && ReadBytes(kReadoutRows, start, 2) == 0)
        mReadoutLines = (uint32_t{end[0]} << 8 | end[1]) - (uint32_t{start[0]} << 8 | start[1]) + 1;
    SetHSOutputReg(mHsLevel);
    if (mOverride) sendSensorConfig(mOverrideCount, mOverride);
    return 0;
}

// The phase-detection record of `index`: off for a mode without the side
// band, else sized by the full ROI of the mode; enabled once a size was
// there before (so the capture's own call at its start turns it on).
void CImageSensorIMX503::SplitPdRecordUpdate(uint32_t index, const char* what) {
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(index));
    sSensorDataTypeInfo& pd = mStreamInfo.type[3];
    if (!r || !imx503cfg::SplitPd(index)) {
        pd.enable = 0;
        mSpd.configured = 0;
        return;
    }
    if (pd.size) pd.enable = 1;
    const bool sifr = IsSifrOn(static_cast<int32_t>(index)) != 0;
    pd.size = SplitPDCfgUpdate(static_cast<int32_t>(index), 0, 0, r->width, r->height >> (sifr ? 1 : 0));
    pd.width = mSpd.lumaWidth;
    pd.height = mSpd.lumaHeight;
    CLogger::Print("%s %s %d SPD %d x %d, %d\n", Name(), what, static_cast<int>(index), static_cast<int>(pd.width),
                   static_cast<int>(pd.height), static_cast<int>(pd.size));
}

void CImageSensorIMX503::StreamInfoSet(const void* config) {
    if (!config) return;
    uint32_t index;
    memcpy(&index, config, sizeof index);
    SplitPdRecordUpdate(index, "StreamInfoSet");
}

uint32_t CImageSensorIMX503::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || index < 0) return 1;
    mCurrentConfig = index;
    CImageSensorIMX343::ConfigUpdate(index);
    CurrAgileFreqArraySet(index == 7 ? 1 : 0);
    mSifrOn = IsSifrOn(index) != 0;
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.width = r->width;
    image.height = r->height;
    SplitPdRecordUpdate(static_cast<uint32_t>(index), "ConfigUpdate");
    if (imx503cfg::SplitPd(static_cast<uint32_t>(index))) SplitPDLineLenSet(index);
    return 0;
}

uint32_t CImageSensorIMX503::ConfigSet(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || index < 0) return 1;
    ConfigUpdate(index);
    InitSettingsSet(r->index);
    ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
    OutputSizeSet(r->width, r->height);
    SifrSkipRatioSet(mSifrSkipRatio);
    FlashHiPeriod1Line();
    MultiDeviceSyncConfig();
    return 0;
}

uint32_t CImageSensorIMX503::IntegrationTimeQuery(uint32_t lines) const {
    const bool four =
        IsSifrOn(mCurrentConfig) || imx503cfg::Binned(static_cast<uint32_t>(mCurrentConfig)) || mSplitPdOn;
    return four ? (lines + 3) & ~3u : (lines + 1) & ~1u;
}

// ---- the link

const uint16_t* CImageSensorIMX503::FreqTable(uint32_t set, uint32_t* count) const {
    *count = 6;
    return set == 1 ? imx503cfg::kFreq2 : imx503cfg::kFreq;
}

uint32_t CImageSensorIMX503::CurrAgileFreqArraySet(uint32_t set) {
    if (set >= AgileFreqArrayCountGet()) return 1;
    if (set != mAgileCurrent) {
        mAgilePrevious = mAgileCurrent;
        mAgileCurrent = set;
        MipiFreqConfigSet(0);
    }
    MipiFreqConfigCountSet(6);
    return 0;
}

void CImageSensorIMX503::SetHSOutputReg(int32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(IDGet()), static_cast<int>(mV));
        return;
    }
    const auto code = static_cast<uint8_t>((mV - 100) / 25);
    RegOneByteUpdate(sensorlink::kHsOutput, code);
    RegOneByteUpdate(static_cast<uint16_t>(sensorlink::kHsOutput + 1), code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", static_cast<unsigned>(IDGet()),
                   static_cast<int>(mV), code);
}

const sSensorRegister* CImageSensorIMX503::TrainingList() const { return kFullTraining; }

uint32_t CImageSensorIMX503::FullLinkTraining() {
    LaneSetup("FullLinkTraining", 3027);
    return CImageSensorIMX343::FullLinkTraining();
}

uint32_t CImageSensorIMX503::LpdpLinkTraining() {
    if (!mAuxLess) return FullLinkTraining();
    return FastLinkTraining();
}

uint32_t CImageSensorIMX503::FastLinkTraining() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    return FastLinkTraining(sc ? sc->LPDPInstanceGet() : nullptr);
}

void CImageSensorIMX503::PhaseWrite(uint8_t phase) {
    RegOneByteUpdate(sensorlink::kTrainingPhase, phase);
    uint8_t back = 0;
    ReadBytes(sensorlink::kTrainingPhase, &back, 1);
}

uint32_t CImageSensorIMX503::FastLinkTraining(CLPDP* rx) {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    uint8_t lanes = 0;
    if (c)
        for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
    LaneSetup("FastLinkTraining", 2690);
    RegOneByteUpdate(sensorlink::kLanes, static_cast<uint8_t>(0x80 | lanes));
    SetHSOutputReg(mHsLevel);
    const bool aux = !mAuxLess;
    if (aux) sendSensorConfig(std::size(sensorlink::kFastTrainingAux), sensorlink::kFastTrainingAux);
    else sendSensorConfig(std::size(sensorlink::kFastTrainingAuxLess), sensorlink::kFastTrainingAuxLess);
    if (aux) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, 0, "Using aux during fast link training.\n");
        RegOneByteUpdate(kLinkReset, 1);
        Commit(0, false);
        pause(2);
        const uint8_t rate[2] = {0x14, 0x83};
        LPDPAuxWrite(dpcd::kLinkBwSet, 2, rate);
    } else {
        CLogger::Print("***** IMX503: Using AUX-LESS LPDP configuration *****\n");
    }
    pause(1);
    PhaseWrite(3);
    const uint64_t channel = VirtualChannelGet();
    auto failed = [&](const char* what, uint32_t ms, uint32_t r) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Error("ERR: ", kSource, 0, what, Name(), "FastLinkTraining", ms);
        return r;
    };
    if (!rx) return failed("%s: %s: DPRX lane clock recovery poll timed out after %u ms", 5, 1);
    if (const uint32_t r = rx->DPRXCLaneClockRecoveryDonePoll(channel, lanes, 5))
        return failed("%s: %s: DPRX lane clock recovery poll timed out after %u ms", 5, r);
    uint8_t status[4] = {};
    const uint8_t tps1[4] = {0x21, 0x03, 0x03, 0x03}, tps2[4] = {0x22, 0x03, 0x03, 0x03}, off[4] = {0, 3, 3, 3};
    if (aux) {
        LPDPAuxWrite(dpcd::kTrainingPatternSet, 4, tps1);
        pause(2);
        LPDPAuxRead(dpcd::kLaneStatus, 4, status);
    }
    PhaseWrite(2);
    if (const uint32_t r = rx->DPRXCLaneLinkTrainDonePoll(channel, lanes, 2))
        return failed("%s: %s: DPRX lane link train done poll timed out after %u ms", 2, r);
    if (aux) {
        pause(2);
        LPDPAuxWrite(dpcd::kTrainingPatternSet, 4, tps2);
        Commit(0, false);
        pause(2);
        LPDPAuxRead(dpcd::kLaneStatus, 3, status);
    }
    if (const uint32_t r = rx->DPRXCInterLaneAlignDonePoll(channel, 5))
        return failed("%s: %s: DPRX interlane align done poll timed out after %u ms", 5, r);
    if (aux) {
        pause(1);
        LPDPAuxWrite(dpcd::kTrainingPatternSet, 4, off);
        pause(1);
        LPDPAuxRead(dpcd::kLaneStatus, 3, status);
        pause(1);
    }
    PhaseWrite(0);
    uint8_t error = 0, state = 0;
    ReadBytes(sensorlink::kLinkError, &error, 1);
    if (error) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "IMX503 LPDP Man fast link training has failed: 0x%02x\n", error);
        return 1;
    }
    ReadBytes(sensorlink::kLinkState, &state, 1);
    if (state == 0x4C) {
        CLogger::Print("L: %d: Link Training State\n", 0);
    } else if (state == 0x44) {
        CLogger::Print("L: %d: Manual DPCD RW State\n", 0);
    } else if (state != 0x4D) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "IMX503 LPDP fast link training has failed: 0x%02x\n", state);
        return 1;
    }
    CLogger::Print("IMX503 Man Fast Link Training Passed: 0x%x\n", state);
    uint8_t b[3] = {};
    ReadBytes(sensorlink::kTrainingStart, &b[0], 1);
    ReadBytes(sensorlink::kTrainingPhase, &b[1], 1);
    ReadBytes(sensorlink::kTrainingPhase, &b[2], 1);
    return 0;
}

uint32_t CImageSensorIMX503::StreamingStop() {
    if (mSplitPdOn) SplitPDEnable(false);
    return CImageSensorIMX403::StreamingStop();
}

void CImageSensorIMX503::TestPatternSet(uint32_t pattern, bool on) {
    if (pattern < 10) {
        CImageSensorIMX343::TestPatternSet(pattern, on);
        return;
    }
    if (!on) {
        RegOneWordUpdate(0x0628, 0);
        RegOneWordUpdate(0x063C, 0);
        RegOneByteUpdate(kLumaEnable, 1);
        RegOneWordUpdate(0x0664, 512);
        RegOneWordUpdate(0x0668, 512);
        return;
    }
    RegOneByteUpdate(kLumaEnable, 0);
    RegOneWordUpdate(0x0664, 1023);
    RegOneWordUpdate(0x0668, 1023);
    auto colours = [this](uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t pattern) {
        const uint16_t v[4] = {a, b, c, d};
        for (uint16_t i = 0; i < 4; ++i) {
            RegOneWordUpdate(static_cast<uint16_t>(0x062A + 2 * i), v[i]);
            RegOneWordUpdate(static_cast<uint16_t>(0x063E + 2 * i), v[i]);
        }
        RegOneWordUpdate(0x0628, pattern);
        RegOneWordUpdate(0x063C, pattern);
    };
    switch (pattern) {
        case 10: {
            static constexpr sSensorRegister kList[20] = {
                {0x0628, 0x00}, {0x0629, 0x01}, {0x062A, 0x01}, {0x062B, 0x20}, {0x062C, 0x01},
                {0x062D, 0x20}, {0x062E, 0x01}, {0x062F, 0x20}, {0x0630, 0x01}, {0x0631, 0x20},
                {0x063C, 0x00}, {0x063D, 0x01}, {0x063E, 0x01}, {0x063F, 0x00}, {0x0640, 0x01},
                {0x0641, 0x00}, {0x0642, 0x01}, {0x0643, 0x00}, {0x0644, 0x01}, {0x0645, 0x00}};
            for (const sSensorRegister& w : kList) RegOneByteUpdate(w.reg, static_cast<uint8_t>(w.value));
            RegOneByteUpdate(kLumaEnable, 1);
            break;
        }
        case 11:
            RegOneWordUpdate(0x0628, 2);
            RegOneWordUpdate(0x063C, 2);
            break;
        case 12: colours(512, 512, 512, 512, 1); break;
        case 13: colours(1023, 0, 0, 0, 1); break;
        case 14: colours(0, 1023, 0, 1023, 1); break;
        case 15: colours(0, 0, 1023, 0, 1); break;
        case 16:
            RegOneWordUpdate(0x0628, 0x0100);
            RegOneWordUpdate(0x063C, 0x0100);
            break;
        default: break;
    }
    mTestPattern = pattern;
}

// ---- the module

void CImageSensorIMX503::NVMParserInit() {
    if (mNvmParser || mSimulated) return;
    NVMDataLoadFromSensor(0, mNvmSize);
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmSize,
                                                   static_cast<uint32_t>(IDGet()), 0);
}

uint32_t CImageSensorIMX503::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t revision = 0, chip = 0;
    if (!mSimulated) {
        ReadBytes(kRevision, &revision, 1);
        ReadBytes(kChipVersion, &chip, 1);
        mRevision = revision & 0x0F;
        mModuleInfo.nvmRevision = uint32_t{chip} << 8 | mRevision;  // the sensor's version word
        ReadBytes(kChipVersion, &chip, 1);
        mVariant = static_cast<uint8_t>(chip >> 6);
    }
    InitConfigRegisterTable();
    AgileFreqArrayCountSet(2);
    MipiFreqConfigCountSet(6);
    mPixFreqCount = 1;
    if (CFDRSysCfgManager::ms_fdrSysCfgManager && mNvmParser) ParseFdrSysCfgDataBlocks();
    mNewNvmFormat = mNvm[0] >= 0xFE && mNvm[1] == 0;
    if (mNewNvmFormat) {
        ModuleInfoGet_New();
        if (mNvmParser)
            mConfigNumber = static_cast<uint16_t>((mNvmParser->GetBuildInfoCameraBuild() << 8) |
                                                  (mNvmParser->GetBuildInfoConfigNumber() & 0xFF));
    }
    if (!mFake) LoadDefectTable503(0, 8, 36);
    if (const sConnectivity* c = SensorConnectivity(VirtualChannelGet()))
        mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    if (mFake) return 0;
    PdafUnitDecode();
    uint8_t lsc = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&lsc) == 0) mLscRevision = lsc & 0x1F;
    mModuleInfo.lscVersion = static_cast<uint8_t>(mLscRevision);
    CLogger::Print("IMX503:lscVersion = 0x%x\n", mLscRevision);
    return 0;
}
