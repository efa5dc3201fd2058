/*
 * Controls a power and GPIO chip over SPMI by mapping a flat line number to registers: 0 to 3 are
 * clock outputs, 4 to 16 true GPIOs, 17 the buck, 18 to 26 LDOs, and higher lines plain on/off
 * switches. Initialize comes first: it brings the chip from idle to active, then loads the
 * revision and the per-line register images. Configure refreshes those images, and the read, set
 * and interrupt methods consult them to tell inputs from outputs. The ADC path is separate: it
 * selects a channel, polls for completion and scales the raw count through a table. Most methods
 * return 0 for success, but GpioSet, SetVoltage and GetAdcChannel return 1.
 */
#include "camera/foundation/device/gpio_driver_vorod.h"

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/spmi_controller.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {
constexpr int64_t kIdleWaitUs = 20000, kActiveWaitUs = 32000;
constexpr uint16_t kRegClockEnables = 0x1F04, kRegClockConfig = 0x1F00, kRegInputsLow = 0x1DC2, kRegInputsHigh = 0x1DC3,
                   kRegIrqLow = 0x1DC0, kRegIrqHigh = 0x1DC1, kRegBuckVoltage = 0x2300, kRegLdoVoltage = 0x6100,
                   kRegBuckControl = 0x230B, kRegSlotTiming = 0x1260, kRegSlot2Timing = 0x127D, kRegTestKey = 0x9001,
                   kRegTestExit = 0x9000, kRegAdcChannel = 0x4000, kRegAdcResult = 0x4001, kRegAdcTrim = 0x4064,
                   kRegAdcStart = 0x4085, kRegAdcDone = 0x408A, kRegClockLock = 0x1FFF;
// The chip's test-mode key.
constexpr uint8_t kTestKey[4] = {'T', 'E', 'S', 'T'};
constexpr uint32_t kAdcPolls = 5;
// Configure gives inputs at most 0x24 (trigger 0x20 plus pull 0x04) and outputs at least 0x40, so
// one comparison against this limit tells them apart whatever the level in bit 0.
constexpr uint8_t kInputLimit = 0x40;  // image A below: configured as input

// Converts a raw count as base + gain * (raw - offset), with gain and base held in millionths so
// the table stays integral. With gain 1221000 and offset 0, a raw count of 1000 becomes 1221 mV.
struct sAdcRecord {
    int32_t gain;    // millionths per count
    int32_t offset;  // counts; kTrimOffset: the chip's trim
    int32_t base;    // millionths
    uint8_t unit;    // 9 mV, 10 mA, 8 temperature
    uint8_t first, last;
};
constexpr int32_t kTrimOffset = -1;
// Channel ranges (first..last inclusive), visited in order.
constexpr sAdcRecord kAdc[] = {
    {1221000, 0, 0, 9, 0, 1},
    {1221000, 0, 0, 9, 4, 6},
    {1221000, 0, 0, 9, 18, 18},
    {1221000, 0, 0, 9, 20, 20},
    {1221000, 0, 0, 9, 22, 22},
    {1221000, 0, 0, 9, 24, 24},
    {1221000, 0, 0, 9, 26, 26},
    {1221000, 0, 0, 9, 28, 28},
    {1221000, 0, 0, 9, 30, 30},
    {1221000, 0, 0, 9, 38, 38},
    {1221000, 0, 0, 9, 50, 50},
    {1221000, 0, 0, 9, 153, 153},
    {366000, 0, 0, 9, 2, 3},
    {366000, 0, 0, 9, 32, 32},
    {366000, 0, 0, 9, 34, 34},
    {366000, 0, 0, 9, 36, 36},
    {-89400, kTrimOffset, 100000000, 8, 88, 93},
    {-89400, kTrimOffset, 100000000, 8, 112, 116},
    {26862000, 0, 0, 10, 19, 19},
    {26862000, 0, 0, 10, 21, 21},
    {26862000, 0, 0, 10, 23, 23},
    {131868000, 0, 0, 10, 25, 25},
    {131868000, 0, 0, 10, 27, 27},
    {131868000, 0, 0, 10, 29, 29},
    {131868000, 0, 0, 10, 31, 31},
    {110370000, 0, 0, 10, 33, 33},
    {110370000, 0, 0, 10, 35, 35},
    {33860000, 0, 0, 10, 37, 37},
    {48840000, 0, 0, 10, 39, 39},
    {53670000, 0, 0, 10, 154, 155},
};

// A linear search; the ranges do not overlap, so the first match is the only one. Returns nullptr
// for a channel in no range, which GetOutputs reports as unsupported.
const sAdcRecord* adcRecord(uint32_t channel) {
    for (const sAdcRecord& r : kAdc)
        if (channel >= r.first && channel <= r.last) return &r;
    return nullptr;
}

}  // namespace

