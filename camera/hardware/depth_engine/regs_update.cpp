/*
 * Builds the depth engine's register image for a preset and keeps two copies for presets that are
 * cached. A request stores the user parameters, converts the calibration, has InitPceStage build
 * the stage object for the preset and lets that stage write into the working image. The stage
 * stays in place after the run, and the later queries about disparity, depth configuration and
 * shift read from it. So those queries describe the stage built last and need a successful build
 * first.
 */
#include "camera/hardware/depth_engine/regs_update.h"

#include <string.h>

#include <new>

#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

using namespace zuriri;

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'

// Returns null if shared memory runs out; otherwise the image starts from its reset values.
zuririRegs_t* allocImage() {
    auto* image = static_cast<zuririRegs_t*>(CIspHWRegConfigRidez::SharedAlloc(sizeof(zuririRegs_t), kTagMisc));
    if (image) zuririResetValues(image);
    return image;
}

// The shared memory pool may already be gone at shutdown, in which case there is nothing to return
// the image to.
void freeImage(zuririRegs_t* image) {
    if (image && CSharedMemory::instance) CSharedMemory::instance->Free(image);
}

// Presets 11, 19 and 29 share one cache, so storing one of them replaces another's copy. Preset 22
// has the second cache to itself.
bool cachedInA(RUStage s) { return s == 11 || s == 19 || s == 29; }

}  // namespace

RegsUpdate::RegsUpdate() : mWorking(allocImage()), mCacheA(allocImage()), mCacheB(allocImage()) {}

// The stage was built on the working image, so it goes first.
RegsUpdate::~RegsUpdate() {
    delete mStage;
    freeImage(mWorking);
    freeImage(mCacheA);
    freeImage(mCacheB);
}

// Picks the stage class by preset number. Preset 18 gets neither parameters nor a path here, 22
// gets parameters only, and the other listed ones get both; remaining numbers go to the structured
// light factory. The new stage replaces the old one only once it is complete, so a failure leaves
// the earlier stage in place.
long RegsUpdate::InitPceStage(RUStage stage, const RUCamCalibFull& calib) {
    if (stage >= kRUStageCount) return kPresetOutOfRange;
    PceStage* next = nullptr;
    if (stage == 18) {
        next = new (std::nothrow) PceStage_SPLIT_PD(stage, &mUser, calib, mWorking);
    } else if (stage == 22) {
        next = new (std::nothrow) PceStage_REAR_STEREO_W_SW_PORTRAIT_3RD_PASS(stage, &mUser, calib, mWorking);
        if (next) next->CalculateStageParams();
    } else if ((stage >= 11 && stage <= 13) || (stage >= 19 && stage <= 30)) {
        const auto* u = &mUser;
        switch (stage) {
            case 11: next = new (std::nothrow) PceStage_STEREO_RGB_IR_1ST_PASS(stage, u, calib, mWorking); break;
            case 12: next = new (std::nothrow) PceStage_STEREO_RGB_IR_2ND_PASS(stage, u, calib, mWorking); break;
            case 13: next = new (std::nothrow) PceStage_STEREO_RGB_IR_2ND_PASS_GMC(stage, u, calib, mWorking); break;
            case 19:
            case 29: next = new (std::nothrow) PceStage_REAR_STEREO_W_SW_1ST_PASS(stage, u, calib, mWorking); break;
            case 20:
            case 21: next = new (std::nothrow) PceStage_REAR_STEREO_W_SW_2ND_PASS(stage, u, calib, mWorking); break;
            case 30:
                next = new (std::nothrow) PceStage_REAR_STEREO_W_SW_CINVID_2ND_PASS_Y63b(stage, u, calib, mWorking);
                break;
            case 23:
            case 24: next = new (std::nothrow) PceStage_REAR_STEREO_NON_DIAG(stage, u, calib, mWorking); break;
            case 25:
            case 26:
            case 28: next = new (std::nothrow) PceStage_REAR_STEREO_NON_DIAG_TW(stage, u, calib, mWorking); break;
            case 27:
                next = new (std::nothrow)
                    PceStage_REAR_STEREO_NON_DIAG_W_SW_PORTRAIT_MCAML_MCAMR_P812(stage, u, calib, mWorking);
                break;
            default: break;  // 22 is built above
        }
        // A stage whose own buffers could not be allocated is dropped here and reported below like
        // one that was never built.
        if (next && !next->calc.Allocated()) {
            delete next;
            next = nullptr;
        }
        if (next) {
            // The parameters come first because CreatePath is handed them.
            next->CalculateStageParams();
            next->SetPath(CreatePath(stage, next->stageParams, &mUser, next->calc, mWorking));
        }
    } else {
        next = CreateStructuredLightStage(stage, &mUser, calib, mWorking);
    }
    if (!next) {
        RUZ_ERR(__FILE__, "depth preset %u: no stage built for it\n", stage);
        return kPresetNotBuilt;
    }
    delete mStage;
    mStage = next;
    return 0;
}

