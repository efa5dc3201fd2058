// The IMX405 family's link: the full training, the receiver's AUX reads,
// the output swing, the link rate and its override.
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/hardware/sensors/sensor_output_level.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx405map;

namespace {

// Brings up and adjusts the sensor's output link through register writes, using the sensor's AUX
// window to ask the receiver how training went. FullTraining joins the pieces: it applies the
// swing held in mHsLevel, sends the part's list and polls with LPDPAuxRead. Rate changes are kept
// in mMipiCurrent and mLinkFreqOverride, and reach the registers from here only while mStreaming
// is set. Reset and Standby take the link down.
constexpr uint32_t kLowestOverride = 4096, kAuxPolls = 52;
constexpr uint32_t kLaneStatus = dpcd::kLaneStatus, kTrainingReads = 12;
// DisplayPort's lane status gives each lane a nibble, in which 7 means clock recovery,
// equalization and symbol lock are done; 0x77 is that for two lanes.
constexpr uint8_t kTrained = 0x77;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

// Reads receiver registers in one AUX transaction: check ready, set the address, send the request,
// wait, then check the status. Returns -1 on failure, with `out` left untouched.
int32_t CImageSensorIMX405Family::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    uint8_t ready = 0;
    ReadBytes(kAuxReady, &ready, 1);
    if (ready == 0) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(mLogSource, "LPDP:AUX channel is not ready for aux read! \n");
        return -1;
    }
    // The 20-bit address goes out high part first and must be complete before the request byte,
    // which carries the length less one: 6 bytes make 0x85.
    WriteByte(kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(address));
    WriteByte(kAuxRequest, static_cast<uint8_t>(0x80u | ((length - 1u) & 0x0Fu)));
    ready = 0;
    // At most 52 polls with a 1 ms pause after each. Running out is logged but does not end the
    // read; the status below decides.
    for (uint32_t polls = 0; polls < kAuxPolls && ready == 0; ++polls) {
        ReadBytes(kAuxReady, &ready, 1);
        pauseMs(1);
    }
    if (ready == 0 && mDbgLevel >= kDbgLevelError) RUZ_ERR(mLogSource, "LPDP:AUX ready status stuck! \n");
    uint8_t status[3] = {};
    ReadBytes(kAuxStatus, status, 3);
    if (status[0] != 1) {
        CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n", address,
                       status[0], status[1], status[2]);
        return -1;
    }
    if (length >= 1 && length <= 15 && out) ReadBytes(kAuxData, out, length);
    return 0;
}

const sConnectivity* CImageSensorIMX405Family::Connectivity() const {
    return SensorConnectivity(static_cast<uint32_t>(mVirtualChannel));
}

// Accepts 200 to 450 mV in steps of 25, rounding down: 275 gives code 7, and so does 290. Any
// other level is logged and leaves the register as it was.
void CImageSensorIMX405Family::SetHSOutputReg(int32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(IDGet()), static_cast<int>(mV));
        return;
    }
    const auto code = static_cast<uint8_t>((mV - 100) / 25);
    WriteByte(kHsOutput, code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", static_cast<unsigned>(IDGet()),
                   static_cast<int>(mV), code);
}

// Writes no register; FullTraining later sends mHsLevel. The board's own level is 275 mV when byte
// 2 of the NVM image is 12, else the connectivity entry's, or -1 without an entry.
uint32_t CImageSensorIMX405Family::SensorHsOutputLevelSet(uint32_t mV) {
    const sConnectivity* c = Connectivity();
    const int32_t board = mNvm[2] == 12 ? 275 : c ? static_cast<int32_t>(c->hsOutputVoltage) : -1;
    return SensorOutputLevelTake(mV, board, mHsLevel);
}

// The rate code in force: an override wins over the selected table entry. MipiFreqConfigSet
// measures a new override against it.
uint32_t CImageSensorIMX405Family::LinkCode() const {
    if (mLinkFreqOverride) return mLinkFreqOverride;
    const uint32_t i = MipiFreqConfigCurrent();
    return i < 5 ? kLinkRates[i] : 0;
}

