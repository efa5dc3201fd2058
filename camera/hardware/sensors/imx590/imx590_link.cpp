// The IMX590's side of the camera link: output level, frequency override,
// full and fast training, and the link and VBD health word.
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

// ValidateConfig reads kLinkState as the first of four consecutive status bytes, 0x02C4 to 0x02C7,
// so kTrainCode is the last byte of that same block.
constexpr uint16_t kLinkState = 0x02C4, kOutputState = 0x0110, kLaneSetting = 0x0211, kLevelA = 0x0218,
                   kLevelB = 0x0219, kFreqApply = 0x0225, kFreq = 0x0228, kAlpm = 0x0250, kSwap = 0x02D4,
                   kTrainCode = 0x02C7, kFastPhase = 0xA598;
// The two faults are separate bits, so ValidateConfig can OR them into one word: 0x300000 means
// both.
constexpr uint32_t kLinkFault = 0x100000, kVbdFault = 0x200000;
// Compared with mVbdCount, which op 2 of SpecialFn resets to 1 rather than 0. After a reset the
// count therefore reaches 31 once 30 samples are in.
constexpr uint32_t kVbdSamples = 31;
// More fields than any self-test table holds are not a debug request.
constexpr uint64_t kMaxHostFields = 1024;
// The mean must exceed this limit to raise the fault; a mean of exactly 1020 passes.
constexpr float kVbdLimit = 1020.0f;

// Link rows for an AUX-less channel. They also set 0xA598 to 7, the register FastLinkTraining then
// steps through 3, 2 and 0, so this list has to go out before those steps.
const sSensorRegister kAuxLessLink[] = {{0x022C, 0x20}, {0xA598, 0x07}, {0x021D, 0x00}, {0x02EC, 0x01}, {0x02ED, 0x3C},
                                        {0x0254, 0x04}, {0x0255, 0x65}, {0x0260, 0x04}, {0x0261, 0x65}, {0x0250, 0x01},
                                        {0x0224, 0x01}, {0x0225, 0x01}, {0x0200, 0x01}, {0x0210, 0x01}};
// Link rows for a channel with AUX. Unlike the AUX-less list, it leaves 0xA598 and the ALPM
// register 0x0250 alone.
const sSensorRegister kAuxLink[] = {{0x022C, 0x21}, {0x021D, 0x00}, {0x0224, 0x01},
                                    {0x0225, 0x01}, {0x0200, 0x01}, {0x0210, 0x01}};

// The part reports its state as an ASCII letter, and case matters: 'V' is a PLL start, 'v' its
// stop. An unlisted letter gives nullptr, which the caller must test before printing.
const char* stateName(uint8_t letter) {
    switch (letter) {
        case 'r': return "Reset";
        case 'B': return "Boot";
        case 'V': return "VT-PLL Start";
        case 'v': return "VT-PLL Stop";
        case 'O': return "OT-PLL Start";
        case 'o': return "OT-PLL Stop";
        case 'R': return "Re-Training";
        case 'L': return "Link-Training";
        case 'M': return "Link Maintenance";
        case 'A': return "ALPM";
        case 'C': return "VC Change";
        case 'G': return "PLL Agile";
        case 'D': return "Manual DPCD";
        case 'Y': return "Standby";
        case 'E': return "Error";
        default: return nullptr;
    }
}

// Text for the log only. A nonzero code missing from this list gives nullptr and prints nothing,
// but ValidateConfig still counts it as a link fault.
const char* trainingCode(uint8_t code) {
    switch (code) {
        case 0x11: return "Full Link Training is NG (CR error)";
        case 0x12: return "Full Link Training is NG (EQ error)";
        case 0x15: return "Full Link Training is NG (Link Rate error)";
        case 0x21: return "Test Automation is NG (CR error)";
        case 0x22: return "Test Automation is NG (EQ error)";
        case 0x25: return "Test Automation is NG (Link Rate error, Lane Count error)";
        case 0x36: return "FAST_LT_NG_PARAM_ERROR";
        case 0x71: return "AUX CH error in Link Training";
        case 0x72: return "Lane Count error in Link Training";
        case 0x73: return "Lane Swap error in Link Training";
        default: return nullptr;
    }
}

}  // namespace

