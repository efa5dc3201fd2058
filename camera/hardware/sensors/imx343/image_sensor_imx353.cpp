#include "camera/hardware/sensors/imx343/image_sensor_imx353.h"

#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

constexpr sSensorRegister kTraining[5] = {{sensorlink::kTrainingPrepare, 0x00},
                                          {sensorlink::kTrainingStart, 0x01},
                                          {sensorlink::kTrainingArm, 0x01},
                                          {sensorlink::kReset, 0x01},
                                          {sensorlink::kEnable, 0x01}};
constexpr uint16_t kQuietTimes[4] = {0x0369, 0x036D, 0x0371, 0x0375};
constexpr uint32_t kCommitExposure = 1;

}  // namespace

CImageSensorIMX353::CImageSensorIMX353(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX343(name, parent, bus, module),
      mLinkRateApply(0xFF),
      mAlpmEnable(0xFF),
      mFabId(0),
      mInitReadoutStart(0),
      mQuietTime{},
      mSource("drivers/SENSOR/IMX353/CImageSensorIMX353") {
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::MT_IMX353_2x1HHC);
    mAddress = kAddress;
    mThumbDivH = mThumbDivV = 8;
    mCurrentConfig = 0;
}

const sSensorRegister* CImageSensorIMX353::TrainingList() const { return kTraining; }

const sCImageSensorConfig* CImageSensorIMX353::Row(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= imx353cfg::kModes) return nullptr;
    using imx353cfg::eTable;
    return &imx353cfg::Imx353Table(Es1()                  ? eTable::Es1
                                   : mPixFreqCurrent == 1 ? eTable::Mhz801
                                                          : eTable::Mhz792)[index]
                .config;
}

uint32_t CImageSensorIMX353::ConfigUpdate(int16_t index) {
    const uint32_t r = CImageSensorIMX343::ConfigUpdate(index);
    if (r) return r;
    mSifrOn = IsSifrOn(index) != 0;
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

void CImageSensorIMX353::MarginsSet(const sCImageSensorConfig& row, int16_t) {
    const bool binned = row.binH && row.binV;
    mIntegrationMargin = binned ? 24 : 14;
    mCoarseMask = binned ? 0x3FFFC : kCoarseMax;
}

// Nothing is stored before the index is known to be in the table.
uint32_t CImageSensorIMX353::ConfigSet(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || index < 0) {
        CLogger::Print("%s: mode %d is past the table\n", Name(), static_cast<int>(index));
        return 1;
    }
    const sCImageSensorConfig row = *r;
    MarginsSet(row, index);
    ConfigUpdate(index);
    mStreamInfo.type[sSensorStreamInfo::kImage].enable = 1;
    InitSettingsSet(row.index);
    OutputSizeSet(row.width, row.height);
    OutputWindowSet();
    mStreamInfo.type[sSensorStreamInfo::kImage].width = row.width;
    mStreamInfo.type[sSensorStreamInfo::kImage].height = row.height;
    SifrSkipRatioSet(mSifrSkipRatio);
    ThumbnailSet(mThumbDivH, mThumbDivV);
    UpdateQueue(kThumbFirstOn, 0, 1);
    UpdateQueue(kThumbSecondOn, 0, 1);
    FlashHiPeriod1Line();
    MultiDeviceSyncConfig();
    return 0;
}

void CImageSensorIMX353::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < ModeCount();
    if (!known && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", mSource, 0, "Sensor readout info not available (confg = %d)!",
                       static_cast<int>(mCurrentConfig));
    const imx353cfg::sWindow& w = CropRow(known ? static_cast<uint32_t>(mCurrentConfig) : 0);
    if (x) *x = known ? w.cropX : 0;
    if (y) *y = known ? w.cropY : 0;
}

// ---- the link rate

uint64_t CImageSensorIMX353::RateCode() const {
    return mMipiCurrent <= 3 ? imx353cfg::kLinkRates[mMipiCurrent] : mLinkFreqOverride;
}

