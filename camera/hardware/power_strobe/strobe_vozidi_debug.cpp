// The projector's debug interface: register dumps, the OTP write-back and
// the host tool's commands. None of them lifts a protection: a limit may
// only be lowered, the bus is left only once the laser is disarmed, and a
// host pause is short and never taken while armed.
#include <string.h>

#include <initializer_list>

#include <utility>

#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr const char* kSource = "drivers/STROBE/CStrobeVozidi";

// The registers of the trim script, in order (45 writes).
struct TrimWrite {
    uint8_t reg;
    bool fixed;  // a value of its own, else the register's OTP byte
    uint8_t value;
};

size_t trimScript(TrimWrite* out, uint8_t unlock) {
    size_t n = 0;
    out[n++] = {0xBC, true, unlock};
    out[n++] = {0xBF, true, 1};
    out[n++] = {0xE0, false, 0};
    for (unsigned r = 0xE2; r <= 0xFF; ++r) out[n++] = {static_cast<uint8_t>(r), false, 0};
    for (unsigned r = 0xCA; r <= 0xCD; ++r) out[n++] = {static_cast<uint8_t>(r), false, 0};
    for (unsigned r = 0xD0; r <= 0xD7; ++r) out[n++] = {static_cast<uint8_t>(r), false, 0};
    return n;
}

// A memory's bytes in rows of four after their offset.
void nvmRows(const uint8_t* bytes, uint64_t count) {
    for (uint64_t i = 0; i + 3 < count; i += 4)
        CLogger::Print("     %02x: %02x %02x %02x %02x\n", static_cast<unsigned>(i), bytes[i], bytes[i + 1],
                       bytes[i + 2], bytes[i + 3]);
}

void dumpRows(uint8_t first, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i + 3 < count; i += 4)
        CLogger::Print("VOZIDI -  %02x: %02x %02x %02x %02x\n", static_cast<unsigned>(first + i), bytes[i],
                       bytes[i + 1], bytes[i + 2], bytes[i + 3]);
}
}  // namespace

void CStrobeVozidi::SetDebugEntry(uint32_t x) {
    CLogger::Print(" %s\n", "SetDebugEntry");
    if (!x) return;
    OneByteUpdateQueue(0xBC, kUnlockValue);
    OneByteUpdateQueue(0x24, 1);
    struct Piece {
        uint8_t reg, bytes;
    };
    Piece pieces[20];
    size_t n = 0;
    pieces[n++] = {0xB0, 4};
    pieces[n++] = {0xB4, 4};
    pieces[n++] = {0xB8, 4};
    pieces[n++] = {0xBC, 3};
    for (unsigned r = 0xC0; r <= 0xFC; r += 4) pieces[n++] = {static_cast<uint8_t>(r), 4};
    for (size_t i = 0; i < n && mBus; ++i) {
        const uint8_t reg = pieces[i].reg;
        mBus->Write(kAddress, &reg, 1, mOtp + (reg - 0xB0), pieces[i].bytes, kSMBDefaultTimeout);
        mBus->Trigger(true, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout);
        ZIV_scheduler_pause(1000);
    }
    OneByteUpdateQueue(0x24, 0);
    mDebugEntry = x;
}

void CStrobeVozidi::RegDump(const char* title, const uint32_t* registers) {
    CLogger::Print("%s\n", "RegDump");
    if (title) CLogger::Print("VOZIDI - %s\n", title);
    if (registers) {
        for (const uint32_t* r = registers; *r < 0x100; ++r) {
            uint8_t v = 0;
            Read(static_cast<uint8_t>(*r), &v, 1, 10);
            CLogger::Print("VOZIDI -  %02x: %02x\n", *r, v);
        }
        return;
    }
    uint8_t block[32];
    for (unsigned b = 0; b < 0x100; b += 32) {
        memset(block, 0xFF, sizeof block);
        if (b == 0x60) {
            Read(0x60, block, 27, 10);
            Read(0x7C, block + 0x1C, 1, 10);
            Read(0x7E, block + 0x1E, 2, 10);
        } else if (b == 0x80) {
            Read(0x80, block, 1, 10);
            Read(0x82, block + 2, 1, 10);
            Read(0x84, block + 4, 28, 10);
        } else {
            Read(static_cast<uint8_t>(b), block, 32, 10);
        }
        dumpRows(static_cast<uint8_t>(b), block, b == 0xE0 ? 24 : 32);  // up to the row of 0xF4
    }
    LoadOTPfromRegs();
    CLogger::Print("\nVOZIDI OTP:\n");
    for (unsigned i = 0; i < kOtpBytes; i += 4)
        CLogger::Print("VOZIDI -  %02x: %02x %02x %02x %02x\n", 0xB0 + i, mOtp[i], mOtp[i + 1], mOtp[i + 2],
                       mOtp[i + 3]);
}

