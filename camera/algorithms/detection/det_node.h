// The detection node: the face detector's 42 quantised output tensors
// become the frame's faces and objects (decoding, sorting, optional
// weighted merging, suppression, thresholds), and the saliency network's
// map its saliency image and salient object (the saliency node sits in the
// same handle). The handle is opaque to callers; this header also declares
// the node for the tests.
#pragma once
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/algorithms/detection/det_config.h"
#include "camera/algorithms/detection/saliency_node.h"

// The values double as indices into the per-network arrays below, so they must run from 0 without
// gaps, and a network added here needs kAcDetNets raised with it.
enum AcDetNet : uint32_t { kAcDetNet_Face = 0, kAcDetNet_OD = 1, kAcDetNet_Saliency = 2 };
inline constexpr unsigned kAcDetNets = 3;

using AcDetNodeState = AcNodeState;

struct AcDetParams {
    AcTensorDesc input[kAcDetNets];
    AcTensorDesc output[kAcDetNets][kAcDetTensors];
    char outputName[kAcDetNets][kAcDetTensors][32];
};

// The arrays run in parallel: entry kAcDetNet_OD (1) of each belongs to the same network.
struct AcDetNetOutputs {
    const uint8_t* base[kAcDetNets];
    uint32_t length[kAcDetNets];
    const uint32_t* offsets[kAcDetNets];
    uint32_t count[kAcDetNets];
};

// The node holds raw pointers and declares a destructor but keeps the implicit copy, which would
// duplicate only the pointers and leave two nodes referring to the same arrays. Hand it around by
// pointer, as AcDetHandle does.
class AcDetNode {
public:
    ~AcDetNode();
    int32_t init(const AcDetNodeConfig* cfg, AcDetNodeState& state, AcDetNet net);
    int32_t getParams(const AcDetNodeState& state, AcDetParams& params, AcDetNet net) const;
    void useLowThresholds(bool useLow);
    int32_t postProcessDet(const BmBuffer* outputs, unsigned count, AcDetNodeState& state, AcResult* result);

    // Each member from here on has an initialiser, so a node on which init has not run has null
    // arrays and zero counts.
    AcDetNodeConfig config{};
    float* anchorWidths = nullptr;
    float* anchorHeights = nullptr;
    unsigned anchorCount = 0;
    float logitThresholds[kAcDetClasses]{};
    AcDetBboxCoderRect* candidates = nullptr;
    unsigned capacity = 0;
    BmBuffer boxViews[kAcDetMaxScales]{};
    float boxScales[kAcDetMaxScales]{};
    // Two views for each scale, against one for boxes, roll and yaw; classScales runs in step with
    // it, so both sizes must change together.
    BmBuffer classViews[2 * kAcDetMaxScales]{};
    float classScales[2 * kAcDetMaxScales]{};
    BmBuffer rollViews[kAcDetMaxScales]{};
    float rollScales[kAcDetMaxScales]{};
    BmBuffer yawViews[kAcDetMaxScales]{};
    float yawScales[kAcDetMaxScales]{};
    BmBuffer rollWork{};
    BmBuffer yawWork{};
    bool lowThresholds = false;
    BmBuffer objViews[kAcDetObjTensors]{};
    float objScales[kAcDetObjTensors]{};
    AcLocationStack stack{nullptr, 0, -1};

private:
    void freeArrays();
    void computeLogits();
};

// A plain pair of pointers without a destructor: deleting the handle by itself frees neither node.
struct AcDetHandle {
    AcDetNode* det;
    AcSaliencyNode* saliency;
};

extern "C" {
int32_t AcDetCreate(AcDetHandle** out, const void* createParams, AcDetNodeState states[2]);
int32_t AcDetDestroy(AcDetHandle* handle);
int32_t AcDetStart(AcDetHandle* handle, const AcDetNodeState* states);
int32_t AcDetStop(AcDetHandle* handle);
int32_t AcDetUseLowThresholds(AcDetHandle* handle, bool useLow);
int32_t AcDetSetRunSaliencyObjectDetection(AcDetHandle* handle, bool run);
}
// From here on the functions have C++ linkage, so they cannot be looked up by their plain names as
// those in the block above can.
int32_t AcDetGetParams(AcDetHandle* handle, const AcDetNodeState states[2], AcDetParams& params);
int32_t AcDetPostProcess(AcDetHandle* handle, const AcDetControl& control, const AcDetNetOutputs& outputs,
                         AcDetNodeState states[2], AcResult* result);
int32_t AcDetPostProcessMultiNetOutputs(AcDetHandle* handle, const AcDetControl& control,
                                        const BmBuffer* const outputs[kAcDetNets], const uint32_t counts[kAcDetNets],
                                        AcDetNodeState states[2], AcResult* result);
