/*
 * Keeps the software state behind a light source and writes no device register here. The setters
 * only record limits, currents, permission and external-flash words, which count once a driver or
 * caller reads them back. StrobeCurrentGet chooses between the pair that StrobeCurrentSet stored
 * and one worked out from the total override. The watchdog compares ISP time codes when WDTExpired
 * is polled, so nothing fires by itself.
 */
#include "camera/foundation/device/strobe_driver.h"

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"

uint32_t CStrobeDriver::strobe_hi_period_frames = 2;

CStrobeDriver::CStrobeDriver(const char* name, CObject* parent, void*, CSMBusController* bus, uint16_t id)
    : CDeviceDriverPeripheral(name, parent, id, bus),
      mCurrent{0, 0},
      mValue100(100),
      mPreFlashLimit(kUnity),
      mMainLimit{kUnity, kUnity},
      mTorchLimit(kUnity),
      mFlashlightLimit(kUnity),
      mValues50{50, 50},
      mOverride{0, 0},
      mPowerOn(0),
      mFlag(0),
      mValues{},
      mStrobeErrors(0),
      mValue71(0),
      mPermission(eDenied),
      mWDTReset(0),
      mWDTInterval(0),
      mValue119(1),
      mWordUnity(kUnity),
      mLedCalibration{},
      mValue107(0),
      mPointer(nullptr),
      mPreFlashCCT(0),
      mExtFlash{1, 1800u | (2400u << 16)} {
    // Shared by all strobe drivers, so constructing another one puts it back to 2.
    strobe_hi_period_frames = 2;
}

uint32_t CStrobeDriver::LEDMainFlashCurrentLimitSet(uint32_t led, uint32_t limit) {
    if (led == 0) {
        mMainLimit[0] = limit * 256;
        // Setting LED 0 returns the other limit to 1.0, so a pair has to be set LED 0 first.
        mMainLimit[1] = kUnity;
    } else if (limit > 16) {
        // Limits come in 1/256 steps: 128 becomes 0x8000, which is 0.5. Here 16 and below leave
        // the old limit standing.
        mMainLimit[1] = limit * 256;
    }
    return limit & 0xFF;
}

uint32_t CStrobeDriver::LEDTotalStrobeOverrideSet(uint32_t word0, uint32_t word1) {
    mOverride[0] = word0;
    mOverride[1] = word1;
    return 0;
}

// Locked down is for good; allowed comes only from denied.
void CStrobeDriver::LockDown() { mPermission = eLockedDown; }
void CStrobeDriver::AllowOn() {
    if (mPermission == eDenied) mPermission = eAllowed;
}
void CStrobeDriver::DenyOn() {
    if (mPermission == eAllowed) mPermission = eDenied;
}

void CStrobeDriver::ResetWDTimer() { mWDTReset = IspTimeCodeGet(); }

void CStrobeDriver::SetWDTInterval(uint32_t ms) {
    // Widened first so that a long interval can't overflow 32 bits; at a 24 MHz clock 100 ms gives
    // 100 * 24000 = 2400000 ticks.
    mWDTInterval = static_cast<uint64_t>(ms) * (IspTimestampFrequency() / 1000);
    ResetWDTimer();
}

uint32_t CStrobeDriver::WDTExpired() {
    return mWDTInterval != 0 && mWDTReset + mWDTInterval < IspTimeCodeGet() ? 1 : 0;
}

void CStrobeDriver::SetExtFlashParams(const sExternalFlashParams* params) {
    if (params) mExtFlash = *params;
}

void CStrobeDriver::GetExtFlashParams(sExternalFlashParams* params) {
    CLogger::Print("CStrobeDriver::GetExtFlashParams: L:%d extF=%d intF=%d\n", static_cast<int>(mExtFlash.word0),
                   static_cast<int>(mExtFlash.word1 & 0xFFFF), static_cast<int>(mExtFlash.word1 >> 16));
    if (params) *params = mExtFlash;
}

void CStrobeDriver::StrobeCurrentSet(uint16_t led1, uint16_t led2) {
    mCurrent[0] = led1;
    mCurrent[1] = led2;
}

void CStrobeDriver::StrobeCurrentGet(uint16_t* led1, uint16_t* led2) const {
    uint32_t a = mCurrent[0], b = mCurrent[1];
    if (mOverride[1]) {
        // With word1 = 0x00400040 the halves add up to 128 and sum is 128000, so a = 1000 and b =
        // 500.
        const uint32_t sum = ((mOverride[1] >> 16) + (mOverride[1] & 0xFFFF)) * 1000;
        a = sum >> 7;
        b = sum >> 8;
    }
    if (led1) *led1 = static_cast<uint16_t>(a);
    if (led2) *led2 = static_cast<uint16_t>(b);
}

CGPIODriver::CGPIODriver(const char* name, CObject* parent, uint64_t id, uint16_t lines)
    : CDeviceDriverPeripheral(name, parent, id, nullptr), mWord(~0ull), mValue(255), mLines(lines) {}
