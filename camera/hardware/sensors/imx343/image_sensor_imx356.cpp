#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"

#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

using imx343family::identityRead;
using imx343family::kNoLine;
using imx343family::moduleNamesOther;

constexpr const char* kSource = "drivers/SENSOR/IMX356/CImageSensorIMX356";
constexpr uint16_t kInputClock = 0x0124, kInputClockKind = 0x0304;
constexpr uint16_t kTempStart = 0x0128, kTempValue = 0x0129, kOffsetRows = 0x0176;
constexpr uint16_t kLpdpLinkCtrl = 0x202;

}  // namespace

// ---- probe: an IMX356, or an IMX353 die of camera project 3 or 4; every
// refusal after the rails came up takes them down again.

CImageSensorIMX356* CImageSensorIMX356::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX356> rails(channel);
    auto refuse = [&]() -> CImageSensorIMX356* {
        rails.Down();
        return nullptr;
    };
    if (moduleNamesOther(module, kSensorId)) return refuse();
    uint8_t id[2] = {};
    if (!identityRead(bus, kAddress, kIdentity, id)) return refuse();
    if (id[0] != 0x03 || (id[1] != 0x56 && id[1] != 0x53)) return refuse();
    auto* s = new CImageSensorIMX356(name, parent, bus, module);
    s->NVMParserInit();
    s->SetVirtualChannel(channel);
    uint8_t project = 0;
    s->NVMReadByteFromSensor(kProjectByte, &project);
    if (id[1] == 0x53) {
        const uint32_t kind = (project >> 2) & 7;
        CLogger::Print("IMX356: CAMPROJ : 0x%x sensor rev 0x%x\n", project, kind);
        if (kind != 3 && kind != 4) {
            delete s;
            return refuse();
        }
    }
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorIMX356::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX356>(bus, name, parent, channel);
}

CImageSensorIMX356::CImageSensorIMX356(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX353(name, parent, bus, module), mRawChipVersion(0), mTemperatureByte(0) {
    mSource = kSource;
    mNewNvmFormat = true;
}

const sCImageSensorConfig* CImageSensorIMX356::Row(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= imx356cfg::kModes) return nullptr;
    return &imx356cfg::ModeTable(mPixFreqCurrent == 1)[index].config;
}

const sSensorRegister* CImageSensorIMX356::Settings(uint32_t entry) const {
    return entry <= imx356cfg::kCommon ? imx356cfg::Settings(mPixFreqCurrent == 1)[entry].list : nullptr;
}

void CImageSensorIMX356::MarginsSet(const sCImageSensorConfig& row, int16_t index) {
    const bool binned = row.binH && row.binV, pipelined = IsPipelinedConfiguration(index) != 0;
    mIntegrationMargin = binned ? 20 : pipelined ? 32 : 14;
    mCoarseMask = binned || pipelined ? 0x3FFFC : kCoarseMax;
}

// ---- module information

void CImageSensorIMX356::NVMParserInit() {
    if (mSimulated) return;
    CLogger::Print("356: IMX%x %s sensorFabID: 0x%x  Line: %d\n", static_cast<unsigned>(IDGet()), "NVMParserInit",
                   mFabId, 929);
    NVMDataLoadFromSensor(0, kNvmBytes);
    BlockParserInit();
}

void CImageSensorIMX356::ChipRead() {
    uint8_t revision = 0, chip = 0;
    ReadBytes(kRevision, &revision, 1);
    ReadBytes(kChipVersion, &chip, 1);
    mRawChipVersion = revision & 0x0F;
    mModuleInfo.nvmRevision = uint32_t{chip} << 8 | mRawChipVersion;
    mRevision = mRawChipVersion > 2 ? mRawChipVersion : 2;
    ReadBytes(kChipVersion, &chip, 1);
    mFabId = static_cast<uint8_t>(chip >> 6);
}

