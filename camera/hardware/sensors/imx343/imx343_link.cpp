// The IMX343 family's link: the part's AUX master onto the receiver's
// DPCD, full training and the output level.
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"

#include "camera/foundation/device/dpcd_registers.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "camera/hardware/sensors/sensor_output_level.h"
#include <initializer_list>

#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

// Write transactions report their outcome here, while LPDPAuxRead takes its outcome from
// sensorlink::kAuxStatus.
constexpr uint16_t kAuxWriteStatus = 0xB184;
constexpr uint16_t kLinkControl = 0xD640;
// The two poll limits count register reads, not time. Neither loop pauses between polls, so the
// time covered depends on how fast the reads complete.
constexpr uint32_t kAuxPolls = 1002, kTrainingPolls = 1002, kDpcdLaneStatus = dpcd::kLaneStatus;
constexpr uint8_t kAuxMaxBytes = 15;
constexpr const char* kSource = "drivers/SENSOR/IMX343/CImageSensorIMX343";

constexpr sSensorRegister kTrainingList[5] = {{sensorlink::kTrainingPrepare, 0x00},
                                              {sensorlink::kTrainingStart, 0x11},
                                              {sensorlink::kTrainingArm, 0x01},
                                              {sensorlink::kReset, 0x01},
                                              {sensorlink::kEnable, 0x01}};

}  // namespace

// A failed register read counts as not ready, so both AUX methods give up before they touch the
// address or request registers.
bool CImageSensorIMX343::AuxReady(const char* what) {
    uint8_t ready = 0;
    if (ReadBytes(sensorlink::kAuxReady, &ready, 1) == 0 && ready) return true;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "LPDP:AUX channel is not ready for aux %s! \n", what);
    return false;
}

// The poll is bounded: a master that never comes back is logged and the
// status read tells.
void CImageSensorIMX343::AuxWait() {
    for (uint32_t i = 0; i < kAuxPolls; ++i) {
        uint8_t ready = 0;
        if (ReadBytes(sensorlink::kAuxReady, &ready, 1) == 0 && ready) return;
    }
    if (mDbgLevel >= kDbgLevelError) CLogger::Error("ERR: ", kSource, 0, "LPDP:AUX ready status stuck! \n");
}

// Returns 0 when the first status byte is 1, otherwise -1. For a length of 1 to 15 and a non-null
// out, 0 also means that the data bytes were read back without an error.
int32_t CImageSensorIMX343::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    if (!AuxReady("read")) return -1;
    // The 20-bit address is split over three registers, highest bits first: 0x12345 goes out as
    // 0x01, 0x23, 0x45. It has to be in place before the request below.
    RegOneByteUpdate(sensorlink::kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    RegOneByteUpdate(sensorlink::kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    RegOneByteUpdate(sensorlink::kAuxAddress + 2, static_cast<uint8_t>(address));
    // The low four bits of the request carry the length minus one, so the six bytes that
    // FullLinkTraining asks for are coded as 5.
    RegOneByteUpdate(sensorlink::kAuxRequest, static_cast<uint8_t>(sensorlink::kAuxRead | ((length - 1u) & 0x0F)));
    AuxWait();
    uint8_t status[3] = {};
    if (ReadBytes(sensorlink::kAuxStatus, status, 3) == 0 && status[0] == 1) {
        if (length <= kAuxMaxBytes && out && ReadBytes(sensorlink::kAuxData, out, length) != 0) return -1;
        return 0;
    }
    CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
                   static_cast<unsigned>(address), status[0], status[1], status[2]);
    return -1;
}

