// The serial link of the IMX514 and its sibling the IMX614, one piece for
// both parts (they differ only in the lists their trainings send, a pause
// and the names in their lines): the full training the part runs by
// itself (watched through the receiver's lane status over AUX), the fast
// one the receiver paces, with or without an AUX channel, the AUX bridge,
// the output swing and the link rates. Each driver's link functions call
// these with its own model; the drivers befriend the template.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

struct sSensorRegisterList {
    const sSensorRegister* at;
    uint32_t count;
    template <size_t N>
    constexpr sSensorRegisterList(const sSensorRegister (&list)[N]) : at(list), count(N) {}
    constexpr sSensorRegisterList() : at(nullptr), count(0) {}
};

struct sSerialLinkModel {
    const char* name;                 // "IMX514": the part in its lines
    const char* source;               // the error lines' source
    sSensorRegisterList fullAuxLess;  // the full training's list without AUX (none: the enable list)
    sSensorRegisterList fastAux, fastAuxLess;
    int fastPolarityLine;
    uint32_t fastLastPauseMs;  // the pauses after the fast training's last AUX write and read
};

namespace imx514link {
inline constexpr uint32_t kAuxPolls = 1002, kAuxMax = 15, kLaneStatus = dpcd::kLaneStatus;
using namespace imx514reg::family;
inline constexpr uint16_t kOperationMode = 0x1304;

// The part's link set-up list as the maker gives it (the link registers
// named in sensor_link_registers.h among others it does not explain).
inline constexpr sSensorRegister kSetup[26] = {
    {0x0534, 0},    {0x0659, 0},    {0x0658, 3},    {0x0511, 0x82}, {0x0528, 0x80}, {0x0529, 0xE8}, {0x052A, 0},
    {0x0517, 0x18}, {0x0518, 0x0C}, {0x0519, 0x0C}, {0x051D, 0},    {0x0512, 0},    {0x051C, 0},    {0x0551, 2},
    {0x0567, 2},    {0x0564, 0x3E}, {0x0554, 3},    {0x0555, 0xE8}, {0x0556, 3},    {0x0557, 0xE8}, {0x0552, 2},
    {0x0560, 3},    {0x0561, 0xE8}, {0x0562, 3},    {0x0563, 0xE8}, {0x052D, 0}};
inline constexpr sSensorRegister kEnable[2] = {{sensorlink::kTrainingStart, 1}, {sensorlink::kTrainingArm, 1}};
inline constexpr sSensorRegister kStart[2] = {{sensorlink::kReset, 1}, {sensorlink::kEnable, 1}};

inline void PauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace imx514link

template <class S>
struct tIMX514FamilyLink {
    using L = sSensorRegisterList;
    static void Send(S& s, const L& list) { s.sendSensorConfig(list.count, list.at); }

    static bool AuxLess(const S& s) {
        const sConnectivity* c = s.Connectivity();
        return c && c->AUX == -2;
    }

