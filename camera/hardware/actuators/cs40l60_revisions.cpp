// The CS40L60's three silicon revisions: how each writes its module
// configuration, which patch it loads, which groups it may read, A0's
// controller lock-up repair and special settings. The patch images here
// are synthetic (the on-chip program is the chip maker's): each carries
// the header the loader relies on, its length in words in the upper half
// of word 0 and the load address in word 6, and a counting body.
#include <math.h>
#include <string.h>

#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

namespace {

template <uint16_t N>
struct PatchImage {
    uint32_t w[N];
    constexpr PatchImage(uint32_t seed) : w{} {
        for (uint16_t i = 0; i < N; ++i) w[i] = seed * 0x01000193u ^ i;
        w[0] = static_cast<uint32_t>(N) << 16;
        w[6] = CAutoFocusCS40L60::kPatchAddress;
    }
};

constexpr PatchImage<310> kPatchA1(0xA1);
constexpr PatchImage<105> kPatchA2(0xA2);

int32_t staticOffset(const sApsCalData& c) {
    if (c.APS_Delta_C[1] == 0) return 0;  // no slope: no offset
    const float v = roundf(c.APS_Delta_C[0] / c.APS_Delta_C[1]);
    return isfinite(v) && fabsf(v) < 32768 ? static_cast<int32_t>(v) : 0;
}

}  // namespace

const uint32_t* Cs40l60PatchImage(uint16_t revision, uint16_t* words) {
    if (revision == 0x12A1) return *words = 310, kPatchA1.w;
    if (revision == 0x12A2) return *words = 105, kPatchA2.w;
    *words = 0;
    return nullptr;
}

// ---- the base's module configuration

uint32_t CAutoFocusCS40L60::config_group_0_regs() {
    const uint32_t r = config_group_0a_regs(nullptr, true);
    return r == 0 ? config_group_0b_regs() : r;
}

namespace {

// Registers 0x0036-0x005F before the module's values.
const uint16_t kGroup1Defaults[42] = {
    0x0000, 0x1E05, 0x0605, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0003, 0x4321, 0x0005,
    0x524C, 0x3DCD, 0x1460, 0x0002, 0x0193, 0x001F, 0x3333, 0x3B3B, 0x0166, 0x0000, 0x0000, 0x0000, 0x80FF, 0x0020,
    0x0029, 0x1C0F, 0x0223, 0x80FF, 0x0020, 0x002B, 0x1C14, 0x1C14, 0x1C14, 0x0E38, 0x0091, 0x0105, 0x1000, 0x04A0};

// The coils' load words (34-36) by camera module; false for a module
// without its own.
bool moduleLoad(uint8_t module, uint16_t* g) {
    const struct {
        uint8_t module;
        uint16_t b1, b2, af;
    } kLoads[] = {{49, 0x2815, 0x2815, 0x3436}, {57, 0x3012, 0x3012, 0x3C74}, {88, 0x3012, 0x3012, 0x3C74},
                  {60, 0x3016, 0x3016, 0x3026}, {72, 0x3410, 0x3416, 0x3422}, {73, 0x3012, 0x3012, 0x341D},
                  {74, 0x4412, 0x4412, 0x3C74}};
    for (const auto& l : kLoads) {
        if (l.module != module) continue;
        g[34] = l.b1, g[35] = l.b2, g[36] = l.af;
        if (module == 73) {
            g[39] = 320;
            g[18] = static_cast<uint16_t>((g[18] & ~0x07FC) | 0x050 << 2);
            g[38] = static_cast<uint16_t>((g[38] & ~0x00E3) | 2 | 3 << 5);
        }
        return true;
    }
    return false;
}

}  // namespace

uint32_t CAutoFocusCS40L60::config_group_0a_regs(uint16_t* image, bool write) {
    uint16_t own[42] = {};
    uint16_t* g = image ? image : own;
    const sApsCalData& c = mApsCal;
    memcpy(g, kGroup1Defaults, sizeof kGroup1Defaults);
    g[5] = c.afeOffsetReg;
    g[10] = static_cast<uint16_t>(c.apsCurrentBiasReg & 0xFF);
    g[19] = c.afeGainReg;
    g[20] = c.vaskelBiasReg;
    if (mOisEnabled) {
        g[3] = mOisCal.hallOffsetTrim[0];
        g[6] = static_cast<uint16_t>((c.oisBiasReg & 0xFF) | 1 << 10);
        g[7] = static_cast<uint16_t>((c.oisBiasReg >> 8) | 1 << 12);
    }
    // The record carries neither PWM flag: both PWM fields are cleared.
    g[28] = static_cast<uint16_t>(g[28] & ~0x003C);
    mPwm = g[28];
    // Module 0 is no record yet (the probe's start-up): nothing to report.
    if (!moduleLoad(c.cameraModule, g) && c.cameraModule)
        CLogger::Print("VESK: %s: Unsupported module 0x%x for B1/B2/AF load CFG\n", Name(),
                       static_cast<unsigned>(c.cameraModule));
    g[41] = 0x04A0;
    if (mShortMasked) g[38] = static_cast<uint16_t>(g[38] | 0x4000);  // register 0x005C
    return write ? writeGroup(1, g, 42) : 0;
}