// Only stores the level; the registers change when a link training calls SetHSOutputReg. 0xFFFF
// selects the board's level, or 0 when the channel has no connectivity record, and SetHSOutputReg
// then refuses that 0 and writes nothing.
uint32_t CImageSensorIMX590::SensorHsOutputLevelSet(uint32_t mV) {
    if (mV == 0xFFFF) {
        const sConnectivity* c = SensorConnectivity(mVirtualChannel);
        mHsLevel = c ? c->hsOutputVoltage : 0;
        CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", static_cast<int>(mHsLevel));
        return 0;
    }
    // Levels run from 200 to 450 mV in steps of 25, so 325 is taken and 330 is refused. A refusal
    // keeps the level stored before.
    if (mV < 200 || mV > 450 || mV % 25 != 0) {
        CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", static_cast<int>(mV));
        return 1;
    }
    mHsLevel = mV;
    return 0;
}

// Checks the range again because mHsLevel can be 0 or a board value that never went through the
// check in SensorHsOutputLevelSet. Outside the range both level registers keep what they hold.
void CImageSensorIMX590::SetHSOutputReg(uint32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n", kId,
                       static_cast<int>(mV));
        return;
    }
    const uint8_t code = static_cast<uint8_t>((mV - 100) / 100);
    WriteByte(kLevelA, code);
    WriteByte(kLevelB, code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", kId, static_cast<int>(mV), code);
}

// Records the request first and touches the bus only while streaming. 0xFFFF drops the override, 0
// sets the flag without a frequency, 1 to 0x1000 are refused with 1, and larger values become the
// override.
uint32_t CImageSensorIMX590::MipiFreqConfigSet(uint32_t f) {
    const uint16_t index = static_cast<uint16_t>(f & 0xFFFF);
    // A request equal to the one in force succeeds at once, with no log line and no bus traffic.
    if (index == mFreqIndex && mMipiCurrent == index) return 0;
    if (f >= 1 && f <= 0x1000) return 1;
    if (f == 0xFFFF) {
        mFreqSet = false;
        mFreqOverride = 0;
        CLogger::Print("%s: DEBUG Override: ALPM disable\n", Name());
    } else {
        mFreqSet = true;
        mFreqOverride = f;  // 0: none
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", Name(), static_cast<unsigned long long>(f));
    }
    mFreqIndex = index;
    mMipiCurrent = index;
    // With the output stopped or no bus, the request is kept in the members and the call still
    // reports success.
    if (!mStreaming || !mBus) return 0;
    // An override of 0 means there is no frequency to write, so only the ALPM byte and the apply
    // strobe are queued.
    if (mFreqOverride) mBus->EnqueueQuickWrite(mAddress, kFreq, 2, mFreqOverride & 0xFFFF, 2, kSMBDefaultTimeout);
    mBus->EnqueueQuickWrite(mAddress, kAlpm, 2, mFreqSet ? 1 : 0, 1, kSMBDefaultTimeout);
    // The apply strobe is queued behind the values it acts on; keep it last before the trigger.
    mBus->EnqueueQuickWrite(mAddress, kFreqApply, 2, 1, 1, kSMBDefaultTimeout);
    return mBus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kSMBDefaultTimeout);
}

