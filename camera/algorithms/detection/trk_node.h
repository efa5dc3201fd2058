// The tracking node: which objects exist and which crops the exemplar and
// correlation networks get (pre-processing, with the association on
// detection frames), and each object's score map turned into its new box or
// its removal (post-processing). The detector runs when `detCountdown` is 0.
#pragma once
#include <stdint.h>

#include "camera/algorithms/detection/crop_resize.h"
#include "camera/algorithms/detection/trk_records.h"

class AcTrkNode {
public:
    ~AcTrkNode();
    int32_t init(const AcTrkNodeConfig* cfg, bool flag, AcTrkNodeState& state);
    int32_t getParams(const AcTrkNodeState& state, AcTrkParams& params) const;
    int32_t setUpNetBuffers(const AcTrkNetBufferPointers& pointers, const AcTrkParams& params,
                            AcTrkNetBuffers& buffers) const;
    int32_t preProcess(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                       const AcFace* detections, unsigned count, uint32_t flags, AcTrkNodeState& state,
                       AcTrkNetInputCropControls& crops);
    int32_t postProcess(const BmBuffer* scoreViews, unsigned count, AcTrkNodeState& state, AcFace* out,
                        unsigned& outCount);
    unsigned genInstCropResizeCfgs(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                                   uint32_t flags, AcTrkObject* objects, unsigned N, unsigned R, unsigned count,
                                   AcCropResizeCfg* crops, unsigned capacity) const;

    AcTrkNodeConfig* config = nullptr;  // owned copy (too large to sit in the node inline)
    unsigned char* work = nullptr;
    unsigned workSize = 0;
    float* scores = nullptr;  // smScoreMapSize x numScales rows of smScoreMapSize floats
    BmBuffer scoreBuffer{};
    BmBuffer oneMap{};
    float* upsampled = nullptr;
    uint8_t* exemplarTensor = nullptr;
    uint16_t* kernelTensor = nullptr;
    AcDetRect newObjects[kAcTrkMaxObjects + 1]{};
    bool useLowDetThresholds = false;

private:
    void freeArrays();
};

extern "C" {
int32_t AcTrkCreate(AcTrkHandle** out, const bool* createParams, AcTrkNodeState& state);
int32_t AcTrkDestroy(AcTrkHandle* handle);
int32_t AcTrkStop(AcTrkHandle* handle);
int32_t AcTrkDetUseLowThresholds(AcTrkHandle* handle, bool useLow);
}
int32_t AcTrkStart(AcTrkHandle* handle, AcTrkNodeState& state);
int32_t AcTrkGetParams(AcTrkHandle* handle, const AcTrkNodeState& state, AcTrkParams& params);
int32_t AcTrkGetDetScheduleInfo(AcTrkHandle* handle, const AcTrkNodeState* state, AcTrkDetScheduleInfo* info);
int32_t AcTrkGetExtState(AcTrkHandle* handle, AcTrkNodeState* state, const AcTrkNetBufferPointers* pointers,
                         AcTrkExtState* ext);
int32_t AcTrkPreProcess(AcTrkHandle* handle, const AcTrkControl& control, const AcResult& detections,
                        AcTrkNodeState& state, const AcTrkNetBufferPointers& pointers, AcTrkNetInputCropControls& crops,
                        AcTrkNetBuffers& buffers);
int32_t AcTrkPostProcess(AcTrkHandle* handle, const AcTrkControl& control, const AcTrkNetBufferPointers& pointers,
                         AcTrkNodeState& state, AcResult* result);
// The state's version check with the node's message: 0 or -7.
int32_t acTrkCheckVersion(const AcTrkNodeState& state);