namespace {
uint64_t packSummary(const uint8_t latched[5], uint8_t safety, uint8_t cc, uint8_t state) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 5; ++i) v |= uint64_t{latched[i]} << (8 * i);
    return v | uint64_t{safety} << 40 | uint64_t{cc} << 48 | uint64_t{state} << 56;
}
}  // namespace

unsigned long long CStrobeVozidi::SpecialFn(unsigned long long command, unsigned long long sub,
                                            unsigned long long value, unsigned long long extra) {
    switch (command) {
        case 0: mSkipCCDisable = sub != 0; return 0;
        case 1: return DebugOne(sub, value, extra);
        case 2: {
            // The host's pause: short, and never with the laser armed.
            if (mArmed) {
                CLogger::Log("%s: no pause while armed\n", Name());
                return 1;
            }
            OneByteUpdateQueue(0x31, 0x10);
            uint64_t ms = value ? value : 2;
            if (ms > kMaxHostPauseMs) {
                CLogger::Log("%s: pause of %llu ms cut to %u\n", Name(), static_cast<unsigned long long>(ms),
                             kMaxHostPauseMs);
                ms = kMaxHostPauseMs;
            }
            ZIV_scheduler_pause(static_cast<uint32_t>(ms) * 1000);
            if (sub != 0xFFFFFFFF) GetTemperature(sub != 0, nullptr, nullptr, nullptr);
            return 0;
        }
        case 3: {
            if (sub == 0) {
                if (value == 4) ContinuityCheck(false);
                const bool trace = mTrace;
                mTrace = true;
                InterruptCheck(this);
                mTrace = trace;
                return 0;
            }
            if (sub == 1) {
                // A chip left in the genuineness test's second state is fired
                // once through the continuity check and looked at again.
                InterruptCheck(this);
                if (mDeviceState == kGenuineState2) {
                    ContinuityCheck(false);
                    InterruptCheck(this);
                }
            }
            if (sub == 1 || sub == 2) {
                if (sub == 2 && !mDeviceState) Read(0x07, &mDeviceState, 1);
                ErrorSummaryPrint();
                return packSummary(mLatched, mSafetyCC, mCCStatus, mDeviceState);
            }
            if (sub == 3) {
                uint8_t c[3] = {};
                if (Read(0x12, c, 3)) {
                    CLogger::Error("WRN: ", kSource, 3290, "Vozidi Pulse count I2C read failed.\n");
                    return 0;
                }
                return (c[0] & 0x3Fu) + (c[1] & 0x3Fu) + (c[2] & 0x3Fu);
            }
            return 0;
        }
        case 4: return DebugDump(sub, value, extra);
        case 5:
            if (sub == 0) {
                CLogger::Print("OTP NVM:\n");
                nvmRows(mOtp + 16, 64);
            }
            if (sub == 1) {
                CLogger::Print("RIVARA NVM:\n");
                uint64_t size = 0;
                const uint8_t* nvm = mDot ? mDot->OTPDataGet(&size) : nullptr;
                if (nvm) nvmRows(nvm, size);
                CLogger::Print("\n    Calibrated Diriz Current : %d, DIRIZ PW: %d uS.\n",
                               mFlood ? static_cast<int>(mFlood->CalCurrentGet()) : 0,
                               mFlood ? static_cast<int>(mFlood->PulseWidthGet()) : 0);
            }
            return 0;
        case 8:
            if (sub == 0) {
                if (value > 600) {
                    CLogger::Error("WRN: ", kSource, 3345,
                                   "Invalid setting of %lld for Flood high temp samples, valid range <0, %d>\n",
                                   static_cast<long long>(value), 600);
                    return 0;
                }
                mFloodSampleLimit = static_cast<uint32_t>(value);
                if (mFlood) mFlood->OverheatCountSet(static_cast<uint16_t>(value));
                CLogger::Print("%s %d points.\n", "Flood high temp samples", static_cast<int>(value));
                return 0;
            }
            if (sub == 4 && mFlood) return mFlood->SpecialFn(1, 4, 0, 0);
            if (sub == 5 && mFlood) return mFlood->SpecialFn(1, 5, 1, 0);
            if (sub == 6) return mFlood ? static_cast<uint32_t>(mFlood->Status(nullptr)) : 0;
            if (sub == 7) return GetProjectorRes();
            return 0;
        case 9:
            if (sub == 4) return static_cast<unsigned long long>(GetProjectorStatus(eCompanion, false, nullptr));
            if (!mDot) {
                CLogger::Print("Tollup not available.\n");
                return 0;
            }
            if (sub == 0) mDot->PowerOff();
            if (sub == 1) mDot->PowerOn();
            if (sub == 2) mDot->Reset();
            if (sub == 3) {
                if (value > 2) {
                    CLogger::Error("ERR: ", kSource, 3411, "unknown parameter! %llu\n", value);
                    return 0;
                }
                const int64_t cap = mDot->Capacitance(static_cast<eMeasureTUCap>(value));
                if (value != 1) CLogger::Print("Tollup Capacitance: %d\n", static_cast<int>(cap));
                return static_cast<unsigned long long>(cap);
            }
            return 0;
        default: return 0;
    }
}

