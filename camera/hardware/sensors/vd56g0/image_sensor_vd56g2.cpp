#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g2.h"

#include <string.h>

#include <array>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_nvm.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_family_modes.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kNoLine = 0xFFFF;
const char* const kSource = "drivers/SENSOR/VD56G2/CImageSensorVD56G2";
constexpr uint16_t kTemperature = 0x005A, kFrameCounter = 0x0180, kBootCmd = 0x0200, kTempStart = 0x0201,
                   kStreamCmd = 0x0202, kStreamMode = 0x0302, kChargePump = 0x030D, kTestPattern = 0x0347,
                   kFrameLengthReg = 0x03C0, kCoarse = 0x03C2, kAnalogGain = 0x03C6, kDigitalGain = 0x03C7;
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};
constexpr uint8_t kPatternCodes[CImageSensorVD56G2::kPatterns] = {0x02, 0x04, 0x06, 0x32, 0x34, 0x36, 0x38};

constexpr vd56family::sPart kPart = {CImageSensorVD56G2::kId, 535, CImageSensorVD56G2::kLineLength,
                                     CImageSensorVD56G2::kPixelClock};

constexpr sCImageSensorConfig Row(uint16_t height, uint32_t maxRate, uint32_t frameLength, uint32_t index) {
    return vd56family::Record(kPart, height, maxRate, frameLength, index);
}
const sSensorConfigEntry kConfigs[CImageSensorVD56G2::kModes] = {
    {Row(1312, 15372, 2280, 0), nullptr, 0, "VD56G2_Configs"},
    {Row(1312, 17932, 1953, 0), nullptr, 0, "VD56G2_Configs"},
    {Row(1315, 15372, 2280, 2), nullptr, 0, "VD56G2_Configs"},
};

// The built-in blocks: the clock block as the sensor's documentation
// lists it; the certificate (1011 entries from 0x0900, a DER sequence,
// ending 0x0200 = 0x02) and the patch (2691 from 0x0F00, ending 0x0200 =
// 0x04) are this system's placeholders; the final block is 0x0200 = 0x40.
constexpr sSensorRegister kClock[7] = {{0x0240, 0x0C}, {0x0241, 0x00}, {0x0242, 0x02}, {0x0243, 0x70},
                                       {0x0247, 0x00}, {0x0248, 0x00}, {0x0200, 0x01}};
template <size_t N>
constexpr std::array<sSensorRegister, N> block(uint16_t window, uint8_t end, bool der) {
    std::array<sSensorRegister, N> a{};
    for (size_t i = 0; i + 1 < N; ++i) {
        const uint8_t v = der && i == 0 ? 0x30 : der && i == 1 ? 0x82 : static_cast<uint8_t>(i * 29 + 3);
        a[i] = {static_cast<uint16_t>(window + i), v};
    }
    a[N - 1] = {0x0200, end};
    return a;
}
constexpr auto kCert = block<1011>(0x0900, 0x02, true);
constexpr auto kPatch = block<2691>(0x0F00, 0x04, false);
constexpr sSensorRegister kFinal[1] = {{0x0200, 0x40}};

// The mode stream's first rows as the documentation gives them; the frame
// length 0x08E8 and coarse exposure follow.
constexpr sSensorRegister kMode[] = {
    {0x0300, 0x04}, {0x0301, 0xCC}, {0x0302, 0x00}, {0x0303, 0x00}, {0x0304, 0x0E}, {0x0305, 0x00}, {0x0306, 0x71},
    {0x0307, 0x2A}, {0x0308, 0x00}, {0x0309, 0x82}, {0x030A, 0x00}, {0x030B, 0xE3}, {0x0320, 0x40}, {0x0337, 0x00},
    {0x0338, 0x00}, {0x033B, 0x00}, {0x033C, 0x00}, {0x0350, 0x00}, {0x0351, 0x07}, {0x03C0, 0x08}, {0x03C1, 0xE8},
    {0x03C2, 0x00}, {0x03C3, 0xED}, {0x03C6, 0x00}, {0x03C7, 0x01}, {0x03C8, 0x00}, {0x03C9, 0x00}, {0x03CA, 0x00},
    {0x03CB, 0x04}, {0x03CC, 0x50}, {0x03CD, 0x00}, {0x03CE, 0x00}, {0x03CF, 0x05}, {0x03D0, 0x20}, {0x030D, 0x0C},
    {0x030E, 0x0C}, {0x0390, 0x11}, {0x0391, 0x00}, {0x0392, 0x00}, {0x0393, 0x01}};
