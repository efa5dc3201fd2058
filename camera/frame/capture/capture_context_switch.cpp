// The capture filter's side of its sensor context machines: which
// configuration a context needs (the sensor's partner configuration for
// the quadra context; the other contexts have none on these sensors), the
// configuration switch while the sensor streams, the frame ends and the
// ISP's "configured" that drive the switch, and the stop.
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "framework/log/logger.h"

namespace {

using C = CCaptureContextSwitch;

CImageCaptureCore* Of(void* self) { return static_cast<CImageCaptureCore*>(self); }

}  // namespace

void CImageCaptureCore::ContextSwitchSetup() {
    C::sHooks h;
    h.required = [](void* self, int from, int to, int* reached) {
        return Of(self)->ContextSwitchRequired(from, to, reached);
    };
    h.post = [](void* self, int machine, int event) { return Of(self)->mSide.Post(machine, event); };
    h.mainEvent = [](void* self, int event) { Of(self)->MachinePost(event); };
    h.flashEvent = [](void* self, int event) { Of(self)->FlashEvent(event); };
    h.begin = [](void* self) {
        CImageCaptureCore* ic = Of(self);
        ic->SensorInterfaceUnArm(false);
        if (ic->mSif && ic->mSifIndex != -1) ic->mSif->Enable(false, true);
    };
    h.configure = [](void* self, uint16_t config) { Of(self)->SensorConfigurationSwitch(config); };
    h.end = [](void* self) {
        CImageCaptureCore* ic = Of(self);
        if (ic->mSif && ic->mSifIndex != -1) ic->mSif->Enable(true, true);
    };
    h.executeCommands = [](void* self) { Of(self)->EventExeCmd(); };
    h.context = this;
    h.contextsMachine = CCaptureSideMachines::eContexts;
    h.switchMachine = CCaptureSideMachines::eContextSwitch;
    mContextSwitch.HooksSet(h);
    mSide.TableSet(CCaptureSideMachines::eContexts, C::ContextsTable(), &mContextSwitch);
    mSide.TableSet(CCaptureSideMachines::eContextSwitch, C::SwitchTable(), &mContextSwitch);
}

// Only the quadra context has a configuration of its own here: the
// sensor's partner of the current configuration, when it names one and
// agrees to the switch. A sensor without one answers for itself ("context
// switch not implemented") and the context in effect stays.
uint16_t CImageCaptureCore::ContextSwitchRequired(int from, int to, int* reached) {
    *reached = from;
    if (!mSensor) return C::kNoSwitch;
    sCImageSensorConfig requested{}, out{};
    const bool quadra = from == C::kQuadra || to == C::kQuadra;
    const uint16_t partner = quadra ? mSensor->ContextSwitchConfigGet(static_cast<int16_t>(mConfigIndex))
                                    : static_cast<uint16_t>(mConfigIndex);
    // The sensor's own table decides whether the partner exists: a sensor
    // may have more configurations than the filter's mode table rows.
    if (partner == CImageSensor::kNoContextSwitch) return C::kNoSwitch;
    if (mSensor->ConfigGet(static_cast<int16_t>(partner), &requested) != 0) return C::kNoSwitch;
    requested.index = partner;
    if (mSensor->IsContextSwitchRequired(&requested, &out) == CImageSensor::kNoContextSwitch || !quadra)
        return C::kNoSwitch;
    *reached = to;
    return partner;
}

// The receiver is off while the sensor changes configuration under its
// stream; the new configuration is the filter's from here on.
void CImageCaptureCore::SensorConfigurationSwitch(uint16_t config) {
    if (!mSensor) return;
    const int16_t previous = static_cast<int16_t>(mConfigIndex);
    mSensor->ContextSwitchStreamingSuspend();
    if (mMipi) {
        mMipi->InterruptDisable(static_cast<eCSI2IntSrc>(0));
        mMipi->OnOff(false);
    }
    mConfigIndex = config;
    mSensor->ContextSwitch(previous);
    if (mMipi) {
        mMipi->Reset();
        mMipi->InterruptEnable(static_cast<eCSI2IntSrc>(0));
        mMipi->OnOff(true);
    }
    mSensor->ContextSwitchStreamingResume();
    CLogger::Print("%s: context switch %d -> %d: configuration %d -> %u\n", Name(), mContextSwitch.From(),
                   mContextSwitch.To(), static_cast<int>(previous), static_cast<unsigned>(config));
}

// A frame end counts down a switch under way (before the main machine's
// frame end, so that the frame that began the switch is not counted).
void CImageCaptureCore::ContextSwitchFrameEnd() {
    if (mContextSwitch.Busy() && mSensor && mSide.State(CCaptureSideMachines::eContextSwitch) > C::kSwIdle)
        mSide.Post(CCaptureSideMachines::eContextSwitch, C::evFrameEnd);
}

// A requested switch begins at the frame's end: the main machine holds the
// frames while it runs.
void CImageCaptureCore::ContextSwitchFrameDone() {
    if (!mContextSwitch.Busy() || mSide.State(CCaptureSideMachines::eContextSwitch) != C::kSwPending) return;
    MachinePost(C::kMainSwitchBegins);
    mSide.Post(CCaptureSideMachines::eContextSwitch, C::evStart);
}

// Machines at rest are left alone.
void CImageCaptureCore::ContextSwitchStop() {
    if (mContextSwitch.Busy()) mSide.Post(CCaptureSideMachines::eContextSwitch, C::evSwitchStop);
    if (mSide.State(CCaptureSideMachines::eContexts) > C::kCsNormal)
        mSide.Post(CCaptureSideMachines::eContexts, C::evStop);
}

// With its flag the ISP waits for the countdown; without, the switch
// completes now.
int CImageCaptureCore::CmdISPConfigured(const uint8_t* p) {
    const bool wait = cic::Take<cic::sISPConfigured>(p).value != 0;
    mSide.Post(CCaptureSideMachines::eContextSwitch, wait ? C::evIspConfiguredWait : C::evIspConfigured);
    return 0;
}
