// LM3567 at 0x65: a cool pair (LED1, LED2) and a warm pair (LED3, LED4).
#include <initializer_list>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_lm356x.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr const char* kSource = "drivers/STROBE/CStrobeLM3567";
constexpr uint32_t kFaultCode = 16;
// The first four figures are the torch and flash steps and offsets in mA, repeated as literals in
// MaToTorch and MaToFlash; keep them equal.
constexpr CStrobeLM356x::sChip kChip = {1.41f, 0.525f, 7.8f, 7.325f, 0.1f, 0xFF, 832};

struct sTables {
    uint16_t colour[61][7];
    uint16_t luma[40][3];
};
constexpr uint16_t lerp(uint16_t a, uint16_t b, uint32_t i, uint32_t n) {
    return static_cast<uint16_t>(static_cast<int32_t>(a) +
                                 (static_cast<int32_t>(b) - a) * static_cast<int32_t>(i) / static_cast<int32_t>(n));
}
// Interpolates the cool and warm bytes separately. From 0x009F to 0x9F00, row 30 has 79 in the
// high byte and 80 in the low one, giving 0x4F50, so one LED pair fades in as the other fades out.
constexpr uint16_t lerpReg(uint16_t a, uint16_t b, uint32_t i, uint32_t n) {
    return static_cast<uint16_t>(lerp(a >> 8, b >> 8, i, n) << 8 | lerp(a & 0xFF, b & 0xFF, i, n));
}
constexpr sTables Tables() {
    constexpr uint16_t c0[7] = {2500, 20998, 12837, 0x009F, 21547, 15196, 0x0022};
    constexpr uint16_t c1[7] = {5500, 12179, 17086, 0x9F00, 12441, 21820, 0x2200};
    constexpr uint16_t l0[3] = {25, 35, 37}, l1[3] = {1000, 1000, 1000};
    sTables t{};
    for (uint32_t i = 0; i < 61; ++i)
        for (uint32_t k = 0; k < 7; ++k)
            t.colour[i][k] = (k == 3 || k == 6) ? lerpReg(c0[k], c1[k], i, 60) : lerp(c0[k], c1[k], i, 60);
    // Dividing by 39, one less than the row count, makes the last row land exactly on 1000.
    for (uint32_t i = 0; i < 40; ++i)
        for (uint32_t k = 0; k < 3; ++k) t.luma[i][k] = lerp(l0[k], l1[k], i, 39);
    return t;
}
constexpr sTables kTables = Tables();

// Register and value pairs, written in this order by Reset. 0x0D, 0x0F and 0x11 are left out
// because Reset fills them from the board settings afterwards.
constexpr uint8_t kInit[][2] = {{0x00, 0x7A}, {0x01, 0x10}, {0x02, 0x00}, {0x03, 0x0F}, {0x04, 0x0A}, {0x05, 0},
                                {0x06, 0},    {0x07, 0},    {0x08, 0},    {0x09, 0},    {0x0A, 0},    {0x0B, 0},
                                {0x0C, 0},    {0x0E, 0x0F}, {0x12, 0x39}, {0x13, 0x0B}};

// Puts the threshold, in 50 mV steps above 2500, into bits 2 to 6: 2900 mV is step 8 and gives
// 0xA2. The voltage must not be below 2500, since the subtraction is unsigned and would wrap, and
// steps above 31 lose their high bits.
uint8_t ivfmReg(uint32_t mV) { return static_cast<uint8_t>(((((mV - 2500) / 50) & 0x1F) << 2) | 0x82); }

}  // namespace

CStrobeLM3567::CStrobeLM3567(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel)
    : CStrobeLM356x(name, parent, bus, kAddress, kChip, channel), mEnable(0x10), mCctTorch(0) {
    mDuration[0] = 150;
    mDuration[1] = 10;
}

