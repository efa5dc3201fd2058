/*
 * Drives one image sensor over its register bus. ModuleInfoGet identifies the part and its module
 * memory and picks the register lists; ConfigSet then sends a mode's lists and queues sizes,
 * thumbnails, strobe and sync on top of them. The link rate lives in a few members shared by
 * MipiFreqConfigSet, InitLinkRegisters and ApplyLinkRate, so a rate chosen while idle is kept
 * until a mode is initialised. Run ModuleInfoGet before ConfigSet: until then the constructor's
 * default lists apply and a single rate set can be selected.
 */
#include "camera/hardware/sensors/imx343/image_sensor_imx403.h"

#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

using imx343family::kLsc15X;
using imx343family::kLsc15Y;
using imx343family::pauseMs;

constexpr const char* kSource = "drivers/SENSOR/IMX403/CImageSensorIMX403";
constexpr uint16_t kOutputLevelExtra = 0x051A, kOrientation = 0x016E;
constexpr uint16_t kPulseHigh = 0x0347, kPulseWidth = 0x0359, kPulseEnable = 0x5211, kPulseMode = 0x0348;
constexpr uint16_t kStrobeSelect = 0x012F, kPulseDelay = 0x0365;
// Both factors apply to the same link code: LpdpFreqGet reports 200 kHz per step and MipiFreqGet
// half of that, so code 10000 reads as 2 GHz and 1 GHz.
constexpr uint32_t kHzPerCode = 200000, kMipiHzPerCode = 100000;

constexpr sSensorRegister kTraining[5] = {{sensorlink::kTrainingPrepare, 0x00},
                                          {sensorlink::kTrainingStart, 0x21},
                                          {sensorlink::kTrainingArm, 0x01},
                                          {sensorlink::kReset, 0x01},
                                          {sensorlink::kEnable, 0x01}};

// Normalised positions for the 17 x 13 shading grid, packed closer near the borders. The lengths
// must match the counts that PerModuleLSCInfoGet reports, because PerModuleLSCGet copies by those
// counts.
constexpr float kLsc17X[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kLsc17Y[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

}  // namespace

// 0xFF in mLinkRateApply and mAlpm means that no rate has been requested yet; InitLinkRegisters
// then sends 1 for both. A shading revision of 2 selects the large grid for the new memory layout
// unless the container reports another.
CImageSensorIMX403::CImageSensorIMX403(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       bool simulated)
    : CImageSensorIMX343(name, parent, bus, module, simulated),
      mNvmLarge{},
      mTable(imx403cfg::Table(imx403cfg::eTable::Tn)),
      mTableVersion(imx403cfg::kVersionEs2),
      mVariant(0),
      mReadoutHeight(0),
      mLpdpLinkCtrl(0x0200),
      mLinkRateApply(0xFF),
      mAlpm(0xFF),
      mMipiIndex(0),
      mLscRevision(2),
      mQuiet{},
      mTemperatureRaw(0),
      mTemperatureReadForce(false) {
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::TX_IMX403_1x1HVD);
    NvmBufferSet(mNvmLarge, kNvmBytes403, module);
    mIntegrationMargin = 64;
    mGainCode = mShortGainCode = kNoCode;
    mStreaming = mSifrOn = false;
    LineLengthSet(4224);
    FrameLengthSet(3176);
    mThumbDivH = mThumbDivV = 8;
    mRevision = 2;
    ConfigTableSet(imx403cfg::ModeTable(), imx403cfg::kModes, imx403cfg::kVersionEs2);
    MipiFreqConfigCountSet(6);
    // With one set allowed, CurrAgileFreqArraySet refuses set 1 until ModuleInfoGet raises the
    // count to two.
    AgileFreqArrayCountSet(1);
}

// ---- modes

const sCImageSensorConfig* CImageSensorIMX403::Row(int32_t index) const {
    // -1 stands for the current mode. If no mode is current either, the index is still negative
    // and the next test returns null.
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= ModeCount()) return nullptr;
    return &Modes()[index].config;
}

