// A channel's strobe rail (and its sensor's, when asked) held on for one
// request to the strobe's chips, each put back as it was, the strobe's
// first.
#pragma once

#include "camera/foundation/device/power_supply.h"

class CCaptureRailsHeld {
public:
    explicit CCaptureRailsHeld(unsigned long channel, bool sensor = true)
        : mPs(CPowerSupply::instance), mCh(channel), mSensor(sensor) {
        if (!mPs) return;
        if (mSensor) mPs->TurnOnRailTemporarily(&mSensorWasOn, mCh, ePowerRailSensor);
        mPs->TurnOnRailTemporarily(&mStrobeWasOn, mCh, ePowerRailStrobe);
    }
    ~CCaptureRailsHeld() {
        if (!mPs) return;
        mPs->RestoreTemporaryRailState(mStrobeWasOn, mCh, ePowerRailStrobe);
        if (mSensor) mPs->RestoreTemporaryRailState(mSensorWasOn, mCh, ePowerRailSensor);
    }
    CCaptureRailsHeld(const CCaptureRailsHeld&) = delete;
    CCaptureRailsHeld& operator=(const CCaptureRailsHeld&) = delete;

private:
    CPowerSupply* mPs;
    unsigned long mCh;
    bool mSensor, mSensorWasOn = false, mStrobeWasOn = false;
};
