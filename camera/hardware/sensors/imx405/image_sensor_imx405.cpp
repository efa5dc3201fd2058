/*
 * Powers the IMX405 module, reads what it is, loads its register lists and stops its stream; the
 * family base class supplies the rest. ModuleInfoGet comes first: it reads the revision and the
 * module NVM, and from them sets the register table, configuration version and output swing.
 * InitSettingsSet then relies on that state to write a mode. Until ModuleInfoGet has run, the
 * constructor's ES1 table and version stand.
 */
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
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx405reg;

namespace {

// Marks a rail entry with no line on this board; line() skips it.
constexpr uint16_t kNoLine = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// Bit 30 of boot argument 0, so 0x40000000 selects the 24 MHz input. A missing environment or a
// failed read counts as not set.
bool bootArg24MHz() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return false;
    return (arg0 >> 30) & 1;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines

void CImageSensorIMX405::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    // The supplies get 2 ms to settle before the clock and shutdown lines rise, and the chip gets
    // 5 ms after that before anyone talks to it.
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(5);
}

void CImageSensorIMX405::PowerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    // Undoes the power-on order: shutdown, clock, then the supplies in reverse. The pause after
    // the clock is spent only where the board has that line.
    if (r.line1 != kNoLine) {
        line(r.line1, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

// ---- probe and construction

CImageSensorIMX405::CImageSensorIMX405(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : tIMX405FamilyPart(name, parent, bus, kAddress, module, true, "drivers/SENSOR/IMX405/CImageSensorIMX405",
                        kDefectLayout, {false, true, true, false}),
      mChipVersion(0),
      mCfgVersion(imx405cfg::kVersionEs1),
      mTable(imx405cfg::Table(true)),
      mLscOffset(0xC0),
      mLscVersion(0),
      mFocusDac{},
      mVcm{},
      mAps{},
      mDist{},
      mModuleWord(0) {
    Setup(imx405cfg::ModeTable(), imx405cfg::kVersionEs2, module, kIdentityValue, PowerOnSequence, PowerOffSequence);
    // The newest driver takes this pointer; the destructor clears it only if it still points to
    // the object being destroyed.
    instance = this;
}

// ---- bus helpers (no event records: only the list bursts leave them)

// ---- reset and standby

// ---- register lists and modes

void CImageSensorIMX405::InitConfigRegisterTable() {
    // Depends on mRevision, so it must follow the revision read. The 24 MHz version shares the ES2
    // lists and differs only in the clock registers InitSettingsSet writes after them; ES1 ignores
    // the boot argument.
    mTable = imx405cfg::Table(Es1());
    mCfgVersion = Es1()            ? imx405cfg::kVersionEs1
                  : bootArg24MHz() ? imx405cfg::kVersion24MHzEs2
                                   : imx405cfg::kVersionEs2;
}

uint32_t CImageSensorIMX405::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t b = 0;
    // Only the low four bits are the revision: 0x12 gives 2, an ES2 part. A failed read keeps the
    // former value.
    if (ReadBytes(kRevision, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(kChipVersion, &b, 1) == 0) mChipVersion = b;
    // The NVM image must be loaded before the parser, the calibration steps and the swing choice
    // below, which work from it.
    NVMDataLoadFromSensor(0, kNvmBytes);
    NVMParserInit();
    // The host's blocks for this module go on top of the module's image.
    if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgBlocks(this, "CImageSensorIMX405", mNvmParser);
    PdafUnitDecode();
    InitConfigRegisterTable();
    MipiFreqConfigCountSet(mRevision == 1 ? 1 : 5);
    LscSelect();
    ModuleIdentity();
    ModuleColourReCal();
    ModuleCalibration();
    LoadDefectTable();
    const sConnectivity* c = Connectivity();
    // Without the NVM mark or a connectivity entry, the level already held is kept.
    mHsLevel = mNvm[2] == 12 ? 275 : c ? static_cast<int32_t>(c->hsOutputVoltage) : mHsLevel;
    GetAPSCalData(&mAps);
    return 0;
}

uint32_t CImageSensorIMX405::InitSettingsSet(uint32_t index) {
    // Refused before anything is written, so a bad index leaves the sensor as it was.
    if (index >= kModes) return 1;
    if (Es1()) sendSensorConfig(imx405cfg::Patch().count, imx405cfg::Patch().list);
    const unsigned build = uint32_t{mNvm[0x25]} << 8 | mNvm[0x26];
    CLogger::Print("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(kIdentityValue),
                   Es1() ? "ES1" : "ES2", build, (mCfgVersion >> 16) & 0xFF, (mCfgVersion >> 8) & 0xFF,
                   mCfgVersion & 0xFF, static_cast<int>(index));
    // The common list goes first so that the mode's own values win where both set a register.
    sendSensorConfig(mTable[imx405cfg::kCommon].count, mTable[imx405cfg::kCommon].list);
    sendSensorConfig(mTable[index].count, mTable[index].list);
    // Must follow the lists, which would otherwise overwrite these clock settings.
    if (mCfgVersion == imx405cfg::kVersion24MHzEs2) {
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllPreDivider, 2);
    }
    SetHSOutputReg(mHsLevel);
    if (mAlpmEnable != 0) {
        // An index outside the five rates, such as 0xFFFF for selection off, falls back to the
        // first rate. An override code, when set, replaces the table's.
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq,
                  static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : CImageSensorIMX405::kLinkRates[i]));
        // 0xFF stands for the default and is written as 1; other non-zero values go out as they
        // are.
        WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 1 : mAlpmEnable);
    } else {
        WriteByte(kAlpmEnable, 0);
    }
    uint8_t b[4] = {};
    if (ReadBytes(kSifrOffset, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t first[2] = {}, last[2] = {};
    // Both rows are inclusive, hence the + 1: rows 8 to 3031 make 3024 lines. If either read
    // fails, the former count stays.
    if (ReadBytes(kRowStart, first, 2) == 0 && ReadBytes(kRowEnd, last, 2) == 0)
        mReadoutLines = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
    WriteByte(kMiscReset, 0);
    return 0;
}

void CImageSensorIMX405::BinningModeSupportGet(uint32_t* supported) const {
    if (!supported) return;
    // Answers for the active mode, and a mode binned in one direction only counts as unsupported.
    const sCImageSensorConfig* m = ConfigAt(-1);
    *supported = m && m->binH && m->binV ? 3 : 0;
}

// ---- streaming

// Waits out the frame in flight: its lines and the output's, at the
// active line length.
uint32_t CImageSensorIMX405::StreamingStop() {
    WriteByte(kModeSelect, 0);
    WriteByte(kLinkPower, 1);
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    const sCImageSensorConfig* m = ConfigAt(-1);
    const uint64_t lines = uint64_t{mFrameLength} + (m ? m->height : 0);
    // Rounded up by the + 1: 3200 + 3024 lines of 4000 clocks at 1 GHz take 24.9 ms, so the wait
    // is 25. The product passes 32 bits, so it is kept in 64. An unset clock waits 1 ms.
    const uint64_t ms = mPixelClock ? lines * mLineLength * 1000 / mPixelClock + 1 : 1;
    pauseMs(static_cast<uint32_t>(ms));
    // Cleared only after the wait, so IsStreaming stays true while the last frame drains.
    mStreaming = false;
    return 0;
}

// ---- information record: 196 bytes

// ---- link: the part's start list, 615 the polarity line's number

uint32_t CImageSensorIMX405::FullLinkTraining() {
    // The order matters: training is prepared, started and armed before the link's reset and
    // enable registers are set to 1.
    static constexpr sSensorRegister kTrainingList[] = {{sensorlink::kTrainingPrepare, 0x00},
                                                        {sensorlink::kTrainingStart, 0x21},
                                                        {sensorlink::kTrainingArm, 0x01},
                                                        {sensorlink::kReset, 0x01},
                                                        {sensorlink::kEnable, 0x01}};
    return FullTraining(kTrainingList, sizeof kTrainingList / sizeof kTrainingList[0], 615);
}
