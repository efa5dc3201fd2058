#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace imx303 {
struct List {
    const sSensorRegister* entries;
    uint32_t count;
};
// The common lists, the mode lists of both revisions and revision 1's tail.
extern const List kCommonEs1, kCommonLater, kTailEs1, kModesEs1[7], kModesLater[8];
}  // namespace imx303

CImageSensorIMX303* CImageSensorIMX303::instance = nullptr;

namespace {

constexpr uint32_t kModuleSensorId = 0x303;
constexpr uint32_t kOisBytes = 436, kApsBytes = 1640, kDistBytes = 1768;

struct RowTiming {
    uint32_t minRate, line, frame, clock;
};
struct RowShape {
    uint16_t w, h;
    uint8_t bin;
    uint32_t maxRate, maxRateLater;
    uint16_t x, y;
};
constexpr RowShape kShapes[CImageSensorIMX303::kModes] = {
    {4096, 3072, 0, 7672, 7672, 0, 0},     {4032, 3024, 0, 7672, 7672, 32, 24}, {4096, 2304, 0, 15344, 15344, 0, 384},
    {2048, 1152, 1, 61363, 61363, 0, 384}, {4032, 3024, 0, 7672, 7672, 32, 24}, {2048, 1152, 1, 30689, 30689, 0, 384},
    {4032, 3024, 0, 14336, 15104, 32, 24}, {4032, 3024, 0, 7672, 7672, 32, 24}};
constexpr RowTiming kTimingEs1[CImageSensorIMX303::kModes] = {
    {710, 4416, 6048, 801600000},  {710, 4416, 6048, 801600000}, {710, 4416, 3024, 801600000},
    {1350, 2320, 1440, 801600000}, {441, 7104, 3760, 801600000}, {710, 4416, 1520, 805478400},
    {710, 4416, 3248, 801600000},  {710, 4416, 6048, 801600000}};
// The later part's mode 4 keeps revision 1's line length at twice the
// clock: 7530 lines hold it to its 29.97 frames a second (3760 ran 60).
constexpr RowTiming kTimingLater[CImageSensorIMX303::kModes] = {
    {748, 8376, 6384, 1603200000},  {748, 8376, 6384, 1603200000}, {748, 8376, 3192, 1603200000},
    {1414, 4432, 1504, 1603200000}, {882, 7104, 7530, 1603200000}, {748, 8376, 1592, 1600151040},
    {748, 8376, 3248, 1603200000},  {748, 8376, 3192, 1603200000}};

constexpr sCImageSensorConfig MakeRow(uint32_t i, bool later) {
    const RowShape& s = kShapes[i];
    const RowTiming& t = later ? kTimingLater[i] : kTimingEs1[i];
    sCImageSensorConfig c{};
    c.sensorId = CImageSensorIMX303::kId;
    c.width = s.w;
    c.height = s.h;
    c.binH = s.bin;
    c.binV = s.bin;
    c.scale = 0x100;
    c.maxFrameRate = later ? s.maxRateLater : s.maxRate;
    c.minFrameRate = t.minRate;
    c.minIntegration = t.line;
    c.frameLength = t.frame;
    c.pixelClock = t.clock;
    c.index = i;
    c.blackLevel = 64;
    c.settleCount = 5;
    c.laneCode = 1;
    c.readout[0] = s.x;
    c.readout[1] = s.y;
    c.link[0] = 0x0416;  // the flash clock code 0x01000416
    c.link[1] = 0x0100;
    c.pixelFormat = 1;
    return c;
}

#define ROWS(later)                                                                                               \
    {                                                                                                             \
        {MakeRow(0, later), nullptr, 0, "IMX303_Configs"}, {MakeRow(1, later), nullptr, 0, "IMX303_Configs"},     \
            {MakeRow(2, later), nullptr, 0, "IMX303_Configs"}, {MakeRow(3, later), nullptr, 0, "IMX303_Configs"}, \
            {MakeRow(4, later), nullptr, 0, "IMX303_Configs"}, {MakeRow(5, later), nullptr, 0, "IMX303_Configs"}, \
            {MakeRow(6, later), nullptr, 0, "IMX303_Configs"}, {                                                  \
            MakeRow(7, later), nullptr, 0, "IMX303_Configs"                                                       \
        }                                                                                                         \
    }
const sSensorConfigEntry kRowsEs1[CImageSensorIMX303::kModes] = ROWS(false);
const sSensorConfigEntry kRowsLater[CImageSensorIMX303::kModes] = ROWS(true);
#undef ROWS

using W = CImageSensorIMX303::Window;
constexpr W kFull{0, 4095, 0, 3071, 0, 0}, kInner{32, 4063, 24, 3047, 0, 0}, kWide{0, 4095, 384, 2687, 0, 0},
    kInnerLater{32, 4095, 24, 3047, 0, 0};
constexpr W kWindowsEs1[7] = {kFull, kInner, kWide, kWide, kInner, kWide, kInner};
constexpr W kWindowsLater[9] = {kFull, kInner, kWide, kWide, kInnerLater, kWide, kInnerLater, kInnerLater, kInnerLater};

uint32_t ModuleWord(const void* module, uint32_t i) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + 4 * i, sizeof v);
    return v;
}

}  // namespace

