#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414es2.h"
#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "camera/hardware/sensors/imx414/imx414_settings.h"
#include "framework/heap/ruz_heap.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx414reg;

namespace {

constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint32_t kModuleSensorId = 0x0414;
constexpr const char* kSource = "drivers/SENSOR/IMX414/CImageSensorIMX414";

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

bool readIdentity(CSMBusController* bus, uint8_t id[8]) {
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    return bus->Read(kAddress, sub, 2, id, 8, kSMBDefaultTimeout) == 0;
}

// The host's module record: its sensor-id word first, the image's size at
// byte 32 and the image from byte 36.
constexpr uint32_t kModuleSizeAt = 32, kModuleImageAt = 36;

uint32_t moduleWord(const void* module, uint32_t at) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + at, sizeof v);
    return v;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines

void CImageSensorIMX414::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(6);
}

void CImageSensorIMX414::PowerOffSequence(const sPowerRailInfo& r) {
    if (r.line2 != kNoLine) {
        line(r.line2, false);
        pauseMs(2);
    }
    if (r.line1 != kNoLine) {
        line(r.line1, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

bool CImageSensorIMX414::NVMDataAccessible(uint16_t address, CSMBusController* bus) {
    struct {
        uint16_t reg;
        uint8_t value;
    } const opens[] = {{kLinkEnable, 0}, {kLinkReset, 0}, {kNvmEnable, 0}, {kNvmPage, 0}, {kNvmControl, 1}};
    for (const auto& w : opens) {
        if (!bus || bus->Write(address, w.reg, w.value, kSMBDefaultTimeout) != 0) {
            CLogger::Error("ERR: ", kSource, 1332, "Sensor NVM Data not accessible\n");
            return false;
        }
    }
    return true;
}

// ---- probe and construction
// Every refusal after the rails came up takes them down again, or the next
// row of the probe list would raise their use counts once more.

CImageSensorIMX414* CImageSensorIMX414::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX414> rails(channel);
    auto refuse = [&]() -> CImageSensorIMX414* {
        rails.Down();
        return nullptr;
    };
    if (module) {
        const uint32_t id = moduleWord(module, 0);
        if (id != 0 && id != kModuleSensorId) {
            CLogger::Print("IMX414: Invalid Sensor ID: 0x%x\n", id);
            return refuse();
        }
    }
    uint8_t id[8] = {};
    if (!readIdentity(bus, id)) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return refuse();
    }
    if (id[0] != 0x04 || id[1] != 0x14) return refuse();
    if (!NVMDataAccessible(kAddress, bus)) return refuse();
    // Byte 7 names the second engineering sample.
    CImageSensorIMX414* s = id[7] == 1 ? new CImageSensorIMX414ES2(name, parent, bus, module)
                                       : new CImageSensorIMX414(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorIMX414::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX414>(bus, name, parent, channel);
}

CImageSensorIMX414::CImageSensorIMX414(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false),
      mStreaming(false),
      mSifrOn(false),
      mNvmLoaded(false),
      mContextActive(false),
      mSecondTable(false),
      mSifrSkipRatio(static_cast<uint32_t>(-1)),
      mGainCode(kNoCode),
      mGainCode2(kNoCode),
      mPendingTestPattern(kNoPattern),
      mSifrSubFrameLength(0),
      mMipiSaved(0xFFFF),
      mAlpmEnable(0xFF),
      mThumbDivX(8),
      mThumbDivY(8),
      mHsLevel(-1),
      mLinkFreqOverride(0),
      mInputClockHz(8800000),
      mLineTimeUs(0),
      mExternalNvm(false),
      mBoot("IMX414", kSource, imx414cfg::DefaultKey(), 20, {3937, 3943, 4084, 3759, 3820}),
      mBootRequired(false),
      mCameraBuild(0),
      mNvmMap{},
      mDefects{},
      mWindowWords{},
      mDpcRaw{},
      mNvm{} {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(imx414cfg::ModeTable(false), kModes, imx414cfg::kVersion);
    LineLengthSet(3392);
    FrameLengthSet(2324);
    mTestPatterns = 9;
    mCurrentConfig = 0;
    mChargePump = 2;
    mHdrRatio = mHdrRatioLimit = 0x400;
    mPixFreqCount = 1;
    mInputClock = 8800000;
    MipiFreqConfigCountSet(5);
    if (module) {
        const uint32_t size = moduleWord(module, kModuleSizeAt);
        memcpy(mNvm, static_cast<const uint8_t*>(module) + kModuleImageAt, size < kNvmBytes ? size : kNvmBytes);
        mExternalNvm = size != 0;
    }
    ModuleDataSet(mNvm, kNvmBytes);
    mBoot.ClockListSet(imx414cfg::ClockList(), imx414cfg::kClockWrites);
}

CImageSensorIMX414::~CImageSensorIMX414() = default;

uint64_t CImageSensorIMX414::IDGet() const { return kIdentityValue; }

void CImageSensorIMX414::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    if (rail) mRails = *rail;
}

void CImageSensorIMX414::PowerOn() { PowerOnSequence(mRails); }
void CImageSensorIMX414::PowerOff() { PowerOffSequence(mRails); }

void CImageSensorIMX414::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const {
    if (a) *a = 0;
    if (b) *b = 1;
    if (type) *type = 0;
    if (d) *d = 0;
}

// ---- bus helpers (no event records: only the list bursts leave them)

void CImageSensorIMX414::AccessCode() {
    WriteByte(kAccessRegs[0], kAccessSequence[0]);
    WriteByte(kAccessRegs[1], kAccessSequence[1]);
    WriteWord(kAccessRegs[2], static_cast<uint16_t>(kAccessSequence[2] << 8 | kAccessSequence[3]));
}

// ---- reset and standby

void CImageSensorIMX414::HWReset() {
    if (mNvmLoaded) return;
    PowerOff();
    PowerOn();
}

uint32_t CImageSensorIMX414::Reset() {
    HWReset();
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX414::Standby(bool on) {
    if (!mStreaming) return 1;
    WriteByte(kModeSelect, on ? 0 : 1);
    return 0;
}

// ---- register lists and modes

const sCImageSensorConfig& CImageSensorIMX414::Row(int32_t mode) const {
    const sSensorConfigEntry* t = imx414cfg::ModeTable(mSecondTable);
    return t[mode >= 0 && static_cast<uint32_t>(mode) < kModes ? mode : 0].config;
}

uint32_t CImageSensorIMX414::InitSettingsSet(uint32_t list) {
    Reset();
    const unsigned build = uint32_t{mNvm[mNvmMap[4]]} << 8 | mNvm[mNvmMap[5]];
    CLogger::Print("YO ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", build, 0u, 1u, 4u,
                   static_cast<int>(list));
    if (list < kModes) {
        mSifrOn = list == 4 || list == 5 || list == 6;
        sendSensorConfig(imx414cfg::kListWrites, imx414cfg::ModeList(list));
    }
    SetHSOutputReg(mHsLevel);
    WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 0 : mAlpmEnable);
    if (mAlpmEnable != 0) {
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : kLinkRates[i]));
    }
    InputClockFreqSet();
    return 0;
}

