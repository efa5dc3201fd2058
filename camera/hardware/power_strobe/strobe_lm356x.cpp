// The LED flash family's colour and current model: code and current
// conversions, the colour and luminance tables, colour modes, the
// luminance mapping, calibration data and the torch level.
#include "camera/hardware/power_strobe/strobe_lm356x.h"

#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {
// Column indices shared by mFirst, mLast, mLastReg and mRefShare. In a colour table row the flash
// register sits in cell 3 and the torch register in cell 6. A register holds the cool LED's code
// in its high byte and the warm LED's in its low byte.
constexpr uint32_t kFlash = 0, kTorch = 1;
}  // namespace

// Both tables start empty. Until a luminance table is loaded, LumaAt and CurrentAt hand their
// input back unchanged, and MapCCT writes nothing until a colour table is in.
CStrobeLM356x::CStrobeLM356x(const char* name, CObject* parent, CSMBusController* bus, uint16_t address,
                             const sChip& chip, unsigned long channel)
    : CStrobeDriver(name, parent, nullptr, bus, 0),
      mChip(chip),
      mChannel(channel),
      mAddress(address),
      mColour{},
      mColourCount(0),
      mMinCCT(0),
      mMaxCCT(0),
      mStep(0),
      mFirst{-1, -1},
      mLast{0, 0},
      mLastReg{0, 0},
      mNormaliser(0),
      mRefShare{0, 0},
      mLuma{},
      mLumaCount(0),
      mWarmScale(chip.warmScale),
      mMax{},
      mLevel{kUnity, kUnity, kUnity, kUnity},
      mOverrideWord{},
      mNtcEnable(true),
      mNtcOverride(0),
      mIvfmOverride(0),
      mIvfmTrips(0),
      mTriggerMode(0),
      mLedType(0),
      mCalib{},
      mTorchOn(false),
      mLed{},
      mLastTorch{},
      mTorchLevel(0),
      mColourMode(0),
      mCctEstimate(0),
      mBlendEstimate(0),
      mCmPre(0),
      mCmStrobe(0),
      mPreReg(0),
      mStrobeReg(0),
      mDuration{0, 0},
      mBoard{} {
    mBus = mDefaultBus = bus;
}

// The mask lets callers pass a whole register for the low byte's LED or reg >> 8 for the high
// byte's. With a 7-bit mask, 0x2A15 converts code 21, and shifted right by 8 it converts code 42.
// Adding 0.5 rounds to the nearest mA.
uint32_t CStrobeLM356x::TorchToMa(uint32_t code) const {
    return static_cast<uint32_t>(static_cast<float>(code & mChip.codeMask) * mChip.torchSlope + mChip.torchOffset +
                                 0.5f);
}

uint32_t CStrobeLM356x::FlashToMa(uint32_t code) const {
    return static_cast<uint32_t>(static_cast<float>(code & mChip.codeMask) * mChip.flashSlope + mChip.flashOffset +
                                 0.5f);
}

// A code past the chip's width would spill into the other LED's byte of the
// register, so it is held at the largest.
uint32_t CStrobeLM356x::RoundedCode(bool flash, float mA) const {
    // Inverts the line used by TorchToMa and FlashToMa, so the slopes must not be zero.
    const float v =
        (mA - (flash ? mChip.flashOffset : mChip.torchOffset)) / (flash ? mChip.flashSlope : mChip.torchSlope);
    // A current below the chip's offset gives a negative v. It is raised to zero first, because
    // converting a negative float to an unsigned integer is undefined in C++.
    const uint32_t code = static_cast<uint32_t>((v < 0 ? 0 : v) + 0.5f);
    return code > mChip.codeMask ? mChip.codeMask : code;
}

void CStrobeLM356x::DurationGet(uint32_t* first, uint32_t* second) const {
    if (first) *first = mDuration[0];
    if (second) *second = mDuration[1];
}

// ---- bus: every write queued and triggered at once

uint32_t CStrobeLM356x::Write(CSMBusController* bus, uint16_t address, uint8_t reg, uint32_t value, uint32_t bytes) {
    // A missing bus counts as a failure, like a non-zero status from the queue. If queueing fails,
    // its status is returned and nothing is triggered.
    if (!bus) return 1;
    const uint32_t st = bus->EnqueueQuickWrite(address, reg, 1, value, bytes, kSMBDefaultTimeout);
    return st ? st : bus->Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, kSMBDefaultTimeout);
}