static_assert(sizeof kMode / sizeof kMode[0] == 40, "the mode stream's 40 entries");

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

uint32_t LinesOf(uint32_t clocks, uint32_t lineLength, uint32_t frameLength) {
    uint32_t lines = lineLength ? static_cast<uint16_t>((clocks + lineLength / 2) / lineLength) : 0;
    const uint32_t cap =
        frameLength > CImageSensorVD56G2::kExposureMargin ? frameLength - CImageSensorVD56G2::kExposureMargin : 0;
    if (lines > cap) lines = cap;
    return lines ? lines : 1;
}

}  // namespace

void CImageSensorVD56G2::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line1, r.line7, r.line5, r.line3}) line(l, true);
    if (r.line2 != kNoLine) {
        ISP_delay(nullptr, 1);
        line(r.line2, true);
        ISP_delay(nullptr, 1);
    }
}

void CImageSensorVD56G2::PowerOffSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line2, r.line5, r.line3, r.line7, r.line1}) line(l, false);
}

void CImageSensorVD56G2::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    if (rail) mRails = *rail;
}

CImageSensorVD56G2::CImageSensorVD56G2(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel, uint16_t revisionWord)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false),
      mRevisionWord(revisionWord),
      mStreaming(false),
      mBooted(false),
      mCoarse(0),
      mStreamMode(0) {
    mNvm = new uint8_t[kNvmBytes]();
    memset(&mRails, 0xFF, sizeof mRails);
    // The host's module data as for the VD56G0: the payload's length at
    // byte 32, the payload behind the 36-byte header.
    if (module) {
        uint32_t length = 0;
        memcpy(&length, static_cast<const uint8_t*>(module) + 32, sizeof length);
        if (length) memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, length < kNvmBytes ? length : kNvmBytes);
        mNvmExternal = length != 0;
    }
    ruzMutexInit(&mBootLock);
    ConfigTableSet(kConfigs, kModes, 0);
    mVirtualChannel = channel;
    mCurrentConfig = -1;
    mPixelClock = kPixelClock;
    LineLengthSet(kLineLength);
    FrameLengthSet(kConfigs[0].config.frameLength);
    MipiFreqConfigCountSet(1);
    mPixFreqCount = 1;
    mTestPatterns = kPatterns;
    CLogger::Print("Serrel %04x\n", mRevisionWord);
}

CImageSensorVD56G2::~CImageSensorVD56G2() {
    delete[] mNvm;
    delete[] mHostBuffer;
}

uint32_t CImageSensorVD56G2::Write8(uint16_t reg, uint8_t value) {
    return mBus ? mBus->Write(mAddress, reg, value, kSMBDefaultTimeout) : 1;
}

uint32_t CImageSensorVD56G2::BootSequence(uint32_t flags) {
    if (mBus && mBus->GenerationHook()) return 1;
    ruzMutexGet(&mBootLock);
    struct {
        const sSensorRegister* list;
        uint32_t count, pauseMs;
    } blocks[] = {{kClock, 7, 20}, {kCert.data(), 1011, 40}, {kPatch.data(), 2691, 20}, {kFinal, 1, 40}};
    if (mHostBuffer) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "attempt to secure boot a non-provisioned sensor!!!\n");
        for (int s = 0; s < 3; ++s) blocks[s + 1].list = mHostList[s], blocks[s + 1].count = mHostCount[s];
    }
    for (const auto& b : blocks) {
        if (!b.list || !b.count) continue;
        sendSensorConfig(b.count, b.list);
        ISP_delay(nullptr, b.pauseMs);
    }
    if (!(flags & 1)) {
        Write8(kBootCmd, 0x80);
        ISP_delay(nullptr, 20);
        CLogger::Print("VD56G2 successfully boot up. %x\n", flags);
    }
    ruzMutexGive(&mBootLock);
    mBooted = true;
    return 1;
}

