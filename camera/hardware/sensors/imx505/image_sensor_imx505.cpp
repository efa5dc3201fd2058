/*
 * Runs the IMX505 on top of the shared family class: its power sequences, the reading of module
 * data, the setup of a mode and the stop of a stream. ModuleInfoGet has to come before
 * InitSettingsSet, because it loads the NVM image and the link's output level that the mode setup
 * uses. InitSettingsSet sends the common list and the mode's list in bursts, writes the link
 * settings over them, and reads back the values the driver keeps about the mode.
 */
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/imx505/imx505_settings.h"
#include "framework/environment/environment.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx505reg;

namespace {

// Marks a line the board does not have; such a line is neither driven nor waited for.
constexpr uint16_t kNoLine = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

}  // namespace

// ---- power: rail entries 4, 2, 0, 1, then the clock and shutdown lines,
// each 2 ms after the one before

void CImageSensorIMX505::PowerOnSequence(const sPowerRailInfo& r) {
    // These four go up one straight after another; the first pause comes before line1.
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4}) line(l, true);
    // The pause stands before each line, so what was switched on earlier has 2 ms to settle. An
    // absent line is skipped together with its pause.
    for (uint16_t l : {r.line1, r.line2}) {
        if (l == kNoLine) continue;
        pauseMs(2);
        line(l, true);
    }
    pauseMs(2);
}