void CImageSensorIMX414::InputClockFreqSet() {
    const sConnectivity* c = Connectivity();
    const uint32_t code = c ? c->inputClock : 0;
    if (code == 1) {
        CLogger::Print("%s IMX414: running at 12mHz\n", "InputClockFreqSet");
        WriteWord(kInputClock, 0x0C00);
        WriteByte(kPllPreDivider, 1);
    } else if (code == 2) {
        CLogger::Print("%s IMX414: running at 24mHz\n", "InputClockFreqSet");
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllPreDivider, 2);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 1282, "%s: external clock frequency not set.\n", Name());
    }
}

// The input clock from the row's divider word: 1056 MHz (top byte 1 or 2,
// else 1600 MHz) divided by byte 1, then byte 0. A mode past the table is
// refused and the active one kept.
uint32_t CImageSensorIMX414::ConfigUpdate(int16_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    const sCImageSensorConfig& m = Row(index);
    mCurrentConfig = index;
    LineLengthSet(m.minIntegration);
    mPixelClock = m.pixelClock;
    FrameLengthSet(m.frameLength);
    mLineTimeUs = static_cast<float>(mLineLength) * 1000000.0f / static_cast<float>(mPixelClock);
    const uint32_t code = uint32_t{m.link[1]} << 16 | m.link[0];
    const auto top = static_cast<uint8_t>(code >> 24), div1 = static_cast<uint8_t>(code >> 8),
               div0 = static_cast<uint8_t>(code);
    const uint32_t base = (top == 1 || top == 2) ? 1056000000u : 1600000000u;
    mInputClockHz = div1 && div0 ? base / div1 / div0 : 0;
    mGainCode = mGainCode2 = kNoCode;
    mSifrSkipRatio = IsSifrMode(index) ? 1 : 0;
    mSifrOn = IsSifrMode(index);
    return 0;
}

uint32_t CImageSensorIMX414::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) return 1;
    const sCImageSensorConfig& m = Row(index);
    InitSettingsSet(m.index);
    OutputSizeSet(m.width, m.height);
    // The link carries the mode's image stream.
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m.width;
    image.height = m.height;
    SifrSkipRatioSet(mSifrSkipRatio);
    return 0;
}

uint32_t CImageSensorIMX414::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index == -1) index = mCurrentConfig;
    if (!config || index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
    *config = Row(index);
    return 0;
}

// ---- streaming

uint32_t CImageSensorIMX414::StreamingStart() {
    mGainCode = mGainCode2 = kNoCode;
    mStreaming = true;
    if (mSyncMode == 1) {
        sendSensorConfig(imx414cfg::kMasterSyncWrites, imx414cfg::MasterSync());
    } else {
        Queue(kSyncControl, mSyncMode == 2 ? 3 : 0, 1);
    }
    Commit(0, false);
    WriteByte(kModeSelect, 1);
    if (mPendingTestPattern != kNoPattern) {
        TestPatternSet(mPendingTestPattern, true);
        mPendingTestPattern = kNoPattern;
    }
    WriteWord(kStreamFlags, 0x0101);
    return 0;
}

uint32_t CImageSensorIMX414::StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain, uint32_t exposure2,
                                            uint32_t gain2) {
    if (IsSifrMode(mCurrentConfig)) {
        ExposureWithTotalVUpdate(frameLength, mSifrSubFrameLength, exposure, exposure2);
    } else {
        ExposureWithTotalVUpdate(exposure, frameLength);
    }
    mGainCode = mGainCode2 = kNoCode;
    AnalogGainUpdate(gain & 0xFFFF, gain2 & 0xFFFF);
    WriteByte(kModeSelect, 1);
    mStreaming = true;
    return 0;
}

uint32_t CImageSensorIMX414::StreamingStop() {
    WriteByte(kModeSelect, 0);
    mStreaming = false;
    return 0;
}

// ---- information record: the base's six words, the module record, two
// halves and a word

uint32_t CImageSensorIMX414::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const uint32_t head[4] = {16, 400000, 9, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    memset(p + 18, 0, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {0x0178, 0x0100};
    const uint32_t zero = 0;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &zero, 4);
    return 0;
}