// Chooses the register lists from the part's revision and mVariant, so both have to be read first.
// Es1 wins over the variant; otherwise variant 3 takes Ty and the other values take Tn. The mode
// table and version are replaced along with the lists, since the list index is also the mode
// index.
void CImageSensorIMX403::InitConfigRegisterTable() {
    using imx403cfg::eTable;
    const bool es1 = Es1();
    mTable = imx403cfg::Table(es1 ? eTable::Es1 : mVariant == 3 ? eTable::Ty : eTable::Tn);
    mTableVersion = es1 ? imx403cfg::kVersionEs1 : imx403cfg::kVersionEs2;
    ConfigTableSet(Modes(), ModeCount(), mTableVersion);
}

uint32_t CImageSensorIMX403::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    // Row would accept -1 as the current mode, so the separate sign test is what rejects it here.
    if (!r || index < 0) return 1;
    mCurrentConfig = index;
    // Each mode change returns to rate set 0. If another set was active, this also selects that
    // set's entry 0.
    CurrAgileFreqArraySet(0);
    CImageSensorIMX343::ConfigUpdate(index);
    CLogger::Print("%s Sensor Clock: %lld  LINE: %d\n", "ConfigUpdate", static_cast<long long>(mInputClock), 541);
    mSifrOn = IsSifrOn(index) != 0;
    // A mode with a second readout starts at ratio 1; 0 stands for none, and StreamingStart tests
    // for it.
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

uint32_t CImageSensorIMX403::ConfigSet(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || index < 0) return 1;
    // Binning in both directions clears the mask's two low bits, leaving multiples of four: 1003
    // masked with 0x7FFFC gives 1000.
    mCoarseMask = r->binH && r->binV ? 0x7FFFC : kCoarseMax403;
    ConfigUpdate(index);
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    // The lists go out before the sizes, thumbnails, strobe and sync below, so a register touched
    // by both ends with the later value.
    InitSettingsSet(r->index);
    ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
    OutputSizeSet(r->width, r->height);
    image.width = r->width;
    image.height = r->height;
    SifrSkipRatioSet(mSifrSkipRatio);
    ThumbnailSet(mThumbDivH, mThumbDivV);
    UpdateQueue(kThumbFirstOn, 0, 1);
    UpdateQueue(kThumbSecondOn, 0, 1);
    FlashHiPeriod1Line();
    MultiDeviceSyncConfig();
    return 0;
}

void CImageSensorIMX403::InitLinkRegisters() {
    // The multiplication copies the apply byte into both halves of the word: 1 becomes 0x0101.
    RegOneWordUpdate(kLinkFreqApply, static_cast<uint16_t>((mLinkRateApply == 0xFF ? 1 : mLinkRateApply) * 0x0101));
    RegOneByteUpdate(sensorlink::kAlpmEnable, mAlpm == 0xFF ? 1 : mAlpm);
    // With ALPM switched off by the -1 request, the frequency register keeps what the lists wrote.
    if (mAlpm != 0) RegOneWordUpdate(kLinkFreq, FreqCode());
}