bool CStrobeLM356x::Read(CSMBusController* bus, uint16_t address, uint8_t reg, uint8_t* out, uint32_t bytes) {
    return bus && bus->Read(address, &reg, 1, out, bytes, kSMBDefaultTimeout) == 0;
}

void CStrobeLM356x::BoardSettingsRead() {
    // The configurator takes precedence and the connectivity table is asked when there is no
    // configurator. With neither, mBoard keeps its contents.
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->GetFStrobeSettings(&mBoard);
    else if (CConnectivityTable::instance) CConnectivityTable::instance->GetFStrobeSettings(&mBoard);
}

// ---- tables

void CStrobeLM356x::LoadDefaultTables(const uint16_t (*colour)[7], const uint16_t (*luma)[3], uint16_t lumaRows) {
    // The colour array must hold at least 61 rows, since that count is copied whatever its real
    // size. Both results are dropped, so a refused table shows up just in the log and leaves the
    // earlier table in use.
    LEDColorParamsConfig(3500, 5000, 61, colour);
    LEDLumaParamsConfig(mChip.warmScale, lumaRows, luma);
}

// Replaces the colour table and derives from it what MapCCT, SetCCT and the luminance conversions
// rely on. A refused table returns 1 before any field changes, so the earlier table and its
// derived values stay consistent.
uint32_t CStrobeLM356x::LEDColorParamsConfig(uint16_t minCCT, uint16_t maxCCT, uint16_t count, const void* rows) {
    // The host's count sizes a copy into a table of 70 rows; a segment
    // needs two.
    if (!rows || count < 2 || count > kColourRows) {
        CLogger::Log("%s: colour table of %u rows refused\n", Name(), count);
        return 1;
    }
    memcpy(mColour, rows, count * sizeof mColour[0]);
    mColourCount = count;
    mMinCCT = minCCT;
    mMaxCCT = maxCCT;
    // The spacing of the first two rows stands for the whole table, because lookups compute a row
    // index by division and do not search. Rows must therefore rise in even steps.
    mStep = static_cast<uint16_t>(mColour[1][0] - mColour[0][0]);
    int32_t pick = 0;
    for (uint32_t column = 0; column < 2; ++column) {
        const uint32_t regAt = column == kFlash ? 3 : 6;
        mFirst[column] = -1;
        // Finds the first row at or above minCCT whose register for this column is not zero; a
        // zero cell counts as unused. If there is none, the last row is taken.
        for (uint32_t i = 0; i < count && mFirst[column] < 0; ++i)
            if (mColour[i][regAt] && mColour[i][0] >= minCCT) mFirst[column] = static_cast<int32_t>(i);
        if (mFirst[column] < 0) mFirst[column] = static_cast<int32_t>(count - 1);
        mLast[column] = 0;
        // The same search from the other end, for the last used row at or below maxCCT. Without a
        // match mLast stays 0.
        for (int32_t i = static_cast<int32_t>(count) - 1; i >= 0; --i)
            if (mColour[i][regAt] && mColour[i][0] <= maxCCT) {
                mLast[column] = i;
                break;
            }
        mLastReg[column] = 0;
        // This takes the last non-zero register of the whole table regardless of maxCCT, so it can
        // come from a row beyond mLast.
        for (int32_t i = static_cast<int32_t>(count) - 1; i >= 0 && !mLastReg[column]; --i)
            mLastReg[column] = mColour[i][regAt];
        // The reference row: second colour value / 1000 nearest 19.0.
        float best = 100.0f;
        // A 16-bit cell is at most 65.535 after the division, so the distance from 19.0 is at most
        // 46.535 and the first row looked at beats the starting 100. The strict comparison keeps
        // the earlier row on a tie.
        for (int32_t i = mFirst[column]; i < mLast[column]; ++i) {
            const float d = static_cast<float>(mColour[i][regAt - 1]) / 1000.0f - 19.0f;
            const float dist = d < 0 ? -d : d;
            if (dist < best) {
                best = dist;
                pick = i;
            }
        }
        const uint32_t reg = mColour[pick][regAt];
        const float ic = static_cast<float>(column == kFlash ? FlashToMa(reg >> 8) : TorchToMa(reg >> 8));
        const float iw = static_cast<float>(column == kFlash ? FlashToMa(reg) : TorchToMa(reg));
        // The warm LED's share of the pair's current: 150 mA cool and 50 mA warm give 0.25. The
        // chip's cap then bounds it, and MapCCT blends towards the result.
        const float share = ic + iw > 0 ? iw / (ic + iw) : 0;
        mRefShare[column] = share > mChip.refCap ? mChip.refCap : share;
    }
    // The cool LED's current at the last flash register becomes 1000 on the normalised scale, for
    // flash and torch alike. That common scale is what lets gStrLookup compare the two.
    mNormaliser = FlashToMa(mLastReg[kFlash] >> 8);
    // These serve as the working registers until SetCCT or a colour mode replaces them.
    mPreReg = mLastReg[kTorch];
    mStrobeReg = mLastReg[kFlash];
    return 0;
}

