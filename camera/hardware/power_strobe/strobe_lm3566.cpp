// LM3566: one or two chips (0x63, 0x67 on a second strobe bus), each a cool
// LED on output 1 and a warm one on output 2; every sequence goes to chip
// 1, then chip 2.
#include "camera/hardware/power_strobe/strobe_lm356x.h"

#include <initializer_list>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "drivers/STROBE/CStrobeLM3566";
// The first four figures, torch step and offset and then flash step and offset in mA, appear again
// as literals in MaToTorch and MaToFlash, so a change has to be made in both places.
constexpr CStrobeLM356x::sChip kChip = {1.4f, 0.977f, 11.725f, 10.9f, 0.35f, 0x7F, 523};

// The default tables: 61 colour rows from 2500 to 5500 K and 41 luminance
// rows, between the module tuning's first and last rows.
struct sTables {
    uint16_t colour[61][7];
    uint16_t luma[41][3];
};
// Signed arithmetic lets a column fall as well as rise, and the division truncates toward zero.
// Halfway from 23183 to 13824 (i = 30, n = 60) the step is -4679, giving 18504. At i == n the
// result is exactly b; n must not be zero.
constexpr uint16_t lerp(uint16_t a, uint16_t b, uint32_t i, uint32_t n) {
    return static_cast<uint16_t>(static_cast<int32_t>(a) +
                                 (static_cast<int32_t>(b) - a) * static_cast<int32_t>(i) / static_cast<int32_t>(n));
}
// The two bytes are separate LED codes, so each is interpolated alone and no carry passes between
// them. Row 1 of 0x1040 to 0x5000 gives 0x113F, where treating the word as one number would give
// 0x1150.
constexpr uint16_t lerpReg(uint16_t a, uint16_t b, uint32_t i, uint32_t n) {
    return static_cast<uint16_t>(lerp(a >> 8, b >> 8, i, n) << 8 | lerp(a & 0xFF, b & 0xFF, i, n));
}
constexpr sTables Tables(const uint16_t (&c0)[7], const uint16_t (&c1)[7], const uint16_t (&l0)[3],
                         const uint16_t (&l1)[3], uint32_t lumaRows) {
    // lumaRows has to lie between 2 and 41: one row would divide by zero in lerp and more than 41
    // would run past the array. Columns 3 and 6 are the packed register pairs, which is why they
    // go through lerpReg.
    sTables t{};
    for (uint32_t i = 0; i < 61; ++i)
        for (uint32_t k = 0; k < 7; ++k)
            t.colour[i][k] = (k == 3 || k == 6) ? lerpReg(c0[k], c1[k], i, 60) : lerp(c0[k], c1[k], i, 60);
    for (uint32_t i = 0; i < lumaRows; ++i)
        for (uint32_t k = 0; k < 3; ++k) t.luma[i][k] = lerp(l0[k], l1[k], i, lumaRows - 1);
    return t;
}
constexpr uint16_t kFirstColour[7] = {2500, 23183, 15139, 0x1040, 22638, 16176, 0x0C16};
constexpr uint16_t kLastColour[7] = {5500, 13824, 10413, 0x5000, 14359, 8123, 0x2200};
constexpr uint16_t kFirstLuma[3] = {0, 0, 0}, kLastLuma[3] = {1000, 1000, 1000};
constexpr sTables kTables = Tables(kFirstColour, kLastColour, kFirstLuma, kLastLuma, 41);

// Picks the bus for one chip from the channel's connectivity record. When a configurator exists
// but names no bus, the first chip falls back to the given bus and the second gets nullptr, which
// later code takes as a single-chip board.
CSMBusController* strobeBus(CSMBusController* given, unsigned long channel, bool second) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(channel)) : nullptr;
    const int32_t bus = c ? (second ? c->strobeBBus : c->strobeABus) : -1;
    if (bus >= 0 && sc) return sc->SMBInstanceGet(static_cast<uint32_t>(bus));
    // Without a configurator (or a second strobe bus) both chips share the
    // bus given; a missing chip 2 then fails its probe.
    return second && sc ? nullptr : given;
}

