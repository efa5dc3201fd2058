// The serial link the IMX603 and its sibling the IMX613 share, one piece
// for both parts (they differ in a warning and a commit with AUX and the
// source their error lines name):
// the output swing, the AUX bridge onto the receiver's DPCD, and the fast
// (receiver-assisted) training. Each part keeps its own full training and
// output-level check; the drivers befriend the template.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <iterator>

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/sensor_link_lists.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

// Trains the camera's serial link through static helpers shared by two sensor drivers, with this
// struct carrying what differs between them. Lpdp is the entry: a link with AUX goes to the
// driver's own full training, one without goes to Fast. Fast programs lanes and output swing, then
// moves the sensor through its training phases while polling the receiver, and FastResult gives
// the verdict from the sensor's own registers. When Fast runs with AUX it also sets the receiver's
// DPCD through the sensor's bridge, where each transaction needs the bridge ready first. Zero
// means success in the trainings and in the AUX calls.
struct sIMX603LinkModel {
    const char* source;  // the error lines' source
    bool warnWithAux;    // the fast training with AUX warns and commits the link reset
};

namespace imx603link {

// The lines the link's error and warning logs carry.
inline constexpr int kLineAuxNotReadyRead = 3099, kLineAuxStuck = 3117, kLineAuxNotReadyWrite = 3152,
                     kLineAuxInFastTraining = 3290, kLineFastTrainingFailed = 3498, kLineManFastTrainingFailed = 3505;

}  // namespace imx603link

// Holds no state: registers, connectivity, lane swing and channel come from the driver S, and the
// model is passed along beside it.
template <class S>
struct tIMX603FamilyLink {
    // Bounds the ready polling. There is no pause between polls, so the real wait depends on how
    // long the register reads take.
    static constexpr uint32_t kAuxPolls = 1002;

