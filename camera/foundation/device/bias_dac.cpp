#include "camera/foundation/device/bias_dac.h"

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kDetectTries = 10;
constexpr int64_t kDetectPauseUs = 1000;
constexpr uint8_t kRegId = 0x00, kRegVposMax = 0x1E, kRegVpos = 0x1F, kRegVnegMax = 0x23, kRegVneg = 0x25,
                  kRegOutputs = 0x27, kRegEnables = 0x28, kRegFaults = 0x43, kRegProtected = 0x4A, kRegProtect = 0x50,
                  kRegState = 0x55;
constexpr uint8_t kEnableVpos = 0x80, kEnableVneg = 0x40;
constexpr uint32_t kVnegCodeMax = 0x1FF;
// The board line that stays high while the projector's supply is good.
constexpr uint32_t kSupplyGoodGpio = 43;
// The chip's write-protection sequence around its protected setting.
constexpr uint8_t kUnlock[3] = {0x4C, 0x4F, 0x4B}, kRelock = 0x00;

}  // namespace

CCD3710::CCD3710(const char* name, CObject* parent, CSMBusController* bus)
    : CDeviceDriverPeripheral(name, parent, kAddress, bus),
      mVposMax(0),
      mVposCode(0),
      mVposLevel(0),
      mVnegMax(0),
      mVnegImage{},
      mVnegLevel(0),
      mEnables(0) {
    Reset();
}

bool CCD3710::Read(uint8_t reg, uint8_t* data, size_t n) {
    return mBus && mBus->Read(kAddress, &reg, 1, data, n, kSMBDefaultTimeout) == 0;
}

bool CCD3710::Write(uint8_t reg, const uint8_t* data, size_t n) {
    return mBus && mBus->Write(kAddress, &reg, 1, data, n, kSMBDefaultTimeout) == 0;
}

uint32_t CCD3710::Reset() {
    uint8_t id[2] = {};
    bool found = false;
    for (uint32_t attempt = 0; attempt < kDetectTries && !found; ++attempt) {
        const uint32_t before = mBus ? mBus->ErrorCountGet() : 0;
        found = Read(kRegId, id, 2);
        if (found) break;
        // An absent chip is an answer of the probe, not a bus fault.
        if (mBus && mBus->ErrorCountGet() > before) mBus->ErrorCountAdd(static_cast<uint32_t>(-1));
        ZIV_scheduler_pause(kDetectPauseUs);
    }
    if (!found) {
        RUZ_ERR(__FILE__, "CD3710 VOVO %s not detected!\n", Name());
        return 1;
    }
    CLogger::Print("CD3710 VOVO %s %02x%02x\n", Name(), id[0], id[1]);
    const uint8_t outputs[2] = {0xFF, 0x3F}, clearFaults[2] = {0xFF, 0xFF}, protectedSetting = 0x02;
    Write(kRegOutputs, outputs, 2);
    for (uint8_t b : kUnlock) Write(kRegProtect, &b, 1);
    Write(kRegProtected, &protectedSetting, 1);
    Write(kRegProtect, &kRelock, 1);
    Write(kRegFaults, clearFaults, 2);
    uint8_t negMax[2] = {};
    Read(kRegVposMax, &mVposMax, 1);
    if (Read(kRegVnegMax, negMax, 2)) mVnegMax = static_cast<uint16_t>(((negMax[0] & 1u) << 8) | negMax[1]);
    Read(kRegVneg, mVnegImage, 2);
    Read(kRegEnables, &mEnables, 1);
    mVposLevel = 0;
    mVnegLevel = 0;
    return 0;
}

bool CCD3710::EnableOutput(uint8_t bit) {
    const uint8_t v = mEnables | bit;
    if (!Write(kRegEnables, &v, 1)) return false;
    mEnables = v;
    return true;
}

bool CCD3710::WriteNegCode(uint16_t code) {
    uint8_t image[2] = {static_cast<uint8_t>((mVnegImage[0] & ~1u) | ((code >> 8) & 1u)), static_cast<uint8_t>(code)};
    if (!Write(kRegVneg, image, 2)) return false;
    mVnegImage[0] = image[0];
    mVnegImage[1] = image[1];
    return true;
}

