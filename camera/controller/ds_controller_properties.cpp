// Channel properties of the stream controller base, as far as they are
// built: the power-control service's enable (0x5000), the engine's
// retention check (0x5001), the motion capture's (0x900-0x90B written,
// 0x900-0x903 read), the frame history's 0xD00-0xD05 (and reads of 0xD00,
// 0xD02, 0xD03), and the job flows' 0x2000-0x20FF (video) and
// 0x2100-0x21FF (still). Every other id is reported unsupported.
#include "camera/controller/ds_controller_base.h"
#include "camera/engine/engine_server.h"
#include "camera/flow/image_flow.h"
#include "camera/flow/services/power_control.h"
#include "camera/flow/standins/flow_filters.h"
#include "camera/motion/motion_capture.h"
#include "framework/log/logger.h"

namespace {
enum : uint32_t {
    kPowerServiceEnable = 0x5000,
    kRetentionCheck = 0x5001,
    kMotionFirst = 0x900,
    kMotionLast = 0x90B,
    kMotionReadLast = 0x903,
};
constexpr bool Vault(uint32_t p) { return p >= 0xD00 && p <= 0xD05; }
constexpr bool VaultRead(uint32_t p) { return p == 0xD00 || p == 0xD02 || p == 0xD03; }
constexpr bool VideoFlowRow(uint32_t p) { return p >= 0x2000 && p <= 0x20FF; }
constexpr bool StillFlowRow(uint32_t p) { return p >= 0x2100 && p <= 0x21FF; }
}  // namespace

int CDSControllerBase::PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) {
    if (property >= kMotionFirst && property <= kMotionReadLast) {
        if (CMotionCaptureBase* mc = CMotionCaptureBase::pInstance) mc->PropertyRead(property, value);
        return 0;
    }
    CFrameVault* fv = mImageFlow ? mImageFlow->FrameVaultGet() : nullptr;
    if (VaultRead(property) && fv) return fv->PropertyRead(static_cast<uint32_t>(ch), property, value);
    return 0;
}

int CDSControllerBase::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    CPowerControlService* power = CPowerControlService::instance;
    if (property >= kMotionFirst && property <= kMotionLast) {
        if (CMotionCaptureBase* mc = CMotionCaptureBase::pInstance) mc->PropertyWrite(property, value);
        return 0;
    }
    if (Vault(property) || VideoFlowRow(property) || StillFlowRow(property)) {
        if (!mImageFlow) return -1;
        if (Vault(property)) {
            CFrameVault* fv = mImageFlow->FrameVaultGet();
            return fv ? fv->PropertyWrite(static_cast<uint32_t>(ch), property, value) : -1;
        }
        auto* flow = VideoFlowRow(property) ? mImageFlow->VideoFlowGet() : mImageFlow->StillFlowGet();
        return flow ? flow->PropertyWrite(ch, property, value) : -1;
    }
    switch (property) {
        case kPowerServiceEnable:
            if (power) power->PowerServiceEnable(static_cast<uint8_t>(value & 0xFF));
            return 0;
        case kRetentionCheck:
            if (power) power->PowerServiceEnable(1);
            if (CIspEngineServerRidez::instance) CIspEngineServerRidez::instance->startRetentionValidation(value);
            return 0;
        default:
            CLogger::Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", Name(), static_cast<uint32_t>(ch), property);
            return 0;
    }
}