// The constructor does not touch the chip. The revision of -1 matches no revision tested here, and
// an ADC trim of 0xFFFF means not yet read, which makes GetOutputs fetch it on first use.
CGPIODriverVorod::CGPIODriverVorod(const char* name, CObject* parent, CSpmiController* controller)
    : CGPIODriver(name, parent, 0, kLineCount),
      mSpmi(controller),
      mRevision(-1),
      mTrim(0),
      mImageA{},
      mImageB{},
      mAdcTrim(0xFFFF) {}

// ---- register access

uint32_t CGPIODriverVorod::ReadRegs(uint16_t reg, uint8_t* data, size_t n) {
    // Without a controller every register access reports 1, a failure, instead of dereferencing
    // null. WriteRegs does the same.
    return mSpmi ? VorodSpmiRead(mSpmi, reg, data, n) : 1;
}
uint32_t CGPIODriverVorod::WriteRegs(uint16_t reg, const uint8_t* data, size_t n) {
    return mSpmi ? VorodSpmiWrite(mSpmi, reg, data, n) : 1;
}
uint32_t CGPIODriverVorod::WriteReg(uint16_t reg, uint8_t value) { return WriteRegs(reg, &value, 1); }

// Leaves value untouched when the read fails, so a caller keeps what it had. The last parameter is
// ignored.
uint32_t CGPIODriverVorod::SpmiByteRead(uint16_t reg, uint8_t& value, uint32_t) {
    uint8_t v = 0;
    const uint32_t st = ReadRegs(reg, &v, 1);
    if (st == 0) value = v;
    return st;
}

bool CGPIODriverVorod::IsPoweredOn() {
    uint8_t v = 0;
    // A failed read counts as not powered.
    return SpmiByteRead(kRegPowerTest, v, 2) == 0 && v != 0;
}

// Unlocks by writing the four key bytes in one transfer starting at 0x9001. Callers pair it with
// TestModeLeave, also after a failed entry.
uint32_t CGPIODriverVorod::TestModeEnter() { return WriteRegs(kRegTestKey, kTestKey, sizeof kTestKey); }
void CGPIODriverVorod::TestModeLeave() { WriteReg(kRegTestExit, 0); }

uint16_t CGPIODriverVorod::RegisterA(uint32_t line) {
    if (line < 4) return kRegClockEnables;
    if (line <= 16) return static_cast<uint16_t>(0x1D01 + 3 * (line - 4));
    if (line <= 27) return static_cast<uint16_t>(0x1200 + (line - 17));
    static constexpr uint16_t kTail[4] = {0x120C, 0x120B, 0x120D, 0x120E};
    return kTail[line - 28];
}

uint16_t CGPIODriverVorod::RegisterB(uint32_t line) {
    // Only the GPIOs have a separate B register; for other lines this is register A again, so both
    // images hold the same byte.
    return line >= 4 && line <= 16 ? static_cast<uint16_t>(0x1D00 + 3 * (line - 4)) : RegisterA(line);
}

uint16_t CGPIODriverVorod::SlotRegister(uint32_t line) {
    if (line <= 16) return static_cast<uint16_t>(0x126E + (line - 4));
    if (line <= 27) return static_cast<uint16_t>(0x1261 + (line - 17));
    static constexpr uint16_t kTail[4] = {0x126D, 0x126C, 0x127B, 0x127C};
    return kTail[line - 28];
}

// ---- bring-up

uint32_t CGPIODriverVorod::WaitState(uint8_t irq, volatile unsigned long* sem, int64_t us, const char* what) {
    // With no semaphore from the pool there is nothing to wait on, so the wait counts as timed
    // out.
    if (!sem) return kStateTimeout;
    if (ZIV_semaphore_wait_timeout(ruzSemaphore(sem), us) == ZIV_ST_OK) return 0;
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s Wait for %s state timeout!", Name(), "Initialize", what);
    (void)irq;
    return kStateTimeout;
}

