// A processing stage: turns one depth preset into the complete register
// image. It reads its preset's constant row, computes CalcParams from the
// converted calibration and the caller's request through a fixed template
// of virtual steps, runs the stage-wide common fills and then its path.
//
// A stage refuses (CheckComputed, RunStage returns -1) parameters that are
// not finite: they would reach integer register fields.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/pce_path.h"

class PceStage {
public:
    PceStage(RUStage stage, const RUUserParams* user, const RUCamCalibFull& calib, zuririRegs_t* regs);
    virtual ~PceStage();
    PceStage(const PceStage&) = delete;
    PceStage& operator=(const PceStage&) = delete;

    void CalculateStageParams();
    virtual int RunStage();
    virtual int UpdateRegistersForTargetCamera();
    virtual void CalculateStageParamsSpecific();
    virtual void CalculateCameraParams();
    virtual void CalculateBlockParams();
    virtual void SetOutputRes();
    virtual void CalculateRefPicCameraParams() {}
    virtual void CalculateUsCamProj();
    virtual void CalculateTargetCameraParams() {}
    virtual void CalculateRfvCamsParams() {}
    virtual void CalculateOtherParams() {}
    virtual void CalculatePredictionParams() {}
    virtual void CalculateDxcParams();
    virtual void CalculateGmsParams();
    virtual void CalculateRgParamsRefX();
    virtual void CalculateRgParams() {}
    virtual void CalculateDrParams() {}
    virtual void CalculateRgsParams_specific(RgsPerBlockParams&) {}
    virtual void CalculateRgsParams_Common(RgsPerBlockParams& b);
    virtual void CalculateS2dParams() {}
    virtual void CalculateIsclParams() {}
    virtual void CalculateDmaParams() {}

    // The stage-wide common fills.
    uint32_t FillIsclCommon() { return 0; }
    uint32_t FillDrCommon();
    uint32_t FillRgsCommon();
    uint32_t FillDmaCommon();
    uint32_t FillGmsCommon();
    uint32_t FillDxcCommon();
    uint32_t FillDscCommon();
    uint32_t FillPpcommonCommon();
    uint32_t FillPredictionCommon();
    uint32_t FillRgCommon();

    bool IsUpscaleRatioWithinLimits() const;
    // Whether every computed value a fill turns into a register is finite.
    bool CheckComputed() const;
    void FillDepthConfig(PCEDepthConfig& out) const;
    void SetPath(PcePath* p);

    static void FillRmaParams(RmaParams& r, bool enable, uint32_t pixFmt, uint32_t pixPck, uint32_t stride,
                              uint16_t width, uint16_t height);
    static void FillWmaParams(WmaParams& w, bool enable, uint16_t width, uint16_t height, uint32_t stride, bool tiled);
    static void DisableRmaParams(RmaParams& r) { r.enable = 0; }
    static uint32_t GetIscl0PixFmt(int format, bool packed) { return format == 10 && packed ? 1 : 4; }
    static uint32_t GetIscl0PixPck(bool packed) { return !packed; }

    // Geometry shared by the stage classes.
    void CalculateTargetCameraParams_Registration();
    void InitializeRfvCamSrc();
    void InitializeRfvCamTrgt();
    void EstimateSearchRangeForCalcStageParams();
    void CalculateRgsParams_PicToRef(RgsPerBlockParams& b);
    void CalculateDmaParams_NonStereo();
    void CalculateDmaParams_Common();
    void CalculateRmaPre0PackMode();
    bool IsStereoStage() const;

    RUStage stage;
    PcePath* path;
    const PceStageParams* stageParams;
    const RUUserParams* userParams;
    CalcParams calc;
    const RUCamCalibFull* calib;
    zuririRegs_t* regs;

protected:
    zuriri::RegBlock Block(uint32_t offset) const { return zuriri::RegBlock(regs, offset); }
};

// Transfers (x, y) of the stage's reference camera to its picture camera
// through the planes z = far and z = near of the stage row, in that order.
void EstimateChipCfgCoordsForStereo(const PceStageParams* row, const CalcParams& calc, double x, double y, double& xFar,
                                    double& yFar, double& xNear, double& yNear);