// Sends the lists for one mode, then the link, output level and orientation values that must
// override them. Two results are read back from the sensor rather than taken from the table, so
// the reads have to follow the lists. An index past the mode table returns 1 before anything is
// written.
uint32_t CImageSensorIMX403::InitSettingsSet(uint32_t index) {
    if (index >= ModeCount()) return 1;
    mLpdpLinkCtrl = 0x0202;
    if (Es1()) sendSensorConfig(imx403cfg::Es1Pre().count, imx403cfg::Es1Pre().list);
    // The two version bytes for the log sit at a different place in each memory layout;
    // mNewNvmFormat comes from ModuleInfoGet.
    const uint32_t at = mNewNvmFormat ? 37 : 4;
    CLogger::Print("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(IDGet()),
                   Es1() ? "ES1" : "ES2", uint32_t{mNvm[at]} << 8 | mNvm[at + 1], (mTableVersion >> 16) & 0xFF,
                   (mTableVersion >> 8) & 0xFF, mTableVersion & 0xFF, static_cast<int>(index));
    // Common settings first, then the mode's own list, so that a mode can replace a common value.
    sendSensorConfig(mTable[imx403cfg::kCommon].count, mTable[imx403cfg::kCommon].list);
    sendSensorConfig(mTable[index].count, mTable[index].list);
    RegOneByteUpdate(sensorlink::kLinkCtrl, static_cast<uint8_t>(mLpdpLinkCtrl));
    RegOneByteUpdate(sensorlink::kLinkCtrlCopy, static_cast<uint8_t>(mLpdpLinkCtrl));
    InitLinkRegisters();
    uint8_t b[3] = {};
    // If the read fails, the offset of the previous mode stays in place.
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t start[2] = {}, end[2] = {};
    // The last row is inclusive, hence the + 1: rows 8 to 3007 give 3000 lines. Both reads must
    // succeed, or the old heights are kept.
    if (ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), end, 2) == 0 && ReadBytes(kReadoutRows, start, 2) == 0)
        mReadoutHeight = mReadoutLines = (uint32_t{end[0]} << 8 | end[1]) - (uint32_t{start[0]} << 8 | start[1]) + 1;
    SetHSOutputReg(mHsLevel);
    RegOneByteUpdate(0x5204, 0);
    RegOneByteUpdate(kOrientation, static_cast<uint8_t>(OrientationRegValGet(mOrientation)));
    return 0;
}

// ---- the link rate

const uint16_t* CImageSensorIMX403::FreqTable(uint32_t set, uint32_t* count) const {
    // Any set other than 1 falls back to the first table, so the caller gets a valid pointer and
    // count whatever the set.
    if (set == 1) {
        *count = 7;
        return imx403cfg::kFreq2;
    }
    *count = 6;
    return imx403cfg::kFreq;
}

uint16_t CImageSensorIMX403::FreqCode() const {
    // An explicit override beats the table. Without one, an index outside the current set, such as
    // -1, uses entry 0.
    if (mLinkFreqOverride) return static_cast<uint16_t>(mLinkFreqOverride);
    uint32_t n = 0;
    const uint16_t* t = FreqTable(mAgileCurrent, &n);
    return t[mMipiIndex >= 0 && static_cast<uint32_t>(mMipiIndex) < n ? mMipiIndex : 0];
}

// Accepts a table index, -1 to drop the override and turn ALPM off, or a raw code above
// kRawCodeFloor. Other values return 1 and change nothing. The choice is stored in members and
// reaches the sensor at once only while streaming.
uint32_t CImageSensorIMX403::MipiFreqConfigSet(uint32_t index) {
    // Only the low 16 bits count, so 0xFFFF and 0xFFFFFFFF both mean -1. Raw codes from 0x8000
    // turn negative here too, which is why the floor test below uses the unsigned value.
    const auto i = static_cast<int16_t>(index & 0xFFFF);
    // The index alone does not identify a rate: after a switch of sets the same index can name
    // another code, so the shortcut also needs current and previous set to be equal.
    if (i == mMipiIndex && mAgileCurrent == mAgilePrevious) return 0;
    uint32_t n = 0;
    const uint16_t* table = FreqTable(mAgileCurrent, &n);
    if (i == -1) {
        mLinkFreqOverride = 0;
        mLinkRateApply = 1;
        mAlpm = 0;
        mMipiIndex = -1;
        CLogger::Print("%s: DEBUG Override: ALPM disable\n", "MipiFreqConfigSet");
        return ApplyLinkRate();
    }
    uint16_t code;
    if (i >= 0 && static_cast<uint32_t>(i) < n) {
        code = table[i];
        mMipiCurrent = static_cast<uint32_t>(i);
    } else if ((index & 0xFFFF) <= kRawCodeFloor) {
        return 1;
    } else {
        // A raw code leaves mMipiCurrent at the last table entry chosen.
        code = static_cast<uint16_t>(index & 0xFFFF);
    }
    // Turns ALPM back on after an earlier -1 request.
    mAlpm = 1;
    mLinkFreqOverride = code;
    mLinkRateApply = 1;
    mMipiIndex = i;
    CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", "MipiFreqConfigSet",
                   static_cast<unsigned long long>(code) * kHzPerCode);
    return ApplyLinkRate();
}