// A current in mA carried through 16.16 amperes, as the flash takes it.
float ThroughAmperes(uint32_t mA) { return static_cast<float>(mA * 65536u / 1000u) * 1000.0f / 65536.0f; }

}  // namespace

CStrobeLM3566::CStrobeLM3566(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel)
    : CStrobeLM356x(name, parent, bus, kAddress, kChip, channel), mBus2(nullptr), mChips(1), mNtc(0), mIvfm(1) {
    mDuration[0] = 350;
    mDuration[1] = 10;
}

CStrobeLM3566* CStrobeLM3566::IsAttached(CSMBusController* given, const char* name, CObject* parent,
                                         unsigned long channel) {
    CSMBusController* bus = strobeBus(given, channel, false);
    if (!bus) return nullptr;
    const uint8_t reg = 0x0C;
    uint8_t rev = 0;
    if (bus->Read(kAddress, &reg, 1, &rev, 1, kSMBDefaultTimeout) != 0) {
        // Adding 0xFFFFFFFF to an unsigned count takes one off, so probing for an absent chip does
        // not add to the bus error count. The test for a count above zero stops it from wrapping.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return nullptr;
    }
    if (rev <= 2) {
        CLogger::Log("Brisol Strobe Driver Revision < 3 Error. REV: %d\n", rev);
        return nullptr;
    }
    CLogger::Log("CStrobeLM3566::IsAttached Rev: %02x\n", rev);
    auto* d = new CStrobeLM3566(name, parent, bus, channel);
    if (!d) return nullptr;
    d->LoadDefaultTables(kTables.colour, kTables.luma, 41);
    // The limits are 16.16 fixed point: 0x320000 is 50 mA and 0x640000 is 100 mA, while the main
    // flash is in amperes, 0xF302 being about 0.949 A. TorchSequence and SetStrobeRegister compare
    // against these same literals to detect an unchanged limit, so they must be changed together.
    d->mMax[ePre] = 0x320000;
    d->mMax[eMain] = 0xF302;
    d->mMax[eTorch] = 0x320000;
    d->mMax[eLight] = 0x640000;
    d->mTriggerMode = 1;
    d->BoardSettingsRead();
    // Needs the board settings just read. The voltage in 100 mV steps lands in bits 3 to 5: 2900
    // mV gives (29 - 2) & 7 = 3, so the byte is 0x19, or 0x59 when byte5 is set. 2600 to 3300 mV
    // map to 0 to 7.
    d->mIvfm = static_cast<uint8_t>((((d->mBoard.monitorVoltageMv / 100u) - 2u) & 7u) << 3 | 1u |
                                    (d->mBoard.byte5 ? 0x40u : 0u));
    CLogger::Log("ivfmRegPreset: 0x%x, ntcVoltage %dmv\n", d->mIvfm, d->mBoard.ntcVoltageMv);
    d->mBus2 = strobeBus(given, channel, true);
    uint8_t probe = 0;
    const uint8_t r1 = 0x01;
    // From here on a non-null mBus2 is the sign that chip 2 exists; the sequences skip that chip
    // when it is null, so a failed probe must clear the pointer.
    if (d->mBus2 && d->mBus2->Read(kAddress2, &r1, 1, &probe, 1, kSMBDefaultTimeout) != 0) {
        if (d->mBus2->ErrorCountGet() > 0) d->mBus2->ErrorCountAdd(static_cast<uint32_t>(-1));
        d->mBus2 = nullptr;
    }
    if (!d->mBus2 && d->mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 401, "Strobe Brisol 2 not found \n");
    // Reset comes first because it sets mPowerOn once the chip has been set up, and PowerOff
    // writes the standby mode only when that flag is set.
    d->Reset();
    d->PowerOff();
    d->SetLEDType(1, 0);
    return d;
}

