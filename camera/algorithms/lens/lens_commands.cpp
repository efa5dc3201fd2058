// The lens controller's commands 0-85 on its task. Channel numbers run 0
// to 5 and priority levels 0 and 1: anything else is refused (-1) before a
// table is touched. An action that needs an absent driver does nothing and
// succeeds.
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

// The highest command number RunCommand accepts; 6 and 63 lie below it but are refused as well.
constexpr uint32_t kLastCommand = 85;
// Property ids from 1303 to 1476 are handled. An id outside that range is ignored with success,
// apart from kPropTestScript.
constexpr uint32_t kPropFirst = 1303, kPropLast = 1476;
// kPropTestScript is 1840, beyond kPropLast, so Property has to test for it before its range
// check.
constexpr uint32_t kPropMotionDebug = 1321, kPropControllerSelect = 1371, kPropCalibrationSource = 1372,
                   kPropApsMode = 1364, kPropApsModeInUse = 1365, kPropTestScript = 1840;

// These four commands act on state shared by the whole controller: the voltage switch, its margin
// and the motion ring. Their channel field is therefore not checked.
bool noChannel(uint32_t op) { return op == 52 || op == 53 || op == 70 || op == 71; }

// The AF driver's properties (tuning parameter and its value, completion
// by time, sub-steps, the open-loop position reported), the AF assist's;
// the rest are the lens driver's.
constexpr uint32_t kPropAfTuningSelect = 1379, kPropAfTuningValue = 1380, kPropAfCompleteByTime = 1387,
                   kPropAfSubStep = 1473, kPropAfOpenLoopPosition = 1474;
// Property uses this list to make sure an AF driver exists before its switch calls one. An id
// added to that switch with an AF call must be added here too.
bool afProperty(uint32_t id) {
    return id == kPropAfTuningSelect || id == kPropAfTuningValue || id == kPropAfCompleteByTime ||
           id == kPropAfSubStep || id == kPropAfOpenLoopPosition;
}
// AssistProperty handles 1388 in its default branch, so an id added here without a case of its own
// there would be taken as 1388.
bool assistProperty(uint32_t id) { return id == 1356 || id == 1359 || id == 1373 || id == 1374 || id == 1388; }

// Switches: stored as value != 0, read back as 0 or 1.
bool boolProperty(uint32_t id) {
    // 1387, 1473 and 1474 are also AF driver properties: Property passes them to that driver and
    // then stores them here as 0 or 1 as well.
    static constexpr uint16_t kBools[] = {1312, 1317, 1320, 1322, 1326, 1355, 1360, 1366, 1367, 1370,
                                          1375, 1376, 1377, 1381, 1387, 1473, 1474, 1475, 1476};
    for (uint16_t b : kBools)
        if (b == id) return true;
    return false;
}

// 23 holds the mode that was requested and 25 the mode in use. A host command 25 is a read; the
// value changes through property kPropApsModeInUse.
constexpr uint32_t kOpApsMode = 23, kOpApsModeInUse = 25, kOpApsPositionGet = 27, kApsAutoMode = 8;
constexpr uint32_t kOpOffsetCalSet = 43, kOpOffsetCalGet = 44, kOpSearchLimitsSet = 38, kOpApsActuatorGet = 29,
                   kOpApsDistanceGet = 33, kOpApsRawOffset = 37;

// The getters of what a setter keeps: {getter, setter}.
struct sGetter {
    uint8_t get, set;
};
// The driver files a value under its setter's number, so command 24 is answered by OpGet(23). 25
// maps to itself because no separate command sets it.
constexpr sGetter kGetters[] = {{11, 10}, {13, 12}, {15, 14}, {17, 16}, {24, 23},
                                {25, 25}, {29, 28}, {42, 41}, {75, 74}};

