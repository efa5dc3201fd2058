// The settings the stream controller makes of a channel while it sets it
// up and starts it, served at once on the filter task: the binning modes
// and ISO base of a configuration, the front-end scaler's window, the
// projector query, the multi-camera field-of-view deltas, the
// stored enables and post-streaming start.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"

namespace {

using namespace capture_payload;
using namespace cic;

constexpr float kDeltaUnit = 1024.0f;

// (d / 1024, 1024 / d); a zero delta keeps both at 0.
void DeltaPair(uint16_t d, float* pair) {
    pair[0] = d / kDeltaUnit;
    pair[1] = d ? kDeltaUnit / d : 0.0f;
}

}  // namespace

int CImageCaptureCore::CmdChannelSettings(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    switch (opcode) {
        case kCmdSensorBinningModeSupportGet: {  // the sensor's binning modes; none without a sensor
            uint32_t supported = 0;
            if (mSensor) mSensor->BinningModeSupportGet(&supported);
            Reply(Take<sSensorBinningModeSupportGet>(p).supported, supported);
            return 0;
        }
        case kCmdISOBaseGet: {  // the ISO base: the fifth value of the configuration's sensor-mode record
            auto a = Take<sISOBaseGet>(p);
            const uint32_t index = a.config;
            sCImageSensorConfig c{};
            uint32_t base = 0;
            if (mSensor && mSensor->ConfigGet(static_cast<int16_t>(index), &c) == 0) {
                const int32_t i = static_cast<int32_t>(index);
                const uint32_t mode = GetSensorConfigMode(c.binH, c.binV, mSensor->ConfigBinningModeGet(i),
                                                          mSensor->IsHDRConfiguration(i) != 0, false, false);
                if (mode < kSensorModes) base = mSensorModeTable[mode][kSensorModeIsoBase];
            }
            a.isoBase = base;  // in place, after the index
            Give(p, a);
            return 0;
        }
        case kCmdFSCLSizeSet: {  // the scaler's window, also processing window 0
            const auto a = Take<sFSCLSizeSet>(p);
            static_assert(sizeof mFsclRect == sizeof a.rect);
            memcpy(&mFsclRect, &a.rect, sizeof mFsclRect);
            mFsclSize[0] = a.width;
            mFsclSize[1] = a.height;
            mProcWindow0 = mFsclRect;
            memcpy(mProcWindow0Size, mFsclSize, sizeof mFsclSize);
            const sWindowRect window0 = {mFsclRect.x, mFsclRect.y, mFsclRect.width, mFsclRect.height};
            const sWindowSize size0 = {mFsclSize[0], mFsclSize[1]};
            CmdProcWindowSizeSet(0, &window0, &size0);
            return 0;
        }
        case kCmdPostStreamingStart: return ReplayStart();  // post-streaming start: a replay's frames begin
        case kCmdMultiCamFOVDeltaSet: {
            const auto a = Take<sMultiCamFOVDeltaSet>(p);
            DeltaPair(a.first, mFovDelta[0]);
            DeltaPair(a.second, mFovDelta[1]);
            return 0;
        }
        case kCmdSBSEnable: mSbsEnable = Take<sSBSEnable>(p).value != 0; return 0;
        case kCmdTFEnable: mTfEnable = Take<sTFEnable>(p).value != 0; return 0;
        case kCmdRegistrationEnable: {
            const auto a = Take<sRegistrationEnable>(p);
            mRegistrationMode[0] = a.mode;
            mRegistrationMode[1] = a.scheme;
            return 0;
        }
        case kCmdFEPRawOutputEnable: mFepRawOutput = Take<sFEPRawOutputEnable>(p).value != 0; return 0;
        default: *served = false; return 0;
    }
}
