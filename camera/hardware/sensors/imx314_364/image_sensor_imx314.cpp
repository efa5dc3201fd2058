#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"

namespace imx314 {
struct List {
    const sSensorRegister* entries;
    uint32_t count;
};
extern const List kEs1Common, kEs1Mode, kWindowA, kWindowB, kWindowC, kFullHeight, kBinned, kEs2Common;
}  // namespace imx314

namespace {

constexpr uint16_t kIdentity = 0x0000, kDie = 0xD400, kLineLengthRegister = 0x016A;

constexpr sCImageSensorConfig MakeRow(uint16_t w, uint16_t h, uint8_t binV, uint32_t maxRate, uint32_t minRate,
                                      uint32_t line, uint32_t frame, uint16_t x, uint16_t y, uint32_t list) {
    sCImageSensorConfig c{};
    c.sensorId = CImageSensorIMX314::kId;
    c.width = w;
    c.height = h;
    c.binH = 0;
    c.binV = binV;
    c.scale = 0x100;
    c.maxFrameRate = maxRate;
    c.minFrameRate = minRate;
    c.minIntegration = line;
    c.frameLength = frame;
    c.pixelClock = CImageSensorIMX3x4::kPixelClock;
    c.index = list;
    c.blackLevel = 64;
    c.settleCount = 5;
    c.laneCode = 1;
    c.readout[0] = x;
    c.readout[1] = y;
    c.link[0] = 0x0416;  // the clock-divider bytes 0x16, 0x04, 0x00, 0x01
    c.link[1] = 0x0100;
    c.pixelFormat = 1;  // RAW10
    return c;
}

const sSensorConfigEntry kEs1Configs[CImageSensorIMX314::kModes] = {
    {MakeRow(3856, 2340, 0, 7672, 297, 4608, 2532, 0, 0, 0), nullptr, 0, "IMX314_Configs"},
    {MakeRow(3120, 2336, 0, 7672, 297, 4608, 2532, 368, 2, 1), nullptr, 0, "IMX314_Configs"},
    {MakeRow(3840, 2160, 0, 7672, 289, 4736, 2532, 8, 44, 2), nullptr, 0, "IMX314_Configs"},
    {MakeRow(3088, 2320, 0, 7672, 296, 4616, 2528, 384, 10, 3), nullptr, 0, "IMX314_Configs"},
    {MakeRow(3088, 1170, 1, 15344, 296, 4616, 1264, 384, 10, 4), nullptr, 0, "IMX314_Configs"},
};
const sSensorConfigEntry kEs2Configs[CImageSensorIMX314::kModes] = {
    {MakeRow(3856, 2340, 0, 7672, 296, 4616, 2528, 0, 0, 0), nullptr, 0, "IMX314_ES2_Configs"},
    {MakeRow(3120, 2336, 0, 7672, 296, 4616, 2528, 368, 2, 1), nullptr, 0, "IMX314_ES2_Configs"},
    {MakeRow(3840, 2160, 0, 7672, 296, 4616, 2528, 8, 44, 2), nullptr, 0, "IMX314_ES2_Configs"},
    {MakeRow(3088, 2320, 0, 7672, 296, 4616, 2528, 384, 10, 3), nullptr, 0, "IMX314_ES2_Configs"},
    {MakeRow(3856, 1170, 1, 15344, 296, 4616, 1264, 8, 44, 4), nullptr, 0, "IMX314_ES2_Configs"},
};

constexpr CImageSensorIMX3x4::Crop kCropsEs1[7] = {
    {0, 3855, 0, 2339, 0, 0},   {368, 3855, 0, 2339, 0, 0}, {8, 3855, 88, 2255, 0, 0}, {0, 3855, 0, 2339, 0, 0},
    {368, 3855, 0, 2339, 0, 0}, {0, 3855, 84, 2257, 0, 0},  {0, 3855, 0, 2339, 0, 0}};
constexpr CImageSensorIMX3x4::Crop kCropsEs2[5] = {{0, 3855, 0, 2339, 0, 0},
                                                   {368, 3855, 0, 2339, 0, 2},
                                                   {8, 3855, 88, 2255, 0, 0},
                                                   {384, 3855, 0, 2331, 0, 10},
                                                   {0, 3855, 0, 2339, 0, 0}};

// RAW10's link rates (divider 12; at the 12 MHz input the multiplier is
// the rate in MHz); RAW12 and RAW14 have one setting each.
constexpr uint16_t kRaw10Multipliers[CImageSensorIMX314::kLinkRates] = {
    1555, 1546, 1552, 1584, 1585, 1586, 1588, 1590, 1591, 1592, 1593, 1543, 1582, 1570, 1569, 1532, 1545};
constexpr CImageSensorIMX3x4::Pll kRaw12Pll = {11, 1464};
struct Pump {
    uint32_t divider, hz;
};
constexpr Pump kPumpTable[CImageSensorIMX314::kPumps] = {{5, 24979591}, {6, 21857142}};

uint32_t ModuleWord(const void* module, uint32_t i) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + 4 * i, sizeof v);
    return v;
}

