// The refinement block's register computation: a complete refinement
// register image for one refinement stage, a frame size and a device use
// case, from fixed per-use-case parameters.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/zuriri_regs.h"

using RuGdrStages = uint32_t;
using DeviceUseCase_t = uint32_t;

struct GdrParams {
    uint32_t mode, postMode, guideEnable, guideEnable2;
    uint16_t inWidth, inHeight, inWidth2, inHeight2, outWidth, outHeight, lineBytes;
    uint32_t levels, levelsAux;
    uint8_t bypass;
    uint16_t guideLevel;
    double maxValue;
    uint8_t singlePass, extraInputs;
    double kernels[15];
    uint32_t threshold0, threshold1;
    uint8_t levelEnable[3];
    double levelOffset[3];
    double postWeightA[6], postWeightB[6];
    double sigma;
    uint32_t levelWords[3];
    double levelQ15[3], levelGain[3], levelGain2[3];
    double preGainA, preGainB;
    uint32_t preCount;
    double preGainC;
    uint8_t hardwareTrigger;
    // Level sizes of the pre and post passes.
    uint16_t levelWidth[3], levelHeight[3];
    // Use case 3 (and any outside 0..2) keeps the use-case fields.
    void init(DeviceUseCase_t useCase);
};

class RegsUpdateGdr {
public:
    RegsUpdateGdr();
    ~RegsUpdateGdr();
    RegsUpdateGdr(const RegsUpdateGdr&) = delete;
    RegsUpdateGdr& operator=(const RegsUpdateGdr&) = delete;

    // 0; -10 for a stage outside 0..6; -13 without an image.
    int CreateRegistersList(RuGdrStages stage, unsigned width, unsigned height, bool extraInputs,
                            DeviceUseCase_t useCase, bool hardwareTrigger);
    zuririRegs_t* GetRegisters() const { return mImage; }
    const GdrParams& Params() const { return mParams; }

private:
    void CreateRegsForGdrPre();
    void CreateRegsForGdrPost();
    void CreateRegsForRotationOnly();
    void FillDmaForGdrPre();
    bool FillDmaForGdrPost();
    void FillSingleReadDma(uint32_t record, uint32_t control, uint32_t level, uint32_t width, uint32_t height,
                           uint32_t format, uint32_t packing, uint32_t bytesPerPixel, uint32_t lineUnits,
                           uint32_t strideOverride, uint32_t address);
    void FillWrite(uint32_t gw, uint32_t width, uint32_t height, uint32_t format, uint32_t packing, uint32_t address);

    zuririRegs_t* mImage;
    GdrParams mParams{};
};
