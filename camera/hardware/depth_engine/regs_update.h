// The register update front end: turns the host's depth calibration, a
// preset and the caller's request into the working register image, and
// keeps the two preset caches (A for presets 11, 19 and 29, B for 22).
//
// A preset whose stage could not be made (the heap refused it) is refused
// with kPresetNotBuilt and leaves the working image at reset values: a
// caller must not send an image no stage computed.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/depth_engine/pce_stage.h"

namespace zuriri {
inline constexpr long kPresetOutOfRange = -10, kPresetNotBuilt = -11, kCalibrationRefused = -12, kNoImage = -13,
                      kUpscaleTooLarge = -100;
}  // namespace zuriri

// The 28 bytes the driver copies: predOffsetX, predOffsetY, four bytes,
// scaleRatio, shiftExtra[0] and the low four bytes of shiftExtra[1].
struct sShiftParams {
    uint8_t bytes[28];
};

class RegsUpdate {
public:
    RegsUpdate();
    ~RegsUpdate();
    RegsUpdate(const RegsUpdate&) = delete;
    RegsUpdate& operator=(const RegsUpdate&) = delete;
    bool Allocated() const { return mWorking && mCacheA && mCacheB; }

    long CreateRegistersList(const uint8_t* calibration, size_t bytes, RUStage stage, const RUUserParams& user);
    // The same from the P812 calibration form.
    long CreateRegistersListP812(const uint8_t* calibration, size_t bytes, RUStage stage, const RUUserParams& user);
    // The partial update of the current structured-light preset (Rgs1 and
    // Pp8 through the shortened path); the working image is not reset.
    long UpdateRegistersForTargetCamera(const uint8_t* calibration, size_t bytes, RUStage stage,
                                        const RUUserParams& user);
    zuririRegs_t* GetRegisters(RUStage stage, bool fromCache);
    void CopyToCache(RUStage stage);
    void CopyToRegs(zuriri::RegSink& dst, bool partial) const;
    // Forwarded to the split phase-detection stage when it is current.
    void SetSplitPDMode(unsigned a, unsigned inputHeight, unsigned c, unsigned mode, unsigned d, unsigned e);
    double GetNormalizedDxToCanonicalDisparity(double* offset, double* slope) const;
    void FillDepthConfig(PCEDepthConfig& out) const;
    // False without a current stage.
    bool getShiftParams(sShiftParams& out) const;
    RUStage CurrentStage() const { return mStage ? mStage->stage : kRUStageCount; }
    const PceStage* Stage() const { return mStage; }

private:
    long InitPceStage(RUStage stage, const RUCamCalibFull& calib);

    RUUserParams mUser{};
    zuririRegs_t* mWorking;
    zuririRegs_t* mCacheA;
    zuririRegs_t* mCacheB;
    PceStage* mStage = nullptr;
};