// A write takes two requests: the load code, then the payload bytes, then the go code with the
// same length field. AuxWait follows the second one, and success again means a first status byte
// of 1.
int32_t CImageSensorIMX343::LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data) {
    if (!AuxReady("write")) return -1;
    RegOneByteUpdate(sensorlink::kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    RegOneByteUpdate(sensorlink::kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    RegOneByteUpdate(sensorlink::kAuxAddress + 2, static_cast<uint8_t>(address));
    RegOneByteUpdate(sensorlink::kAuxRequest, static_cast<uint8_t>(sensorlink::kAuxWriteLoad | ((length - 1u) & 0x0F)));
    if (length <= kAuxMaxBytes && data)
        for (uint8_t i = 0; i < length; ++i) RegOneByteUpdate(static_cast<uint16_t>(sensorlink::kAuxData + i), data[i]);
    // The go request must come after the data loop, since the payload has to be in the data
    // registers by then.
    RegOneByteUpdate(sensorlink::kAuxRequest, static_cast<uint8_t>(sensorlink::kAuxWriteGo | ((length - 1u) & 0x0F)));
    AuxWait();
    uint8_t status[3] = {};
    if (ReadBytes(kAuxWriteStatus, status, 3) == 0 && status[0] == 1) return 0;
    CLogger::Print(
        "CImageSensorIMX3x3::LPDPAuxWrite: AUX read starting at dpcd address 0x%05x failed,  status "
        "(0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
        static_cast<unsigned>(address), status[0], status[1], status[2]);
    return -1;
}

const sSensorRegister* CImageSensorIMX343::TrainingList() const { return kTrainingList; }

// Sets the lanes and the output level, sends the training list, then polls the receiver's lane
// status over AUX. The return value is 0 whether or not the link locks; the outcome shows in the
// log.
uint32_t CImageSensorIMX343::FullLinkTraining() {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    // With no row for the current configuration, the lane register falls back to 0x81.
    RegOneByteUpdate(sensorlink::kLanes, r ? LaneSetting(r->laneCode) : 0x81);
    RegOneByteUpdate(kLinkControl, 0);
    // The level is applied before training starts, so the link trains at the drive it will use. An
    // mHsLevel outside SetHSOutputReg's range leaves the level registers as they were.
    SetHSOutputReg(mHsLevel);
    // The count is fixed at 5, so whatever list TrainingList returns must hold five entries, in
    // sending order.
    sendSensorConfig(5, TrainingList());
    // The pause is in microseconds, as pauseMs below shows, so this waits 2 ms before the first
    // poll.
    ZIV_scheduler_pause(2000);
    uint8_t lane[6] = {};
    bool locked = false;
    for (uint32_t i = 0; i < kTrainingPolls && !locked; ++i) {
        // A failed AUX read is logged and uses up one poll; it does not end the training.
        if (LPDPAuxRead(kDpcdLaneStatus, sizeof lane, lane) != 0) {
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", static_cast<unsigned>(kDpcdLaneStatus));
            continue;
        }
        // Bits 0 to 2 must be set and bit 3 clear; the high nibble is ignored. So 0x77 counts as
        // locked, 0x73 does not.
        locked = (lane[0] & 0x0F) == 7;
    }
    if (!locked) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "LPDP full link training had failed: 0x%02x\n", lane[0]);
        return 0;
    }
    TrainingResultReport();
    return 0;
}

// Called once the receiver reports lock, to log the part's own view of the link. A pass needs 0x4D
// in the first byte and zeros in the third and fourth; the second is not looked at.
void CImageSensorIMX343::TrainingResultReport() {
    uint8_t b[4] = {};
    ReadBytes(sensorlink::kLinkState, b, 4);
    if (b[0] == 0x4D && b[2] == 0 && b[3] == 0)
        CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0, 0x4D);
    else CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", b[2], b[3], b[0]);
}

// Passes on the requested level with the one configured for this virtual channel, or -1 when the
// channel has no connectivity entry. This method writes no level register itself; FullLinkTraining
// later hands mHsLevel to SetHSOutputReg.
uint32_t CImageSensorIMX343::SensorHsOutputLevelSet(uint32_t mV) {
    const sConnectivity* c = SensorConnectivity(VirtualChannelGet());
    return SensorOutputLevelTake(mV, c ? static_cast<int32_t>(c->hsOutputVoltage) : -1, mHsLevel);
}

void CImageSensorIMX343::SetHSOutputReg(int32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(IDGet()), static_cast<int>(mV));
        return;
    }
    // One code step is 25 mV counted from 100 mV, and the division rounds down: 200 mV gives 4,
    // 210 mV also gives 4, and 450 mV gives 14.
    const uint8_t code = static_cast<uint8_t>((mV - 100) / 25);
    for (uint16_t i = 0; i < 4; ++i) RegOneByteUpdate(static_cast<uint16_t>(sensorlink::kHsOutput + i), code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x%02x%02x%02x\n", static_cast<unsigned>(IDGet()),
                   static_cast<int>(mV), code, code, code, code);
}

