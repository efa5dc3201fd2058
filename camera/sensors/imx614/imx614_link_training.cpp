// The IMX614's link training: the full training the part runs by itself
// (watched through the receiver's lane status over AUX), the fast one the
// receiver paces, with or without an AUX channel, and the AUX bridge.
#include <string.h>

#include "camera/device/camera_link.h"
#include "camera/device/connectivity_table.h"
#include "camera/device/system_configurator.h"
#include "camera/sensors/imx614/image_sensor_imx614.h"
#include "camera/sensors/imx614/imx614_regs.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx614reg;

namespace {

constexpr const char* kSource = "CImageSensorIMX614.cpp";
constexpr int kErrorLevel = 10, kWarnLevel = 20;
// The poll limit bounds both the wait for the AUX ready flag and the lane status loop of the full
// training. A transfer stops at 15 bytes, and the command byte carries the length less one in its
// low bits.
constexpr uint32_t kAuxPolls = 1002, kAuxMax = 15, kLaneStatus = 0x00202;
constexpr uint16_t kTrainingPhase = 0x052D, kLinkState = 0x05C4, kLinkError = 0x05C7, kPolarity = 0x05D4;
constexpr uint16_t kAuxAddress = 0x05E0, kAuxCommand = 0x05E3, kAuxStatus = 0x05E4, kAuxReady = 0x05E8,
                   kAuxData = 0x05F0, kOperationMode = 0x1304;

// Both trainings send this table before any lane is enabled. Its last entry clears the training
// phase, and its 0x0658 value of 3 is later replaced by 2 on module builds below 2.
constexpr sSensorRegister kSetup[26] = {
    {0x0534, 0},    {0x0659, 0},    {0x0658, 3},    {0x0511, 0x82}, {0x0528, 0x80}, {0x0529, 0xE8}, {0x052A, 0},
    {0x0517, 0x18}, {0x0518, 0x0C}, {0x0519, 0x0C}, {0x051D, 0},    {0x0512, 0},    {0x051C, 0},    {0x0551, 2},
    {0x0567, 2},    {0x0564, 0x3E}, {0x0554, 3},    {0x0555, 0xE8}, {0x0556, 3},    {0x0557, 0xE8}, {0x0552, 2},
    {0x0560, 3},    {0x0561, 0xE8}, {0x0562, 3},    {0x0563, 0xE8}, {0x052D, 0}};
constexpr sSensorRegister kEnable[2] = {{0x052C, 1}, {0x0524, 1}};
constexpr sSensorRegister kStart[2] = {{0x0500, 1}, {0x0510, 1}};
// This table ends with the same two writes as kStart, so sending it already starts the link. In
// the fast training the AUX branch has to write 0x0500 itself instead.
constexpr sSensorRegister kAuxLess[8] = {{0x05EC, 1}, {0x05ED, 0x64}, {0x052C, 0x20}, {0x052D, 7},
                                         {0x0524, 1}, {0x0525, 1},    {0x0500, 1},    {0x0510, 1}};

// The scheduler's pause is given a thousand times the milliseconds: 20 becomes 20000.
void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

// The length is deduced from the array's type, so a table can grow or shrink without its senders
// changing.
template <size_t N>
constexpr uint32_t count(const sSensorRegister (&)[N]) {
    return N;
}

}  // namespace

// An AUX entry of -2 marks a board without the channel. With no connectivity record the answer is
// false, which sends LpdpLinkTraining down the full training.
bool CImageSensorIMX614::AuxLess() const {
    const sConnectivity* c = Connectivity();
    return c && c->AUX == -2;
}

// A zero mask leaves the polarity register untouched. The line number does nothing but pick the
// log wording: 0 gives the short form, anything else the one that prints it.
void CImageSensorIMX614::PolaritySwap(const char* fn, int line) {
    const sConnectivity* c = Connectivity();
    if (!c || !c->laneSwapPolarity) return;
    if (line)
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", fn, static_cast<unsigned>(c->laneSwapPolarity), line);
    else
        CLogger::Print("IMX614 %s: Lane Polarity swapped %x\n", fn, static_cast<unsigned>(c->laneSwapPolarity));
    WriteByte(kPolarity, static_cast<uint8_t>(c->laneSwapPolarity));
}

