/*
 * Powers, probes and configures a sensor with a single mode. Probe turns a channel into a slot,
 * and IsAttached maps that slot's power rails, checks the module record, accepts the part by
 * project id or by an identity read between power-up and power-down, and hands the rails to the
 * new object. PowerOn and PowerOff work from that stored copy. For a mode change, ConfigUpdate
 * takes the mode into driver state first and InitSettingsSet then loads the registers, so the part
 * must be powered by then.
 */
#include "camera/hardware/sensors/imx314_364/image_sensor_imx364.h"

#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"

namespace imx364 {
extern const sSensorRegister* const kStartList;
extern const uint32_t kStartListCount;
extern const sSensorRegister kRaw12List[];
extern const uint32_t kRaw12ListCount;
}  // namespace imx364

namespace {

constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint32_t kShutdownHighPlatform = 0xF5;

void line(uint16_t index, bool on) {
    // A rail record filled with 0xFF bytes reads as kNoLine in each line, so a line the power
    // script does not map is skipped here.
    if (index != kNoLine) BoardGpioSet(index, on);
}

// The level that holds the part in shutdown.
bool ShutdownLevel() { return FW_platformID == kShutdownHighPlatform; }

constexpr sCImageSensorConfig MakeRow() {
    sCImageSensorConfig c{};
    c.sensorId = CImageSensorIMX364::kId;
    c.width = 1920;
    c.height = 1080;
    c.scale = 0x100;
    // Rates are in 1/256 frame a second: 15344 / 256 is 59.94.
    c.maxFrameRate = CImageSensorIMX364::kMaxRate;
    c.minFrameRate = CImageSensorIMX364::kMinRate;
    c.minIntegration = CImageSensorIMX364::kLineLength;
    c.frameLength = CImageSensorIMX364::kFrameLength;
    c.pixelClock = CImageSensorIMX3x4::kPixelClock;
    c.index = 0;
    c.blackLevel = 256;
    c.settleCount = 33;
    c.laneCode = 1;
    c.readout[0] = 0;
    c.readout[1] = 2;
    c.link[0] = 0x0416;  // the clock-divider bytes 0x16, 0x04, 0x00, 0x01
    c.link[1] = 0x0100;
    c.pixelFormat = 2;  // RAW12
    return c;
}

const sSensorConfigEntry kConfigs[1] = {{MakeRow(), nullptr, 0, "IMX364_Configs"}};

// The IMX364 keeps its own copy of both crop tables; it never reads a
// revision, so the seven-entry one answers.
constexpr CImageSensorIMX3x4::Crop kCropsEs1[7] = {
    {0, 3855, 0, 2339, 0, 0},   {368, 3855, 0, 2339, 0, 0}, {8, 3855, 88, 2255, 0, 0}, {0, 3855, 0, 2339, 0, 0},
    {368, 3855, 0, 2339, 0, 0}, {0, 3855, 84, 2257, 0, 0},  {0, 3855, 0, 2339, 0, 0}};
constexpr CImageSensorIMX3x4::Crop kCropsEs2[5] = {{0, 3855, 0, 2339, 0, 0},
                                                   {368, 3855, 0, 2339, 0, 2},
                                                   {8, 3855, 88, 2255, 0, 0},
                                                   {384, 3855, 0, 2331, 0, 10},
                                                   {0, 3855, 0, 2339, 0, 0}};

uint32_t ModuleSensorId(const void* module) {
    uint32_t v = 0;
    memcpy(&v, module, sizeof v);
    return v;
}

}  // namespace

// ---- power

void CImageSensorIMX364::PowerOnSequence(const sPowerRailInfo& r) {
    const bool shutdown = ShutdownLevel();
    // Shutdown is asserted before the supplies rise and released only after line1 is up; the last
    // delay gives the part time before the first bus access.
    line(r.line2, shutdown);
    for (uint16_t l : {r.line7, r.line5, r.line3}) line(l, true);
    ISP_delay(nullptr, 2);
    line(r.line1, true);
    line(r.line2, !shutdown);
    ISP_delay(nullptr, 8);
}

void CImageSensorIMX364::PowerOffSequence(const sPowerRailInfo& r) {
    // Shutdown goes first, while the supplies are still up. They then fall in the reverse of their
    // rising order, except line1, which also goes last here.
    if (r.line2 != kNoLine) {
        line(r.line2, ShutdownLevel());
        ISP_delay(nullptr, 1);
    }
    for (uint16_t l : {r.line3, r.line5, r.line7}) line(l, false);
    ISP_delay(nullptr, 1);
    line(r.line1, false);
    ISP_delay(nullptr, 1);
}

void CImageSensorIMX364::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    // Null leaves the stored rails as they were.
    if (rail) mRails = *rail;
}

// ---- probe and construction