// Inverts the torch line code * 1.4 + 0.977 mA, rounding down so the LED does not exceed the
// request. 50 mA gives 49.023 / 1.4 = 35.02, code 35. Requests above 179 mA saturate at 0x7F and
// those below 1 mA give 0; both are logged.
uint32_t CStrobeLM3566::MaToTorch(float mA) const {
    if (mA > 179.0f) {
        CLogger::Log("Requested Torch Current > 179mA, val= %.1f mA\n", static_cast<double>(mA));
        return 0x7F;
    }
    if (mA < 1.0f) {
        CLogger::Log("%s: inputmAmps: 0x%08x, value is < 1mA\n", "LEDConvertCurrentToTorchRegister",
                     static_cast<uint32_t>(mA > 0 ? mA * 65536.0f : 0));
        return 0;
    }
    const uint32_t code = static_cast<uint32_t>((mA - 0.977f) / 1.4f);
    return code == 0xFF ? 0 : code & 0x7F;
}

// Takes mA but works in amperes: 1000 mA gives (1 - 0.0109) / 0.011725 = 84.4, code 84. Anything
// above 1.5 A saturates at 0x7F, and anything under the 10.9 mA offset gives 0 rather than a
// negative quotient.
uint32_t CStrobeLM3566::MaToFlash(float mA) const {
    const float a = mA / 1000.0f;
    if (a > 1.5f) {
        CLogger::Log("Requested Strobe Curr (per driver)  > 1.5A, val= %f A\n", static_cast<double>(a));
        return 0x7F;
    }
    if (a < 0.0109f) return 0;
    return static_cast<uint32_t>((a - 0.0109f) / 0.011725f) & 0x7F;
}

// Builds the byte for register 0x09: the threshold index sits above bit 0, and bit 0 is the
// enable. A board voltage of 700 mV is index 5, so 10, or 0x0B when enabled. A voltage not in the
// table keeps the starting value 8, the same as 600 mV. An override of 2 to 9 selects the eight
// entries in order; any other nonzero value is logged and the board's choice stays.
uint8_t CStrobeLM3566::NtcByte(bool withOverride) const {
    static constexpr uint16_t kMv[8] = {200, 300, 400, 500, 600, 700, 800, 900};
    uint8_t v = 8;
    for (uint8_t i = 0; i < 8; ++i)
        if (mBoard.ntcVoltageMv == kMv[i]) v = static_cast<uint8_t>(2 * i);
    if (withOverride && mNtcOverride) {
        if (mNtcOverride >= 2 && mNtcOverride <= 9) {
            v = static_cast<uint8_t>(2 * (mNtcOverride - 2));
            CLogger::Log("NTCThreshold Override: reg value: 0x%x\n", v);
        } else {
            CLogger::Log("NTCThreshold Override value must be between 2-9: %d\n", mNtcOverride);
        }
    }
    return static_cast<uint8_t>(v | (mNtcEnable ? 1 : 0));
}

void CStrobeLM3566::ApplyIvfmOverride(const char* op) {
    if (!mIvfmOverride) return;
    // Replaces bits 3 to 5 only, keeping bit 0 and the byte5 bit. The change is made in mIvfm
    // itself, so it outlasts the override being set back to zero.
    mIvfm = static_cast<uint8_t>((mIvfm & ~0x38u) | (mIvfmOverride & 7u) << 3);
    if (op) CLogger::Log("%s: IVFMThreshold Override: reg: 0x%x\n", op, mIvfm);
}

// The returned status is chip 1's alone; chip 2's result is dropped.
uint32_t CStrobeLM3566::WriteBoth(uint8_t reg, uint32_t value, uint32_t bytes) {
    const uint32_t st = Write(mBus, kAddress, reg, value, bytes);
    if (mBus2) Write(mBus2, kAddress2, reg, value, bytes);
    return st;
}

// Board 0xA4 sets register 0x07 on both chips after the set-up and before
// every main flash.
void CStrobeLM3566::BoardA4Setting() {
    constexpr uint32_t kBoardA4 = 0xA4;
    if (FW_platformID == kBoardA4) WriteBoth(0x07, 0x0D, 1);
}