uint32_t CImageSensorIMX403::ApplyLinkRate() {
    // While idle nothing is written; InitLinkRegisters sends the stored values with the next mode.
    if (!mStreaming) return 0;
    // No override means the -1 request, which leaves the frequency register alone and updates just
    // the apply and ALPM registers.
    if (mLinkFreqOverride) UpdateQueue(kLinkFreq, mLinkFreqOverride, 2);
    UpdateQueue(kLinkFreqApply, mLinkRateApply * 0x0101u, 2);
    UpdateQueue(sensorlink::kAlpmEnable, mAlpm, 1);
    return Commit(0, false);
}

uint32_t CImageSensorIMX403::CurrAgileFreqArraySet(uint32_t set) {
    if (set >= AgileFreqArrayCountGet()) return 1;
    if (set != mAgileCurrent) {
        // The previous set must be stored before the switch: the difference between the two keeps
        // MipiFreqConfigSet(0) from returning early when index 0 is already selected.
        mAgilePrevious = mAgileCurrent;
        mAgileCurrent = set;
        MipiFreqConfigSet(0);
    }
    MipiFreqConfigCountSet(AgileSetSize(set));
    return 0;
}

uint32_t CImageSensorIMX403::MipiFreqGet() const {
    const uint64_t hz = uint64_t{FreqCode()} * kMipiHzPerCode;
    // A 16-bit code can exceed 32 bits in hertz: 42949 still fits, while 42950 and above saturate.
    return hz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
}

uint64_t CImageSensorIMX403::LpdpFreqGet() const { return uint64_t{FreqCode()} * kHzPerCode; }

uint32_t CImageSensorIMX403::PixFreqGet() const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    return r ? 2 * r->pixelClock : 0;
}

// ---- the link

void CImageSensorIMX403::SetHSOutputReg(int32_t mV) {
    if (mV >= 200 && mV <= 450) {
        // Steps of 25 mV above 100 mV, rounded down: 200 gives 4, 450 gives 14, and 410 gives 12,
        // the same as 400.
        const auto code = static_cast<uint8_t>((mV - 100) / 25);
        RegOneByteUpdate(sensorlink::kHsOutput, code);
        RegOneByteUpdate(static_cast<uint16_t>(sensorlink::kHsOutput + 1), code);
        CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x%02x\n", static_cast<unsigned>(IDGet()),
                       static_cast<int>(mV), code, code);
    } else {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(IDGet()), static_cast<int>(mV));
    }
    // Written even when the voltage was refused, in which case the level registers keep their
    // earlier value.
    RegOneByteUpdate(kOutputLevelExtra, 2);
    RegOneByteUpdate(static_cast<uint16_t>(kOutputLevelExtra + 1), 2);
}

const sSensorRegister* CImageSensorIMX403::TrainingList() const { return kTraining; }