uint32_t CImageSensorVD56G2::Reset() {
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorVD56G2::Standby(bool) {
    const uint32_t r = Write8(kStreamCmd, 1);
    mStreaming = false;
    return r;
}

uint32_t CImageSensorVD56G2::StreamingStart() {
    if (!mBooted || mCurrentConfig < 0) return 1;
    if (mCoarse) WriteWord(kCoarse, mCoarse);
    const uint32_t r = Write8(kStreamMode, mStreamMode);
    if (mSyncMode == 2 || mSyncMode == 3) return r;
    const uint32_t s = Write8(kStreamCmd, 2);
    mStreaming = true;
    return s;
}

uint32_t CImageSensorVD56G2::StreamingStop() {
    Standby(true);
    mCurrentConfig = -1;
    mStreaming = false;
    mCoarse = 0;
    SetSyncMode(0);
    return 0;
}

uint32_t CImageSensorVD56G2::InitSettingsSet(uint32_t index) {
    sendSensorConfig(sizeof kMode / sizeof kMode[0], kMode);
    if (index != 2) WriteByte(0x0307, 0x0A);
    return 0;
}

uint32_t CImageSensorVD56G2::ConfigSet(int16_t index) {
    if (index < 0 || index >= static_cast<int16_t>(kModes)) return 1;
    const sCImageSensorConfig& c = kConfigs[index].config;
    mCurrentConfig = index;
    LineLengthSet(c.minIntegration);
    FrameLengthSet(c.frameLength);
    if (mBus && mBus->GenerationHook()) {
        mBooted = true;
    } else if (!mBooted) {
        BootSequence(index == 2 ? 0 : 2);
    }
    InitSettingsSet(c.index);
    return 0;
}

uint32_t CImageSensorVD56G2::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index < 0 || index >= static_cast<int16_t>(kModes) || !config) return 1;
    *config = kConfigs[index].config;
    return 0;
}

uint32_t CImageSensorVD56G2::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* c = ConfigAt(mCurrentConfig);
    if (mCurrentConfig < 0 || !c) return 0;
    if (fps256 < c->minFrameRate) fps256 = c->minFrameRate;
    if (fps256 > c->maxFrameRate) fps256 = c->maxFrameRate;
    FrameLengthSet(static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength)));
    Queue(kFrameLengthReg, mFrameLength & 0xFFFF, 2);
    return fps256;
}