uint32_t CStrobeLM3566::Reset() {
    uint8_t mode = 0, faults[2] = {};
    // Set-up goes ahead only when register 0x01 reads 0x80. The return value is 0 on every path,
    // so callers cannot tell a skipped reset from a completed one.
    if (!Read(mBus, kAddress, 0x01, &mode, 1) || mode != 0x80) return 0;
    Read(mBus, kAddress, 0x0A, faults, 2);  // reading clears them
    mChips = 1;
    Read(mBus, kAddress, 0x01, &mode, 1);
    // A chip whose torch is on, or whose two LED enable bits are set, is not reprogrammed, as the
    // writes below would put out the light.
    if (!mTorchOn && (mode & 3) == 0) {
        mNtc = NtcByte(true);
        if (mIvfmOverride >= 1 && mIvfmOverride <= 7) {
            ApplyIvfmOverride(nullptr);
            CLogger::Log("IVFMThreshold Override: voltage value: %f V\n", static_cast<double>(mIvfmOverride) + 2.6);
        }
        struct Chip {
            CSMBusController* bus;
            uint16_t address;
        };
        for (const Chip c : {Chip{mBus, kAddress}, Chip{mBus2, kAddress2}}) {
            if (!c.bus) continue;
            if (c.address == kAddress2) {
                Read(c.bus, c.address, 0x0A, faults, 2);
                mChips = 2;
            }
            Write(c.bus, c.address, 0x01, 0, 1);
            Write(c.bus, c.address, 0x01, mIvfm, 2);  // 0x01 = 0, 0x02 = IVFM
            // Multi-byte values go out high byte first to consecutive registers, so 0x0E lands in
            // 0x08 and the NTC byte in 0x09.
            Write(c.bus, c.address, 0x08, 0x0E00u | mNtc, 2);
            Write(c.bus, c.address, 0x01, 0x20, 1);
        }
    }
    mPowerOn = 1;
    // The earlier fault reads cleared the old flags, so on a chip that was just set up this
    // reports only what has appeared since.
    NTCStatusGet();
    BoardA4Setting();
    return 0;
}

uint32_t CStrobeLM3566::Standby(bool enter) {
    // With enter false nothing is written to the chips and only the software state is cleared.
    if (enter) WriteBoth(0x01, 0x20, 1);
    mTorchOn = false;
    for (bool& l : mLed) l = false;
    return 0;
}

void CStrobeLM3566::PowerOn() {
    uint8_t mode = 0;
    if (Read(mBus, kAddress, 0x01, &mode, 1) && mode == 0x80) {
        // Reset tests the same register for 0x80, so it has to run before Standby writes 0x20
        // there.
        Reset();
        Standby(true);
        mPowerOn = 1;
    }
}

void CStrobeLM3566::PowerOff() {
    // A repeated call sends no bus traffic, since mPowerOn is already zero, but the torch flags
    // are cleared either way.
    if (mPowerOn) {
        Standby(true);
        mPowerOn = 0;
    }
    mTorchOn = false;
    for (bool& l : mLed) l = false;
}