// Each row holds a normalised current in cell 0, the cool LED's luminance in cell 1 and the warm
// LED's in cell 2. All three must rise down the table, because LumaAt searches by cell 0 and
// CurrentAt by the luminance cells.
uint32_t CStrobeLM356x::LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, const void* rows) {
    if (!rows || count < 2 || count > kLumaRows) {
        CLogger::Log("%s: luminance table of %u rows refused\n", Name(), count);
        return 1;
    }
    memcpy(mLuma, rows, count * sizeof mLuma[0]);
    mLumaCount = count;
    mWarmScale = warmScale;
    return 0;
}

// The segment search stops at the last segment's start (count - 2): a
// search on to the last row would read the row after it.
uint16_t CStrobeLM356x::LumaAt(uint32_t column, uint16_t e) const {
    // Values from 1000 up pass straight through, so full current maps to full luminance and larger
    // values are not cut here.
    if (e >= 1000 || mLumaCount < 2) return e;
    uint32_t i = 0;
    while (i < mLumaCount - 2 && mLuma[i + 1][0] < e) ++i;
    const int32_t x0 = mLuma[i][0], x1 = mLuma[i + 1][0];
    // Keeps the divisor at 1 or more when two rows repeat a value or run backwards.
    const int32_t dx = x1 - x0 < 2 ? 1 : x1 - x0;
    // t is the position within the segment in 256ths. For e = 250 between currents 200 and 400, t
    // is 50 * 256 / 200 = 64; luminances 300 and 500 then give 350.
    int32_t t = ((static_cast<int32_t>(e) - x0) * 256) / dx;
    // Inputs outside the table take the end row's value and are not extrapolated.
    if (t < 0) t = 0;
    if (t > 256) t = 256;
    return static_cast<uint16_t>((t * mLuma[i + 1][column] + (256 - t) * mLuma[i][column] + 128) >> 8);
}

// LumaAt run backwards: it searches the luminance column and interpolates the current, with the
// same pass-through from 1000 up.
uint16_t CStrobeLM356x::CurrentAt(uint32_t column, uint16_t lum) const {
    if (lum >= 1000 || mLumaCount < 2) return lum;
    uint32_t i = 0;
    while (i < mLumaCount - 2 && mLuma[i + 1][column] < lum) ++i;
    const int32_t y0 = mLuma[i][column], y1 = mLuma[i + 1][column];
    const int32_t dy = y1 - y0 < 2 ? 1 : y1 - y0;
    int32_t t = ((static_cast<int32_t>(lum) - y0) * 256) / dy;
    if (t < 0) t = 0;
    if (t > 256) t = 256;
    return static_cast<uint16_t>((t * mLuma[i + 1][0] + (256 - t) * mLuma[i][0] + 128) >> 8);
}

void CStrobeLM356x::RegisterToNormalizedLuminance(int kind, uint32_t reg, uint16_t* out) const {
    // A refused kind leaves out untouched, which is why the callers here zero their arrays first.
    if (!out || (kind != 0 && kind != 1)) return;
    const uint32_t n = mNormaliser;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t code = k == 0 ? reg >> 8 : reg;
        const uint32_t i = kind == 0 ? FlashToMa(code) : TorchToMa(code);
        // Current in thousandths of mNormaliser, rounded: 250 mA against 900 gives 250450 / 900 =
        // 278. A zero normaliser, as before any colour table is loaded, yields 0 and avoids the
        // division.
        const uint16_t e = static_cast<uint16_t>(n ? (i * 1000 + n / 2) / n : 0);
        uint32_t y = LumaAt(k + 1, e);
        // The warm LED's luminance is weighted in thousandths, so 400 at a scale of 800 counts as
        // 320.
        if (k == 1) y = (y * mWarmScale + 500) / 1000;
        out[k] = static_cast<uint16_t>(y);
    }
}

