// The CS40L60's three silicon revisions: how each writes its module
// configuration, which patch it loads, which groups it may read, A0's
// controller lock-up repair and special settings. The patch images here
// are synthetic (the on-chip program is the chip maker's): each carries
// the header the loader relies on, its length in words in the upper half
// of word 0 and the load address in word 6, and a counting body.
#include <math.h>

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

uint32_t CAutoFocusCS40L60::config_group_0a_regs(uint16_t* image, bool write) {
    uint16_t own[42] = {};
    uint16_t* g = image ? image : own;
    for (int i = 0; i < 42; ++i) g[i] = 0;
    g[28] = mPwm;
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