// Shared by the torch and the pre-flash. The codes come from one of three sources: a host
// override, the register as given when the limit and level are at their defaults, or the
// register's currents rescaled to the limit. In reg the cool code is the high byte and the warm
// code the low byte.
void CStrobeLM3566::TorchSequence(uint32_t reg, bool pre) {
    mPowerOn = 1;
    ApplyIvfmOverride(pre ? "SetPreFlash" : "SetTorch");
    const uint32_t over = mOverrideWord[pre ? ePre : eTorch];
    uint32_t cool = 0, warm = 0;
    bool coolOn = true, warmOn = true;
    uint8_t enable = 0;
    if (over) {
        // Each half of the override is a current in mA with 8 fraction bits: 0x32001900 is 50 mA
        // cool and 25 mA warm, which become codes 35 and 17 with both outputs enabled.
        const float c = static_cast<float>(over >> 16) / 256.0f, w = static_cast<float>(over & 0xFFFF) / 256.0f;
        coolOn = c >= 1.0f;
        warmOn = w >= 1.0f;
        cool = MaToTorch(c);  // a half below 1 mA logs and gives 0
        warm = MaToTorch(w);
        enable = static_cast<uint8_t>((coolOn ? 1 : 0) | (warmOn ? 2 : 0));
    } else {
        const uint32_t ic = TorchToMa(reg >> 8), iw = TorchToMa(reg);
        const uint32_t which = pre ? ePre : eTorch;
        // Codes that already add up to the default 50 mA pass through untouched, which avoids a
        // second rounding. An LED under 2 mA is left disabled; with the warm one that low, only
        // the cool output is enabled.
        if (mMax[which] == 0x320000 && mLevel[which] == kUnity && ic + iw == 50) {
            cool = (reg >> 8) & 0x7F;
            warm = reg & 0x7F;
            enable = iw < 2 ? 1 : static_cast<uint8_t>((ic >= 2 ? 1 : 0) | 2);
        } else {
            // Scales the pair so its sum meets the limit times the level while keeping the cool to
            // warm ratio. The test for a zero sum prevents a division by zero.
            const float k = ic + iw ? MaxOf(which) * LevelOf(which) / static_cast<float>(ic + iw) : 0;
            const uint32_t c = Scaled(k, ic), w = Scaled(k, iw);
            cool = MaToTorch(static_cast<float>(c));
            warm = MaToTorch(static_cast<float>(w));
            enable = w == 0 ? 1 : c == 0 ? 2 : 3;
        }
    }
    enable = static_cast<uint8_t>(0x08 | enable | (mNtcEnable ? 0x10 : 0));
    // The pre-flash takes the host's NTC threshold; the torch the board's.
    if (pre) mNtc = NtcByte(true);
    const uint8_t ntc = pre ? mNtc : NtcByte(false);
    struct Chip {
        CSMBusController* bus;
        uint16_t address;
    };
    for (const Chip ch : {Chip{mBus, kAddress}, Chip{mBus2, kAddress2}}) {
        if (!ch.bus) continue;
        // The currents and the IVFM byte are loaded before register 0x01 enables the outputs, so
        // the LEDs start at the new codes instead of the previous ones. The NTC byte is cleared
        // first and written back last.
        Write(ch.bus, ch.address, 0x05, cool << 8 | warm, 2);
        Write(ch.bus, ch.address, 0x09, 0, 1);
        Write(ch.bus, ch.address, 0x02, mIvfm, 1);
        Write(ch.bus, ch.address, 0x01, enable, 1);
        if (pre) Write(ch.bus, ch.address, 0x09, 1, 1);
        Write(ch.bus, ch.address, 0x09, ntc, 1);
    }
    mTorchOn = true;
    // Only the torch sets the LED flags; a pre-flash leaves them as they were, and
    // TorchCurrentsGet reads them.
    if (!pre)
        for (bool& l : mLed) l = true;
    const uint16_t codes = static_cast<uint16_t>((warm & 0x7F) | cool << 8);
    mLastTorch[0] = codes;
    if (mBus2) mLastTorch[1] = codes;
    mPreReg = codes;
}

void CStrobeLM3566::SetTorch(uint32_t reg) { TorchSequence(reg, false); }
void CStrobeLM3566::SetPreFlash(uint32_t reg) { TorchSequence(reg, true); }