// ---- probes and construction

CImageSensorIMX303* CImageSensorIMX303::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t) {
    if (module) {
        const uint32_t id = ModuleWord(module, 0);
        if (id != 0 && id != kModuleSensorId) return nullptr;
    }
    if (!bus) return nullptr;
    const uint8_t sub[2] = {0, 0};
    uint8_t id[2] = {};
    const uint32_t before = bus->ErrorCountGet();
    if (bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) != 0) {
        CLogger::Print("IMX303 sensor id reg - i2c read failed\n");
        if (bus->ErrorCountGet() > before) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return nullptr;
    }
    if (id[0] != 0x03 || id[1] != 0x03) return nullptr;
    return new CImageSensorIMX303(name, parent, bus, module, false);
}

CImageSensor* CImageSensorIMX303::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    return IsAttached(bus, name, parent, SensorModuleRecord(slot), SensorModuleConfig(slot));
}

CImageSensorIMX303* CImageSensorIMX303::IsFakeAttached(CSMBusController*, const char* name, CObject* parent,
                                                       const void* module, uint8_t, uint32_t sensorId) {
    if (!module || sensorId != kId || ModuleWord(module, 1) == 0) return nullptr;
    const uint32_t id = ModuleWord(module, 0);
    if (id != 0 && id != kModuleSensorId) return nullptr;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    auto* s = new CImageSensorIMX303(name, parent, sc ? sc->DummyInstanceGet() : nullptr, module, true);
    if (s) s->ModuleInfoGet(nullptr);
    return s;
}