    // Milliseconds are scaled by 1000 for the scheduler, so 2 ms is passed as 2000.
    static void PauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }
    static unsigned Id(const S& s) { return static_cast<unsigned>(s.IDGet()); }

    // Only the value -2 marks a link without AUX. Missing connectivity data counts as having one,
    // which sends Lpdp to the full training.
    static bool AuxLess(const S& s) {
        const sConnectivity* c = s.Connectivity();
        return c && c->AUX == -2;
    }

    // Accepts 200 to 450 mV inclusive; any other value is logged and both registers keep what they
    // had.
    static void SetHSOutputReg(S& s, uint32_t millivolts) {
        if (millivolts < 200 || millivolts > 450) {
            CLogger::Log("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n", Id(s),
                         static_cast<int>(millivolts));
            return;
        }
        // Steps of 25 mV above 100 mV, rounded down: 200 gives 4, 450 gives 14, and 210 gives 4 as
        // well. The range check above keeps the subtraction from wrapping.
        const uint8_t code = static_cast<uint8_t>((millivolts - 100) / 25);
        s.WriteByte(imx603reg::kHsOutput, code);
        s.WriteByte(imx603reg::kHsOutput + 1, code);
        CLogger::Log("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", Id(s), static_cast<int>(millivolts), code);
    }

    // ---- AUX bridge

    static bool AuxReady(S& s) {
        uint8_t ready = 0;
        // A failed bus read counts as not ready, so callers need no separate error path.
        return s.ReadBytes(sensorlink::kAuxReady, &ready, 1) == 0 && ready != 0;
    }

    // A timeout is only logged and not returned; the caller learns the outcome from the status
    // bytes it reads next.
    static void AuxWaitReady(S& s, const sIMX603LinkModel& m) {
        for (uint32_t i = 0; i < kAuxPolls; ++i)
            if (AuxReady(s)) return;
        if (s.mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", m.source, imx603link::kLineAuxStuck, "LPDP:AUX ready status stuck! \n");
    }

    // Splits a 20-bit DPCD address over three registers, highest bits first: 0x00202 becomes 0x00,
    // 0x02, 0x02. The request byte is written last, when the whole address is in place.
    static void AuxAddress(S& s, uint32_t address, uint8_t command) {
        s.WriteByte(sensorlink::kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
        s.WriteByte(sensorlink::kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
        s.WriteByte(sensorlink::kAuxAddress + 2, static_cast<uint8_t>(address));
        s.WriteByte(sensorlink::kAuxRequest, command);
    }

    // Runs one read transaction: check ready, send address and command, wait, check status, then
    // fetch the data. A null buffer runs the transaction without fetching anything.
    static int AuxRead(S& s, const sIMX603LinkModel& m, uint32_t address, uint32_t length, uint8_t* buffer) {
        if (!AuxReady(s)) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, imx603link::kLineAuxNotReadyRead,
                               "LPDP:AUX channel is not ready for aux read! \n");
            return -1;
        }
        // The low four bits carry the length less one, so a read of 4 bytes is coded as 3.
        AuxAddress(s, address, static_cast<uint8_t>(sensorlink::kAuxRead | ((length - 1) & 0x0F)));
        AuxWaitReady(s, m);
        // Starts at zero so that a status read that delivers nothing counts as a failure: only 1
        // in the first byte means success.
        uint8_t status[3] = {};
        s.ReadBytes(sensorlink::kAuxStatus, status, 3);
        if (status[0] != 1) {
            CLogger::Log("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
                         address, status[0], status[1], status[2]);
            return -1;
        }
        // The data window holds 15 bytes: a longer read copies nothing.
        if (length < 16 && buffer) s.ReadBytes(sensorlink::kAuxData, buffer, length);
        return 0;
    }

    // A write takes two requests: the first loads address and length, then the data goes into the
    // window, and the second starts the transfer.
    static int AuxWrite(S& s, const sIMX603LinkModel& m, uint32_t address, uint32_t length, const uint8_t* data) {
        if (!AuxReady(s)) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, imx603link::kLineAuxNotReadyWrite,
                               "LPDP:AUX channel is not ready for aux write! \n");
            return -1;
        }
        // Length less one, used in both the load and the go request, so the two agree: 2 bytes are
        // coded as 1, 4 as 3.
        const uint8_t len = static_cast<uint8_t>((length - 1) & 0x0F);
        AuxAddress(s, address, static_cast<uint8_t>(sensorlink::kAuxWriteLoad | len));
        if (length < 16 && data && s.mBus) {
            // The data window's register address, high byte first. Going to the bus directly sends
            // the data as one block rather than byte by byte.
            const uint8_t sub[2] = {0x05, 0xF0};
            s.mBus->Write(s.mAddress, sub, 2, data, length, kSMBDefaultTimeout);
        }
        s.WriteByte(sensorlink::kAuxRequest, static_cast<uint8_t>(sensorlink::kAuxWriteGo | len));
        AuxWaitReady(s, m);
        uint8_t status[3] = {};
        s.ReadBytes(0xB184, status, 3);
        if (status[0] == 1) return 0;
        CLogger::Log("::LPDPAuxWrite: 0x%05x failed,  status --- 0x%02x, 0x%02x, 0x%02x.\n", address, status[0],
                     status[1], status[2]);
        return -1;
    }

    // ---- trainings

    static uint32_t PolaritySwap(S& s) {
        const sConnectivity* c = s.Connectivity();
        // A zero mask means no lane is swapped, and the register is then left alone.
        if (c && c->laneSwapPolarity) {
            CLogger::Log("%s: Swap Pol: 0x%x,  Line: %d\n", s.Name(), c->laneSwapPolarity, 0);
            s.WriteByte(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
        }
        return 0;
    }

    // Returns the phase as read back from the sensor. Fast does not use it, so a phase that did
    // not take shows up only in the later polls or in FastResult.
    static uint8_t PhaseSet(S& s, uint8_t phase) {
        s.WriteByte(imx603reg::kTrainingPhase, phase);
        uint8_t back = 0;
        s.ReadBytes(imx603reg::kTrainingPhase, &back, 1);
        return back;
    }

    // The full training reads the receiver's lane status over AUX: a link
    // without an AUX channel can only train with the receiver's help.
    static uint32_t Lpdp(S& s, const sIMX603LinkModel& m) {
        if (!AuxLess(s)) return s.FullLinkTraining();
        CLPDP* link = s.mLink;
        // The driver's own receiver link comes first, the configurator's is the fallback. Both may
        // be missing; Fast then gives up once the sensor side is set up.
        if (!link && CSystemConfigurator::instance) link = CSystemConfigurator::instance->LPDPInstanceGet();
        return Fast(s, m, link);
    }

    // Hands the poll's own code back unchanged, so Fast's caller can tell it from the plain 1 of
    // other failures only by value. The ms argument serves the message alone and must match the
    // timeout given to the poll.
    static uint32_t PollFailed(S& s, const sIMX603LinkModel& m, uint32_t r, int line, const char* what, uint32_t ms) {
        if (s.mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", m.source, line, "%s: %s: DPRX %s timed out after %u ms", s.Name(),
                           "FastLinkTraining", what, ms);
        return r;
    }

    // The sensor's phase goes 3, 2, 0: clock recovery is polled in phase 3, link training and lane
    // alignment in phase 2. A failed poll ends the sequence at once. AUX results are not checked
    // here, so a failed AUX transfer is logged and the receiver's polls decide.
    static uint32_t Fast(S& s, const sIMX603LinkModel& m, CLPDP* link) {
        const sConnectivity* c = s.Connectivity();
        // Counts the connected lanes, an entry of -1 being unused: 0, 1, 2, -1 gives 3. The same
        // count tells the receiver polls how many lanes to wait for.
        uint8_t lanes = 0;
        if (c)
            for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
        PolaritySwap(s);
        // Bit 7 is set beside the count, so three lanes are written as 0x83.
        s.WriteByte(imx603reg::kLinkLanes, static_cast<uint8_t>(lanes | 0x80));
        SetHSOutputReg(s, s.mHsLevel);
        const bool auxLess = AuxLess(s);
        using namespace imx603link;
        if (auxLess) s.sendSensorConfig(std::size(sensorlink::kFastTrainingAuxLess), sensorlink::kFastTrainingAuxLess);
        else s.sendSensorConfig(std::size(sensorlink::kFastTrainingAux), sensorlink::kFastTrainingAux);
        if (auxLess) {
            CLogger::Log("***** IMX%x: Using AUX-LESS LPDP configuration *****\n", Id(s));
        } else {
            if (m.warnWithAux && s.mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", m.source, imx603link::kLineAuxInFastTraining,
                               "Using aux during fast link training.\n");
            // The reset and the pause come before the first AUX transfer below; the AUX-less path
            // does neither.
            s.WriteByte(imx603reg::kLinkReset, 1);
            if (m.warnWithAux) s.Commit(0);
            PauseMs(2);
            // Two bytes for consecutive DPCD addresses. The second is fixed at 0x83, the value
            // kLinkLanes gets above for three lanes.
            const uint8_t rate[2] = {0x14, 0x83};
            AuxWrite(s, m, dpcd::kLinkBwSet, 2, rate);
        }
        PauseMs(1);
        PhaseSet(s, 3);
        // Without a receiver link nothing can be polled, so the training fails here, with the
        // sensor already in phase 3.
        if (!link) return 1;
        if (const uint32_t r = link->DPRXCLaneClockRecoveryDonePoll(s.mChannel, lanes, 5))
            return PollFailed(s, m, r, 3325, "lane clock recovery poll", 5);
        uint8_t status[4] = {};
        // The first byte selects the training pattern or turns it off; the three after it are the
        // same each time, so only the pattern changes between steps.
        const uint8_t tps1[4] = {0x21, 0x03, 0x03, 0x03}, tps2[4] = {0x22, 0x03, 0x03, 0x03}, off[4] = {0, 3, 3, 3};
        if (!auxLess) {
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, tps1);
            PauseMs(2);
            // The lane status is read back but not evaluated; the receiver's polls decide whether
            // training goes on.
            AuxRead(s, m, dpcd::kLaneStatus, 4, status);
        }
        PhaseSet(s, 2);
        if (const uint32_t r = link->DPRXCLaneLinkTrainDonePoll(s.mChannel, lanes, 2))
            return PollFailed(s, m, r, 3387, "lane link train done poll", 2);
        if (!auxLess) {
            PauseMs(2);
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, tps2);
            PauseMs(2);
            AuxRead(s, m, dpcd::kLaneStatus, 3, status);
        }
        if (const uint32_t r = link->DPRXCInterLaneAlignDonePoll(s.mChannel, 5))
            return PollFailed(s, m, r, 3421, "interlane align done poll", 5);
        if (!auxLess) {
            PauseMs(1);
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, off);
            PauseMs(1);
            AuxRead(s, m, dpcd::kLaneStatus, 3, status);
            PauseMs(1);
        }
        // Phase 0 ends the training, and only then are the sensor's error and state registers
        // judged.
        PhaseSet(s, 0);
        return FastResult(s, m);
    }

    // A nonzero error register fails the link whatever the state says. Otherwise 0x4C, 0x44 and
    // 0x4D pass, the last without a line of its own, and any other state fails and is logged.
    static uint32_t FastResult(S& s, const sIMX603LinkModel& m) {
        uint8_t error = 0, state = 0;
        s.ReadBytes(imx603reg::kLinkError, &error, 1);
        if (error) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, imx603link::kLineManFastTrainingFailed,
                               "IMX%x LPDP Man fast link training has failed: 0x%02x\n", Id(s), error);
            return 1;
        }
        s.ReadBytes(imx603reg::kLinkState, &state, 1);
        if (state == 0x4C) {
            CLogger::Log("L: %d: Link Training State\n", 0);
        } else if (state == 0x44) {
            CLogger::Log("L: %d: Manual DPCD RW State\n", 0);
        } else if (state != 0x4D) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, imx603link::kLineFastTrainingFailed,
                               "IMX%x LPDP fast link training has failed: 0x%02x\n", Id(s), state);
            return 1;
        }
        CLogger::Log("IMX%x Man Fast Link Training Passed: 0x%x\n", Id(s), state);
        uint8_t b = 0;
        // The values read here are dropped and cannot change the result, which is settled by now.
        s.ReadBytes(sensorlink::kTrainingStart, &b, 1);
        s.ReadBytes(imx603reg::kTrainingPhase, &b, 1);
        s.ReadBytes(imx603reg::kTrainingPhase, &b, 1);
        return 0;
    }
};