// Undoes RegisterToNormalizedLuminance step by step in reverse order. The trip is not exact,
// because each step rounds and RoundedCode limits the code.
uint32_t CStrobeLM356x::NormalizedLuminanceToRegister(int kind, const uint16_t* lum) const {
    if (!lum || (kind != 0 && kind != 1)) return 0;
    uint32_t codes[2] = {};
    for (uint32_t k = 0; k < 2; ++k) {
        uint16_t e = lum[k];
        // The warm weighting has to come off before the table lookup, since the table holds
        // unweighted values: 320 at a scale of 800 returns to 400. A zero scale gives 0.
        if (k == 1) e = static_cast<uint16_t>(mWarmScale ? (lum[1] * 1000u + mWarmScale / 2u) / mWarmScale : 0);
        const uint32_t x = CurrentAt(k + 1, e);
        const uint32_t mA = ((x * mNormaliser + 500) / 1000) & 0xFFFF;
        codes[k] = RoundedCode(kind == 0, static_cast<float>(mA));
    }
    return codes[1] | codes[0] << 8;
}

uint32_t CStrobeLM356x::AdjustMainFlash(uint16_t ratio, uint32_t strobe) const {
    uint16_t lum[2] = {};
    RegisterToNormalizedLuminance(0, strobe, lum);
    // ratio has 8 fractional bits, so 256 leaves the flash as it is and 128 halves it: 301 becomes
    // 151. Scaling is done on luminance, not codes, because the table need not be linear in
    // current.
    for (uint16_t& v : lum) v = static_cast<uint16_t>((v * static_cast<uint32_t>(ratio) + 128) >> 8);
    return NormalizedLuminanceToRegister(0, lum);
}

// ---- colour modes

void CStrobeLM356x::SetColorMode(uint8_t mode, uint16_t value) {
    // The mode is stored even when it is unknown; SetCCT then falls back to mapping the colour
    // temperature. Mode 0 leaves the working registers alone until the next SetCCT.
    mColourMode = mode;
    switch (mode) {
        case 0: return;
        case 1: {
            // Nearest row by rounding: with a first row of 3500 and a step of 25, 3610 gives (110
            // + 12) / 25 = row 4, which is 3600.
            int32_t i = mStep ? ((static_cast<int32_t>(value) - mColour[0][0]) + mStep / 2) / mStep : 0;
            if (i < 0) i = 0;
            if (i >= static_cast<int32_t>(mColourCount)) i = static_cast<int32_t>(mColourCount) - 1;
            mCmPre = mColour[i][6];
            mCmStrobe = mColour[i][3];
            break;
        }
        case 2: {
            // value is the warm LED's percentage, and anything above 100 counts as 100.
            const uint32_t p = value > 100 ? 100 : value;
            if (mChip.codeMask == 0x7F) {
                // Here codes are split directly, without going through mA. At p = 25 the cool code
                // is 95 and the warm code 31; truncation also keeps the largest, 127.659, at 127,
                // which fits seven bits.
                mCmPre = static_cast<uint32_t>(127.659f * static_cast<float>(100 - p) / 100.0f) << 8 |
                         static_cast<uint32_t>(127.659f * static_cast<float>(p) / 100.0f);
                mCmStrobe = static_cast<uint32_t>(93.387f * static_cast<float>(100 - p) / 100.0f) << 8 |
                            static_cast<uint32_t>(93.387f * static_cast<float>(p) / 100.0f);
            } else {
                // The main maximum is multiplied by 1000 to reach mA while the pre maximum is used
                // as it is. Dividing by 200 makes the two LEDs together draw half the maximum:
                // 1000 mA at p = 25 gives 375 cool and 125 warm.
                const float pre = MaxOf(ePre), main = MaxOf(eMain) * 1000.0f;
                mCmPre = MaToTorch(pre * static_cast<float>(100 - p) / 200.0f) << 8 |
                         MaToTorch(pre * static_cast<float>(p) / 200.0f);
                mCmStrobe = MaToFlash(main * static_cast<float>(100 - p) / 200.0f) << 8 |
                            MaToFlash(main * static_cast<float>(p) / 200.0f);
            }
            break;
        }
        case 3: {
            // value is itself a torch register. The strobe register copies its colour balance at a
            // fixed total: 60 mA cool and 20 mA warm make s = 0.75, so a total of 1100 splits into
            // 825 and 275.
            const float ic = static_cast<float>(TorchToMa(value >> 8)), iw = static_cast<float>(TorchToMa(value));
            const float s = ic + iw > 0 ? ic / (ic + iw) : 0;
            const float total = mChip.codeMask == 0x7F ? 1100.0f : 1248.0f;
            mCmStrobe = RoundedCode(true, static_cast<float>(static_cast<uint32_t>(s * total + 0.5f))) << 8 |
                        RoundedCode(true, static_cast<float>(static_cast<uint32_t>((1 - s) * total + 0.5f)));
            mCmPre = value;
            break;
        }
        default:
            if (mChip.codeMask == 0x7F && mDbgLevel >= kDbgLevelWarning) CLogger::Log("Unknown ColorMode: %d\n", mode);
            return;
    }
    mPreReg = mCmPre;
    mStrobeReg = mCmStrobe;
    // A lit torch takes the mode's colour at once, at its level.
    if (mTorchOn) {
        // In modes 1 to 3 SetCCT copies the mode's registers and merely records this temperature.
        // Modes 2 and 3 have none of their own, so the first row's is recorded.
        SetCCT(mode == 1 ? value : mColour[0][0], kBlendNone);
        LEDTorchControl(mTorchLevel);
    }
}

