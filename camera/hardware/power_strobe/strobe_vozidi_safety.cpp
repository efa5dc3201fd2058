// The projector's safety side: temperatures and thermal protection,
// interrupts and latched faults, the protection mode, the firing budget,
// the validation of what the chip holds, the continuity, test-mode and
// genuineness checks, and the debug interface.
#include <math.h>
#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr const char* kSource = "drivers/STROBE/CStrobeVozidi";
// The order is part of the contract: the same index picks the mask in kIgnored and the slot in
// mLatched, and the first register here with a bit set supplies InterruptCheck's return value.
constexpr uint8_t kStatusRegs[5] = {0x7C, 0x7E, 0x80, 0x82, 0x84};
constexpr uint8_t kIgnored[5] = {0x40, 0, 0, 0, 0};
constexpr uint32_t kAuxStep = 5254;
constexpr float kAbsolute = -273.0f;

// Three 10-bit samples packed in four bytes.
void samples(const uint8_t b[4], uint32_t s[3]) {
    // The samples run low bits first and the top two bits of b[3] are unused. For example, 34 06
    // 20 01 gives s[0] = 0x234, s[1] = 1 and s[2] = 0x12.
    s[0] = b[0] | (b[1] & 3u) << 8;
    s[1] = b[1] >> 2 | (b[2] & 0x0Fu) << 6;
    s[2] = b[2] >> 4 | (b[3] & 0x3Fu) << 4;
}

// A zero sample means no reading, which is also what a failed bus read leaves behind. The
// companion's own calibration is preferred, and a result below kAbsolute falls through to the
// fixed curve.
float ntcOf(uint32_t s, CDotEFuse* dot) {
    if (!s) return CStrobeVozidi::kNoTemperature;
    if (dot) {
        const float t = dot->TemperatureCal(static_cast<int>(s));
        if (t >= kAbsolute) return t;
    }
    // The ratio of the thermistor to 10 kohm works out as 0.85 * s / (1024 - s). A sample of 512
    // gives 0.85 and so about 29.3 C, while a ratio of 1 gives 25 C. Ten-bit samples stop at 1023,
    // which keeps the divisor above zero.
    const double r = (s * 14.941406) / ((1.8 - 1.8 * s / 1024.0) * 10000.0);
    return static_cast<float>(1.0 / (log(r) / 3400.0 + 1.0 / 298.0) - 273.0);
}

// The die sensor falls by 2.4213 counts per degree from 709 at 27 C, so a sample of 588 is about
// 77 C.
float dieOf(uint32_t s) {
    return s ? static_cast<float>((static_cast<double>(s) - 709.0) / -2.4213 + 27.0) : CStrobeVozidi::kNoTemperature;
}

bool usable(float t) { return t >= kAbsolute; }
// Strict at both ends: a value at or below kAbsolute does not count as cool, so it cannot end a
// thermal shutdown by itself.
bool cool(float t) { return t > kAbsolute && t < CStrobeVozidi::kCooled; }
}  // namespace

// ---- temperatures

uint32_t CStrobeVozidi::GetADCValue(bool ntc, uint8_t* buffer, uint8_t length) {
    mBusy = true;
    const uint32_t st = Read(ntc ? 0x0E : 0x03, buffer, length);
    mBusy = false;
    if (st) {
        CLogger::Error("ERR: ", kSource, 2309, "Vozidi temperature I2C read failed 0x%02x\n", st);
        // GetTemperature ignores the status returned here and relies on this clearing: zero
        // samples become kNoTemperature instead of a figure computed from stale bytes.
        memset(buffer, 0, length);
    }
    return st;
}