// ---- test patterns

namespace {

constexpr uint16_t kPattern = 0x0600, kPatternColours = 0x0602;
constexpr uint32_t kPn31 = 6, kPrbs7 = 7, kD102 = 8;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

void CImageSensorIMX343::TestPatternSet(uint32_t pattern, bool on) {
    // Writes the pairs in the order listed, cutting each value to its low byte.
    auto bytes = [this](std::initializer_list<sSensorRegister> l) {
        for (const sSensorRegister& w : l) RegOneByteUpdate(w.reg, static_cast<uint8_t>(w.value));
    };
    if (!on) {
        RegOneWordUpdate(kPattern, 0);
        // Stopped, no link pattern runs to undo: the pattern is simply off.
        if (!mStreaming) {
            mTestPattern = pattern;
            return;
        }
        // These two patterns share one undo, which turns ALPM back on after the selection below
        // turned it off.
        if (mTestPattern == kPrbs7 || mTestPattern == kD102) {
            CLogger::Print("PRBS7/10.2 deselected.\n");
            bytes({{sensorlink::kAlpmEnable, 1}, {sensorlink::kRateApply, 1}, {0xA543, 0}, {0xA544, 1}});
        } else if (mTestPattern == kPn31) {
            CLogger::Print("PN31 deselected.\n");
            pauseMs(300);
            bytes({{0xB910, 0}, {0xB911, 0}, {0xB913, 0}, {0xB93B, 0}, {0xB93F, 1}, {0xB903, 0}});
        } else {
            return;
        }
        mTestPattern = pattern;
        return;
    }
    // PN31 has its own link registers to undo, so it is switched off and given 60 ms before
    // another pattern is set up. The nested call takes the off path and cannot recurse further.
    if (mTestPattern == kPn31 && pattern != kPn31) {
        TestPatternSet(0, false);
        pauseMs(60);
    }
    // The pattern number picks the row. Row 0 is filler, as pattern 0 is handled before the table
    // is used.
    static constexpr uint16_t kColours[5][4] = {
        {}, {0x200, 0x200, 0x200, 0x200}, {1023, 0, 0, 0}, {0, 1023, 0, 1023}, {0, 0, 1023, 0}};
    if (pattern == 0) {
        RegOneWordUpdate(kPattern, 2);
    } else if (pattern <= 4) {
        for (uint16_t i = 0; i < 4; ++i)
            RegOneWordUpdate(static_cast<uint16_t>(kPatternColours + 2 * i), kColours[pattern][i]);
        // The four colour words are written before the pattern is selected, so it does not start
        // with colours left from an earlier one.
        RegOneWordUpdate(kPattern, 1);
    } else if (pattern == 5) {
        RegOneWordUpdate(kPattern, 256);
    } else if (pattern == kPn31) {
        CLogger::Print("PN31 selected.\n");
        pauseMs(300);
        bytes({{0xB910, 2}, {0xB911, 1}, {0xB913, 1}, {0xB93B, 1}, {0xB93F, 1}, {0xB903, 1}});
    } else if (pattern == kPrbs7 || pattern == kD102) {
        const char* name = pattern == kPrbs7 ? "PRBS7" : "D10.2";
        if (!mStreaming) {
            CLogger::Print(pattern == kPrbs7 ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                             : "D10.2 Test Pattern not available unless streaming started.\n");
        } else {
            CLogger::Print("%s selected. Issue propertywrite (ch) 0x500 0\n", name);
            bytes({{sensorlink::kAlpmEnable, 0}, {sensorlink::kRateApply, 1}});
            pauseMs(200);
            if (pattern == kPrbs7) bytes({{0xA594, 1}, {0xA51C, 1}, {0xA543, 6}, {0xA544, 1}, {0xA509, 15}});
            else bytes({{0xA594, 1}, {0xA50A, 0}, {0xA51C, 1}, {0xA543, 1}, {0xA544, 1}, {0xA509, 0}});
        }
    } else {
        // Numbers from 9 up go to the pattern register unchanged, cut to 16 bits.
        RegOneWordUpdate(kPattern, static_cast<uint16_t>(pattern));
    }
    mTestPattern = pattern;
}