// The host's module record carries the NVM image: its size at byte 32,
// the image from byte 36, taken up to the NVM's size.
CImageSensorIMX303::CImageSensorIMX303(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       bool fake)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, fake),
      mRevision(0),
      mRevision2(0),
      mRegisterValues(new uint16_t[kModes * kValues]()),
      mLastGainCode(kNoValue),
      mSifrWindowStart(kNoValue),
      mSifrWindowEnd(kNoValue),
      mThumbH(16),
      mThumbV(12),
      mSifrOn(false),
      mStreaming(false),
      mTemperatureForce(false),
      mReadoutHeight(0),
      mSecondIntegration(0),
      mHdrRatioRequest(2048),
      mSyncOffset(40),
      mBinningFactor(1),
      mHsOutputLevel(400),
      mLpdpControl(0x200),
      mLpdpWakeLines(24),
      mLpdpWakeTime(62),
      mLpdpTimer1(1000),
      mLpdpTimer2(1000),
      mLinkRateApply(1),
      mAlpmEnable(1),
      mLinkOverride(0),
      mAgileSteps(0),
      mLpdpLineTime(0),
      mTestPattern(0),
      mNvm{},
      mOisRecord(new uint8_t[kOisBytes]()),
      mApsRecord(new uint8_t[kApsBytes]()),
      mDistRecord(new uint8_t[kDistBytes]()),
      mExternalNvm(false),
      mDefects{},
      mTableBuffer(nullptr),
      mDefectTable(nullptr),
      mSerialText{},
      mOpticalCentre{} {
    LineLengthSet(4096);
    FrameLengthSet(3072);
    mHdrRatio = 2048;
    mTestPatterns = kPatterns;
    mCurrentConfig = 0;
    ConfigTableSet(kRowsLater, kModes, 0);
    MipiFreqConfigCountSet(kLinkRates);
    mPixFreqCount = 1;
    mStreamInfo.type[0].enable = 0;
    mStreamInfo.type[1] = {0, 11, 0, 0, 0, nullptr, 0};
    mStreamInfo.type[2] = {0, 15, 0, 0, 0, nullptr, 0};
    if (module) {
        uint32_t size = 0;
        memcpy(&size, static_cast<const uint8_t*>(module) + 32, sizeof size);
        memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, size < kNvmBytes ? size : kNvmBytes);
        mExternalNvm = size != 0;
    }
    ModuleDataSet(mNvm, kNvmBytes);
    instance = this;
}

CImageSensorIMX303::~CImageSensorIMX303() {
    delete[] mRegisterValues;
    delete[] mOisRecord;
    delete[] mApsRecord;
    delete[] mDistRecord;
    delete[] mTableBuffer;
    if (instance == this) instance = nullptr;
}

void CImageSensorIMX303::SelectTable() { ConfigTableSet(Es1() ? kRowsEs1 : kRowsLater, kModes, 0); }

// ---- reset, standby, streaming

void CImageSensorIMX303::AccessSequence(bool secondLevel) {
    WriteByte(0x30EB, 0x05);
    WriteByte(0x30EB, 0x0C);
    WriteByte(0x300A, 0xFF);
    WriteByte(0x300B, 0xFF);
    if (secondLevel) {
        WriteByte(0x30EB, 0x05);
        WriteByte(0x30EB, 0x09);
    }
}

uint32_t CImageSensorIMX303::Reset() {
    WriteByte(sensorlink::kEnable, 0);
    WriteByte(sensorlink::kReset, 0);
    WriteByte(0x0103, 1);
    ZIV_scheduler_pause(2000);
    WriteByte(0x0103, 0);
    ZIV_scheduler_pause(2000);
    AccessSequence(false);
    return 0;
}

uint32_t CImageSensorIMX303::Standby(bool) {
    WriteByte(0xD540, 1);
    WriteByte(sensorlink::kEnable, 0);
    WriteByte(sensorlink::kReset, 0);
    return 0;
}

uint32_t CImageSensorIMX303::StreamingStart() {
    WriteByte(0x0100, 1);
    mStreaming = true;
    return 0;
}

uint32_t CImageSensorIMX303::StreamingStart(uint32_t frameLength, uint32_t integration, uint32_t analogGain) {
    ExposureWithTotalVUpdate(integration, frameLength);
    AnalogGainUpdate(analogGain & 0xFFFF);
    return StreamingStart();
}

// The link goes down (0x0100 is not written), then a frame and an output
// height of lines pass.
uint32_t CImageSensorIMX303::StreamingStop() {
    WriteByte(0xD540, 1);
    WriteByte(sensorlink::kEnable, 0);
    WriteByte(sensorlink::kReset, 0);
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    const uint64_t lines = uint64_t{mFrameLength} + (row ? row->height : 0);
    const uint64_t ms = mPixelClock ? lines * mLineLength * 1000 / mPixelClock + 1 : 1;
    ZIV_scheduler_pause(static_cast<int64_t>(ms * 1000));
    mLastGainCode = kNoValue;
    mStreaming = false;
    return 0;
}

