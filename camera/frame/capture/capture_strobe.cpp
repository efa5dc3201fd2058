// The capture filter's strobe: its discovery through the system
// configurator (which picks the driver by the sensor's id), and the torch,
// colour-mode and fault rows the host reaches through the LED commands.
// Projectors and the time-of-flight illuminator have no driver here: their
// rows answer as without the device.
#include <atomic>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/strobe_kinds.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_dozire.h"
#include "camera/hardware/power_strobe/strobe_duvo.h"
#include "camera/hardware/power_strobe/strobe_lm356x.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

// The ToF illuminator's stop operation; the LED types whose colour
// temperature is the 16-bit one.
constexpr int kTofStopFn = 3, kTofStopArg = 1;
constexpr uint32_t kLedTypeCct16A = 6, kLedTypeCct16B = 9;
using S = CSystemConfigurator;

using capture_strobe::kKindProjector, capture_strobe::kKindProjector2, capture_strobe::kKindTof;

template <typename Driver>
CStrobeDriver* probe(CSMBusController* bus, const char* name, CObject* parent, uint32_t channel) {
    return Driver::IsAttached(bus, name, parent, channel);
}

// The drivers this build carries, in the configurator's order; a slot
// without a driver stays empty, and the configurator passes it by.
const S::StrobeProbe kStrobeProbes[S::eStrobeProbes] = {
    &probe<CStrobeVozidi>,  &probe<CStrobeLM3566>, &probe<CStrobeDuvo>,
    &probe<CStrobeDisplay>, &probe<CStrobeDozire>, &probe<CStrobeLM3567>,
};

// The configurator sits below the strobe drivers: the library that carries
// them hands it their probes before the first pick.
void installProbes() {
    for (uint32_t i = 0; i < S::eStrobeProbes; ++i)
        if (!S::strobeArray[i]) S::strobeArray[i] = kStrobeProbes[i];
}

bool projector(const CStrobeDriver* s) {
    const uint32_t kind = s->GetLEDType();
    return kind == kKindProjector || kind == kKindProjector2;
}

// A torch's second colour value: the frame's lux as a whole number (none
// below 0, saturated at 32 bits).
uint32_t SecondColourValue(const sMetaData* m) {
    const float v = m->lux;
    if (!(v > 0)) return 0;
    return v >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

// Only with an image sensor and from a start index inside the strobe
// table (the configurator picks the driver, by the sensor's id); the driver
// found is registered with the power supply on the
// strobe rail, so the rail's switches reach it.
uint64_t CImageCaptureCore::StrobeDiscover(uint64_t index, const char* name) {
    S* sc = S::instance;
    if (!mSensor || !sc || index >= S::eStrobeProbes) return index;
    installProbes();
    const sConnectivity* c = Connectivity();
    CSMBusController* bus = c && c->strobeABus != -1 ? sc->SMBInstanceGet(static_cast<uint32_t>(c->strobeABus)) : mSmb;
    CStrobeDriver* d =
        sc->StrobeConfiguratorGet(bus, name, static_cast<uint16_t>(mSensor->IDGet()), static_cast<uint32_t>(mChannel));
    if (!d) return index;
    mStrobe = mDiscoveredStrobe = d;
    if (CPowerSupply::instance) CPowerSupply::instance->RegisterDevice(d, mChannel, ePowerRailStrobe);
    return index;
}

// The power supply forgets the strobe before it goes.
void CImageCaptureCore::StrobeRelease() {
    mProjector.Stop();
    if (!mDiscoveredStrobe) return;
    if (CPowerSupply::instance) CPowerSupply::instance->RegisterDevice(nullptr, mChannel, ePowerRailStrobe);
    if (mStrobe == mDiscoveredStrobe) mStrobe = nullptr;
    delete mDiscoveredStrobe;
    mDiscoveredStrobe = nullptr;
}

int CImageCaptureCore::CmdStrobeRows(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    CStrobeDriver* s = mStrobe;
    switch (opcode) {
        case kCmdLEDTorchSet: {  // torch on at a level
            if (!s || projector(s)) return 0;
            if (!s->TorchOnGet()) {
                mTorchOnUs = NowUs();
                mProjectorUse = true;
            }
            // A record without a white-balance result yet has no colour
            // temperature to give: 0 would map the LEDs as for one.
            if (mCurrentMeta && mStreamingStarted && mCurrentMeta->awbCct16)
                s->SetCCT(mCurrentMeta->awbCct16, SecondColourValue(mCurrentMeta));
            if (CPowerSupply* ps = CPowerSupply::instance; ps && !s->IsPowerOn())
                ps->TurnOnPower(mChannel, s->GetLEDType() == kKindTof ? ePowerRailAll : ePowerRailStrobe);
            s->LEDTorchControl(Take<sLEDTorchSet>(p).value);
            return 0;
        }
        case kCmdLEDTurnOff:  // torch off
            if (!s) return 0;
            if (s->TorchOnGet()) {
                mTorchOffUs = NowUs();
                mProjectorUse = false;
            }
            if (projector(s)) return 0;
            if (s->GetLEDType() == kKindTof) s->SpecialFn(kTofStopFn, kTofStopArg, 0, 0);
            s->PowerOff();
            return 0;
        case kCmdStrobeNTCStatusGet:  // the fault and temperature flags, in place
            Give(p, sStrobeNTCStatusGet{{}, s ? static_cast<uint8_t>(s->StrobeNTCStatusGet()) : uint8_t{0}});
            return 0;
        case kCmdLEDParmsSet:
            if (s) {
                const auto a = Take<sLEDParmsSet>(p);
                s->SetLEDType(a.type, a.option);
            }
            return 0;
        case kCmdLEDTorchManualSet:  // a manual torch level, at the white balance's colour temperature
            if (!s || projector(s)) return 0;
            if (mCurrentMeta) {
                const uint32_t type = s->GetLEDType();
                const bool cct16 = type == kLedTypeCct16A || type == kLedTypeCct16B;
                const uint32_t cct = cct16 ? mCurrentMeta->awbCct16 : mCurrentMeta->awbCct;
                if (cct) s->SetCCT(static_cast<uint16_t>(cct > 0xFFFF ? 0xFFFF : cct), SecondColourValue(mCurrentMeta));
            }
            s->LEDTorchControl(Take<sLEDTorchManualSet>(p).value);
            return 0;
        case kCmdLEDTorchColorModeSet:
            if (s) {
                const auto a = Take<sLEDTorchColorModeSet>(p);
                s->SetColorMode(a.mode, a.value);
            }
            return 0;
        case kCmdLEDTorchCurrentsGet: {  // the torch currents, in place
            uint16_t cool = 0, warm = 0;
            if (s) s->LEDTorchCurrentsGet(&cool, &warm);
            Give(p, sLEDTorchCurrentsGet{{}, cool, warm});
            return 0;
        }
        default: return CmdFlashRows(opcode, p, served);
    }
}
