/*
 * Fires a flash by switching a GPIO line and keeps the few values the capture code asks for, such
 * as colour temperature and LED type. The external-flash parameters choose the path: when their
 * enable byte is 1, the rear-camera strobe line is driven, otherwise CStrobeDuvo uses its ISP line
 * and CStrobeDisplay does nothing. Firing leaves the line driven, so a Standby, Reset or PowerOff
 * has to follow to release it.
 */
#include "camera/hardware/power_strobe/strobe_duvo.h"

#include <string.h>

#include "camera/foundation/device/gpio_drivers.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr uint16_t kBusAddress = 0x1A;
constexpr uint32_t kPlatforms[] = {13, 160, 161, 174, 175, 196};
}  // namespace

CStrobeDuvo* CStrobeDuvo::IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long) {
    // The platform number alone decides; the bus is not probed.
    for (uint32_t p : kPlatforms)
        if (FW_platformID == p) return new CStrobeDuvo(name, parent, bus);
    return nullptr;
}

CStrobeDuvo::CStrobeDuvo(const char* name, CObject* parent, CSMBusController* bus)
    : CStrobeDriver(name, parent, nullptr, bus, kBusAddress),
      mGpio(CGPIODriverISP::Instance()),
      mCCT(5500),
      mLedType(0) {
    mBus = mDefaultBus = bus;
    mCurrent[0] = mCurrent[1] = kFlashCurrent;
    SetLEDType(6, 0);
    // Only the low byte changes, so the enable byte and the ratio in the top 16 bits keep their
    // values.
    mExtFlash.word0 = (mExtFlash.word0 & ~0xFFull) | 1;  // the internal flash
}

bool CStrobeDuvo::ExternalFlashOn() {
    sExternalFlashParams p{};
    GetExtFlashParams(&p);
    return ((p.word0 >> 8) & 0xFF) == 1;
}

uint16_t CStrobeDuvo::AuxRatio() {
    sExternalFlashParams p{};
    GetExtFlashParams(&p);
    return static_cast<uint16_t>(p.word0 >> 48);
}

// Driving the line low before letting it float gives it a defined level first. With no
// configurator or no such line it returns at once, without the pause.
void CStrobeDuvo::ReleaseStrobeLine(uint32_t pauseUs) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint16_t line = 0;
    if (!sc || !sc->getRCAMStrobeGpio(line)) return;
    sc->GpioSet(line, false);
    ZIV_scheduler_pause(pauseUs);
    sc->GpioSetHiZ(line);
}

uint32_t CStrobeDuvo::Reset() {
    // Standby handles only the rear-camera line, so the ISP line has to be dropped here.
    if (mGpio) mGpio->GpioSet(kLine, false);
    return Standby(true);
}

uint32_t CStrobeDuvo::Standby(bool) {
    ReleaseStrobeLine(1000);
    return 0;
}

void CStrobeDuvo::SetCCT(uint16_t cct, uint32_t blend) {
    mCCT = cct;
    mPreFlashCCT = cct;
    (void)blend;  // the blend index is the capture's: this module has one colour
}

uint32_t CStrobeDuvo::gStrLookup(uint32_t, uint32_t) {
    // For example, a word0 of 0x2000000000000101 has enable byte 1 and gives 0x2000; a ratio of
    // zero gives 0x4000.
    if (!ExternalFlashOn()) return 0x100;
    const uint16_t r = AuxRatio();
    return r ? r : 0x4000;
}

uint32_t CStrobeDuvo::SetStrobeRegister(uint32_t) {
    if (ExternalFlashOn()) {
        CSystemConfigurator* sc = CSystemConfigurator::instance;
        uint16_t line = 0;
        sExternalFlashParams p{};
        GetExtFlashParams(&p);
        // The line follows the internal-flash byte, so it is driven low when that byte is zero.
        if (sc && sc->getRCAMStrobeGpio(line)) sc->GpioSet(line, (p.word0 & 0xFF) != 0);
    } else if (mGpio) {
        mGpio->GpioSet(kLine, true);
    }
    return 0;
}

void CStrobeDuvo::LEDConvertStrobeRegisterToCurrents(uint32_t, uint16_t* total, uint16_t* cool) const {
    if (total) *total = kFlashCurrent;
    if (cool) *cool = kFlashCurrent;
}

void CStrobeDuvo::GetWhitePointProjector(uint32_t, float* fraction, float* warmShare, uint32_t* type,
                                         sPerModuleLEDCalibData* calib) const {
    // The clamp keeps the warm share within 0 to 1: 5500 K gives 1 - 3000/4500, about 0.33.
    const uint16_t t = mCCT < kMinCCT ? kMinCCT : mCCT > kMaxCCT ? kMaxCCT : mCCT;
    if (fraction) *fraction = 1.0f;
    if (warmShare) *warmShare = 1.0f - static_cast<float>(t - kMinCCT) / static_cast<float>(kMaxCCT - kMinCCT);
    if (type) *type = mLedType;
    if (calib) memset(calib, 0, sizeof *calib);
}

// ---- display flash

CStrobeDisplay* CStrobeDisplay::IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long) {
    return new CStrobeDisplay(name, parent, bus);
}

uint32_t CStrobeDisplay::Standby(bool) {
    ReleaseStrobeLine(2000);
    return 0;
}

uint32_t CStrobeDisplay::gStrLookup(uint32_t, uint32_t) {
    if (!ExternalFlashOn()) return 0x100;
    uint16_t r = AuxRatio();
    if (r == 0) r = 0x4000;
    CLogger::Log("Aux Flash Ratio:%s:L:%d R:0x%04X\n", "gStrLookup", 96, r);
    return r;
}

uint32_t CStrobeDisplay::SetStrobeRegister(uint32_t) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint16_t line = 0;
    // Unlike the base class, this ignores the internal-flash byte and has no ISP line to fall back
    // on.
    if (ExternalFlashOn() && sc && sc->getRCAMStrobeGpio(line)) sc->GpioSet(line, true);
    return 0;
}
