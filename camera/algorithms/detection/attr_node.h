// The attribute node: one crop per reported face (up to 10) for the
// attribute network, the layout of its batch memory, and the network's
// seven outputs turned into smile, blink, head pitch and yaw and eye boxes,
// suppressed when the head is turned too far.
#pragma once
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/algorithms/detection/crop_resize.h"

// Output order is fixed: smile, the two blinks, pitch, yaw, roll, then the eye positions.
// postProcess addresses them by these indices.
inline constexpr unsigned kAcAttrOutputs = 7;
inline constexpr unsigned kAcAttrMaxFaces = 10;

// Raw record whose bytes are copied and cast as a whole. Field order and sizes are therefore part
// of its format, and the assertion below catches an accidental change.
struct AcAttrNodeConfig {
    char version[20];
    uint32_t smileThresholdPct;
    uint32_t blinkThresholdPct;
    uint32_t blinkUncertainPct;
    float yawMax, yawMin;
    float rollMax, rollMin;
    float pitchMax, pitchMin;
    // Absolute limits in degrees; an angle that reaches its limit already suppresses attributes.
    float maxYaw;
    float maxPitch;
    float cropScale;
    uint32_t inputWidth, inputHeight, inputChannels;
    uint32_t outWidth[kAcAttrOutputs];
    uint32_t outHeight[kAcAttrOutputs];
    uint32_t outChannels[kAcAttrOutputs];
    uint32_t outType[kAcAttrOutputs];
    float outScale[kAcAttrOutputs];
    char outName[kAcAttrOutputs][32];
    char procedure[11][32];
};
static_assert(sizeof(AcAttrNodeConfig) == 796);

extern const uint8_t* const kAcAttrNodeConfigDefaultRawData;
extern const unsigned kAcAttrNodeConfigDefaultRawData_len;

// Owned by the caller and passed to each step. AcAttrCreate stamps the version.
struct AcAttrNodeState {
    uint32_t version;
    // Written by preProcess and read by postProcess under the same face index.
    uint8_t cropValid[kAcAttrMaxFaces];
};

// What the caller needs to size and bind the network's memory. Both batch sizes cover ten faces,
// including row padding to 64 bytes.
struct AcAttrParams {
    uint32_t smileThresholdPct, blinkThresholdPct;
    uint32_t inputWidth, inputHeight, inputChannels, inputBatchSize;
    uint32_t outWidth[kAcAttrOutputs], outHeight[kAcAttrOutputs], outChannels[kAcAttrOutputs], outType[kAcAttrOutputs];
    uint32_t outputBatchSize;
    float outScale[kAcAttrOutputs];
    char outName[kAcAttrOutputs][32];
    char procedure[11][32];
};

inline constexpr uint32_t kAcAttrFaceMajor = 1;

// Addresses travel as 64-bit integers and are turned into pointers when the views are built.
struct AcAttrNetBufferPointers {
    uint32_t layout;  // 1 per-face output blocks, else output-major
    uint64_t input;
    int32_t inputSize;
    uint64_t output;
    uint32_t outputSize;
    // Relative to the face's block in the face-major layout, otherwise to the start of the output
    // buffer.
    uint32_t offsets[kAcAttrOutputs];
};

// Views only; the memory they point to must outlive them.
struct AcAttrNetBuffers {
    BmBuffer input[kAcAttrMaxFaces];
    BmBuffer output[kAcAttrMaxFaces][kAcAttrOutputs];
};

struct AcAttrNetInputCropControls {
    uint32_t numFaces;
    AcCropResizeCfg cfg[kAcAttrMaxFaces];
    // Enlarged face boxes in image coordinates, before any conversion to crop settings.
    AcRect box[kAcAttrMaxFaces];
};

// Owns its arrays through raw pointers that the destructor frees, so a node must not be copied.
// init has to succeed before any other method is used.
class AcAttrNode {
public:
    ~AcAttrNode();
    int32_t init(const AcAttrNodeConfig* cfg, AcAttrNodeState& state);
    void getParams(AcAttrParams& params) const;
    int32_t setUpNetBuffers(unsigned faces, const AcAttrNetBufferPointers& pointers, const AcAttrParams& params,
                            AcAttrNetBuffers& buffers) const;
    int32_t preProcess(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                       const AcFace* faces, unsigned n, AcAttrNodeState& state, AcAttrNetInputCropControls& crops);
    int32_t postProcess(const BmBuffer* views, unsigned count, AcAttrNodeState& state, AcFace& face, unsigned i);

    AcAttrNodeConfig config{};
    float* pitchCentres = nullptr;
    float* yawCentres = nullptr;
    float* outputs[kAcAttrOutputs]{};
    // Point into `outputs` and are valid only until the arrays are next freed.
    BmBuffer floatViews[kAcAttrOutputs]{};

private:
    void freeArrays();
};

// The node is allocated separately and released by AcAttrDestroy. The views in `buffers` refer to
// the caller's memory and are refreshed by each post-processing call.
struct AcAttrHandle {
    AcAttrNode* node;
    AcAttrParams params;
    AcAttrNetBuffers buffers;
};

extern "C" {
int32_t AcAttrCreate(AcAttrHandle** out, const void* createParams, AcAttrNodeState& state);
int32_t AcAttrDestroy(AcAttrHandle* handle);
int32_t acAttrReduceBlink(const BmBuffer* output, unsigned thresholdPct, unsigned uncertainPct, bool& uncertain);
int32_t acAttrReduceYaw(const BmBuffer* output, const float* centres, unsigned count);
}
int32_t AcAttrGetParams(AcAttrHandle* handle, const AcAttrNodeState& state, AcAttrParams& params);
int32_t AcAttrPreProcess(AcAttrHandle* handle, const AcAttrControl& control, const AcResult& result,
                         AcAttrNodeState& state, const AcAttrNetBufferPointers& pointers,
                         AcAttrNetInputCropControls& crops, AcAttrNetBuffers& buffers);
int32_t AcAttrPostProcess(AcAttrHandle* handle, const AcAttrControl& control, const AcAttrNetBufferPointers& pointers,
                          AcAttrNodeState& state, AcResult* result);