// Each step runs only while st is still 0, so the first failure skips the rest but still reaches
// the semaphore cleanup at the end. Pass on as true when the chip is already powered: no idle
// interrupt is then awaited.
uint32_t CGPIODriverVorod::Initialize(bool on) {
    if (!mSpmi) return 1;
    VorodSpmiInterruptEnable(mSpmi);
    volatile unsigned long* sem = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
    CLogger::Print("%s: %s TS: %f VOROD to idle\n", Name(), "Initialize", IspSeconds());
    uint32_t st = 0;
    uint8_t v = 0;
    if (!on) {
        if (sem) VorodSpmiIrqRegister(mSpmi, kIrqIdle, sem);
        st = WaitState(kIrqIdle, sem, kIdleWaitUs, "idle");
        if (sem) VorodSpmiIrqUnregister(mSpmi, kIrqIdle, sem);
    } else {
        CLogger::Print("%s: %s: Already ON, skip RESET to IDLE wait\n", Name(), "Initialize");
    }
    if (st == 0) st = SpmiByteRead(kRegPowerTest, v, 2);
    if (st == 0) {
        VorodSpmiClockPause(mSpmi, v);
        st = SpmiByteRead(kRegRevision, v, 2);
    }
    if (st == 0) {
        mRevision = v;
        CLogger::Print("%s: %s VOROD %s chip rev code %#zx\n", Name(), "Initialize", IsB0() ? "B0" : "A0",
                       static_cast<size_t>(v));
        st = SpmiByteRead(kRegNotActive, v, 2);
    }
    // A nonzero value means the chip is still idle. An already active chip is left alone, because
    // the wait below relies on an active interrupt that follows the transition.
    if (st == 0 && v != 0) {
        // Register before writing the register that starts the transition; the other way round,
        // the interrupt could fire with nobody listening and the wait would time out.
        if (sem) VorodSpmiIrqRegister(mSpmi, kIrqActive, sem);
        CLogger::Print("%s: %s TS: %f Setting VOROD to active\n", Name(), "Initialize", IspSeconds());
        st = WriteReg(kRegNotActive, 0);
        if (st == 0) st = WaitState(kIrqActive, sem, kActiveWaitUs, "active");
    } else if (st == 0) {
        CLogger::Print("%s: %s: Already ACTIVE, skip IDLE to ACTIVE wait\n", Name(), "Initialize");
    }
    if (st == 0) {
        // Seeds the images from the hardware, so that lines set up before this driver started are
        // already known as inputs or outputs.
        for (uint32_t line = 0; line < kLineCount; ++line) {
            ReadRegs(RegisterA(line), &mImageA[line], 1);
            ReadRegs(RegisterB(line), &mImageB[line], 1);
        }
        st = SpmiByteRead(kRegTrim, mTrim, 2);
        CLogger::Print("%s: %s VOROD OTP trim value - 0x%x\n", Name(), "Initialize", mTrim);
    }
    // Detach the semaphore from both interrupts before it goes back to the pool; otherwise a late
    // interrupt could signal it while its next owner is using it.
    if (sem) {
        VorodSpmiIrqUnregister(mSpmi, kIrqIdle, sem);
        VorodSpmiIrqUnregister(mSpmi, kIrqActive, sem);
        CSemaphorePool::instance->Return(sem);
    }
    return st;
}

// ---- lines

uint32_t CGPIODriverVorod::GpioSet(uint32_t line, bool on) {
    if (line >= kLineCount) return 0;
    if (line < 4) {
        // The four clock enables share a register, so the current value is read first to keep the
        // other three bits.
        uint8_t v = 0;
        ReadRegs(kRegClockEnables, &v, 1);
        v = static_cast<uint8_t>(on ? (v | (1u << line)) : (v & ~(1u << line)));
        WriteReg(kRegClockEnables, v);
    } else if (line <= 16) {
        // The mode bits come from the image, which saves a bus read; only bit 0 carries the level.
        // An image of 0x40 gives 0x41 for on and 0x40 for off.
        WriteReg(RegisterA(line), static_cast<uint8_t>((mImageA[line] & ~1u) | (on ? 1u : 0u)));
    } else {
        WriteReg(RegisterA(line), on ? 1 : 0);
    }
    return 1;
}