uint32_t CStrobeLM3566::SetStrobeRegister(uint32_t reg) {
    BoardA4Setting();
    uint8_t enable = 0xA3;
    // kArm asks for a flash with the codes already in the chip, so without an override the current
    // registers are not rewritten and mStrobeReg keeps its value.
    bool writeCodes = reg != kArm;
    uint32_t codes = reg & 0x7F7F;
    const uint32_t over = mOverrideWord[eMain];
    if (over) {
        // Here the override halves are amperes with 8 fraction bits. 0x00800000 is 0.5 A cool and
        // none warm: cool code 41, warm code 0, codes 0x2900 and enable 0xA1.
        const uint32_t c = MaToFlash(static_cast<float>(over >> 16) / 256.0f * 1000.0f);
        const uint32_t w = MaToFlash(static_cast<float>(over & 0xFFFF) / 256.0f * 1000.0f);
        codes = c << 8 | w;
        writeCodes = true;
        enable = c == 0 ? 0xA2 : w == 0 ? 0xA1 : 0xA3;
    } else if (!(mMax[eMain] == 0xF302 && mLevel[eMain] == kUnity)) {
        // 62210 is 0xF302, the default limit, so the first part of the factor is 1 until the host
        // changes that limit.
        const float k = MaxOf(eMain) * 65536.0f / 62210.0f * LevelOf(eMain);
        uint32_t c = Scaled(k, FlashToMa(reg >> 8)), w = Scaled(k, FlashToMa(reg));
        // The cap keeps the 32-bit product in ThroughAmperes from overflowing: 65535 * 65536 still
        // fits, one more would not.
        c = c > 0xFFFF ? 0xFFFF : c;
        w = w > 0xFFFF ? 0xFFFF : w;
        const uint32_t cc = MaToFlash(ThroughAmperes(c)), wc = MaToFlash(ThroughAmperes(w));
        codes = cc << 8 | wc;
        // Code 94 is about 1113 mA. When one LED reaches it, only that LED is enabled, and the
        // cool one is tested first.
        enable = cc >= 94 ? 0xA1 : wc >= 94 ? 0xA2 : 0xA3;
    }
    if (mNtcEnable) enable = static_cast<uint8_t>(enable + 0x10);
    // Trigger mode 1 drops the top bit and keeps the NTC and LED bits, so 0xB3 becomes 0x33 and
    // 0xA1 becomes 0x21.
    if (mTriggerMode == 1) enable &= 0x33;
    struct Chip {
        CSMBusController* bus;
        uint16_t address;
    };
    for (const Chip ch : {Chip{mBus, kAddress}, Chip{mBus2, kAddress2}}) {
        if (!ch.bus) continue;
        if (writeCodes) Write(ch.bus, ch.address, 0x03, codes, 2);
        // This value has both LED bits clear, so the outputs are off until the enable byte that
        // follows, by which time any new codes are loaded.
        Write(ch.bus, ch.address, 0x01, 0xB0, 1);
        Write(ch.bus, ch.address, 0x01, enable, 1);
        Write(ch.bus, ch.address, 0x02, mIvfm, 1);
    }
    if (over)
        CLogger::Log("LM3566 Main Flash Override (per driver), cool: %.3f A, warm: %.3f A\n",
                     static_cast<double>(over >> 16) / 256.0, static_cast<double>(over & 0xFFFF) / 256.0);
    if (writeCodes) mStrobeReg = codes;
    return 0;
}

void CStrobeLM3566::TorchCurrentsGet(uint16_t* cool, uint16_t* warm) const {
    uint32_t c = TorchToMa(mLastTorch[0] >> 8), w = TorchToMa(mLastTorch[0]);
    if (mBus2) {
        c += TorchToMa(mLastTorch[1] >> 8);
        w += TorchToMa(mLastTorch[1]);
    }
    // The cap of 358 is two chips at 179 mA each.
    if (c > 357) c = 358;
    if (w > 357) w = 358;
    const bool any = mLed[0] || mLed[1] || mLed[2] || mLed[3];
    if (!mTorchOn) {
        if (!any) c = w = 0;
    } else if (mOverrideWord[ePre]) {
        // The 8.8 value shifted by 8 is the current per chip; shifting by 7 doubles it for two
        // chips, so 0x3200 reads as 50 or 100 mA.
        const uint32_t shift = mBus2 ? 7 : 8;
        c = (mOverrideWord[ePre] >> 16) >> shift;
        w = (mOverrideWord[ePre] & 0xFFFF) >> shift;
    } else {
        if (c + w >= 358) CLogger::Log("Max current of %d mA per driver exceeded.\n", 179);
        if (!mLed[0] && !mLed[2]) c = 0;
        if (!mLed[1] && !mLed[3]) w = 0;
    }
    if (cool) *cool = static_cast<uint16_t>(c);
    if (warm) *warm = static_cast<uint16_t>(w);
}