uint32_t CImageSensorVD56G2::TotalVSizeSet(uint32_t frameLength) {
    if (frameLength == mFrameLength) return 0;
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorVD56G2::ExposureUpdate(uint32_t clocks) {
    mCoarse = static_cast<uint16_t>(LinesOf(clocks, mLineLength, mFrameLength));
    if (!mStreaming) return 0;
    Queue(kCoarse, mCoarse, 2);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorVD56G2::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    mCoarse = static_cast<uint16_t>(LinesOf(clocks, mLineLength, frameLength));
    if (mStreaming) Queue(kCoarse, mCoarse, 2);
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorVD56G2::SensorAnalogGainQuery(uint32_t gain) {
    if (gain < kUnity) return 0;
    const double code = 32.0 * (1.0 - 256.0 / static_cast<double>(gain));
    return code > 0 ? static_cast<uint32_t>(code) : 0;
}

uint32_t CImageSensorVD56G2::AnalogGainUpdate(uint32_t gain) {
    Queue(kAnalogGain, SensorAnalogGainQuery(gain) & 0xFF, 1);
    return Commit(eCommitGain, true);
}

uint32_t CImageSensorVD56G2::DigitalGainUpdate(uint32_t gain) {
    Queue(kDigitalGain, gain & 0xFFFF, 2);
    return Commit(eCommitDigitalGain, true);
}

void CImageSensorVD56G2::TestPatternSet(uint32_t pattern, bool on) {
    if (on) {
        if (pattern >= kPatterns) return;
        if (mStreaming) Write8(kStreamCmd, 1);
        Write8(kTestPattern, static_cast<uint8_t>(kPatternCodes[pattern] | 1));
        if (mStreaming) Write8(kStreamCmd, 2);
    } else if (mStreaming) {
        Write8(kTestPattern, 0);
    }
}

uint32_t CImageSensorVD56G2::ChargePumpFreqConfigSet(uint16_t index) {
    if (index != 0) return 1;
    if (mStreaming) {
        Queue(kChargePump, 0x0C0C, 2);
        Commit(eCommitOther, false);
    }
    mChargePump = 0;
    return 0;
}

float CImageSensorVD56G2::SensorTemperatureReadTrigger() {
    if (!mStreaming) Write8(kTempStart, 2);
    uint8_t t[2] = {};
    const uint8_t sub[2] = {kTemperature >> 8, kTemperature & 0xFF};
    if (!mBus || mBus->Read(mAddress, sub, 2, t, 2, 2) != 0) return mTemperature;
    mTemperature = static_cast<float>(static_cast<int16_t>(t[0] << 8 | t[1])) / 4.0f;
    return mTemperature;
}

uint32_t CImageSensorVD56G2::ValidateConfig() {
    uint8_t b[2] = {};
    ReadBytes(kFrameLengthReg, b, 2);
    const uint32_t length = static_cast<uint32_t>(b[0] << 8 | b[1]);
    if (length != mFrameLength) {
        CLogger::Print("VD56G2 ValidateConfig - Failed frame rate validation! (Expected:%x Actual:%x)\n", mFrameLength,
                       length);
        return 1;
    }
    ReadBytes(kCoarse, b, 2);
    const uint32_t coarse = static_cast<uint32_t>(b[0] << 8 | b[1]);
    if (coarse != mCoarse) {
        CLogger::Print("VD56G2 ValidateConfig - Failed exposure validation! (Expected:%x Actual:%x)\n", mCoarse,
                       coarse);
        return 2;
    }
    return 0;
}

uint32_t CImageSensorVD56G2::GetFrameCount() {
    uint8_t b[2] = {};
    if (ReadBytes(kFrameCounter, b, 2)) return 0;
    return static_cast<uint32_t>(b[0] << 8 | b[1]);
}

uint32_t CImageSensorVD56G2::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    memset(p, 0, 196);
    // The fixed words (the kind word 0), the module record, then the
    // closing pair and the last word 1, the module's projector.
    const uint32_t head[4] = {kAddress, kBusFrequency, kPatterns, 0};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 200000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t pair[2] = {0xFFFF, 0x02CC};
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), pair, sizeof pair);
    const uint32_t projector = 1;
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &projector, sizeof projector);
    return 0;
}

// ---- the module NVM and the host's boot sequence

namespace {
constexpr uint16_t kNvmStatus = 0x003B, kNvmWindow = 0x0400;
constexpr uint32_t kNvmChunk = 64, kNvmPolls = 200, kNvmVersion = 412, kSensorSerial = 212;
constexpr uint8_t kHostTerminators[3] = {0x02, 0x04, 0x40};  // certificate end, patch end, final block
}  // namespace