bool CCD3710::SetVoutLevel(uint32_t output, float mV) {
    if (output == eVPOS) {
        if (mV == mVposLevel) return true;
        // Clamped before the conversion: any level, NaN included, gives a code in range.
        const float steps = (mV - 4750.0f) / 50.0f;
        const uint32_t code = !(steps > 0) ? 0 : steps >= mVposMax ? mVposMax : static_cast<uint32_t>(steps);
        const uint8_t c = static_cast<uint8_t>(code);
        if (!Write(kRegVpos, &c, 1) || !EnableOutput(kEnableVpos)) {
            CLogger::Print("%s SetVPOSLevel failed\n", Name());
            return false;
        }
        mVposCode = c;
        mVposLevel = mV;
        return true;
    }
    if (output == eVNEG) {
        const float steps = (-16250.0f - mV) / 20.0f;
        const uint32_t code = !(steps > 0) ? 0 : steps >= mVnegMax ? mVnegMax : static_cast<uint32_t>(steps);
        if (!WriteNegCode(static_cast<uint16_t>(code)) || !EnableOutput(kEnableVneg)) {
            CLogger::Print("%s SetVNEGLevel failed\n", Name());
            return false;
        }
        mVnegLevel = mV;
        return true;
    }
    return false;
}

bool CCD3710::MiscOutputParamGet(uint32_t param, uint32_t* out) {
    if (!out) return false;
    *out = 0;
    uint8_t b[3] = {};
    switch (param) {
        case 0:
            if (!Read(kRegFaults, b, 3)) return false;
            *out = b[0] | (b[1] << 8) | (uint32_t{b[2]} << 16);
            return true;
        case 1:
            if (!Read(kRegState, b, 1)) return false;
            *out = b[0] >> 5;
            return true;
        case 2:
            if (!Read(kRegVpos, b, 1)) return false;
            *out = b[0];
            return true;
        default: return false;
    }
}

void CCD3710::Status() {
    uint8_t state[3] = {}, neg[2] = {}, pos[2] = {}, en = 0;
    Read(kRegFaults, state, 3);
    CLogger::Print("%s VOVO State: %02x%02x%02x\n", Name(), state[0], state[1], state[2]);
    Read(kRegVneg, neg, 2);
    Read(kRegVpos, pos, 2);
    Read(kRegEnables, &en, 1);
    CLogger::Print("%s VOVO Outputs: %02x%02x %02x%02x %02x\n", Name(), neg[0], neg[1], pos[0], pos[1], en);
}

// Steps the VNEG code up to `target` (a 9-bit code: a larger one is taken
// as the largest), stopping at the first fault sign and leaving the last
// good code in the chip.
void CCD3710::Ramp(uint64_t code, uint64_t target, uint64_t step, uint64_t start) {
    if (target > kVnegCodeMax) target = kVnegCodeMax;
    const uint8_t allOn = 0x7F;
    Write(kRegEnables, &allOn, 1);
    Read(kRegVneg, mVnegImage, 2);
    if (code == 0xCA1BBEEF)
        WriteNegCode(static_cast<uint16_t>((start & 0x100u) | static_cast<uint8_t>(-static_cast<int>(start & 0xFF))));
    CLogger::Print("CD3710 init val: %02x%02x\n", mVnegImage[0], mVnegImage[1]);
    uint32_t running = ((mVnegImage[0] & 1u) << 8) | mVnegImage[1];
    const uint32_t inc = (step & 0xFF) ? static_cast<uint32_t>(step & 0xFF) : 1;
    while (running < target) {
        ISP_delay(nullptr, 10);
        uint8_t state[3] = {};
        Read(kRegFaults, state, 3);
        if (!BoardGpioRead(kSupplyGoodGpio) || state[0] || state[1] || state[2]) {
            CLogger::Print("%s ramp up failed @ %x %02x%02x%02x\n", Name(), running, state[0], state[1], state[2]);
            break;
        }
        if (running + inc > target) break;
        running += inc;
        WriteNegCode(static_cast<uint16_t>(running));
        CLogger::Print("CD3710 DAC: %02x%02x\n", mVnegImage[0], mVnegImage[1]);
        CLogger::Print("%s ramp up @ %x %02x%02x%02x\n", Name(), running, state[0], state[1], state[2]);
    }
    uint8_t end[2] = {};
    Read(kRegVneg, end, 2);
    CLogger::Print("CD3710 end val: %02x%02x\n", end[0], end[1]);
}

unsigned long long CCD3710::SpecialFn(unsigned long long code, unsigned long long a, unsigned long long b,
                                      unsigned long long c) {
    if (code == 0) Status();
    else if (code == 0xCA1B || code == 0xCA1BBEEF) Ramp(code, a, b, c);
    else if (code == 0xDAC) {
        CLogger::Print("VOVO Reset from 0x0dac special function.\n");
        Reset();
    }
    return 0;
}