// ---- calibration data

// The ranges a module's four values must lie in, by chip and board.
const uint16_t (*CStrobeLM356x::CalibRanges() const)[2] {
    // Inclusive minimum and maximum for each value, in the order the record stores them. The
    // arrays are static, so the returned pointer stays valid after the call.
    static constexpr uint16_t kAny[4][2] = {{0x1000, 0x6000}, {0x0400, 0x2000}, {0x0800, 0x4000}, {0x0800, 0x4000}};
    static constexpr uint16_t kY6x[4][2] = {{0x2466, 0x366C}, {0x0D76, 0x1414}, {0x1618, 0x2378}, {0x1B46, 0x2686}};
    static constexpr uint16_t kC2[4][2] = {{0x2000, 0x4000}, {0x0666, 0x2000}, {0x1333, 0x2CCD}, {0x1333, 0x2CCD}};
    static constexpr uint16_t kA2[4][2] = {{0x4619, 0x51AD}, {0x0503, 0x0C2F}, {0x1A99, 0x1EAD}, {0x1515, 0x1F95}};
    const uint32_t board = FW_platformID;
    // Clearing the two low bits makes boards 0xE0 to 0xE3 share one set.
    if (mChip.codeMask == 0xFF) return (board & ~3u) == 0xE0 ? kY6x : kAny;
    if (board == 0xC2 || board == 0xC3) return kC2;
    return board == 0xA2 ? kA2 : kAny;
}

// Returns 1 just for a missing or short record. A record that fails its own checks returns 0 with
// mCalib.valid cleared and the earlier values still in place, so readers must test valid, not the
// return code.
uint32_t CStrobeLM356x::SetLEDPerModuleCalibData(const uint8_t* bytes, unsigned long length) {
    // The record is 12 bytes: a shorter one would be read past its end.
    if (!bytes || length < kCalibBytes) {
        CLogger::Log("%s: calibration data of %lu bytes refused\n", Name(), length);
        return 1;
    }
    const uint8_t type = bytes[0] & 0x3F;
    mCalib.type = type;
    // Bit 7 of the first byte marks the record as filled in. The type in the low six bits is kept
    // even when that bit is clear.
    if (!(bytes[0] & 0x80)) {
        mCalib.valid = 0;
        return 0;
    }
    uint16_t p[4], check;
    // The values are little-endian starting at byte 2. Building them from bytes keeps the result
    // independent of the host's byte order and alignment.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
    check = static_cast<uint16_t>(bytes[10] | bytes[11] << 8);
    const uint16_t(*range)[2] = CalibRanges();
    for (int i = 0; i < 4; ++i) {
        const uint16_t* r = range[i];
        if (p[i] < r[0] || p[i] > r[1]) {
            mCalib.valid = 0;
            return 0;
        }
    }
    // Types 0 and 1 are accepted on the ranges alone; the check word is compared from type 2 on.
    if (type >= 2) {
        uint32_t sum = uint32_t{p[0]} + p[1] + p[2] + p[3];
        if (sum > 0x10000) sum -= 0x10000;
        if (check != sum) {
            mCalib.valid = 0;
            return 0;
        }
    }
    mCalib.valid = 1;
    // The record's second pair is stored ahead of its first. Dividing by 16384 treats 0x4000 as
    // 1.0, so 0x2000 becomes 0.5.
    const int order[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) mCalib.values[i] = static_cast<float>(p[order[i]]) / 16384.0f;
    return 0;
}