void CImageSensorIMX303::MultiDeviceSyncConfig() {
    const bool master = mSyncMode == 1;
    Queue(0x0108, mSyncMode == 2 ? 3 : master ? 2 : 0, 1);
    Queue(0x0109, master ? 1 : 0, 1);
    Queue(0x0151, master ? mSyncOffset : 0, 3);
    Queue(0x4125, master ? 1 : 0, 1);
    if (mSyncMode != 2) Queue(0x4126, master ? 14 : 15, 1);
    Commit(0, false);
}

// ---- register lists and modes

uint32_t CImageSensorIMX303::InitSettingsSet(uint32_t index) {
    using namespace imx303;
    Reset();
    if (Es1()) {
        sendSensorConfig(kCommonEs1.count, kCommonEs1.entries);
    } else {
        UpdateLpdpOutPatch();
        sendSensorConfig(kCommonLater.count, kCommonLater.entries);
    }
    mLpdpControl = 0x210;
    mLpdpWakeTime = 62;
    mLpdpTimer1 = mLpdpTimer2 = 1000;
    mLpdpWakeLines = 24;
    mLinkRateApply = 1;
    mAlpmEnable = 1;
    if (Es1()) {
        uint32_t list = index;
        if (index == 7) {
            CLogger::Print("IMX303 SIFR-S mode not supported with ES1 Revision sensors\n");
            list = 1;
        }
        if (index == 3) mLpdpWakeLines = 44;
        if (index == 4) mLpdpWakeLines = 16;
        if (list < 7) sendSensorConfig(kModesEs1[list].count, kModesEs1[list].entries);
        sendSensorConfig(kTailEs1.count, kTailEs1.entries);
    } else if (index < kModes) {
        sendSensorConfig(kModesLater[index].count, kModesLater[index].entries);
    }
    MipiFreqConfigSet(mMipiCurrent);
    WriteWord(sensorlink::kRate, LinkCode(mMipiCurrent));
    uint8_t b[3] = {};
    if (ReadBytes(0x018D, b, 3) == 0) mSecondIntegration = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t end[2] = {}, start[2] = {};
    ReadBytes(0x0162, end, 2);
    ReadBytes(0x0160, start, 2);
    mReadoutHeight = static_cast<uint32_t>((end[0] << 8 | end[1]) - (start[0] << 8 | start[1]) + 1);
    return 0;
}

const sCImageSensorConfig* CImageSensorIMX303::Row(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= kModes) return nullptr;
    return &(Es1() ? kRowsEs1 : kRowsLater)[index].config;
}

const CImageSensorIMX303::Window* CImageSensorIMX303::WindowOf(int32_t index) const {
    const uint32_t rows = Es1() ? 7 : 9;
    if (index < 0 || static_cast<uint32_t>(index) >= rows) return nullptr;
    return &(Es1() ? kWindowsEs1 : kWindowsLater)[index];
}

uint32_t CImageSensorIMX303::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* row = Row(index);
    if (!row) return 1;
    mCurrentConfig = index;
    LineLengthSet(row->minIntegration);
    mPixelClock = row->pixelClock;
    FrameLengthSet(row->frameLength);
    const uint32_t b0 = row->link[0] & 0xFF, b1 = row->link[0] >> 8, top = row->link[1] >> 8;
    const uint32_t base = top == 1 || top == 2 ? 1056000000u : 1600000000u;
    mInputClock = b0 && b1 ? base / b1 / b0 : 0;
    mLastGainCode = kNoValue;
    mSifrWindowStart = mSifrWindowEnd = kNoValue;
    return 0;
}