uint32_t CImageSensorIMX356::ModuleInfoGet(sCImageSensorModuleInfo*) {
    ChipRead();
    const imx353cfg::sList* t = imx356cfg::Settings(mPixFreqCurrent == 1);
    const sSensorRegister* lists[imx356cfg::kModes];
    size_t counts[imx356cfg::kModes];
    for (uint32_t m = 0; m < imx356cfg::kModes; ++m) {
        lists[m] = t[m].list;
        counts[m] = t[m].count;
    }
    RegisterValuesFill(imx356cfg::kModes, t[imx356cfg::kCommon].list, t[imx356cfg::kCommon].count, lists, counts, 0x08);
    MipiFreqConfigCountSet(4);
    mPixFreqCount = 2;
    mNewNvmFormat = mNvm[0] >= 0xFE && mNvm[1] == 0;
    BlockParserInit();
    if (mNewNvmFormat) ModuleInfoGet_New();
    else ModuleInfoGet_Old();
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c) mOrientation = c->orientation;
    LoadDefectTable(0, 36, 8, 12);
    if (c) mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    PdafUnitDecode();
    mModuleInfo.processCode = 5;
    CLogger::Print("IMX356:colorFilterType = %d process = %d\n", 0, 5);
    return 0;
}

uint32_t CImageSensorIMX356::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    if (!sensor) return 1;
    if (!PDAFNvmGet(nullptr, nullptr, nullptr, nullptr)) {
        *sensor = {};  // no focus pixels to describe
        return 0;
    }
    return CImageSensorIMX353::PDAFInfoGet(config, sensor);
}

void CImageSensorIMX356::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* hasPdaf) const {
    CImageSensorIMX353::GetBasicModuleInfo(a, b, type, nullptr);
    if (hasPdaf) *hasPdaf = PDAFNvmGet(nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

void CImageSensorIMX356::InputClockFreqSet() {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    const uint32_t kind = c ? c->inputClock : 0;
    if (kind == 1 || kind == 2) {
        CLogger::Print(kind == 1 ? "%s %s: running at 12mHz\n" : "%s %s: running at 24mHz\n", "InputClockFreqSet",
                       PartName());
        RegOneWordUpdate(kInputClock, kind == 1 ? 0x0C00 : 0x1800);
        RegOneByteUpdate(kInputClockKind, static_cast<uint8_t>(kind));
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", mSource, 0, "%s: external clock frequency not set.\n", "InputClockFreqSet");
    }
}

// ---- init settings

uint16_t CImageSensorIMX356::ModuleCode() const {
    const uint32_t at = mNvm[2] == 2 ? 50 : mNewNvmFormat ? 37 : 4;
    return static_cast<uint16_t>(mNvm[at] << 8 | mNvm[at + 1]);
}

void CImageSensorIMX356::UpdateTuningRegisters() {
    const bool m801 = mPixFreqCurrent == 1;
    const uint32_t version = m801 ? imx356cfg::kVersion801 : imx356cfg::kVersion792;
    const char* name = mFabId == 0 ? "MTPN" : mFabId == 2 ? "MTPO" : mFabId == 3 ? "MTPY" : nullptr;
    const imx353cfg::sList* psrr = imx356cfg::PsrrList(mFabId);
    if (!name || !psrr) {
        CLogger::Print(
            m801 ? "%s ERROR: Unknown Sensor FAB ID: 0x%x n" : "%s ERROR: 198 Unknown Sensor FAB ID: 0x%x \n",
            "UpdateTuningRegisters", mFabId);
        return;
    }
    CLogger::Print(m801 ? "%s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                        : "%s 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                   name, ModuleCode(), (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF,
                   static_cast<int>(mCurrentConfig));
    sendSensorConfig(psrr->count, psrr->list);
}

uint32_t CImageSensorIMX356::InitSettingsSet(uint32_t index) {
    if (index >= imx356cfg::kModes) return 1;
    const imx353cfg::sList* t = imx356cfg::Settings(mPixFreqCurrent == 1);
    sendSensorConfig(t[imx356cfg::kCommon].count, t[imx356cfg::kCommon].list);
    sendSensorConfig(t[index].count, t[index].list);
    UpdateTuningRegisters();
    InputClockFreqSet();
    RegOneByteUpdate(sensorlink::kLinkCtrl, 2);
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, kLpdpLinkCtrl & 0xFF);
    BinnedSupplySet(index);
    LinkRegistersWrite();
    uint8_t b[3] = {}, rows[2] = {};
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), rows, 2);
    ReadBytes(kReadoutRows, rows, 2);
    SetHSOutputReg(mHsLevel);
    RegOneByteUpdate(0x5204, 0);
    CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", IspSeconds());
    return 0;
}