// ---- torch level

void CStrobeLM356x::Info() const {
    CStrobeDriver::Info();
    if (RuzOutputter out = Out()) out("  PowerOn = %s\n", mPowerOn ? "YES" : "NO");
}

void CStrobeLM356x::LEDTorchControl(uint32_t level) {
    if (mChip.codeMask == 0x7F) NTCStatusGet();
    if (level == 0) {
        Standby(true);
        for (bool& l : mLed) l = false;
        mTorchLevel = 0;
        return;
    }
    // The requested level stands in for the configured one just while the register is built and
    // written. Restoring it keeps a level set through LimitSet from being lost.
    const uint32_t saved = mLevel[eTorch];
    // Maps 0..255 onto 16 fractional bits, so 128 becomes 32896. From 255 up the configured level
    // is used unchanged.
    if (level < 255) mLevel[eTorch] = level * 65536u / 255u;
    SetTorch(TorchRegister());
    mLevel[eTorch] = saved;
    mTorchLevel = static_cast<uint16_t>(level > 0xFFFF ? 0xFFFF : level);
}

// ---- colour temperature

void CStrobeLM356x::MapCCT(uint16_t cct, uint32_t blend, uint32_t* pre, uint32_t* strobe) const {
    // Without a usable table the outputs are left as they were, so SetCCT keeps its current
    // registers.
    if (mColourCount < 2) return;
    const int32_t i = mStep ? ((static_cast<int32_t>(cct) - mColour[0][0]) + mStep / 2) / mStep : 0;
    // Blend weight over (0, 1.0), (1, 0.5), (2, 0.25), (5, 0.0).
    float w = blend == 0   ? 1.0f
              : blend == 1 ? 0.5f
                           : 0.25f - 0.25f * (static_cast<float>(blend > 5 ? 5 : blend) - 2) / 3;
    if (w < 0) w = 0;
    for (uint32_t column = 0; column < 2; ++column) {
        const uint32_t regAt = column == kFlash ? 3 : 6;
        const int32_t first = mFirst[column] < 0 ? 0 : mFirst[column], last = mLast[column];
        // Keeps the row within the used range found at load time, separately for flash and torch.
        const int32_t j = i < first ? first : i > last ? last : i;
        auto ma = [&](uint32_t code) {
            return static_cast<float>(column == kFlash ? FlashToMa(code) : TorchToMa(code));
        };
        const uint32_t lastReg = mColour[last][regAt], reg = mColour[j][regAt];
        const float lc = ma(lastReg >> 8), lw = ma(lastReg), rc = ma(reg >> 8), rw = ma(reg);
        const float rLast = lc + lw > 0 ? lw / (lc + lw) : 0;
        const float total = rc + rw, rj = total > 0 ? rw / total : 0;
        // Moves the row's own warm share towards the reference share while keeping the row's total
        // current. With a total of 200 mA, shares of 0.4 and 0.2 and w = 0.5, the result is 0.3:
        // 60 mA warm and 140 mA cool. The last row's share is the lower bound.
        float share = mRefShare[column] * w + rj * (1 - w);
        if (share < rLast) share = rLast;
        const float warm = static_cast<float>(static_cast<uint32_t>(share * total + 0.5f));
        // Cool takes what is left after warm is rounded, so the two still add up to the row's
        // total before conversion to codes.
        const float cool = static_cast<float>(static_cast<uint32_t>(total - warm));
        const uint32_t out = RoundedCode(column == kFlash, warm) | RoundedCode(column == kFlash, cool) << 8;
        if (column == kFlash && strobe) *strobe = out;
        if (column == kTorch && pre) *pre = out;
    }
}