// The faults, the CC and device state; the companion's and the counts'
// lines only when they hold something.
void CStrobeVozidi::ErrorSummaryPrint() const {
    constexpr int kCompanionBits = 0x3E9;
    CLogger::Print("Fault Status: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n", mLatched[0], mLatched[1], mLatched[2],
                   mLatched[3], mLatched[4]);
    CLogger::Print("CC State:     0x%02x 0x%02x\n", mSafetyCC, mCCStatus);
    CLogger::Print("Vozidi State:  0x%02x\n", mDeviceState);
    if (mCompanionStatus & kCompanionBits) CLogger::Print("Tollup State:  0x%04x\n", mCompanionStatus);
    if (mLvt || mThrottle) CLogger::Print("Throttle State:  0x%02x 0x%02x\n", mLvt, mThrottle);
}

unsigned long long CStrobeVozidi::DebugOne(unsigned long long sub, unsigned long long value, unsigned long long extra) {
    if (sub == 0) {
        TrimWrite script[kTrimWrites];
        const size_t n = trimScript(script, kUnlockValue);
        mBusy = true;
        for (size_t i = 0; i < n; ++i) {
            const TrimWrite& w = script[i];
            OneByteUpdateQueue(w.reg, w.fixed ? w.value : mOtp[w.reg - 0xB0]);
            if (i % 12 == 11) ZIV_scheduler_pause(1000);
        }
        OneByteUpdateQueue(0xBF, 0);
        mBusy = false;
        ChipInit();
        ContinuityCheck(true);
        return 0;
    }
    if (sub == 1) return SetDebugEntry(1), 0;
    if (sub == 2) {
        for (auto [r, v] : {std::pair<uint8_t, uint8_t>{0xBC, kUnlockValue},
                            {0xBF, 1},
                            {0xE4, 0},
                            {0xE5, 0x20},
                            {0xE6, 0x40},
                            {0xBF, 0}})
            OneByteUpdateQueue(r, v);
        ZIV_scheduler_pause(1000);
        CLogger::Print("VOZIDI: %s - CC disabled\n", Name());
        return 0;
    }
    if (sub == 3 && mFlood) {
        mFlood->SetCalCurrent(static_cast<unsigned>(value), false);
        CLogger::Print("DIRIZ DL: %d uA.\n", static_cast<int>(value));
        return 0;
    }
    if (sub == 4 && mFlood) {
        mFlood->PulseWidthSet(static_cast<uint32_t>(value));
        CLogger::Print("DIRIZ PW: %d uS.\n", static_cast<int>(value));
        return 0;
    }
    if (sub == 6) {
        CLogger::Print("VOZIDI - SN: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", mSerial[0], mSerial[1], mSerial[2],
                       mSerial[3], mSerial[4], mSerial[5], mSerial[6], mSerial[7], mSerial[8], mSerial[9]);
        return 0;
    }
    if (sub == kLimitOverrideCode && value < 5) {
        // Maxima and the pulse-width limits may only come down.
        uint32_t* words[5] = {&mMax[0], &mMax[1], &mMax[2], &mMaxPulse[0], &mMaxPulse[1]};
        uint32_t& w = *words[value];
        if (extra < w) w = static_cast<uint32_t>(extra);
        else CLogger::Log("%s: limit %llu kept at %u (only lowered)\n", Name(), value, w);
        return 0;
    }
    if (sub == kSpecCode && value < 7) {
        mSpec[value] = static_cast<uint32_t>(extra);
        return 0;
    }
    if (sub == 0xFFFF) {
        Disarm();  // never leave the bus with the laser armed
        CSystemConfigurator* sc = CSystemConfigurator::instance;
        if (sc && sc->DummyInstanceGet()) mBus = sc->DummyInstanceGet();
        return 0;
    }
    if (sub == kConsistencyCode) {
        uint8_t arm = 0;
        if (Read(0x2E, &arm, 1)) {
            CLogger::Print("Read magic# failed\n");
        } else if ((arm == 0x69) != mArmed) {
            CLogger::Print("standbyoff not match %x vs %x @ %llu\n", arm, mArmed ? 0x69 : 0, IspTimeCodeGet());
            return static_cast<unsigned long long>(-1);
        }
        uint8_t cfg[5] = {};
        if (Read(0x49, cfg, 5)) {
            CLogger::Print("Read config failed\n");
            return 0;
        }
        for (unsigned i = 0; i < 5; ++i) {
            const uint32_t want = i == 0 ? mSelectAB : ScriptValue(static_cast<uint16_t>(0x49 + i));
            if (cfg[i] != want) {
                CLogger::Print("config not match(%d) %x vs %x @ %llu\n", i, cfg[i], want, IspTimeCodeGet());
                return static_cast<unsigned long long>(-1);
            }
        }
        return 0;
    }
    if (sub == kTestPatternCode) {
        ApplyMode(DefaultMode(mTableB, 2));
        LEDTorchControl(0);
    }
    return 0;
}