// The value returned is what the part reads back, not the one requested, so a caller can compare
// the two.
uint8_t CImageSensorIMX614::PhaseSet(uint8_t phase) {
    WriteByte(kTrainingPhase, phase);
    uint8_t back = 0;
    ReadBytes(kTrainingPhase, &back, 1);
    return back;
}

// The part trains by itself once started; only the receiver's lane status
// over AUX tells that it ended.
uint32_t CImageSensorIMX614::FullLinkTraining() {
    PolaritySwap("FullLinkTraining", 0);
    const uint32_t lanes = Row(mCurrentConfig).laneCode;
    // Lane codes count from zero: code 3 becomes 0x84, the same value the fast training writes for
    // four lanes. A code above 3 selects no lanes and gives 0x80.
    WriteByte(kLaneSetting, static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80));
    uint8_t mode[4] = {};
    ReadBytes(kOperationMode, mode, 4);
    sendSensorConfig(count(kSetup), kSetup);
    if (AuxLess())
        sendSensorConfig(count(kAuxLess), kAuxLess);
    else
        sendSensorConfig(count(kEnable), kEnable);
    // The output level goes in after the lanes are enabled and before the start writes, with 20 ms
    // to settle.
    SetHSOutputReg(mHsLevel);
    pauseMs(20);
    sendSensorConfig(count(kStart), kStart);
    pauseMs(60);
    uint8_t state[4] = {}, ready = 0;
    ReadBytes(kLinkState, state, 4);
    ReadBytes(kAuxReady, &ready, 1);
    if (ready == 1) {
        uint8_t lane[6] = {};
        uint32_t i = 0;
        // The first status byte covers two lanes, and 0x77 means both report clock recovery,
        // equalization and symbol lock. A failed read leaves the buffer as it was, so the loop
        // simply tries again. There is no pause between tries, so the real time limit depends on
        // the speed of the bus.
        for (; i < kAuxPolls && lane[0] != 0x77; ++i)
            if (LPDPAuxRead(kLaneStatus, 6, lane) != 0) CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", kLaneStatus);
        if (lane[0] == 0x77) {
            CLogger::Print("LPDP full link training done. %02x\n", lane[0]);
        } else {
            if (mDbgLevel >= kErrorLevel)
                CLogger::Error("ERR: ", kSource, 0, "LPDP full link training had failed: 0x%02x\n", lane[5]);
            StatusRegistersDump();
        }
    } else {
        // The operation mode is read again so that the log shows its value after the failed start,
        // not the one from before the setup.
        ReadBytes(kOperationMode, mode, 4);
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0,
                           "IMX614 LPDP FL No AuxReady():%d IMX614_OPERATION_MODE:  0x%02x%02x%02x%02x\n", ready, mode[0],
                           mode[1], mode[2], mode[3]);
        StatusRegistersDump();
    }
    if (ModuleBuild() < 2) WriteByte(0x0658, 2);
    return 0;
}

// Without an AUX channel the full training cannot see the lanes: the
// receiver paces a fast one.
uint32_t CImageSensorIMX614::LpdpLinkTraining() {
    if (!AuxLess()) return FullLinkTraining();
    // Without a configurator the receiver is null. The fast training then still programs the part
    // up to phase 3, but returns 1 before the first poll.
    CLPDP* link = CSystemConfigurator::instance ? CSystemConfigurator::instance->LPDPInstanceGet() : nullptr;
    return FastLinkTraining(link);
}