// Setters whose values the driver keeps (those without a getter for the
// control work to read).
bool keptSetter(uint32_t op) {
    // 37 and 38 have an extra effect in DriverOp before they are kept. 16 has its own case in
    // RunCommand and does not come through DriverOp.
    static constexpr uint8_t kSetters[] = {10, 12, 14, 16, 18, 21, 23, 26, 28, 30, 31, 32, 35, 37, 38, 41, 46, 74, 85};
    for (uint8_t k : kSetters)
        if (k == op) return true;
    return false;
}

// The ids whose reads are answered from the driver's settings. Apart from the APS modes and the
// test script, a read of another id returns the caller's own value unchanged, with success.
bool readable(uint32_t id) {
    return id == 1316 || (id >= 1382 && id <= 1385) || id == 1473 || id == 1474 || id == 1476;
}

}  // namespace

int CLensControllerPemba::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    if (!payload || length < sizeof(sCmd)) return -1;
    // The command is worked on as a local copy, so the payload needs no particular alignment. It
    // is copied back after a refusal too, which is how the result and the changed words reach the
    // sender.
    sCmd c;
    memcpy(&c, payload, sizeof c);
    c.result = RunCommand(static_cast<uint32_t>(cmd), c);
    memcpy(payload, &c, sizeof c);
    return c.result;
}

// Takes the calibration source property (1372) out of commands 2 and 3 and hands everything else
// to the base class. Without a lens driver the property still succeeds, and a read leaves the
// value as it came.
int CLensControllerRidez::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long room, void* payload) {
    if (payload && length >= sizeof(sCmd) && (cmd == 2 || cmd == 3)) {
        sCmd c;
        memcpy(&c, payload, sizeof c);
        // The channel is checked here because mCh is indexed before RunCommand can refuse it. A
        // channel above 5 falls through to the base class, which logs and returns -1.
        if (c.word[0] == kPropCalibrationSource && c.channel < kChannels) {
            CLensCtrlDrv* d = mCh[c.channel].lens;
            if (d && cmd == 2) d->ApsSelectCalibrationSource(static_cast<uint32_t>(c.word[1]));
            if (d && cmd == 3) c.word[1] = d->ApsGetCalibrationSource();
            c.result = 0;
            memcpy(payload, &c, sizeof c);
            return 0;
        }
    }
    return CLensControllerPemba::CmdProcessor(cmd, length, room, payload);
}