// Starts from a reset image each time, so no values from an earlier preset remain. A refused
// calibration, too large an upscale or a failed run resets the image again, so a half-written one
// is never left behind in those cases.
long RegsUpdate::CreateRegistersList(const uint8_t* calibration, size_t bytes, RUStage stage,
                                     const RUUserParams& user) {
    if (!Allocated()) return kNoImage;
    if (stage >= kRUStageCount) return kPresetOutOfRange;
    mUser = user;
    RUCamCalibFull full;
    // The presets outside the calibration groups (18, 22, 27) convert
    // nothing.
    const bool converts = CalibGroupOf(stage) != eCalibGroup::None;
    if (!full.Allocated() || (converts && ConvertPCECalib2RUCamCalib(calibration, bytes, stage, mUser, full) != 0)) {
        zuririResetValues(mWorking);
        return kCalibrationRefused;
    }
    // Must come before InitPceStage, which passes the image to the stage and its path; a later
    // reset would wipe whatever they write.
    zuririResetValues(mWorking);
    const long init = InitPceStage(stage, full);
    if (init != 0) return init;
    // The upscale limit is checked before RunStage, and only a stage within it is run.
    const long result = mStage->IsUpscaleRatioWithinLimits() ? mStage->RunStage() : kUpscaleTooLarge;
    if (result != 0) zuririResetValues(mWorking);
    return result;
}

// Differs from CreateRegistersList in its calibration format, which is converted for every preset.
// The image is reset before the conversion, so a refusal needs no second reset.
long RegsUpdate::CreateRegistersListP812(const uint8_t* calibration, size_t bytes, RUStage stage,
                                         const RUUserParams& user) {
    if (!Allocated()) return kNoImage;
    if (stage >= kRUStageCount) return kPresetOutOfRange;
    mUser = user;
    RUCamCalibFull full;
    zuririResetValues(mWorking);
    if (!full.Allocated() || ConvertP812Calib2RUCamCalib(calibration, bytes, 0, mUser, full) != 0)
        return kCalibrationRefused;
    const long init = InitPceStage(stage, full);
    if (init != 0) return init;
    const long result = mStage->IsUpscaleRatioWithinLimits() ? mStage->RunStage() : kUpscaleTooLarge;
    if (result != 0) zuririResetValues(mWorking);
    return result;
}

// Unlike the two calls above, this does not reset the working image: values from the earlier run
// stay unless the stage rewrites them. It also makes no upscale check, and a missing image is
// reported as kPresetOutOfRange.
long RegsUpdate::UpdateRegistersForTargetCamera(const uint8_t* calibration, size_t bytes, RUStage stage,
                                                const RUUserParams& user) {
    if (!Allocated() || stage >= kRUStageCount) return kPresetOutOfRange;
    mUser = user;
    RUCamCalibFull full;
    if (!full.Allocated() || ConvertPCECalib2RUCamCalib(calibration, bytes, stage, mUser, full) != 0)
        return kCalibrationRefused;
    const long init = InitPceStage(stage, full);
    if (init != 0) return init;
    return mStage->UpdateRegistersForTargetCamera();
}

