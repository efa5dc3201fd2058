// Channel properties of the stream controller base, as far as they are
// built: the flow-type override (0x1), the power-control service's enable (0x5000), the engine's
// retention check (0x5001), the motion capture's (0x900-0x90B written,
// 0x900-0x903 read), the lens controller's rows, the frame history's
// 0xD00-0xD05 (and reads of 0xD00, 0xD02, 0xD03), and the job flows'
// 0x2000-0x20FF (video) and 0x2100-0x21FF (still). Every other id is
// reported unsupported.
#include "camera/controller/ds_controller_base.h"
#include "camera/device/resource_manager.h"
#include "camera/engine/engine_server.h"
#include "camera/flow/image_flow.h"
#include "camera/flow/services/power_control.h"
#include "camera/flow/standins/flow_filters.h"
#include "camera/lens/lens_controller.h"
#include "camera/motion/motion_capture.h"
#include "framework/log/logger.h"

namespace {
enum : uint32_t {
    kFlowTypeOverride = 0x1,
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

struct sRange {
    uint32_t first, last;
};
// The lens controller's rows (0x5C1 and 0x5C2 among them).
constexpr sRange kLensWrites[] = {{0x517, 0x518}, {0x520, 0x520}, {0x524, 0x525}, {0x528, 0x52F}, {0x54B, 0x550},
                                  {0x554, 0x557}, {0x55A, 0x565}, {0x56A, 0x56F}, {0x5C1, 0x5C4}};
constexpr sRange kLensReads[] = {{0x524, 0x524}, {0x554, 0x555}, {0x55C, 0x55C}, {0x566, 0x569}, {0x5C1, 0x5C2},
                                 {0x5C4, 0x5C4}};

template <size_t N>
bool inRanges(const sRange (&ranges)[N], uint32_t id) {
    for (const sRange& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

}  // namespace

int CDSControllerBase::PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) {
    if (property >= kMotionFirst && property <= kMotionReadLast) {
        if (CMotionCaptureBase* mc = CMotionCaptureBase::pInstance) mc->PropertyRead(property, value);
        return 0;
    }
    if (inRanges(kLensReads, property)) {
        if (CLensController* lens = LensController()) lens->PropertyRead(ch, property, value);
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
    if (inRanges(kLensWrites, property)) {
        if (CLensController* lens = LensController()) lens->PropertyWrite(ch, property, value);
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
        case kFlowTypeOverride:
            // The flow type and, through the resource manager, the channel's
            // statistics mode (3: memory to memory) follow it at the next start.
            if (sDSCChannelInfo* r = Channel(ch)) r->flowTypeOverride = static_cast<int32_t>(value);
            if (CIspRTResourceManager* rm = CIspRTResourceManager::instance)
                rm->PropertyWrite(static_cast<uint32_t>(ch), CIspRTResourceManager::kPropertyStatsMode, value);
            return 0;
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