// A null output pointer asks for that reading to be printed instead of stored, so the same method
// serves the control loop and the debug interface. The return value is 0 even after a failed read;
// callers must look for kNoTemperature.
uint32_t CStrobeVozidi::GetTemperature(bool ntc, float* idle, float* active, float* standby) {
    uint8_t b[4] = {};
    GetADCValue(ntc, b, sizeof b);
    uint32_t s[3];
    samples(b, s);
    // NTC: standby, idle, active = s0, s1, s2; die: s1, s2, s0.
    const uint32_t st = ntc ? s[0] : s[1], id = ntc ? s[1] : s[2], ac = ntc ? s[2] : s[0];
    const float t[3] = {ntc ? ntcOf(st, mDot) : dieOf(st), ntc ? ntcOf(id, mDot) : dieOf(id),
                        ntc ? ntcOf(ac, mDot) : dieOf(ac)};
    const char* kind = ntc ? "NTC" : "DIE";
    if (!idle) CLogger::Print("VOZIDI - %s: %02x %02x %02x %02x\n", kind, b[0], b[1], b[2], b[3]);
    float* out[3] = {standby, idle, active};
    const uint32_t raw[3] = {st, id, ac};
    static const char* const kLabel[2][3] = {
        {"VOZIDI - DIE Temp(STB):", "VOZIDI - DIE Temp(IDL):", "VOZIDI - DIE Temp(ACT):"},
        {"VOZIDI - NTC Temp(STB):", "VOZIDI - NTC Temp(IDL):", "VOZIDI - NTC Temp(ACT):"}};
    for (unsigned i = 0; i < 3; ++i) {
        if (out[i]) {
            *out[i] = t[i];
        } else if (raw[i]) {
            // The raw sample, not the converted value, decides between a figure and N/A.
            CLogger::Print("%s %f C.\n", kLabel[ntc][i], static_cast<double>(t[i]));
        } else {
            CLogger::Print("%s N/A.\n", kLabel[ntc][i]);
        }
    }
    return 0;
}

// The mean of the new active reading and the two before, of those usable.
float CStrobeVozidi::ReadNtcAverage(float sample) {
    const float v[3] = {sample, mNtcHistory[0], mNtcHistory[1]};
    // The history shifts only after v has copied it. The sample is stored even when unusable, so a
    // lost reading takes up a slot for the next two calls but is left out of the sum: 40, 42 and a
    // lost one average 41.
    mNtcHistory[1] = mNtcHistory[0];
    mNtcHistory[0] = sample;
    float sum = 0;
    unsigned n = 0;
    for (float t : v)
        if (usable(t)) sum += t, ++n;
    return n ? sum / static_cast<float>(n) : kNoTemperature;
}