uint32_t CImageSensorIMX303::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303", "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    const sCImageSensorConfig* row = Row(index);
    InitSettingsSet(row->index);
    OwnFrameLengthWrite(*row);
    OutputSizeSet(row->width, row->height);
    mStreamInfo.type[0].enable = 1;
    mStreamInfo.type[0].width = row->width;
    mStreamInfo.type[0].height = row->height;
    mSifrOn = index == 4 || (index == 7 && !Es1());
    mStreamInfo.type[1].enable = mSifrOn;
    mStreamInfo.type[2].enable = mSifrOn;
    ThumbnailSet(mThumbH, mThumbV);
    // The line time in flash-clock periods, rounded up.
    const uint64_t clocks = uint64_t{mLineLength} * mInputClock;
    WriteByte(0x0347, static_cast<uint8_t>(mPixelClock ? (clocks + mPixelClock - 1) / mPixelClock : 0));
    MultiDeviceSyncConfig();
    return 0;
}

// A later part's list whose frame length is not the one its mode runs
// (mode 7's SIFR-S list 3192 lines, where the part takes at least 6384 as
// every later frame-length write gives it) would hold it until the
// exposure's first write; the part takes the mode's before its first frame.
void CImageSensorIMX303::OwnFrameLengthWrite(const sCImageSensorConfig& row) {
    if (Es1() || row.index >= kModes) return;
    const uint32_t lines = SifrS() && row.frameLength < kSifrSLines ? kSifrSLines : row.frameLength;
    const sSensorRegisterQuery q[2] = {{0x0156, 0}, {0x0157, 0}};
    uint8_t b[2] = {};
    const imx303::List& list = imx303::kModesLater[row.index];
    RegisterListSearch(q, 2, list.entries, list.count, b, true);
    if ((uint32_t{b[0]} << 8 | b[1]) != lines) WriteWord(0x0156, static_cast<uint16_t>(lines));
}

uint32_t CImageSensorIMX303::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    const sCImageSensorConfig* row = Row(index);
    if (!row || !config) return 1;
    *config = *row;
    return 0;
}

uint32_t CImageSensorIMX303::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(0x0178, width);
    WriteWord(0x017A, height);
    return 0;
}

uint32_t CImageSensorIMX303::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(0x015C, x);
    WriteWord(0x0164, y);
    return 0;
}

void CImageSensorIMX303::GetRegisterValues(uint16_t* out) const {
    using namespace imx303;
    static constexpr sSensorRegisterQuery kQueries[2 * kValues] = {
        {0x0174, 0},    {0x0175, 0}, {0x0176, 0}, {0x0177, 0},    {0x015C, 0},    {0x015D, 0},    {0x015E, 0x0F},
        {0x015F, 0xFF}, {0x0160, 0}, {0x0161, 0}, {0x0162, 0x0B}, {0x0163, 0xFF}, {0x0178, 0x10}, {0x0179, 0},
        {0x017A, 0x0C}, {0x017B, 0}, {0x0164, 0}, {0x0165, 0},    {0x0166, 0x0B}, {0x0167, 0xFF}};
    if (!out) return;
    const List& common = Es1() ? kCommonEs1 : kCommonLater;
    for (uint32_t m = 0; m < kModes; ++m) {
        uint8_t bytes[2 * kValues] = {};
        RegisterListSearch(kQueries, 2 * kValues, common.entries, common.count, bytes, true);
        const List& mode = Es1() ? kModesEs1[m == 7 ? 4 : m] : kModesLater[m];
        RegisterListSearch(kQueries, 2 * kValues, mode.entries, mode.count, bytes, false);
        for (uint32_t v = 0; v < kValues; ++v)
            out[m * kValues + v] = static_cast<uint16_t>(bytes[2 * v] << 8 | bytes[2 * v + 1]);
    }
}

// ---- thumbnails