// Sends the board's lane polarity if the channel has a connectivity record with a nonzero one.
// lineMark is used for the log alone.
void CImageSensorIMX403::LaneSetup(const char* what, uint32_t lineMark) {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", what, c->laneSwapPolarity, static_cast<int>(lineMark));
        RegOneByteUpdate(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
}

void CImageSensorIMX403::SetVirtualChannel(uint64_t channel) {
    // The channel has to be stored first, because the connectivity lookup below asks for it.
    CImageSensorIMX343::SetVirtualChannel(channel);
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    OrientationSet(c ? c->orientation : 0);
    CLogger::Print("%s: %s: Sensor orientation %u\n", Name(), "SetVirtualChannel", c ? c->orientation : 0u);
}

uint32_t CImageSensorIMX403::FullLinkTraining() {
    // Polarity goes out before training, so that the link trains with the lanes as they are wired.
    LaneSetup("FullLinkTraining", 2042);
    return CImageSensorIMX343::FullLinkTraining();
}

uint32_t CImageSensorIMX403::StreamingStart() {
    RegOneByteUpdate(kModeSelect, 1);
    mStreaming = true;
    // Neither ratio 0 nor 0xFFFFFFFF is a usable skip ratio, so the quiet time is left alone for
    // both.
    if (IsSifrOn(mCurrentConfig) && mSifrSkipRatio && mSifrSkipRatio != 0xFFFFFFFFu) UpdateSifrQuietTime();
    return 0;
}

uint32_t CImageSensorIMX403::StreamingStop() {
    RegOneByteUpdate(kModeSelect, 0);
    RegOneByteUpdate(kLinkEcho, 0);
    RegOneByteUpdate(kLinkReset, 0);
    // Drops the remembered gain codes, returning to the state the constructor set up.
    mGainCode = mShortGainCode = kNoCode;
    mStreaming = false;
    return 0;
}

// Mode 1 is master, 2 and 3 are slaves, and any other value runs alone. The offset is sent for a
// master and cleared otherwise; the register just below the sync register is left untouched for a
// slave.
uint32_t CImageSensorIMX403::MultiDeviceSyncConfig() {
    const bool master = mSyncMode == 1, slave = mSyncMode == 2 || mSyncMode == 3;
    const uint16_t sync = SyncRegister();
    UpdateQueue(kSyncMode, master ? 2 : slave ? 3 : 0, 1);
    UpdateQueue(kSyncEnable, master ? 1 : 0, 1);
    UpdateQueue(kSyncOffset, master ? mSyncParameter : 0, 3);
    UpdateQueue(sync, master ? 0 : 1, 1);
    if (!slave) UpdateQueue(static_cast<uint16_t>(sync - 1), 7, 1);
    return Commit(0, false);
}

// ---- the strobe and the readout

// A delay past the frame is reported and still programmed, cut to the
// register's 21 bits.
void CImageSensorIMX403::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    const float line = LineTimeUs();
    UpdateQueue(kPulseHigh, 0, 1);
    // Microseconds become whole lines, rounded down, with a minimum of two: 100 us at 7.5 us per
    // line gives 13. Without a line time the width is 2 and the delay 0.
    uint32_t width = line > 0 ? static_cast<uint32_t>(static_cast<float>(widthUs) / line) : 2;
    if (width < 2) width = 2;
    UpdateQueue(kPulseWidth, width & 0xFFFFFF, 3);
    UpdateQueue(kPulseEnable, 1, 1);
    const uint32_t delay = line > 0 ? static_cast<uint32_t>(static_cast<float>(delayUs) / line) : 0;
    if (delay >= mFrameLength && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "%s: Delay time too long %d > %d", Name(), static_cast<int>(delay),
                       static_cast<int>(mFrameLength));
    UpdateQueue(kPulseMode, 1, 1);
    UpdateQueue(kStrobeSelect, 1, 1);
    UpdateQueue(kPulseDelay, delay & 0x1FFFFF, 3);
    Commit(0, false);
}

void CImageSensorIMX403::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = Row(mCurrentConfig) != nullptr;
    if (!known && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "Sensor readout info not available (confg = %d)!",
                       static_cast<int>(mCurrentConfig));
    const imx343cfg::sWindow& w = Readout(static_cast<uint32_t>(mCurrentConfig));
    // An unknown mode reports a crop of 0, 0, so the caller's variables are set either way.
    if (x) *x = known ? w.cropX : 0;
    if (y) *y = known ? w.cropY : 0;
}

CImageSensorIMX343::sDefectWindow CImageSensorIMX403::DefectWindow(uint32_t mode) const {
    const imx343cfg::sWindow& w = Readout(mode);
    return {w.x0, w.y0, w.cropX, w.cropY};
}

// ---- the module

void CImageSensorIMX403::NVMParserInit() {
    if (mNvmParser || mSimulated) return;
    // The load comes before the version test, which needs the header bytes. A refused version
    // leaves no parser, and ModuleInfoGet then keeps the shading revision it had.
    NVMDataLoadFromSensor(0, mNvmSize);
    const uint8_t* n = mNvm;
    if (((n[0] == 0xF3 || n[0] == 0x14) && n[4] == 0x50) || n[2] > 2) {
        CLogger::Print("%s: %s: Unsupported version", Name(), "NVMParserInit");
        return;
    }
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmSize,
                                                   static_cast<uint32_t>(IDGet()), 0);
}