// A request of 0 takes new readings; another value reports the stored ones. Both paths go on to
// the thermal decision below, so a call can switch the projector off or back on.
uint32_t CStrobeVozidi::ProjectorTemperatureReadGet(sProjectorTemperature* t) {
    if (!t) return 0;
    // Without a flood monitor the limit is set out of reach, so the flood branch cannot trip.
    const float limit = mFlood ? static_cast<float>(mFlood->OverheatLimitGet()) : 1e9f;
    if (t->request == 0) {
        // The phase runs 0, 1, 2, 3 and back to 0, so the die is read on one sampling call in four
        // while the NTC is read on each. A phase of 0xF8 or more also forces a die read and
        // restarts the cycle.
        if (mDiePhase == 0 || mDiePhase >= 0xF8) {
            GetTemperature(false, &mDie[1], &mDie[2], &mDie[0]);
            mDiePhase = 0;
        }
        mDiePhase = static_cast<uint8_t>((mDiePhase + 1) & 3);
        // The active reading goes to a local first because mNtc[2] must hold the average, which is
        // what the thermal limits are compared with.
        float active = kNoTemperature;
        GetTemperature(true, &mNtc[1], &active, &mNtc[0]);
        if (t->floodRequest && mFlood) {
            mFloodTemp = mFlood->GetTemperature(true);
            uint32_t r0 = 0;
            const int64_t r = mFlood->GetResistance(true, &r0);
            mFloodR = static_cast<uint32_t>(r);
            // The change is measured against the reference that GetResistance hands back through
            // r0.
            mFloodDR = static_cast<uint32_t>(r - r0);
        }
        mNtc[2] = ReadNtcAverage(active);
        if (!mArmed) OneByteUpdateQueue(0x31, 0x10);
    }
    // The structure is both input and output, so the two request fields are saved before the
    // memset and put back after it. The events and outOfRange bits therefore describe this call
    // alone.
    const uint8_t request = t->request, floodRequest = t->floodRequest;
    memset(t, 0, sizeof *t);
    t->request = request;
    t->floodRequest = floodRequest;
    t->standbyNtc = mNtc[0];
    t->idleNtc = mNtc[1];
    t->ntc = mNtc[2];
    t->standbyDie = mDie[0];
    t->idleDie = mDie[1];
    t->die = mDie[2];
    t->flood = mFloodTemp;
    t->floodResistance = mFloodR;
    t->floodResistanceChange = mFloodDR;
    const unsigned long long now = IspTimeCodeGet();
    if (!mThermal) {
        const bool floodHot = mFloodTemp >= limit;
        // Flood overheating must persist: a value below the limit sets the count back to 0, and
        // the shutdown waits until mFloodSamples reaches mFloodSampleLimit.
        mFloodSamples = floodHot ? mFloodSamples + 1 : 0;
        if (floodHot && mFloodSamples >= mFloodSampleLimit) {
            mThermal = true;
            t->events |= 4;
            t->outOfRange |= 4;
            CLogger::Log("VOZIDI thermal (%llu) - Flood overheated %f. %s\n", now, static_cast<double>(mFloodTemp),
                         "Projector is OFF!");
        }
        // The NTC needs no such count, since its value is already averaged over up to three
        // readings. Both sensors can trip in the same call, and then both event bits are set.
        if (mNtc[2] >= kHot) {
            mThermal = true;
            t->events |= 2;
            t->outOfRange |= 2;
            CLogger::Log("VOZIDI thermal (%llu) - NTC overheated %f. %s\n", now, static_cast<double>(mNtc[2]),
                         "Projector is OFF!");
        }
        // Reached once per shutdown, because the enclosing test requires mThermal to be clear. The
        // cool-down branch leaves mOverheatEvent set, so ValidateConfig can still report the event
        // once the projector is back on.
        if (mThermal) {
            ApplyMode(DefaultMode(mTableB, 0));
            LEDTorchControl(1);
            mOverheatEvent = true;
        }
    } else if ((cool(mNtc[1]) || cool(mNtc[2])) && (!mFlood || cool(mFloodTemp) || mFloodTemp == kNoTemperature)) {
        // Coming back takes an idle or averaged NTC value below kCooled, and a flood sensor that
        // is cool, absent or without a reading. The sample count restarts so that the next flood
        // shutdown needs a full run again.
        mThermal = false;
        mFloodSamples = 0;
        CLogger::Print("VOZIDI thermal (%llu) - NTC cool down  %f, %f. %s.\n", now, static_cast<double>(mNtc[1]),
                       static_cast<double>(mNtc[2]), "Projector back ON");
    }
    // Cold only marks the NTC as out of range: it raises no event and does not set mThermal. The
    // lower bound leaves out values that are not real temperatures.
    if (mNtc[2] >= kAbsolute && mNtc[2] <= -10.0f) t->outOfRange |= 2;
    return 1;
}

// ---- interrupts and faults