uint32_t CImageSensorIMX614::FastLinkTraining(CLPDP* rx) {
    const sConnectivity* c = Connectivity();
    uint8_t lanes = 0;
    // Lanes are counted from the board's map, where -1 is an unused entry: two used entries give 2
    // and a lane setting of 0x82. The same count tells the receiver how many lanes to poll.
    if (c)
        for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
    WriteByte(kLaneSetting, static_cast<uint8_t>(0x80 | lanes));
    PolaritySwap("FastLinkTraining", 3012);
    sendSensorConfig(count(kSetup), kSetup);
    SetHSOutputReg(mHsLevel);
    const bool aux = !AuxLess();
    if (aux)
        sendSensorConfig(count(kEnable), kEnable);
    else
        sendSensorConfig(count(kAuxLess), kAuxLess);
    if (aux) {
        if (mDbgLevel >= kWarnLevel) CLogger::Error("WRN: ", kSource, 0, "Using aux during fast link training.\n");
        WriteByte(0x0500, 1);
        Commit(0, false);
        pauseMs(2);
        const uint8_t rate[2] = {0x14, 0x83};
        LPDPAuxWrite(0x00100, 2, rate);
    } else {
        CLogger::Print("***** IMX614: Using AUX-LESS LPDP configuration *****\n");
    }
    pauseMs(1);
    // The part is moved through phases 3, 2 and 0, and each step down waits for the receiver to
    // confirm the one before. An early return leaves the part in the phase that failed.
    PhaseSet(3);
    if (!rx) return 1;
    const uint64_t channel = mVirtualChannel;
    // A nonzero poll result is a failure and goes back to the caller unchanged. The last argument
    // is the time limit, which the log gives in milliseconds.
    if (const uint32_t r = rx->DPRXCLaneClockRecoveryDonePoll(channel, lanes, 5)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0, "%s: %s: DPRX lane clock recovery poll timed out after %u ms", Name(),
                           "FastLinkTraining", 5u);
        return r;
    }
    // The lane status read over AUX into this buffer does not steer the sequence; the receiver's
    // own polls do.
    uint8_t status[4] = {};
    // Each array fills four consecutive addresses from 0x00102: the pattern byte first, then three
    // bytes of 3. The last one switches the pattern off once the lanes are aligned.
    const uint8_t tps1[4] = {0x21, 3, 3, 3}, tps2[4] = {0x22, 3, 3, 3}, off[4] = {0, 3, 3, 3};
    if (aux) {
        LPDPAuxWrite(0x00102, 4, tps1);
        pauseMs(2);
        LPDPAuxRead(0x00202, 4, status);
    }
    PhaseSet(2);
    if (const uint32_t r = rx->DPRXCLaneLinkTrainDonePoll(channel, lanes, 2)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0, "%s: %s: DPRX lane link train done poll timed out after %u ms", Name(),
                           "FastLinkTraining", 2u);
        return r;
    }
    if (aux) {
        pauseMs(2);
        LPDPAuxWrite(0x00102, 4, tps2);
        Commit(0, false);
        pauseMs(2);
        LPDPAuxRead(0x00202, 3, status);
    }
    if (const uint32_t r = rx->DPRXCInterLaneAlignDonePoll(channel, 5)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0, "%s: %s: DPRX interlane align done poll timed out after %u ms", Name(),
                           "FastLinkTraining", 5u);
        return r;
    }
    if (aux) {
        pauseMs(1);
        LPDPAuxWrite(0x00102, 4, off);
        pauseMs(1);
        LPDPAuxRead(0x00202, 3, status);
        pauseMs(1);
    }
    // Phase 0 ends the training before the part's own verdict is read.
    PhaseSet(0);
    return FastTrainingResult();
}

// The error byte is checked first and fails the training whatever the state says. After that the
// state must be one of the letters 'L', 'D' or 'M'.
uint32_t CImageSensorIMX614::FastTrainingResult() {
    uint8_t error = 0, state = 0;
    ReadBytes(kLinkError, &error, 1);
    if (error) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0, "IMX614 LPDP Man fast link training has failed: 0x%02x\n", error);
        return 1;
    }
    ReadBytes(kLinkState, &state, 1);
    if (state == 'L') {
        CLogger::Print("L: %d: Link Training State\n", 3232);
    } else if (state == 'D') {
        CLogger::Print("L: %d: Manual DPCD RW State\n", 3228);
    } else if (state != 'M') {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 0, "IMX614 LPDP fast link training has failed: 0x%02x\n", state);
        return 1;
    }
    CLogger::Print("IMX614 Man Fast Link Training Passed: 0x%x\n", state);
    uint8_t b = 0;
    ReadBytes(0x052C, &b, 1);
    ReadBytes(kTrainingPhase, &b, 1);
    ReadBytes(kTrainingPhase, &b, 1);
    // The 3 that kSetup wrote here is replaced only once the training has passed.
    if (ModuleBuild() < 2) WriteByte(0x0658, 2);
    return 0;
}