// Trains with the lane count of the current mode, waits a fixed time and then judges the result
// from two registers. The receiver is not polled here, unlike in FastLinkTraining. Returns 0 on
// success and 1 on failure.
uint32_t CImageSensorIMX590::FullLinkTraining() {
    const sCImageSensorConfig* m = ConfigAt(mCurrentConfig);
    // laneCode 0 to 3 stands for 1 to 4 lanes. Code 3 gives 4 and the lane register gets 0x84;
    // with no mode or a larger code, lanes is 0 and the register gets 0x80.
    const uint8_t lanes = m && m->laneCode <= 3 ? static_cast<uint8_t>(m->laneCode + 1) : 0;
    const sConnectivity* c = SensorConnectivity(mVirtualChannel);
    const bool auxLess = AuxLess();
    // A polarity of 0 skips the write, so the swap register keeps its present value.
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", Name(), c->laneSwapPolarity, __LINE__);
        WriteByte(kSwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    WriteByte(kLaneSetting, static_cast<uint8_t>(0x80 | lanes));
    SetHSOutputReg(mHsLevel);
    if (auxLess) sendSensorConfig(sizeof kAuxLessLink / sizeof kAuxLessLink[0], kAuxLessLink);
    else sendSensorConfig(sizeof kAuxLink / sizeof kAuxLink[0], kAuxLink);
    // The pause is in microseconds, so the part gets 8 ms to finish training before its result is
    // read.
    ZIV_scheduler_pause(8000);
    // The starting values count as failures: 0xFF is not a passing code and 0 is not 'A'. A read
    // that fails without filling them therefore cannot pass for a trained link.
    uint8_t code = 0xFF, state = 0;
    ReadBytes(kTrainCode, &code, 1);
    if (code != 0) {
        CLogger::Print("IMX590 LPDP Full link training has failed: FWDBG04_0 0x%02x\n", code);
        return 1;
    }
    ReadBytes(kLinkState, &state, 1);
    // Full training accepts only 'A', the ALPM state. 'M', which the fast training also takes, is
    // a failure here.
    if (state != 'A') {
        CLogger::Print("IMX590 LPDP Full link training has failed: FWDBG05_0 0x%02x\n", state);
        return 1;
    }
    CLogger::Print("IMX590 Full Link Training Passed: 0x%x\n", state);
    return 0;
}

// Steps the part's phase register through 3, 2 and 0 while the receiver confirms each stage. A
// null link skips the polls, and the result then rests on the part's own registers. A poll that
// fails returns its status at once, leaving the phase register at the step it had reached.
uint32_t CImageSensorIMX590::FastLinkTraining(CLPDP* link) {
    const sConnectivity* c = SensorConnectivity(mVirtualChannel);
    uint8_t lanes = 0;
    // Counts the board's lane entries that are not -1, so {0, 1, -1, -1} gives 2 lanes and a lane
    // register of 0x82. FullLinkTraining takes its count from the mode instead.
    if (c)
        for (int32_t l : c->lanes) lanes = static_cast<uint8_t>(lanes + (l != -1));
    // A channel without a connectivity record is treated as AUX-less, with a lane count of 0.
    const bool auxLess = !c || AuxLess();
    if (c && c->laneSwapPolarity) {
        CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", Name(), c->laneSwapPolarity, __LINE__);
        WriteByte(kSwap, static_cast<uint8_t>(c->laneSwapPolarity));
    }
    WriteByte(kLaneSetting, static_cast<uint8_t>(0x80 | lanes));
    SetHSOutputReg(mHsLevel);
    // The DNL self-test runs without the link rows; lane count and output level are still written.
    if (!mDnlBist) {
        if (auxLess) sendSensorConfig(sizeof kAuxLessLink / sizeof kAuxLessLink[0], kAuxLessLink);
        else sendSensorConfig(sizeof kAuxLink / sizeof kAuxLink[0], kAuxLink);
    }
    CLogger::Print("***** IMX590: Using AUX-LESS LPDP configuration *****\n");
    ZIV_scheduler_pause(1000);
    const uint64_t ch = mVirtualChannel;
    // Phase 3 has to be on the line before the receiver can recover its clock, and the step to
    // phase 2 waits until every lane has done so, for up to 5 ms.
    WriteByte(kFastPhase, 3);
    if (link) {
        if (uint32_t st = link->DPRXCLaneClockRecoveryDonePoll(ch, lanes, 5)) {
            CLogger::Print("%s: %s: DPRX lane clock recovery poll timed out after %u ms", Name(), "FastLinkTraining",
                           5u);
            return st;
        }
    }
    // In phase 2 the receiver first finishes training each lane and only then aligns the lanes
    // with one another, so the two polls keep this order.
    WriteByte(kFastPhase, 2);
    if (link) {
        if (uint32_t st = link->DPRXCLaneLinkTrainDonePoll(ch, lanes, 2)) {
            CLogger::Print("%s: %s: DPRX lane link train done poll timed out after %u ms", Name(), "FastLinkTraining",
                           2u);
            return st;
        }
        if (uint32_t st = link->DPRXCInterLaneAlignDonePoll(ch, 5)) {
            CLogger::Print("%s: %s: DPRX interlane align done poll timed out after %u ms", Name(), "FastLinkTraining",
                           5u);
            return st;
        }
    }
    // Ends the training phases once the receiver is done; the part's own verdict is read after
    // this.
    WriteByte(kFastPhase, 0);
    uint8_t code = 0xFF, state = 0;
    ReadBytes(kTrainCode, &code, 1);
    if (code != 0) {
        CLogger::Print("IMX590 LPDP fast link training has failed: FWDBG04_0 0x%02x\n", code);
        return 1;
    }
    ReadBytes(kLinkState, &state, 1);
    // The state letter decides only during the DNL self-test, where it must be 'A' or 'M'.
    // Otherwise a training code of 0 is enough.
    if (state == 'A' || state == 'M' || !mDnlBist) {
        CLogger::Print("IMX590 Fast Link Training Passed: 0x%x\n", state);
        return 0;
    }
    CLogger::Print("IMX590 LPDP fast link training has failed: FWDBG05_0 0x%02x\n", state);
    return 1;
}

// The channel's receiver trains its own side first; an AUX-less channel
// then runs the fast training against it, any other the full one.
uint32_t CImageSensorIMX590::LpdpLinkTraining() {
    const sConnectivity* c = SensorConnectivity(mVirtualChannel);
    // A missing connectivity record also leads to the fast training, which does its own handling
    // of the null record.
    if (c && !AuxLess()) return FullLinkTraining();
    // Without a configurator the receiver is null and the fast training runs without its polls.
    CLPDP* link = CSystemConfigurator::instance ? CSystemConfigurator::instance->LPDPInstanceGet() : nullptr;
    return FastLinkTraining(link);
}

// Builds the health word from three sources: the error bytes of the link, the streaming state and
// the VBD mean. A bus error ends the check early and is reported as a link fault, since nothing
// read can then be relied on.
uint32_t CImageSensorIMX590::ValidateConfig() {
    uint8_t st[4] = {}, out = 0;
    // One read covers 0x02C4 to 0x02C7: st[0] is the state letter, st[1] and st[2] are error bytes
    // and st[3] is the training code.
    const uint32_t e1 = ReadBytes(kLinkState, st, 4);
    // When the first read fails, the second is skipped and e2 takes its error.
    const uint32_t e2 = e1 ? e1 : ReadBytes(kOutputState, &out, 1);
    if (e1 || e2) {
        CLogger::Print("IMX590 I2C error! (%x)\n", e1 ? e1 : e2);
        return kLinkFault;
    }
    CLogger::Print("IMX590 (%x): Stat 0x2C4=0x%x 0x2C5=0x%x 0x2C6=0x%x 0x2C7=0x%x 0x110=0x%x VBD=%f,%llu\n", kId, st[0],
                   st[1], st[2], st[3], out, static_cast<double>(mVbdMean), static_cast<unsigned long long>(mVbdCount));
    uint32_t word = 0;
    // Any nonzero error byte raises the fault, streaming or not; the lines below only explain it
    // in the log.
    if (st[1] || st[2] || st[3]) {
        word |= kLinkFault;
        if (st[1])
            CLogger::Print("IMX590 Fault Decode 0x2C5: %s\n", st[1] >= 0xF6 ? "AUX Write Error" : "AUX Read Error");
        if (st[2]) CLogger::Print("IMX590 Fault Decode 0x2C6: Last Link Training is NG\n");
        if (const char* t = st[3] ? trainingCode(st[3]) : nullptr) CLogger::Print("IMX590 Fault Decode 0x2C7: %s\n", t);
    }
    // A stopped sensor need not be in a running link state, so only the error bytes can raise a
    // link fault then.
    if (!mStreaming) {
        CLogger::Print("IMX590 Not streaming, Skipping state checks!\n");
    } else if (!((st[0] == 'A' || st[0] == 'M') && out == 3)) {
        if (const char* n = stateName(st[0])) CLogger::Print("IMX590 Fault Decode 0x2C4: State %s\n", n);
        // Indexed by output states 0 to 2. State 3 is the one a streaming sensor must show, so it
        // has no text, and the bound below keeps larger values out of the array.
        static const char* const kOut[] = {"Not streaming, No Aux", "Not streaming", "No Aux"};
        if (out < 3) CLogger::Print("IMX590 Fault Decode 0x110: %s\n", kOut[out]);
        word |= kLinkFault;
    }
    // With too few samples the VBD bit stays clear, so a clear bit does not prove that the mean
    // was checked.
    if (mVbdCount < kVbdSamples) CLogger::Print("IMX590 Not enough frames, Skipping VBDMON check!\n");
    else if (mVbdMean > kVbdLimit) word |= kVbdFault;
    return word;
}

// Dispatches on op; the meaning of a, b and the result changes with each one. Ops not listed go on
// to CTOFSensor.
unsigned long long CImageSensorIMX590::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                                 unsigned long long c) {
    switch (op) {
        case 0: SetSyncMode(a == 1 ? 3 : 4); return 0;
        case 1:
            if (a == 1) RegisterCheck(b != 0);
            else if (a == 0) return TofRegisterDump();
            return 0;
        case 3: {  // the host's bit fields, read only inside host-shared memory
            // The product can wrap for a huge a, but the test below checks a against
            // kMaxHostFields before it uses bytes, so a wrapped size never reaches the range
            // check.
            const uint64_t bytes = a * sizeof(sBitField);
            if (a == 0 || a > kMaxHostFields || !CSystemConfigurator::InHostShared(b, bytes)) {
                CLogger::Print("IMX590: bit fields (%llu at 0x%llx) refused\n", a, b);
                return 1;
            }
            return sendSensorBistConfig(static_cast<size_t>(a),
                                        reinterpret_cast<const sBitField*>(static_cast<uintptr_t>(b)));
        }
        case 5: return reinterpret_cast<uintptr_t>(DnlFrameValueStore(a));
        case 2:
            if (a == 0) {
                mVbdMean = 0;
                // The count starts at 1 because it is the divisor for the next sample, not the
                // number already taken.
                mVbdCount = 1;
            } else if (a == 1) {
                // Running mean without stored samples. After a reset, 1000 gives 0 + 1000/1 =
                // 1000, and then 1020 gives 1000 + 20/2 = 1010, leaving the count at 3.
                mVbdMean += (static_cast<float>(b) - mVbdMean) / static_cast<float>(mVbdCount);
                ++mVbdCount;
            } else if (a == 2) {
                CLogger::Print("IM590 VBD Stats: Val=%f Num=%lld", static_cast<double>(mVbdMean),
                               static_cast<long long>(mVbdCount));
                // The caller gets the mean cut to a whole number; ValidateConfig compares the full
                // float.
                return static_cast<unsigned long long>(mVbdMean);
            }
            return 0;
        case 4:
            if (a > 2) {
                CLogger::Print("IMX590 DNL BIST Config index %llu refused (0-2)\n", a);
                return 1;
            }
            CLogger::Print("IMX590 DNL BIST Config index = %ul\n", static_cast<unsigned>(a));
            mDnlIndex = static_cast<uint32_t>(a);
            return 0;
        case 6: {  // the DNL frame: modes 8-11 step by a (0-3) while the DNL mode word is set
            // A new mode sends its frame table: the part numbers its frames
            // by the table it holds, and the capture records the frames of
            // the index answered here.
            const int16_t m = mCurrentConfig;
            // From mode 6 the sequence starts at frame 0, mode 8, whatever a asks for.
            if (m == 6) {
                mCurrentConfig = 8;
                DnlFrameSend(8);
                return 0;
            }
            if (m >= 8 && m <= 11) {
                // Asking for 2 in mode 8 moves to mode 10, sends table 10 and answers 2. With the
                // mode word clear, a above 3 or the frame already current, nothing is sent and the
                // present index is answered.
                if (mDnlMode && a <= 3 && m != static_cast<int16_t>(8 + a)) {
                    mCurrentConfig = static_cast<int16_t>(8 + a);
                    DnlFrameSend(8 + static_cast<uint32_t>(a));
                }
                return static_cast<unsigned long long>(mCurrentConfig - 8);
            }
            // Mode 14 answers 4, one past the stepped frames 0 to 3; other modes hand a back.
            return m == 14 ? 4 : a;
        }
        case 7: {
            const int16_t m = mCurrentConfig;
            // Answers 1 for the modes op 6 treats specially: 6, 8 to 11 and 14.
            return m == 6 || (m >= 8 && m <= 11) || m == 14 ? 1 : 0;
        }
        case 8: return mVtPllMultiplier;
        // Op 6 steps between frames only while this word is nonzero, so it has to be set first.
        case 9: mDnlMode = a; return 0;
        case 10: return mDnlMode;
        case 11: return mDnlIndex;
        default: return CTOFSensor::SpecialFn(op, a, b, c);
    }
}
