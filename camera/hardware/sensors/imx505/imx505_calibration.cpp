// The IMX505 module's calibration records, all through the container of
// its block-layout NVM: without one every getter answers "none".
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageSensorIMX505";

}  // namespace

void CImageSensorIMX505::NVMParserInit() {
    if (mNvmParser || mNvm[0] != 0xFE || mNvm[1] != 0) return;
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, kNvmBytes, 0x505, 0);
}

uint32_t CImageSensorIMX505::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    if (!mHasAps) return 1;
    memcpy(out, &mAps, sizeof mAps);
    return 0;
}

uint32_t CImageSensorIMX505::DistCalDataGet(void* out) {
    if (!out) {
        RUZ_ERR(kSource, "%s: %s: Invalid NULL param", Name(), "DistCalDataGet");
        return 1;
    }
    return mNvmParser ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX505::ExtBaseCalDataGet(void* out) {
    return mNvmParser && out ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

// The low byte, sign-extended.
uint32_t CImageSensorIMX505::GetProjectID() const {
    return mNvmParser ? static_cast<uint32_t>(static_cast<int8_t>(mNvmParser->GetBuildInfoCameraProject() & 0xFF)) : 0;
}

uint32_t CImageSensorIMX505::GetProjectVer() const {
    return mNvmParser ? static_cast<uint32_t>(static_cast<int8_t>(mNvmParser->GetBuildInfoProjectVersion() & 0xFF)) : 0;
}

// The fixed-focus module's pin-hole focal length is the record's single-module PFL.
float CImageSensorIMX505::GetFixedPinHoleFocalLength(uint8_t* valid) const {
    if (!mHasAps) return 0.0f;
    if (valid) *valid = 1;
    return mAps.singleModulePfl;
}