CStrobeLM3567* CStrobeLM3567::IsAttached(CSMBusController* given, const char* name, CObject* parent,
                                         unsigned long channel) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(channel)) : nullptr;
    CSMBusController* bus =
        c && c->strobeABus >= 0 && sc ? sc->SMBInstanceGet(static_cast<uint32_t>(c->strobeABus)) : given;
    if (!bus) return nullptr;
    const uint8_t reg = 0x1B;
    uint8_t rev = 0;
    if (bus->Read(kAddress, &reg, 1, &rev, 1, kSMBDefaultTimeout) != 0) {
        // Takes back one bus error after the failed probe, without letting a zero count wrap.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return nullptr;
    }
    auto* d = new CStrobeLM3567(name, parent, bus, channel);
    if (!d) return nullptr;
    d->LoadDefaultTables(kTables.colour, kTables.luma, 40);
    // Copied now because WriteTorchCodes overwrites mPreReg with every torch or pre-flash, while
    // TorchRegister needs the value the tables started with.
    d->mCctTorch = d->mPreReg;
    // 16.16 limits: 100 mA pre-flash, 2.5 A main flash, 144 mA torch and flashlight. The setters
    // compare against the same literals to see whether the host has changed a limit, so both
    // places must agree.
    d->mMax[ePre] = 0x640000;
    d->mMax[eMain] = 0x28000;
    d->mMax[eTorch] = 0x900000;
    d->mMax[eLight] = 0x900000;
    d->mTriggerMode = 0;
    // PowerOff clears mTorchOn, which Reset needs to be false before it programs the chip, and the
    // board settings have to be read before Reset writes them out.
    d->PowerOff();
    d->SetLEDType(1, 0);
    d->BoardSettingsRead();
    d->Reset();
    return d;
}

// Rounds to the nearest code: 72 mA gives 50.69 + 0.5, code 51. 180 mA is still code 127, but
// anything above it jumps straight to 0xFF.
uint32_t CStrobeLM3567::MaToTorch(float mA) const {
    if (mA > 180.0f) return 0xFF;
    if (mA < 0.525f) return 0;
    return static_cast<uint32_t>((mA - 0.525f) / 1.41f + 0.5f);
}

// Also rounds to nearest, so 1000 mA gives 127.27 + 0.5, code 127. Below the 7.325 mA offset the
// result is 0, which avoids converting a negative number to unsigned.
uint32_t CStrobeLM3567::MaToFlash(float mA) const {
    if (mA > 2000.0f) return 0xFF;
    if (mA < 7.325f) return 0;
    return static_cast<uint32_t>((mA - 7.325f) / 7.8f + 0.5f);
}

// Asks the chip rather than trusting mPowerOn. Register 0x00 reads 0x80 until Reset writes its
// set-up value there, so any other value means powered; a failed read counts as off.
uint32_t CStrobeLM3567::IsPowerOn() const {
    uint8_t v = 0;
    return mBus && const_cast<CStrobeLM3567*>(this)->Read(mBus, kAddress, 0x00, &v, 1) && v != 0x80;
}

void CStrobeLM3567::UpdateStrobeOverrides() {
    uint8_t v = 0;
    // Callers that are about to light the LEDs set mPowerOn first, which lets them through here
    // without the extra read.
    if (!mPowerOn && !(Read(mBus, kAddress, 0x00, &v, 1) && v == 0x80)) return;
    Write(mBus, kAddress, 0x0E, mNtcEnable ? 0x0F : 0, 1);
    mEnable = static_cast<uint8_t>(mTriggerMode == 0 ? mEnable | 0x40 : mEnable & ~0x40);
    if (mNtcOverride) {
        uint32_t t = mBoard.ntcVoltageMv;
        // The override may be given in hundreds of mV (3 to 9), as 2 for 250 mV, or directly in
        // mV. An override of 6 means 600 mV and writes (600 - 250) / 50 = 7. With no override,
        // register 0x0F keeps what Reset wrote.
        if (mNtcOverride >= 3 && mNtcOverride <= 9) t = mNtcOverride * 100;
        else if (mNtcOverride == 2) t = 250;
        else if (mNtcOverride >= 250 && mNtcOverride <= 1000) t = mNtcOverride;
        else CLogger::Log("Error: Improper NTC Override value: %d\n", mNtcOverride);
        Write(mBus, kAddress, 0x0F, (t - 250) / 50, 1);
    }
    uint32_t ivfm = mBoard.monitorVoltageMv;
    if (mIvfmOverride) {
        // Small values count 50 mV steps from 2500, so 8 means 2900 mV; from 2500 to 3250 the
        // value is taken as mV. Anything else is logged and the board voltage is used.
        if (mIvfmOverride < 16) ivfm = 2500 + 50 * mIvfmOverride;
        else if (mIvfmOverride >= 2500 && mIvfmOverride <= 3250) ivfm = mIvfmOverride;
        else CLogger::Log("Error: Improper IVFM Override value: %d\n", mIvfmOverride);
        CLogger::Log("IVFM voltage updated to %dmv\n", ivfm);
    }
    Write(mBus, kAddress, 0x11, ivfmReg(ivfm), 1);
}