uint32_t CImageSensorIMX353::MipiFreqConfigSet(uint32_t request) {
    const uint16_t index = static_cast<uint16_t>(request);
    if (index == mMipiCurrent) return 0;
    if (index == kAlpmOff) {
        mLinkFreqOverride = 0;
        mLinkRateApply = 1;
        mAlpmEnable = 0;
        mMipiCurrent = kAlpmOff;
        CLogger::Print("%s: DEBUG Override: ALPM disable\n", "MipiFreqConfigSet");
    } else {
        if (RateIndexRefused(index)) return 1;
        mAlpmEnable = 1;
        mLinkFreqOverride = index > 4096 ? index : imx353cfg::kLinkRates[index];
        mLinkRateApply = 1;
        mMipiCurrent = index;
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", "MipiFreqConfigSet",
                       static_cast<unsigned long long>(mLinkFreqOverride) * 200000ull);
    }
    if (!mStreaming) return 0;
    if (mLinkFreqOverride) UpdateQueue(kLinkFreq, mLinkFreqOverride, 2);
    UpdateQueue(kLinkFreqApply, mLinkRateApply, 1);
    UpdateQueue(sensorlink::kAlpmEnable, mAlpmEnable, 1);
    return Commit(0, true);
}

// An unset (0xFF) apply or power-management byte goes out as 1.
void CImageSensorIMX353::BinnedSupplySet(uint32_t initIndex) const {
    if (CPowerSupply::instance)
        CPowerSupply::instance->MiscOutputSet(ePowerOutputAnalog2, 0.0f, initIndex == 3 || initIndex == 8 ? 1 : 0,
                                              static_cast<unsigned long>(VirtualChannelGet()));
}

void CImageSensorIMX353::LinkRegistersWrite() {
    const uint8_t apply = mLinkRateApply == 0xFF ? 1 : mLinkRateApply, alpm = mAlpmEnable == 0xFF ? 1 : mAlpmEnable;
    RegOneByteUpdate(kLinkFreqApply, apply);
    RegOneByteUpdate(sensorlink::kAlpmEnable, alpm);
    if (alpm)
        RegOneWordUpdate(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride
                                                                            : imx353cfg::kLinkRates[mMipiCurrent & 3]));
}

uint32_t CImageSensorIMX353::SensorHsOutputLevelSet(uint32_t mV) {
    if (mV == 0xFFFF || (mV >= 200 && mV <= 450 && mV % 25 == 0)) return CImageSensorIMX343::SensorHsOutputLevelSet(mV);
    CLogger::Print("%s ERROR: LPDP Illegal Set Output Level: %d mV\n", Name(), static_cast<int>(mV));
    return 1;
}

// ---- quiet times

uint32_t CImageSensorIMX353::ComputeQuietTime(uint32_t, bool) {
    const uint32_t d = static_cast<uint32_t>(mReadoutEnd) - mInitReadoutStart;
    switch (mCurrentConfig) {
        case 0:
        case 1:
        case 2: mQuietTime[1] = (d + 73) & ~1u; break;
        case 3:
        case 4: mQuietTime[1] = ((d >> 1) + 132) & ~3u; break;
        case 5: mQuietTime[1] = (d + 140) & ~3u; break;
        default: mQuietTime[1] = (d + 89) & ~1u; break;
    }
    mQuietTime[2] = 4;
    UpdateSifrQuietTime();
    return 0;
}

void CImageSensorIMX353::UpdateSifrQuietTime() {
    const uint32_t d = static_cast<uint32_t>(mReadoutEnd) - mInitReadoutStart;
    const bool sifr = mCurrentConfig > 5 && IsSifrOn(mCurrentConfig) && mSifrSkipRatio != 0;
    mQuietTime[5] = sifr ? (d + mSifrLineOffset + 121) & ~1u : 4;
    // An offset inside the first 128 lines opens the window at the frame's
    // start rather than wrapping to a window millions of lines long.
    const uint32_t before = mSifrLineOffset > 128 ? mSifrLineOffset - 128 : 0;
    mQuietTime[6] = sifr ? before & ~1u : 4;
    mQuietTimeDirty = true;
}