    static void PolaritySwap(S& s, const sSerialLinkModel& m, const char* fn, int line) {
        const sConnectivity* c = s.Connectivity();
        if (!c || !c->laneSwapPolarity) return;
        if (line)
            CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", fn, static_cast<unsigned>(c->laneSwapPolarity), line);
        else
            CLogger::Print("%s %s: Lane Polarity swapped %x\n", m.name, fn, static_cast<unsigned>(c->laneSwapPolarity));
        s.WriteByte(sensorlink::kPolaritySwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }

    static uint8_t PhaseSet(S& s, uint8_t phase) {
        s.WriteByte(sensorlink::kTrainingPhase, phase);
        uint8_t back = 0;
        s.ReadBytes(sensorlink::kTrainingPhase, &back, 1);
        return back;
    }

    // The part trains by itself once started; only the receiver's lane
    // status over AUX tells that it ended.
    static uint32_t Full(S& s, const sSerialLinkModel& m) {
        using namespace imx514link;
        PolaritySwap(s, m, "FullLinkTraining", 0);
        const uint32_t lanes = s.Row(s.mCurrentConfig).laneCode;
        s.WriteByte(kLaneSetting, static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80));
        uint8_t mode[4] = {};
        s.ReadBytes(kOperationMode, mode, 4);
        Send(s, L(kSetup));
        Send(s, m.fullAuxLess.at && AuxLess(s) ? m.fullAuxLess : L(kEnable));
        s.SetHSOutputReg(s.mHsLevel);
        PauseMs(20);
        Send(s, L(kStart));
        PauseMs(60);
        uint8_t state[4] = {}, ready = 0;
        s.ReadBytes(sensorlink::kLinkState, state, 4);
        s.ReadBytes(sensorlink::kAuxReady, &ready, 1);
        if (ready == 1) {
            uint8_t lane[6] = {};
            for (uint32_t i = 0; i < kAuxPolls && lane[0] != 0x77; ++i)
                if (AuxRead(s, kLaneStatus, 6, lane) != 0)
                    CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", kLaneStatus);
            if (lane[0] == 0x77) {
                CLogger::Print("LPDP full link training done. %02x\n", lane[0]);
            } else {
                if (s.mDbgLevel >= kDbgLevelError)
                    CLogger::Error("ERR: ", m.source, 0, "LPDP full link training had failed: 0x%02x\n", lane[5]);
                s.StatusRegistersDump();
            }
        } else {
            s.ReadBytes(kOperationMode, mode, 4);
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, 0,
                               "%s LPDP FL No AuxReady():%d %s_OPERATION_MODE:  0x%02x%02x%02x%02x\n", m.name, ready,
                               m.name, mode[0], mode[1], mode[2], mode[3]);
            s.StatusRegistersDump();
        }
        if (s.ModuleBuild() < 2) s.WriteByte(0x0658, 2);
        return 0;
    }

    // Without an AUX channel the full training cannot see the lanes: the
    // receiver paces a fast one.
    static uint32_t Lpdp(S& s, const sSerialLinkModel& m) {
        if (!AuxLess(s)) return Full(s, m);
        CLPDP* link = CSystemConfigurator::instance ? CSystemConfigurator::instance->LPDPInstanceGet() : nullptr;
        return Fast(s, m, link);
    }

    static uint32_t PollFailed(S& s, const sSerialLinkModel& m, uint32_t r, const char* what, uint32_t ms) {
        if (s.mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", m.source, 0, "%s: %s: DPRX %s timed out after %u ms", s.Name(), "FastLinkTraining",
                           what, ms);
        return r;
    }