uint32_t CStrobeLM3567::Reset() {
    uint8_t v = 0;
    if (!Read(mBus, kAddress, 0x00, &v, 1) || v != 0x80) return 0;
    Read(mBus, kAddress, 0x01, &v, 1);
    // The low four bits enable the LEDs. If any is set, or the torch is on, the registers are left
    // alone so the light is not interrupted.
    if (!mTorchOn && (v & 0x0F) == 0) {
        for (const auto& p : kInit) Write(mBus, kAddress, p[0], p[1], 1);
        Write(mBus, kAddress, 0x0F, (mBoard.ntcVoltageMv - 250u) / 50u, 1);
        Write(mBus, kAddress, 0x0D, mBoard.byte4, 1);
        Write(mBus, kAddress, 0x11, ivfmReg(mBoard.monitorVoltageMv), 1);
    }
    NTCStatusGet();
    mPowerOn = 1;
    return 0;
}

uint32_t CStrobeLM3567::Standby(bool enter) {
    if (enter) Write(mBus, kAddress, 0x01, 0x10, 1);
    uint16_t line = 0;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    // SetPreFlash drives this line high. It is pulled low and held for the pause before being left
    // undriven, so it does not float straight from the high level.
    if (mFlag && sc && sc->getRCAMStrobeGpio(line)) {
        sc->GpioSet(line, false);
        ZIV_scheduler_pause(2000);
        sc->GpioSetHiZ(line);
    }
    mTorchOn = false;
    mLed[0] = mLed[1] = false;
    return 0;
}

void CStrobeLM3567::PowerOn() {
    // A chip that is already set up only has its faults reported; Reset would do nothing with it,
    // as it requires the 0x80 reading.
    if (IsPowerOn()) {
        NTCStatusGet();
        return;
    }
    Reset();
    Standby(true);
    mPowerOn = 1;
}

void CStrobeLM3567::PowerOff() {
    Standby(true);
    mPowerOn = 0;
    mTorchOn = false;
    mLed[0] = mLed[1] = false;
    // The trip count therefore covers one powered period; NTCStatusGet adds to it.
    mIvfmTrips = 0;
}

// Loads one code into both LEDs of each pair, cool into 0x09 and 0x0A, warm into 0x0B and 0x0C,
// and only then writes the enable byte to 0x01, so the LEDs come on at the new currents. It sets
// mTorchOn even for zero codes, so a caller that switches the light off has to correct the flag
// afterwards.
void CStrobeLM3567::WriteTorchCodes(uint8_t cool, uint8_t warm, uint8_t enable) {
    Write(mBus, kAddress, 0x09, uint32_t{cool} << 24 | uint32_t{cool} << 16 | uint32_t{warm} << 8 | warm, 4);
    Write(mBus, kAddress, 0x01, uint32_t{enable} << 16 | 0xAA0F, 3);
    mTorchOn = true;
    mLastTorch[0] = static_cast<uint16_t>(cool << 8 | warm);
    mPreReg = mLastTorch[0];
}