uint32_t CStrobeVozidi::InterruptCheck(CStrobeDriver* driver) {
    // The driver serves only as a precondition here; the registers are read through this object's
    // own bus access.
    if (!driver) return 0;
    mCompanionStatus = 0;
    mFloodStatus = 0;
    uint8_t seen[5] = {};
    uint32_t first = 0;
    for (unsigned i = 0; i < 5; ++i) {
        uint8_t v = 0;
        if (Read(kStatusRegs[i], &v, 1)) continue;
        // Masked bits are dropped before the test, so 0x40 alone in register 0x7C neither disarms
        // the projector nor latches a fault.
        v &= static_cast<uint8_t>(~kIgnored[i]);
        if (!v) continue;
        CLogger::Error("Vozidi ", "ERR:", 1, " @ %x = %x, timeStamp %llu\n", kStatusRegs[i], v, IspTimeCodeGet());
        // A single remaining status bit is enough to disarm, after which ProjectorIsFiring answers
        // 0.
        mArmed = false;
        seen[i] = v;
        // The register goes in the high byte and its value in the low one: 0x04 in register 0x7E
        // returns 0x7E04. Later registers are still read and latched but do not change the result.
        if (!first) first = uint32_t{kStatusRegs[i]} << 8 | v;
        if (kStatusRegs[i] == 0x7E) {
            // The companion is asked, and its capacitance measured again, only for bit 0x40,
            // whereas the flood monitor is asked for whatever bit is set in this register.
            if ((v & 0x40) && mDot) {
                mCompanionStatus = static_cast<uint16_t>(mDot->Status());
                mCapacitance = static_cast<uint32_t>(mDot->Capacitance(eTUCapMeasure));
                CLogger::Error("TLUP ", "Cap:", 0, " %d\n", static_cast<int>(mCapacitance));
            }
            if (mFlood) {
                uint32_t fsm = 0;
                mFloodStatus = static_cast<uint32_t>(mFlood->Status(&fsm));
                CLogger::Print("FloodDev status: 0x%016llx, FSM 0x%04x\n",
                               static_cast<unsigned long long>(mFloodStatus), fsm);
            }
            if (v & 0x04) {
                uint8_t c[2] = {};
                if (Read(0x0C, c, 2)) CLogger::Error("WRN: ", kSource, 823, "Vozidi THROT_CNT I2C read failed.\n");
                // The counter arrives high byte first: 01 2C is 300. The LVT counter below has the
                // same layout.
                mThrottle = static_cast<uint16_t>(c[0] << 8 | c[1]);
            }
        }
        if (kStatusRegs[i] == 0x82 && (v & 0x10)) {
            uint8_t c[2] = {};
            if (Read(0x0A, c, 2)) CLogger::Error("WRN: ", kSource, 795, "Vozidi LVT_CNT I2C read failed.\n");
            mLvt = static_cast<uint16_t>(c[0] << 8 | c[1]);
        }
    }
    // The latched set is replaced as a whole, and only when something was found. A quiet pass
    // keeps the previous faults visible to AnyLatched, GetProjectorErrors and ValidateConfig.
    if (first) memcpy(mLatched, seen, sizeof mLatched);
    // These three states are refreshed on quiet passes too, so they can be newer than the latched
    // faults reported beside them.
    if (Read(0x1C, &mSafetyCC, 1)) CLogger::Error("WRN: ", kSource, 847, "Vozidi SAFETYCC_STL I2C read failed.\n");
    if (Read(0xF0, &mCCStatus, 1)) CLogger::Error("WRN: ", kSource, 857, "Vozidi CC status I2C read failed.\n");
    if (Read(0x07, &mDeviceState, 1)) CLogger::Error("WRN: ", kSource, 867, "Vozidi Dev State I2C read failed.\n");
    if (first)
        CLogger::Error("Vozidi ", "CC ", 0, "state %02x status %02x HSM %02x\n", mSafetyCC, mCCStatus, mDeviceState);
    else if (mTrace) CLogger::Print("No interrupt triggerred.\n");
    return first;
}

bool CStrobeVozidi::AnyLatched() const {
    for (uint8_t v : mLatched)
        if (v) return true;
    return false;
}

uint32_t CStrobeVozidi::GetProjectorErrors(ProjectorError* e) {
    if (!e) return 0;
    // The report is filled from stored members without touching the bus, so it is as fresh as the
    // last InterruptCheck and status queries.
    memset(e, 0, sizeof *e);
    memcpy(e->latched, mLatched, sizeof e->latched);
    e->safetyCC = mSafetyCC;
    e->ccStatus = mCCStatus;
    e->deviceState = mDeviceState;
    e->companionStatus = mCompanionStatus;
    e->companionCapacitance = mCapacitance;
    e->floodStatus = mFloodStatus;
    e->lvtCount = mLvt;
    e->throttleCount = mThrottle;
    return 0;
}

