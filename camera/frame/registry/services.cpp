#include "camera/frame/registry/services.h"

#include <initializer_list>

#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/classifier_service.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/host_metadata_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/services/depth_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kRingSamples = 1024, kRingMargin = 20;
constexpr uint32_t kChannels = 6, kDecimationTables = 6, kDecimationSlots = 29;
constexpr uint32_t kRoiCapacity = 35, kRoiMargin = 5;
// The warning's source and line as the host's log readers know them.
constexpr const char* kSource = "service/CServices";
constexpr int kUnknownPlatformLine = 242;

bool listed(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t v : ids)
        if (v == id) return true;
    return false;
}

bool inRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

template <typename T>
void destroy(T*& object) {
    delete object;
    object = nullptr;
}

}  // namespace

CServices::CServices(const char* name, CObject* parent) : CObject(name, parent) {
    char n[kObjectNameBytes];
    mMotion = new CMotionService(NameAppend(n, "motion"), this, kRingSamples, kRingMargin);
    mLens = new CLensService(NameAppend(n, "lens"), this, kRingSamples, kRingMargin);
    mNoise = new CNoiseModel(NameAppend(n, "NoiseModel"), this, kChannels);
    mTuning = new CTuningParamService(NameAppend(n, "tuning"), this);
    mDecimation =
        new CPipelineDecimationService(NameAppend(n, "Decimation"), this, kDecimationTables, kDecimationSlots);
    mHostMeta = new CHostMetaDataService(NameAppend(n, "HostMetaData"), this);
    mClassifier = new CClassifierService(NameAppend(n, "Classifier"), this);
    mRoi = new CROIService(NameAppend(n, "ROI"), this, kRoiCapacity, kRoiMargin);
    mProcWindows = new CProcWindowService(NameAppend(n, "ProcWin"), this, kChannels);
    mPower = new CPowerControlServiceRidez(NameAppend(n, "ProcPower"), this);
    mDepth = CDepthService::ms_depthService;
    if (!mDepth) mDepth = new CDepthService(NameAppend(n, "Depth"), this, kRingSamples, kRingMargin);
    mOverlay = COverlayService::instance;
    if (!mOverlay) mOverlay = new COverlayService();
}

CServices::~CServices() {
    // The process-wide two may be shared with another registry: only the
    // one still registered is deleted, and its pointer goes with it.
    if (mDepth && CDepthService::ms_depthService == mDepth) destroy(mDepth);
    destroy(mPower);
    destroy(mClassifier);
    destroy(mHostMeta);
    destroy(mDecimation);
    destroy(mTuning);
    destroy(mNoise);
    destroy(mLens);
    destroy(mMotion);
    destroy(mRoi);
    destroy(mProcWindows);
    if (mOverlay && COverlayService::instance == mOverlay) destroy(mOverlay);
}

int CServices::GetCameraOrientationByChannelId(uint64_t channel) {
    const uint32_t id = FW_platformID;
    if (listed(id, {1, 2, 3, 245})) return channel == 0 ? 1 : 0;
    if (listed(id, {11, 12, 26, 27, 144, 145, 146, 160, 161, 162, 164, 167, 168, 169, 170, 194, 195, 228, 229}) ||
        inRange(id, 80, 83))
        return channel > 1 ? 1 : 0;
    if (inRange(id, 84, 87) || listed(id, {172, 173, 175}) || inRange(id, 224, 227) || inRange(id, 231, 234))
        return channel == 2 || channel == 3 || channel > 4 ? 1 : 0;
    CLogger::Error("WRN: ", kSource, kUnknownPlatformLine, "[%lu] unknown FW_platformID: %d\n",
                   static_cast<unsigned long>(channel), static_cast<int>(id));
    return channel != 0 ? 1 : 0;
}