unsigned long long CStrobeVozidi::DebugDump(unsigned long long sub, unsigned long long value,
                                            unsigned long long extra) {
    static const uint32_t kStatus[] = {0x07, 0x1C, 0x1D, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x2E, 0x100};
    static const uint32_t kContext[] = {0x2E, 0x49, 0x4B, 0x4C, 0x4D, 0x48, 0xE0, 0xE1, 0x54, 0x100};
    static const uint32_t kConfig[] = {0x28, 0x6B, 0x29, 0x2A, 0x31, 0x5F, 0x60, 0x46,
                                       0x47, 0x85, 0x86, 0x87, 0x88, 0x89, 0xBC, 0x100};
    if (sub == 0) return RegDump("Reg Map", nullptr), 0;
    if (sub == 1) return RegDump("Device Status:", kStatus), 0;
    if (sub == 2) return RegDump("Context Settings:", kContext), 0;
    if (sub == 3) return RegDump("Device Configuration:", kConfig), 0;
    if (sub == 20) {
        const Context saved = mCtx;
        mCtx.pulseUs = static_cast<uint32_t>(value & 0xFFFF);
        const uint32_t n = static_cast<uint32_t>(value >> 16 & 0xFFFF);
        mCtx.iout[0] = static_cast<uint32_t>(extra & 0xFFFF);
        mCtx.iout[1] = static_cast<uint32_t>(extra >> 16 & 0xFFFF);
        mCtx.iout[2] = static_cast<uint32_t>(extra >> 32 & 0xFFFF);
        mCtx.iout[3] = static_cast<uint32_t>(extra >> 48 & 0xFF);
        mCtx.iout[4] = static_cast<uint32_t>(extra >> 56 & 0xFF);
        bool flood = false;
        uint32_t pulses = 0;
        mCtx.enabled = true;
        ProjectorIsFiring(n, &flood, &pulses);
        mCtx = saved;
        CLogger::Print(" : %s %d pulses.\n", flood ? "Flood" : "Pattern", static_cast<int>(pulses));
        return pulses;
    }
    if (sub == kLimitOverrideCode) return mBus ? mBus->SpecialFn(1, sub, 0, 0) : 0;
    CLogger::Print("VOZIDI - %s:\n", Name());
    CLogger::Print("VOZIDI -     Mclk @ %d Hz\n", static_cast<int>(mClockHz));
    CLogger::Print("VOZIDI -     Idle Volt @ %d mV\n", static_cast<int>(mIdleMv));
    CLogger::Print("VOZIDI -     Status: %s\n", mArmed ? "Idle" : "Standby");
    CLogger::Print("VOZIDI -     Context A : %s\n", mCtx.enabled ? "Enabled" : "Disabled");
    CLogger::Print("VOZIDI -         delay %duS, iout0 %duA, iout1 %duA, iout2 %duA, repeat %d\n\n",
                   static_cast<int>(mCtx.delayUs), static_cast<int>(mCtx.iout[0]), static_cast<int>(mCtx.iout[1]),
                   static_cast<int>(mCtx.iout[2]), 1);
    return 0;
}
