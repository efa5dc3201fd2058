// The front end's block drivers of this generation's resource manager
// (camera/foundation/device/resource_manager.h): made with it, reset with
// it and deleted with it.
#include <stdio.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/hardware/frontend/fe_block_drivers.h"

CIspRTResourceManagerRidez::CIspRTResourceManagerRidez(const char* name, CObject* parent)
    : CIspRTResourceManager(name, parent) {
    char n[kObjectNameBytes];
    for (uint32_t i = 0; i < 2; ++i) {
        ObjectNameWith(n, Name(), "Driver", i);
        // Both banks of unit i share one name, as n is filled once per i; the AfeProc names below
        // carry bank and pipe.
        for (uint32_t bank = 0; bank < 2; ++bank) mStatsDrv[i][bank] = new CFEStatsDrvRidez(n, this, i, bank);
        snprintf(n, sizeof n, "AfeProcBank0Pipe%u", i);
        mAfeProcDrv[i][0] = new CAFEProcDrvRidez(n, this, i, 0);
        snprintf(n, sizeof n, "AfeProcBank1Pipe%u", i);
        mAfeProcDrv[i][1] = new CAFEProcDrvRidez(n, this, i, 1);
    }
    // Comes after the loop, so the reset finds all eight driver slots filled.
    Reset();
    mForceLegacyOnSession = 0;
    mDebugLevelCopy = static_cast<uint32_t>(DbgLevel());
}

CIspRTResourceManagerRidez::~CIspRTResourceManagerRidez() {
    for (auto& row : mStatsDrv)
        for (auto*& d : row) {
            // d is a reference to the array slot, so the slot itself becomes null and the check in
            // DriversReset skips it instead of following a freed pointer.
            delete d;
            d = nullptr;
        }
    for (auto& row : mAfeProcDrv)
        for (auto*& d : row) {
            delete d;
            d = nullptr;
        }
}

// Resets the statistics drivers before the AF-processing ones and passes over a null slot.
void CIspRTResourceManagerRidez::DriversReset() {
    for (auto& row : mStatsDrv)
        for (auto* d : row)
            if (d) d->Reset();
    for (auto& row : mAfeProcDrv)
        for (auto* d : row)
            if (d) d->Reset();
}