// Returns the level as 0 or 1; an unknown line or a failed read gives 0.
uint32_t CGPIODriverVorod::GpioRead(uint32_t line) {
    if (line >= kLineCount) return 0;
    uint8_t v = 0;
    if (line < 4) return ReadRegs(kRegClockEnables, &v, 1) == 0 ? (v >> line) & 1u : 0;
    if (line <= 16 && mImageA[line] < kInputLimit) {
        const uint16_t reg = line <= 11 ? kRegInputsLow : kRegInputsHigh;
        const uint32_t bit = line <= 11 ? line - 4 : line - 12;
        return ReadRegs(reg, &v, 1) == 0 ? (v >> bit) & 1u : 0;
    }
    return ReadRegs(RegisterA(line), &v, 1) == 0 ? v & 1u : 0;
}

// Applies to the true GPIOs only. In attrib, bits 0 to 2 select an output mode, with 0 meaning
// input; for inputs, bits 4 to 6 hold the pull and bits 8 to 12 the trigger. Bit 13 sets the top
// bit of register B in either case.
uint32_t CGPIODriverVorod::Configure(uint32_t line, uint32_t attrib, uint8_t) {
    if (line < 4 || line > 16) return 1;
    uint8_t a = 0, b = 0;
    const uint32_t mode = attrib & 7u;
    if (mode) {
        // Bit 0 is the driven level, so it is carried over and reconfiguring an output does not
        // change its state. Mode 1 on a line that is high gives 0x41.
        if (ReadRegs(RegisterA(line), &a, 1) != 0) a = 0;
        a = static_cast<uint8_t>((a & 1u) | (mode == 1 ? 0x40u : mode == 4 ? 0x80u : 0x82u));
    } else {
        const uint32_t trigger = (attrib >> 8) & 0x1Fu;
        // Each trigger is a single bit that maps to its own code; combinations and unknown values
        // give no trigger. For attrib 0x420 the trigger is 0x04, giving 0x10, and the pull is 2,
        // adding 0x02, so a ends as 0x12.
        a = trigger == 0x02 ? 0x08 : trigger == 0x04 ? 0x10 : trigger == 0x08 ? 0x18 : trigger == 0x10 ? 0x20 : 0;
        const uint32_t pull = (attrib >> 4) & 7u;
        if (pull == 2) a |= 0x02;
        if (pull == 4) a |= 0x04;
    }
    if (ReadRegs(RegisterB(line), &b, 1) != 0) b = 0;
    if (attrib & (1u << 13)) b |= 0x80;
    // The images must follow the registers, since GpioSet, GpioRead and the interrupt methods
    // decide from them without reading the chip.
    mImageA[line] = a;
    mImageB[line] = b;
    WriteReg(RegisterB(line), b);
    WriteReg(RegisterA(line), a);
    WriteReg(static_cast<uint16_t>(RegisterA(line) + 1), a);  // register C
    return 0;
}

// Turns milliamps into a two-bit code that falls as the current rises. The scale depends on the
// revision: 8 mA is code 0 on A0 but code 1 on B0, and B0 offers 6 and 10 mA in place of 1 and 2.
// Unlisted strengths fall back to the 8 mA code of that revision.
uint8_t CGPIODriverVorod::ClockDrvStrengthRegVal(uint32_t mA) {
    if (mRevision == 0x00 || mRevision == 0x81) {
        switch (mA) {
            case 1: return 3;
            case 2: return 2;
            case 4: return 1;
            case 8: return 0;
            default:
                CLogger::Print("%s Vorod A0 does not support %imA drive strength, set to default 8mA",
                               "ClockDrvStrengthRegVal", static_cast<int>(mA));
                return 0;
        }
    }
    if (IsB0()) {
        switch (mA) {
            case 4: return 3;
            case 6: return 2;
            case 8: return 1;
            case 10: return 0;
            default:
                CLogger::Print("%s Vorod B0 does not support %imA drive strength, set to default 8mA",
                               "ClockDrvStrengthRegVal", static_cast<int>(mA));
                return 1;
        }
    }
    CLogger::Print("%s Unsupported chip revision %#zx", "ClockDrvStrengthRegVal", static_cast<size_t>(mRevision));
    return 0;
}

