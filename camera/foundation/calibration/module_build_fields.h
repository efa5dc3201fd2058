// The module record's build fields, the same from either kind of module
// parser: integrator plant, actuator, lens, IR-cut filter, driver and
// camera build, each from its getter.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/nv_storage.h"

template <class Parser>
void FillModuleBuildFields(const Parser& p, sCImageSensorModuleInfo* info) {
    if (!info) return;
    info->config1 = static_cast<uint16_t>(p.GetBuildInfoIntegratorPlantCode());
    info->actuatorId = static_cast<uint16_t>(p.GetBuildInfoActuator());
    info->lensId = static_cast<uint16_t>(p.GetBuildInfoLens());
    info->irFilterId = static_cast<uint16_t>(p.GetBuildInfoIRCF());
    info->driverCode = static_cast<uint16_t>(p.GetBuildInfoDriver());
    info->cameraBuild = static_cast<uint16_t>(p.GetBuildInfoCameraBuild());
}