// Runs one command on the task. -1 means the command was refused, 1 that the channel or device is
// not in a state to do it, and 0 that it was done or had nothing to act on; driver calls return
// their own results.
int CLensControllerPemba::RunCommand(uint32_t op, sCmd& c) {
    if (op > kLastCommand || op == 6 || op == 63) {
        CLogger::Print("%s: %s: Unsupported command %zu\n", Name(), __func__, static_cast<size_t>(op));
        return -1;
    }
    if (!noChannel(op) && c.channel >= kChannels) {
        CLogger::Print("ERR: %s: command %u for channel %llu refused: channels 0..5\n", Name(), op,
                       static_cast<unsigned long long>(c.channel));
        return -1;
    }
    // Commands without a channel use entry 0, so the references below stay inside the table
    // whatever the channel field holds.
    const uint64_t ch = noChannel(op) ? 0 : c.channel;
    sChannel& s = mCh[ch];
    CLensCtrlDrv* lens = s.lens;
    CLensCtrlAfDrv* af = s.af;
    switch (op) {
        case 0:
            if (lens) lens->Stop(), lens->Start(false);
            CLogger::Print("%s: %s: Reset unsupported!\n", Name(), __func__);
            return 0;
        case 1: return SetupDevices(ch, c);
        case 2:
        case 3: {
            // Reads and writes share this path, and the value goes back in both cases because a
            // test script write can answer with a state.
            uint32_t value = static_cast<uint32_t>(c.word[1]);
            const int r = Property(op == 2, ch, static_cast<uint32_t>(c.word[0]), &value);
            c.word[1] = value;
            return r;
        }
        case 4:
        case 5:
        case 7:
        case 8:
        case 9:
        case 62:
        case 76:
        case 80:
        case 81: return 0;
        case 16:
            // The level is kept by the lens driver for its getter, command 17, and also sent to
            // the supply. The supply part runs even when the channel has no lens driver.
            if (lens) lens->OpSet(16, c.word[0], 0);
            if (CPowerSupply::instance)
                CPowerSupply::instance->MiscOutputSet(ePowerOutputActuatorLevel, 0.0f, static_cast<int>(c.word[0]),
                                                      ~0ul);
            return 0;
        case 22:
            if (!lens || !lens->Focus()) return 1;
            // Hundredths of a degree, cut toward zero: 5.25 becomes 525. The step through int32_t
            // keeps a negative value in two's complement in the low 32 bits, where
            // LensTemperatureGet casts it back.
            c.word[0] = static_cast<uint32_t>(static_cast<int32_t>(lens->LensTemperature() * 100.0f));
            return 0;
        case 36:  // the host's recalibration record, in the caller's message
            if (!lens) return 0;
            lens->SettingSet(36, static_cast<uint32_t>(c.word[1]));
            return lens->ApsRecalibrationDataSet(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(c.word[0])),
                                                 static_cast<uint32_t>(c.word[1]));
        case 47:
        case 48:
            // The assist gets the lens driver's current APS mode before its record is handed over
            // or read.
            if (af && af->Assist() && lens) af->Assist()->ApsModeSet(lens->ApsModeGet());
            return AssistCalibration(op == 47, af, c);
        // The AF assist's test and training statistics into the caller's
        // record (the controller's own, in the first word).
        case 49:
            if (af && af->Assist() && c.word[0])
                af->Assist()->AfAssistApeTestingStatsGet(reinterpret_cast<sLCAPETestingStats*>(c.word[0]));
            return 0;
        case 50:
            if (af && af->Assist() && c.word[0])
                af->Assist()->AfAssistApeTrainingStatsGet(reinterpret_cast<sLCAPETrainingStats*>(c.word[0]));
            return 0;
        case 52: mDvEnable = c.word[0] != 0; return 0;
        case 53:
            // The low 16 bits are a signed number in 1/256 volt: 64 gives 0.25 V and -64 gives
            // -0.25 V. DynamicVoltage adds it to the voltage it works out.
            mMargin = static_cast<int16_t>(c.word[0]) / 256.0f;
            // Makes CommonInit keep this margin instead of putting its default in place.
            mMarginSet = true;
            return 0;
        case 64:
            // The ports open at once, but the start itself runs later in SignalProcessor. If the
            // channel has no lens driver, that handler closes them again.
            PortsEnable(ch, true);
            if (s.state == kStopping && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("%s: %s: Skipped WaitForChannelStopDone, request restart!\n", Name(), __func__);
            // From kStopping the signal alone starts nothing; StopComplete sees the request and
            // restarts the channel. A channel already starting or started needs no request.
            if (s.state == kStopped || s.state == kStopping) {
                s.requested = kStarting;
                ruzPooledSemaphoreSignal(s.sig[kSigStartStop]);
            }
            return 0;
        case 65:
            if (!lens || s.state == kStarted) return 0;
            // Holds back the answer until StartChannel acknowledges it, so the caller waits for
            // the start that command 64 asked for.
            if (s.requested == kStarting) return CmdDeferringRequest(), 0;
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Start async not issued\n", Name(), __func__);
            return 0;
        case 66:
            if (s.state == kStarting && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("%s: %s: Skipped WaitForChannelStartDone, request stop!\n", Name(), __func__);
            // A stop asked for while the channel is still starting is picked up at the end of
            // StartChannel.
            if (s.state == kStarted || s.state == kStarting) {
                s.requested = kStopping;
                ruzPooledSemaphoreSignal(s.sig[kSigStartStop]);
            }
            return 0;
        case 67:
            if (!lens || s.state == kStopped) return 0;
            // The counterpart of command 65: the answer is held back until StopComplete
            // acknowledges it.
            if (s.requested == kStopping) return CmdDeferringRequest(), 0;
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Stop async not issued\n", Name(), __func__);
            return 0;
        case 68: s.apsMotion = c.word[0] != 0; return 0;
        case 69: s.oisMotion = c.word[0] != 0; return 0;
        case 70: return mMotion->InitRadezRingBuffer(c.word[0]);
        case 71: return mMotion->DeInitRadezRingBuffer();
        case 72: {
            auto* m = reinterpret_cast<sLCMoveRecord*>(static_cast<uintptr_t>(c.word[0]));
            // The address must be this channel's own record, the one Move fills in. Any other
            // address is refused before it is read.
            if (m != &mMoves[ch]) return -1;
            sLCMoveRecord taken;
            {
                CSpinSection lock;
                taken = *m;
                // Cleared under the same lock as the copy: a Move before this point is in the
                // copy, and one after it posts a new command. It also comes before the early
                // returns below, since a flag left set would keep Move from posting again.
                m->queued = false;
            }
            if (!lens) return 0;
            if (s.state != kStarted) {
                if (DbgLevel() >= kDbgLevelError)
                    CLogger::Print("%s: %s: ch %zu not started: move to %u refused\n", Name(), __func__,
                                   static_cast<size_t>(ch), taken.position);
                return 1;
            }
            // A plain move is the focus machine's; a move that names its
            // second position is a step its caller planned, and a focus
            // filter's request on a channel that takes them directly is
            // carried out at once and echoed.
            if (af && !taken.stepped && !mAfFilterRequests[ch]) return af->MoveRequest(taken.position);
            // Read before the move, so that the record and the echo tell where the lens came from.
            const uint16_t from = lens->LastMove();
            const sLCCmdMoveToPosition step = {taken.position, taken.step, static_cast<uint8_t>(taken.stepped), 0};
            const int r = lens->MoveToPosition(step);
            MoveRecord(ch, from, taken.position);
            // An echo is owed after AfRequest has asked for a move. AfEcho clears the debt, so one
            // run of this command answers once, with the latest counter.
            if (mAfEchoOwed[ch]) AfEcho(ch, from, taken.position);
            return r;
        }
        case 73: c.word[0] = c.word[1] = 0; return 0;
        case 74:
        case 75:
            // Handled apart from the default branch so that a missing driver is logged; the result
            // is still success.
            if (!lens) {
                CLogger::Print(op == 74 ? "LC_CMD_AF_RINGING_CONTROL_SET pCtrlDrvArray = null\n"
                                        : "LC_CMD_AF_RINGING_CONTROL_GET pCtrlDrvArray = null\n");
                return 0;
            }
            return DriverOp(op, lens, c);
        case 77:
            // A focus position is taken on a started channel; otherwise the command returns 1 and
            // the AF driver is not called.
            if (s.state != kStarted) {
                if (DbgLevel() >= kDbgLevelError)
                    CLogger::Print("%s: %s: Unexpected stop state %u\n", Name(), __func__, s.state);
                return 1;
            }
            // The host's request is known by its position word.
            if (c.word[0] > 255) {
                CLogger::Print("%s: %s: focus position %llu refused: 0..255\n", Name(), __func__,
                               static_cast<unsigned long long>(c.word[0]));
                return 1;
            }
            // After the check above the position is 0 to 255, so neither cast loses bits.
            return af ? af->FocusPositionSet(static_cast<uint32_t>(c.word[0]), static_cast<uint16_t>(c.word[0])) : 0;
        case 78:
            if (lens) lens->Suspend();
            if (af) af->Suspend();
            return 0;
        case 79: return af ? af->FocusGravityZOverride(c.word[0] != 0, static_cast<int16_t>(c.word[1])) : 0;
        // The factory calibrations: the caller's result area (or its
        // record) in the first word; the identification's set keeps nothing.
        case 39: return lens ? lens->ApsFieldCalibration(reinterpret_cast<sLCApsFieldCalibration*>(c.word[0])) : 0;
        case 40:
            return lens ? lens->ApsFieldCalibrationSet(reinterpret_cast<const sLCApsFieldCalibration*>(c.word[0])) : 0;
        case 56: return lens ? lens->AfIdentCalibration(reinterpret_cast<sLCAfIdentCalibration*>(c.word[0])) : 0;
        case 57: return 0;
        case 54: return lens ? lens->VskIdentCalibration(reinterpret_cast<sLCVskIdentCalibration*>(c.word[0])) : 0;
        case 60: return lens ? lens->VskEndStopCalibration(reinterpret_cast<sLCVskEndStopCalibration*>(c.word[0])) : 0;
        case 58: return lens ? lens->ApsVskIntrCalibration(reinterpret_cast<sLCApsVskIntrCalibration*>(c.word[0])) : 0;
        case 55:
        case 59:
        case 61: return 0;
        case 82: return mMotion->ValidateFullRateData();
        case 83: return Subscribe(ch, c.word[0], static_cast<uint32_t>(c.word[1]));
        case 84: return Unsubscribe(ch, c.word[0]);
        // The remaining commands are the driver's. DriverOp returns 0 for a number it has no rule
        // for, and without a lens driver the words go back unchanged.
        default: return lens ? DriverOp(op, lens, c) : 0;
    }
}

// The lens driver's per-command operations: a setter's words are kept and
// its getters answer them; the calibrations and statistics that only the
// control work computes leave their records as they are.
// The driver takes the code at once (no ramp is known here); a move within
// the same time code as the last one is not a new record.
void CLensControllerPemba::MoveRecord(uint64_t ch, uint16_t from, uint16_t to) {
    CLensService* ls = CLensService::instance;
    if (!ls) return;
    // Zeroed first, so the fields not set below go out as zero.
    _sLenPositionZ z = {};
    z.start = from;
    z.target = to;
    z.timestamp = IspTimeCodeGet();
    ls->AddLenZPos(&z, ch);
}

CLensController::sPresence CLensControllerPemba::Presence(uint64_t ch) const {
    const CLensCtrlDrv* lens = LensDriver(ch);
    // Without a lens driver all three answers are false.
    if (!lens) return {};
    const CAutoFocusDevice* f = lens->Focus();
    return {lens->Ois() != nullptr, f && f->ApsAvailable(), f && f->GcolAvailable()};
}

// Serves the commands that need no more than the lens driver. The first two tests have an effect
// and fall through, because 38 and 37 are also setters whose words have to be kept.
int CLensControllerPemba::DriverOp(uint32_t op, CLensCtrlDrv* lens, sCmd& c) {
    // The limits go to the focus device if it offers APS or GCOL. In either case they are then
    // kept by OpSet below.
    if (op == kOpSearchLimitsSet && lens->Focus() && (lens->Focus()->ApsAvailable() || lens->Focus()->GcolAvailable()))
        lens->Focus()->ClosedLoopFocusSearchLimitsSet(static_cast<int32_t>(c.word[0]), static_cast<int32_t>(c.word[1]));
    // All four words are used here, while the OpSet that follows keeps the first two.
    if (op == kOpApsRawOffset) lens->ApsRawOffset(c.word[0], c.word[1], c.word[2], c.word[3]);
    if (keptSetter(op)) return lens->OpSet(op, c.word[0], c.word[1]);
    if (op == kOpOffsetCalSet || op == kOpOffsetCalGet) {
        // The word carries the address of the caller's record: 43 reads it and 44 fills it in.
        // Zero is refused with -1.
        auto* cal = reinterpret_cast<CLensCtrlDrv::sOffsetEstCal*>(static_cast<uintptr_t>(c.word[0]));
        if (!cal) return -1;
        return op == kOpOffsetCalSet ? lens->ApsOffsetCalParamSet(*cal) : lens->ApsOffsetCalParamGet(cal);
    }
    if (op == kOpApsPositionGet) {
        // The record stays the caller's: the command is waited for.
        auto* r = reinterpret_cast<CLensCtrlDrv::sApsPositionRecord*>(static_cast<uintptr_t>(c.word[0]));
        if (!r) return -1;
        lens->ApsPositionGet(r);
        return 0;
    }
    if (op == kOpApsDistanceGet) {
        int32_t distance = 0, optical = 0;
        // The distance goes in the low half and the optical value in the high half. The uint32_t
        // casts stop a negative distance from spreading upward: -1 and 2 give 0x00000002FFFFFFFF.
        // If the driver fails, the word stays as it came.
        if (lens->ApsDistanceGet(&distance, &optical) == 0)
            c.word[0] = static_cast<uint32_t>(distance) | uint64_t{static_cast<uint32_t>(optical)} << 32;
        return 0;
    }
    if (op == kOpApsActuatorGet) {
        int16_t raw = 0;
        // Stored as 16 bits without sign extension, so -1 arrives as 0xFFFF and the reader has to
        // cast it back to int16_t.
        if (lens->ApsActuatorGet(&raw) == 0) c.word[0] = static_cast<uint16_t>(raw);
        return 0;
    }
    // The getter's number is looked up and the driver asked under the setter's. A number not in
    // the table changes nothing and succeeds.
    for (const sGetter& g : kGetters)
        if (g.get == op) return lens->OpGet(g.set, &c.word[0], &c.word[1]), 0;
    return 0;
}

// The host's persistent AF-assist record: 47 hands it in (record, size and
// check word, its time, the time now), 48 gives it back with its size,
// check word, time and flags.
int CLensControllerPemba::AssistCalibration(bool set, CLensCtrlAfDrv* af, sCmd& c) {
    // A channel without an AF driver, or whose driver has no assist, succeeds with the words
    // unchanged.
    CLensCtrlAFAssist* a = af ? af->Assist() : nullptr;
    if (!a) return 0;
    void* blob = reinterpret_cast<void*>(static_cast<uintptr_t>(c.word[0]));
    // The second word holds the size in its low 32 bits and the check word in bits 32 to 47: size
    // 0x200 with check word 0xBEEF is 0x0000BEEF00000200.
    if (set)
        return a->APEPersistentDataSet(blob, static_cast<uint32_t>(c.word[1]), static_cast<uint16_t>(c.word[1] >> 32),
                                       c.word[2], c.word[3]);
    uint32_t size = 0;
    uint16_t crc = 0;
    uint8_t flags = 0;
    // On the way in, the second word is the room in the caller's buffer. It is passed by value
    // before the size and check word replace it.
    const int r = a->APEPersistentDataGet(blob, static_cast<uint32_t>(c.word[1]), &size, &crc, &c.word[2], &flags);
    c.word[1] = size | uint64_t{crc} << 32;
    c.word[3] = flags;
    return r;
}

// Creates the channel's drivers from the device addresses in the words. The channel owns them
// until TearDown deletes them, and a second setup before that is refused rather than leaking the
// first pair.
int CLensControllerPemba::SetupDevices(uint64_t ch, sCmd& c) {
    sChannel& s = mCh[ch];
    if (s.lens) {
        CLogger::Print("ERR: %s: channel %llu already has its lens devices\n", Name(),
                       static_cast<unsigned long long>(ch));
        return -1;
    }
    char name[kObjectNameBytes];
    auto* focus = reinterpret_cast<CAutoFocusDevice*>(static_cast<uintptr_t>(c.word[0]));
    auto* ois = reinterpret_cast<COisDevice*>(static_cast<uintptr_t>(c.word[1]));
    auto* sensor = reinterpret_cast<CImageSensor*>(static_cast<uintptr_t>(c.word[2]));
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(c.word[3]));
    snprintf(name, sizeof name, "LensDrv%zu", static_cast<size_t>(ch));
    // The driver gets two of the channel's signals, which SignalProcessor answers with
    // AssessShortError and OisClear. Initialization must have taken them before this runs.
    s.lens = new CLensCtrlDrv(name, this, focus, ois, sensor, context, {s.sig[kSigShort], s.sig[kSigOisClear]}, ch,
                              1000, nullptr);
    // With a context the channel gets no AF driver: its AF properties are then ignored, and its
    // stop completes at once.
    if (!context) {
        snprintf(name, sizeof name, "LensAfDrv%zu", static_cast<size_t>(ch));
        s.af = new CLensCtrlAfDrv(name, this, ch, s.lens, s.sig[kSigAfStop]);
    }
    return 0;
}