void CImageSensorIMX303::ThumbnailSet(uint32_t divH, uint32_t divV) {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    if (!row || !divH || !divV) return;
    mThumbH = static_cast<uint8_t>(divH);
    mThumbV = static_cast<uint8_t>(divV);
    const uint32_t w = row->width / divH, h = row->height / divV;
    for (uint32_t t : {1u, 2u}) {
        mStreamInfo.type[t].size = 2 * (w & ~1u) * (h & ~1u);
        mStreamInfo.type[t].width = w / 2;
        mStreamInfo.type[t].height = h / 2;
    }
    Queue(0x01D1, divH * 256 + divV, 2);
    Queue(0x01DD, divH * 256 + divV, 2);
    Commit(0, true);
}

void CImageSensorIMX303::ThumbnailGet(uint32_t* divH, uint32_t* divV) const {
    if (divH) *divH = mThumbH;
    if (divV) *divV = mThumbV;
}

void CImageSensorIMX303::ThumbnailGet(uint32_t, uint32_t* divH, uint32_t* divV, uint32_t* width,
                                      uint32_t* height) const {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    ThumbnailGet(divH, divV);
    if (width) *width = row ? row->width / mThumbH / 2 : 0;
    if (height) *height = row ? row->height / mThumbV / 2 : 0;
}

uint32_t CImageSensorIMX303::ThumbnailEnable(uint32_t type, bool on) {
    if (type >= sSensorStreamInfo::kTypes) return 1;
    mStreamInfo.type[type].enable = on;
    if (type == 1) Queue(0x01D0, on, 1);
    if (type == 2) Queue(0x01DC, on, 1);
    return Commit(0, true);
}

uint32_t CImageSensorIMX303::NonImageDataMaxSizeGet(uint32_t type) const {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    if (!row || !(type == 4 || (type == 7 && !Es1()))) return 0;
    return ((row->width / mThumbH) & ~1u) * ((row->height / mThumbV) & ~1u) * 4;
}

// ---- queries

uint32_t CImageSensorIMX303::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    memset(p, 0, 24 + sizeof(sCImageSensorModuleInfo) + 4);
    const uint32_t head[4] = {kAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(mModuleInfo.serial, mSerialText, sizeof mModuleInfo.serial);
    memcpy(p + 24, &mModuleInfo, sizeof mModuleInfo);
    const uint16_t tail[2] = {376, 312};
    memcpy(p + 24 + sizeof mModuleInfo, tail, sizeof tail);
    return 0;
}

void CImageSensorIMX303::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const {
    if (a) *a = 1;
    if (b) *b = 1;
    if (type) *type = 0;
    if (d) *d = 0;
}

uint32_t CImageSensorIMX303::PixFreqGet() const {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    return row ? row->pixelClock : 0;
}

uint32_t CImageSensorIMX303::BinningModeSupportGet(int32_t config, uint32_t* out) const {
    const sCImageSensorConfig* row = Row(config);
    if (!out) return 1;
    *out = row && (row->binH || row->binV) ? 3 : 0;
    return row ? 0 : 1;
}

void CImageSensorIMX303::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const Window* w = WindowOf(mCurrentConfig);
    if (x) *x = w ? w->cropX : 0;
    if (y) *y = w ? w->cropY : 0;
    if (!w && mDbgLevel >= kDbgLevelError)
        RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303", "Sensor readout info not available (confg = %d)!",
                static_cast<int>(mCurrentConfig));
}

int CImageSensorIMX303::DbgLevelSet(int level) {
    if (level == 190 || level == 191) {
        mSyncMode = level == 190 ? 1 : 0;
        CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", static_cast<int>(mSyncMode));
        return mDbgLevel;
    }
    if (level >= 100 && level <= 104) {  // the calibration prints, the level kept
        if (level == 100) ShowDistortionData();
        if (level == 104) ShowApsData();
        return mDbgLevel;
    }
    return CImageSensor::DbgLevelSet(level);
}