uint32_t CGPIODriverVorod::ClockConfigure(uint32_t line, bool enable, uint32_t strength) {
    if (line >= 4) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set clk drive strength of %d", Name(), line);
        return 1;
    }
    // Each clock line has its own configuration register, with the enable in bit 0 and the drive
    // code in bits 3 and 4.
    const uint16_t reg = static_cast<uint16_t>(kRegClockConfig + line);
    uint8_t v = 0;
    ReadRegs(reg, &v, 1);
    const bool known = strength == 1 || strength == 2 || strength == 4 || strength == 8;
    if (known && ((v >> 3) & 3u) != strength) {
        // Mask 0x19 clears just the enable and the drive code, so the other bits survive. With v
        // at 0x80, enabling at 8 mA on B0 writes 0x89.
        v = static_cast<uint8_t>((v & ~0x19u) | (ClockDrvStrengthRegVal(strength) << 3) | (enable ? 1u : 0u));
        WriteReg(reg, v);
    } else if ((v & 1u) != (enable ? 1u : 0u)) {
        WriteReg(reg, static_cast<uint8_t>((v & ~1u) | (enable ? 1u : 0u)));
    }
    return 0;
}

uint32_t CGPIODriverVorod::SetVoltage(uint32_t line, int mV) {
    if (line < 17 || line > 26) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set voltage of %d", Name(), line);
        return 0;
    }
    int code;
    uint16_t reg;
    if (line == 17) {
        reg = kRegBuckVoltage;
        // The upper limit is the first voltage whose code would be 256 and wrap to 0 in the byte;
        // 3760 and 1680 below play the same role. In range, 1100 mV gives 100000 / 3125 = 32.
        code = mV <= 1000 ? 0 : mV < 1800 ? (mV * 1000 - 1000000) / 3125 : 255;
    } else if (line <= 24) {
        reg = static_cast<uint16_t>(kRegLdoVoltage + 0x100 * (line - 18));
        code = mV <= 1200 ? 0 : mV < 3760 ? (mV - 1200) / 10 : 255;
    } else {
        reg = static_cast<uint16_t>(kRegLdoVoltage + 0x100 * (line - 18));
        code = mV <= 400 ? 0 : mV < 1680 ? (mV - 400) / 5 : 255;
    }
    WriteReg(reg, static_cast<uint8_t>(code));
    return 1;
}

uint32_t CGPIODriverVorod::BuckConfigure(uint32_t line, uint32_t attrib, uint8_t) {
    if (line != 17) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set buck config of %d", Name(), line);
        return 1;
    }
    TestModeEnter();
    uint8_t v = 0;
    if (ReadRegs(kRegBuckControl, &v, 1) != 0) v = 0;
    // Bit 0 of attrib wins over bit 1, and with neither set the low three bits stay as read. Bit 2
    // independently clears bit 3. Starting from 0x0F, attrib 5 gives 0x0B and then 0x03.
    if (attrib & 1u) v = static_cast<uint8_t>((v & ~7u) | 3u);
    else if (attrib & 2u) v = static_cast<uint8_t>((v & ~7u) | 2u);
    if (attrib & 4u) v &= static_cast<uint8_t>(~8u);
    WriteReg(kRegBuckControl, v);
    TestModeLeave();
    return 0;
}

// Assigns a line to one of the power sequencing slots 0 to 2, the last only on B0. All argument
// checks come before test mode is entered, so the early returns have nothing to undo.
uint32_t CGPIODriverVorod::PowerOnOffSlotConfigure(uint32_t line, uint32_t slot) {
    if (line < 4) {
        CLogger::Print("%s: %s: index %u is not POWERONOFF_SLOT configurable\n", Name(), "PowerOnOffSlotConfigure",
                       line);
        return 1;
    }
    if (line >= kLineCount || slot >= 3) {
        CLogger::Print("%s: %s: SLOT_%u unsupported for index %u\n", Name(), "PowerOnOffSlotConfigure", slot, line);
        return 1;
    }
    if (slot == 2 && !IsB0()) {
        CLogger::Print("%s: %s: SLOT_2 unsupported on VOROD A0\n", Name(), "PowerOnOffSlotConfigure");
        return 1;
    }
    uint32_t st = TestModeEnter();
    if (st != 0) CLogger::Print("%s: %s: test mode enable failed\n", Name(), "PowerOnOffSlotConfigure");
    else st = WriteReg(SlotRegister(line), static_cast<uint8_t>(slot));
    TestModeLeave();
    return st;
}