// The argument has three meanings: an index below mMipiCount selects a table rate, a value whose
// low 16 bits are all ones turns ALPM and the override off, and the rest are rate codes in units
// of 200 kHz, so 8100 is 1.62 GHz. Returns 1 for a refused code.
uint32_t CImageSensorIMX405Family::MipiFreqConfigSet(uint32_t v) {
    if (v < mMipiCount) {
        mAlpmEnable = 1;
        // The table's entry also replaces an override in force, or asking
        // for the entry already selected would keep the override.
        if (v != MipiFreqConfigCurrent() || mLinkFreqOverride) {
            if (mStreaming) {
                Queue(kLinkFreq, kLinkRates[v], 2);
                Queue(kLinkRateApply, 1, 1);
            }
            mMipiCurrent = v;
            mLinkFreqOverride = 0;
        }
    } else if ((v & 0xFFFF) == 0xFFFF) {
        mAlpmEnable = 0;
        mLinkFreqOverride = 0;
    } else {
        if (v <= kLowestOverride || v > 0xFFFF) return 1;  // the rate register holds 16 bits
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                       static_cast<long long>(v) * 200000);
        mAlpmEnable = 1;
        // With the stream stopped the code is just remembered, without the closeness check that a
        // running link needs.
        if (!mStreaming) {
            mLinkFreqOverride = v;
            return 0;
        }
        const uint32_t now = LinkCode();
        const uint32_t apart = v > now ? v - now : now - v;
        // A running link may move by at most 5 percent: from 8100, codes 7695 to 8505 are
        // accepted.
        if (uint64_t{apart} * 100 > uint64_t{now} * 5) return 1;
        CLogger::Print(mLinkFreqOverride ? "ALPDP updated to %lld, reg= 0x%x\n" : "ALPDP update to %lld, reg= 0x%x\n",
                       static_cast<long long>(v) * 200000, v);
        Queue(kLinkFreq, v, 2);
        Queue(kLinkRateApply, 1, 1);
        mLinkFreqOverride = v;
    }
    if (!mStreaming) return 0;
    // Committed together with any rate queued above, so the rate and the ALPM setting change in
    // one step.
    Queue(kAlpmEnable, mAlpmEnable, 1);
    return Commit(0, false);
}

// Shuts the link off before the soft reset, holds the reset for 2 ms and allows 2 ms after its
// release before the four access writes, which go out in array order.
uint32_t CImageSensorIMX405Family::Reset() {
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    WriteByte(kSoftReset, 1);
    pauseMs(2);
    WriteByte(kSoftReset, 0);
    pauseMs(2);
    for (int i = 0; i < 4; ++i) WriteByte(kAccessRegs[i], kAccessSequence[i]);
    return 0;
}

// Several numbers are commands rather than levels and leave mDbgLevel alone. 190 and 191 switch
// mSyncMode, which StreamingStart reads, so a stream already running is not changed here.
int CImageSensorIMX405Family::DbgLevelSet(int level) {
    switch (level) {
        case 100:
        case 102:
        case 103: return mDbgLevel;
        case 104: FocusCalibrationPrint(); return level;
        case 190:
        case 191:
            mSyncMode = level == 190 ? 1 : 0;
            CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", static_cast<int>(mSyncMode));
            return level;
        default: return CImageSensor::DbgLevelSet(level);
    }
}

// Ignores its argument. Writing 1 to kLinkPower powers the link down; FullTraining writes 0 there
// to bring it back.
uint32_t CImageSensorIMX405Family::Standby(bool) {
    WriteByte(kLinkPower, 1);
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    return 0;
}

// The part's training: the lane setting, the link powered, the swing, the
// part's start list, then the receiver's lane status through the AUX
// window until both lanes are done. `line` is the number the polarity
// line reports.
uint32_t CImageSensorIMX405Family::FullTraining(const sSensorRegister* list, uint32_t count, int line) {
    // Returns 0 whether or not training succeeds; the outcome shows in the log.
    sCImageSensorConfig m{};
    const uint32_t lanes = ConfigGet(-1, &m) == 0 ? m.laneCode : 4;
    // The mode's lane code is one less than its lane count, so code 1, two lanes, gives 0x82.
    // Codes from 4 up, and a missing mode, give 0x80.
    const auto laneByte = static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80);
    const sConnectivity* c = Connectivity();
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining",
                       static_cast<unsigned>(c->laneSwapPolarity), line);
        WriteByte(kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    WriteByte(kLinkLanes, laneByte);
    WriteByte(kLinkPower, 0);
    SetHSOutputReg(mHsLevel);
    sendSensorConfig(count, list);
    pauseMs(2);
    uint8_t lane[6] = {};
    bool done = false;
    for (uint32_t i = 0; i < kTrainingReads && !done; ++i) {
        // A failed AUX read uses up one of the 12 tries and the loop goes on, so a receiver that
        // is slow to answer does not end the training.
        if (LPDPAuxRead(kLaneStatus, 6, lane) != 0) {
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", kLaneStatus);
            continue;
        }
        done = lane[0] == kTrained;
    }
    if (!done) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(mLogSource, "LPDP full link training had failed: 0x%02x\n", lane[0]);
        return 0;
    }
    uint8_t s[4] = {};
    ReadBytes(kLinkState, s, 4);
    if (s[0] == sensorlink::kLinkStateUp && s[2] == 0 && s[3] == 0)
        CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0, 0x4D);
    else CLogger::Print("LPDP full link training error: 0x%02x%02x%02x  0x%02X\n", s[1], s[2], s[3], s[0]);
    return 0;
}