// Fills mModuleInfo and ignores its argument. The order matters: the variant decides the register
// lists, and the layout flag decides how the module record is read and later which shading grid
// applies.
uint32_t CImageSensorIMX403::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t revision = 0, chip = 0;
    ReadBytes(kRevision, &revision, 1);
    ReadBytes(kChipVersion, &chip, 1);
    mRevision = revision & 0x0F;
    // For example, chip byte 0xC1 and revision byte 0x12 give 0xC102, as the revision's upper half
    // was masked off.
    mModuleInfo.nvmRevision = uint32_t{chip} << 8 | mRevision;  // the sensor's version word
    ReadBytes(kChipVersion, &chip, 1);
    // The top two bits are the variant: 0xC1 gives 3, which selects the Ty lists.
    mVariant = static_cast<uint8_t>(chip >> 6);
    InitConfigRegisterTable();
    AgileFreqArrayCountSet(2);
    MipiFreqConfigCountSet(AgileSetSize(mAgileCurrent));
    mPixFreqCount = 1;
    mNewNvmFormat = mNvm[0] >= 0xFE && mNvm[1] == 0;
    if (mNewNvmFormat) ModuleInfoGet_New();
    else ModuleInfoFlatRead(kFlat403);
    LoadDefectTable(0x500, 0, 8, 28);
    if (const sConnectivity* c = SensorConnectivity(VirtualChannelGet()))
        mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    PdafUnitDecode();
    // Bits 3 to 5 hold the filter type: 0x1A gives 3 and so process 5, while 0 to 2 give process
    // 4.
    const uint32_t filter = (mNvm[6114] >> 3) & 7;
    mModuleInfo.processCode = static_cast<uint8_t>(filter >= 3 ? 5 : 4);
    CLogger::Print("IMX403:colorFilterType = %d process = %d\n", static_cast<int>(filter), mModuleInfo.processCode);
    uint8_t lsc = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&lsc) == 0) mLscRevision = lsc & 0x1F;
    mModuleInfo.lscVersion = static_cast<uint8_t>(mLscRevision);
    CLogger::Print("IMX403:lscVersion = 0x%x\n", mLscRevision);
    return 0;
}

void CImageSensorIMX403::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    // The flat layout always means the small grid. In the new layout it takes a parser and a
    // revision below 2. Sizes are four bytes per point: 15 x 11 x 4 = 660 and 17 x 13 x 4 = 884.
    const bool small = !mNewNvmFormat || (mNvmParser && mLscRevision < 2);
    if (columns) *columns = small ? 15 : 17;
    if (rows) *rows = small ? 11 : 13;
    if (bytes) *bytes = small ? 660 : 884;
}

void CImageSensorIMX403::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    uint32_t columns = 0, rows = 0, bytes = 0;
    PerModuleLSCInfoGet(&columns, &rows, &bytes);
    // Positions are written only when both arrays are given; they need room for 17 and 13 floats
    // in the larger case.
    if (xs && ys) {
        memcpy(xs, columns == 15 ? kLsc15X : kLsc17X, columns * sizeof(float));
        memcpy(ys, columns == 15 ? kLsc15Y : kLsc17Y, rows * sizeof(float));
    }
    uint8_t ok = 0;
    // The flat layout carries no grid to return here, so it reports invalid although the positions
    // are filled in.
    if (mNewNvmFormat && ModuleLSCGet(grid, bytes)) ok = 1;
    if (valid) *valid = ok;
}

// ---- thumbnails, the information record and the bracketing length

void CImageSensorIMX403::ThumbnailSet(uint32_t h, uint32_t v) {
    ThumbnailRecordsSet(h, v);
    if (!mStreamInfo.type[kThumbFirst].enable) return;
    // Uses the divisors as ThumbnailRecordsSet left them, not the arguments; 8 and 8 pack to
    // 0x0808. With the first thumbnail disabled, no register is queued.
    const uint32_t factors = uint32_t{mThumbDivH} << 8 | mThumbDivV;
    UpdateQueue(kThumbFirstFactors, factors, 2);
    UpdateQueue(kThumbSecondFactors, factors, 2);
    Commit(0, true);
}