// ---- the AUX bridge (at most 15 bytes a transfer)

int32_t CImageSensorIMX614::LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data) {
    uint8_t ready = 0;
    ReadBytes(kAuxReady, &ready, 1);
    if (!ready) {
        CLogger::Print("LPDP:AUX channel is not ready for aux write! \n");
        return -1;
    }
    // A length of 0 must be refused, because length - 1 would become -1 and set every bit of the
    // command byte.
    if (length == 0 || length > kAuxMax || !data) return -1;
    // The address has 20 bits, sent high part first: 0x00102 goes out as 0x00, 0x01, 0x02.
    WriteByte(kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(address));
    // The command is written twice around the data: four bytes give 0x43, then the buffer is
    // filled, then 0xC3. The second write must stay after the loop, or the command would be
    // complete before its data.
    WriteByte(kAuxCommand, static_cast<uint8_t>(0x40 | (length - 1)));
    for (uint8_t i = 0; i < length; ++i) WriteByte(static_cast<uint16_t>(kAuxData + i), data[i]);
    WriteByte(kAuxCommand, static_cast<uint8_t>(0xC0 | (length - 1)));
    if (!AuxWait()) CLogger::Print("LPDP:AUX ready status stuck! \n");
    uint8_t status[3] = {};
    ReadBytes(kAuxData, status, 3);
    if (status[0] == 1) return 0;
    ReadBytes(kAuxReady, &ready, 1);
    CLogger::Print("CImageSensorIMX614::LPDPAuxWrite:L: %d: AUX buf read at dpcd address 0x%05x failed: val: 0x%x, status "
                   "(0x05F0-2) 0x%02x, 0x%02x, 0x%02x.\n",
                   3506, address, ready, status[0], status[1], status[2]);
    StatusRegistersDump();
    return -1;
}

int32_t CImageSensorIMX614::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    uint8_t ready = 0;
    ReadBytes(kAuxReady, &ready, 1);
    if (!ready) {
        CLogger::Print("LPDP:AUX channel is not ready for aux read! \n");
        return -1;
    }
    if (length == 0 || length > kAuxMax || !out) return -1;
    WriteByte(kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(address));
    WriteByte(kAuxCommand, static_cast<uint8_t>(0x80 | (length - 1)));
    // A timeout is just logged; the status bytes below decide whether the read succeeded.
    if (!AuxWait()) CLogger::Print("LPDP:AUX ready status stuck! \n");
    uint8_t status[3] = {};
    ReadBytes(kAuxStatus, status, 3);
    if (status[0] != 1) {
        CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n", address,
                       status[0], status[1], status[2]);
        return -1;
    }
    // The caller's buffer is written on success alone, so after a failure it still holds its
    // earlier contents. The polling loop in FullLinkTraining relies on that.
    ReadBytes(kAuxData, out, length);
    return 0;
}

// Any nonzero value counts as ready. False means the flag stayed 0 through all the reads, which
// follow one another without a pause.
bool CImageSensorIMX614::AuxWait() {
    uint8_t ready = 0;
    for (uint32_t i = 0; i < kAuxPolls; ++i) {
        ReadBytes(kAuxReady, &ready, 1);
        if (ready) return true;
    }
    return false;
}

// ---- rates

uint32_t CImageSensorIMX614::MipiFreq(uint32_t index) const {
    // Pixel formats other than 1 use the override rate whatever the index. The result has 32 bits,
    // so a rate above 42949 would wrap when multiplied by 100000.
    if (Row(mCurrentConfig).pixelFormat != 1) return mLinkFreqOverride * 100000u;
    return index < 6 ? kLinkRates[index] * 100000u : 0;
}

// The product is widened to 64 bits before multiplying, and the factor is twice that of MipiFreq.
// The override stands in both for an index past the table, which is logged, and for a current MIPI
// configuration past it, which is not.
uint64_t CImageSensorIMX614::LpdpFreq(uint32_t index) const {
    if (index > 5) {
        CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet", static_cast<size_t>(index));
        return uint64_t{mLinkFreqOverride} * 200000u;
    }
    if (MipiFreqConfigCurrent() > 5) return uint64_t{mLinkFreqOverride} * 200000u;
    return uint64_t{kLinkRates[index]} * 200000u;
}