// Sets a slot's delay. Only the listed delays have a code and others are rejected, not rounded;
// codes skip 1, so 2 us is code 2 and 16 us is code 5.
uint32_t CGPIODriverVorod::PowerOnOffSlotTimingConfigure(uint32_t usDelay, uint32_t slot) {
    static constexpr uint32_t kDelays[8] = {0, 2, 4, 8, 16, 32, 64, 5000};
    static constexpr uint8_t kCodes[8] = {0, 2, 3, 4, 5, 6, 7, 8};
    int code = -1;
    for (int i = 0; i < 8; ++i)
        if (kDelays[i] == usDelay) code = kCodes[i];
    const char* op = "PowerOnOffSlotTimingConfigure";
    if (code < 0) {
        CLogger::Print("%s: %s: usDelay: %d is not supported by Vorod\n", Name(), op, static_cast<int>(usDelay));
        return 1;
    }
    if (slot > 2) {
        CLogger::Print("%s: %s: SLOT_%u unsupported\n", Name(), op, slot);
        return 1;
    }
    if (slot == 2 && !IsB0()) {
        CLogger::Print("%s: %s: SLOT_2 unsupported on VOROD A0\n", Name(), op);
        return 1;
    }
    uint32_t st = TestModeEnter();
    if (st != 0) {
        CLogger::Print("%s: %s: test mode enable failed\n", Name(), op);
    } else if (slot == 2) {
        // Slot 2 has a register to itself, so no read is needed to preserve a neighbour.
        st = WriteReg(kRegSlot2Timing, static_cast<uint8_t>(code));
    } else {
        uint8_t v = 0;
        st = ReadRegs(kRegSlotTiming, &v, 1);
        // Slots 0 and 1 share this byte, so without a good read the write is abandoned; it would
        // overwrite the other slot's delay.
        if (st != 0) {
            CLogger::Print("%s: %s: read register failed\n", Name(), op);
        } else {
            // Slot 0 is the low nibble and slot 1 the high one. Setting slot 1 to 16 us on a
            // register holding 0x35 writes 0x55.
            v = slot == 0 ? static_cast<uint8_t>((v & 0xF0u) | code) : static_cast<uint8_t>((v & 0x0Fu) | (code << 4));
            st = WriteReg(kRegSlotTiming, v);
            if (st != 0) CLogger::Print("%s: %s: write failed regval 0x%x\n", Name(), op, v);
        }
    }
    TestModeLeave();
    return st;
}

// ---- ADC