// Structured-light depth: the infrared camera's image against the stored
// pattern of the projector.
class PceStage_ZuririOnlyBasic : public PceStage {
public:
    using PceStage::PceStage;
    void CalculateRefPicCameraParams() override;
    void CalculateTargetCameraParams() override;
    void CalculateRfvCamsParams() override;
    void CalculateOtherParams() override;
    void CalculatePredictionParams() override;
    void CalculateDrParams() override;
    void CalculateRgsParams_specific(RgsPerBlockParams& b) override;
    void CalculateS2dParams() override;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
};

class PceStage_ZuririOnlySparse : public PceStage_ZuririOnlyBasic {
public:
    using PceStage_ZuririOnlyBasic::PceStage_ZuririOnlyBasic;
    void CalculateRgParams() override;
};

class PceStage_ZuririOnlyDense : public PceStage_ZuririOnlyBasic {
public:
    using PceStage_ZuririOnlyBasic::PceStage_ZuririOnlyBasic;
    void CalculateRgParams() override;
};

// Preset 2: dense codes over the projected pattern's reference range.
class PceStage_GMC_SPARSE : public PceStage_ZuririOnlyDense {
public:
    using PceStage_ZuririOnlyDense::PceStage_ZuririOnlyDense;
    void CalculateRgParamsRefX() override;
};

// Presets 7 and 8: depth registered into camera 2.
class PceStage_DENSE_REGISTRATION : public PceStage_ZuririOnlyDense {
public:
    using PceStage_ZuririOnlyDense::PceStage_ZuririOnlyDense;
    void CalculateTargetCameraParams() override { CalculateTargetCameraParams_Registration(); }
};

class PceStage_SPARSE_REGISTRATION : public PceStage_ZuririOnlySparse {
public:
    using PceStage_ZuririOnlySparse::PceStage_ZuririOnlySparse;
    void CalculateTargetCameraParams() override { CalculateTargetCameraParams_Registration(); }
};

// Presets 9 and 10: the projector's probing pattern, matched with the
// roles of the two images exchanged; one RGS block.
class PceStage_ProbingPattern : public PceStage_ZuririOnlyBasic {
public:
    using PceStage_ZuririOnlyBasic::PceStage_ZuririOnlyBasic;
    void CalculateBlockParams() override;
    void CalculateRfvCamsParams() override;
    void CalculatePredictionParams() override;
    void CalculateRgParams() override;
    void CalculateRgsParams_specific(RgsPerBlockParams& b) override;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
};

// Stereo depth: the reference camera against its partner.
class PceStage_Stereo : public PceStage {
public:
    using PceStage::PceStage;
    void CalculateGmsParams() override;
    void CalculateDrParams() override;
    void CalculateRgsParams_specific(RgsPerBlockParams& b) override;
    void CalculateS2dParams() override;
    virtual void FillDrLogTableGxxGsGd();
    virtual void FillDrLogTableGxyGyy() {}
};

// The front RGB and infrared pair.
class PceStage_RgbIr : public PceStage_Stereo {
public:
    using PceStage_Stereo::PceStage_Stereo;
    void CalculateRefPicCameraParams() override;
    void CalculateRfvCamsParams() override;
    void CalculateOtherParams() override;
    void CalculateRgParams() override;
    void CalculateRgsParams_specific(RgsPerBlockParams& b) override;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
    void FillDrLogTableGxyGyy() override;
};

// Preset 12: the RGB-infrared second pass with its prediction.
class PceStage_STEREO_RGB_IR_2ND_PASS : public PceStage_RgbIr {
public:
    using PceStage_RgbIr::PceStage_RgbIr;
    void CalculatePredictionParams() override;
    void CalculateGmsParams() override { PceStage::CalculateGmsParams(); }
};

// Preset 13: the search range and offsets only (no prediction).
class PceStage_STEREO_RGB_IR_2ND_PASS_GMC : public PceStage_RgbIr {
public:
    using PceStage_RgbIr::PceStage_RgbIr;
    void CalculatePredictionParams() override;
};

// Preset 11: the infrared image rotated and scaled for the second pass;
// no prediction, RG, RGS or S2D.
class PceStage_STEREO_RGB_IR_1ST_PASS : public PceStage_RgbIr {
public:
    using PceStage_RgbIr::PceStage_RgbIr;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
    void CalculateDxcParams() override {}
    void CalculateGmsParams() override {}
    void CalculateRgParamsRefX() override {}
    void CalculateRgsParams_Common(RgsPerBlockParams&) override {}
    void CalculateRgParams() override {}
    void CalculateRgsParams_specific(RgsPerBlockParams&) override {}
    void CalculateS2dParams() override {}
};

