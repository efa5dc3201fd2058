// The single-shot detector's decoder: per anchor, a top-down search of the
// objectness pyramid (a coarse cell that fails rules out the fine cells
// under it), a class decision that rejects by logit margin before any
// exponential, then box, roll and yaw decoding of the accepted cells.
// Tensors are signed 8-bit and channel-planar; reads stay inside the views.
#pragma once
#include "camera/algorithms/detection/ac_records.h"
#include "camera/algorithms/detection/det_config.h"

// Returns the number of candidates written (at most capacity).
unsigned acDetBboxCoderDecodeAll(const AcDetNodeConfig& cfg, const float* logitThresholds, const BmBuffer* classViews,
                                 const BmBuffer* boxViews, const BmBuffer* rollViews, const BmBuffer* yawViews,
                                 const BmBuffer* objViews, const float* classScales, const float* boxScales,
                                 const float* rollScales, const float* yawScales, const float* objScales,
                                 const float* anchorWidths, const float* anchorHeights, unsigned anchorCount,
                                 bool useLowThresholds, AcDetBboxCoderRect* out, unsigned capacity, BmBuffer& rollWork,
                                 BmBuffer& yawWork, AcLocationStack& stack);

void acLocationPush(AcLocationStack& stack, AcLocation entry);