float CGPIODriverVorod::GetOutputs(uint32_t channel, bool print) {
    // The trim is fetched once and kept. A failed read leaves the marker in place, so the next
    // conversion tries again.
    if (mAdcTrim == 0xFFFF) {
        uint8_t t[2] = {};
        if (ReadRegs(kRegAdcTrim, t, 2) == 0) mAdcTrim = static_cast<uint16_t>(t[0] << 8 | t[1]);
    }
    WriteReg(kRegAdcStart, 3);
    WriteReg(kRegAdcChannel, static_cast<uint8_t>(channel));
    uint8_t done = 0;
    ReadRegs(kRegAdcDone, &done, 1);
    // Checks once before this loop and again after each pause, so a fast conversion costs no delay
    // and a stuck one ends after five pauses.
    for (uint32_t i = 0; i < kAdcPolls && !(done & 1u); ++i) {
        ZIV_scheduler_pause(1000);
        ReadRegs(kRegAdcDone, &done, 1);
    }
    if (!(done & 1u)) {
        CLogger::Print("%s: ADC timeout on channel %d\n", Name(), static_cast<int>(channel));
        return 0;
    }
    uint8_t r[2] = {};
    ReadRegs(kRegAdcResult, r, 2);
    if (r[0] & 0x80) {
        CLogger::Print("%s: Invalid read back (%x) on channel %d\n", Name(), r[0], static_cast<int>(channel));
        return 0;
    }
    if (r[0] & 0x40) {
        CLogger::Print("%s: Overflow read back (%x) on channel %d\n", Name(), r[0], static_cast<int>(channel));
        return 0;
    }
    // The result has 12 bits: the second byte holds the upper eight, and the low nibble of the
    // first holds the rest. The first byte's top two bits are the flags tested above.
    const int32_t raw = r[1] << 4 | (r[0] & 0x0F);
    const sAdcRecord* rec = adcRecord(channel);
    if (!rec) {
        CLogger::Print("%s unsupported ADC channel %d\n", Name(), static_cast<int>(channel));
        return 0;
    }
    // Temperature channels take their zero point from the chip's trim, of which the low 12 bits
    // count. Their gain is negative: a raw count 100 above the trim gives 100 - 0.0894 * 100 =
    // 91.06.
    const int32_t offset = rec->offset == kTrimOffset ? (mAdcTrim & 0x0FFF) : rec->offset;
    const float value = static_cast<float>(rec->base) / 1000000.0f +
                        static_cast<float>(rec->gain) / 1000000.0f * static_cast<float>(raw - offset);
    if (print)
        CLogger::Print(" %s: ADC read[%d, %x] = %f %s\n", Name(), static_cast<int>(channel), raw, value,
                       rec->unit == 9    ? "mV"
                       : rec->unit == 10 ? "mA"
                                         : "FCS?");
    return value;
}

// Returns the unscaled 12-bit count and, unlike GetOutputs, neither starts a conversion nor polls
// for completion. Bytes 0x05 and 0x3A combine to 0x3A5, or 933. Errors return 0.
uint32_t CGPIODriverVorod::ManualConversionADC1(uint8_t channel) {
    if (channel >= 0xFE) {
        CLogger::Print("%s: %s: ch 0x%x exceeds maximum of 0x%x\n", Name(), "ManualConversionADC1", channel, 0xFD);
        return 0;
    }
    uint8_t lo = 0, hi = 0;
    uint32_t st = WriteReg(kRegAdcChannel, channel);
    if (st == 0) st = ReadRegs(kRegAdcResult, &lo, 1);
    if (st == 0) st = ReadRegs(kRegAdcResult + 1, &hi, 1);
    if (st != 0) {
        CLogger::Print("%s: %s: Failed manual read of ADC1 on ch%u, err (0x%x)\n", Name(), "ManualConversionADC1",
                       channel, st);
        return 0;
    }
    return static_cast<uint32_t>(hi) << 4 | (lo & 0x0Fu);
}

uint32_t CGPIODriverVorod::GetAdcChannel(uint32_t line, int& voltageChannel, int& currentChannel) {
    static constexpr int kPairs[12][2] = {{153, 154}, {18, 19}, {20, 21}, {22, 23}, {24, 25}, {26, 27},
                                          {28, 29},   {30, 31}, {32, 33}, {34, 35}, {36, 37}, {50, -1}};
    if (line < 17 || line > 28) {
        voltageChannel = currentChannel = -1;
        return 0;
    }
    voltageChannel = kPairs[line - 17][0];
    currentChannel = kPairs[line - 17][1];
    return 1;
}

// ---- GPIO interrupts (true GPIOs configured as inputs; SPMI interrupt line + 4)

uint32_t CGPIODriverVorod::GpioInterruptClear(uint32_t line) {
    if (line < 4 || line > 16) {
        CLogger::Print("%s: %s: index %u not true GPIO, not configurable\n", Name(), "GpioInterruptClear", line);
        return 1;
    }
    return line <= 11 ? WriteReg(kRegIrqLow, static_cast<uint8_t>(1u << (line - 4)))
                      : WriteReg(kRegIrqHigh, static_cast<uint8_t>(1u << (line - 12)));
}