bool ReadId(CSMBusController* bus, uint16_t reg, uint8_t (&id)[2]) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    const uint32_t before = bus->ErrorCountGet();
    const uint32_t err = bus->Read(CImageSensorIMX3x4::kAddress, sub, 2, id, 2, kSMBDefaultTimeout);
    // An absent part is no bus fault.
    if (err != 0 && bus->ErrorCountGet() > before) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
    return err == 0;
}

void WriteAccessCode(CSMBusController* bus) {
    bus->Write(CImageSensorIMX3x4::kAddress, 0x30EB, uint8_t{0x05}, kSMBDefaultTimeout);
    bus->Write(CImageSensorIMX3x4::kAddress, 0x30EB, uint8_t{0x0C}, kSMBDefaultTimeout);
    bus->Write(CImageSensorIMX3x4::kAddress, 0x300A, uint16_t{0xFFFF}, kSMBDefaultTimeout);
}

}  // namespace

// ---- probes and construction

CImageSensorIMX314* CImageSensorIMX314::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t) {
    if (module) {
        const uint32_t id = ModuleWord(module, 0);
        if (id != 0 && id != kId) return nullptr;
    }
    if (!bus) return nullptr;
    uint8_t id[2] = {};
    if (!ReadId(bus, kIdentity, id) || id[0] != 0x03 || id[1] != 0x14) return nullptr;
    ISP_delay(nullptr, 4);
    WriteAccessCode(bus);
    uint8_t die[2] = {};
    if (!ReadId(bus, kDie, die) || (die[0] == 0x03 && die[1] == 0x54)) return nullptr;
    return new CImageSensorIMX314(name, parent, bus, module, false);
}

CImageSensor* CImageSensorIMX314::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    return IsAttached(bus, name, parent, SensorModuleRecord(slot), 0);
}

CImageSensorIMX314* CImageSensorIMX314::IsFakeAttached(CSMBusController*, const char* name, CObject* parent,
                                                       const void* module, uint8_t, uint32_t sensorId) {
    if (sensorId != kId || !module || ModuleWord(module, 1) == 0) return nullptr;
    const uint32_t id = ModuleWord(module, 0);
    if (id != 0 && id != kId) return nullptr;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    return new CImageSensorIMX314(name, parent, sc ? sc->DummyInstanceGet() : nullptr, module, true);
}

// The host's module record carries the NVM image: its size at byte 32,
// the image from byte 36, taken up to the NVM's size.
CImageSensorIMX314::CImageSensorIMX314(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       bool fake)
    : CImageSensorIMX3x4(name, parent, bus, module, fake),
      mNvm{},
      mNvmLoaded(false),
      mExternalNvm(false),
      mNvmMap{},
      mChipVersion(0),
      mDefects{},
      mTableBuffer(nullptr),
      mDefectTable(nullptr),
      mSerialText{},
      mOpticalCentre{} {
    SelectTable();
    MipiFreqConfigCountSet(kLinkRates);
    mChargePump = 0;
    if (module) {
        uint32_t size = 0;
        memcpy(&size, static_cast<const uint8_t*>(module) + 32, sizeof size);
        memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, size < kNvmSize ? size : kNvmSize);
        mExternalNvm = size != 0;
    }
    ModuleDataSet(mNvm, kNvmSize);
}

CImageSensorIMX314::~CImageSensorIMX314() { delete[] mTableBuffer; }

// ---- modes

void CImageSensorIMX314::SelectTable() {
    ConfigTableSet(Es1() ? kEs1Configs : kEs2Configs, kModes, Es1() ? 0x000203 : 0x020100);
}

const sCImageSensorConfig* CImageSensorIMX314::Row(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= kModes) return nullptr;
    return &(Es1() ? kEs1Configs : kEs2Configs)[index].config;
}