uint32_t CStrobeLM3566::NTCStatusGet() {
    uint8_t f[2] = {}, g[2] = {};
    Read(mBus, kAddress, 0x0A, f, 2);
    auto report = [this](const uint8_t* b, const char* tag, uint32_t line) {
        if (!b[0] && !b[1]) return;
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, line, "%s Error: 0x%02X%02x\n", tag, b[0], b[1]);
        CLogger::Log("%s Error: 0x%02X%02X %s%s%s%s%s%s\n", tag, b[0], b[1], b[0] & 0x01 ? "StrobeTimeout" : "",
                     b[0] & 0x78 ? " LEDShort" : "", b[0] & 0x80 ? " GSMTxFault" : "",
                     b[1] & 0x18 ? " NTCOpen_Short" : "", b[1] & 0x04 ? " IVFM_Trip" : "",
                     b[1] & 0x01 ? " ThermalFault" : "");
    };
    report(f, "Strobe", 461);
    if (mBus2) {
        Read(mBus2, kAddress2, 0x0A, g, 2);
        report(g, "Strobe2", 476);
    }
    // Returns the second fault byte of both chips merged, so the caller sees that a fault exists
    // but not on which chip. Reading clears the flags, so a later call reports only new faults.
    return static_cast<uint32_t>(f[1] | g[1]);
}

void CStrobeLM3566::FlashlightLevels(uint32_t levels) {
    const uint32_t status = NTCStatusGet();
    const float max = MaxOf(eLight);
    CLogger::Log("torchIndv levels 0x%08x maxFlashlightCurrent %d mA, NTC status %d\n", levels, static_cast<int>(max),
                 static_cast<int>(status));
    mPowerOn = 1;
    const uint32_t divisor = FlashlightDivisor(levels);
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(levels >> (8 * (3 - i)));  // b3 first
    auto code = [&](uint8_t level) {
        // With a 100 mA limit, level 50 and a divisor of 200 this is 50 mA, code 35. Results under
        // 1 mA become 0 here, which keeps MaToTorch from logging them.
        const uint32_t mA = static_cast<uint32_t>(2.0f * max * level / static_cast<float>(divisor));
        return mA < 1 ? 0u : MaToTorch(static_cast<float>(mA));
    };
    // A zero word does not clear the flag here; Standby and PowerOff do.
    if (levels) mTorchOn = true;
    struct Chip {
        CSMBusController* bus;
        uint16_t address;
        uint8_t cool, warm;
    };
    const Chip chips[2] = {{mBus, kAddress, b[0], b[1]}, {mBus2, kAddress2, b[2], b[3]}};
    for (int n = 0; n < 2; ++n) {
        const Chip& ch = chips[n];
        mLed[2 * n] = ch.cool != 0;
        mLed[2 * n + 1] = ch.warm != 0;
        if (!ch.bus) continue;
        const uint32_t c = code(ch.cool), w = code(ch.warm);
        // The LED bits follow the requested level, not the code, so a very low level can enable an
        // output at code 0.
        const uint8_t enable = static_cast<uint8_t>((mNtcEnable ? 0x18 : 0x08) | (ch.cool ? 1 : 0) | (ch.warm ? 2 : 0));
        Write(ch.bus, ch.address, 0x09, 0, 1);
        Write(ch.bus, ch.address, 0x05, c << 8 | w, 2);
        Write(ch.bus, ch.address, 0x09, NtcByte(false), 1);
        Write(ch.bus, ch.address, 0x01, enable, 1);
        mLastTorch[n] = static_cast<uint16_t>(c << 8 | w);
    }
}