uint32_t CImageSensorVD56G2::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    auto pdpCheck = [this] {
        if ((mNvm[1015] && mNvm[1016] && mNvm[1017] && mNvm[1018]) || mDbgLevel < kDbgLevelError) return;
        RUZ_ERR(kSource, "VD56G2 invalid PDP section in NVM.\n");
    };
    if (mNvmExternal) {
        pdpCheck();
        return 0;
    }
    if (BootSequence(4) == 0) {
        mNvmLoaded = false;
        return 1;
    }
    bool ready = false;
    for (uint32_t i = 0; i < kNvmPolls && !ready; ++i) {
        if (i) ISP_delay(nullptr, 1);
        uint8_t status = 0;
        const uint8_t sub[2] = {kNvmStatus >> 8, kNvmStatus & 0xFF};
        ready = mBus && mBus->Read(mAddress, sub, 2, &status, 1, kSMBDefaultTimeout) == 0 && (status & 4);
    }
    if (!ready && mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "VD56G2 NVM read time out.\n");
    if (offset > kNvmBytes) offset = kNvmBytes;
    if (length > kNvmBytes - offset) length = kNvmBytes - offset;
    for (uint32_t p = offset; p < offset + length; p += kNvmChunk) {
        const uint32_t n = offset + length - p < kNvmChunk ? offset + length - p : kNvmChunk;
        const uint16_t reg = static_cast<uint16_t>(kNvmWindow + p);
        const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
        if (mBus) mBus->Read(mAddress, sub, 2, mNvm + p, n, kSMBDefaultTimeout);
    }
    IspTracePoint(ktrace::kSensorNvmLoadDone);
    pdpCheck();
    return 0;
}

uint32_t CImageSensorVD56G2::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    NVMDataLoadFromSensor(0, kNvmBytes);
    const uint8_t* n = mNvm;
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint8_t saved0 = m.config0;
    memset(&m, 0, sizeof m);
    m.config0 = saved0;
    char serial[sizeof m.serial + 1] = {};
    getSensorSerialNumString(serial, sizeof serial, n + 431);
    memcpy(m.serial, serial, sizeof m.serial);
    m.config1 = static_cast<uint16_t>(n[415] >> 2);  // the integrator
    m.lensId = static_cast<uint16_t>(n[422] >> 5);
    m.lensPresent = n[422] > 31;
    m.irFilterId = static_cast<uint16_t>(n[418] >> 5);
    m.irFilterPresent = n[418] > 31;
    m.cameraBuild = n[416];
    m.year = static_cast<uint16_t>(serial[3] + 1962);
    m.month = static_cast<uint16_t>(serial[4] * 10 + serial[5] - 528);  // the work week
    m.day = static_cast<uint16_t>(serial[6] - 48);                      // the day of the week
    m.nvmRevision = n[kNvmVersion];
    m.moduleId = 1;
    m.ledPresent = 1;
    m.ledId = 1;
    memcpy(m.sensorSerial, n + kSensorSerial, sizeof m.sensorSerial);
    m.sensorSerialSet = 1;
    if (info) *info = m;
    return 0;
}

uint32_t CImageSensorVD56G2::LscRevision() const { return (mNvm[kNvmVersion] & 0x0E) < 10 ? mNvm[451] : mNvm[448]; }

void CImageSensorVD56G2::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    vd56g0::LscInfo(LscRevision(), mModuleInfo.cameraBuild, columns, rows, bytes);
}

void CImageSensorVD56G2::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    const uint32_t r = LscRevision();
    CLogger::Print("CImageSensorVD56G2::%s lscRev %x\n", "PerModuleLSCGet", r);
    vd56g0::LscGrid(mNvm, r, mModuleInfo.cameraBuild, valid, table, xs, ys);
}

uint32_t CImageSensorVD56G2::SecureBootSeqSet(const void* sequence, uint32_t length) {
    if (!sequence) return 1;
    if (mHostBuffer) {
        CLogger::Print("boot sequence already uploaded.\n");
        return 1;
    }
    vd56g0::sHostBlocks h{};
    if (!vd56g0::HostSequenceParse(sequence, length, kBootCmd, kHostTerminators, Name(), &h)) return 1;
    mHostBuffer = h.buffer;
    for (int s = 0; s < 3; ++s) {
        mHostList[s] = h.list[s];
        mHostCount[s] = h.count[s];
    }
    return 0;
}
