// A processing path: copies one stage's computed parameters into the
// register image, adds the fields its wiring fixes, and runs the block
// fills of the units its PathType switches on.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/pce_blocks.h"

using PathType = uint32_t;
namespace pathbits {
inline constexpr PathType kIscl0 = 0x3, kDr0 = 0xC, kIscl1 = 0x30, kDr1 = 0xC0, kRg = 1u << 8, kGms = 1u << 9,
                          kDxcDsc = 1u << 10, kRgs0 = 1u << 11, kRgs1 = 1u << 12;
}

class PcePath {
public:
    PcePath(PathType type, const PceStageParams* stageParams, const RUUserParams* userParams, const CalcParams& calc,
            zuririRegs_t* regs);
    virtual ~PcePath();
    PcePath(const PcePath&) = delete;
    PcePath& operator=(const PcePath&) = delete;
    virtual void Prepare() {}
    virtual uint32_t FillDmaSpecific() = 0;
    virtual uint32_t FillIsclSpecific() = 0;
    virtual uint32_t FillDrSpecific() = 0;
    virtual uint32_t FillRgSpecific() = 0;
    virtual uint32_t FillRgsSpecific() = 0;
    virtual uint32_t FillPpcommonSpecific() = 0;

    uint32_t RunPath();
    uint32_t RunShortenedPath();

    // Each poly-phase table writes 32 rows of four cubic taps.
    void FillPolyPhaseFilterTable_Iscl0_Stereo();
    void FillPolyPhaseFilterTable_Default(uint32_t isclBlock);
    void FillPolyPhaseTable_RearStereo_FirstPass(uint32_t isclBlock);

protected:
    zuriri::RegBlock Block(uint32_t offset) const { return zuriri::RegBlock(regs, offset); }
    void FillDr_StereoCommon(uint32_t drBlock);
    void FillRfvCommon();
    void FillRgbRgsCommon();
    void FillDma_WmaCommon();
    void FillDma_CommonLongStages();
    // The scaler's input and output sizes and its phase and step for a
    // step of s input pixels per output pixel (a extra phase, in pixels).
    void SetIsclGeometry(uint32_t isclBlock, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH, double s,
                         double a = 0);
    void FillRmaTopSizes();
    void SetUserStartBits();
    // Shared pieces of the classes' fills.
    void StereoDrUnits();
    void RearRgSpecific(uint32_t rgHeightMinus1);
    void Pp8Post();
    void SetMode(uint32_t isclBlock, uint32_t mode, int bit0);

public:
    PathType pathType;
    const PceStageParams* stageParams;
    const RUUserParams* userParams;
    const CalcParams& calc;
    zuririRegs_t* regs;
    IsclBlock iscl0, iscl1;
    DrBlock dr0, dr1;
    RgsBlock rgs0, rgs1;
    RmaBlock* rma[7];
    WmaBlock* wma[15];
};

// Structured-light and probing-pattern depth.
class PcePath_Scaler_DR_RG_Post3 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override;
    uint32_t FillPpcommonSpecific() override;
};

// Two scalers and two refinement units: the rear-stereo first pass.
class PcePath_SCL01_DR01_ROT01 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override { return 0; }
    uint32_t FillPpcommonSpecific() override;
};

// Scaler 1 and refinement unit 1 on a transposed image: the RGB-infrared
// first pass.
class PcePath_SCL1_DR1_ROT1 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override { return 0; }
    uint32_t FillPpcommonSpecific() override;
    void FillPolyPhaseTable();
};

// The rear-stereo non-diagonal stages.
class PcePath_Scaler_DR_RG_Post2 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override;
    uint32_t FillPpcommonSpecific() override;
};

// The RGB-infrared second pass: unit 0 unpacks, unit 1 scales.
class PcePath_Unpacker0_Scaler1_DR_RG_Post2 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override;
    uint32_t FillPpcommonSpecific() override;
};

// The rear-stereo second pass: both units unpack.
class PcePath_Unpacker_RG_Post1 final : public PcePath {
public:
    using PcePath::PcePath;
    uint32_t FillDmaSpecific() override;
    uint32_t FillIsclSpecific() override;
    uint32_t FillDrSpecific() override;
    uint32_t FillRgSpecific() override;
    uint32_t FillRgsSpecific() override;
    uint32_t FillPpcommonSpecific() override;
};

// The path of a preset (null for 18 and 22, which have none).
PcePath* CreatePath(RUStage stage, const PceStageParams* stageParams, const RUUserParams* userParams,
                    const CalcParams& calc, zuririRegs_t* regs);

// Write-channel index k: its block, its driver channel (the enable bit)
// and the fixed address RunPath gives it (0: none).
struct sWmaBinding {
    uint32_t block, channel, fixedAddress;
};
extern const sWmaBinding kWmaBinding[15];
extern const uint32_t kRmaFixedAddress[7];