void CImageSensorIMX353::UpdateQuietTime(uint32_t) {
    if (!mQuietTimeDirty) return;
    const uint32_t values[4] = {mQuietTime[1], mQuietTime[2], mQuietTime[5], mQuietTime[6]};
    for (int i = 0; i < 4; ++i) UpdateQueue(kQuietTimes[i], values[i] & 0xFFFFFF, 3);
    Commit(kCommitExposure, true);
    mQuietTimeDirty = false;
}

// ---- thumbnails

uint32_t CImageSensorIMX353::NonImageDataMaxSizeGet() const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r || !IsSifrOn(mCurrentConfig) || !mThumbDivH || !mThumbDivV) return 0;
    return 2 * (r->width / mThumbDivH & ~1u) * (r->height / mThumbDivV & ~1u);
}

void CImageSensorIMX353::ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width,
                                      uint32_t* height) const {
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(index));
    if (h) *h = mThumbDivH;
    if (v) *v = mThumbDivV;
    if (width) *width = r && mThumbDivH ? r->width / mThumbDivH : 0;
    if (height) *height = r && mThumbDivV ? r->height / mThumbDivV : 0;
}

// ---- the IMX353's own init settings and module information

namespace {

constexpr uint32_t Version(uint32_t major, uint32_t minor, uint32_t patch) { return major << 16 | minor << 8 | patch; }

}  // namespace

uint32_t CImageSensorIMX353::InitSettingsSet(uint32_t index) {
    const bool tn = TnModule(), es1 = Es1(), m801 = mPixFreqCurrent == 1, fab3 = mFabId == 3;
    const imx353cfg::sSettings t = imx353cfg::Imx353Settings(tn, es1, m801, fab3);
    // TN tables hold no list of mode 9: the common list stands for it.
    const bool commonAsMode = tn && index == 9;
    if (index >= t.modeCount && !commonAsMode) {
        CLogger::Print("%s: init index %u has no list in its table\n", Name(), index);
        return 1;
    }
    sendSensorConfig(t.common.count, t.common.list);
    const uint16_t code = static_cast<uint16_t>(ModuleByte(4, 37) << 8 | ModuleByte(5, 38));
    uint32_t version = Version(0, 9, 9);
    const char* banner = tn ? "TN ES1" : "MT ES1";
    imx353cfg::sList extra{nullptr, 0};
    bool prq = false;
    using imx353cfg::eExtra;
    if (!es1 && !tn) {
        version = m801 ? Version(3, 4, 0) : Version(3, 4, 2);
        banner = fab3 ? (m801 ? "MTY ES2" : "MTY 198 ES2") : (m801 ? "MTN ES2" : "MTN 198 ES2");
        extra = imx353cfg::Imx353Extra(fab3 ? eExtra::Mty : eExtra::Mtn);
    } else if (!es1) {
        const bool psrr = fab3 && FW_platformID == 0xA1 && ModuleByte(2, 35) == 0x0F && ModuleByte(1, 34) == 0x1A &&
                          mNvm[61] == 1 && mNvm[32] >= 3;
        banner = fab3 ? "TNY ES2" : "TNN ES2";
        if (psrr) {
            prq = true;
            version = Version(3, 2, 0);
            extra = imx353cfg::Imx353Extra(eExtra::TnPsrrPrq);
        } else if ((code >> 8) <= 0x2F) {
            version = m801 ? Version(3, 2, 0) : Version(3, 2, 2);
            extra = imx353cfg::Imx353Extra(fab3 ? eExtra::Tny : eExtra::Tnn);
        } else {
            version = m801 ? Version(2, 7, 0) : Version(2, 7, 2);
        }
    }
    CLogger::Print(prq ? "%s Sensor PSRR PRQ C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                       : "%s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                   banner, code, (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF,
                   static_cast<int>(index));
    const uint16_t lpdpLinkCtrl = 0x210;
    const imx353cfg::sList& mode = commonAsMode ? t.common : t.modes[index];
    sendSensorConfig(mode.count, mode.list);
    RegOneByteUpdate(sensorlink::kLinkCtrl, lpdpLinkCtrl & 0xFF);
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, lpdpLinkCtrl & 0xFF);
    BinnedSupplySet(index);
    if (extra.list) sendSensorConfig(extra.count, extra.list);
    LinkRegistersWrite();
    uint8_t b[3] = {}, end[2] = {}, start[2] = {};
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    if (ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), end, 2) == 0 && ReadBytes(kReadoutRows, start, 2) == 0) {
        const uint32_t e = uint32_t{end[0]} << 8 | end[1], s0 = uint32_t{start[0]} << 8 | start[1];
        mReadoutLines = e - s0 + 1;
        mInitReadoutStart = static_cast<uint16_t>(s0);
    }
    SetHSOutputReg(mHsLevel);
    RegOneByteUpdate(0x5204, 0);
    CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", IspSeconds());
    return 0;
}

