// The 3A side of the stream controller as far as the filters let it: the
// AE gain cap from the channel's tuning object and the frame skipping of
// synchronised slave cameras.
#include "camera/controller/ds_controller_base.h"
#include "camera/device/ic_base.h"
#include "camera/device/system_configurator.h"
#include "camera/device/tuning_params.h"
#include "camera/flow/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {
constexpr const char* kSource = "common/controller/target/CDSControllerBase3A";
constexpr uint32_t kUnityGain = 4096;
constexpr uint32_t kSkipProperty = 0x509;
constexpr uint32_t kTenFpsQ8 = 2560;  // 10 frames a second in 24.8
constexpr uint8_t kNoGroup = 0xFF;
}  // namespace

uint32_t CDSControllerBase::GetAEMaxGain(sDSCChannelInfo* info, uint32_t) {
    CTuningParamService* t = CTuningParamService::instance;
    CSensorTuningParam* p = info && t ? t->ChannelParam(static_cast<uint32_t>(info->channel)) : nullptr;
    uint32_t gain = kUnityGain;
    if (p) p->MaxGainCap(&gain);
    return gain;
}

// The slaves of the channel's master deliver at most ten frames a second.
int CDSControllerBase::SlaveCameraFrameSkippingControl(sDSCChannelInfo* info) {
    if (!info || info->channel >= kMaxChannels) return 0;
    const uint8_t g = mSyncGroup[info->channel];
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (g == kNoGroup || !mMsSync || !sc) return 0;
    int32_t master = sc->MasterChannelGet(static_cast<uint32_t>(info->channel));
    uint32_t slaves[2];
    uint32_t n = 0;
    if (master == 3) {
        if (DbgLevel() >= 20)
            CLogger::Error("WRN: ", kSource, 3979, "IR camera should not be master channel in MS Sync mode!");
        master = 2;
    }
    if (master == 2) {
        slaves[n++] = 3;
    } else if (master == 0 || master == 1 || master == 4) {
        const uint32_t mask = g < 3 ? mSyncGroupMask[g] : 0;
        for (uint32_t c = 0; c < kMaxChannels && n < 2; ++c)
            if ((mask >> c & 1) && c != static_cast<uint32_t>(master)) slaves[n++] = c;
    }
    const sDSCChannelInfo* m = master >= 0 ? Channel(static_cast<uint64_t>(master)) : nullptr;
    for (uint32_t i = 0; i < n && m; ++i) {
        sDSCChannelInfo* s = Channel(slaves[i]);
        if (!s || !s->autoFrameSkip) continue;
        s->frameSkipRatio = (m->frameRate + kTenFpsQ8 - 1) / kTenFpsQ8;
        if (s->frameSkipRatio == 0 && DbgLevel() >= 20)
            CLogger::Error("WRN: ", kSource, 3996, "skipRatio = 0 ch%ld\n", static_cast<long>(slaves[i]));
        if (s->hIC) s->hIC->PropertyWrite(slaves[i], kSkipProperty, s->frameSkipRatio);
    }
    return 0;
}