uint32_t CAutoFocusCS40L60::config_group_0b_regs() {
    const uint16_t g[5] = {0x2695, 0, 0, 0, 0};
    return writeGroup(2, g, 5);
}

// ---- A0

uint32_t CAutoFocusCS40L60_A0::config_group_0a_regs(uint16_t* image, bool write) {
    uint16_t g[42];
    CAutoFocusCS40L60::config_group_0a_regs(g, false);
    g[6] &= 0x03FF, g[7] &= 0x03FF;
    if (image)
        for (int i = 0; i < 42; ++i) image[i] = g[i];
    return write ? CAutoFocusCS40L60::writeGroup(0, g + 3, 39) : 0;
}

uint32_t CAutoFocusCS40L60_A0::writeGroup(uint8_t group, const uint16_t* image, uint16_t) {
    return CAutoFocusCS40L60::writeGroup(group, image, group == 6 ? 14 : 0);
}

uint32_t CAutoFocusCS40L60_A0::readGroup(uint8_t group, uint16_t* image, bool f) {
    if (group == 1 || group == 2 || group == 6) return 0;
    return CAutoFocusCS40L60::readGroup(group, image, f);
}

uint32_t CAutoFocusCS40L60_A0::handleHardwareMcuLockupBug_A0(uint32_t result) {
    if (result == 0) return 0;
    uint16_t status = 0, errors = 0;
    getDeviceStatus(&status);
    CS40L60_regIO(kRegErrors, &errors, 1, true);
    if ((status & 1) || !(errors & 8)) return result;
    CLogger::Print("VESK: %zu MCU lock-up detected; attempting fix.\n", static_cast<size_t>(mChannel));
    enableControlRegs(false);
    Pause(1);
    CS40L60_writeReg(kRegWarnings, 0xFFFF);
    uint16_t rearm[2] = {0x0080, 0xFFFF};
    CS40L60_regIO(kRegWarnings, rearm, 2, false);
    enableControlRegs(true);
    const uint32_t r = pollForModeReady(0, false);
    mLockedUp = r != 0;
    return r;
}

void CAutoFocusCS40L60_A0::setupSpecialSettings_A0() {
    uint32_t block[5] = {0x00000000, 0x00006667, 0x00000000, 0x00006667, 0x00000000};
    CS40L60_regIO(static_cast<uint32_t>(0x000151AC), block, 5, false);
    uint32_t word = 0x00005005;
    CS40L60_regIO(static_cast<uint32_t>(0x40004010), &word, 1, false);
}

int32_t CAutoFocusCS40L60_A0::AfStaticOffsetGet() const { return staticOffset(mApsCal); }

// ---- A1

uint32_t CAutoFocusCS40L60_A1::config_group_0a_regs(uint16_t* image, bool write) {
    uint16_t g[42];
    CAutoFocusCS40L60::config_group_0a_regs(g, false);
    g[6] &= 0x03FF, g[7] &= 0x03FF;
    if (image)
        for (int i = 0; i < 42; ++i) image[i] = g[i];
    return write ? CAutoFocusCS40L60::writeGroup(1, g, 42) : 0;
}

uint32_t CAutoFocusCS40L60_A1::loadPatch() {
    uint16_t n = 0;
    const uint32_t* image = Cs40l60PatchImage(0x12A1, &n);
    return CAutoFocusCS40L60::loadPatch(image, n);
}

uint32_t CAutoFocusCS40L60_A1::writeGroup(uint8_t group, const uint16_t* image, uint16_t) {
    return CAutoFocusCS40L60::writeGroup(group, image, group == 6 ? 14 : 0);
}

uint32_t CAutoFocusCS40L60_A1::readGroup(uint8_t group, uint16_t* image, bool f) {
    if (group == 0 || (group == 6 && !mPatchLoaded)) return 0;
    return CAutoFocusCS40L60::readGroup(group, image, f);
}

int32_t CAutoFocusCS40L60_A1::AfStaticOffsetGet() const { return mPatchLoaded ? 0 : staticOffset(mApsCal); }

// ---- A2

uint32_t CAutoFocusCS40L60_A2::loadPatch() {
    uint16_t n = 0;
    const uint32_t* image = Cs40l60PatchImage(0x12A2, &n);
    return CAutoFocusCS40L60::loadPatch(image, n);
}