void CStrobeLM3567::SetTorch(uint32_t reg) {
    if (!IsPowerOn()) {
        // Set before the call because UpdateStrobeOverrides tests this flag. When the chip is
        // already powered, the overrides are not written again.
        mPowerOn = 1;
        UpdateStrobeOverrides();
    }
    uint32_t cool = 0, warm = 0;
    uint8_t enable = 0x10;
    if (const uint32_t over = mOverrideWord[eTorch]) {
        // Each half is mA with 8 fraction bits. A cool half below the 0.525 mA offset enables the
        // warm pair only, 0x1C instead of 0x1F.
        const float c = static_cast<float>(over >> 16) / 256.0f, w = static_cast<float>(over & 0xFFFF) / 256.0f;
        cool = c < 0.525f ? 0 : MaToTorch(c);
        warm = MaToTorch(w);
        enable = c < 0.525f ? 0x1C : 0x1F;
    } else {
        const uint32_t ic = TorchToMa(reg >> 8), iw = TorchToMa(reg);
        // Currents are per LED and each code drives two, so a sum of 72 mA is the full 144 mA
        // limit. Such codes are used directly, capped at 127, to avoid another rounding.
        if (mMax[eTorch] == 0x900000 && mLevel[eTorch] == kUnity && ic + iw == 72) {
            cool = (reg >> 8) > 127 ? 127 : reg >> 8;
            warm = (reg & 0xFF) > 127 ? 127 : reg & 0xFF;
            enable = 0x1F;
        } else {
            // With the limit lowered to 72 mA the first part is 0.5, which halves both currents
            // and keeps their ratio.
            const float k = MaxOf(eTorch) / 144.0f * LevelOf(eTorch);
            const uint32_t c = Scaled(k, ic), w = Scaled(k, iw);
            cool = MaToTorch(static_cast<float>(c));
            warm = MaToTorch(static_cast<float>(w));
            enable = static_cast<uint8_t>(0x10 | (c >= 1 ? 0x03 : 0) | (w >= 1 ? 0x0C : 0));
        }
    }
    WriteTorchCodes(static_cast<uint8_t>(cool), static_cast<uint8_t>(warm), enable);
    mLed[0] = mLed[1] = true;
}

void CStrobeLM3567::SetPreFlash(uint32_t reg) {
    mPowerOn = 1;
    UpdateStrobeOverrides();
    uint16_t line = 0;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    // The line goes high before the internal-flash test, so an external flash gets its signal even
    // when the internal one is off.
    if (sc && sc->getRCAMStrobeGpio(line)) sc->GpioSet(line, true);
    sExternalFlashParams ext{};
    GetExtFlashParams(&ext);
    if (!(ext.word0 & 0xFF)) return;  // internal flash off
    uint32_t cool = 0, warm = 0;
    uint8_t enable = 0x1F;
    bool pairs = true;
    const uint32_t ic = TorchToMa(reg >> 8), iw = TorchToMa(reg);
    if (const uint32_t over = mOverrideWord[ePre]) {
        const float c = static_cast<float>(over >> 16) / 256.0f, w = static_cast<float>(over & 0xFFFF) / 256.0f;
        cool = MaToTorch(c);
        warm = MaToTorch(w);
    } else if (mMax[ePre] == 0x640000 && mLevel[ePre] == kUnity && ic + iw == 50) {
        cool = (reg >> 8) > 127 ? 127 : reg >> 8;
        warm = (reg & 0xFF) > 127 ? 127 : reg & 0xFF;
        // The codes go through as given with all four LEDs enabled, and the LED flags keep their
        // earlier values.
        pairs = false;
    } else {
        const float k = MaxOf(ePre) / 100.0f * LevelOf(ePre);
        cool = MaToTorch(static_cast<float>(Scaled(k, ic)));
        warm = MaToTorch(static_cast<float>(Scaled(k, iw)));
    }
    if (pairs) {
        enable = static_cast<uint8_t>(0x10 | (cool ? 0x03 : 0) | (warm ? 0x0C : 0));
        mLed[0] = cool != 0;
        mLed[1] = warm != 0;
    }
    WriteTorchCodes(static_cast<uint8_t>(cool), static_cast<uint8_t>(warm), enable);
}