// The order of the tests matters: the script id lies outside the range, and the AF check has to
// come before the switch that calls the AF driver.
int CLensControllerPemba::Property(bool write, uint64_t ch, uint32_t id, uint32_t* value) {
    CLensCtrlDrv* lens = mCh[ch].lens;
    CLensCtrlAfDrv* af = mCh[ch].af;
    if (id == kPropTestScript) {
        if (!lens) return 0;
        // The script's state comes back in the value: a result of 1 would
        // read as a failed command.
        const bool state = !write || *value == 3;
        const int r = lens->PropertyAccess(id, *value, write);
        // Reading the script, or writing 3, reports its state: a result of 1 makes the value 1
        // while the command itself returns 0.
        if (state) *value = static_cast<uint32_t>(r);
        return 0;
    }
    // Unknown ids and a missing lens driver count as success, and a read then returns the value it
    // was given.
    if (id < kPropFirst || id > kPropLast || !lens) return 0;
    if ((afProperty(id) || assistProperty(id)) && !af) return 0;
    if (!write) {
        uint64_t mode = 0;
        if (id == kPropApsMode || id == kPropApsModeInUse) {
            lens->OpGet(id == kPropApsMode ? kOpApsMode : kOpApsModeInUse, &mode, nullptr);
            *value = static_cast<uint32_t>(mode);
        } else if (readable(id)) {
            *value = lens->SettingGet(id);
        }
        return 0;
    }
    // Assist properties end here and are not stored among the lens driver's settings.
    if (assistProperty(id)) return AssistProperty(af->Assist(), id, *value);
    switch (id) {
        // The two tuning properties stop at the AF driver. The three switches below break out
        // instead, so they are also stored by SettingSet, from where 1473 and 1474 are read back.
        case kPropAfTuningSelect: af->TuningParamSelect(*value); return 0;
        case kPropAfTuningValue: af->TuningParamValueSet(static_cast<int32_t>(*value)); return 0;
        case kPropAfCompleteByTime: af->CompleteByTimeSet(*value != 0); break;
        case kPropAfSubStep: af->SubStepEnableSet(*value != 0); break;
        case kPropAfOpenLoopPosition: af->ReportOpenLoopPositionSet(*value != 0); break;
        default: break;
    }
    if (id == kPropApsMode) return lens->OpSet(kOpApsMode, *value, 0), 0;
    if (id == kPropApsModeInUse) {
        uint64_t requested = 0;
        lens->OpGet(kOpApsMode, &requested, nullptr);
        // The mode in use can be written while the requested mode is kApsAutoMode. In another mode
        // the write is dropped and still returns 0.
        if (requested == kApsAutoMode) lens->OpSet(kOpApsModeInUse, *value, 0);
        return 0;
    }
    if (id == kPropMotionDebug) {
        mMotion->SetDebugFlag(static_cast<uint8_t>(ch), *value);
        return 0;
    }
    // The controller choice stays fixed while the channel is started; the attempt is logged but
    // returns 0.
    if (id == kPropControllerSelect && mCh[ch].state == kStarted) {
        CLogger::Print("%s: controller set fail while streaming\n", Name());
        return 0;
    }
    // A switch is reduced to 0 or 1: a 5 written to 1312 is stored as 1, while a 5 written to 1316
    // stays 5.
    lens->SettingSet(id, boolProperty(id) ? *value != 0 : *value);
    return 0;
}