void CStrobeLM356x::SetCCT(uint16_t cct, uint32_t blend) {
    if (mColourMode >= 1 && mColourMode <= 3) {
        mPreReg = mCmPre;
        mStrobeReg = mCmStrobe;
    } else {
        if (mColourMode != 0 && mDbgLevel >= kDbgLevelWarning) CLogger::Log("ColorMode (%d) unknown\n", mColourMode);
        // While the torch is lit the requested temperature is ignored and the recorded one is
        // mapped again, so the light does not change colour.
        if (mTorchOn) {
            cct = mCctEstimate;
            blend = mBlendEstimate;
        }
        MapCCT(cct, blend, &mPreReg, &mStrobeReg);
    }
    mCctEstimate = cct;
    mBlendEstimate = blend;
    mPreFlashCCT = cct;
}

// Returns the strobe's luminance relative to the pre-flash with 8 fractional bits, where 256
// before scaling means equal light. For the 8-bit chip the main maximum and level are applied to
// the currents beforehand; for the other they multiply the finished ratio.
uint32_t CStrobeLM356x::gStrLookup(uint32_t pre, uint32_t strobe) {
    const bool lm3567 = mChip.codeMask == 0xFF;
    if (lm3567) {
        const float k = MaxOf(eMain) / 2.5f * LevelOf(eMain);
        const uint32_t c = MaToFlash(static_cast<float>(static_cast<uint32_t>(k * FlashToMa(strobe >> 8) + 0.5f)));
        const uint32_t w = MaToFlash(static_cast<float>(static_cast<uint32_t>(k * FlashToMa(strobe) + 0.5f)));
        strobe = c << 8 | w;
    }
    uint16_t p[2] = {}, m[2] = {};
    RegisterToNormalizedLuminance(1, pre, p);
    RegisterToNormalizedLuminance(0, strobe, m);
    const uint32_t denominator = uint32_t{p[0]} + p[1];
    // A dark pre-flash gives a ratio of 0 and avoids dividing by zero.
    uint32_t ratio = denominator ? (uint32_t{m[0]} + m[1]) * 256 / denominator : 0;
    if (lm3567) {
        sExternalFlashParams ext{};
        GetExtFlashParams(&ext);
        const uint16_t aux = static_cast<uint16_t>(ext.word0 >> 48);
        // The top 16 bits of word0 replace the computed ratio when its lowest byte is zero and
        // both the next byte and those 16 bits are not.
        if (!(ext.word0 & 0xFF) && ((ext.word0 >> 8) & 0xFF) && aux) ratio = aux;
        return ratio & 0xFFFF;
    }
    return static_cast<uint32_t>(MaxOf(eMain) * 65536.0f / 62210.0f * static_cast<float>(ratio & 0xFFFF) *
                                 static_cast<float>(mLevel[eMain]) / 65536.0f);
}

uint32_t CStrobeLM356x::Fp2Cpre(uint8_t, uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint16_t budget,
                                uint32_t) const {
    const uint64_t q = b ? (uint64_t{uint32_t{d} * c} * a / b) >> 8 : 0;
    if (q >= budget) return mPreReg;
    const uint32_t ic = TorchToMa(mPreReg >> 8), iw = TorchToMa(mPreReg);
    const uint32_t l = (((ic * 1040) / 9380 + (iw * 778) / 9380) & 0xFFFF) / 1000;
    if (budget >= l) return mPreReg;
    // This point is reached just when budget is below l, so l is at least 1 and can be divided by.
    const uint32_t scaled = ((ic + iw) & 0xFFFF) * budget / l;
    const uint32_t n = ((scaled >> 1) & 0x7FFF) / 117;
    // A zero low byte stays 0; subtracting one from it would wrap to 255.
    const uint32_t cc = (n & 0xFF) ? (n - 1) & 0xFF : 0;
    // The warm to cool ratio in 256ths plus 256, so it is at least 256 and the next line cannot
    // divide by zero.
    const uint32_t qq = (ic ? (iw * 256) / ic : 0) + 256;
    const uint32_t ww = ((((cc + 1) * 59904) & 0xFFFE00) / qq & 0xFFFF) / 15;
    return ww | cc << 8;
}

void CStrobeLM356x::GetWhitePointProjector(uint32_t reg, float* fraction, float* warmShare, uint32_t* type,
                                           sCalib* calib) const {
    const float ic = static_cast<float>(FlashToMa(reg >> 8)), iw = static_cast<float>(FlashToMa(reg));
    const float full = static_cast<float>(FlashToMa(mLastReg[kFlash] >> 8) + FlashToMa(mLastReg[kFlash]));
    // Measured against half of the last flash register's total: with full at 2000 mA, a pair
    // drawing 600 gives 0.6, and anything from 1000 up is held at 1.
    float f = full > 0 ? 2 * (ic + iw) / full : 0;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    if (fraction) *fraction = f;
    if (warmShare) *warmShare = ic + iw > 0 ? iw / (ic + iw) : 0;
    if (type) *type = mLedType;
    if (calib) *calib = mCalib;
}