uint32_t CImageSensorIMX403::GetMinVSizeForBracketing(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    const sCImageSensorConfig* r = Row(index);
    if (!r) return 0;
    if (index != 0) return r->frameLength;
    // 256 / 12800 is 1/50, so mode 0 gets the lines that fit in a fiftieth of a second: 800 MHz
    // with 4224 clocks per line gives 3787. The 64-bit product avoids overflow, and a zero line
    // length returns 0.
    const uint64_t divisor = uint64_t{mLineLength} * 12800;
    return divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : 0;
}

uint32_t CImageSensorIMX403::InfoGet(void* record) {
    if (CImageSensorIMX343::InfoGet(record) != 0) return 1;
    auto* p = static_cast<uint8_t*>(record);
    // Replaces two words of the family's record at byte offsets 12 and 20, so the buffer must hold
    // at least 24 bytes.
    const uint32_t first = FirstPixelWord(), longest = 1000000;
    memcpy(p + 12, &first, 4);
    memcpy(p + 20, &longest, 4);
    return 0;
}

uint32_t CImageSensorIMX403::OffsetForSifrRDHeightGet(int32_t mode) const {
    if (mode == -1) mode = mCurrentConfig;
    // A configuration without a second readout has no SIFR offset.
    if (mode < 0 || static_cast<uint32_t>(mode) >= ModeCount() || !IsSifrOn(mode)) return 0;
    const imx343cfg::sWindow& w = Readout(static_cast<uint32_t>(mode));
    // This is the distance between first and last row, without the + 1 of a line count: rows 8 to
    // 3007 give 2999 plus the margin.
    return static_cast<uint32_t>(w.y1 - w.y0) + SifrHeightMargin();
}

// ---- the temperature

// A read that fails keeps the temperature read before.
float CImageSensorIMX403::SensorTemperatureReadTrigger() {
    constexpr uint16_t kTemperatureStart = 0x0129, kTemperature = 0x012A;
    // An idle sensor needs a measurement started and 2 ms to finish it. While streaming the wait
    // is skipped, and the value read belongs to the start issued at the end of the previous call.
    if (!mStreaming || mTemperatureReadForce) {
        RegOneByteUpdate(kTemperatureStart, 1);
        pauseMs(2);
    }
    uint8_t raw[2] = {};
    const bool read = ReadBytes(kTemperature, raw, 2) == 0;
    RegOneByteUpdate(kTemperatureStart, 1);
    if (read) {
        mTemperatureRaw = static_cast<uint16_t>(raw[0] << 8 | raw[1]);
        SensorTemperatureGet();
    }
    return mTemperature;
}

float CImageSensorIMX403::SensorTemperatureGet() {
    // Maps raw 0 to -10 degrees and 2047 to 95; 1000 gives about 41.3.
    mTemperature = static_cast<float>(mTemperatureRaw) * 105.0f / 2047.0f - 10.0f;
    return mTemperature;
}

// ---- the phase-detection description

void CImageSensorIMX403::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* hasPdaf) const {
    // The family gets null for the last value because it is decided below, by whether the module
    // memory holds focus-pixel data.
    CImageSensorIMX343::GetBasicModuleInfo(a, b, type, nullptr);
    if (hasPdaf) *hasPdaf = PDAFNvmGet(nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

uint32_t CImageSensorIMX403::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    if (!sensor) return 1;
    // A module without focus data still succeeds, with a cleared record, so callers must look at
    // the record and not just the return code.
    if (!PDAFNvmGet(nullptr, nullptr, nullptr, nullptr)) {
        *sensor = {};  // no focus pixels to describe
        return 0;
    }
    if (CImageSensorIMX343::PDAFInfoGet(config, sensor) != 0) return 1;
    // A window taller than the descriptor's pattern is halved once: with sizeY 1500, a height of
    // 3000 becomes 1500.
    if (sensor->descr && sensor->window.h > sensor->descr->sizeY) sensor->window.h /= 2;
    return 0;
}