int CLensControllerPemba::AssistProperty(CLensCtrlAFAssist* a, uint32_t id, uint32_t value) {
    if (!a) return 0;
    switch (id) {
        case 1356:
            // This id is a trigger: a nonzero value resets the offset, and zero does nothing.
            if (value) a->PFLOffsetReset();
            break;
        case 1359:
            a->DebugSwitch(value != 0);
            CLogger::Print("DEBUFG SWT %d\n", value != 0);
            break;
        case 1373: a->SettingSet(value); break;
        case 1374: a->SwitchSet(value != 0); break;
        default: a->TOFAFModeSet(value); break;  // 1388
    }
    return 0;
}

// Makes one channel follow another's focus. The source channel holds the table: one bit for each
// follower and a two-bit priority level beside it.
int CLensControllerPemba::Subscribe(uint64_t follower, uint64_t source, uint32_t level) {
    if (source >= kChannels || level >= kLCSharedLevels) {
        CLogger::Print("ERR: %s: channel %llu cannot follow %llu at level %u\n", Name(),
                       static_cast<unsigned long long>(follower), static_cast<unsigned long long>(source), level);
        return -1;
    }
    sChannel& f = mCh[source];
    const uint16_t bit = static_cast<uint16_t>(1u << follower);
    // Follower 3 at level 1 has bit 0x8 and shift 6, so its level is stored as 0x40.
    const uint32_t shift = 2 * static_cast<uint32_t>(follower);
    const bool followed = f.followers & bit;
    const uint32_t old = (f.priorities >> shift) & 3;
    // Repeating a subscription at the same level is refused; a different level moves the follower
    // to it.
    if (followed && old == level) return -1;
    f.followers |= bit;
    f.priorities = (f.priorities & ~(3u << shift)) | level << shift;
    CLensCtrlAfDrv* af = mCh[follower].af;
    // The follower leaves its old level before it joins the new one. It is then given the address
    // of the source's shared block, which ShareFocus refreshes.
    if (followed && af) af->UnsubscribeFromSharedData(static_cast<eLCSharedPrioLevel>(old));
    if (af) af->SubscribeToSharedData(static_cast<eLCSharedPrioLevel>(level), &f.shared);
    return 0;
}

