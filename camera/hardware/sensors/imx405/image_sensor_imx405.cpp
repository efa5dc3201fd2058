#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/hardware/sensors/imx405/imx405_settings.h"
#include "framework/environment/environment.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx405reg;

CImageSensorIMX405* CImageSensorIMX405::instance = nullptr;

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

bool bootArg24MHz() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return false;
    return (arg0 >> 30) & 1;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines

void CImageSensorIMX405::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(5);
}

void CImageSensorIMX405::PowerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    if (r.line1 != kNoLine) {
        line(r.line1, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

// ---- probe and construction

CImageSensorIMX405* CImageSensorIMX405::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX405> rails(channel);
    uint8_t id[2] = {};
    if (!readId(bus, id)) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        rails.Down();
        return nullptr;
    }
    CLogger::Print("IMX405:%s ID: 0x%02X%02X ch %zu\n", "IsAttached", id[0], id[1], static_cast<size_t>(channel));
    if (id[0] != 0x04 || id[1] != 0x05) {
        rails.Down();
        return nullptr;
    }
    auto* s = new CImageSensorIMX405(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorIMX405::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX405>(bus, name, parent, channel);
}

CImageSensorIMX405::CImageSensorIMX405(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX405Family(name, parent, bus, kAddress, module, true, "drivers/SENSOR/IMX405/CImageSensorIMX405"),
      mChipVersion(0),
      mCfgVersion(imx405cfg::kVersionEs1),
      mTable(imx405cfg::Table(true)),
      mReadoutStart(kNoCode),
      mReadoutEnd(kNoCode),
      mReadoutLines(0),
      mInputClockHz(0),
      mSifrOn(false),
      mBinningFactor(1),
      mNvmLoaded(false),
      mExternalNvm(false),
      mLscOffset(0xC0),
      mLscVersion(0),
      mFocusDac{},
      mVcm{},
      mDefects{},
      mWindowWords{},
      mDpcRaw{},
      mAps{},
      mDist{},
      mModuleWord(0) {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(imx405cfg::ModeTable(), kModes, imx405cfg::kVersionEs2);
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

CImageSensorIMX405::~CImageSensorIMX405() {
    if (instance == this) instance = nullptr;
}

uint64_t CImageSensorIMX405::IDGet() const { return kIdentityValue; }

void CImageSensorIMX405::PowerOn() { PowerOnSequence(mRails); }
void CImageSensorIMX405::PowerOff() { PowerOffSequence(mRails); }

// ---- bus helpers (no event records: only the list bursts leave them)

// ---- reset and standby

// ---- register lists and modes

void CImageSensorIMX405::InitConfigRegisterTable() {
    mTable = imx405cfg::Table(Es1());
    mCfgVersion = Es1()            ? imx405cfg::kVersionEs1
                  : bootArg24MHz() ? imx405cfg::kVersion24MHzEs2
                                   : imx405cfg::kVersionEs2;
}

uint32_t CImageSensorIMX405::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t b = 0;
    if (ReadBytes(kRevision, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(kChipVersion, &b, 1) == 0) mChipVersion = b;
    NVMDataLoadFromSensor(0, kNvmBytes);
    NVMParserInit();
    // The host's blocks for this module go on top of the module's image.
    if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgBlocks(this, "CImageSensorIMX405", mNvmParser);
    PdafUnitDecode();
    InitConfigRegisterTable();
    MipiFreqConfigCountSet(mRevision == 1 ? 1 : 5);
    LscSelect();
    ModuleIdentity();
    ModuleCalibration();
    LoadDefectTable();
    const sConnectivity* c = Connectivity();
    mHsLevel = mNvm[2] == 12 ? 275 : c ? static_cast<int32_t>(c->hsOutputVoltage) : mHsLevel;
    GetAPSCalData(&mAps);
    return 0;
}

uint32_t CImageSensorIMX405::InitSettingsSet(uint32_t index) {
    if (index >= kModes) return 1;
    if (Es1()) sendSensorConfig(imx405cfg::Patch().count, imx405cfg::Patch().list);
    const unsigned build = uint32_t{mNvm[0x25]} << 8 | mNvm[0x26];
    CLogger::Print("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(kIdentityValue),
                   Es1() ? "ES1" : "ES2", build, (mCfgVersion >> 16) & 0xFF, (mCfgVersion >> 8) & 0xFF,
                   mCfgVersion & 0xFF, static_cast<int>(index));
    sendSensorConfig(mTable[imx405cfg::kCommon].count, mTable[imx405cfg::kCommon].list);
    sendSensorConfig(mTable[index].count, mTable[index].list);
    if (mCfgVersion == imx405cfg::kVersion24MHzEs2) {
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllPreDivider, 2);
    }
    SetHSOutputReg(mHsLevel);
    if (mAlpmEnable != 0) {
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq,
                  static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : CImageSensorIMX405::kLinkRates[i]));
        WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 1 : mAlpmEnable);
    } else {
        WriteByte(kAlpmEnable, 0);
    }
    uint8_t b[4] = {};
    if (ReadBytes(kSifrOffset, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t first[2] = {}, last[2] = {};
    if (ReadBytes(kRowStart, first, 2) == 0 && ReadBytes(kRowEnd, last, 2) == 0)
        mReadoutLines = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
    WriteByte(kMiscReset, 0);
    return 0;
}

// The input clock from the row's divider code: 1056 MHz (top byte 1 or 2,
// else 1600 MHz) divided by byte 1, then byte 0.
uint32_t CImageSensorIMX405::ConfigUpdate(int16_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    const sCImageSensorConfig& m = imx405cfg::Mode(static_cast<uint32_t>(index));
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
    // A two-readout mode skips by 1 from the start.
    mSifrOn = index == 4 || index == 5;
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

uint32_t CImageSensorIMX405::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) return 1;
    const sCImageSensorConfig& m = imx405cfg::Mode(static_cast<uint32_t>(index));
    InitSettingsSet(m.index);
    ReadOutSizeSet(false, 0, 0, 0, false);
    OutputSizeSet(m.width, m.height);
    // The link carries the mode's image; the thumbnails follow its size.
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m.width;
    image.height = m.height;
    ThumbnailSet(mThumbDivH, mThumbDivV);
    Queue(kThumb1Enable, 0, 1);
    Queue(kThumb2Enable, 0, 1);
    Commit(0, false);
    const float clocks =
        static_cast<float>(mLineLength) * static_cast<float>(mInputClockHz) / static_cast<float>(mPixelClock);
    WriteByte(kLineInputClocks, static_cast<uint8_t>(ceilf(clocks)));
    return 0;
}

