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
        case 86: {  // the sensor's binning modes; none without a sensor
            uint32_t supported = 0;
            if (mSensor) mSensor->BinningModeSupportGet(&supported);
            ReplyThrough<uint32_t>(p, 8, supported);
            return 0;
        }
        case 62: {  // the ISO base: the fifth value of the configuration's sensor-mode record
            const uint32_t index = Arg<uint32_t>(p, 0);
            sCImageSensorConfig c{};
            uint32_t base = 0;
            if (mSensor && mSensor->ConfigGet(static_cast<int16_t>(index), &c) == 0) {
                const int32_t i = static_cast<int32_t>(index);
                const uint32_t mode = GetSensorConfigMode(c.binH, c.binV, mSensor->ConfigBinningModeGet(i),
                                                          mSensor->IsHDRConfiguration(i) != 0, false, false);
                if (mode < kSensorModes) base = mSensorModeTable[mode][4];
            }
            memcpy(p + kArgsAt + 4, &base, sizeof base);  // in place, after the index
            return 0;
        }
        case 98: {  // the scaler's window, also processing window 0
            memcpy(&mFsclRect, p + kArgsAt, sizeof mFsclRect);
            mFsclSize[0] = Arg<uint16_t>(p, 16);
            mFsclSize[1] = Arg<uint16_t>(p, 18);
            mProcWindow0 = mFsclRect;
            memcpy(mProcWindow0Size, mFsclSize, sizeof mFsclSize);
            const sWindowRect window0 = {mFsclRect.x, mFsclRect.y, mFsclRect.width, mFsclRect.height};
            const sWindowSize size0 = {mFsclSize[0], mFsclSize[1]};
            CmdProcWindowSizeSet(0, &window0, &size0);
            return 0;
        }
        case 196: return ReplayStart();  // post-streaming start: a replay's frames begin
        case 197:
            DeltaPair(Arg<uint16_t>(p, 0), mFovDelta[0]);
            DeltaPair(Arg<uint16_t>(p, 2), mFovDelta[1]);
            return 0;
        case 187: mSbsEnable = Arg<uint8_t>(p, 0) != 0; return 0;
        case 214: mTfEnable = Arg<uint8_t>(p, 0) != 0; return 0;
        case 215:
            mRegistrationMode[0] = Arg<uint32_t>(p, 0);
            mRegistrationMode[1] = Arg<uint32_t>(p, 4);
            return 0;
        case 216: mFepRawOutput = Arg<uint8_t>(p, 0) != 0; return 0;
        default: *served = false; return 0;
    }
}