    static uint32_t Fast(S& s, const sSerialLinkModel& m, CLPDP* rx) {
        using namespace imx514link;
        const sConnectivity* c = s.Connectivity();
        uint8_t lanes = 0;
        if (c)
            for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
        s.WriteByte(kLaneSetting, static_cast<uint8_t>(0x80 | lanes));
        PolaritySwap(s, m, "FastLinkTraining", m.fastPolarityLine);
        Send(s, L(kSetup));
        s.SetHSOutputReg(s.mHsLevel);
        const bool aux = !AuxLess(s);
        Send(s, aux ? m.fastAux : m.fastAuxLess);
        if (aux) {
            if (s.mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", m.source, 0, "Using aux during fast link training.\n");
            s.WriteByte(sensorlink::kReset, 1);
            s.Commit(0, false);
            PauseMs(2);
            const uint8_t rate[2] = {0x14, 0x83};
            AuxWrite(s, m, dpcd::kLinkBwSet, 2, rate);
        } else {
            CLogger::Print("***** %s: Using AUX-LESS LPDP configuration *****\n", m.name);
        }
        PauseMs(1);
        PhaseSet(s, 3);
        if (!rx) return 1;
        const uint64_t channel = s.mVirtualChannel;
        if (const uint32_t r = rx->DPRXCLaneClockRecoveryDonePoll(channel, lanes, 5))
            return PollFailed(s, m, r, "lane clock recovery poll", 5);
        uint8_t status[4] = {};
        const uint8_t tps1[4] = {0x21, 3, 3, 3}, tps2[4] = {0x22, 3, 3, 3}, off[4] = {0, 3, 3, 3};
        if (aux) {
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, tps1);
            PauseMs(2);
            AuxRead(s, dpcd::kLaneStatus, 4, status);
        }
        PhaseSet(s, 2);
        if (const uint32_t r = rx->DPRXCLaneLinkTrainDonePoll(channel, lanes, 2))
            return PollFailed(s, m, r, "lane link train done poll", 2);
        if (aux) {
            PauseMs(2);
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, tps2);
            s.Commit(0, false);
            PauseMs(2);
            AuxRead(s, dpcd::kLaneStatus, 3, status);
        }
        if (const uint32_t r = rx->DPRXCInterLaneAlignDonePoll(channel, 5))
            return PollFailed(s, m, r, "interlane align done poll", 5);
        if (aux) {
            PauseMs(1);
            AuxWrite(s, m, dpcd::kTrainingPatternSet, 4, off);
            PauseMs(m.fastLastPauseMs);
            AuxRead(s, dpcd::kLaneStatus, 3, status);
            PauseMs(m.fastLastPauseMs);
        }
        PhaseSet(s, 0);
        return FastResult(s, m);
    }

    static uint32_t FastResult(S& s, const sSerialLinkModel& m) {
        using namespace imx514link;
        uint8_t error = 0, state = 0;
        s.ReadBytes(sensorlink::kLinkError, &error, 1);
        if (error) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, 0, "%s LPDP Man fast link training has failed: 0x%02x\n", m.name,
                               error);
            return 1;
        }
        s.ReadBytes(sensorlink::kLinkState, &state, 1);
        if (state == 'L') {
            CLogger::Print("L: %d: Link Training State\n", 3232);
        } else if (state == 'D') {
            CLogger::Print("L: %d: Manual DPCD RW State\n", 3228);
        } else if (state != sensorlink::kLinkStateUp) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", m.source, 0, "%s LPDP fast link training has failed: 0x%02x\n", m.name, state);
            return 1;
        }
        CLogger::Print("%s Man Fast Link Training Passed: 0x%x\n", m.name, state);
        uint8_t b = 0;
        s.ReadBytes(sensorlink::kTrainingStart, &b, 1);
        s.ReadBytes(sensorlink::kTrainingPhase, &b, 1);
        s.ReadBytes(sensorlink::kTrainingPhase, &b, 1);
        if (s.ModuleBuild() < 2) s.WriteByte(0x0658, 2);
        return 0;
    }

    // ---- the AUX bridge (at most 15 bytes a transfer)

    static void AuxAddress(S& s, uint32_t address, uint8_t command) {
        using namespace imx514link;
        s.WriteByte(sensorlink::kAuxAddress, static_cast<uint8_t>((address >> 16) & 0x0F));
        s.WriteByte(sensorlink::kAuxAddress + 1, static_cast<uint8_t>(address >> 8));
        s.WriteByte(sensorlink::kAuxAddress + 2, static_cast<uint8_t>(address));
        s.WriteByte(sensorlink::kAuxRequest, command);
    }

    static int32_t AuxWrite(S& s, const sSerialLinkModel& m, uint32_t address, uint8_t length, const uint8_t* data) {
        using namespace imx514link;
        uint8_t ready = 0;
        s.ReadBytes(sensorlink::kAuxReady, &ready, 1);
        if (!ready) {
            CLogger::Print("LPDP:AUX channel is not ready for aux write! \n");
            return -1;
        }
        if (length == 0 || length > kAuxMax || !data) return -1;
        AuxAddress(s, address, static_cast<uint8_t>(sensorlink::kAuxWriteLoad | (length - 1)));
        for (uint8_t i = 0; i < length; ++i) s.WriteByte(static_cast<uint16_t>(sensorlink::kAuxData + i), data[i]);
        s.WriteByte(sensorlink::kAuxRequest, static_cast<uint8_t>(sensorlink::kAuxWriteGo | (length - 1)));
        if (!AuxWait(s)) CLogger::Print("LPDP:AUX ready status stuck! \n");
        uint8_t status[3] = {};
        s.ReadBytes(sensorlink::kAuxData, status, 3);
        if (status[0] == 1) return 0;
        s.ReadBytes(sensorlink::kAuxReady, &ready, 1);
        CLogger::Print(
            "CImageSensor%s::LPDPAuxWrite:L: %d: AUX buf read at dpcd address 0x%05x failed: val: 0x%x, status "
            "(0x05F0-2) 0x%02x, 0x%02x, 0x%02x.\n",
            m.name, 3506, address, ready, status[0], status[1], status[2]);
        s.StatusRegistersDump();
        return -1;
    }

    static int32_t AuxRead(S& s, uint32_t address, uint8_t length, uint8_t* out) {
        using namespace imx514link;
        uint8_t ready = 0;
        s.ReadBytes(sensorlink::kAuxReady, &ready, 1);
        if (!ready) {
            CLogger::Print("LPDP:AUX channel is not ready for aux read! \n");
            return -1;
        }
        if (length == 0 || length > kAuxMax || !out) return -1;
        AuxAddress(s, address, static_cast<uint8_t>(sensorlink::kAuxRead | (length - 1)));
        if (!AuxWait(s)) CLogger::Print("LPDP:AUX ready status stuck! \n");
        uint8_t status[3] = {};
        s.ReadBytes(sensorlink::kAuxStatus, status, 3);
        if (status[0] != 1) {
            CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
                           address, status[0], status[1], status[2]);
            return -1;
        }
        s.ReadBytes(sensorlink::kAuxData, out, length);
        return 0;
    }

    static bool AuxWait(S& s) {
        uint8_t ready = 0;
        for (uint32_t i = 0; i < imx514link::kAuxPolls; ++i) {
            s.ReadBytes(sensorlink::kAuxReady, &ready, 1);
            if (ready) return true;
        }
        return false;
    }

    // ---- lanes, swing and the link rate

    static uint8_t LaneSetting(const sConnectivity& c) {
        uint32_t lanes = 0;
        for (int32_t l : c.lanes) lanes += l != -1;
        return static_cast<uint8_t>(0x80 | lanes);
    }

    static void SetHSOutputReg(S& s, int32_t mV) {
        if (mV < 200 || mV > 450) {
            CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n", s.SensorId(), mV);
            return;
        }
        const auto code = static_cast<uint8_t>((mV - 100) / 25);
        s.WriteByte(imx514link::kHsSwingA, code);
        s.WriteByte(imx514link::kHsSwingB, code);
        CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x%02x\n", s.SensorId(), mV, code, code);
    }

    static uint32_t HsOutputLevelSet(S& s, uint32_t mV) {
        if (mV >= 200 && mV <= 450) s.mHsLevel = static_cast<int32_t>(mV);
        SetHSOutputReg(s, static_cast<int32_t>(mV > 0x7FFFFFFF ? 0 : mV));
        return 0;
    }

    static uint32_t MipiFreqConfigSet(S& s, uint32_t v) {
        using namespace imx514link;
        if (v < s.mMipiCount) {
            s.mAlpmEnable = 1;
            if (s.mStreaming && v != s.MipiFreqConfigCurrent()) {
                s.Queue(kLinkFreq, S::kLinkRates[v] & 0xFFFF, 2);
                s.Queue(kLinkApply, 0x0101, 2);
            }
            s.mMipiCurrent = v;
            s.mLinkFreqOverride = 0;
        } else if ((v & 0xFFFF) == 0xFFFF) {
            s.mAlpmEnable = 0;
            s.mLinkFreqOverride = 0;
        } else if (v <= S::kLowestOverride) {
            return 1;
        } else {
            CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                           static_cast<long long>(v) * 200000);
            s.mAlpmEnable = 1;
            if (s.mStreaming) {
                s.Queue(kLinkFreq, v & 0xFFFF, 2);
                s.Queue(kLinkApply, 0x0101, 2);
            }
            s.mLinkFreqOverride = v;
        }
        if (!s.mStreaming) return 0;
        s.Queue(kAlpmEnable, s.mAlpmEnable, 1);
        s.Queue(kLinkApply, 0x0101, 2);
        return s.Commit(0, false);
    }

    // ---- rates (units of 100 kHz in the part's table)

    static uint32_t MipiFreq(const S& s, uint32_t index) {
        if (s.Row(s.mCurrentConfig).pixelFormat != 1) return s.mLinkFreqOverride * 100000u;
        return index < 6 ? S::kLinkRates[index] * 100000u : 0;
    }

    static uint64_t LpdpFreq(const S& s, uint32_t index) {
        if (index > 5) {
            CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet", static_cast<size_t>(index));
            return uint64_t{s.mLinkFreqOverride} * 200000u;
        }
        if (s.MipiFreqConfigCurrent() > 5) return uint64_t{s.mLinkFreqOverride} * 200000u;
        return uint64_t{S::kLinkRates[index]} * 200000u;
    }
};