void CStrobeLM356x::StrobeRegisterToCurrents(uint32_t reg, uint32_t* total, uint32_t* cool) const {
    // Both outputs carry the factor. With a factor of 2, codes worth 300 and 100 mA report a total
    // of 800 and a cool part of 600.
    const uint32_t factor = mChip.codeMask == 0x7F ? ChipFactor() : 2;
    const uint32_t c = FlashToMa(reg >> 8) * factor, w = FlashToMa(reg) * factor;
    if (total) *total = c + w;
    if (cool) *cool = c;
}

// ---- limits

uint32_t CStrobeLM356x::LimitSet(uint32_t which, uint16_t mode, uint16_t value) {
    // which indexes these names, both bound tables, mMax and mLevel without a check, so it must be
    // 0 to 3.
    static const char* const kNames[4] = {"LEDPreFlashCurrentLimitSet", "LEDMainFlashCurrentLimitSet",
                                          "LEDTorchCurrentLimitSet", "LEDFlashlightCurrentLimitSet"};
    const bool lm3567 = mChip.codeMask == 0xFF;
    // Widens 8 fractional bits to 16, so 0x100, which is 100%, becomes 65536.
    const uint32_t v = uint32_t{value} << 8;
    if (mode != 0) {
        // The 8-bit chip refuses a level above 100%, while the other logs it and goes on to store
        // it.
        if (value > 0x100) {
            if (lm3567) {
                if (mDbgLevel >= kDbgLevelWarning)
                    CLogger::Log("Setting 0x%x exceeded 100%% (0x100), ignored\n", value);
                return 1;
            }
            CLogger::Log("%s: Exceeding preset 100%%: 0x%x\n", kNames[which], value);
        }
        // Main flash levels of 16 or less, at most 6.25%, are refused on both chips and the
        // earlier level stays. The other three outputs have no lower bound.
        if (which == eMain && value < (lm3567 ? 17 : 0x11)) {
            if (lm3567) CLogger::Log("level too low: 0x%04x, ignored\n", value);
            else CLogger::Log("%s: level too low: 0x%04x, ignoring value.\n", kNames[which], value);
            return 1;
        }
        mLevel[which] = v;
        return 0;
    }
    // Bounds are in the caller's units with 8 fractional bits, so 640 for the main flash means
    // 2.5.
    static constexpr uint16_t kBound3567[4] = {25600, 640, 0x9000, 0x9000};
    static constexpr uint16_t kBound3566[4] = {0x3200, 0xF3, 0x3200, 0x6400};
    if (lm3567 && value > kBound3567[which]) {
        if (which != eLight && mDbgLevel >= kDbgLevelWarning)
            CLogger::Log(which == eMain ? "Setting 0x%x exceeded preset Max: 0x%x, ignored\n"
                                        : "Setting 0x%x exceeded preset Max 0x%x, ignored.\n",
                         value, kBound3567[which]);
        return 1;
    }
    if (!lm3567 && value > kBound3566[which]) CLogger::Log("%s: Exceeding preset Max: 0x%x\n", kNames[which], value);
    mMax[which] = v;
    // A new maximum puts the level back to full, except for the pre-flash. Callers must therefore
    // set the maximum before the level, or the level is lost.
    if (which != ePre) mLevel[which] = kUnity;
    return 0;
}

uint32_t CStrobeLM356x::FlashlightDivisor(uint32_t levels) const {
    // Adds the four levels packed one per byte. Up to 255 the divisor is 255 and each level keeps
    // its meaning; beyond that the sum is used, so four levels of 128 are each divided by 512 and
    // together come to 100%.
    const uint32_t sum = (levels & 0xFF) + (levels >> 8 & 0xFF) + (levels >> 16 & 0xFF) + (levels >> 24);
    if (sum < 256) return 255;
    CLogger::Log(
        "Total Individual LED Flashlight currents > 100%%.  Forcing reduction in overall torch current to "
        "compensate.\n");
    return sum;
}