// The raw register goes to state in both forms. The verbose form prints and returns 0xFFFE, which
// is also the code for an unrecognised state, so only the quiet form's result is a classification.
uint32_t CStrobeVozidi::ProjectorState(bool verbose, uint8_t* state) {
    uint8_t v = 0;
    Read(0x07, &v, 1);
    if (state) *state = v;
    if (!verbose) {
        CSystemConfigurator* sc = CSystemConfigurator::instance;
        // The dummy bus and a missing permission answer 3 whatever the register holds.
        if ((sc && mBus == sc->DummyInstanceGet()) || mPermission <= 0) return 3;
        // The low two bits do not affect the class. Values 0x00 to 0x03 give 0, 0x04 to 0x2F and
        // 0x40 to 0x43 give 1, 0x30 to 0x37 give 2, 0x38 to 0x3B give 3, and 0x3C to 0x3F give 4.
        const uint32_t s = v >> 2;
        if (s == 0) return 0;
        if (v <= 0x2F || s == 0x10) return 1;
        if (v >= 0x30 && v <= 0x37) return 2;
        if (s == 0xE) return 3;
        if (s == 0xF) return 4;
        return 0xFFFE;
    }
    uint8_t masks[5] = {}, pd = 0, sd = 0, arm = 0;
    Read(0x85, masks, 5);
    Read(0x08, &pd, 1);
    Read(0x29, &sd, 1);
    Read(0x2E, &arm, 1);
    CLogger::Print(
        "PROJECTOR State: {st %02x rp %02x pd %02x sd %02x}, lat {%02x %02x %02x %02x %02x}, msk {%02x %02x "
        "%02x %02x %02x} %02x\n",
        v, mDeviceState, pd, sd, mLatched[0], mLatched[1], mLatched[2], mLatched[3], mLatched[4], masks[0], masks[1],
        masks[2], masks[3], masks[4], arm);
    return 0xFFFE;
}

uint32_t CStrobeVozidi::StrobePulseCountGet(bool refresh) {
    if (refresh) {
        // The previous value must move before the read overwrites it. ValidateConfig compares the
        // two slots, so a meaningful count check needs two refreshes with strobes between them.
        mStrobeCount[1] = mStrobeCount[0];
        Read(0x08, &mStrobeCount[0], 1);
    }
    // The count is the upper six bits: 0x2B reads as 10, and the count wraps after 63.
    return mStrobeCount[0] >> 2;
}

int64_t CStrobeVozidi::GetProjectorStatus(uint32_t component, bool, uint32_t* extra) {
    if (component == eController) return 0;
    if (component == eFlood) {
        const int64_t s = mFlood ? mFlood->Status(nullptr) : 0;
        // The caller gets the upper half of the 64-bit flood status separately; the full value is
        // still returned.
        if (extra) *extra = static_cast<uint32_t>(static_cast<uint64_t>(s) >> 32);
        return s;
    }
    if (!mDot) return -1;
    mCompanionStatus = static_cast<uint16_t>(mDot->Status());
    return mDot->Status();
}

// ---- protection mode and the firing budget

uint32_t CStrobeVozidi::EnterProtectionMode(bool on, uint32_t) {
    mProtection = on;
    // Restarting the count on entry and on exit lets the first mode after the switch pass
    // unchanged.
    mProtectionCount = 0;
    return 0;
}

void CStrobeVozidi::ProtectionSubstitute(ProjectorMode& m) {
    // With the count at 0 the mode passes as it is, and at 1 to 10 it becomes default mode 0. From
    // 11 on, the first mode with w[3], w[6] or w[9] set is replaced by default 6 or 5; modes
    // without them stay at default 0 and the count keeps growing.
    const uint32_t c = mProtectionCount;
    if (c >= 1 && c <= 10) {
        m = DefaultMode(mTableB, 0);
    } else if (c >= 11) {
        if (m.w[3] || m.w[6]) {
            m = DefaultMode(mTableB, 6);
            // The increment at the end turns this 0 into 1, not back into the free pass, so ten
            // blanked modes again follow before the next substitute firing.
            mProtectionCount = 0;
        } else if (m.w[9]) {
            m = DefaultMode(mTableB, 5);
            mProtectionCount = 0;
        } else {
            m = DefaultMode(mTableB, 0);
        }
    }
    ++mProtectionCount;
}