// The returned image still belongs to this object and must not be freed by the caller. It can be
// null for a preset without a cache or after a failed allocation.
zuririRegs_t* RegsUpdate::GetRegisters(RUStage stage, bool fromCache) {
    if (!fromCache) return mWorking;
    if (cachedInA(stage)) return mCacheA;
    if (stage == 22) return mCacheB;
    RUZ_ERR(__FILE__, "%s, cache unsupported for preset %u\n", "GetRegisters", stage);
    return nullptr;
}

void RegsUpdate::CopyToCache(RUStage stage) {
    // An unsupported preset and a cache that could not be allocated both end up as null and give
    // the same message.
    zuririRegs_t* cache = cachedInA(stage) ? mCacheA : stage == 22 ? mCacheB : nullptr;
    if (!cache) {
        RUZ_ERR(__FILE__, "%s, cache unsupported for preset %u\n", "CopyToCache", stage);
        return;
    }
    if (mWorking) memcpy(cache, mWorking, sizeof(zuririRegs_t));
}

void RegsUpdate::CopyToRegs(RegSink& dst, bool partial) const {
    if (mWorking) RegsUpdateInternal::zuririRegs_memcpy(dst, mWorking, partial);
}

void RegsUpdate::SetSplitPDMode(unsigned a, unsigned inputHeight, unsigned c, unsigned mode, unsigned d, unsigned e) {
    // The cast is valid only because InitPceStage builds this class for preset 18; with any other
    // stage the call does nothing.
    if (mStage && mStage->stage == 18)
        static_cast<PceStage_SPLIT_PD*>(mStage)->SetSplitPDMode(a, inputHeight, c, mode, d, e);
}

// Gives the line that turns disparity into inverse depth, in one of three forms: as stored, zero
// for presets without one, or multiplied by 1000. Without longStages the slope alone is also
// divided by 32, so a stored slope of 0.064 becomes 64 and then 2. Without a stage it returns 0
// and leaves both outputs untouched.
double RegsUpdate::GetNormalizedDxToCanonicalDisparity(double* offset, double* slope) const {
    if (!mStage || !offset || !slope) return 0;
    const double o = mStage->calc.dxInvDepthOffset, s = mStage->calc.dxInvDepthSlope;
    switch (mStage->stageParams->stageIndex) {
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 30:
            *offset = o;
            *slope = s;
            break;
        case 18:
        case 19:
        case 22:
        case 29: *offset = *slope = 0; break;
        default: *offset = 1000 * o; *slope = 1000 * s;
    }
    if (!mUser.longStages) *slope *= 1.0 / 32;
    return *slope;
}

void RegsUpdate::FillDepthConfig(PCEDepthConfig& out) const {
    if (mStage) mStage->FillDepthConfig(out);
}

// Packs the values at fixed byte offsets. Clearing the block first leaves zeros in the gaps, such
// as bytes 4 to 7. Without a stage, out is not touched.
bool RegsUpdate::getShiftParams(sShiftParams& out) const {
    if (!mStage) return false;
    const CalcParams& c = mStage->calc;
    memset(out.bytes, 0, sizeof(out.bytes));
    memcpy(out.bytes + 0, &c.predOffsetX, 2);
    memcpy(out.bytes + 2, &c.predOffsetY, 2);
    memcpy(out.bytes + 8, &c.scaleRatio, 8);
    memcpy(out.bytes + 16, &c.shiftExtra[0], 8);
    memcpy(out.bytes + 24, &c.shiftExtra[1], 4);
    return true;
}