void CImageSensorIMX353::GetRegisterValues() {
    const imx353cfg::sSettings t = imx353cfg::Imx353Settings(TnModule(), Es1(), mPixFreqCurrent == 1, mFabId == 3);
    const sSensorRegister* lists[imx353cfg::kModes] = {};
    size_t counts[imx353cfg::kModes] = {};
    for (uint32_t m = 0; m < imx353cfg::kModes; ++m) {
        const imx353cfg::sList& l = m < t.modeCount ? t.modes[m] : t.common;
        lists[m] = l.list;
        counts[m] = l.count;
    }
    RegisterValuesFill(imx353cfg::kModes, t.common.list, t.common.count, lists, counts, 0x08);
}

uint32_t CImageSensorIMX353::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t revision = 0, chip = 0;
    ReadBytes(kRevision, &revision, 1);
    ReadBytes(kChipVersion, &chip, 1);
    mRevision = revision & 0x0F;
    mFabId = static_cast<uint8_t>(chip >> 6);
    NVMDataLoadFromSensor(0, kNvmBytes);
    GetRegisterValues();
    MipiFreqConfigCountSet(4);
    mPixFreqCount = Es1() ? 1 : 2;
    mNewNvmFormat = mNvm[0] >= 0xFE && mNvm[1] == 0;
    BlockParserInit();
    if (mNewNvmFormat) ModuleInfoGet_New();
    else ModuleInfoGet_Old();
    const uint8_t project = mNewNvmFormat ? mNvm[34] : mNvm[1];
    if (project == 24 || project == 26) LoadDefectTable(0, 0, 8, 12);
    else if (project == 36) LoadDefectTable(0, 36, 8, 12);
    if (const sConnectivity* c = SensorConnectivity(VirtualChannelGet()))
        mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    // Phase detection: the container's sections, else the flat image's places.
    if (mNvmParser) PdafUnitDecode();
    else
        PdafUnitDecode(mNvm + kFlatPdafGain, kNvmBytes - kFlatPdafGain, mNvm + kFlatPdafXtalk,
                       kNvmBytes - kFlatPdafXtalk);
    if (mNvmParser) {
        mModuleInfo.processCode = 3;
        CLogger::Print("IMX353:colorFilterType = %d process = %d\n", 0, 3);
    }
    return 0;
}

uint32_t CImageSensorIMX353::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    if (!sensor || config >= ModeCount()) return 1;
    const imx353cfg::sWindow& w = CropRow(config);
    const sCImageSensorConfig& r = PdafRow(config);
    const int32_t binX = r.binH + 1, binY = r.binV + 1;
    *sensor = {};
    sensor->descr = mPdafDescr;
    sensor->unit = mPdafDescr ? &mPdafUnit : nullptr;
    sensor->window = {w.x0 + w.cropX * binX, w.y0 + binY * w.cropY, binX * r.width, binY * r.height};
    // Taller than the descriptor's rows: a second readout's two frames.
    if (mPdafDescr && sensor->window.h > mPdafDescr->sizeY) sensor->window.h /= 2;
    sensor->binX = binX;
    sensor->binY = binY;
    return 0;
}