uint32_t CStrobeVozidi::ProjectorIsFiring(uint32_t n, bool* isFlood, uint32_t* pulses) {
    const bool firing = !WDTExpired() && mPermission > 0 && mArmed && mCtx.enabled && mCtx.pulseUs &&
                        (mCtx.iout[0] || mCtx.iout[1] || mCtx.iout[2]);
    if (!firing) return 0;
    // A caller that wants only yes or no stops here, before the pulse budget is computed.
    if (!isFlood && !pulses) return 1;
    uint64_t k;
    if (!mCtx.iout[2]) {
        if (isFlood) *isFlood = false;
        // At least one of the first three currents is nonzero here and iout[2] is not, so the
        // weights stand for channel 1 alone, channel 0 alone, and both. Either auxiliary current
        // adds 65.
        k = !mCtx.iout[0] ? 1760 : !mCtx.iout[1] ? 2091 : 3914;
        if (mCtx.iout[3] || mCtx.iout[4]) k += 65;
    } else {
        if (isFlood) *isFlood = true;
        if (mFlood) {
            const int m = mFlood->GetMitigationPulses(static_cast<int>(n));
            // A nonzero answer from the flood monitor replaces the formula; zero falls back to the
            // fixed weight below.
            if (m) {
                if (pulses) *pulses = static_cast<uint32_t>(m);
                return 1;
            }
        }
        k = 439;
    }
    // With k = 2091, n = 30 and a 1000 us pulse, p is 62730000 and q is 1230759. Then 1230 to the
    // power 4/3, times 30, divided by 256 and rounded, gives 1544 pulses. A zero n makes p zero,
    // which the next line keeps out of the division.
    const uint64_t p = k * n * mCtx.pulseUs;
    const uint64_t q = p ? 77205544554455ull / p : 0;
    const double value = (n * pow(static_cast<double>(q / 1000), 4.0 / 3.0) + 128.0) / 256.0;
    // Converting a double beyond the range of uint32_t is undefined in C++, so large budgets are
    // capped first.
    if (pulses) *pulses = value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    return 1;
}

// ---- validation