uint32_t CGPIODriverVorod::GpioInterruptRegister(uint32_t line, volatile unsigned long* semaphore) {
    if (line < 4 || line > 16 || !semaphore) {
        CLogger::Print("%s: %s: index %u not true GPIO, not configurable\n", Name(), "GpioInterruptRegister", line);
        return 1;
    }
    // Relies on the image, so the line must have been made an input by Configure, or found as one
    // by Initialize, before registering.
    if (mImageA[line] >= kInputLimit) {
        CLogger::Print("%s index %u not configure to be Input\n", Name(), line);
        return 1;
    }
    // Clear first, so that an event latched earlier does not signal the new semaphore at once.
    GpioInterruptClear(line);
    const uint32_t st = mSpmi ? VorodSpmiIrqRegister(mSpmi, static_cast<uint8_t>(line + 4), semaphore) : 1;
    if (st != 0) CLogger::Print("%s: %s: Spmi IRQ_LP_CMD register failed", Name(), "GpioInterruptRegister");
    return st;
}

uint32_t CGPIODriverVorod::GpioInterruptUnregister(uint32_t line, volatile unsigned long* semaphore) {
    if (line < 4 || line > 16 || !semaphore) {
        CLogger::Print("%s: %s: index %u not true GPIO, not configurable\n", Name(), "GpioInterruptUnregister", line);
        return 1;
    }
    if (mImageA[line] >= kInputLimit) {
        CLogger::Print("%s index %u not configure to be Input\n", Name(), line);
        return 1;
    }
    const uint32_t st = mSpmi ? VorodSpmiIrqUnregister(mSpmi, static_cast<uint8_t>(line + 4), semaphore) : 1;
    if (st != 0) CLogger::Print("%s: %s: Spmi IRQ_LP_CMD unregister failed", Name(), "GpioInterruptUnregister");
    return st;
}

// Diagnostics. Code 1 shows the clock outputs' configuration, or with the
// confirmation writes it (unlocked around the write). 0xADC converts one
// channel, or with a = 0xCA1B every channel the chip converts. A list of
// channels passed by address is not taken: the address would come from the
// host unchecked.
unsigned long long CGPIODriverVorod::SpecialFn(unsigned long long code, unsigned long long a, unsigned long long b,
                                               unsigned long long c) {
    // Either confirmation value is enough to turn the print into a write; a is then the new
    // configuration.
    if (code == 1) {
        if (b == kClockWriteConfirm || c == kClockWriteConfirmShort) ClockConfigWrite(static_cast<uint32_t>(a));
        else ClockConfigPrint();
        return 0;
    }
    if (code != 0xADC || b != 0) return 0;
    if (a != 0xCA1B) {
        GetOutputs(static_cast<uint32_t>(a & 0xFF), true);
        return 0;
    }
    // These ranges lie within kAdc, so a scan never reaches the unsupported channel path.
    static constexpr uint8_t kScan[][2] = {{0, 6}, {18, 39}, {50, 50}, {88, 93}, {112, 116}, {153, 154}};
    for (const auto& range : kScan)
        for (uint32_t ch = range[0]; ch <= range[1]; ++ch) GetOutputs(ch, true);
    CLogger::Print("\n%s: VOROD_GPADC_T_OFFSET %x\n", Name(), mAdcTrim);
    return 0;
}

void CGPIODriverVorod::ClockConfigWrite(uint32_t config) {
    constexpr uint8_t kLocked = 0x04;
    uint8_t lock = 0;
    ReadRegs(kRegClockLock, &lock, 1);
    // Keeps the low two bits and drops the lock bit; the same two bits are written back with the
    // lock set once the configuration is in.
    lock &= 0x03;
    WriteReg(kRegClockLock, lock);
    const uint8_t bytes[4] = {static_cast<uint8_t>(config >> 24), static_cast<uint8_t>(config >> 16),
                              static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
    WriteRegs(kRegClockConfig, bytes, sizeof bytes);
    WriteReg(kRegClockLock, static_cast<uint8_t>(lock | kLocked));
}

void CGPIODriverVorod::ClockConfigPrint() {
    // Five bytes from 0x1F00 take in the four line configurations and, last, the shared enable
    // register at 0x1F04.
    uint8_t cfg[5] = {}, lock = 0;
    ReadRegs(kRegClockConfig, cfg, sizeof cfg);
    ReadRegs(kRegClockLock, &lock, 1);
    CLogger::Print("%s: CLKO Cfg {%02x, %02x, %02x, %02x}, %02x lock %02x\n", Name(), cfg[0], cfg[1], cfg[2], cfg[3],
                   cfg[4], lock);
}