int CLensControllerPemba::Unsubscribe(uint64_t follower, uint64_t source) {
    if (source >= kChannels) return -1;
    sChannel& f = mCh[source];
    const uint16_t bit = static_cast<uint16_t>(1u << follower);
    const uint32_t shift = 2 * static_cast<uint32_t>(follower);
    // A channel that does not follow this source cannot be removed and gets -1.
    if (!(f.followers & bit)) return -1;
    // Read before the bits are cleared, because the AF driver has to be told which level it
    // leaves.
    const uint32_t old = (f.priorities >> shift) & 3;
    f.followers &= static_cast<uint16_t>(~bit);
    f.priorities &= ~(3u << shift);
    if (CLensCtrlAfDrv* af = mCh[follower].af) af->UnsubscribeFromSharedData(static_cast<eLCSharedPrioLevel>(old));
    return 0;
}

int CLensControllerPemba::HostMetaDataEnable(uint64_t ch, uint32_t field, bool on) {
    static constexpr uint32_t kFields[] = {13, 25, 49, 50, 51, 56, 62};
    CLensCtrlDrv* lens = LensDriver(ch);
    if (!lens) return 0;
    // Fields outside this list are ignored, and the call returns 0 either way.
    for (uint32_t f : kFields)
        if (f == field) lens->MetaDataEnable(field, on);
    return 0;
}