uint32_t CStrobeLM3567::SetStrobeRegister(uint32_t reg) {
    sExternalFlashParams ext{};
    GetExtFlashParams(&ext);
    if (!(ext.word0 & 0xFF)) return 0;
    if (const uint32_t over = mOverrideWord[eMain]) {
        // The override halves are amperes with 8 fraction bits: 0x01000080 is 1 A cool and 0.5 A
        // warm, codes 127 and 63, kept as 0x7F3F.
        const uint32_t c = MaToFlash(static_cast<float>(over >> 16) / 256.0f * 1000.0f);
        const uint32_t w = MaToFlash(static_cast<float>(over & 0xFFFF) / 256.0f * 1000.0f);
        for (uint8_t r : {0x05, 0x06}) Write(mBus, kAddress, r, c, 1);
        for (uint8_t r : {0x07, 0x08}) Write(mBus, kAddress, r, w, 1);
        mStrobeReg = c << 8 | w;
        return 0;
    }
    uint8_t enable = 0x10;
    // kArm leaves the current registers and mStrobeReg untouched, and the enable byte then has no
    // LED bits set.
    if (reg != kArm) {
        uint32_t ic = FlashToMa(reg >> 8), iw = FlashToMa(reg);
        if (!(mMax[eMain] == 0x28000 && mLevel[eMain] == kUnity)) {
            // The default limit is 2.5 A, so this part of the factor is 1 until the limit changes.
            const float k = MaxOf(eMain) / 2.5f * LevelOf(eMain);
            ic = Scaled(k, ic);
            iw = Scaled(k, iw);
        }
        // Capped so that the multiplication by 65536 below stays within 32 bits.
        ic = ic > 0xFFFF ? 0xFFFF : ic;
        iw = iw > 0xFFFF ? 0xFFFF : iw;
        // Through 16.16 amperes and back.
        const uint32_t c = MaToFlash(static_cast<float>(ic * 65536u / 1000u) * 1000.0f / 65536.0f);
        const uint32_t w = MaToFlash(static_cast<float>(iw * 65536u / 1000u) * 1000.0f / 65536.0f);
        mStrobeReg = c << 8 | w;
        for (uint8_t r : {0x05, 0x06}) Write(mBus, kAddress, r, c, 1);
        for (uint8_t r : {0x07, 0x08}) Write(mBus, kAddress, r, w, 1);
        enable = 0x1F;
    }
    Write(mBus, kAddress, 0x01, enable, 1);
    Write(mBus, kAddress, 0x02, 0xFF, 1);
    return 0;
}

uint32_t CStrobeLM3567::TorchRegister() const {
    // Scales the saved split from the 100 mA pre-flash limit to the 144 mA torch limit. 25 mA on
    // each side becomes 36 mA, code 25, so the result is 0x1919.
    const uint32_t c = TorchToMa(mCctTorch >> 8) * 144 / 100, w = TorchToMa(mCctTorch) * 144 / 100;
    return MaToTorch(static_cast<float>(c)) << 8 | MaToTorch(static_cast<float>(w));
}

void CStrobeLM3567::TorchCurrentsGet(uint16_t* cool, uint16_t* warm) const {
    uint32_t c = TorchToMa(mLastTorch[0] >> 8), w = TorchToMa(mLastTorch[0]);
    if (!mTorchOn) {
        if (!mLed[0] && !mLed[1]) c = w = 0;
        c = c > 180 ? 180 : c;
        w = w > 180 ? 180 : w;
    } else if (mOverrideWord[ePre]) {
        // Shifting the 8.8 value by 7 instead of 8 doubles it, for the two LEDs of a pair.
        c = (mOverrideWord[ePre] >> 16) >> 7;
        w = (mOverrideWord[ePre] & 0xFFFF) >> 7;
    } else {
        // The code gives the current of one LED, so it is doubled for the pair and capped at 360,
        // twice 180 mA.
        c = mLed[0] ? (c >= 180 ? 360 : 2 * c) : 0;
        w = mLed[1] ? (w >= 180 ? 360 : 2 * w) : 0;
    }
    if (cool) *cool = static_cast<uint16_t>(c);
    if (warm) *warm = static_cast<uint16_t>(w);
}