CImageSensorIMX364* CImageSensorIMX364::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t moduleConfig, unsigned long channel) {
    sPowerRailInfo rail;
    // Without a power supply object or a script for the channel this stays all ones, and the power
    // sequences then switch nothing.
    memset(&rail, 0xFF, sizeof rail);
    CPowerSupply* ps = CPowerSupply::instance;
    void* script = nullptr;
    if (ps && ps->GetPowerRail(channel, ePowerRailSensor, &script) && script) ps->PowerRailMapping(script, &rail);
    if (module) {
        const uint32_t id = ModuleSensorId(module);
        // A record whose first word is 0 names no sensor and is accepted.
        if (id != 0 && id != kId) return nullptr;
    }
    if (moduleConfig != 0) {
        CLogger::Print("IMX364 IDs: %02x%02x, prjID %02x err %d\n", 0, 0, moduleConfig, 1);
        if (moduleConfig != 11 && moduleConfig != 70) return nullptr;
    } else {
        if (!bus) return nullptr;
        PowerOnSequence(rail);
        const uint8_t sub[2] = {0, 0};
        uint8_t id[2] = {};
        // The count is taken before the read so that a failed probe can be undone: if the read
        // moves it from 7 to 8, adding 0xFFFFFFFF wraps it back to 7.
        const uint32_t before = bus->ErrorCountGet();
        const uint32_t err = bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout);
        // An absent part is no bus fault.
        if (err != 0 && bus->ErrorCountGet() > before) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        // Power goes off before the result is judged, so a rejected part is left down as well.
        PowerOffSequence(rail);
        CLogger::Print("IMX364 IDs: %02x%02x, prjID %02x err %d\n", id[0], id[1], 0, static_cast<int>(err));
        // The high nibble of the first byte is ignored: 03 14 and 13 14 both pass. The second byte
        // is 0x14, not 0x64, although the id is 0x364.
        if (err != 0 || (id[0] & 0x0F) != 3 || id[1] != 0x14) return nullptr;
    }
    CLogger::Print("%s, sensor IMX364 discovered\n", "IsAttached");
    CImageSensorIMX364* s = new CImageSensorIMX364(name, parent, bus, module, channel);
    // The constructor marks all rails as absent, so PowerOn would do nothing without this call.
    if (s) s->PowerRailUpdate(&rail);
    return s;
}

CImageSensor* CImageSensorIMX364::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    return IsAttached(bus, name, parent, SensorModuleRecord(slot), SensorModuleConfig(slot), slot);
}

CImageSensorIMX364::CImageSensorIMX364(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CImageSensorIMX3x4(name, parent, bus, module, false) {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(kConfigs, 1, 0);
    mVirtualChannel = channel;
    mMipiCurrent = 0;
    mPixFreqCurrent = 0;
    MipiFreqConfigCountSet(1);
    mChargePump = 0;
}

// ---- modes

uint32_t CImageSensorIMX364::InitSettingsSet(uint32_t flag) {
    WriteByte(0x0103, 1);
    ISP_delay(nullptr, 10);
    AccessCode();
    sendSensorConfig(imx364::kStartListCount, imx364::kStartList);
    if (flag == 0) sendSensorConfig(imx364::kRaw12ListCount, imx364::kRaw12List);
    // The link at the one setting the driver reports (1.5 Gbit/s a lane): the
    // 12-bit list's divider 11 would leave it at 1.636, past the range the
    // receiver is set up for from that report.
    WritePll(PllOf(0));
    return 0;
}

uint32_t CImageSensorIMX364::ConfigUpdate(int16_t index) {
    // Refused before any member changes, so the current mode stays whole.
    if (index != 0) return 1;
    mCurrentConfig = 0;
    LineLengthSet(kLineLength);
    mPixelClock = kPixelClock;
    FrameLengthSet(kFrameLength);
    // MipiFreqGet is this clock times 125, which is the 1500 / 12 of PllOf.
    mInputClock = kInputClock;
    // Forgets the last gain code, because the register lists that follow in ConfigSet replace what
    // the part held.
    mLastGainCode = kNoGainCode;
    return 0;
}

uint32_t CImageSensorIMX364::ConfigSet(int16_t index) {
    // The check comes before InitSettingsSet, so a refused index causes no reset of a running
    // part.
    if (ConfigUpdate(index) != 0) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/IMX364/CImageSensorIMX364", "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    InitSettingsSet(0);
    OutputSizeSet(1920, 1080);
    return 0;
}

const sCImageSensorConfig* CImageSensorIMX364::Row(int32_t index) const {
    return index == 0 ? &kConfigs[0].config : nullptr;
}

const CImageSensorIMX3x4::Crop* CImageSensorIMX364::CropTable(uint32_t* count) const {
    // The count exceeds the one mode that Row knows, so a valid crop index is no proof of a valid
    // mode. The caller must pass a non-null count.
    const bool es1 = RevisionByte() < 2;
    *count = es1 ? 7 : 5;
    return es1 ? kCropsEs1 : kCropsEs2;
}

void CImageSensorIMX364::TestPatternWindow() {
    if (RevisionByte() >= 2) return;
    WriteWord(0x0624, 1920);
    WriteWord(0x0626, 1080);
    // The access code has to come before the write to 0xD589.
    AccessCode();
    WriteByte(0xD589, 25);
}

// ---- lens shading: the part has no module map

void CImageSensorIMX364::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = 13;
    if (rows) *rows = 9;
    // Four planes of 13 x 9 nodes, one byte each: 4 * 117 = 468.
    if (bytes) *bytes = 468;
}

void CImageSensorIMX364::PerModuleLSCGet(uint8_t* valid, uint8_t*, float*, float*) const {
    // The grid and position arrays are left untouched, so a caller must look at this flag before
    // using them.
    if (valid) *valid = 0;
}