// The rear camera pairs (presets 19-30 but 22 and 27's calibration form).
class PceStage_RearStereo : public PceStage_Stereo {
public:
    using PceStage_Stereo::PceStage_Stereo;
    void SetOutputRes() override;
    void CalculateRefPicCameraParams() override;
    void CalculateRfvCamsParams() override;
    void CalculateOtherParams() override;
    void CalculatePredictionParams() override;
    void CalculateRgParams() override;
    void FillDrLogTableGxyGyy() override;
};

class PceStage_REAR_STEREO_W_SW_1ST_PASS : public PceStage_RearStereo {
public:
    using PceStage_RearStereo::PceStage_RearStereo;
    void CalculateCameraParams() override;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
    void CalculatePredictionParams() override {}
    void CalculateDxcParams() override {}
    void CalculateGmsParams() override {}
    void CalculateRgParamsRefX() override {}
    void CalculateRgParams() override {}
    void CalculateRgsParams_specific(RgsPerBlockParams&) override {}
    void CalculateRgsParams_Common(RgsPerBlockParams&) override {}
    void CalculateS2dParams() override {}
};

class PceStage_REAR_STEREO_W_SW_2ND_PASS : public PceStage_RearStereo {
public:
    using PceStage_RearStereo::PceStage_RearStereo;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
};

class PceStage_REAR_STEREO_W_SW_CINVID_2ND_PASS_Y63b : public PceStage_REAR_STEREO_W_SW_2ND_PASS {
public:
    using PceStage_REAR_STEREO_W_SW_2ND_PASS::PceStage_REAR_STEREO_W_SW_2ND_PASS;
    void CalculateRgsParams_specific(RgsPerBlockParams& b) override;
};

class PceStage_REAR_STEREO_NON_DIAG : public PceStage_RearStereo {
public:
    using PceStage_RearStereo::PceStage_RearStereo;
    void SetOutputRes() override;
    void CalculateRefPicCameraParams() override;
    void CalculateS2dParams() override;
    void CalculateIsclParams() override;
    void CalculateDmaParams() override;
};

// Presets 25, 26, 28: the tele-wide pairs.
class PceStage_REAR_STEREO_NON_DIAG_TW : public PceStage_REAR_STEREO_NON_DIAG {
public:
    using PceStage_REAR_STEREO_NON_DIAG::PceStage_REAR_STEREO_NON_DIAG;
    void CalculateRgParams() override;
    void CalculateDrParams() override;
};

// Preset 27, from the P812 calibration.
class PceStage_REAR_STEREO_NON_DIAG_W_SW_PORTRAIT_MCAML_MCAMR_P812 : public PceStage_REAR_STEREO_NON_DIAG {
public:
    using PceStage_REAR_STEREO_NON_DIAG::PceStage_REAR_STEREO_NON_DIAG;
    void SetOutputRes() override;
    void CalculateDmaParams() override;
};

// The output's short side for a long side, from the size's aspect.
uint16_t GetMatchingResolution(const uint16_t size[2], uint16_t longSide);

// Split phase detection (preset 18): a fixed register program, no path
// and no common fills; SetSplitPDMode then lays the size- and
// mode-dependent fields. The program's words the layout does not give
// (the DR, RG, prediction, RGS and DXC configurations) keep their reset
// values.
class PceStage_SPLIT_PD : public PceStage {
public:
    using PceStage::PceStage;
    int RunStage() override;
    void SetSplitPDMode(uint32_t width, uint32_t height, uint32_t stride, uint32_t mode, uint32_t drValue0,
                        uint32_t drValue1);
};

// The rear portrait chain's third pass (preset 22): a refinement pass
// programmed directly (refinement read channel 2 in, write channel 3
// out) at the request's output size; no path, no common fills.
class PceStage_REAR_STEREO_W_SW_PORTRAIT_3RD_PASS : public PceStage {
public:
    using PceStage::PceStage;
    int RunStage() override;
    // The rear pairs' output size (the portrait rule); nothing else.
    void CalculateStageParamsSpecific() override;
};

// Builds, computes and paths the stage of a structured-light preset (0-10,
// 14-17); null for the presets whose classes come with their own family.
PceStage* CreateStructuredLightStage(RUStage stage, const RUUserParams* user, const RUCamCalibFull& calib,
                                     zuririRegs_t* regs);
