// The module's colour re-calibration record (the D50 white point measured
// again) into the module information record, where its parser has one.
#pragma once
#include <string.h>

#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/device/nv_storage.h"

static_assert(sizeof(sDualColorReCalData) == sizeof(sCImageSensorModuleInfo::dualColorReCal));

template <class Parser>
void ModuleColourReCalCopy(const Parser& p, sCImageSensorModuleInfo& m) {
    sDualColorReCalData recal{};
    if (p.GetDualColorReCalData(&recal) == 0) memcpy(m.dualColorReCal, &recal, sizeof recal);
}