// ---- the readout window

void CImageSensorIMX356::ReadOutSizeSet(bool sifr, uint16_t, uint16_t, uint16_t yStart, uint16_t yEnd, uint16_t height,
                                        bool commit) {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return;
    const uint32_t g = CropRow(static_cast<uint32_t>(mCurrentConfig)).align;
    const bool binned = r->binH == 1 || r->binV == 1;
    if (sifr && binned) return;
    uint32_t start, end, outHeight, lines;
    if (sifr) {
        start = yStart / g * g;
        end = (yEnd + g) / g * g - 1;
        outHeight = height;
        lines = height;
    } else {
        sDefaultWindow w{};
        DefaultWindow(mCurrentConfig, &w);
        start = w.start;
        end = w.end;
        UpdateQueue(kOffsetRows, w.offset, 2);
        outHeight = binned ? r->height : w.lines;
        lines = w.lines;
    }
    if (start == mReadoutStart && end == mReadoutEnd) return;
    UpdateQueue(kOutputHeight, outHeight, 2);
    if (!sifr) {
        UpdateQueue(kReadoutRows, start, 2);
        UpdateQueue(static_cast<uint16_t>(kReadoutRows + 2), end, 2);
    }
    UpdateQueue(kSifrRows, start, 2);
    UpdateQueue(static_cast<uint16_t>(kSifrRows + 2), end, 2);
    Commit(0, true);
    mSifrReadoutLines = end - start + 1;
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
    ComputeQuietTime(lines, commit);
    Commit(0, true);
}

bool CImageSensorIMX356::DefaultWindow(int32_t config, sDefaultWindow* w) const {
    const sCImageSensorConfig* r = Row(config);
    if (!r) return false;
    const uint32_t g = CropRow(static_cast<uint32_t>(config)).align;
    uint32_t t = r->height;
    if (r->binV) t *= 2;
    if (IsSifrOn(config)) t /= 2;
    const uint32_t y = r->readout[1];
    w->start = y / g * g;
    w->offset = r->binV ? (y - w->start) / 2 : y - w->start;
    w->end = (y + t + g - 1) / g * g - 1;
    w->lines = t;
    return true;
}

// Counted from the mode's own window, whichever mode is current, not from
// the lines read back (one more).
uint32_t CImageSensorIMX356::OffsetForSifrRDHeightGet(int32_t config) const {
    if (config == -1) config = mCurrentConfig;
    sDefaultWindow w{};
    if (!IsSifrOn(config) || !DefaultWindow(config, &w)) return 0;
    return static_cast<uint16_t>(w.end - w.start + (IsPipelinedConfiguration(config) ? 241 : 57));
}

// ---- temperature

float CImageSensorIMX356::SensorTemperatureReadTrigger() {
    UpdateQueue(kTempStart, 1, 1);
    Commit(0, false);
    if (ReadBytes(kTempValue, &mTemperatureByte, 1) == 0) SensorTemperatureGet();
    return mTemperature;
}

float CImageSensorIMX356::SensorTemperatureGet() {
    mTemperature = static_cast<float>(mTemperatureByte) * 105.0f / 254.0f - 10.0f;
    return mTemperature;
}
