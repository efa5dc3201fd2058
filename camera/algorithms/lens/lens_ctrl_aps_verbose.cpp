// The APS loop's per-sample trace, switched by the host's verbose property:
// one line a sample, the open-loop form in mode 6 (its target, the command
// given the actuator and the drive it took), the measured form in the rest.
#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

float um(int32_t q8) { return static_cast<float>(q8) / 256; }

}  // namespace

// Switching it on also dumps what the loop runs on: the model and the
// actuator, both needed for the trace to mean anything.
void CLensCtrlDrv::ApsVerboseFlag(bool on) {
    mApsVerbose = on;
    if (!on || !mFocus || !mAps) return;
    mAps->Info();
    mFocus->Info();
}

void CLensCtrlDrv::ApsVerboseTrace(const sApsTraceSample& s) const {
    const double seconds = static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(s.timeStamp))) / 1e6;
    if (s.mode == 6) {
        CLogger::Print(
            "LCDRV: CH = %u: APS:%4.4f, aps_w:%4d aps_e:%4d temp:%5.5f Est:%5.5f Targ:%f OutC:%f "
            "Delta:%5.5f Drive:%5.5f Delta:%d\n",
            static_cast<unsigned>(mChannel), seconds, s.apsW, s.apsE, static_cast<double>(mLensTemperatureFiltered),
            static_cast<double>(um(mApsOpenLoopZ)), static_cast<double>(um(mApsTargetOpenLoop)),
            static_cast<double>(um(s.command)), static_cast<double>(um(mApsTargetOpenLoop - mApsOpenLoopZ)),
            static_cast<double>(um(s.drive)), static_cast<int>(mApsDriveResidual));
        return;
    }
    CLogger::Print(
        "LCDRV: CH = %u: APS t:%8.8f, aps_w:%4d aps_e:%4d temp: %5.5f Estimate:%5.5f oFocusPos:%6f "
        "fDist:%6f Delta:%d\n",
        static_cast<unsigned>(mChannel), seconds, s.apsW, s.apsE, static_cast<double>(mLensTemperatureFiltered),
        static_cast<double>(um(mApsMeasuredZ)), static_cast<double>(mApsOpticalFocusPos) / 65536,
        static_cast<double>(mApsObjectDistance), static_cast<int>(s.drive));
}