uint32_t CStrobeVozidi::ValidateConfig(int countCheck) {
    uint8_t codes[3] = {}, aux[2] = {}, sel[2] = {}, s34 = 0, state = 0;
    Read(0x4B, codes, 3);
    Read(0xE0, aux, 2);
    Read(0x49, sel, 2);
    Read(0x48, &s34, 1);
    Read(0x07, &state, 1);
    const uint8_t expected[3] = {GetCurrentCode(mRequested[0], 0), GetCurrentCode(mRequested[1], 1),
                                 GetCurrentCode(mRequested[2], 2)};
    // An absent companion stands in as 1, which passes both companion tests below; an absent flood
    // monitor likewise counts as status 0.
    const int companion = mDot ? mDot->Status() : 1;
    const int64_t flood = mFlood ? mFlood->Status(nullptr) : 0;
    const char* p = "CStrobeVozidi ValidateConfig- ";
    if (companion & 8) {
        CLogger::Print("%sFailed TLUP Brick Status! (0x%02x)\n", p, companion);
        return kCompanionBricked;
    }
    // Three stages follow. The health conditions collect into one mask, a stuck counter returns at
    // once with that mask added, and the register comparison runs only with a clear mask and
    // returns its first mismatch.
    uint32_t mask = 0;
    if (!(companion & 1))
        CLogger::Print("%sFailed TLUP Enable Status! (0x%02x)\n", p, companion), mask |= kCompanionOff;
    if (flood)
        CLogger::Print("%sFailed PRZK Status! (0x%02x)\n", p, static_cast<unsigned>(flood)), mask |= kFloodStatus;
    if (AnyLatched()) {
        CLogger::Print("%sFailed Fault State! (0x%02x 0x%02x 0x%02x 0x%02x 0x%02x)\n", p, mLatched[0], mLatched[1],
                       mLatched[2], mLatched[3], mLatched[4]);
        mask |= kLatchedFault;
    }
    if (mSafetyCC || mCCStatus)
        CLogger::Print("%sFailed CC State! (0x%02x 0x%02x)\n", p, mSafetyCC, mCCStatus), mask |= kCCState;
    if (mProtection) CLogger::Print("%sProjector is in SW protected mode! (%d)\n", p, 1), mask |= kProtected;
    if (mOverheatEvent) CLogger::Print("%sProjector had an overheat event!\n", p), mask |= kOverheatEvent;
    if (countCheck < 1) {
        // Only the six count bits are compared, so 0x28 and 0x2B are the same count of 10 and
        // report as stuck.
        CLogger::Print("%sSkipping strobe count validation! (%d)\n", p, countCheck);
    } else if ((mStrobeCount[0] >> 2) == (mStrobeCount[1] >> 2)) {
        CLogger::Print("%sFailed strobe count validation! (%d %d %d)\n", p, mStrobeCount[0] >> 2, mStrobeCount[1] >> 2,
                       countCheck);
        return mask | kCountStuck;
    }
    if (mask) return mask;
    struct Check {
        uint32_t bit, expected, actual;
        const char* what;
    };
    const Check checks[] = {
        {kNotActive, 0x30, state & 0xF0u, "Failed Device state validation (Not Active)! (Expected:%x Actual:%x)\n"},
        {kBadSelectAB, mSelectAB, sel[0], "Failed Context A Channel Select A/B validation! (Expected:%x Actual:%x)\n"},
        {kBadSelectC, 0x80, sel[1], "Failed Context A Channel Select C validation! (Expected:%x Actual:%x)\n"},
        {kBadSelect34, mSelect34, s34, "Failed Context A Channel Select A/B 34 validation! (Expected:%x Actual:%x)\n"},
        {kBadIout0, expected[0], codes[0], "Failed Context A IOUT0 validation! (Expected:%x Actual:%x)\n"},
        {kBadIout1, expected[1], codes[1], "Failed Context A IOUT1 validation! (Expected:%x Actual:%x)\n"},
        {kBadIout2, expected[2], codes[2], "Failed Context A IOUT2 validation! (Expected:%x Actual:%x)\n"},
    };
    // The order of the table decides which bit is returned when several registers differ; the
    // active state comes first, and its low four bits are ignored, so 0x30 to 0x3F pass.
    for (const Check& c : checks) {
        if (c.expected == c.actual) continue;
        CLogger::Print("%s", p);
        CLogger::Print(c.what, c.expected, c.actual);
        return c.bit;
    }
    if (s34) {
        // The auxiliary codes are whole steps, rounded down: a current of 52540 expects code 10,
        // and so does 57000.
        const uint32_t e3 = mCtx.iout[3] / kAuxStep, e4 = mCtx.iout[4] / kAuxStep;
        if (aux[0] != e3) {
            CLogger::Print("%sFailed Context A IOUT3 validation! (Expected:%x Actual:%x Sel34:%d)\n", p, e3, aux[0],
                           s34);
            return kBadIout3;
        }
        if (aux[1] != e4) {
            CLogger::Print("%sFailed Context A IOUT4 validation! (Expected:%x Actual:%x Sel34:%d)\n", p, e4, aux[1],
                           s34);
            return kBadIout4;
        }
    }
    return 0;
}

void CStrobeVozidi::ContinuityCheck(bool readBack) {
    // Register 0x2E stays at 0 while the channel is set up and gets 0x69 only afterwards. Writing
    // it earlier would start from a half-written context.
    OneByteUpdateQueue(0x2E, 0);
    OneByteUpdateQueue(0x46, mAux);
    OneByteUpdateQueue(0x5F, mIdleByte);
    OneByteUpdateQueue(0x60, mIdleByte);
    OneByteUpdateQueue(0x54, 1);
    OneByteUpdateQueue(0x49, 1);
    OneByteUpdateQueue(0x4B, 0);
    ZIV_scheduler_pause(1000);
    OneByteUpdateQueue(0x2E, 0x69);
    ZIV_scheduler_pause(50000);
    if (readBack) {
        // The read-back has to come before 0x2E returns to 0, so that it shows the chip while the
        // check is still running.
        uint8_t irq = 0, st = 0;
        Read(0x7C, &irq, 1);
        Read(0x1E, &st, 1);
        CLogger::Print("VOZIDI - %s: Int %02x, State %02x\n", "ContinuityCheck", irq, st);
    } else {
        CLogger::Print("VOZIDI - %s\n", "ContinuityCheck");
    }
    OneByteUpdateQueue(0x2E, 0);
    OneByteUpdateQueue(0x49, 0);
    ZIV_scheduler_pause(1000);
}

