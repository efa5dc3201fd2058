// CServices "<controller>Services": makes every camera service at once and
// deletes them together. Users reach each service through its class-wide
// instance pointer, not through the registry.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CMotionService;
class CLensService;
class CNoiseModel;
class CTuningParamService;
class CPipelineDecimationService;
class CHostMetaDataService;
class CClassifierService;
class CROIService;
class CProcWindowService;
class CPowerControlServiceRidez;
class CDepthService;
class COverlayService;

class CServices : public CObject {
public:
    CServices(const char* name, CObject* parent);
    ~CServices() override;

    // 1 where the channel's camera faces the user's side on the platform.
    static int GetCameraOrientationByChannelId(uint64_t channel);

private:
    CMotionService* mMotion = nullptr;
    CLensService* mLens = nullptr;
    CNoiseModel* mNoise = nullptr;
    CTuningParamService* mTuning = nullptr;
    CPipelineDecimationService* mDecimation = nullptr;
    CHostMetaDataService* mHostMeta = nullptr;
    CClassifierService* mClassifier = nullptr;
    CROIService* mRoi = nullptr;
    CProcWindowService* mProcWindows = nullptr;
    CPowerControlServiceRidez* mPower = nullptr;
    CDepthService* mDepth = nullptr;
    COverlayService* mOverlay = nullptr;
};