uint32_t CImageSensorIMX405::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index == -1) index = mCurrentConfig;
    if (!config || index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    *config = imx405cfg::Mode(static_cast<uint32_t>(index));
    return 0;
}

void CImageSensorIMX405::BinningModeSupportGet(uint32_t* supported) const {
    if (!supported) return;
    const sCImageSensorConfig* m = ConfigAt(-1);
    *supported = m && m->binH && m->binV ? 3 : 0;
}

// ---- streaming

uint32_t CImageSensorIMX405::StreamingStart() {
    const uint32_t sync = mSyncMode == 2 || mSyncMode == 3 ? 0x0300 : mSyncMode == 1 ? 0x0201 : 0;
    Queue(kSyncControl, sync, 2);
    Commit(0, false);
    WriteByte(kModeSelect, 1);
    mStreaming = true;
    return 0;
}

// Waits out the frame in flight: its lines and the output's, at the
// active line length.
uint32_t CImageSensorIMX405::StreamingStop() {
    WriteByte(kModeSelect, 0);
    WriteByte(kLinkPower, 1);
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    const sCImageSensorConfig* m = ConfigAt(-1);
    const uint64_t lines = uint64_t{mFrameLength} + (m ? m->height : 0);
    const uint64_t ms = mPixelClock ? lines * mLineLength * 1000 / mPixelClock + 1 : 1;
    pauseMs(static_cast<uint32_t>(ms));
    mStreaming = false;
    return 0;
}

// ---- information record: 196 bytes

uint32_t CImageSensorIMX405::InfoGet(void* record) {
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