uint32_t CStrobeVozidi::TestModeCheck(CSMBusController* bus, unsigned long channel) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sSysConfig* cfg = sc ? sc->SysConfigGet() : nullptr;
    // The check runs only when the system configuration asks for it. The method returns 1 on each
    // path, so a finding shows in the log and the notification, not in the result.
    if (!bus || !cfg || !cfg->checkIRStrobeTestMode) return 1;
    const uint8_t unlock[2] = {0xBC, kUnlockValue};
    if (bus->Write(kAddress, unlock, 1, unlock + 1, 1, 2))
        CLogger::Error("Vozidi ", "ERR", 400, "%s: Failed to write.\n", "TestModeCheck");
    const uint8_t reg = 0x20;
    uint8_t v = 0;
    if (bus->Read(kAddress, &reg, 1, &v, 1, 2))
        CLogger::Error("Vozidi ", "ERR", 400, "%s: Failed to read.\n", "TestModeCheck");
    // Only the low three bits count: 0x08 passes, while 0x01 is reported with the register value
    // and the channel.
    if ((v & 7) == 0) {
        CLogger::Print("Vozidi %s: Passed, regVal 0x%x\n", "TestModeCheck", v);
        return 1;
    }
    CLogger::Error("Vozidi ", "ERR", 400, "%s: TestMode pin open? regVal: 0x%x\n", "TestModeCheck", v);
    if (CRPCClient::instance) CRPCClient::instance->ErrorNotification(11, v, static_cast<uint32_t>(channel));
    else CLogger::Print("%s: error not notified.\n", "TestModeCheck");
    return 1;
}

// Test firings with rail 5's first line held low. The designated states and
// bits are placeholders of this system (the chip's are the maker's).
uint32_t CStrobeVozidi::ValidateGenuine() {
    if (!mDot) return 0;
    uint32_t result = 0;
    CPowerSupply* ps = CPowerSupply::instance;
    // One complete firing: context, script, trigger, a pause, then the device state and interrupt
    // byte. The second firing below reuses it and overwrites both values.
    auto fire = [this](uint8_t& state, uint8_t& irq) {
        SetContext();
        RunScript();
        OneByteUpdateQueue(0x2E, 0x69);
        ZIV_scheduler_pause(37000);
        Read(0x07, &state, 1);
        Read(0x7E, &irq, 1);
    };
    for (unsigned attempt = 0; attempt < 5; ++attempt) {
        void* list = nullptr;
        if (!ps || !ps->GetPowerRail(mChannel, static_cast<ePowerRail>(5), &list) || !list) continue;
        sPowerRailInfo rail;
        // Filling with 0xFF makes an unmapped line read as 0xFFFF, the value the GPIO steps below
        // take as no line to drive.
        memset(&rail, 0xFF, sizeof rail);
        ps->PowerRailMapping(list, &rail);
        const uint16_t held = rail.line3;
        Standby(false);
        if (held != 0xFFFF) BoardGpioSet(held, false);
        uint8_t state = 0, irq = 0;
        fire(state, irq);
        // The line goes high again before the results are judged, so no exit from the loop leaves
        // it low, and a second firing runs with it high.
        if (held != 0xFFFF) BoardGpioSet(held, true);
        bool decided = false;
        if (state == kGenuineState) result = 4, decided = true;
        if (irq & kCompanionCheckBit) {
            ZIV_scheduler_pause(100000);
            // The companion's verdict comes after the state test and can override it. Codes 0 and
            // 2 settle the result, 1 asks for a second firing, and another code leaves the
            // decision as it was, which may mean a further attempt.
            switch (mDot->ValidateGenuine()) {
                case 0: result = 0, decided = true; break;
                case 2: result = 4, decided = true; break;
                case 1:
                    fire(state, irq);
                    // The second firing decides only in state kGenuineState2, where kGenuineBit2
                    // separates result 0 from result 4.
                    if (state == kGenuineState2) result = (irq & kGenuineBit2) ? 0 : 4, decided = true;
                    break;
                default: break;
            }
        }
        Standby(false);
        if (decided) break;
    }
    return result;
}