uint32_t CStrobeLM3567::NTCStatusGet() {
    uint8_t f[3] = {};
    // A failed read returns 0, the same as no thermal or NTC flags, so the caller cannot tell the
    // two apart.
    if (!Read(mBus, kAddress, 0x14, f, 3)) return 0;
    // Bits outside these masks do not count as faults, yet the third byte is returned unmasked.
    if (!(f[0] & 0x3F) && !f[1] && !(f[2] & 0x57)) return f[2];
    // The first byte read ends up lowest: 0x01, 0x10, 0x04 becomes 0x041001.
    const uint32_t value = f[0] | uint32_t{f[1]} << 8 | uint32_t{f[2]} << 16;
    if (CRPCClient::instance)
        CRPCClient::instance->ErrorNotification(kFaultCode, value, static_cast<uint32_t>(mChannel));
    else CLogger::Log("%s: error not notified.\n", "StrobeNTCStatusGet");
    if (f[1] & 0x10) ++mIvfmTrips;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 471, "Strobe Error: 0x%02X%02X%02X", f[0], f[1], f[2]);
    CLogger::Log("Strobe Error: 0x%02X%02X%02X %s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s\n", f[0], f[1], f[2],
                 f[0] & 0x20 ? "GSMTxFault" : "", f[0] & 0x10 ? " IndCurrLmt" : "", f[0] & 0x0F ? " StrobeTimeout" : "",
                 f[1] & 0x80 ? " ULVO" : "", f[1] & 0x40 ? " OVP" : "", f[1] & 0x20 ? " BoostShort" : "",
                 f[1] & 0x10 ? " IVFM_Trip" : "", f[1] & 0x08 ? " LED4Short" : "", f[1] & 0x04 ? " LED3Short" : "",
                 f[1] & 0x02 ? " LED2Short" : "", f[1] & 0x01 ? " LED1Short" : "", f[2] & 0x40 ? " NTCShort" : "",
                 f[2] & 0x10 ? " NTCOpen" : "", f[2] & 0x04 ? " ThermalFault" : "", f[2] & 0x02 ? " TSB" : "",
                 f[2] & 0x01 ? " TSD" : "");
    return f[2];
}

void CStrobeLM3567::FlashlightLevels(uint32_t levels) {
    uint8_t enable = mEnable;
    UpdateStrobeOverrides();
    mPowerOn = 1;
    const uint32_t divisor = FlashlightDivisor(levels);
    const float max = MaxOf(eLight);
    auto current = [&](uint32_t level) { return max * static_cast<float>(level) / static_cast<float>(divisor); };
    const uint32_t b3 = levels >> 24, b2 = levels >> 16 & 0xFF, b1 = levels >> 8 & 0xFF, b0 = levels & 0xFF;
    // The cool and warm codes come from the top two bytes alone; the lower two only affect which
    // pairs are enabled below. With a 144 mA limit, level 50 and a divisor of 100, the current is
    // 72 mA, code 51.
    const uint32_t cool = MaToTorch(static_cast<float>(static_cast<uint32_t>(current(b3))));
    const uint32_t warm = MaToTorch(static_cast<float>(static_cast<uint32_t>(current(b2))));
    mLed[0] = mLed[1] = false;
    if (current(b3) + current(b1) > 0) {
        mLed[0] = true;
        enable |= 0x03;
    }
    if (current(b2) + current(b0) > 0) {
        mLed[1] = true;
        enable |= 0x0C;
    }
    WriteTorchCodes(static_cast<uint8_t>(cool), static_cast<uint8_t>(warm), enable);
    // Has to follow WriteTorchCodes, which sets the flag unconditionally; a zero word means the
    // light is off.
    mTorchOn = levels != 0;
    NTCStatusGet();
}
