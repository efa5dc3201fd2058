// The capture filter's discovery of the module parts beside its sensor:
// the focus actuator on the channel's focus bus, and the indicator LED,
// which only a sensor driver could provide. Both run at the reset, once a
// sensor is known, and only while the slot is empty.
#include <atomic>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/actuators/rohm64293_driver.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

namespace {

template <typename Driver>
CAutoFocusDevice* probe(CSMBusController* bus, const char* name, CObject* parent, const void* info,
                        unsigned long channel) {
    return Driver::IsAttached(bus, name, parent, info, channel);
}

}  // namespace

// The module's information record names no stabiliser on the sensors of
// this build, so the chip tells it: the CS40L60 drives the lens in both
// focus and stabilisation, the others focus only.
const CImageCaptureCore::sFocusProbe CImageCaptureCore::focusArray[] = {
    {&probe<CAutoFocusCS40L60>, true},
    {&probe<CAutoFocusAD5844>, false},
    {&probe<CAutoFocusROHM64293>, false},
    {nullptr, false},
};

std::atomic<uint64_t> CImageCaptureCore::ledDiscoverIndex[6];

// Walks the table from its first entry on the connectivity record's focus
// bus; the first chip that answers is the focus device (and the
// stabiliser when it is one) and is registered on the focus rail. The
// index of the entry found, the table's end when none answered.
uint64_t CImageCaptureCore::AutoFocusDiscover() {
    uint64_t end = 0;
    while (focusArray[end].attach) ++end;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = Connectivity();
    if (!mSensor || mFocus || !sc || !c || c->focusBus < 0) return end;
    CSMBusController* bus = sc->SMBInstanceGet(static_cast<uint32_t>(c->focusBus));
    if (!bus) return end;
    char n[kObjectNameBytes];
    NameAppend(n, "AutoFocus");
    for (uint64_t i = 0; i < end; ++i) {
        CAutoFocusDevice* d = focusArray[i].attach(bus, n, this, mModuleInfo, mChannel);
        if (!d) continue;
        mFocus = mDiscoveredFocus = d;
        if (focusArray[i].stabiliser) mStabiliser = static_cast<COisDevice*>(d);
        if (CPowerSupply::instance) CPowerSupply::instance->RegisterDevice(d, mChannel, ePowerRailFocus);
        return i;
    }
    return end;
}

// No sensor driver of this build provides an LED: the base answers none.
uint64_t CImageCaptureCore::LEDDiscover(uint64_t index, const char*) {
    if (!mLed && mSensor) mLed = mSensor->LEDDeviceGet();
    return index;
}

// The power supply forgets the actuator before it goes; the lens
// controller was handed it by the flow, which stops it before the filters.
void CImageCaptureCore::DiscoveredFocusDelete() {
    if (!mDiscoveredFocus) return;
    if (CPowerSupply::instance) CPowerSupply::instance->RegisterDevice(nullptr, mChannel, ePowerRailFocus);
    if (mFocus == mDiscoveredFocus) mFocus = nullptr;
    if (mStabiliser == mDiscoveredFocus) mStabiliser = nullptr;
    delete mDiscoveredFocus;
    mDiscoveredFocus = nullptr;
}

// The reset's discovery after the sensor's: the focus actuator, then the
// strobe, then the LED, each only while its slot is empty.
void CImageCaptureCore::ModulePartsDiscover() {
    const uint64_t ch = mChannel < 6 ? mChannel : 5;
    char n[kObjectNameBytes];
    if (!mFocus) {
        AutoFocusDiscover();
        Trace(317);
    }
    if (!mStrobe) {
        static std::atomic<uint64_t> strobeIndex[6];
        strobeIndex[ch].store(StrobeDiscover(strobeIndex[ch].load(), NameAppend(n, "Strobe")));
        Trace(318);
    }
    if (!mLed) ledDiscoverIndex[ch].store(LEDDiscover(ledDiscoverIndex[ch].load(), NameAppend(n, "LED")));
}