uint32_t CImageSensorIMX314::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* row = Row(index);
    if (!row) return 1;
    mCurrentConfig = index;
    LineLengthSet(row->minIntegration);
    mPixelClock = row->pixelClock;
    FrameLengthSet(row->frameLength);
    // The input clock from the clock-divider word's bytes b0, b1 and b3.
    const uint32_t b0 = row->link[0] & 0xFF, b1 = row->link[0] >> 8, b3 = row->link[1] >> 8;
    const uint32_t base = b3 == 1 || b3 == 2 ? 1056000000u : 1600000000u;
    mInputClock = b0 && b1 ? base / b1 / b0 : 0;
    mLastGainCode = kNoGainCode;
    return 0;
}

uint32_t CImageSensorIMX314::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/IMX314/CImageSensorIMX314", "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    const sCImageSensorConfig* row = Row(index);
    InitSettingsSet(row->index);
    OutputSizeSet(row->width, row->height);
    return 0;
}

uint32_t CImageSensorIMX314::InitSettingsSet(uint32_t list) {
    WriteByte(0x0103, 1);
    ISP_delay(nullptr, 10);
    AccessCode();
    const uint32_t build = uint32_t{NvmByMap(4)} << 8 | NvmByMap(5);
    if (Es1())
        CLogger::Print("NH ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", build, 0, 2, 3,
                       static_cast<int>(list));
    else
        CLogger::Print("NH ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", build, 2, 1, 0,
                       static_cast<int>(list));
    using namespace imx314;
    auto send = [this](const List& l) { sendSensorConfig(l.count, l.entries); };
    send(Es1() ? kEs1Common : kEs2Common);
    const List* windows[3] = {&kWindowA, &kWindowB, &kWindowC};
    if (list <= 3) {
        send(Es1() ? kEs1Mode : kFullHeight);
        if (list >= 1) send(*windows[list - 1]);
    } else if (list == 4) {
        send(kFullHeight);
        send(kBinned);
        // ES1's binned mode has no mode list: after the reset its line
        // length would be the part's own, not the row's the driver times
        // its exposure and frames by (a part reading 0 there sends none).
        if (Es1()) WriteWord(kLineLengthRegister, static_cast<uint16_t>(kEs1Configs[4].config.minIntegration));
    }
    if (!Es1()) {
        const uint8_t pump = static_cast<uint8_t>(kPumpTable[mChargePump < kPumps ? mChargePump : 0].divider);
        WriteByte(0x4531, pump);
        WriteByte(0x452D, pump);
        if (NvmByMap(3) == 10) {
            WriteByte(0x4D10, 8);
            WriteByte(0x4E8D, 8);
        }
    }
    const Pll p = PllOf(mMipiCurrent);
    if (p.divider) WritePll(p);
    return 0;
}

// ---- link rate and charge pump

// The rate of the current mode's RAW format (each row of the ES1 table is
// RAW10, the format the link tables key on).
CImageSensorIMX3x4::Pll CImageSensorIMX314::PllOf(uint32_t index) const {
    const uint32_t format =
        kEs1Configs[mCurrentConfig >= 0 && mCurrentConfig < 5 ? mCurrentConfig : 0].config.pixelFormat;
    if (format == 1) return index < kLinkRates ? Pll{12, kRaw10Multipliers[index]} : Pll{0, 0};
    if (format == 2 || format == 3) return kRaw12Pll;
    return {0, 0};
}

uint32_t CImageSensorIMX314::MipiFreqOf(uint32_t index) const {
    const Pll p = PllOf(index);
    return p.divider ? static_cast<uint32_t>(uint64_t{mInputClock} * p.multiplier / p.divider) : 0;
}

uint32_t CImageSensorIMX314::ChargePumpFreqOf(uint32_t index) { return index < kPumps ? kPumpTable[index].hz : 0; }

uint32_t CImageSensorIMX314::ChargePumpFreqConfigSet(uint16_t index) {
    if (index >= kPumps) return 1;
    mChargePump = index;
    if (!mStreaming) return 0;  // an ES2 part takes it at the next start-up list
    Queue(0x452D, kPumpTable[index].divider, 1);
    Queue(0x4531, kPumpTable[index].divider, 1);
    return Commit(0, false);
}

// ---- crops and patterns

const CImageSensorIMX3x4::Crop* CImageSensorIMX314::CropTable(uint32_t* count) const {
    *count = Es1() ? 7 : 5;
    return Es1() ? kCropsEs1 : kCropsEs2;
}

void CImageSensorIMX314::TestPatternWindow() {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    WriteWord(0x0624, 3856);
    WriteWord(0x0626, row ? row->height : 0);
    if (mRevision <= 1) {
        AccessCode();
        WriteByte(0xD589, 25);
    }
}
