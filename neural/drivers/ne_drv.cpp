/*
 * Pulses the engine-core reset and answers the rewind question from the kernel configuration
 * register, gated by the chip revision cached at construction.
 */
#include "neural/drivers/ne_drv.h"

#include "camera/foundation/device/camera_utils.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/vekt_td.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/device.h"

namespace {
constexpr uint32_t kCoreResetPulse = 4;
}  // namespace

CTrevNEDrv::CTrevNEDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase), mChipRev(ChipRevGet()) {}

uint32_t CTrevNEDrv::Reset() {
    ZIV_reg_write32(kVektCoreResetReg, kCoreResetPulse);
    // The pulse ends here: the register is left at 0.
    ZIV_reg_write32(kVektCoreResetReg, 0);
    return 0;
}

bool CTrevNEDrv::isRewindMode() {
    if (mChipRev == 0) return false;
    // One read feeds both the trace and the answer, so the two cannot disagree.
    const uint32_t cfg = RegRead32(kVektRegKernelCfg);
    const bool keep = (cfg & kKernelCfgKeepKernel) != 0;
    VektTrace(DbgLevel(), "kernelCfg 0x%x KeepKernel %d UsePrevKernel %d", cfg, keep ? 1 : 0,
              (cfg & kKernelCfgUsePrevKernel) ? 1 : 0);
    return keep;
}