// The exact reverse of the power-on order, with the pause after each of the first two lines
// instead of before it.
void CImageSensorIMX505::PowerOffSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line2, r.line1}) {
        if (l == kNoLine) continue;
        line(l, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

// ---- probe and construction

CImageSensorIMX505::CImageSensorIMX505(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : tIMX405FamilyPart(name, parent, bus, kAddress, module, false, "drivers/SENSOR/IMX505/CImageSensorIMX505",
                        kDefectLayout, {true, false, false, true}),
      mChipVersion(0),
      mCfgVersion(imx505cfg::kVersion),
      mTable(imx505cfg::Table()),
      mLinkRateApply(1),
      mLinkCtrl(2),
      mTemperatureReadForce(false),
      mLscVersion(0),
      mAps{},
      mHasAps(false),
      mSysCfgCalData(nullptr) {
    // Gives the family code this sensor's mode table, expected identity and power sequences. The
    // instance pointer is set last, once Setup has run, and names the object constructed most
    // recently.
    Setup(imx505cfg::ModeTable(), imx505cfg::kVersion, module, kIdentityValue, PowerOnSequence, PowerOffSequence);
    instance = this;
}

// ---- bus helpers (no event records: only the list bursts leave them)

// ---- reset and standby

// ---- register lists and modes

void CImageSensorIMX505::InitConfigRegisterTable() {
    // Puts back the constructor's values, so each ModuleInfoGet starts from the built-in table.
    mTable = imx505cfg::Table();
    mCfgVersion = imx505cfg::kVersion;
}

uint32_t CImageSensorIMX505::ModuleInfoGet(sCImageSensorModuleInfo*) {
    pauseMs(40);
    uint8_t b = 0;
    // A failed read keeps the earlier value, here and for the chip version below.
    if (ReadBytes(kRevision, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(kChipVersion, &b, 1) == 0) mChipVersion = b;
    // Chip version 0x12 with revision 3 gives 0x1203.
    mModuleInfo.nvmRevision = uint32_t{mChipVersion} << 8 | mRevision;
    InitConfigRegisterTable();
    NVMDataLoadFromSensor(0, kNvmBytes);
    MipiFreqConfigCountSet(5);
    // The parser is created once, so later calls skip the parsing and the host's blocks.
    // ModuleInfoGet_New comes after those blocks so that the record it fills can reflect them. If
    // no parser was made, the next call tries again.
    if (!mNvmParser) {
        NVMParserInit();
        // The host's blocks for this module go on top of the module's image.
        if (mNvmParser && CFDRSysCfgManager::ms_fdrSysCfgManager)
            ParseFdrSysCfgBlocks(this, "CImageSensorIMX505", mNvmParser);
        ModuleInfoGet_New();
    }
    const sConnectivity* c = Connectivity();
    if (c) mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    mModuleInfo.lscVersion = static_cast<uint8_t>(mLscVersion);
    LoadDefectTable();
    return 0;
}

uint32_t CImageSensorIMX505::InitSettingsSet(uint32_t index) {
    // Refused before the first register write, so a bad index leaves the sensor's current settings
    // alone.
    if (index >= kModes) return 1;
    mLinkRateApply = 1;
    mLinkCtrl = 2;
    const unsigned build = uint32_t{mNvm[0x25]} << 8 | mNvm[0x26];
    CLogger::Print("IMX%x ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(kIdentityValue),
                   build, (mCfgVersion >> 16) & 0xFF, (mCfgVersion >> 8) & 0xFF, mCfgVersion & 0xFF,
                   static_cast<int>(index));
    // The order matters: where the same register appears more than once, the mode's list overrides
    // the common one, and the single writes below override both.
    SendList(mTable[imx505cfg::kCommon]);
    SendList(mTable[index]);
    SetHSOutputReg(mHsLevel);
    // Multiplying by 0x0101 puts the same byte in both halves of the word, so 1 becomes 0x0101.
    // The value 0xFF stands for the default of 1.
    WriteWord(kLinkRateApply, static_cast<uint16_t>((mLinkRateApply == 0xFF ? 1 : mLinkRateApply) * 0x0101));
    WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 1 : mAlpmEnable);
    WriteByte(kLinkCtrl, mLinkCtrl);
    WriteByte(kLinkCtrl + 1, mLinkCtrl);
    // The unset value 0xFF counts as on here too, in step with the 1 written for it above.
    if (mAlpmEnable != 0) {
        // An index outside the five link rates falls back to the first, which keeps the table
        // lookup in range. A nonzero override wins over the table.
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : kLinkRates[i]));
    }
    uint8_t b[4] = {};
    if (ReadBytes(kSifrOffset, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t first[2] = {}, last[2] = {};
    // Both rows are inclusive, hence the added 1: rows 100 to 1099 are 1000 lines. Unless both
    // reads succeed, the earlier count stays.
    if (ReadBytes(kRowStart, first, 2) == 0 && ReadBytes(kRowEnd, last, 2) == 0)
        mReadoutLines = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
    WriteByte(kMiscReset, 0);
    return InputClockFreqSet();
}

void CImageSensorIMX505::SendList(const sImx505List& l) {
    // Cuts the list into runs of consecutive registers, at most kBurst long, and sends each as one
    // burst in list order. Registers 0x0100, 0x0101 and 0x0105 go out as a burst of two and one of
    // one. An empty list sends nothing.
    for (size_t i = 0; i < l.count;) {
        size_t n = 1;
        while (i + n < l.count && n < kBurst && l.list[i + n].reg == l.list[i + n - 1].reg + 1) ++n;
        sendSensorConfig(n, l.list + i);
        i += n;
    }
}

void CImageSensorIMX505::BinningModeSupportGet(uint32_t* supported) const {
    if (supported) *supported = BinningModeSupport(static_cast<uint32_t>(mCurrentConfig));
}

// ---- streaming

// No wait for the frame in flight; the gains go out again after it.
uint32_t CImageSensorIMX505::StreamingStop() {
    // Streaming stops before the link is disabled and reset. Only the last write's result is
    // returned, and the driver counts the stream as stopped even if that write fails.
    WriteByte(kModeSelect, 0);
    WriteByte(kLinkPower, 1);
    WriteByte(kLinkEnable, 0);
    const uint32_t err = WriteChecked(kLinkReset, 0);
    mGainCode = mGainCode2 = kNoCode;
    mStreaming = false;
    return err;
}

// ---- information record: 196 bytes

// ---- debug levels

void CImageSensorIMX505::FocusCalibrationPrint() const {
    // Without a parser the project is 0 and the label becomes a question mark.
    const uint32_t project = mNvmParser ? mNvmParser->GetBuildInfoCameraProject() : 0;
    const char* label = project == 23 || project == 25 ? "Wide" : project == 24 || project == 26 ? "Tele" : "?";
    uint16_t infinity = 0, macro = 0;
    // A failed lookup may have filled one limit, so both are set back to 0 and no half-read pair
    // is printed.
    if (!mNvmParser || mNvmParser->GetAFLimits(&infinity, &macro) != 0) infinity = macro = 0;
    CLogger::Print("\n");
    CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", label, infinity);
    CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", label, macro);
    if (mHasAps) {
        CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", label, mAps.infdPeak);
        CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", label, mAps.mcupPeak);
        CLogger::Print("%s APS_sensor_infinity_temp:                                 %8.8f\n", label,
                       static_cast<double>(mAps.apsRefTemp.value[0]));
        CLogger::Print("%s APS_sensor_macro_temp:                                    %8.8f\n", label,
                       static_cast<double>(mAps.apsRefTemp.value[1]));
        CLogger::Print("%s APS_infinity_ChartDistance:                               %8.8f\n", label,
                       static_cast<double>(mAps.colorAfFocus[0]));
        CLogger::Print("%s APS_macro_ChartDistance:                                  %8.8f\n", label,
                       static_cast<double>(mAps.colorAfFocus[1]));
        CLogger::Print("%s vcm sag                                                   %8.8f\n", label,
                       static_cast<double>(mAps.vcmSagUm));
    }
    CLogger::Print("\n");
}
